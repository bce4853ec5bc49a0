#pragma once
// secp256k1 signatures as the chain uses them: recoverable, low-s, over a 32-byte hash.

#include <eth/Address.h>
#include <eth/Bytes.h>

#include <array>
#include <string>
#include <string_view>

namespace eth {

using PublicKey = std::array<std::uint8_t, 64>;  // x and y, without the 0x04 prefix byte

struct Signature {
    Hash256 r{};
    Hash256 s{};
    int recoveryId = 0;  // 0 or 1

    // r, s and v = 27 + recovery id: the 65-byte form that wallets hand out.
    std::array<std::uint8_t, 65> ToRsv() const;
};

// A signing key. The bytes are wiped when it goes away; it has no text form, so it cannot be logged
// by accident.
class PrivateKey {
  public:
    // From "0x" and 64 hex digits (the prefix is optional). Throws FormatError for anything that is
    // not a valid key.
    static PrivateKey FromHex(std::string_view text);
    explicit PrivateKey(const Hash256& bytes);
    ~PrivateKey();
    PrivateKey(const PrivateKey&) = default;
    PrivateKey& operator=(const PrivateKey&) = default;

    const Hash256& bytes() const { return bytes_; }
    PublicKey Public() const;
    // Lower-case address of the key.
    std::string Address() const;

  private:
    Hash256 bytes_;
};

// Deterministic (RFC 6979) signature with a low s.
Signature Sign(const Hash256& hash, const PrivateKey& key);

// Reads a 65-byte r,s,v signature (hex text or bytes). v may be 27/28 or 0/1. Throws SignatureError for
// another length or v, for r or s of zero or not below the group order, and for a high s.
Signature ParseSignature(ByteView rsv);
Signature ParseSignature(std::string_view hexText);

// Throws SignatureError when no key can be recovered.
PublicKey RecoverPublicKey(const Hash256& hash, const Signature& signature);
std::string RecoverAddress(const Hash256& hash, const Signature& signature);

}  // namespace eth
