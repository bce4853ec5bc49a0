/*
 * Answers the game's encrypted posts and the requests of the sign-in and wallet-operation pages.
 * Post decrypts a request, picks an event by its action, checks privilege and address, and runs
 * the event in a store transaction committed only on an OK answer. Answer encrypts results, while
 * refusals are plain text. A sign-in spans several requests: SignPage records the message,
 * StoreSignature checks the signature against it, Signature lets the game poll for it, and
 * SaveAddress opens the signer's account. Operation does not touch the store; it turns an
 * encrypted operation text into contract call data.
 */
#include "BlockHandler.h"

#include "OperationText.h"

#include "backend/OradelPuzzleResponse.h"
#include "backend/OradelWebResponse.h"
#include "backend/PlayerData.h"
#include "backend/SecurityManager.h"

#include <crypto/Errors.h>
#include <engine/Log.h>
#include <eth/Abi.h>
#include <eth/Address.h>
#include <eth/Errors.h>
#include <eth/Keccak.h>
#include <eth/PersonalMessage.h>
#include <eth/Uint256.h>
#include <http/Timestamp.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <set>

namespace backend_server {
namespace {

constexpr std::string_view kBearer = "Bearer ";
constexpr std::string_view kInvalid = "Invalid";  // the address of a sign-in that did not sign
constexpr size_t kMaxTransactionId = 64;
// The prefix, a match id and an address, with room to spare.
constexpr size_t kMaxRewardIdBytes = 160;
constexpr size_t kMaxTokenDigits = 78;    // 2^256 has 78 decimal digits
constexpr size_t kSignatureLength = 132;  // "0x" and 65 bytes in hex
constexpr size_t kMaxMessageBytes = 1024;

BackendResponse Bad(const std::string& why) {
    return BackendResponse::Text(kStatusBadRequest, why);
}

// A sign-in transaction id: the text form of a random identifier. Letters, digits and "-" only.
bool IsTransactionId(const std::string& id) {
    // The cast matters: isalnum is undefined for negative values, which a plain char holds for
    // non-ASCII bytes on platforms where char is signed. An id of 64 characters passes and one of
    // 65 does not.
    return !id.empty() && id.size() <= kMaxTransactionId && std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    });
}

// Accepts ASCII digits alone, so a sign, a space or an empty text fails. It checks form and
// length, not value: a text that passes may still overflow an int, which the caller has to handle.
bool IsDigits(std::string_view text, size_t maxDigits) {
    return !text.empty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An amount in wei as decimal text, written without leading zeros; nothing for anything else.
std::optional<std::string> CanonicalAmount(const std::string& text) {
    try {
        // Parsing and printing again gives equal amounts one spelling, so "0042" becomes "42". A
        // parse failure arrives as an exception and is turned into nullopt for the caller to
        // refuse.
        return eth::ToDecimal(eth::ParseDecimal(text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// One decrypted request on its way through an event.
struct BlockHandler::Call {
    // A reference, so a Call must not outlive the request that Post was given.
    const BackendRequest& request;
    // Post rewrites the address in here to its normalized form before the event runs, so events
    // can use it as a store key directly.
    PlayerData record;
};

// Compares Keccak digests instead of the texts and gathers the differing bits of every byte pair.
// One unequal pair, such as 0x0f and 0x0e, sets a bit that later pairs cannot clear, so the loop
// needs no early exit whose timing would show where the first difference lies.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    // Digests have one length whatever the texts' lengths, so the comparison reveals neither.
    const eth::Hash256 x = eth::Keccak256(a);
    const eth::Hash256 y = eth::Keccak256(b);
    unsigned difference = 0;
    for (size_t i = 0; i < x.size(); ++i)
        difference |= static_cast<unsigned>(x[i] ^ y[i]);
    return difference == 0;
}

BlockHandler::BlockHandler(const content::Catalog& catalog, AccountStore& store, BlockSettings settings)
    : catalog_(catalog), store_(store), settings_(std::move(settings)) {}

// Answer timestamps and sign-in expiry in this class both take their time from here, so a clock
// supplied in the settings moves them together.
std::chrono::system_clock::time_point BlockHandler::Now() const {
    return settings_.now ? settings_.now() : std::chrono::system_clock::now();
}

std::int64_t BlockHandler::Seconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(Now().time_since_epoch()).count();
}

void BlockHandler::Purge() {
    // A purge is a write; polls come every second from every player signing in, so it runs at most once
    // a minute. Reads ignore what has expired in between (LiveSignature).
    const std::int64_t now = Seconds();
    // Of several threads that read the same old value, the exchange lets one through; the others
    // find `last` changed and return without a write.
    std::int64_t last = lastPurge_.load();
    if (now - last < kPurgeInterval.count() || !lastPurge_.compare_exchange_strong(last, now))
        return;
    store_.PurgeSignatures(now - std::chrono::seconds(kSignatureLifetime).count());
}

std::optional<SignatureRecord> BlockHandler::LiveSignature(const std::string& transaction) {
    auto record = store_.Signature(transaction);
    // The cutoff is the one Purge passes to the store. A record shown at second 1000 is still live
    // when exactly the lifetime has passed and is treated as absent one second later, whether or
    // not it has been purged yet.
    if (record && record->shownAt < Seconds() - std::chrono::seconds(kSignatureLifetime).count())
        return std::nullopt;
    return record;
}

bool BlockHandler::Privileged(const BackendRequest& request) const {
    const auto& hosts = settings_.trustedHosts;
    if (!request.peer.empty() && std::find(hosts.begin(), hosts.end(), request.peer) != hosts.end())
        return true;
    // The test for an empty setting must stay: without it, a header of just "Bearer " would equal
    // an unset credential and be accepted.
    if (settings_.serverCredential.empty() || !request.authorization.starts_with(kBearer))
        return false;
    return ConstantTimeEqual(std::string_view(request.authorization).substr(kBearer.size()),
                             settings_.serverCredential);
}

// Wraps an event's JSON as the encrypted `response` of an envelope. The envelope's own timestamp
// stays outside the ciphertext, next to the one most events put inside it.
BackendResponse BlockHandler::Answer(const std::string& plainJson) const {
    OradelWebResponse envelope;
    envelope.response = SecurityManager::Encrypt(settings_.securityKey, settings_.securityIv, plainJson);
    envelope.timestamp = http::FormatTimestamp(Now());
    return BackendResponse::Json(envelope.ToJson());
}

// Goes from cheap checks to costly ones: decrypt, parse, find the route, check privilege,
// normalize the address, and only then open a store transaction. A request refused along the way
// has therefore not touched the accounts.
BackendResponse BlockHandler::Post(const BackendRequest& request) {
    auto encreq = request.Param("encreq");
    if (!encreq)
        return Bad("encreq is missing");
    std::string plain;
    try {
        plain = SecurityManager::Decrypt(settings_.securityKey, settings_.securityIv, *encreq);
    } catch (const crypto::FormatError&) {
        return Bad("encreq is not Base64");
    } catch (const crypto::CryptographicError&) {
        return Bad("encreq does not decrypt with this deployment's key");
    }
    Call call{request, {}};
    try {
        call.record = PlayerData::FromJson(plain);
    } catch (const std::invalid_argument&) {
        return Bad("encreq is not player data");
    }

    using Event = BackendResponse (BlockHandler::*)(Call&);
    struct Route {
        std::string_view action;
        Event event;
        bool privileged;
    };
    // The last column marks the events that only the game server may call. A new event that
    // changes balances or redemptions needs true here, because the event methods do not check the
    // caller themselves.
    static constexpr Route kRoutes[] = {
        {"block.signature", &BlockHandler::Signature, false},
        {"block.saveAddress", &BlockHandler::SaveAddress, false},
        {"block.balance", &BlockHandler::Balance, false},
        {"block.saveAccount", &BlockHandler::SaveAccount, true},
        {"block.redemption", &BlockHandler::Redemption, true},
        {"block.approve", &BlockHandler::Approve, true},
        {"block.puzzle", &BlockHandler::Puzzle, false},
    };
    const Route* route = nullptr;
    for (const Route& r : kRoutes) {
        if (r.action == call.record.action)
            route = &r;
    }
    if (!route)
        return Bad("unknown event");
    if (route->privileged && !Privileged(request)) {
        // The peer is shown so that an operator can tell a misconfigured game server from a forger.
        engine::log::Warn("backend-server: {} refused: {} is not trusted and gave no valid credential",
                          call.record.action, request.peer);
        return BackendResponse::Text(kStatusForbidden,
                                     call.record.action + " needs the game server's credential");
    }
    // Addresses are kept in lower case; the protocol compares them as exact text.
    std::string& address = call.record.address;
    // An empty address passes, and each event that needs one refuses it itself. "Invalid" passes
    // for block.saveAddress alone, so that a sign-in that was not signed gets that event's regular
    // answer instead of a 400.
    if (!address.empty() && !(route->event == &BlockHandler::SaveAddress && address == kInvalid)) {
        if (!eth::IsAddress(address))
            return Bad("address is not an address");
        address = eth::NormalizeAddress(address);
    }
    // The event's reads and writes are one transaction; a refusal or an error leaves nothing behind.
    AccountStore::Event event(store_);
    // If the event throws, Commit is not reached either, and the exception goes on to the server's
    // exception handler, which answers with a server error.
    BackendResponse answer = (this->*route->event)(call);
    if (answer.status == kStatusOk)
        event.Commit();
    return answer;
}

// The poll of a game waiting for its player to sign. Having no signature yet is a normal OK answer
// with that field left unset, so the game can keep asking.
BackendResponse BlockHandler::Signature(Call& call) {
    if (!IsTransactionId(call.record.transaction))
        return Bad("transaction is not a sign-in transaction id");
    Purge();
    PlayerData answer;
    answer.action = call.record.action;
    answer.transaction = call.record.transaction;
    answer.timestamp = http::FormatTimestamp(Now());
    // An unknown id and one not signed yet answer alike: no signature.
    if (auto record = LiveSignature(call.record.transaction))
        answer.signature = record->signature;
    return Answer(answer.ToJson());
}

BackendResponse BlockHandler::SaveAddress(Call& call) {
    if (!IsTransactionId(call.record.transaction))
        return Bad("transaction is not a sign-in transaction id");
    PlayerData answer;
    answer.action = call.record.action;
    answer.transaction = call.record.transaction;
    answer.timestamp = http::FormatTimestamp(Now());
    answer.address = std::string(kInvalid);
    // Only the signer of the message shown for this transaction gets an account: the address the page
    // recovered from that message and its signature when it stored them.
    auto record = LiveSignature(call.record.transaction);
    // A record exists from the moment the page is shown, so its presence proves nothing until it
    // has a signature. The address must then match the recovered signer that StoreSignature saved.
    // If any test fails, the answer is still OK but carries "Invalid" as the address.
    if (record && !record->signature.empty() && record->address == call.record.address) {
        if (store_.EnsureAccount(call.record.address, Seconds()))
            engine::log::Info("backend-server: account {} opened", call.record.address);
        answer.address = call.record.address;
        // EnsureAccount leaves the balance to the store, so a returning player sees the amount
        // already held and not a fresh zero.
        answer.balance = store_.Balance(call.record.address).value_or("0");
    }
    return Answer(answer.ToJson());
}

// An address without an account is answered with "0", the same as an empty account. With no
// address at all, the balance field stays unset.
BackendResponse BlockHandler::Balance(Call& call) {
    PlayerData answer;
    answer.action = call.record.action;
    answer.address = call.record.address;
    answer.timestamp = http::FormatTimestamp(Now());
    if (!answer.address.empty())
        answer.balance = store_.Balance(answer.address).value_or("0");
    return Answer(answer.ToJson());
}

// Sets the balance to the amount sent; it is not added to the old one. The sender must therefore
// work out the new total itself, and sending the same request twice gives the same balance.
BackendResponse BlockHandler::SaveAccount(Call& call) {
    if (call.record.address.empty())
        return Bad("address is missing");
    auto balance = CanonicalAmount(call.record.balance);
    if (!balance)
        return Bad("balance is not an amount in wei");
    // A game server's reward names itself in `transaction`; one sent again because its answer was lost
    // is answered with the balance as it stands and changes nothing.
    const std::string& reward = call.record.transaction;
    // Only a `transaction` with the reward prefix is counted; any other value is ignored, and the
    // balance is set each time.
    if (reward.starts_with(kRewardIdPrefix)) {
        if (reward.size() > kMaxRewardIdBytes)
            return Bad("transaction is too long for a reward id");
        // The id is recorded in the same transaction as the balance set below. If that write
        // throws, the id is not kept, and a repeat of the reward can still be applied.
        if (!store_.CountReward(reward, call.record.address, Seconds())) {
            engine::log::Info("backend-server: reward {} was counted before; the balance of {} stays", reward,
                              call.record.address);
            PlayerData answer;
            answer.action = call.record.action;
            answer.address = call.record.address;
            answer.balance = store_.Balance(call.record.address).value_or("0");
            answer.transaction = reward;
            answer.timestamp = http::FormatTimestamp(Now());
            return Answer(answer.ToJson());
        }
    }
    const std::string old =
        store_.SetBalance(call.record.address, *balance, call.record.action, call.request.peer, Seconds());
    engine::log::Info("backend-server: balance of {} set from {} to {}", call.record.address, old, *balance);
    PlayerData answer;
    answer.action = call.record.action;
    answer.address = call.record.address;
    answer.balance = *balance;
    answer.timestamp = http::FormatTimestamp(Now());
    return Answer(answer.ToJson());
}

// Opens a redemption and returns its store id as decimal text in `transaction`, so id 17 comes
// back as "17". Operation reads the `transaction` of a redeem as a decimal number too.
BackendResponse BlockHandler::Redemption(Call& call) {
    if (call.record.address.empty())
        return Bad("address is missing");
    auto amount = CanonicalAmount(call.record.balance);
    if (!amount)
        return Bad("balance is not an amount in wei");
    const std::int64_t id = store_.OpenRedemption(call.record.address, *amount, Seconds());
    engine::log::Info("backend-server: redemption {} of {} for {} opened", id, *amount, call.record.address);
    PlayerData answer;
    answer.action = call.record.action;
    answer.address = call.record.address;
    answer.balance = store_.Balance(call.record.address).value_or("0");
    answer.transaction = std::to_string(id);
    answer.timestamp = http::FormatTimestamp(Now());
    return Answer(answer.ToJson());
}

// Redemptions are closed by address. The amount is checked for its form but takes no part in
// choosing what to close, and closing none is still an OK answer.
BackendResponse BlockHandler::Approve(Call& call) {
    if (call.record.address.empty())
        return Bad("address is missing");
    if (!CanonicalAmount(call.record.balance))
        return Bad("balance is not an amount in wei");
    const int closed = store_.CloseRedemptions(call.record.address, Seconds());
    engine::log::Info("backend-server: {} redemptions of {} closed", closed, call.record.address);
    PlayerData answer;
    answer.action = call.record.action;
    answer.address = call.record.address;
    answer.balance = store_.Balance(call.record.address).value_or("0");
    answer.timestamp = http::FormatTimestamp(Now());
    return Answer(answer.ToJson());
}

// Maps the player's token ids to the puzzles they unlock. A puzzle counts as soon as one of its
// piece ids is among the tokens; the player does not need all its pieces.
BackendResponse BlockHandler::Puzzle(Call& call) {
    // Token ids, decimal, joined by ","; empty parts (a trailing comma, no tokens at all) are skipped.
    std::set<int> tokens;
    std::string_view rest = call.record.tokens;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view part = rest.substr(0, comma);
        if (!part.empty()) {
            // One malformed part refuses the whole request, unlike an empty part. For "7,,12," the
            // loop collects 7 and 12, while "7,x" is answered with 400.
            if (!IsDigits(part, kMaxTokenDigits))
                return Bad("tokens must be token ids joined by commas");
            int id = 0;
            // A token id may be as large as a 256-bit number, but piece ids are ints. A value such
            // as 99999999999 makes from_chars report out of range, and the id is dropped without
            // an error.
            auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), id);
            if (ec == std::errc() && end == part.data() + part.size())
                tokens.insert(id);  // a larger id names no puzzle of ours
        }
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    std::vector<int> unlocked;
    for (const auto& p : catalog_.puzzles) {
        if (std::any_of(p.pieces.begin(), p.pieces.end(),
                        [&](const auto& piece) { return tokens.count(piece.id); }))
            unlocked.push_back(p.number);
    }
    // Tokens that unlock nothing leave every puzzle free to play: the answer never names none.
    if (unlocked.empty()) {
        for (const auto& p : catalog_.puzzles)
            unlocked.push_back(p.number);
    }
    OradelPuzzleResponse answer;
    answer.timestamp = http::FormatTimestamp(Now());
    // The comma goes in front of every number but the first, so puzzles 2 and 4 give "2,4", in
    // catalog order.
    for (int n : unlocked)
        answer.puzzles += (answer.puzzles.empty() ? "" : ",") + std::to_string(n);
    return Answer(answer.ToJson());
}

// Records the message before the page is shown. The empty OK answer is only a signal: the server
// then sends sign.html in its place, and passes on any other status as it is.
BackendResponse BlockHandler::SignPage(const BackendRequest& request) {
    auto transaction = request.Param("transaction");
    auto message = request.Param("message");
    if (!transaction || !IsTransactionId(*transaction))
        return Bad("transaction is not a sign-in transaction id");
    if (!message || message->empty() || message->size() > kMaxMessageBytes)
        return Bad("message must be a text of at most 1024 bytes");
    AccountStore::Event event(store_);
    Purge();
    // The first text shown for an id is the one its signature must sign; a later page for the same id
    // shows another text but cannot change what is checked.
    store_.RecordMessage(*transaction, *message, Seconds());
    // The message must be committed before this returns, because the signature arrives in a later
    // request that looks it up.
    event.Commit();
    return BackendResponse::Text(kStatusOk, "");
}

// Takes the signature that the sign page posts as plain JSON. Form checks come first, then the
// signer is recovered from the stored message, and only a signer equal to the claimed address is
// saved.
BackendResponse BlockHandler::StoreSignature(const BackendRequest& request) {
    nlohmann::json doc = nlohmann::json::parse(request.body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return Bad("the body must be a JSON object");
    // Gives nullopt for a missing field and for one that is not text, so the checks below refuse
    // both with a message instead of letting the JSON library throw.
    auto text = [&](const char* name) -> std::optional<std::string> {
        auto it = doc.find(name);
        if (it == doc.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    auto transaction = text("transaction");
    auto address = text("address");
    auto signature = text("signature");
    if (!transaction || !IsTransactionId(*transaction))
        return Bad("transaction is not a sign-in transaction id");
    if (!address || !eth::IsAddress(*address))
        return Bad("address is not an address");
    if (!signature || signature->size() != kSignatureLength)
        return Bad("signature is not a signature");
    AccountStore::Event event(store_);
    Purge();
    auto record = LiveSignature(*transaction);
    if (!record)
        return Bad("no sign-in is open for this transaction");
    std::string signer;
    try {
        // The message comes from the store, never from the posted body; otherwise a signature made
        // for some other text could complete this sign-in.
        signer = eth::RecoverPersonalSigner(record->message, *signature);
    } catch (const eth::Error&) {
        return Bad("signature is not a signature");
    }
    if (signer != eth::NormalizeAddress(*address))
        return Bad("the signature is not the address's signature of the message shown");
    const bool stored = store_.StoreSignature(*transaction, signer, Lower(*signature));
    // Committing before looking at `stored` keeps a purge made in this transaction even when the
    // answer is a conflict.
    event.Commit();
    nlohmann::ordered_json answer = {{"stored", stored}};
    if (!stored)
        return {kStatusConflict, "application/json; charset=utf-8", answer.dump()};
    engine::log::Info("backend-server: sign-in {} signed by {}", *transaction, signer);
    return BackendResponse::Json(answer.dump());
}

BackendResponse BlockHandler::Operation(const BackendRequest& request) {
    auto encreq = request.Param("encreq");
    if (!encreq)
        return Bad("encreq is missing");
    std::map<std::string, OperationValue> op;
    try {
        op = ParseOperationText(
            SecurityManager::Decrypt(settings_.securityKey, settings_.securityIv, *encreq));
    } catch (const crypto::Error&) {
        return Bad("encreq does not decrypt with this deployment's key");
    } catch (const OperationTextError& e) {
        return Bad(std::string("encreq is not an operation: ") + e.what());
    }
    // An absent key and a list value both read as empty text, so an operation without an action
    // ends at the "no operation" refusal below.
    auto text = [&](const char* name) -> std::string {
        auto it = op.find(name);
        return it == op.end() || it->second.isList ? std::string() : it->second.text;
    };
    // Checked on each operation and not at start-up, so a back-end without a contract still serves
    // everything else.
    if (settings_.rewardTokenContract.empty() || !eth::IsAddress(settings_.rewardTokenContract))
        return BackendResponse::Text(kStatusServiceUnavailable,
                                     "this back-end knows no reward-token contract");
    const std::string action = text("action");
    const std::string type = text("type");
    nlohmann::ordered_json answer;
    nlohmann::ordered_json summary = nlohmann::ordered_json::array();
    try {
        if (action == "block.redeem" && type == "GLYX") {
            const std::string spender = text("spender");
            if (!eth::IsAddress(spender))
                return Bad("the redemption names no receiver");
            const eth::Uint256 amount = eth::ParseDecimal(text("amount"));
            const eth::Uint256 transaction = eth::ParseDecimal(text("transaction"));
            // The allowance was granted to the receiver, so the receiver's own account must send it.
            answer["kind"] = "redeem";
            answer["account"] = eth::NormalizeAddress(spender);
            answer["to"] = eth::NormalizeAddress(settings_.rewardTokenContract);
            // The signature text determines the function selector, so it must match the contract
            // exactly, without spaces, and the values must follow its order. The call data is 100
            // bytes: 4 for the selector and 32 for each of the three arguments.
            answer["data"] = eth::ToHex(
                eth::abi::EncodeCall("redeem(address,uint256,uint256)",
                                     {eth::abi::Value::Address(spender), eth::abi::Value::Uint(amount),
                                      eth::abi::Value::Uint(transaction)}));
            answer["value"] = "0x0";
            summary.push_back({{"label", "Tokens"}, {"value", eth::ToDecimal(amount) + " wei of GLYX"}});
            summary.push_back({{"label", "Receiver"}, {"value", eth::NormalizeAddress(spender)}});
        } else if (action == "block.purchase" && type == "GLYX") {
            const eth::Uint256 quantity = eth::ParseDecimal(text("amount"));
            if (quantity == 0)
                return Bad("a purchase of no tokens");
            // Paid at the contract's current price, which the page reads through the wallet first.
            answer["kind"] = "purchase";
            // Null because any account may buy, whereas a redemption names the one account that
            // has to send it.
            answer["account"] = nullptr;
            answer["to"] = eth::NormalizeAddress(settings_.rewardTokenContract);
            answer["data"] =
                eth::ToHex(eth::abi::EncodeCall("purchase(uint256)", {eth::abi::Value::Uint(quantity)}));
            // The price function takes no arguments, so this call is only the 4-byte selector. A
            // purchase carries it in place of a fixed `value`, as the sum to pay depends on the
            // price read then.
            answer["priceCall"] = eth::ToHex(eth::abi::EncodeCall("tokenPriceInWei()", {}));
            answer["quantity"] = eth::ToDecimal(quantity);
            summary.push_back({{"label", "Tokens"}, {"value", eth::ToDecimal(quantity) + " GLYX"}});
            summary.push_back({{"label", "Receiver"}, {"value", "the account that pays"}});
        } else {
            return Bad("no operation of this back-end: " + action + " of " + type);
        }
    } catch (const eth::Error&) {
        return Bad("the operation's numbers are not amounts");
    }
    // The key is written in either case, with null standing for a chain that is not configured.
    answer["chainId"] = settings_.chainId
                            ? nlohmann::ordered_json(eth::ToQuantity(eth::Uint256(*settings_.chainId)))
                            : nullptr;
    answer["summary"] = std::move(summary);
    // The replace handler swaps bytes that are not valid UTF-8 for the replacement character,
    // where the default one would throw while writing the text.
    return BackendResponse::Json(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace backend_server
