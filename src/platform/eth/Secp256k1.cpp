/*
 * Wraps libsecp256k1 for keys, signatures and signer recovery, and reports bad input as
 * FormatError for keys or SignatureError for signatures. Signing goes from a PrivateKey, whose
 * constructor checks the bytes, through Sign to a Signature, which ToRsv lays out as 65 bytes. The
 * way back goes through ParseSignature, which refuses non-canonical forms, to RecoverPublicKey and
 * RecoverAddress. The library calls share one lazily created context, and temporary copies of key
 * bytes are overwritten once they have been used.
 */
#include <eth/Errors.h>
#include <eth/Secp256k1.h>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <algorithm>
#include <cstring>

namespace eth {
namespace {

constexpr std::size_t kRsvSize = 65;
constexpr std::size_t kScalarSize = 32;
constexpr std::size_t kUncompressedSize = 65;
constexpr int kLegacyVOffset = 27;
// v follows r in bytes 0 to 31 and s in bytes 32 to 63.
constexpr std::size_t kVIndex = 64;

// One context for the process: read-only after creation, so every thread may use it.
const secp256k1_context* Context() {
    static secp256k1_context* context = [] {
        secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
        return c;
    }();
    return context;
}

// The writes go through a volatile pointer so that the compiler can't drop them as dead stores
// just before the memory is released.
void Wipe(void* data, std::size_t size) {
    volatile auto* p = static_cast<volatile std::uint8_t*>(data);
    while (size--)
        *p++ = 0;
}

}  // namespace

std::array<std::uint8_t, 65> Signature::ToRsv() const {
    std::array<std::uint8_t, 65> out{};
    std::copy(r.begin(), r.end(), out.begin());
    std::copy(s.begin(), s.end(), out.begin() + kScalarSize);
    // Recovery id 0 becomes 27 and 1 becomes 28; ParseSignature undoes this.
    out[kVIndex] = static_cast<std::uint8_t>(kLegacyVOffset + recoveryId);
    return out;
}

PrivateKey PrivateKey::FromHex(std::string_view text) {
    Bytes bytes;
    try {
        // The eth:: qualifier is needed: a plain FromHex would find this member function instead
        // of the hex decoder.
        bytes = eth::FromHex(text);
    } catch (const FormatError&) {
        throw FormatError("private key is not hex text");
    }
    if (bytes.size() != kScalarSize) {
        // Text of the wrong length may still hold most of a real key, so it is wiped too.
        Wipe(bytes.data(), bytes.size());
        throw FormatError("private key is not 32 bytes");
    }
    Hash256 raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    // Each intermediate copy is cleared as soon as the next holder has the bytes; after the return
    // only the PrivateKey is meant to hold them.
    Wipe(bytes.data(), bytes.size());
    PrivateKey key(raw);
    Wipe(raw.data(), raw.size());
    return key;
}

PrivateKey::PrivateKey(const Hash256& bytes) : bytes_(bytes) {
    // The library accepts a key only from 1 up to the group order minus 1, so zero is refused.
    if (!secp256k1_ec_seckey_verify(Context(), bytes_.data())) {
        // A constructor that throws gets no destructor call, so the member is wiped here by hand.
        Wipe(bytes_.data(), bytes_.size());
        throw FormatError("not a valid private key");
    }
}

PrivateKey::~PrivateKey() {
    Wipe(bytes_.data(), bytes_.size());
}

PublicKey PrivateKey::Public() const {
    secp256k1_pubkey pub;
    if (!secp256k1_ec_pubkey_create(Context(), &pub, bytes_.data()))
        throw SignatureError("no public key");
    std::uint8_t out[kUncompressedSize];
    // The length is read as the buffer's capacity and then overwritten with the size written, so
    // it must be set before the call.
    std::size_t length = sizeof out;
    secp256k1_ec_pubkey_serialize(Context(), out, &length, &pub, SECP256K1_EC_UNCOMPRESSED);
    PublicKey key{};
    // Byte 0 is the 0x04 marker of the uncompressed form; skipping it leaves the 64 bytes of x and
    // y.
    std::copy(out + 1, out + kUncompressedSize, key.begin());
    return key;
}

std::string PrivateKey::Address() const {
    return ToAddressText(AddressFromPublicKey(Public()));
}

Signature Sign(const Hash256& hash, const PrivateKey& key) {
    secp256k1_ecdsa_recoverable_signature sig;
    // The null nonce function selects the library's default, which derives the nonce from key and
    // hash: the same inputs give the same signature, and no random source is needed.
    if (!secp256k1_ecdsa_sign_recoverable(Context(), &sig, hash.data(), key.bytes().data(), nullptr,
                                          nullptr)) {
        throw SignatureError("signing failed");
    }
    std::uint8_t compact[2 * kScalarSize];
    int recid = 0;
    secp256k1_ecdsa_recoverable_signature_serialize_compact(Context(), compact, &recid, &sig);
    Signature out;
    std::copy(compact, compact + kScalarSize, out.r.begin());
    std::copy(compact + kScalarSize, compact + 2 * kScalarSize, out.s.begin());
    out.recoveryId = recid;
    return out;
}

Signature ParseSignature(ByteView rsv) {
    if (rsv.size() != kRsvSize)
        throw SignatureError("signature is not 65 bytes");
    int v = rsv[kVIndex];
    // 27 and 28 become 0 and 1, while a bare 0 or 1 passes unchanged. 29 becomes 2 and 26 stays
    // 26, so the next test refuses both.
    if (v >= kLegacyVOffset)
        v -= kLegacyVOffset;
    if (v != 0 && v != 1)
        throw SignatureError("signature recovery id out of range");
    secp256k1_ecdsa_signature plain;
    // Only the first 64 bytes are read here; it fails when r or s is not below the group order.
    if (!secp256k1_ecdsa_signature_parse_compact(Context(), &plain, rsv.data())) {
        throw SignatureError("signature r or s out of range");
    }
    // normalize returns 1 when s was high: such a signature is a malleated copy and is refused.
    if (secp256k1_ecdsa_signature_normalize(Context(), nullptr, &plain))
        throw SignatureError("signature has a high s");
    // The compact parser lets zero through, although no valid signature contains it, so r and s
    // are tested separately.
    const bool zero =
        std::all_of(rsv.begin(), rsv.begin() + kScalarSize, [](auto b) { return b == 0; }) ||
        std::all_of(rsv.begin() + kScalarSize, rsv.begin() + 2 * kScalarSize, [](auto b) { return b == 0; });
    if (zero)
        throw SignatureError("signature r or s is zero");
    Signature out;
    std::copy(rsv.begin(), rsv.begin() + kScalarSize, out.r.begin());
    std::copy(rsv.begin() + kScalarSize, rsv.begin() + 2 * kScalarSize, out.s.begin());
    out.recoveryId = v;
    return out;
}

Signature ParseSignature(std::string_view hexText) {
    Bytes bytes;
    try {
        bytes = FromHex(hexText);
    } catch (const FormatError&) {
        throw SignatureError("signature is not hex text");
    }
    return ParseSignature(ByteView(bytes));
}

// Works out the key that would have produced this signature over this hash. Almost any well-formed
// signature yields some key, so success proves nothing until the result is compared with the
// expected signer. The high-s test belongs to ParseSignature and is not repeated here.
PublicKey RecoverPublicKey(const Hash256& hash, const Signature& signature) {
    std::uint8_t compact[2 * kScalarSize];
    std::memcpy(compact, signature.r.data(), kScalarSize);
    std::memcpy(compact + kScalarSize, signature.s.data(), kScalarSize);
    secp256k1_ecdsa_recoverable_signature sig;
    if (!secp256k1_ecdsa_recoverable_signature_parse_compact(Context(), &sig, compact,
                                                             signature.recoveryId)) {
        throw SignatureError("signature does not parse");
    }
    secp256k1_pubkey pub;
    if (!secp256k1_ecdsa_recover(Context(), &pub, &sig, hash.data()))
        throw SignatureError("no key recovers");
    std::uint8_t out[kUncompressedSize];
    std::size_t length = sizeof out;
    secp256k1_ec_pubkey_serialize(Context(), out, &length, &pub, SECP256K1_EC_UNCOMPRESSED);
    PublicKey key{};
    std::copy(out + 1, out + kUncompressedSize, key.begin());
    return key;
}

std::string RecoverAddress(const Hash256& hash, const Signature& signature) {
    return ToAddressText(AddressFromPublicKey(RecoverPublicKey(hash, signature)));
}

}  // namespace eth
