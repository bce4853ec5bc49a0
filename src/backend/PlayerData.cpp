/*
 * Converts the record to and from JSON through one member table, so that writing and reading agree
 * on the names, and judges the record's freshness by its own timestamp.
 */
#include "backend/PlayerData.h"

#include "backend/Freshness.h"
#include "backend/JsonRecord.h"

namespace {

// A field of PlayerData without a row here reaches neither ToJson nor FromJson.
constexpr backend::TextMember<PlayerData> kMembers[] = {
    {"address", &PlayerData::address},         {"balance", &PlayerData::balance},
    {"timestamp", &PlayerData::timestamp},     {"action", &PlayerData::action},
    {"transaction", &PlayerData::transaction}, {"signature", &PlayerData::signature},
    {"tokens", &PlayerData::tokens},
};

}  // namespace

bool PlayerData::validate(std::chrono::system_clock::time_point now) const {
    return backend::IsFresh(timestamp, now);
}

std::string PlayerData::ToJson() const {
    return backend::WriteRecord(*this, kMembers);
}

PlayerData PlayerData::FromJson(std::string_view json) {
    return backend::ReadRecord<PlayerData>(json, kMembers, "player data");
}
