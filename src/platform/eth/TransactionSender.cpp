#include <engine/Log.h>
#include <eth/Errors.h>
#include <eth/LegacyTransaction.h>
#include <eth/TransactionSender.h>

#include <algorithm>
#include <cctype>

namespace eth {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Another transaction already holds the nonce. Nodes word it differently: "nonce too low", "the tx
// doesn't have the correct nonce", or a replacement that would underprice the pending one.
bool IsNonceConflict(const RpcError& e) {
    const std::string m = Lower(e.what());
    return m.find("nonce too low") != std::string::npos || m.find("correct nonce") != std::string::npos ||
           m.find("replacement transaction underpriced") != std::string::npos;
}

}  // namespace

// Holding a Turn is the right to send for one account. It passes the turn on when it goes away, also when
// the routine that held it is stopped.
class TransactionSender::Turn {
  public:
    Turn(TransactionSender& owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    ~Turn() { owner_.Release(key_); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

  private:
    TransactionSender& owner_;
    std::string key_;
};

TransactionSender& TransactionSender::Of(engine::World& world) {
    if (auto* s = world.GetService<TransactionSender>())
        return *s;
    return world.AddService(std::make_unique<TransactionSender>());
}

TransactionSender& TransactionSender::Current() {
    return Of(engine::World::Current());
}

std::optional<Uint256> TransactionSender::NextNonce(const std::string& nodeUrl,
                                                    const std::string& account) const {
    auto it = accounts_.find(nodeUrl + " " + Lower(account));
    if (it == accounts_.end())
        return std::nullopt;
    return it->second.nextNonce;
}

engine::Task<std::unique_ptr<TransactionSender::Turn>> TransactionSender::Acquire(std::string key) {
    Account& account = accounts_[key];
    if (!account.busy) {
        account.busy = true;
        co_return std::make_unique<Turn>(*this, key);
    }
    auto ticket = std::make_shared<Ticket>();
    account.waiting.push_back(ticket);
    // If this routine is stopped while it waits, its place in the queue must not block the others.
    struct Leave {
        TransactionSender& self;
        std::string key;
        std::shared_ptr<Ticket> ticket;
        bool done = false;
        ~Leave() {
            if (done)
                return;
            if (ticket->handedOver) {
                self.Release(key);
            } else {
                auto& q = self.accounts_[key].waiting;
                q.erase(std::remove(q.begin(), q.end(), ticket), q.end());
            }
        }
    } leave{*this, key, ticket};
    co_await ticket->granted;
    leave.done = true;
    co_return std::make_unique<Turn>(*this, key);
}

void TransactionSender::Release(const std::string& key) {
    auto it = accounts_.find(key);
    if (it == accounts_.end())
        return;
    Account& account = it->second;
    if (account.waiting.empty()) {
        account.busy = false;
        return;
    }
    auto next = account.waiting.front();
    account.waiting.pop_front();
    next->handedOver = true;  // busy stays set: the turn passes straight to the next in line
    next->granted.Set(true);
}

engine::Task<Uint256> TransactionSender::ChainIdOf(RpcClient& rpc) {
    const std::string url = rpc.settings().url;
    if (auto it = chainIds_.find(url); it != chainIds_.end())
        co_return it->second;
    Uint256 id = co_await rpc.ChainId();
    chainIds_[url] = id;
    co_return id;
}

engine::Task<std::string> TransactionSender::Send(RpcClient rpc, PrivateKey key, TransactionRequest request) {
    const std::string from = key.Address();
    const std::string accountKey = rpc.settings().url + " " + from;
    auto turn = co_await Acquire(accountKey);

    const Uint256 chainId = co_await ChainIdOf(rpc);
    LegacyTransaction tx;
    tx.to = request.to;
    tx.value = request.value;
    tx.data = request.data;
    tx.gasPrice = co_await rpc.GasPrice();
    if (request.gasLimit) {
        tx.gasLimit = *request.gasLimit;
    } else {
        CallRequest estimate;
        estimate.from = from;
        estimate.to = request.to;
        estimate.data = request.data;
        estimate.value = request.value;
        tx.gasLimit = co_await rpc.EstimateGas(estimate);
    }

    for (int attempt = 0;; ++attempt) {
        Account& account = accounts_[accountKey];
        if (!account.nextNonce)
            account.nextNonce = co_await rpc.GetTransactionCount(from, kPending);
        tx.nonce = *accounts_[accountKey].nextNonce;
        const Bytes raw = SignTransaction(tx, chainId, key);
        std::optional<RpcError> conflict;
        try {
            std::string hash = co_await rpc.SendRawTransaction(raw);
            accounts_[accountKey].nextNonce = tx.nonce + 1;
            co_return hash;
        } catch (const RpcError& e) {
            // The count is re-read from the node next time, whatever went wrong.
            accounts_[accountKey].nextNonce.reset();
            if (!IsNonceConflict(e) || attempt >= kMaxNonceRetries)
                throw;
            conflict = e;
        } catch (...) {
            accounts_[accountKey].nextNonce.reset();
            throw;
        }
        engine::log::Info("Nonce {} of {} was taken, retrying: {}", ToDecimal(tx.nonce), from,
                          conflict->what());
    }
}

}  // namespace eth
