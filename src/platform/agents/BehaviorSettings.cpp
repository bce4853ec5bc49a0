/*
 * Turns a JSON object of agent templates into a map of behaviour parameters. Each entry starts
 * from the struct's defaults and overwrites only the keys it finds, so the settings need to list
 * only what differs; unknown keys are ignored. The first fault throws, so a caller gets either the
 * whole map or nothing.
 */
#include <agents/BehaviorParameters.h>

#include <nlohmann/json.hpp>

#include <fstream>

namespace agents {

namespace {

constexpr int kLargestVector = 1024;

// Only an absent key gives the fallback: a key present as null, or as 2.0, throws instead.
int ReadInt(const nlohmann::json& o, const char* key, int fallback, int least, int most,
            const std::string& where) {
    if (!o.contains(key))
        return fallback;
    const auto& v = o.at(key);
    if (!v.is_number_integer())
        throw BehaviorSettingsError(where + ": " + key + " is not a whole number");
    // Read as 64 bits so that 4294967297 fails the range check instead of wrapping to 1.
    const long long n = v.get<long long>();
    if (n < least || n > most)
        throw BehaviorSettingsError(where + ": " + key + " " + std::to_string(n) + " is outside " +
                                    std::to_string(least) + ".." + std::to_string(most));
    return static_cast<int>(n);
}

}  // namespace

std::map<std::string, BehaviorParameters> LoadBehaviorSettings(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in)
        throw BehaviorSettingsError(file.string() + ": cannot be read");
    // With exceptions turned off, malformed text comes back as a discarded value and is reported
    // as a BehaviorSettingsError like the other faults.
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw BehaviorSettingsError(file.string() + ": not a JSON object");
    std::map<std::string, BehaviorParameters> out;
    for (const auto& [name, o] : doc.items()) {
        const std::string where = file.string() + ": " + name;
        if (!o.is_object())
            throw BehaviorSettingsError(where + ": not an object");
        BehaviorParameters b;
        if (o.contains("behaviorName")) {
            if (!o.at("behaviorName").is_string() || o.at("behaviorName").get<std::string>().empty())
                throw BehaviorSettingsError(where + ": behaviorName is not a name");
            b.behaviorName = o.at("behaviorName").get<std::string>();
        }
        b.decisionPeriod = ReadInt(o, "decisionPeriod", b.decisionPeriod, 1, 1000, where);
        b.maxStep = ReadInt(o, "maxStep", b.maxStep, 0, 1 << 30, where);
        b.observationSize = ReadInt(o, "observationSize", b.observationSize, 1, kLargestVector, where);
        b.continuousActions = ReadInt(o, "continuousActions", b.continuousActions, 1, kLargestVector, where);
        out.emplace(name, b);
    }
    return out;
}

}  // namespace agents
