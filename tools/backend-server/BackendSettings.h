#pragma once
// What backend-server takes from the game's settings files: the protection key and IV that every process
// of a deployment shares. The shipped defaults come first, then the operator's file over them.

#include <filesystem>
#include <optional>
#include <string>

namespace backend_server {

struct ProtectionSettings {
    std::string securityKey;
    std::string securityIv;
};

// Reads securityKey and securityIv from the shipped settings/default.json under resourceRoot, then from
// `file` when given. Other settings are the game's and are not read here. Throws BackendError for a file
// that is missing or not a JSON object, or a value that is not text.
ProtectionSettings ReadProtectionSettings(const std::filesystem::path& resourceRoot,
                                          const std::optional<std::filesystem::path>& file);

// The reward-token contract that the wallet-operation page calls (contractAddresses.GLYX), read like
// the protection settings; empty when none is configured.
std::string ReadRewardTokenContract(const std::filesystem::path& resourceRoot,
                                    const std::optional<std::filesystem::path>& file);

// The credential in an encrypted key file (the game's key-file form: the AES text of the credential).
// Throws BackendError naming the file, never its contents.
std::string ReadServerCredential(const std::filesystem::path& file, const ProtectionSettings& protection);

}  // namespace backend_server
