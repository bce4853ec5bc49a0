#pragma once
// The deployment settings as a table: their groups and names, their JSON form in settings files, and
// their text form on the command line (--set NAME=VALUE). The string protection's key and IV travel in
// the same files as "securityKey" and "securityIv".

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class SetupUI;
class SecurityManager;

struct SettingsTarget {
    SetupUI& setup;
    SecurityManager& security;
};

// "FIRST-LAST" with FIRST <= LAST, both ports above 0; nothing for any other text.
std::optional<std::pair<std::uint16_t, std::uint16_t>> ParsePortRange(std::string_view text);

class SetupSettings {
  public:
    struct Info {
        std::string_view group;
        std::string_view name;
        bool secret;  // never shown: access keys, the private key, the protection key and IV
    };

    static std::vector<Info> List();

    // Every member must name a setting and have its type; throws StartupError naming the source.
    static void ApplyJson(SettingsTarget target, const nlohmann::json& doc, const std::string& source);
    static void ApplyFile(SettingsTarget target, const std::filesystem::path& file);
    static void ApplyText(SettingsTarget target, std::string_view name, std::string_view value);

    // All settings in declaration order; secrets as "***" when masked.
    static std::string ToJson(SettingsTarget target, bool maskSecrets);
    // The settings by group, each group under its header line, for operators.
    static std::string Describe(SettingsTarget target);
};
