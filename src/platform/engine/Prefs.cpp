/*
 * Keeps typed values by key in memory and mirrors them to a JSON file. The file is read on the
 * first access, not in the constructor, and each setter changes the map and then rewrites the
 * whole file. The type of a value is part of its identity: a getter that finds another type under
 * the key returns the fallback. Failures to read or save are logged.
 */
#include <engine/AtomicFile.h>
#include <engine/Log.h>
#include <engine/Prefs.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

namespace engine {

Prefs::Prefs(std::filesystem::path file) : file_(std::move(file)) {}

void Prefs::EnsureLoaded() const {
    // The getters are const but may be the first access, so the load goes through a const_cast and
    // fills mutable fields.
    if (!loaded_)
        const_cast<Prefs*>(this)->Load();
}

void Prefs::Load() {
    // Set before anything can return early, so a missing or damaged file is tried once and not on
    // every access.
    loaded_ = true;
    values_.clear();
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec))
        return;
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions switched off, a syntax error yields a discarded value, which the next test
    // catches.
    nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        // Keep the damaged file for whoever wants to look at it; start from empty preferences.
        auto aside = file_;
        aside += ".damaged";
        std::filesystem::rename(file_, aside, ec);
        log::Error("preferences file {} is damaged; kept as {}", file_.string(), aside.string());
        return;
    }
    for (auto& [key, value] : doc.items()) {
        // Integers are tested first because is_number is true for them as well. A float saved as
        // 1.0 keeps its decimal point in the file and so comes back as a float.
        if (value.is_number_integer()) {
            // Checked through a wider type: get<int> would wrap 5000000000 to another number.
            const bool fits =
                value.is_number_unsigned()
                    ? value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max())
                    : value.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                          value.get<std::int64_t>() <= std::numeric_limits<int>::max();
            if (fits)
                values_[key] = static_cast<int>(value.get<std::int64_t>());
            else
                log::Warn("preference {} is out of the integer range; ignored", key);
        } else if (value.is_number()) {
            const double d = value.get<double>();
            // A double beyond the float range, such as 1e39, can't be converted meaningfully, so
            // it is refused before the cast.
            if (std::abs(d) <= std::numeric_limits<float>::max())
                values_[key] = static_cast<float>(d);
            else
                log::Warn("preference {} is out of the float range; ignored", key);
        } else if (value.is_string()) {
            values_[key] = value.get<std::string>();
        }
    }
}

void Prefs::Save() {
    // Without this, saving before the first read would replace the stored preferences with an
    // empty object.
    EnsureLoaded();
    nlohmann::json doc = nlohmann::json::object();
    for (auto& entry : values_) {
        // Writes whichever type the variant holds, so the JSON type tells Load what to restore.
        std::visit([&](auto& v) { doc[entry.first] = v; }, entry.second);
    }
    // Covers both dump, which throws on text that is not valid UTF-8, and the write. The values
    // stay in memory, and the next Save tries again.
    try {
        WriteFileAtomically(file_, doc.dump(2));
    } catch (const std::exception& e) {
        log::Error("preferences could not be saved: {}", e.what());
    }
}

float Prefs::GetFloat(const std::string& key, float fallback) const {
    EnsureLoaded();
    auto it = values_.find(key);
    if (it == values_.end())
        return fallback;
    // No conversion is made: after SetInt("a", 1), GetFloat("a", 5) returns 5.
    if (auto* f = std::get_if<float>(&it->second))
        return *f;
    return fallback;
}

int Prefs::GetInt(const std::string& key, int fallback) const {
    EnsureLoaded();
    auto it = values_.find(key);
    if (it == values_.end())
        return fallback;
    if (auto* i = std::get_if<int>(&it->second))
        return *i;
    return fallback;
}

std::string Prefs::GetString(const std::string& key, const std::string& fallback) const {
    EnsureLoaded();
    auto it = values_.find(key);
    if (it == values_.end())
        return fallback;
    if (auto* s = std::get_if<std::string>(&it->second))
        return *s;
    return fallback;
}

void Prefs::SetFloat(const std::string& key, float value) {
    // The load must come before the assignment, because Load clears the map and would discard the
    // new value.
    EnsureLoaded();
    values_[key] = value;
    Save();
}

void Prefs::SetInt(const std::string& key, int value) {
    EnsureLoaded();
    values_[key] = value;
    Save();
}

void Prefs::SetString(const std::string& key, const std::string& value) {
    EnsureLoaded();
    values_[key] = value;
    Save();
}

bool Prefs::HasKey(const std::string& key) const {
    EnsureLoaded();
    return values_.count(key) > 0;
}

void Prefs::DeleteKey(const std::string& key) {
    EnsureLoaded();
    // erase returns 0 for an unknown key, and then the file is not rewritten.
    if (values_.erase(key))
        Save();
}

}  // namespace engine
