#pragma once
// Keccak-256 as the chain uses it (the original Keccak padding, not the standardised SHA3-256).

#include <eth/Bytes.h>

#include <string_view>

namespace eth {

Hash256 Keccak256(ByteView data);
inline Hash256 Keccak256(std::string_view text) {
    return Keccak256(View(text));
}

}  // namespace eth
