#pragma once
// AES-256-CBC with PKCS#7 padding, one message at a time.

#include <crypto/Errors.h>

#include <string>
#include <string_view>

namespace crypto {

constexpr std::size_t kAes256KeySize = 32;
constexpr std::size_t kAesBlockSize = 16;

// Key must be 32 bytes and iv 16 bytes, else CryptographicError.
std::string AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plaintext);
// Throws CryptographicError on a length that is not whole blocks or on bad padding.
std::string AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view ciphertext);

}  // namespace crypto
