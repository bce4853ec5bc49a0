#pragma once
// String protection: AES-256-CBC of short texts (Base64 out) and gzip of longer texts (Base64 out), with
// the deployment's shared key and initialisation vector. The operations keep no state between calls and
// may run on any thread. Bad input raises the typed errors of the crypto layer to the caller.

#include <crypto/Errors.h>
#include <engine/Component.h>

#include <string>
#include <string_view>

class SecurityManager : public engine::Component {
  public:
    static constexpr size_t kKeyLength = 32;  // ASCII characters, the AES-256 key bytes
    static constexpr size_t kIvLength = 16;   // ASCII characters, the CBC initialisation vector

    // Deployment settings; never logged. The same pair must be set in every process and the back-end.
    std::string key;
    std::string iv;

    static SecurityManager* Singleton();

    std::string AESEncryption(std::string_view inputData) const { return Encrypt(key, iv, inputData); }
    std::string AESDecryption(std::string_view inputData) const { return Decrypt(key, iv, inputData); }
    std::string Compress(std::string_view inputData) const { return CompressText(inputData); }
    std::string Decompress(std::string_view inputData) const { return DecompressText(inputData); }

    // The same operations for code that holds the key and IV itself (worker threads, tools).
    static std::string Encrypt(std::string_view key, std::string_view iv, std::string_view text);
    static std::string Decrypt(std::string_view key, std::string_view iv, std::string_view base64);
    static std::string CompressText(std::string_view text);
    static std::string DecompressText(std::string_view base64);

    // One byte per character; a character outside ASCII becomes "?" (one per UTF-16 unit it would take).
    static std::string ToAscii(std::string_view utf8);

    void Awake() override;
    void OnDestroy() override;
};
