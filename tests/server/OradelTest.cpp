// Reward-token amounts and the winner's payment.

#include "backend/Oradel.h"

#include <engine/World.h>

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <stdexcept>

namespace {

// A token is 10^18 of the smallest unit, so amounts are decimal strings: 2147483647 tokens take 28
// digits, more than a 64-bit integer holds.
TEST(Oradel, WholeTokensConvertToAndFromTheSmallestUnit) {
    EXPECT_EQ(Oradel::ConvertToWei(1), "1000000000000000000");
    EXPECT_EQ(Oradel::ConvertToWei(0), "0");
    EXPECT_EQ(Oradel::ConvertToWei(2147483647), "2147483647000000000000000000");
    // Converting back keeps fractions exactly and drops trailing zeros, so 1500000000000000000
    // gives 1.5, and a single unit needs all 18 decimals.
    const std::pair<const char*, const char*> back[] = {
        {"1000000000000000000", "1"},
        {"0", "0"},
        {"1500000000000000000", "1.5"},
        {"1", "0.000000000000000001"},
        {"2147483647000000000000000000", "2147483647"},
    };
    for (auto [wei, tokens] : back)
        EXPECT_EQ(Oradel::ConvertFromWei(wei), tokens) << wei;
    // Only a plain row of digits is an amount. An empty text, a sign, a point, trailing letters or
    // a hex prefix throws instead of being read in part.
    for (const char* bad : {"", "-1", "1.5", "12abc", "0x10"})
        EXPECT_THROW(Oradel::ConvertFromWei(bad), std::invalid_argument) << bad;
    EXPECT_THROW(Oradel::ConvertToWei(-1), std::invalid_argument);
}

TEST(Oradel, TheRewardGoesToTheHookAndNothingGoesToAnEmptyAddress) {
    engine::WorldOptions o;
    o.dataDir = testing_support::FreshTempDir("oradel");
    engine::World world(std::move(o));
    engine::World::Scope scope(world);
    std::vector<Oradel::RewardRequest> heard;
    Oradel::rewardHook() = [&](const Oradel::RewardRequest& r) { heard.push_back(r); };
    const std::string prize = Oradel::ConvertToWei(1);
    // An empty address ends the call before the hook runs and before the request is recorded.
    Oradel::RewardGLYX(prize, "");
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(Oradel::rewardRequests().empty());
    const std::string wallet = "0x" + std::string(40, 'b');
    Oradel::RewardGLYX(prize, wallet);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].address, wallet);
    EXPECT_EQ(heard[0].prize, prize);
    EXPECT_EQ(Oradel::rewardRequests().size(), 1u);
}

}  // namespace
