// The chain node stopped under its users, as the tests start it (scripts/devchain) and stopped by its pid:
// the contract clients of a World that lives on (as a server's does) and `puzzler chain` as an operator
// runs it. Each query fails loudly, with one line that says what failed, and nothing else stops.

#include "chain/ChainWorld.h"
#include "chain/DevChain.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <engine/LogCapture.h>
#include <engine/Scheduler.h>
#include <eth/Uint256.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kPuzzler = PUZZLER_EXECUTABLE;
// What scripts/devchain gives the game account.
constexpr const char* kGameAccountGlyx = "1000000000000000000000";
// A refused connection is answered at once; this is the bound for "at once" on a busy machine.
constexpr auto kFailsWithin = 20s;

std::vector<std::string> ChainCommand(const testing_chain::DevChain& chain, const std::string& account) {
    const auto& folder = chain.folder();
    return {"--data-dir", testing_support::FreshTempDir("chain-fault").string(),
            "--settings", (folder / "security.json").string(),
            "--settings", (folder / "settings.json").string(),
            "--set",      "keyPath=" + (folder / "keys").string() + "/",
            "chain",      "glyx-balance",
            account};
}

engine::Task<> CountFrames(int* frames) {
    for (;;) {
        co_await engine::NextFrame();
        ++*frames;
    }
}

TEST(ChainFault, AfterTheNodeStopsEachQueryFailsWithOneLineAndTheWorldGoesOn) {
    testing_chain::DevChain chain;
    testing_chain::ChainWorld cw(chain.settings());
    const std::string account = chain.settings().oradelAccount;
    std::optional<eth::Uint256> balance;
    cw.glyx->GetGLYXBalance(account, [&](eth::Uint256 v) { balance = v; });
    ASSERT_TRUE(cw.TickUntil([&] { return balance.has_value(); }));
    ASSERT_EQ(*balance, eth::ParseDecimal(kGameAccountGlyx));
    auto live = testing_support::RunProgram(kPuzzler, ChainCommand(chain, account), "", {}, 30s);
    ASSERT_EQ(live.status, 0) << live.err;

    chain.Stop();
    engine::log::Capture log;
    int frames = 0;
    cw.glyx->StartRoutine(CountFrames(&frames));
    balance.reset();
    std::optional<eth::Uint256> price;
    std::optional<std::vector<tessra::TESSRABalance>> holdings;
    const auto asked = std::chrono::steady_clock::now();
    cw.glyx->GetGLYXBalance(account, [&](eth::Uint256 v) { balance = v; });
    cw.glyx->GetLatestGLYXPrice([&](eth::Uint256 v) { price = v; });
    cw.tessra->GetTESSRABalance(account, [&](auto v) { holdings = std::move(v); });
    ASSERT_TRUE(cw.TickUntil([&] { return balance && price && holdings; }, kFailsWithin));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, kFailsWithin);
    // The neutral values, and one error line for each query, naming it.
    EXPECT_EQ(*balance, 0);
    EXPECT_EQ(*price, 0);
    EXPECT_TRUE(holdings->empty());
    std::vector<std::string> errors;
    for (const auto& line : log.Lines()) {
        if (line.level >= engine::log::Level::Error)
            errors.push_back(line.text);
    }
    ASSERT_EQ(errors.size(), 3u) << testing::PrintToString(errors);
    for (const char* what : {"GetGLYXBalance: ", "No result returned: ", "GetTESSRABalance: "}) {
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [&](const std::string& e) { return e.rfind(what, 0) == 0; }),
                  1)
            << what << " in " << testing::PrintToString(errors);
    }
    // The World goes on: its routines keep running after the failures.
    const int before = frames;
    cw.TickUntil([&] { return frames > before + 10; }, 5s);
    EXPECT_GT(frames, before + 10);

    // The operator's command: one line on standard error, status 1, nothing on standard output.
    const auto started = std::chrono::steady_clock::now();
    auto down = testing_support::RunProgram(kPuzzler, ChainCommand(chain, account), "", {}, 30s);
    EXPECT_EQ(down.status, 1) << down.err;
    EXPECT_EQ(down.out, "");
    EXPECT_EQ(std::count(down.err.begin(), down.err.end(), '\n'), 1) << down.err;
    EXPECT_EQ(down.err.rfind("puzzler chain glyx-balance: GetGLYXBalance: ", 0), 0u) << down.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, kFailsWithin);
}

}  // namespace
