// libFuzzer target for the protected texts: key files and `puzzler protect decrypt` (AES-256-CBC under
// Base64) and `protect decompress` (gzip under Base64), with a fixed test key. The first byte chooses the
// operation, and whether the rest is the text as given or raw bytes that are Base64-encoded first (so
// that mutations reach the cipher's padding and the inflater). Any input must be read or refused with the
// crypto layer's errors; a decrypted text is ASCII.

#include "backend/SecurityManager.h"

#include <crypto/Base64.h>
#include <crypto/Errors.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kIv = "fedcba9876543210";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool raw = data[0] & 1;
    const std::string text = raw ? crypto::Base64Encode(rest) : std::string(rest);
    try {
        if (data[0] & 2) {
            SecurityManager::DecompressText(text);
        } else {
            for (unsigned char c : SecurityManager::Decrypt(kKey, kIv, text)) {
                if (c >= 0x80)
                    std::abort();
            }
        }
    } catch (const crypto::Error&) {
    }
    // Encrypting whatever text a user pipes in must work and read back as its ASCII form.
    if (data[0] & 4) {
        if (SecurityManager::Decrypt(kKey, kIv, SecurityManager::Encrypt(kKey, kIv, rest)) !=
            SecurityManager::ToAscii(rest)) {
            std::abort();
        }
    }
    return 0;
}
