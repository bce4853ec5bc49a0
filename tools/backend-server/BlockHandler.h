#pragma once
// The back-end's "block" requests: the encrypted form posts of the game (sign-in signature, address,
// balance, account, redemption, approval, puzzles of tokens) and the sign page's signature post.
//
// Every client holds the protection key, so a forged "encreq" looks like the game server's: the events
// that change a balance or a redemption ("block.saveAccount", "block.redemption", "block.approve") are
// taken only from a trusted TCP peer or with the server credential as a Bearer token, and refused with
// 403 otherwise. Bad input is refused with 400 and stores nothing.

#include "AccountStore.h"
#include "BackendRequest.h"
#include "Catalog.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace backend_server {

struct BlockSettings {
    std::string securityKey;  // the deployment's protection key and IV, as the game's settings hold them
    std::string securityIv;
    std::string serverCredential;           // the Bearer credential of the game server; empty: none
    std::vector<std::string> trustedHosts;  // TCP peer addresses taken as the game server
    // The back-end's clock; the system's when unset.
    std::function<std::chrono::system_clock::time_point()> now;
    std::string rewardTokenContract;       // the contract the wallet-operation page calls; empty: none
    std::optional<std::uint64_t> chainId;  // the chain the wallet must be on; unset: not checked
};

// How long a sign-in's message and signature are kept, and how often expired ones are deleted.
constexpr std::chrono::hours kSignatureLifetime{1};
constexpr std::chrono::seconds kPurgeInterval{60};

class BlockHandler {
  public:
    BlockHandler(const content::Catalog& catalog, AccountStore& store, BlockSettings settings);

    // POST index.cfm with the form event=block&encreq=...
    BackendResponse Post(const BackendRequest& request);
    // GET index.cfm?event=block.sign&transaction=...&message=...: keeps the message first shown for the id
    // and answers the sign page.
    BackendResponse SignPage(const BackendRequest& request);
    // POST index.cfm?event=block.sign with the JSON {transaction, address, signature}.
    BackendResponse StoreSignature(const BackendRequest& request);
    // GET index.cfm?event=block.operation&encreq=...: the wallet-operation page's payload decrypted and
    // turned into the transaction the wallet is to send, as JSON: what it does (for the page to show),
    // the account and chain it needs, and the call (to, data, value, or the price to ask first).
    BackendResponse Operation(const BackendRequest& request);

    std::chrono::system_clock::time_point Now() const;

  private:
    struct Call;
    BackendResponse Answer(const std::string& plainJson) const;
    bool Privileged(const BackendRequest& request) const;

    BackendResponse Signature(Call& call);
    BackendResponse SaveAddress(Call& call);
    BackendResponse Balance(Call& call);
    BackendResponse SaveAccount(Call& call);
    BackendResponse Redemption(Call& call);
    BackendResponse Approve(Call& call);
    BackendResponse Puzzle(Call& call);

    std::int64_t Seconds() const;
    void Purge();
    // The sign-in of the id unless it has expired.
    std::optional<SignatureRecord> LiveSignature(const std::string& transaction);

    const content::Catalog& catalog_;
    AccountStore& store_;
    BlockSettings settings_;
    std::atomic<std::int64_t> lastPurge_{0};  // seconds; the server's threads share the handler
};

// Equal texts, compared in a time that does not depend on where they differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace backend_server
