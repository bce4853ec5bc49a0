/*
 * Turns text into Base64 and back, either encrypted with AES-CBC or compressed with gzip.
 * Encryption and decryption check the key and IV sizes first; encryption reduces the text to
 * ASCII, while compression passes its bytes on unchanged. The component claims the World's shared
 * place in Awake and releases it in OnDestroy, and Singleton looks it up there.
 */
#include "backend/SecurityManager.h"

#include <crypto/Aes.h>
#include <crypto/Base64.h>
#include <crypto/Gzip.h>
#include <engine/Shared.h>
#include <engine/World.h>

namespace {

// The Base64 reader of the texts we exchange skips white space, so a key file or an answer that ends in
// a line break still reads.
std::string WithoutWhiteSpace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            out += c;
    }
    return out;
}

// Sizes are counted in bytes, and the characters themselves are not checked.
void CheckKey(std::string_view key, std::string_view iv) {
    if (key.size() != SecurityManager::kKeyLength) {
        throw crypto::CryptographicError("the protection key must be 32 ASCII characters");
    }
    if (iv.size() != SecurityManager::kIvLength) {
        throw crypto::CryptographicError("the protection IV must be 16 ASCII characters");
    }
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

SecurityManager* SecurityManager::Singleton() {
    return engine::World::Current().Shared<SecurityManager>();
}

void SecurityManager::Awake() {
    engine::ClaimShared(*this);
}
void SecurityManager::OnDestroy() {
    engine::ReleaseShared(*this);
}

std::string SecurityManager::ToAscii(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte gives the length; a stray continuation byte (0x80 to 0xBF) gets 1 and so
        // counts as invalid.
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        bool valid = i + len <= utf8.size() && len > 1;
        for (size_t k = 1; valid && k < len; ++k)
            valid = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            out += '?';
            ++i;
            continue;
        }
        out += len == 4 ? "??" : "?";  // a code point past the basic plane is two UTF-16 units
        i += len;
    }
    return out;
}

std::string SecurityManager::Encrypt(std::string_view key, std::string_view iv, std::string_view text) {
    CheckKey(key, iv);
    return crypto::Base64Encode(crypto::AesCbcEncrypt(key, iv, ToAscii(text)));
}

std::string SecurityManager::Decrypt(std::string_view key, std::string_view iv, std::string_view base64) {
    CheckKey(key, iv);
    std::string plain = crypto::AesCbcDecrypt(key, iv, crypto::Base64Decode(WithoutWhiteSpace(base64)));
    // Encrypt puts in nothing but ASCII, so this changes only text encrypted elsewhere, with one
    // "?" per byte, not per character.
    for (char& c : plain) {
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    }
    return plain;
}

std::string SecurityManager::CompressText(std::string_view text) {
    return crypto::Base64Encode(crypto::GzipCompress(text));
}

std::string SecurityManager::DecompressText(std::string_view base64) {
    std::string text = crypto::GzipDecompress(crypto::Base64Decode(WithoutWhiteSpace(base64)));
    // A byte order mark left in place would stand before the text's first character.
    if (text.starts_with(kUtf8Bom))
        text.erase(0, kUtf8Bom.size());
    return text;
}
