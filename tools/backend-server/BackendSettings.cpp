/*
 * Reads the deployment's protection key, IV, reward-token contract and server credential from JSON
 * settings and an encrypted key file, reporting unusable files as BackendError. The shipped
 * defaults are applied first and the operator's file second, so a later value replaces an earlier
 * one. The key and IV must be read before the server credential, because it is decrypted with
 * them.
 */
#include "BackendSettings.h"

#include "BackendServer.h"

#include "backend/SecurityManager.h"

#include <engine/AtomicFile.h>

#include <nlohmann/json.hpp>

namespace backend_server {
namespace {

constexpr const char* kDefaultSettings = "settings/default.json";

nlohmann::json ReadSettingsFile(const std::filesystem::path& file) {
    std::optional<std::string> text;
    try {
        text = engine::ReadWholeFile(file);
    } catch (const std::exception& e) {
        throw BackendError("settings " + file.string() + " cannot be read: " + e.what());
    }
    if (!text)
        throw BackendError("no settings file at " + file.string());
    // With exceptions turned off, a syntax error yields a discarded value instead of a throw, so
    // one check covers both bad JSON and a wrong top level such as an array.
    nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw BackendError("settings " + file.string() + " is not a JSON object of settings");
    return doc;
}

// Writes only the settings the file contains: a missing one leaves the earlier layer's value in
// `out`, while one present as an empty string replaces it.
void ApplyFile(const std::filesystem::path& file, ProtectionSettings& out) {
    const nlohmann::json doc = ReadSettingsFile(file);
    for (auto [name, field] : {std::pair{"securityKey", &ProtectionSettings::securityKey},
                               std::pair{"securityIv", &ProtectionSettings::securityIv}}) {
        auto it = doc.find(name);
        if (it == doc.end())
            continue;
        if (!it->is_string())
            throw BackendError("settings " + file.string() + ": " + name + " is not text");
        out.*field = it->get<std::string>();
    }
}

}  // namespace

ProtectionSettings ReadProtectionSettings(const std::filesystem::path& resourceRoot,
                                          const std::optional<std::filesystem::path>& file) {
    ProtectionSettings out;
    ApplyFile(resourceRoot / kDefaultSettings, out);
    if (file)
        ApplyFile(*file, out);
    return out;
}

std::string ReadRewardTokenContract(const std::filesystem::path& resourceRoot,
                                    const std::optional<std::filesystem::path>& file) {
    std::string contract;
    for (const auto& f : {std::optional(resourceRoot / kDefaultSettings), file}) {
        if (!f)
            continue;
        const nlohmann::json doc = ReadSettingsFile(*f);
        auto it = doc.find("contractAddresses");
        if (it == doc.end())
            continue;
        // On a value that is not an object, find returns end(), so a wrongly typed
        // contractAddresses gets as far as the refusal below. The whole entry may be absent, but
        // once present it must hold GLYX as text.
        auto glyx = it->find("GLYX");
        if (!it->is_object() || glyx == it->end() || !glyx->is_string())
            throw BackendError("settings " + f->string() + ": contractAddresses.GLYX is not text");
        contract = glyx->get<std::string>();
    }
    return contract;
}

std::string ReadServerCredential(const std::filesystem::path& file, const ProtectionSettings& protection) {
    std::optional<std::string> text;
    try {
        text = engine::ReadWholeFile(file);
    } catch (const std::exception& e) {
        throw BackendError("key file " + file.string() + " cannot be read: " + e.what());
    }
    if (!text)
        throw BackendError("no key file at " + file.string());
    std::string credential;
    try {
        credential = SecurityManager::Decrypt(protection.securityKey, protection.securityIv, *text);
    } catch (const std::exception& e) {
        throw BackendError("key file " + file.string() + " cannot be decrypted: " + e.what() +
                           " (was it made with this deployment's securityKey and securityIv?)");
    }
    // BlockHandler::Privileged takes an empty credential to mean that none is configured, so an
    // empty key file is refused here rather than quietly turning Bearer access off.
    if (credential.empty())
        throw BackendError("the key file " + file.string() + " holds an empty credential");
    return credential;
}

}  // namespace backend_server
