/*
 * Talks to the back-end over HTTP and carries a reward from promise to confirmation. Outgoing
 * records pass through Send, which encrypts them into a form field; answers to them pass through
 * OpenEnvelope, which decrypts them before they are parsed. A reward is first put on the pending
 * list, then Deliver asks for the balance, adds the prize and posts the sum. Success or a refusal
 * takes it off the list, while other failures leave it there for a later round. Encrypting and
 * decrypting need the process's SecurityManager to exist first.
 */
#include "backend/Oradel.h"

#include "backend/OradelWebResponse.h"
#include "backend/SecurityManager.h"

#include <engine/AtomicFile.h>
#include <engine/Log.h>
#include <engine/Shared.h>
#include <engine/World.h>
#include <eth/Uint256.h>
#include <http/Escape.h>
#include <http/Timestamp.h>

#include <fmt/format.h>
#include <random>
#include <stdexcept>
#include <system_error>

namespace {

// Belongs to the World rather than to the component, so the static reward functions can record a
// payment or call a hook even where no Oradel is registered.
struct OradelState {
    Oradel::RewardHook hook;
    std::vector<Oradel::RewardRequest> requests;
};

OradelState& State() {
    return engine::World::Current().Local<OradelState>();
}

// Multiplies 1 by ten kDecimals times, which gives 10^18. The 256-bit type matters for what
// follows: the largest int32 amount times this unit is about 2 * 10^27, far beyond 64 bits.
eth::Uint256 OneToken() {
    eth::Uint256 unit = 1;
    for (int i = 0; i < Oradel::kDecimals; ++i)
        unit *= 10;
    return unit;
}

constexpr std::string_view kWhiteSpace = " \t\r\n";
// A reward of a caller that names no match gets 128 random bits.
constexpr int kRandomRewardIdWords = 4;
// The one failure status that Deliver treats as final; after the others the reward stays on the
// list.
constexpr long kStatusBadRequest = 400;

// Text of nothing but white space gives an empty string. For "  ok\r\n" first is 2 and last is 3,
// so two characters from position 2 are kept: "ok".
std::string Trimmed(std::string text) {
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

// Throws instead of returning null. OpenEnvelope turns that into an unusable answer, whereas Send
// and Save let it reach their caller.
const SecurityManager& Security() {
    const SecurityManager* security = SecurityManager::Singleton();
    if (!security)
        throw std::logic_error("the back-end client needs this process's SecurityManager");
    return *security;
}

// The decrypted `response` of an answer's envelope; nothing when any step fails.
std::optional<std::string> OpenEnvelope(const std::optional<std::string>& body, std::string_view what) {
    if (!body)
        return std::nullopt;
    // Catches std::exception because several kinds of failure end here: a body that is not the
    // envelope, an absent SecurityManager and a failed decryption. Callers then have a single
    // empty result to handle.
    try {
        const OradelWebResponse envelope = OradelWebResponse::FromJson(*body);
        return Security().AESDecryption(envelope.response);
    } catch (const std::exception& e) {
        engine::log::Warn("{}: the back-end's answer is not usable: {}", what, e.what());
        return std::nullopt;
    }
}

}  // namespace

// Null when no instance is registered, so callers test the result, above all in callbacks that run
// on a later frame.
Oradel* Oradel::Singleton() {
    return engine::World::Current().Shared<Oradel>();
}

void Oradel::Awake() {
    // It lives on the start-up object, which a duplicate must not take down with it.
    if (!engine::ClaimShared(*this, false)) {
        world().Destroy(*this);
        return;
    }
    // A path chosen by the creator before this runs is kept; only an empty one gets its default in
    // the data folder.
    if (dataFile.empty())
        dataFile = world().dataDir() / kDataFileName;
    if (pendingRewardsFile.empty())
        pendingRewardsFile = world().dataDir() / kPendingRewardsFileName;
}

void Oradel::Start() {
    // The first call of pending() reads the file, so this test already sees what an earlier run
    // left behind.
    if (pending().rewards().empty())
        return;
    engine::log::Info("RewardGLYX: {} rewards kept in {} are sent again", pending().rewards().size(),
                      pending().file().string());
    RetryPendingRewards();
}

void Oradel::OnDestroy() {
    engine::ReleaseShared(*this);
}

// Request timestamps and freshness checks both take their time from here, so setting `clock` moves
// them together.
std::chrono::system_clock::time_point Oradel::Now() const {
    return clock ? clock() : std::chrono::system_clock::now();
}

http::RequestId Oradel::WebRequest(std::string_view handler, std::string_view action, Callback callback) {
    http::Request request;
    request.url =
        http::JoinUrl(oradelUrl, "index.cfm?event=" + std::string(handler) + "." + std::string(action));
    request.timeoutSeconds = requestTimeoutSeconds;
    // The HTTP client answers on a later frame at the earliest, so no callback runs inside this call.
    return http::HttpClient::Of(world()).Send(
        std::move(request), [callback = std::move(callback)](http::Response r) {
            callback(r.ok() ? std::optional(Trimmed(std::move(r.body))) : std::nullopt);
        });
}

http::RequestId Oradel::WebRequest(const std::vector<std::string>& tokens, std::string_view handler,
                                   std::string_view action, Callback callback) {
    PlayerData record;
    // The comma goes in front of a token only once the text has content, so "7" and "9" become
    // "7,9" with none at either end.
    for (const std::string& t : tokens)
        record.tokens += (record.tokens.empty() ? "" : ",") + t;
    return WebRequest(record, handler, action, std::move(callback));
}

http::RequestId Oradel::WebRequest(PlayerData& playerData, std::string_view handler, std::string_view action,
                                   Callback callback) {
    // Writes into the caller's own record, which therefore shows the action and time that were
    // sent. Post then takes a copy, so the record need not outlive this call.
    playerData.action = std::string(handler) + "." + std::string(action);
    playerData.timestamp = http::FormatTimestamp(Now());
    return Post(playerData, std::move(callback));
}

// Reduces the response to a trimmed body or nothing, which hides the status and the kind of
// failure. Code that must tell failures apart, as Deliver does, calls Send directly.
http::RequestId Oradel::Post(PlayerData record, Callback callback) {
    return Send(std::move(record), [callback = std::move(callback)](http::Response r) {
        callback(r.ok() ? std::optional(Trimmed(std::move(r.body))) : std::nullopt);
    });
}

// Expects action and timestamp to be filled in already, since the record is encrypted here as it
// stands.
http::RequestId Oradel::Send(PlayerData record, std::function<void(http::Response)> done) {
    http::Request request;
    request.method = http::Method::Post;
    request.url = http::JoinUrl(oradelUrl, "index.cfm");
    request.timeoutSeconds = requestTimeoutSeconds;
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    if (!serverCredential.empty())
        request.headers.emplace_back("Authorization", "Bearer " + serverCredential);
    // Only the part before the first "." travels readable, as the event: "block.saveAccount" is
    // posted with event "block", and the full action is inside the encrypted record. An action
    // without a "." is used whole.
    const std::string handler = record.action.substr(0, record.action.find('.'));
    request.body =
        http::EncodeForm({{"event", handler}, {"encreq", Security().AESEncryption(record.ToJson())}});
    return http::HttpClient::Of(world()).Send(std::move(request), std::move(done));
}

std::optional<PlayerData> Oradel::ReadPlayerData(const std::optional<std::string>& body) {
    auto plain = OpenEnvelope(body, "PlayerData");
    if (!plain)
        return std::nullopt;
    // Decryption may succeed and still yield text that is no player record, so this second stage
    // has its own catch and log line.
    try {
        return PlayerData::FromJson(*plain);
    } catch (const std::invalid_argument& e) {
        engine::log::Warn("PlayerData: the back-end's answer is not usable: {}", e.what());
        return std::nullopt;
    }
}

std::optional<OradelPuzzleResponse> Oradel::ReadPuzzleResponse(const std::optional<std::string>& body) {
    auto plain = OpenEnvelope(body, "OradelPuzzleResponse");
    if (!plain)
        return std::nullopt;
    try {
        return OradelPuzzleResponse::FromJson(*plain);
    } catch (const std::invalid_argument& e) {
        engine::log::Warn("OradelPuzzleResponse: the back-end's answer is not usable: {}", e.what());
        return std::nullopt;
    }
}

bool Oradel::IsFresh(std::string_view timestamp) const {
    try {
        // A temporary record holding nothing but the timestamp lets PlayerData's own rule decide,
        // with this component's clock in place of the system's.
        return PlayerData{.timestamp = std::string(timestamp)}.validate(Now());
    } catch (const http::TimestampFormatError& e) {
        engine::log::Warn("Oradel: the back-end's timestamp '{}' does not read: {}", timestamp, e.what());
        return false;
    }
}

void Oradel::Save(const PlayerData& playerData) const {
    // The record is encrypted before the file is touched, so a failure to encrypt leaves the
    // previous file as it was.
    engine::WriteFileAtomically(dataFile, Security().AESEncryption(playerData.ToJson()));
}

void Oradel::SignOut() const {
    std::error_code ec;
    // The error_code overload reports a failure through `ec` instead of throwing, and a file that
    // is already absent is not an error.
    std::filesystem::remove(dataFile, ec);
    if (ec)
        engine::log::Error("SignOut: {} cannot be removed: {}", dataFile.string(), ec.message());
}

bool Oradel::IsFromSender(std::string_view call, std::uint64_t claimedClientId,
                          const net::RpcContext& context) {
    // The id in the context is the one to compare with, because the claimed id is merely an
    // argument the client filled in.
    if (claimedClientId == context.senderClientId)
        return true;
    engine::log::Warn("{}: client {} sent the id of client {}; ignored", call, context.senderClientId,
                      claimedClientId);
    return false;
}

std::string Oradel::ConvertToWei(std::int32_t amount) {
    // Checked before the conversion because the 256-bit type is unsigned and has no negative
    // values. An amount of 2 gives "2000000000000000000".
    if (amount < 0)
        throw std::invalid_argument("ConvertToWei: negative amount " + std::to_string(amount));
    return eth::ToDecimal(eth::Uint256(amount) * OneToken());
}

std::string Oradel::ConvertFromWei(const std::string& amount) {
    eth::Uint256 value;
    try {
        value = eth::ParseDecimal(amount);
    } catch (const std::exception& e) {
        throw std::invalid_argument("ConvertFromWei: not an amount: " + std::string(e.what()));
    }
    // Division gives the whole tokens and the remainder gives the decimals, all in integers, so no
    // digit is lost to rounding.
    const eth::Uint256 unit = OneToken();
    std::string text = eth::ToDecimal(value / unit);
    const eth::Uint256 rest = value % unit;
    if (rest != 0) {
        std::string fraction = eth::ToDecimal(rest);
        // Leading zeros are restored up to kDecimals digits, since ToDecimal drops them. A
        // remainder of 1 gets 17 zeros and reads 0.000000000000000001; without them it would read
        // 0.1.
        fraction.insert(0, kDecimals - fraction.size(), '0');
        // Stops without an empty check because the remainder is not 0, so some other digit is
        // left. 1500000000000000000 ends as "1.5".
        while (fraction.back() == '0')
            fraction.pop_back();
        text += "." + fraction;
    }
    return text;
}

// Returns before recording when the address is empty, so rewardRequests holds no entry for such a
// player.
void Oradel::RewardGLYX(const std::string& prize, const std::string& address, const std::string& matchId) {
    if (address.empty())
        return;
    RewardRequest request{prize, address, matchId};
    OradelState& state = State();
    state.requests.push_back(request);
    // The address is public; the prize is an amount. Neither is a secret.
    engine::log::Info("RewardGLYX: {} to {}", prize, address);
    // A hook replaces the delivery: nothing is kept in the pending file or sent.
    if (state.hook) {
        state.hook(request);
        return;
    }
    if (Oradel* oradel = Singleton())
        oradel->SendReward(prize, address, matchId);
}

// The same match and address give the same id on every call, which lets PendingRewards::Keep
// recognise a repeat while the first is still kept. Without a match id the random part makes each
// call a separate reward.
std::string Oradel::RewardId(const std::string& matchId, const std::string& address) {
    std::string id = matchId;
    if (id.empty()) {
        std::random_device random;
        for (int i = 0; i < kRandomRewardIdWords; ++i)
            id += fmt::format("{:08x}", random());
    }
    return std::string(kRewardIdPrefix) + id + ":" + address;
}

// Created on first use, with the same default path as in Awake, so it works whichever runs first.
// After that, a change to pendingRewardsFile has no effect on the list.
PendingRewards& Oradel::pending() {
    if (!pending_) {
        pending_.emplace(pendingRewardsFile.empty() ? world().dataDir() / kPendingRewardsFileName
                                                    : pendingRewardsFile);
        pending_->Load();
    }
    return *pending_;
}

const std::vector<PendingReward>& Oradel::pendingRewards() {
    return pending().rewards();
}

void Oradel::SendReward(const std::string& prize, const std::string& address, const std::string& matchId) {
    // Kept before anything is sent: a process that stops from here on sends it at its next start.
    pending().Keep({RewardId(matchId, address), prize, address});
    // Walks the whole list, so rewards that failed earlier go out along with the new one.
    RetryPendingRewards();
}

void Oradel::RetryPendingRewards() {
    // A copy: a reward that fails at once changes the list.
    const std::vector<PendingReward> rewards = pending().rewards();
    for (const PendingReward& reward : rewards) {
        // insert reports false for an id already in the set, which keeps a reward from being sent
        // twice at the same time. Each outcome must erase the id again, or the reward would be
        // skipped for the rest of the run.
        if (delivering_.insert(reward.id).second)
            Deliver(reward);
    }
}

// Works in two round trips: ask for the balance, then post balance plus prize. The balance is
// asked anew on each attempt, so a retry does not reuse an old sum.
void Oradel::Deliver(const PendingReward& reward) {
    PlayerData ask;
    ask.address = reward.address;
    // The callbacks outlive nothing they reach but this component's World: they look it up again.
    WebRequest(ask, kHandler, "balance", [reward](std::optional<std::string> body) {
        Oradel* oradel = Singleton();
        if (!oradel)
            return;
        auto answer = ReadPlayerData(body);
        if (!answer) {
            oradel->KeepForLater(reward, "the back-end gave no balance");
            return;
        }
        // The new balance is computed from this answer, so an old one could overwrite later
        // changes with a sum that is out of date.
        if (!oradel->IsFresh(answer->timestamp)) {
            oradel->KeepForLater(reward, "the balance answer is not fresh");
            return;
        }
        PlayerData record;
        record.address = reward.address;
        // The id goes along as the transaction, so a repeat after a lost confirmation can be
        // recognised as the same reward.
        record.transaction = reward.id;
        try {
            // Both texts are in smallest units, so a balance of "500" and a prize of "20" give
            // "520". Text that does not parse throws and leaves the reward kept.
            record.balance =
                eth::ToDecimal(eth::ParseDecimal(answer->balance) + eth::ParseDecimal(reward.prize));
        } catch (const std::exception& e) {
            oradel->KeepForLater(reward, std::string("the balance is not an amount: ") + e.what());
            return;
        }
        // A failed local save is only logged; the back-end still gets the new balance.
        try {
            oradel->Save(record);
        } catch (const std::exception& e) {
            engine::log::Error("RewardGLYX: the player data cannot be saved: {}", e.what());
        }
        // Set by hand because Send, unlike the WebRequest overload for records, fills in neither
        // field. Send is used so that the status below can be read.
        record.action = std::string(kHandler) + ".saveAccount";
        record.timestamp = http::FormatTimestamp(oradel->Now());
        oradel->Send(record, [reward, balance = record.balance](http::Response r) {
            Oradel* o = Singleton();
            if (!o)
                return;
            if (r.ok()) {
                o->Credit(reward, balance);
            } else if (r.outcome == http::Outcome::HttpError && r.status == kStatusBadRequest) {
                // The back-end read the record and refused it: sent again, it would be refused again.
                o->delivering_.erase(reward.id);
                o->pending().Forget(reward.id);
                engine::log::Error(
                    "RewardGLYX: the back-end refused reward {} of {} to {}: {}; it is dropped", reward.id,
                    reward.prize, reward.address, Trimmed(r.body));
            } else {
                // Covers the remaining failures, such as a lost connection or another error
                // status. A status of 0 is left out of the text.
                o->KeepForLater(reward, std::string(http::OutcomeName(r.outcome)) + " " +
                                            (r.status ? std::to_string(r.status) + " " : "") + r.error);
            }
        });
    });
}

// Runs after the back-end accepted the record. Forget also rewrites the file, so the reward is not
// sent again at the next start.
void Oradel::Credit(const PendingReward& reward, const std::string& balance) {
    delivering_.erase(reward.id);
    pending().Forget(reward.id);
    engine::log::Info("RewardGLYX: reward {} credited; the balance of {} is {}", reward.id, reward.address,
                      balance);
}

// Changes no list entry: the reward is already in the file, and clearing its id from delivering_
// is what lets the next RetryPendingRewards pick it up.
void Oradel::KeepForLater(const PendingReward& reward, const std::string& why) {
    delivering_.erase(reward.id);
    engine::log::Warn(
        "RewardGLYX: reward {} of {} to {} is kept in {} and sent again with the next reward "
        "or at the next start: {}",
        reward.id, reward.prize, reward.address, pending().file().string(), why);
}

Oradel::RewardHook& Oradel::rewardHook() {
    return State().hook;
}

std::vector<Oradel::RewardRequest>& Oradel::rewardRequests() {
    return State().requests;
}
