#pragma once
// Legacy (type 0) transactions, signed with replay protection for one chain id (EIP-155).

#include <eth/Bytes.h>
#include <eth/Secp256k1.h>
#include <eth/Uint256.h>

#include <optional>
#include <string>

namespace eth {

struct LegacyTransaction {
    Uint256 nonce;
    Uint256 gasPrice;
    Uint256 gasLimit;
    std::optional<std::string> to;  // empty for a contract creation
    Uint256 value;
    Bytes data;
};

// Keccak-256 of the RLP of (nonce, gasPrice, gasLimit, to, value, data, chainId, 0, 0).
Hash256 SigningHash(const LegacyTransaction& tx, const Uint256& chainId);
// The raw signed transaction, v = recovery id + chainId * 2 + 35, ready for eth_sendRawTransaction.
Bytes SignTransaction(const LegacyTransaction& tx, const Uint256& chainId, const PrivateKey& key);
// The transaction hash of a raw signed transaction.
Hash256 TransactionHash(ByteView raw);

}  // namespace eth
