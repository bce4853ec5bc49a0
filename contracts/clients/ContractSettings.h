#pragma once
// What the contract clients need from the deployment settings. The game fills it from its settings
// component; tests fill it from the settings file that scripts/devchain writes.

#include <functional>
#include <string>

namespace tessra {

// The two deployed contracts, each "0x" and 40 hex digits.
struct ContractAddresses {
    std::string GLYX;
    std::string TESSRA;
};

struct ContractSettings {
    static constexpr int kDefaultEarliestTokenId = 10000;
    static constexpr double kDefaultRpcTimeoutSeconds = 30.0;

    std::string blockchain;  // URL of the JSON-RPC node
    ContractAddresses contractAddresses;
    std::string oradelAccount;     // the game account: sender of its transactions
    std::string oradelPrivateKey;  // its signing key, from its key file; never logged or written
    int oradelTimeout = 0;         // seconds
    int earliestTokenId = kDefaultEarliestTokenId;
    double rpcTimeoutSeconds = kDefaultRpcTimeoutSeconds;  // of each node request
    std::string oradelUrl;  // base address of the back-end's pages, ending with "/"
    // The string protection of the back-end payloads ("encreq").
    std::function<std::string(const std::string&)> protect;
    // Told why an operation gave its neutral value or ended without calling back (it is logged too), so
    // that an operator's tool can report the failure instead of the neutral value.
    std::function<void(const std::string& why)> onFailure;
};

}  // namespace tessra
