/*
 * Turns a Message into JSON text or bytes and back, and brings wallet addresses into one
 * comparable form. Writing goes through ToJson and reading through FromJson; the byte versions
 * wrap these two. Reading reports a refusal as std::invalid_argument, while a missing member just
 * keeps its default.
 */
#include "core/Message.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <stdexcept>

namespace {

// A missing key leaves out as it was; a key that is present with another type, null included,
// throws.
template <class T>
void Read(const nlohmann::json& doc, const char* key, T& out) {
    auto it = doc.find(key);
    if (it == doc.end())
        return;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string())
            throw std::invalid_argument(std::string("payload member ") + key + " is not text");
        out = it->get<std::string>();
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0)) {
            throw std::invalid_argument(std::string("payload member ") + key + " is not an unsigned integer");
        }
        out = it->get<std::uint64_t>();
    } else {
        if (!it->is_number_integer())
            throw std::invalid_argument(std::string("payload member ") + key + " is not an integer");
        std::int64_t v = it->get<std::int64_t>();
        // Checked before the narrowing cast: 2147483648 is refused here instead of wrapping to a
        // negative value.
        if (v < INT32_MIN || v > INT32_MAX)
            throw std::invalid_argument(std::string("payload member ") + key + " is out of range");
        out = static_cast<T>(v);
    }
}

}  // namespace

std::string Message::ToJson() const {
    // ordered_json keeps the order of insertion; the plain json type would sort the keys and put
    // access first.
    nlohmann::ordered_json doc;
    doc["clientId"] = clientId;
    doc["address"] = address;
    doc["action"] = static_cast<std::int32_t>(action);
    doc["scene"] = scene;
    doc["access"] = access;
    doc["mode"] = static_cast<std::int32_t>(mode);
    return doc.dump();
}

std::vector<std::uint8_t> Message::ToBytes() const {
    std::string json = ToJson();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(json.size());
    for (unsigned char c : json)
        bytes.push_back(c < 0x80 ? c : '?');
    return bytes;
}

Message Message::FromJson(std::string_view json) {
    if (json.size() > kMaxPayloadBytes)
        throw std::invalid_argument("payload is larger than allowed");
    // With exceptions off, a syntax error gives a discarded value, so it ends in the same
    // invalid_argument as a wrong shape.
    nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw std::invalid_argument("payload is not a JSON object");
    Message m;
    Read(doc, "clientId", m.clientId);
    Read(doc, "address", m.address);
    Read(doc, "action", m.action);
    Read(doc, "scene", m.scene);
    Read(doc, "access", m.access);
    Read(doc, "mode", m.mode);
    // Members left out are written with their defaults. What reads here must also write within the
    // limit, or a payload passed on would be refused by the next reader.
    if (m.ToJson().size() > kMaxPayloadBytes)
        throw std::invalid_argument("payload is larger than allowed");
    return m;
}

Message Message::FromBytes(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() > kMaxPayloadBytes)
        throw std::invalid_argument("payload is larger than allowed");
    return FromJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> NormalizedWalletAddress(std::string_view address) {
    constexpr std::string_view kPrefix = "0x";
    constexpr std::size_t kHexDigits = 40;
    // An empty address succeeds with an empty string, so callers must test the optional, not the
    // text, for a refusal.
    if (address.empty())
        return std::string();
    if (address.size() != kPrefix.size() + kHexDigits || !address.starts_with(kPrefix))
        return std::nullopt;
    std::string out(kPrefix);
    for (char c : address.substr(kPrefix.size())) {
        // The cast is needed because the ctype functions are undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}
