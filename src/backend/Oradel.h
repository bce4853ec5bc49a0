#pragma once
// The game's client of the back-end web service: token amount conversions and the reward payment of a
// finished match. Token amounts travel as decimal text in the token's smallest unit (18 decimals).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Oradel {
  public:
    // 10^(kDecimals) smallest units make one whole token.
    static constexpr int kDecimals = 18;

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
    };
    using RewardHook = std::function<void(const RewardRequest&)>;

    // Pays the prize to the address; an empty address (a player who is not signed in) is paid nothing.
    // The request is recorded in this World's rewardRequests and handed to its hook, which the back-end
    // request replaces.
    static void RewardGLYX(const std::string& prize, const std::string& address);
    // The hook and the record of this World's payments.
    static RewardHook& rewardHook();
    static std::vector<RewardRequest>& rewardRequests();
};
