#include "backend/PlayerData.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

struct Member {
    const char* name;
    std::string PlayerData::*field;
};
constexpr Member kMembers[] = {
    {"address", &PlayerData::address},         {"balance", &PlayerData::balance},
    {"timestamp", &PlayerData::timestamp},     {"action", &PlayerData::action},
    {"transaction", &PlayerData::transaction}, {"signature", &PlayerData::signature},
    {"tokens", &PlayerData::tokens},
};

}  // namespace

std::string PlayerData::ToJson() const {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (auto& m : kMembers)
        doc[m.name] = this->*m.field;
    return doc.dump();
}

PlayerData PlayerData::FromJson(std::string_view json) {
    nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw std::invalid_argument("player data is not a JSON object");
    PlayerData data;
    for (auto& m : kMembers) {
        auto it = doc.find(m.name);
        if (it == doc.end() || it->is_null())
            continue;
        if (!it->is_string())
            throw std::invalid_argument(std::string("player data member ") + m.name + " is not text");
        data.*m.field = it->get<std::string>();
    }
    return data;
}
