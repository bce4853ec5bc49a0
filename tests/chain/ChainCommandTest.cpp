// `puzzler chain` against a local chain as an operator runs it: answers on standard output, and every
// query the node cannot answer as nothing there, one line on standard error and status 1.

#include "chain/DevChain.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using testing_support::RunProgram;
using namespace std::chrono_literals;

// The build passes in the path of the program, so these tests run the real executable as a child
// process.
const std::string kPuzzler = PUZZLER_EXECUTABLE;
// Another of the chain's deterministic accounts: it holds no code, so it is no contract.
constexpr const char* kPlayer = "0xffcf8fdee72ac11b5c542428b35eef5769c409f0";
// What scripts/devchain gives the game account.
constexpr const char* kGameAccountGlyx = "1000000000000000000000";

// One chain serves the whole suite. The tests here only read from it or send a write that is
// refused, so the game account's balance can be compared exactly in whatever order they run.
class ChainCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { chain = new testing_chain::DevChain(); }
    static void TearDownTestSuite() {
        delete chain;
        chain = nullptr;
    }

    // Builds the full argument list: options first, then "chain", then the operation with its
    // arguments. Each call gets a fresh data folder, so no run sees the state of an earlier one.
    static std::vector<std::string> Command(std::vector<std::string> sets,
                                            std::vector<std::string> operation) {
        const auto& folder = chain->folder();
        // The settings come from two files: security.json holds the key and iv, settings.json what
        // the chain script wrote. keyPath points to the folder with the game account's encrypted
        // key, which that key and iv open.
        std::vector<std::string> args = {
            "--data-dir", testing_support::FreshTempDir("chain-command").string(),
            "--settings", (folder / "security.json").string(),
            "--settings", (folder / "settings.json").string(),
            "--set",      "keyPath=" + (folder / "keys").string() + "/"};
        // Each extra setting becomes its own "--set" pair, placed after the files and before the
        // word "chain".
        for (auto& s : sets)
            args.insert(args.end(), {"--set", s});
        args.push_back("chain");
        args.insert(args.end(), operation.begin(), operation.end());
        return args;
    }

    static testing_chain::DevChain* chain;
};
testing_chain::DevChain* ChainCommand::chain = nullptr;

TEST_F(ChainCommand, AnAnswerGoesToStandardOutput) {
    auto r =
        RunProgram(kPuzzler, Command({}, {"glyx-balance", chain->settings().oradelAccount}), "", {}, 30s);
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole output is compared, so a stray log line on standard output would fail here.
    EXPECT_EQ(r.out, std::string(kGameAccountGlyx) + "\n");
}

TEST_F(ChainCommand, AQueryOrWriteTheChainCannotAnswerPrintsOneLineOnStandardErrorAndNothingElse) {
    // In each case, sets holds the extra settings, operation the words after "chain", and line
    // only the beginning of the expected error, because what follows may be the node's own text.
    struct Case {
        std::string what;
        std::vector<std::string> sets;
        std::vector<std::string> operation;
        std::string line;
    };
    // Points both contracts at a plain account. The setting reads
    // contractAddresses={"GLYX":"0xffcf...","TESSRA":"0xffcf..."}, so the node answers but finds
    // no code to call.
    const std::string noContract =
        std::string("contractAddresses={\"GLYX\":\"") + kPlayer + "\",\"TESSRA\":\"" + kPlayer + "\"}";
    const Case cases[] = {
        {"a bad address", {}, {"glyx-balance", "0x1234"}, "puzzler chain glyx-balance: GetGLYXBalance: "},
        {"no reward-token contract",
         {noContract},
         {"glyx-balance", kPlayer},
         std::string("puzzler chain glyx-balance: GetGLYXBalance: no contract at ") + kPlayer},
        {"no price either", {noContract}, {"glyx-price"}, "puzzler chain glyx-price: No result returned: "},
        {"no asset contract", {noContract}, {"tessra-balance", kPlayer}, "puzzler chain tessra-balance: "},
        // The contract holds far less ether: the node refuses the transaction when it estimates it.
        {"a reverted write",
         {},
         {"withdraw", kPlayer, "1000000000000000000000000"},
         "puzzler chain withdraw: Transaction not sent: "},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        auto r = RunProgram(kPuzzler, Command(c.sets, c.operation), "", {}, 30s);
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.what;
        // Exactly one newline means one finished line: neither a second message nor an
        // unterminated one passes.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        // rfind with start position 0 can match only at the very beginning, so a result of 0 means
        // that the text starts with c.line.
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << c.what << ": " << r.err;
        // The bound is below the 30 s given to RunProgram, so a command that merely waits until it
        // is cut off does not count as a quick failure.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << c.what << " ends at once";
    }
}

}  // namespace
