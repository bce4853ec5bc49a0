#pragma once
// Persistent player preferences: floats, integers and strings by key, kept as a JSON file in the
// persistent data folder and written whenever a value changes. A damaged file is kept aside, never
// overwritten, and the preferences start empty.

#include <filesystem>
#include <map>
#include <string>
#include <variant>

namespace engine {

class Prefs {
  public:
    explicit Prefs(std::filesystem::path file);

    float GetFloat(const std::string& key, float fallback = 0) const;
    int GetInt(const std::string& key, int fallback = 0) const;
    std::string GetString(const std::string& key, const std::string& fallback = "") const;
    void SetFloat(const std::string& key, float value);
    void SetInt(const std::string& key, int value);
    void SetString(const std::string& key, const std::string& value);
    bool HasKey(const std::string& key) const;
    void DeleteKey(const std::string& key);
    void Save();

    const std::filesystem::path& file() const { return file_; }

  private:
    using Value = std::variant<float, int, std::string>;
    void Load();
    void EnsureLoaded() const;

    std::filesystem::path file_;
    mutable bool loaded_ = false;
    mutable std::map<std::string, Value> values_;
};

}  // namespace engine
