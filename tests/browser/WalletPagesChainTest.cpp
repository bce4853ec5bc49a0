// The wallet-operation page on scripts/devchain: a redemption makes the Redeem event, a token purchase is
// mined, a wallet on another chain is refused. One chain for the program.

#include "backend/RunningBackend.h"
#include "chain/DevChain.h"

#include <eth/Uint256.h>

#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

using testing_support::RunningBackend;
using testing_support::RunProgram;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// PUZZLER_SOURCE_DIR comes from the build, so the harness is found whatever folder the tests are
// run from.
const fs::path kHarnessDir = fs::path(PUZZLER_SOURCE_DIR) / "tests" / "browser";
// The second of the chain's deterministic accounts: it holds ether and no tokens.
constexpr const char* kWalletKey = "0x6cbed15c793ce57650b9877cf6fa156fbef513c4e6134f022a85b1ffdd59b2a1";
// Five whole tokens in the contract's base units, 5 * 10^18. The redeem payload carries base
// units, while the purchase payload counts whole tokens.
const std::string kFiveTokens = "5000000000000000000";

// The chain and both back-ends are shared by the tests, so token balances carry over from one test
// to the next. That is why each test reads the balance first and checks the difference.
class WalletPagesOnChain : public ::testing::Test {
  protected:
    // Without the browser packages this returns early and leaves chain null, which is what SetUp
    // looks at to skip each test.
    static void SetUpTestSuite() {
        if (!fs::exists("/usr/bin/chromium") || !fs::exists(kHarnessDir / "node_modules" / "ethers"))
            return;
        // The chain has to come first: its constructor returns only once settings.json has been
        // written, and both back-ends are started with that file.
        chain = new testing_chain::DevChain();
        const std::string settings = (chain->folder() / "settings.json").string();
        backend = new RunningBackend({.extraArgs = {"--settings", settings, "--chain-id", "1337"}});
        // This back-end differs only in its chain id. The wallet still talks to the same local
        // node, so a page served from here meets a wallet on the wrong chain.
        otherChain = new RunningBackend({.extraArgs = {"--settings", settings, "--chain-id", "1"}});
    }
    static void TearDownTestSuite() {
        // The back-ends go before the chain, whose destructor stops the node and removes the
        // folder with their settings. After a skipped suite all three are null and delete does
        // nothing.
        delete otherChain;
        delete backend;
        delete chain;
    }
    void SetUp() override {
        if (!chain)
            GTEST_SKIP() << "no chromium or harness packages: run scripts/install-deps and "
                            "scripts/prepare.d/browser-npm";
        wallet = eth::PrivateKey::FromHex(kWalletKey).Address();
    }

    // Puts the operation and the node's URL in front of the arguments: Chain("balance", {token,
    // wallet}) runs chain-helper.js with balance, URL, token, wallet.
    testing_support::RunResult Chain(const std::string& op, std::vector<std::string> args) {
        args.insert(args.begin(), {op, chain->settings().blockchain});
        return RunProgram((kHarnessDir / "chain-helper.js").string(), args, "", {}, 60s);
    }
    // The page opened the way the game opens it, pressed by the test wallet.
    testing_support::RunResult Open(const RunningBackend& on, const std::string& payload) {
        // The payload is encrypted first and then form-escaped, so that the encrypted text arrives
        // as one query value.
        const std::string url = on.baseUrl() + "index.cfm?event=block&message=" + http::FormUrlEncode("Go?") +
                                "&encreq=" + http::FormUrlEncode(on.Encrypt(payload));
        // The process may run for 120 s, twice the timeout handed to the harness, which leaves the
        // harness time to report a failure of its own.
        return RunProgram((kHarnessDir / "wallet-browser").string(), {url}, "",
                          {std::string("TEST_WALLET_KEY=") + kWalletKey,
                           "TEST_WALLET_RPC=" + chain->settings().blockchain, "TEST_WALLET_TIMEOUT=60"},
                          120s);
    }
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. Only the
    // first line of the output is the balance.
    std::string Balance() {
        auto r = Chain("balance", {chain->settings().contractAddresses.GLYX, wallet});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out.substr(0, r.out.find('\n'));
    }

    static testing_chain::DevChain* chain;
    static RunningBackend* backend;
    static RunningBackend* otherChain;
    std::string wallet;
};
testing_chain::DevChain* WalletPagesOnChain::chain = nullptr;
RunningBackend* WalletPagesOnChain::backend = nullptr;
RunningBackend* WalletPagesOnChain::otherChain = nullptr;

TEST_F(WalletPagesOnChain, ARedemptionMakesTheRedeemEventForTheWalletWithItsMarker) {
    const auto& s = chain->settings();
    // The game account must approve the wallet for the five tokens before the page is opened,
    // since the redemption draws on that allowance.
    ASSERT_EQ(Chain("approve", {s.oradelPrivateKey, s.contractAddresses.GLYX, wallet, kFiveTokens}).status,
              0);
    const std::string redeem =
        "{action='block.redeem', spender='" + wallet +
        "', transaction=120, timestamp = '12/18/2026 2:54:58 AM', type='GLYX', amount=" + kFiveTokens + "}";
    const std::string before = Balance();
    auto page = Open(*backend, redeem);
    ASSERT_EQ(page.status, 0) << page.out << page.err;
    // The helper prints one "amount,marker" line, here 5000000000000000000,120. Comparing the
    // whole output also shows that there is no second event for this wallet.
    auto events = Chain("redeems", {s.contractAddresses.GLYX, wallet});
    EXPECT_EQ(events.out, kFiveTokens + ",120\n") << events.err;
    EXPECT_EQ(eth::ParseDecimal(Balance()), eth::ParseDecimal(before) + eth::ParseDecimal(kFiveTokens));
}

TEST_F(WalletPagesOnChain, ATokenPurchaseIsMinedAndAWalletOnAnotherChainIsRefused) {
    const std::string purchase =
        "{action='block.purchase', timestamp='12/18/2026 2:54:58 AM', type='GLYX', amount=2}";
    // The same payload is opened on both back-ends, so the chain id alone decides between refusal
    // and purchase.
    auto refused = Open(*otherChain, purchase);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("is on chain"), std::string::npos) << refused.out;

    const std::string before = Balance();
    auto bought = Open(*backend, purchase);
    ASSERT_EQ(bought.status, 0) << bought.out << bought.err;
    // An amount of 2 in the payload must arrive as 2 * 10^18 base units. Gas is paid in ether and
    // leaves the token balance alone.
    EXPECT_EQ(eth::ParseDecimal(Balance()),
              eth::ParseDecimal(before) + eth::ParseDecimal("2000000000000000000"));
}

}  // namespace
