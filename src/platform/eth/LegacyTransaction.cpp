/*
 * Serialises a legacy transaction twice: with the chain id and two zeros to get the hash to sign,
 * then with v, r and s in those three places to get the raw transaction. Both passes start from
 * Fields, so the signed and the sent values agree.
 */
#include <eth/Address.h>
#include <eth/Keccak.h>
#include <eth/LegacyTransaction.h>
#include <eth/Rlp.h>

namespace eth {
namespace {

constexpr unsigned kEip155VOffset = 35;
constexpr unsigned kEip155ChainFactor = 2;

// The order of the items is part of the format; moving one changes the hash. A malformed recipient
// throws FormatError before anything is signed.
std::vector<Bytes> Fields(const LegacyTransaction& tx) {
    std::vector<Bytes> items;
    items.push_back(rlp::EncodeUint(tx.nonce));
    items.push_back(rlp::EncodeUint(tx.gasPrice));
    items.push_back(rlp::EncodeUint(tx.gasLimit));
    if (tx.to) {
        const AddressBytes to = ParseAddress(*tx.to);
        items.push_back(rlp::EncodeString(to));
    } else {
        items.push_back(rlp::EncodeString({}));
    }
    items.push_back(rlp::EncodeUint(tx.value));
    items.push_back(rlp::EncodeString(tx.data));
    return items;
}

Uint256 ScalarOf(const Hash256& bytes) {
    return FromBigEndian(bytes);
}

}  // namespace

Hash256 SigningHash(const LegacyTransaction& tx, const Uint256& chainId) {
    auto items = Fields(tx);
    items.push_back(rlp::EncodeUint(chainId));
    items.push_back(rlp::EncodeUint(0));
    items.push_back(rlp::EncodeUint(0));
    return Keccak256(ByteView(rlp::EncodeList(items)));
}

Bytes SignTransaction(const LegacyTransaction& tx, const Uint256& chainId, const PrivateKey& key) {
    const Signature sig = Sign(SigningHash(tx, chainId), key);
    auto items = Fields(tx);
    // For chain id 1 and recovery id 0 this gives 0 + 1 * 2 + 35 = 37.
    items.push_back(rlp::EncodeUint(Uint256(sig.recoveryId) + chainId * kEip155ChainFactor + kEip155VOffset));
    // Encoded as integers, so leading zero bytes of r and s are dropped.
    items.push_back(rlp::EncodeUint(ScalarOf(sig.r)));
    items.push_back(rlp::EncodeUint(ScalarOf(sig.s)));
    return rlp::EncodeList(items);
}

Hash256 TransactionHash(ByteView raw) {
    return Keccak256(raw);
}

}  // namespace eth
