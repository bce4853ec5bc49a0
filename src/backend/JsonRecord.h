#pragma once
// Records whose JSON form is one object of text members in declaration order, without white space: the
// player data and the back-end's answers. Reading keeps the defaults of members missing from the text
// and ignores members the record does not have.

#include <nlohmann/json.hpp>

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace backend {

template <class Record>
struct TextMember {
    const char* name;
    std::string Record::*field;
};

template <class Record, std::size_t N>
std::string WriteRecord(const Record& record, const TextMember<Record> (&members)[N]) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const auto& m : members)
        doc[m.name] = record.*m.field;
    // Texts from the wire may hold bytes that are not UTF-8; they are written replaced, never thrown.
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Throws std::invalid_argument naming `what` for text that is not a JSON object or a member that is not
// text.
template <class Record, std::size_t N>
Record ReadRecord(std::string_view json, const TextMember<Record> (&members)[N], const char* what) {
    nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw std::invalid_argument(std::string(what) + " is not a JSON object");
    Record record;
    for (const auto& m : members) {
        auto it = doc.find(m.name);
        if (it == doc.end() || it->is_null())
            continue;
        if (!it->is_string())
            throw std::invalid_argument(std::string(what) + " member " + m.name + " is not text");
        record.*m.field = it->template get<std::string>();
    }
    return record;
}

}  // namespace backend
