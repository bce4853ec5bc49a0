// The back-end's wallet pages in headless Chromium, driven by tests/browser/wallet-browser with a test
// wallet as window.ethereum: what the wallet signs and sends, and what the pages refuse.

#include "backend/RunningBackend.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace {

using testing_support::RunningBackend;
using testing_support::RunProgram;
namespace fs = std::filesystem;

const fs::path kHarnessDir = fs::path(PUZZLER_SOURCE_DIR) / "tests" / "browser";
const std::string kHarness = (kHarnessDir / "wallet-browser").string();
// No TEST_WALLET_RPC is passed in these tests, so the account needs no funds; the key only has to
// be a valid one whose address can be worked out.
constexpr const char* kWalletKey = "0x1111111111111111111111111111111111111111111111111111111111111117";
constexpr const char* kTransaction = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kContract = "0x5fbdb2315678afecb367f032d93f642f64180aa3";
constexpr auto kPageTime = std::chrono::seconds(120);

bool HarnessReady() {
    return fs::exists("/usr/bin/chromium") && fs::exists(kHarnessDir / "node_modules" / "puppeteer-core");
}

// The status stays -1 until a run fills it in, so an unset result cannot pass for the harness's 0
// or 1.
struct PageResult {
    int status = -1;
    nlohmann::json page;
    std::string err;
};

// Takes env by value because the wallet key and the timeout are appended to whatever the caller
// passes.
PageResult OpenPage(const std::string& url, std::vector<std::string> env = {}) {
    env.push_back(std::string("TEST_WALLET_KEY=") + kWalletKey);
    env.push_back("TEST_WALLET_TIMEOUT=30");
    auto run = RunProgram(kHarness, {url}, "", env, kPageTime);
    // With exceptions turned off, output that is not JSON gives a discarded value instead of
    // throwing. The caller's status check can then still report what the harness wrote on standard
    // error.
    PageResult out{run.status, nlohmann::json::parse(run.out, nullptr, false), run.err};
    return out;
}

// One back-end and one folder serve all the tests. No chain is started: the pages are judged by
// what they show, what they store and the harness's exit status.
class WalletPages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new fs::path(testing_support::FreshTempDir("wallet-pages"));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the back-end is started with it.
        std::ofstream(*dir / "settings.json")
            << R"({"contractAddresses": {"GLYX": ")" << kContract << R"(", "TESSRA": ""}})";
        backend = new RunningBackend(
            {.extraArgs = {"--settings", (*dir / "settings.json").string(), "--chain-id", "1337"}});
    }
    static void TearDownTestSuite() {
        // The back-end is stopped before its settings folder is removed.
        delete backend;
        backend = nullptr;
        fs::remove_all(*dir);
        delete dir;
    }
    // The back-end is already running at this point, with or without the browser packages; only
    // the test bodies are skipped.
    void SetUp() override {
        if (!HarnessReady())
            GTEST_SKIP() << "no chromium or harness packages: run scripts/install-deps and "
                            "scripts/prepare.d/browser-npm";
    }
    // Message and payload are escaped separately so that characters such as '&' or '=' inside them
    // cannot split the query. Only the payload is encrypted.
    std::string OperationUrl(const std::string& payload, const std::string& message) {
        return backend->baseUrl() + "index.cfm?event=block&message=" + http::FormUrlEncode(message) +
               "&encreq=" + http::FormUrlEncode(backend->Encrypt(payload));
    }
    static RunningBackend* backend;
    static fs::path* dir;
};
RunningBackend* WalletPages::backend = nullptr;
fs::path* WalletPages::dir = nullptr;

// The message holds a script element on purpose. It must be shown and signed character for
// character, and it must not run.
TEST_F(WalletPages, TheSignPageStoresASignatureThatRecoversToTheWalletAndShowsMarkupAsText) {
    const std::string message =
        "Hey, Mr. Zibbet from puzzler.test wants to connect with you! <script>"
        "document.title='owned'</script> 12/18/2026 2:54:58 AM";
    const auto result =
        OpenPage(backend->baseUrl() + "index.cfm?event=block.sign&transaction=" + kTransaction +
                 "&message=" + http::FormUrlEncode(message));
    ASSERT_EQ(result.status, 0) << result.page.dump() << result.err;
    EXPECT_EQ(result.page.at("message"), message);
    // If the message were inserted as markup, its script element would raise this count to three.
    EXPECT_EQ(result.page.at("scripts"), 2) << "only the page's own scripts";

    // The poll carries nothing but the transaction id, the same one as in the page's URL; that id
    // is how the stored signature is found again.
    PlayerData poll;
    poll.transaction = kTransaction;
    const PlayerData answer = backend->PostRecord(poll, "block.signature");
    // The signer is recovered from the exact message and the stored signature. A message changed
    // by a single character would give another address, so this also proves which text was signed.
    EXPECT_EQ(eth::RecoverPersonalSigner(message, answer.signature),
              eth::PrivateKey::FromHex(kWalletKey).Address());
}

TEST_F(WalletPages, TheOperationPageRefusesAnotherAccountAndAPayloadItCannotRead) {
    // This is not the address that belongs to kWalletKey, so the receiver named in the payload and
    // the connected wallet differ.
    const std::string other = "0x00000000000000000000000000000000000000f6";
    const std::string redeem = "{action='block.redeem', spender='" + other +
                               "', transaction=120, timestamp = '12/18/2026 2:54:58 AM', type='GLYX', "
                               "amount=5000000000000000000}";
    const auto wrongAccount = OpenPage(OperationUrl(redeem, "Redeem 5000000000000000000 GLYX?"));
    EXPECT_EQ(wrongAccount.status, 1);
    EXPECT_NE(wrongAccount.page.at("status").get<std::string>().find("is not the receiver"),
              std::string::npos)
        << wrongAccount.page.dump();

    // The payload breaks off after "spender=". It is encrypted like a whole one, so the page gets
    // as far as reading it and fails on its content.
    const auto unreadable = OpenPage(OperationUrl("{action='block.redeem', spender=", "Redeem?"));
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.page.at("status").get<std::string>().find("cannot be carried out"),
              std::string::npos);
}

}  // namespace
