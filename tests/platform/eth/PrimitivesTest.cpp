/*
 * Checks the Ethereum primitives against fixed answers, from the bottom layer up: Keccak-256, hex
 * text, 256-bit integers, addresses and RLP, then signed transactions and personal messages. The
 * later tests lean on the earlier layers, because a raw transaction is an RLP list whose Keccak
 * hash is signed. A break in hashing or integer encoding therefore shows up there as well, so look
 * at the first failing test first. The tests keep no mutable state between them; the signature and
 * key tests share the constants from kSignedText to kSignature.
 */
#include <eth/Address.h>
#include <eth/Errors.h>
#include <eth/Keccak.h>
#include <eth/LegacyTransaction.h>
#include <eth/PersonalMessage.h>
#include <eth/Rlp.h>
#include <eth/Secp256k1.h>
#include <eth/Uint256.h>

#include <gtest/gtest.h>

namespace {

using eth::FromHex;
using eth::ToHex;

TEST(Keccak, PublishedVectors) {
    EXPECT_EQ(ToHex(eth::Keccak256("")),
              "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
    EXPECT_EQ(ToHex(eth::Keccak256("abc")),
              "0x4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45");
}

TEST(Hex, RoundTripsAndRefusesBadText) {
    EXPECT_EQ(ToHex(FromHex("0xDEadBEef")), "0xdeadbeef");
    EXPECT_EQ(ToHex(FromHex(""), false), "");
    // An odd number of digits, letters outside a-f, and an inner space. "12 3" has an even length,
    // so a length check alone would let it through.
    for (const char* bad : {"0x1", "0xzz", "12 3"})
        EXPECT_THROW(FromHex(bad), eth::FormatError) << bad;
}

TEST(Uint256, DecimalQuantityAndByteForms) {
    // Flipping the bits of zero gives 2^256 - 1, the largest value the type holds.
    const eth::Uint256 max = ~eth::Uint256(0);
    EXPECT_EQ(eth::ToDecimal(max),
              "115792089237316195423570985008687907853269984665640564039457584007913129639935");
    EXPECT_EQ(eth::ParseDecimal(eth::ToDecimal(max)), max);
    // This literal is max + 1, that is 2^256, so parsing has to notice the overflow instead of
    // wrapping to 0.
    EXPECT_THROW(
        eth::ParseDecimal("115792089237316195423570985008687907853269984665640564039457584007913129639936"),
        eth::FormatError);
    for (const char* bad : {"", "-1", "1.5", "12a", " 1"})
        EXPECT_THROW(eth::ParseDecimal(bad), eth::FormatError) << bad;

    EXPECT_EQ(eth::ToQuantity(0), "0x0");
    EXPECT_EQ(eth::ToQuantity(1024), "0x400");
    EXPECT_EQ(eth::ParseQuantity("0x400"), 1024);
    // Parsing is looser than writing: a leading zero is accepted here, though ToQuantity(1024)
    // gives "0x400" without one.
    EXPECT_EQ(eth::ParseQuantity("0x0400"), 1024);
    for (const char* bad : {"400", "0x", "0xg"})
        EXPECT_THROW(eth::ParseQuantity(bad), eth::FormatError) << bad;

    // Zero has no significant bytes, so its minimal form is empty. This agrees with RLP, where the
    // integer 0 is encoded as the empty string, 0x80.
    EXPECT_TRUE(eth::ToMinimalBigEndian(0).empty());
    EXPECT_EQ(ToHex(eth::ToMinimalBigEndian(0x1234)), "0x1234");
    EXPECT_EQ(eth::FromBigEndian(eth::ToBigEndian32(max)), max);
    EXPECT_THROW(max + 1, std::overflow_error);  // amounts never wrap
}

TEST(Address, ChecksumFormAndValidation) {
    // The mixed-case examples of the checksum proposal.
    for (const char* mixed :
         {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
          "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb"}) {
        std::string lower = eth::NormalizeAddress(mixed);
        EXPECT_EQ(eth::ToChecksumAddress(lower), mixed);
        EXPECT_TRUE(eth::IsAddress(mixed));
    }
    EXPECT_FALSE(eth::IsAddress("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD"));  // one letter's case wrong
    EXPECT_TRUE(eth::IsAddress("0x5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED"));   // all upper: no checksum
    EXPECT_FALSE(eth::IsAddress("0x5aaeb6053f3e94c9b9a09f33669435e7ef1beae"));   // 39 digits
    // 42 characters, the length of a prefixed address, but with no 0x in front, so a check on
    // total length is not enough.
    EXPECT_FALSE(eth::IsAddress("5aaeb6053f3e94c9b9a09f33669435e7ef1beaed00"));
}

TEST(Rlp, EncodesStringsIntegersAndLists) {
    using eth::rlp::EncodeList;
    using eth::rlp::EncodeString;
    using eth::rlp::EncodeUint;
    // A short string gets one prefix byte of 0x80 plus its length: three bytes give 0x83, then the
    // letters.
    EXPECT_EQ(ToHex(EncodeString(eth::View("dog"))), "0x83646f67");
    EXPECT_EQ(ToHex(EncodeString({})), "0x80");
    EXPECT_EQ(ToHex(EncodeUint(0)), "0x80");
    // A single byte below 0x80 is its own encoding and takes no prefix.
    EXPECT_EQ(ToHex(EncodeUint(15)), "0x0f");
    // 1024 is 0x0400, two bytes without leading zeros, so the prefix is 0x80 + 2 = 0x82.
    EXPECT_EQ(ToHex(EncodeUint(1024)), "0x820400");
    // Lists use 0xc0 plus the payload length. Each word takes 1 + 3 bytes, so the payload is 8 and
    // the prefix 0xc8. The items must already be encoded when they reach EncodeList.
    EXPECT_EQ(ToHex(EncodeList({EncodeString(eth::View("cat")), EncodeString(eth::View("dog"))})),
              "0xc88363617483646f67");
    EXPECT_EQ(ToHex(EncodeList({})), "0xc0");
    const std::string lorem =
        "Lorem ipsum dolor sit amet, consectetur adipisicing elit";  // 56 bytes: long form
    // Above 55 bytes the prefix is 0xb7 plus the number of length bytes, then the length: 0xb8,
    // 0x38 = 56. Six characters cover "0x" and those two bytes.
    EXPECT_EQ(ToHex(EncodeString(eth::View(lorem))).substr(0, 6), "0xb838");
}

// The data field stays unset and is encoded as 0x80, just before v in the raw bytes. The chain id
// 1 goes into both the signing hash and v: v is 1 * 2 + 35 + recovery id 0 = 37, seen as 0x25.
TEST(LegacyTransaction, Eip155ExampleSigningHashAndRawTransaction) {
    eth::LegacyTransaction tx;
    tx.nonce = 9;
    tx.gasPrice = eth::ParseDecimal("20000000000");
    tx.gasLimit = 21000;
    tx.to = "0x3535353535353535353535353535353535353535";
    tx.value = eth::ParseDecimal("1000000000000000000");
    const auto key =
        eth::PrivateKey::FromHex("0x4646464646464646464646464646464646464646464646464646464646464646");
    EXPECT_EQ(ToHex(eth::SigningHash(tx, 1)),
              "0xdaf5a779ae972f972197303d7b574746c7ef83eadac0f2791ad23db92e4c8e53");
    // Comparing whole raw bytes works because signing is deterministic; with a random nonce r and
    // s would differ on each run.
    const eth::Bytes raw = eth::SignTransaction(tx, 1, key);
    EXPECT_EQ(ToHex(raw),
              "0xf86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a76400008025a028"
              "ef61340b"
              "d939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761aecb703304b3800ccf555c9"
              "f3dc6421"
              "4b297fb1966a3b6d83");
    EXPECT_EQ(key.Address(), "0x9d8a62f656a8d1615c1294fd71e9cfb3e4855a4f");
}

// These four values belong together: kSignature is the signature of kSignedText by kSignerKey, and
// kSignerAddress is derived from that key. Changing one means working out the others again.
constexpr const char* kSignedText = "Some data";
constexpr const char* kSignerKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kSignerAddress = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";
constexpr const char* kSignature =
    "0xb91467e570a6466aa9e9876cbcd013baba02900b8979d43fe208a4a4f339f5fd6007e74cd82e037b800186422fc2da167c747e"
    "f045e5d18a5f5d"
    "4300f8e1a0291c";

TEST(PersonalMessage, RecoversThePublishedSigner) {
    EXPECT_EQ(ToHex(eth::PersonalMessageHash(kSignedText)),
              "0x1da44b586eb0729ff70a73c326926f6ed5a25f5b056e7f47fbc6e58d86871655");
    EXPECT_EQ(eth::RecoverPersonalSigner(kSignedText, kSignature), kSignerAddress);
    EXPECT_EQ(eth::PrivateKey::FromHex(kSignerKey).Address(), kSignerAddress);
    // Signing again gives the same deterministic signature.
    const auto sig = eth::Sign(eth::PersonalMessageHash(kSignedText), eth::PrivateKey::FromHex(kSignerKey));
    EXPECT_EQ(ToHex(sig.ToRsv()), kSignature);
    // Another text yields another address, not an error.
    EXPECT_NE(eth::RecoverPersonalSigner("Other data", kSignature), kSignerAddress);
}

TEST(PersonalMessage, AcceptsBothRecoveryIdFormsAndRefusesMalleatedOrBrokenSignatures) {
    eth::Bytes sig = FromHex(kSignature);
    // Bytes 0-31 hold r, 32-63 hold s, and byte 64 the recovery id, which may be written as 0/1 or
    // as 27/28.
    sig[64] = 1;  // 28 written as 1
    EXPECT_EQ(eth::RecoverPersonalSigner(kSignedText, ToHex(sig)), kSignerAddress);

    // The same signature with s replaced by n - s (and the other recovery id) is valid math but refused.
    const eth::Uint256 n =
        eth::ParseQuantity("0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    const eth::Uint256 s = eth::FromBigEndian(eth::ByteView(sig).subspan(32, 32));
    const auto highS = eth::ToBigEndian32(n - s);
    eth::Bytes malleated = sig;
    std::copy(highS.begin(), highS.end(), malleated.begin() + 32);
    malleated[64] = 27;
    EXPECT_THROW(eth::RecoverPersonalSigner(kSignedText, ToHex(malleated)), eth::SignatureError);

    // 29 is neither recovery id form, and r = 0 is outside the range 1 to n - 1. Wrong length and
    // text that is not hex must also end in SignatureError, so callers have one error type to
    // handle.
    eth::Bytes badV = sig;
    badV[64] = 29;
    eth::Bytes zeroR = sig;
    std::fill(zeroR.begin(), zeroR.begin() + 32, 0);
    for (const std::string& bad :
         {ToHex(badV), ToHex(zeroR), std::string("0x1234"), std::string("not hex")}) {
        EXPECT_THROW(eth::RecoverPersonalSigner(kSignedText, bad), eth::SignatureError) << bad;
    }
}

TEST(PrivateKey, RefusesKeysOutsideTheGroup) {
    EXPECT_THROW(eth::PrivateKey::FromHex("0x" + std::string(64, '0')), eth::FormatError);
    // A key must lie between 1 and n - 1; 64 f digits have the right length but are larger than n.
    EXPECT_THROW(eth::PrivateKey::FromHex("0x" + std::string(64, 'f')), eth::FormatError);
    EXPECT_THROW(eth::PrivateKey::FromHex("0x1234"), eth::FormatError);
    EXPECT_NO_THROW(eth::PrivateKey::FromHex(std::string(kSignerKey).substr(2)));  // no prefix
}

}  // namespace
