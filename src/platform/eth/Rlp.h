#pragma once
// Recursive-length-prefix encoding, the chain's serialisation of transactions.

#include <eth/Bytes.h>
#include <eth/Uint256.h>

#include <vector>

namespace eth::rlp {

Bytes EncodeString(ByteView bytes);
// An integer is its minimal big-endian byte string; zero is the empty string.
Bytes EncodeUint(const Uint256& value);
// Wraps already encoded items in a list.
Bytes EncodeList(const std::vector<Bytes>& encodedItems);

}  // namespace eth::rlp
