// `puzzler backend request` against a backend-server process: the operator's one request and its answer.

#include "backend/RunningBackend.h"

#include <fstream>

namespace {

using testing_support::RunningBackend;
using testing_support::RunProgram;

// Runs the real puzzler binary as a child process against one back-end that the whole suite
// shares, and judges it by exit status, standard output and standard error. Request builds each
// command line: settings first, then "backend request", then the event and its name=value pairs.
// Each test gets a fresh directory, so a credential file written by one is absent in the next,
// while balances stay in the shared back-end.
const std::string kPuzzler = PUZZLER_BINARY_DIR "/src/app/puzzler";
constexpr const char* kAddress = "0x00000000000000000000000000000000000000e5";

class BackendCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { backend = new RunningBackend(); }
    static void TearDownTestSuite() {
        delete backend;
        backend = nullptr;
    }
    void SetUp() override { dir = testing_support::FreshTempDir("backend-command"); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // dir / "" makes keyPath end with a separator; the credential is then picked up from the file
    // "oradel" in that directory.
    testing_support::RunResult Request(std::vector<std::string> args) {
        std::vector<std::string> all = {
            "--data-dir", (dir / "data").string(),          "--set",   "oradelUrl=" + backend->baseUrl(),
            "--set",      "keyPath=" + (dir / "").string(), "backend", "request"};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(kPuzzler, all, "", {"PUZZLER_DATA=" + testing_support::kSourceData.string()});
    }
    static RunningBackend* backend;
    std::filesystem::path dir;
};
RunningBackend* BackendCommand::backend = nullptr;

TEST_F(BackendCommand, PrintsTheAnswersRecordAndSendsTheCredentialOfItsKeyFile) {
    auto balance = Request({"balance", std::string("address=") + kAddress});
    ASSERT_EQ(balance.status, 0) << balance.err;
    EXPECT_EQ(PlayerData::FromJson(balance.out).balance, "0");

    // Without the key file the back-end refuses to change a balance; with it, it does.
    const std::string big = "123456789012345678901234567890";
    EXPECT_EQ(Request({"saveAccount", std::string("address=") + kAddress, "balance=" + big}).status, 1);
    std::ofstream(dir / "oradel") << backend->Encrypt(testing_support::kServerCredential);
    // The "block." prefix is optional: "balance" above works without it, and this event works with
    // it. The 30-digit balance is far beyond 64 bits, so it must travel as text.
    auto saved = Request({"block.saveAccount", std::string("address=") + kAddress, "balance=" + big});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(PlayerData::FromJson(Request({"balance", std::string("address=") + kAddress}).out).balance,
              big);
    EXPECT_EQ(saved.err.find(testing_support::kServerCredential), std::string::npos);
}

TEST_F(BackendCommand, BadArgumentsExitWithTwo) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"balance", "colour=red"}, {"balance", "address"}}) {
        EXPECT_EQ(Request(args).status, 2) << (args.empty() ? "" : args.back());
    }
    // "drop" is a well-formed request that fails, so it exits with 1; 2 is kept for arguments that
    // cannot be read, such as none at all or "address" without a value.
    EXPECT_EQ(Request({"drop"}).status, 1);
}

}  // namespace
