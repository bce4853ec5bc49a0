#pragma once
// One holding of an asset token.

#include <eth/Uint256.h>

#include <string>
#include <vector>

namespace tessra {

struct TESSRABalance {
    eth::Uint256 tokenId;
    eth::Uint256 quantity;

    bool operator==(const TESSRABalance&) const = default;
};

// {"tokenId":N,"quantity":N} with both as JSON integer numbers, however large.
std::string ToJson(const TESSRABalance& balance);
// A JSON array of those.
std::string ToJson(const std::vector<TESSRABalance>& balances);

}  // namespace tessra
