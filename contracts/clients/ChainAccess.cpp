/*
 * Carries out reads and transactions for a contract client, with nothing kept between calls: each
 * operation takes the settings it is given and builds its own RPC client. A read lets its
 * exceptions reach the awaiting routine. A transaction goes through key check, sending and receipt
 * polling in that order, and reports the errors it catches on the way, so its caller sees an empty
 * result instead.
 */
#include "clients/ChainAccess.h"

#include <engine/Log.h>
#include <engine/Scheduler.h>
#include <engine/World.h>
#include <eth/Address.h>
#include <eth/Errors.h>
#include <eth/Secp256k1.h>
#include <eth/TransactionSender.h>
#include <http/Browser.h>

namespace tessra::detail {

// Logs first, so the reason is on record before the handler runs. The handler is optional, and
// calling an empty std::function would throw.
void ReportFailure(const ContractSettings& settings, const std::string& why) {
    engine::log::Error("{}", why);
    if (settings.onFailure)
        settings.onFailure(why);
}

eth::RpcClient Rpc(const ContractSettings& settings) {
    return eth::RpcClient(eth::RpcSettings{settings.blockchain, settings.rpcTimeoutSeconds});
}

engine::Task<eth::Bytes> Call(const ContractSettings& settings, const std::string& contract,
                              eth::Bytes data) {
    eth::CallRequest call;
    call.from = contract;
    call.to = contract;
    call.data = std::move(data);
    auto rpc = Rpc(settings);
    auto pending = rpc.Call(std::move(call), eth::kLatest);
    eth::Bytes reply = co_await pending;
    // Every function called returns a value: an empty answer means there is no code at the address.
    if (reply.empty())
        throw eth::AbiError("no contract at " + contract);
    co_return reply;
}

engine::Task<std::optional<eth::Receipt>> Transact(const ContractSettings& settings, std::string contract,
                                                   eth::Bytes data, bool logHash) {
    // Declared outside the try because the key is still needed for signing further down, while a
    // key that cannot be parsed has to end the routine here.
    std::optional<eth::PrivateKey> key;
    try {
        key.emplace(eth::PrivateKey::FromHex(settings.oradelPrivateKey));
    } catch (const eth::FormatError&) {
        ReportFailure(settings,
                      "Transaction not sent: the game account's key (oradelPrivateKey) is not usable");
        co_return std::nullopt;
    }
    // A key of another account would sign for that account: refuse rather than spend from it.
    if (!eth::IsAddress(settings.oradelAccount) ||
        key->Address() != eth::NormalizeAddress(settings.oradelAccount)) {
        ReportFailure(settings, "Transaction not sent: the key does not belong to the game account " +
                                    settings.oradelAccount);
        co_return std::nullopt;
    }
    auto rpc = Rpc(settings);
    std::string hash;
    try {
        eth::TransactionRequest request;
        request.to = contract;
        request.data = std::move(data);
        hash = co_await eth::TransactionSender::Current().Send(rpc, *key, std::move(request));
    } catch (const eth::Error& e) {
        ReportFailure(settings, std::string("Transaction not sent: ") + e.what());
        co_return std::nullopt;
    }
    if (logHash)
        engine::log::Info("Transfer txn hash:{}", hash);
    // The time limit starts once the node has given a hash, so time spent on sending does not
    // count against it.
    const double deadline = engine::World::Current().clock().Now() + settings.oradelTimeout;
    // Each round asks for the receipt first and tests the deadline last, so even a timeout of 0
    // gets one query. With a timeout of 5 and instant answers, the rounds fall at 0, 2, 4 and 6
    // seconds, and the one at 6 gives up.
    while (true) {
        std::optional<eth::Receipt> receipt;
        std::string known;
        try {
            receipt = co_await rpc.GetTransactionReceipt(hash);
            // Not mined and not known either: the node has dropped it (replaced, evicted or restarted).
            if (!receipt) {
                auto lookUp = rpc.Request("eth_getTransactionByHash", "[\"" + hash + "\"]");
                known = co_await lookUp;
            }
        } catch (const eth::Error& e) {
            // One failed query ends the polling without a retry. The transaction has already been
            // sent by then and may still be mined, so an empty result does not prove that nothing
            // happened on the chain.
            ReportFailure(settings, "Receipt of " + hash + " not fetched: " + e.what());
            co_return std::nullopt;
        }
        if (receipt)
            co_return receipt;
        // The reply is compared as raw JSON text. If the transaction is mined between the two
        // queries, the lookup finds it and the text is not null, so the loop goes on and the next
        // round picks up the receipt.
        if (known == "null") {
            ReportFailure(settings, "Transaction " + hash + " was dropped by the node");
            co_return std::nullopt;
        }
        if (engine::World::Current().clock().Now() >= deadline) {
            ReportFailure(settings, "Transaction " + hash + " not mined within " +
                                        std::to_string(settings.oradelTimeout) + " s (oradelTimeout)");
            co_return std::nullopt;
        }
        co_await engine::WaitRealtime(kReceiptPollSeconds);
    }
}

void OpenWalletPage(const ContractSettings& settings, const std::string& escapedMessage,
                    const std::string& escapedPayload) {
    http::OpenUrl(settings.oradelUrl + "index.cfm?event=block&message=" + escapedMessage +
                  "&encreq=" + escapedPayload);
}

}  // namespace tessra::detail
