#pragma once
// The addresses of the two deployed contracts, each "0x" and 40 hex digits.

#include <string>

struct ContractAddresses {
    std::string GLYX;    // the reward-token contract
    std::string TESSRA;  // the asset contract
    bool operator==(const ContractAddresses&) const = default;
};
