#pragma once
// The game's client of the back-end web service: its requests (a GET of a page's answer, or a POST of an
// encrypted player-data record), the reading of its answers, the local player-data file, token amount
// conversions and the reward of a match's winners. One per process, on the start-up object, registered
// as the shared instance. Token amounts travel as decimal text in the token's smallest unit.
//
// The settings come from whoever creates it (start-up): the back-end's base address, the game server's
// credential (sent as a Bearer token with every POST, never logged) and the request time limit.

#include "backend/OradelPuzzleResponse.h"
#include "backend/PendingRewards.h"
#include "backend/PlayerData.h"

#include <engine/Component.h>
#include <http/HttpClient.h>
#include <net/Rpc.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class Oradel : public engine::Component {
  public:
    // 10^(kDecimals) smallest units make one whole token.
    static constexpr int kDecimals = 18;
    static constexpr std::string_view kDataFileName = "gamedata.json";
    static constexpr std::string_view kHandler = "block";
    // Rewards sent and not yet confirmed by the back-end, in the data folder.
    static constexpr std::string_view kPendingRewardsFileName = "pending-rewards.json";

    // The trimmed body of a successful transfer, or nothing on any failure.
    using Callback = std::function<void(std::optional<std::string>)>;

    std::string oradelUrl;         // base address, with or without a "/" at its end
    std::string serverCredential;  // the game server's; empty on players' devices. Never logged.
    std::optional<double> requestTimeoutSeconds;  // the HTTP layer's limit when unset
    std::filesystem::path dataFile;               // the local player-data file, set when created
    std::filesystem::path pendingRewardsFile;     // the kept rewards, set when created
    std::string shopCache;
    std::int32_t isTessRAApproved = 0;
    // The local date and time that answers are judged fresh against; the system clock when unset.
    std::function<std::chrono::system_clock::time_point()> clock;

    static Oradel* Singleton();

    // GET oradelUrl + "/index.cfm?event=" + handler + "." + action (one "/" between them).
    http::RequestId WebRequest(std::string_view handler, std::string_view action, Callback callback);
    // POST of a new record carrying the token ids joined by ",".
    http::RequestId WebRequest(const std::vector<std::string>& tokens, std::string_view handler,
                               std::string_view action, Callback callback);
    // POST of the caller's record, after setting its action (handler + "." + action) and timestamp (now).
    // The record is encrypted as it leaves; the callback runs exactly once, on a later frame of the main
    // loop, unless the World goes away first.
    http::RequestId WebRequest(PlayerData& playerData, std::string_view handler, std::string_view action,
                               Callback callback);

    // The player data in an answer: the envelope's response decrypted and read. Nothing (and a log line)
    // for a failed transfer, a body that is not the envelope, a response that does not decrypt or a
    // record that does not read.
    static std::optional<PlayerData> ReadPlayerData(const std::optional<std::string>& body);
    static std::optional<OradelPuzzleResponse> ReadPuzzleResponse(const std::optional<std::string>& body);
    // Fresh by this process's clock; a timestamp that does not parse is not fresh (and logged).
    bool IsFresh(std::string_view timestamp) const;
    std::chrono::system_clock::time_point Now() const;

    // The local player-data file: replaced whole with the encrypted record; deleted (no error when absent).
    void Save(const PlayerData& playerData) const;
    void SignOut() const;

    // A server call that names its sender's client id acts only when that is the id of the client that
    // actually sent it; the others are logged and ignored. Every server call of this component asks here.
    static bool IsFromSender(std::string_view call, std::uint64_t claimedClientId,
                             const net::RpcContext& context);

    // Whole tokens to the decimal text of the amount in smallest units. Throws std::invalid_argument
    // for a negative amount.
    static std::string ConvertToWei(std::int32_t amount);
    // The decimal text of an amount in smallest units to whole tokens: "1", "1.5", "0". Throws
    // std::invalid_argument for text that is not an unsigned 256-bit decimal number.
    static std::string ConvertFromWei(const std::string& amount);

    // A payment to one winner: the prize in smallest units and the winner's wallet address.
    struct RewardRequest {
        std::string prize;
        std::string address;
        std::string matchId;  // the match won; empty: the reward gets an id of its own
    };
    using RewardHook = std::function<void(const RewardRequest&)>;

    // Pays the prize to the address; an empty address (a player who is not signed in) is paid nothing.
    // The request is recorded in this World's rewardRequests and handed to its hook when one is set,
    // otherwise to the World's Oradel: the back-end's balance plus the prize, if that answer is fresh, is
    // saved and sent back as the new balance.
    //
    // Every reward is kept in pendingRewardsFile until the back-end confirms its new balance; one that
    // fails is sent again with the next reward and at the next start. Its id (from the match and the
    // address) goes with it, so a reward whose confirmation was lost is not counted twice.
    static void RewardGLYX(const std::string& prize, const std::string& address,
                           const std::string& matchId = {});
    // The hook and the record of this World's payments.
    static RewardHook& rewardHook();
    static std::vector<RewardRequest>& rewardRequests();
    // The reward itself, as RewardGLYX asks it of this instance.
    void SendReward(const std::string& prize, const std::string& address, const std::string& matchId = {});
    // Sends every kept reward that is not on its way already.
    void RetryPendingRewards();
    const std::vector<PendingReward>& pendingRewards();
    // kRewardIdPrefix + the match id (or a fresh random one when empty) + ":" + the address: carried as
    // the "transaction" of the reward's "block.saveAccount" record.
    static std::string RewardId(const std::string& matchId, const std::string& address);

    void Awake() override;
    // Sends the rewards kept by an earlier run of this process.
    void Start() override;
    void OnDestroy() override;

  private:
    http::RequestId Post(PlayerData record, Callback callback);
    http::RequestId Send(PlayerData record, std::function<void(http::Response)> done);
    PendingRewards& pending();
    void Deliver(const PendingReward& reward);
    void Credit(const PendingReward& reward, const std::string& balance);
    void KeepForLater(const PendingReward& reward, const std::string& why);

    std::optional<PendingRewards> pending_;
    std::set<std::string> delivering_;  // ids of kept rewards whose requests are under way
};
