#pragma once
// The back-end's accounts in SQLite: balances, the ledger of balance changes, the ids of the rewards
// counted, the sign-in signatures and the redemptions. Every statement is parameterised, every operation is
// one transaction, the journal is WAL so that readers never wait for a writer. Safe to call from the server's
// threads: one connection, taken under a lock.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace backend_server {

class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One sign-in: the text first shown for the transaction id, and the signature once the page stored it.
struct SignatureRecord {
    std::string message;
    std::string address;    // lower case, the signer the signature recovers to; empty until signed
    std::string signature;  // "0x" and 130 hex digits; empty until signed
    std::int64_t shownAt = 0;
};

class AccountStore {
  public:
    // One event's work as one transaction: the operations called while it is open join it, and it is
    // rolled back unless committed. Holds the store's lock; other threads wait for the event to end.
    class Event {
      public:
        explicit Event(AccountStore& store);
        ~Event();
        Event(const Event&) = delete;
        Event& operator=(const Event&) = delete;
        void Commit();

      private:
        AccountStore& store_;
        bool done_ = false;
    };

    // Opens or creates the database (and its folder). Throws StoreError when it cannot.
    explicit AccountStore(const std::filesystem::path& file);
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // The balance in wei as decimal text; nothing for an address without an account. Addresses are
    // lower case.
    std::optional<std::string> Balance(const std::string& address);
    // Adds an account with a zero balance unless there is one. True when it was added.
    bool EnsureAccount(const std::string& address, std::int64_t now);
    // Sets the balance and writes the ledger row (time, event, old, new, peer) in one transaction.
    // Returns the old balance ("0" for a new account).
    std::string SetBalance(const std::string& address, const std::string& balance, const std::string& event,
                           const std::string& peer, std::int64_t now);

    // Notes a reward's id as counted. False, and nothing written, when it was counted before: a reward
    // sent again (its answer was lost) must not change the balance twice.
    bool CountReward(const std::string& id, const std::string& address, std::int64_t now);

    // Forgets sign-ins shown before the time.
    void PurgeSignatures(std::int64_t shownBefore);
    // Keeps the message first shown for the id; a later one for the same id is ignored.
    void RecordMessage(const std::string& transaction, const std::string& message, std::int64_t now);
    std::optional<SignatureRecord> Signature(const std::string& transaction);
    // Stores the signature of the record unless one is stored already (first write wins). True when
    // it was stored.
    bool StoreSignature(const std::string& transaction, const std::string& address,
                        const std::string& signature);

    // Opens a redemption of the amount; returns its number.
    std::int64_t OpenRedemption(const std::string& address, const std::string& amount, std::int64_t now);
    // Closes the address's open redemptions; returns how many.
    int CloseRedemptions(const std::string& address, std::int64_t now);
    int OpenRedemptions(const std::string& address);

    // Rows of a table, for tests and operators.
    std::int64_t CountRows(const std::string& table);

    struct Impl;  // the connection and its lock, in AccountStore.cpp

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace backend_server
