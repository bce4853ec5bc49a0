/*
 * Encrypts and decrypts whole messages with OpenSSL's AES-256-CBC. Both directions share Run,
 * which checks the sizes, sets up a fresh context for each call and collects the output of the
 * update and final steps. The context is freed on every path out, exceptions included.
 */
#include <crypto/Aes.h>

#include <openssl/evp.h>

#include <memory>

namespace crypto {
namespace {

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string Run(bool encrypt, std::string_view key, std::string_view iv, std::string_view input) {
    if (key.size() != kAes256KeySize)
        throw CryptographicError("AES-256 key must be 32 bytes");
    if (iv.size() != kAesBlockSize)
        throw CryptographicError("AES initialisation vector must be 16 bytes");
    // Padding adds at least one byte, so a ciphertext is never empty and its length is always a
    // multiple of 16.
    if (!encrypt && (input.empty() || input.size() % kAesBlockSize != 0)) {
        throw CryptographicError("ciphertext length is not a whole number of blocks");
    }
    Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx)
        throw CryptographicError("cipher could not be created");
    auto k = reinterpret_cast<const unsigned char*>(key.data());
    auto v = reinterpret_cast<const unsigned char*>(iv.data());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1) {
        throw CryptographicError("cipher could not be set up");
    }
    // One spare block leaves room for the padding. Encrypting 20 bytes reserves 36: the update
    // writes 16, the final step 16 more, and the resize below cuts the string to 32.
    std::string out(input.size() + kAesBlockSize, '\0');
    int n1 = 0, n2 = 0;
    auto o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1) {
        throw CryptographicError("cipher failed");
    }
    // When decrypting, this step checks and strips the padding, so a wrong key or damaged text
    // usually shows up here.
    if (EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1) {
        throw CryptographicError("padding is invalid and cannot be removed");
    }
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

}  // namespace

std::string AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plaintext) {
    return Run(true, key, iv, plaintext);
}

std::string AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view ciphertext) {
    return Run(false, key, iv, ciphertext);
}

}  // namespace crypto
