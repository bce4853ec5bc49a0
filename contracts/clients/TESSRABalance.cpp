#include "clients/TESSRABalance.h"

namespace tessra {

std::string ToJson(const TESSRABalance& balance) {
    // Written by hand: JSON libraries hold numbers in 64 bits, token ids and amounts need 256.
    return "{\"tokenId\":" + eth::ToDecimal(balance.tokenId) +
           ",\"quantity\":" + eth::ToDecimal(balance.quantity) + "}";
}

std::string ToJson(const std::vector<TESSRABalance>& balances) {
    std::string out = "[";
    for (std::size_t i = 0; i < balances.size(); ++i)
        out += (i ? "," : "") + ToJson(balances[i]);
    return out + "]";
}

}  // namespace tessra
