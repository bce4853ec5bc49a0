#pragma once
// 256-bit unsigned integers: token amounts, token ids, block numbers, nonces, gas. Arithmetic that
// would overflow or go below zero throws instead of wrapping.

#include <eth/Bytes.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <string>
#include <string_view>

namespace eth {

using Uint256 = boost::multiprecision::checked_uint256_t;

// Decimal digits only, at most 2^256-1. Throws FormatError otherwise.
Uint256 ParseDecimal(std::string_view text);
std::string ToDecimal(const Uint256& value);

// JSON-RPC quantities: "0x" and hex digits without leading zeros ("0x0" for zero). Parsing also takes
// leading zeros, as some nodes send them.
Uint256 ParseQuantity(std::string_view text);
std::string ToQuantity(const Uint256& value);

// Big-endian, as the ABI and RLP carry them. FromBigEndian takes at most 32 bytes.
Uint256 FromBigEndian(ByteView bytes);
Hash256 ToBigEndian32(const Uint256& value);
// The shortest big-endian form: no leading zero bytes, empty for zero.
Bytes ToMinimalBigEndian(const Uint256& value);

}  // namespace eth
