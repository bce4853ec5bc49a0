#pragma once
// Signs and sends the transactions of the accounts this process holds keys for. Transactions of one
// account are sent one after the other, each with its own nonce: the first is seeded from the node's
// pending count, later ones count up from there, and a "nonce too low" answer (another sender used the
// account, or the node dropped a transaction) re-reads the count and tries again. Waiting for mining is
// not serialised, so overlapping flows only queue for the short send step.

#include <engine/Scheduler.h>
#include <engine/World.h>
#include <eth/RpcClient.h>
#include <eth/Secp256k1.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace eth {

struct TransactionRequest {
    std::string to;
    Bytes data;
    Uint256 value = 0;
    std::optional<Uint256> gasLimit;  // estimated by the node when unset
};

class TransactionSender final : public engine::WorldService {
  public:
    // Sends retried after a nonce conflict before the send fails.
    static constexpr int kMaxNonceRetries = 3;

    // The World's sender, added to it on first use.
    static TransactionSender& Of(engine::World& world);
    static TransactionSender& Current();

    // Signs the transaction as a legacy transaction for the chain id the node reports, sends it and
    // returns its hash. Throws RpcError or TransportError when it cannot be sent.
    engine::Task<std::string> Send(RpcClient rpc, PrivateKey key, TransactionRequest request);

    // The nonce the next transaction of the account would use, if known.
    std::optional<Uint256> NextNonce(const std::string& nodeUrl, const std::string& account) const;

  private:
    struct Ticket {
        engine::Completion<bool> granted;
        bool handedOver = false;
    };
    struct Account {
        bool busy = false;
        std::deque<std::shared_ptr<Ticket>> waiting;
        std::optional<Uint256> nextNonce;
    };
    class Turn;

    engine::Task<std::unique_ptr<Turn>> Acquire(std::string key);
    void Release(const std::string& key);
    engine::Task<Uint256> ChainIdOf(RpcClient& rpc);

    std::map<std::string, Account> accounts_;  // by node URL and account
    std::map<std::string, Uint256> chainIds_;  // by node URL
};

}  // namespace eth
