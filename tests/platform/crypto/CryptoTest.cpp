/*
 * Checks Base64, AES-CBC and gzip helpers with published vectors, round trips and input that must
 * be refused. Binary data travels as std::string throughout, so NUL bytes and bytes above 127
 * count as ordinary content. Refusals are matched by exception type: FormatError for Base64,
 * CryptographicError for AES and DataError for gzip. The gzip round trip also needs a shell and a
 * gzip program, since it feeds the packed bytes to that tool.
 */
#include <crypto/Aes.h>
#include <crypto/Base64.h>
#include <crypto/Gzip.h>

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <cstdio>
#include <string>

namespace {

// Reads two digits per step, so "603d" becomes the bytes 0x60 0x3d. An odd last digit is dropped,
// and std::stoi throws on a pair that does not start with a hex digit.
std::string FromHex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

TEST(Base64, EncodesAndDecodesTheRfcVectors) {
    // Lengths 0 to 6 cover each remainder modulo 3: one byte left over gives "==", two give "=",
    // none gives no padding.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, encoded] : cases) {
        EXPECT_EQ(crypto::Base64Encode(plain), encoded);
        EXPECT_EQ(crypto::Base64Decode(encoded), plain);
    }
    std::string all;
    // The counter is an int because a char could not reach 256 to end the loop.
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_EQ(crypto::Base64Decode(crypto::Base64Encode(all)), all);
}

TEST(Base64, RefusesMalformedText) {
    // Covers short or excess padding, whitespace inside the text, data after the padding, a pad
    // before a digit and a character outside the alphabet.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v YmFy", "Zm9v\nYmFy", "Zg==Zg==", "Zm=v", "Zm9*"}) {
        EXPECT_THROW(crypto::Base64Decode(bad), crypto::FormatError) << bad;
    }
}

TEST(Aes, MatchesTheNistCbcVectorFollowedByAPaddingBlock) {
    const std::string key = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const std::string iv = FromHex("000102030405060708090a0b0c0d0e0f");
    const std::string plain = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    const std::string cipher = crypto::AesCbcEncrypt(key, iv, plain);
    ASSERT_EQ(cipher.size(), 48u);  // a whole block of padding follows whole-block input
    // The expected value holds two blocks without padding, so the third is left to the decryption
    // below.
    EXPECT_EQ(cipher.substr(0, 32),
              FromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"));
    EXPECT_EQ(crypto::AesCbcDecrypt(key, iv, cipher), plain);
}

TEST(Aes, RefusesWrongSizesAndBadPadding) {
    const std::string key(32, 'k'), iv(16, 'i');
    EXPECT_THROW(crypto::AesCbcEncrypt(std::string(31, 'k'), iv, "x"), crypto::CryptographicError);
    EXPECT_THROW(crypto::AesCbcEncrypt(key, std::string(15, 'i'), "x"), crypto::CryptographicError);
    EXPECT_THROW(crypto::AesCbcDecrypt(key, iv, std::string(15, 'c')), crypto::CryptographicError);
    // Padding makes even an empty plaintext one block long, so empty ciphertext cannot be valid.
    EXPECT_THROW(crypto::AesCbcDecrypt(key, iv, ""), crypto::CryptographicError);
    const std::string cipher = crypto::AesCbcEncrypt(key, iv, "some secret text");
    const std::string otherKey(32, 'K');
    // A wrong key gives bad padding almost always; either way it must not crash.
    try {
        std::string garbage = crypto::AesCbcDecrypt(otherKey, iv, cipher);
        EXPECT_NE(garbage, "some secret text");
    } catch (const crypto::CryptographicError&) {
    }
}

TEST(Gzip, RoundTripsAndIsReadableByTheGzipTool) {
    const std::string text = "Grüße aus dem Puzzle-Zimmer ✓ " + std::string(2000, 'a');
    const std::string packed = crypto::GzipCompress(text);
    EXPECT_LT(packed.size(), text.size());
    EXPECT_EQ(crypto::GzipDecompress(packed), text);
    EXPECT_EQ(crypto::GzipCompress(text), packed) << "equal input must give equal bytes";

    std::string path = (testing_support::FreshTempDir("gzip") / "interop.gz").string();
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(packed.data(), 1, packed.size(), f);
    // Closing flushes the buffered bytes before gzip opens the file.
    std::fclose(f);
    FILE* p = ::popen(("gzip -dc '" + path + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // The exit status tells whether gzip accepted the stream, checksum included.
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_EQ(out, text);
}

TEST(Gzip, RefusesWhatIsNotACompleteStream) {
    const std::string packed = crypto::GzipCompress("hello hello hello");
    EXPECT_THROW(crypto::GzipDecompress("plain text"), crypto::DataError);
    EXPECT_THROW(crypto::GzipDecompress(""), crypto::DataError);
    // A gzip stream ends in an 8-byte trailer, so cutting 6 bytes leaves the compressed data whole
    // and the trailer short.
    EXPECT_THROW(crypto::GzipDecompress(packed.substr(0, packed.size() - 6)), crypto::DataError);
    std::string damaged = packed;
    damaged[12] ^= 0x55;
    EXPECT_THROW(crypto::GzipDecompress(damaged), crypto::DataError);
}

TEST(Gzip, StopsAnExpansionBomb) {
    const std::string packed = crypto::GzipCompress(std::string(1 << 20, '\0'));
    // The limit of 65536 bytes is below the 1048576 produced; the next line shows that a limit
    // equal to the size is enough.
    EXPECT_THROW(crypto::GzipDecompress(packed, 1 << 16), crypto::DataError);
    EXPECT_EQ(crypto::GzipDecompress(packed, 1 << 20).size(), 1u << 20);
}

}  // namespace
