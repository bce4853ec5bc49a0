// libFuzzer target for the settings files an operator writes (--settings FILE). As in a process, the
// shipped defaults are applied first and the file over them. Any content must either apply or be refused
// with StartupError, the one failure the process reports in a line before it starts nothing. What applied
// must write out as a settings file that applies over the defaults to the same settings.

#include "backend/SecurityManager.h"
#include "core/SetupSettings.h"
#include "core/SetupUI.h"

#include <engine/Log.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

const std::filesystem::path kDefaults =
    std::filesystem::path(PUZZLER_SOURCE_DATA_DIR) / "settings/default.json";

// Applies `doc` over the shipped defaults and returns the settings written out, or nothing when it was
// refused.
std::optional<std::string> Apply(const nlohmann::json& doc) {
    SetupUI setup;
    SecurityManager security;
    SettingsTarget target{setup, security};
    static const nlohmann::json defaults = [] {
        SetupUI setup;
        SecurityManager security;
        SetupSettings::ApplyFile({setup, security}, kDefaults);
        return nlohmann::json::parse(SetupSettings::ToJson({setup, security}, false));
    }();
    SetupSettings::ApplyJson(target, defaults, kDefaults.string());
    try {
        SetupSettings::ApplyJson(target, doc, "settings file fuzz.json");
    } catch (const StartupError&) {
        return std::nullopt;
    }
    return SetupSettings::ToJson(target, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        engine::log::SetLevel(engine::log::Level::Off);
        return true;
    }();
    (void)quiet;
    // Read as a settings file is read: text that is no JSON is refused before any setting is looked at.
    const char* text = reinterpret_cast<const char*>(data);
    const nlohmann::json doc = nlohmann::json::parse(text, text + size, nullptr, false);
    if (doc.is_discarded())
        return 0;
    const std::optional<std::string> once = Apply(doc);
    if (!once)
        return 0;
    if (Apply(nlohmann::json::parse(*once)) != once)
        std::abort();
    return 0;
}
