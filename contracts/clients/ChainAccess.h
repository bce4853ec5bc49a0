#pragma once
// The steps that both contract clients share: read-only calls, the game account's transactions with
// their receipts, and the back-end page that starts a wallet operation.

#include "clients/ContractSettings.h"

#include <engine/Task.h>
#include <eth/Bytes.h>
#include <eth/RpcClient.h>

#include <optional>
#include <string>

namespace tessra::detail {

// Seconds between receipt queries of a sent transaction.
constexpr double kReceiptPollSeconds = 2.0;

// Logs why an operation failed (error level) and tells settings.onFailure.
void ReportFailure(const ContractSettings& settings, const std::string& why);

eth::RpcClient Rpc(const ContractSettings& settings);

// eth_call at the latest block, with the contract itself as the sender. Throws eth::AbiError when no
// contract answers at the address.
engine::Task<eth::Bytes> Call(const ContractSettings& settings, const std::string& contract, eth::Bytes data);

// Signs data for the contract with the game account's key, sends it and polls for the receipt every
// kReceiptPollSeconds, for oradelTimeout seconds at most. With logHash, logs "Transfer txn hash:" and the
// hash. Empty when the transaction could not be signed, sent or followed, or the node dropped it: the
// reason is reported (ReportFailure), the key never.
engine::Task<std::optional<eth::Receipt>> Transact(const ContractSettings& settings, std::string contract,
                                                   eth::Bytes data, bool logHash);

// Opens oradelUrl + "index.cfm?event=block&message=" + message + "&encreq=" + payload, both already
// escaped, in the system browser.
void OpenWalletPage(const ContractSettings& settings, const std::string& escapedMessage,
                    const std::string& escapedPayload);

}  // namespace tessra::detail
