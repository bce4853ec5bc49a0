// The back-end's "block" events over real HTTP against a backend-server process: sign-in, accounts,
// balances, redemptions, puzzles, and what it refuses.

#include "backend/RunningBackend.h"

#include <eth/Address.h>
#include <eth/Uint256.h>

#include "backend/OradelPuzzleResponse.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace {

using testing_support::RunningBackend;
using testing_support::WalletSignature;

// Posts encrypted player records, sign-in pages and wallet signatures to one running back-end,
// then checks the HTTP status, the decrypted record and the row counts of its database. That
// back-end is shared by the tests of the suite, so stored rows outlive a test; tests compare
// counts taken before and after, or use an address of their own. Privileged events pass the server
// credential as an extra argument, and leaving it out stands for an ordinary client. Two tests
// with special needs start further back-ends with other options.
const eth::PrivateKey kWallet = eth::PrivateKey::FromHex("0x" + std::string(63, '1') + "7");
const eth::PrivateKey kOtherWallet = eth::PrivateKey::FromHex("0x" + std::string(63, '2') + "9");
constexpr const char* kTransaction = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
constexpr const char* kGreeting =
    "Hey, Mr. Zibbet from puzzler.test wants to connect with you! 12/18/2026 2:54:58 AM";
constexpr const char* kAddress = "0x00000000000000000000000000000000000000a1";

// Leaves every other member at its default, so a test sets just the transaction, tokens or action
// that its case needs.
PlayerData WithAddress(const std::string& address, const std::string& balance = "0") {
    PlayerData p;
    p.address = address;
    p.balance = balance;
    return p;
}

// The back-end is started once for the suite and deleted after its last test. A test that expects
// a balance of "0" therefore relies on no other test having saved one for the same address there.
class BlockEvents : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { backend = new RunningBackend(); }
    static void TearDownTestSuite() {
        delete backend;
        backend = nullptr;
    }
    static RunningBackend* backend;
    const std::string credential = testing_support::kServerCredential;
};
RunningBackend* BlockEvents::backend = nullptr;

// Follows one sign-in through its order: poll, show the text, post the signature, poll again, then
// save the address. The transaction id ties the steps together, and the account is opened only at
// the last one.
TEST_F(BlockEvents, SignInKeepsTheSignatureOfTheFirstShownTextAndOpensTheSignersAccount) {
    const std::string signer = kWallet.Address();
    PlayerData poll;
    poll.transaction = kTransaction;
    // Not shown yet, then shown but not signed: no signature either way.
    EXPECT_EQ(backend->PostRecord(poll, "block.signature").signature, "");
    ASSERT_EQ(backend->OpenSignPage(kTransaction, kGreeting), 200);
    // A repeated page load is answered with 200 as well; that the first text was kept shows below,
    // where a signature of "another text" gets 400 and one of kGreeting gets 200.
    EXPECT_EQ(backend->OpenSignPage(kTransaction, "another text"), 200);  // does not replace the first
    EXPECT_EQ(backend->PostRecord(poll, "block.signature").signature, "");

    // A signature of another text, or one that does not recover to the posted address, is refused.
    EXPECT_EQ(backend->PostSignature(kTransaction, signer, WalletSignature("another text", kWallet)), 400);
    EXPECT_EQ(backend->PostSignature(kTransaction, signer, WalletSignature(kGreeting, kOtherWallet)), 400);
    // The address is posted in checksum case although signer is lower case, so the comparison with
    // the recovered address must not depend on letter case.
    EXPECT_EQ(backend->PostSignature(kTransaction, eth::ToChecksumAddress(signer),
                                     WalletSignature(kGreeting, kWallet)),
              200)
        << backend->lastRefusal;
    // First write wins.
    EXPECT_EQ(backend->PostSignature(kTransaction, kOtherWallet.Address(),
                                     WalletSignature(kGreeting, kOtherWallet)),
              409);
    // The 409 above must also leave the stored signature alone: the poll still returns the first
    // wallet's, and recovering from it gives the first signer.
    const PlayerData signed_ = backend->PostRecord(poll, "block.signature");
    EXPECT_EQ(signed_.signature, WalletSignature(kGreeting, kWallet));
    EXPECT_EQ(eth::RecoverPersonalSigner(kGreeting, signed_.signature), signer);

    // Only the recovered signer gets an account; anyone else, and a sign-in that timed out, "Invalid".
    const auto rows = backend->Rows();
    for (const std::string& claimed : {kOtherWallet.Address(), std::string("Invalid")}) {
        PlayerData save = WithAddress(claimed);
        save.transaction = kTransaction;
        EXPECT_EQ(backend->PostRecord(save, "block.saveAddress").address, "Invalid") << claimed;
    }
    // The right address is not enough: with a transaction id that was never signed, it is answered
    // "Invalid" too, and no row is added.
    PlayerData unknown = WithAddress(signer);
    unknown.transaction = "00000000-0000-0000-0000-000000000000";
    EXPECT_EQ(backend->PostRecord(unknown, "block.saveAddress").address, "Invalid");
    EXPECT_EQ(backend->Rows(), rows);

    PlayerData save = WithAddress(eth::ToChecksumAddress(signer));
    save.transaction = kTransaction;
    const PlayerData saved = backend->PostRecord(save, "block.saveAddress");
    EXPECT_EQ(saved.address, signer);  // lower case
    EXPECT_EQ(saved.balance, "0");
    // Rows()[0] grows by exactly one, so the earlier refused saves left no account behind.
    EXPECT_EQ(backend->Rows()[0], rows[0] + 1);
}

TEST_F(BlockEvents, AnswersCarryAllSevenMembersAndAFreshTimestamp) {
    PlayerData ask = WithAddress(kAddress);
    const auto answer = backend->Post(ask, "block.balance");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(nlohmann::json::parse(answer.body).at("timestamp").is_string(), true);
    // Both searches must give the same offset: where "transaction" begins, the empty signature and
    // tokens follow directly. Empty members are thus written out in this order, not left out.
    EXPECT_EQ(answer.plain.find(R"("transaction":"","signature":"","tokens":"")"),
              answer.plain.find("\"transaction\""));
    EXPECT_NE(answer.plain.find(R"("signature":"")"), std::string::npos);
    const PlayerData record = PlayerData::FromJson(answer.plain);
    EXPECT_EQ(record.balance, "0");
    EXPECT_EQ(record.action, "block.balance");
    EXPECT_TRUE(record.validate());
}

// Tries each privileged event with no credential, a wrong one, and the right one with a character
// added, which a prefix comparison would let through. Only after all nine refusals are the same
// events sent with the real credential.
TEST_F(BlockEvents, PrivilegedEventsNeedTheServerCredential) {
    const std::string address = "0x00000000000000000000000000000000000000b2";
    const auto rows = backend->Rows();
    for (const char* action : {"block.saveAccount", "block.redemption", "block.approve"}) {
        for (const std::string& forged : {std::string(), std::string("wrong"), credential + "x"}) {
            auto answer = backend->Post(WithAddress(address, "5"), action, forged);
            EXPECT_EQ(answer.status, 403) << action << " with '" << forged << "'";
        }
    }
    EXPECT_EQ(backend->Rows(), rows);
    EXPECT_EQ(backend->PostRecord(WithAddress(address), "block.balance").balance, "0");

    // Balances pass 2^64 wei at about 18.4 tokens: they stay exact decimal text.
    const std::string big = eth::ToDecimal(eth::Uint256(1) << 70);
    // 2^70 is 1180591620717411303424, too large for 64 bits. The three leading zeros must be gone
    // from the answer, as amounts are returned in plain decimal form.
    EXPECT_EQ(backend->PostRecord(WithAddress(address, "000" + big), "block.saveAccount", credential).balance,
              big);
    EXPECT_EQ(backend->PostRecord(WithAddress(address), "block.balance").balance, big);
    // Adding 10^18 gives 1181591620717411303424; a balance held in a double could lose its low
    // digits, and the exact text comparison would show it.
    const PlayerData sum = WithAddress(
        address, eth::ToDecimal(eth::ParseDecimal(big) + eth::ParseDecimal("1000000000000000000")));
    backend->PostRecord(sum, "block.saveAccount", credential);
    EXPECT_EQ(backend->PostRecord(WithAddress(address), "block.balance").balance, sum.balance);

    // Redemption opens an entry and answers with its transaction id; approve is sent with the same
    // address and amount, without that id.
    const PlayerData opened = backend->PostRecord(WithAddress(address, big), "block.redemption", credential);
    EXPECT_FALSE(opened.transaction.empty());
    backend->PostRecord(WithAddress(address, big), "block.approve", credential);
    const auto after = backend->Rows();
    EXPECT_EQ(after[1], rows[1] + 2);  // one ledger row per saveAccount
    EXPECT_EQ(after[3], rows[3] + 1);
    // Reads the database directly. The redemption's row is still counted in after[3] while no
    // redemption is open, so approval closes the row and does not delete it.
    backend_server::AccountStore store(backend->database());
    EXPECT_EQ(store.OpenRedemptions(address), 0);
}

TEST_F(BlockEvents, AGameServersRewardSentAgainIsCountedOnce) {
    const std::string address = "0x00000000000000000000000000000000000000b3";
    // The id joins the match's transaction and the player's address, so it is the same whenever
    // this reward is sent again, and differs for another player or match.
    const std::string reward = std::string(kRewardIdPrefix) + kTransaction + ":" + address;
    const auto ledgerRows = [&] {
        return backend_server::AccountStore(backend->database()).CountRows("ledger");
    };
    const auto rows = ledgerRows();
    PlayerData first = WithAddress(address, "5");
    first.transaction = reward;
    EXPECT_EQ(backend->PostRecord(first, "block.saveAccount", credential).balance, "5");
    // Its answer was lost: the server read the new balance and sends the same reward on top of it.
    PlayerData again = WithAddress(address, "10");
    // Balances are absolute, so without the id this retry would turn 5 into 10. The answer instead
    // carries the stored 5, and no second ledger row appears.
    again.transaction = reward;
    const PlayerData answer = backend->PostRecord(again, "block.saveAccount", credential);
    EXPECT_EQ(answer.balance, "5");
    EXPECT_EQ(answer.transaction, reward);
    EXPECT_EQ(backend->PostRecord(WithAddress(address), "block.balance").balance, "5");
    EXPECT_EQ(ledgerRows(), rows + 1);
    // This is a total and not a difference, so it holds only while no other test stores a reward
    // in the shared back-end before this point.
    EXPECT_EQ(backend_server::AccountStore(backend->database()).CountRows("rewards"), 1);

    // Another reward, and a save that names none (a redemption's), change it as ever.
    PlayerData next = WithAddress(address, "7");
    next.transaction = std::string(kRewardIdPrefix) + "another-match:" + address;
    EXPECT_EQ(backend->PostRecord(next, "block.saveAccount", credential).balance, "7");
    EXPECT_EQ(backend->PostRecord(WithAddress(address, "0"), "block.saveAccount", credential).balance, "0");
    // Three rows in all: the first reward, the second reward and the save without an id. The retry
    // adds none.
    EXPECT_EQ(ledgerRows(), rows + 3);
    // A refused reward is not noted as counted: the same id still counts once it reads.
    PlayerData refused = WithAddress(address, "not an amount");
    refused.transaction = std::string(kRewardIdPrefix) + "third:" + address;
    EXPECT_EQ(backend->Post(refused, "block.saveAccount", credential).status, 400);
    refused.balance = "3";
    EXPECT_EQ(backend->PostRecord(refused, "block.saveAccount", credential).balance, "3");
    // An id of more than 200 characters is refused with 400 even though its amount is valid.
    PlayerData tooLong = WithAddress(address, "1");
    tooLong.transaction = std::string(kRewardIdPrefix) + std::string(200, 'x');
    EXPECT_EQ(backend->Post(tooLong, "block.saveAccount", credential).status, 400);
}

TEST_F(BlockEvents, ATrustedPeerChangesBalancesWithoutACredential) {
    RunningBackend trusting({.serverKey = false, .trustedHosts = {"127.0.0.1"}});
    trusting.PostRecord(WithAddress(kAddress, "42"), "block.saveAccount");
    EXPECT_EQ(trusting.PostRecord(WithAddress(kAddress), "block.balance").balance, "42");

    // With neither, as embedded in a player's game, nobody can credit a balance.
    RunningBackend closed({.serverKey = false});
    // The credential sent here is the one the suite's back-end accepts, yet without a configured
    // key it matches nothing and gives 403.
    EXPECT_EQ(closed.Post(WithAddress(kAddress, "42"), "block.saveAccount", credential).status, 403);
}

// The puzzle number is (token - 10000) / 48 + 1 in whole numbers: 10047 gives 1 and 10048 gives 2.
TEST_F(BlockEvents, PuzzlesAreThoseOfTheTokensOrAllWhenTheyUnlockNone) {
    auto puzzles = [&](const std::string& tokens) {
        PlayerData ask;
        ask.tokens = tokens;
        auto answer = backend->Post(ask, "block.puzzle");
        EXPECT_EQ(answer.status, 200) << tokens << ": " << answer.body;
        const auto response = OradelPuzzleResponse::FromJson(answer.plain);
        EXPECT_TRUE(response.validate());
        return response.puzzles;
    };
    // Tokens are numbered from 10000 in catalog order: 48 pieces of puzzle 1, 48 of puzzle 2, ...
    EXPECT_EQ(puzzles("10000"), "1");
    // Two of these tokens belong to puzzle 1, which is listed once.
    EXPECT_EQ(puzzles("10047,10048,10000"), "1,2");
    const std::string all = "1,2,3,4,5,6,7,8,9,10";
    // These are no token, empty parts, a number below the first token, and one too large for 64
    // bits. None is an error: the status stays 200 and the full list comes back.
    for (const char* none : {"", ",,", "99", "99999999999999999999999"})
        EXPECT_EQ(puzzles(none), all) << none;
}

// Each case breaks one stage of reading a request, from the form through Base64, decryption and
// JSON to the event name and single fields. The word expected in the answer shows that the
// intended stage refused it, since the status is 400 throughout.
TEST_F(BlockEvents, HostileInputIsRefusedWith400AndChangesNothing) {
    const auto rows = backend->Rows();
    auto encrypt = [&](const PlayerData& p) { return backend->Encrypt(p.ToJson()); };
    PlayerData sql = WithAddress("0x'; DROP TABLE accounts; --", "1");
    sql.action = "block.balance";
    PlayerData longText = WithAddress(std::string(10000, 'a'));
    longText.action = "block.balance";
    PlayerData quoteTokens;
    quoteTokens.action = "block.puzzle";
    quoteTokens.tokens = "1' OR '1'='1";
    PlayerData badBalance = WithAddress(kAddress, "-5");
    badBalance.action = "block.saveAccount";
    PlayerData unknown;
    unknown.action = "block.drop";
    // All lower case is accepted elsewhere, but mixed case carries a checksum in the letters, and
    // "aB" does not match it.
    PlayerData badChecksum = WithAddress("0x00000000000000000000000000000000000000aB");
    badChecksum.action = "block.balance";
    PlayerData badTransaction;
    badTransaction.action = "block.signature";
    badTransaction.transaction = "x' OR 1=1";
    // Encrypted correctly but under another key and initialization vector, so it passes the Base64
    // stage and fails at decryption.
    const std::string wrongKey =
        SecurityManager::Encrypt(std::string(32, 'k'), std::string(16, 'i'), WithAddress(kAddress).ToJson());

    const std::pair<std::string, std::string> cases[] = {
        {"event=block", "encreq is missing"},
        {"event=block&encreq=%%%not-base64", "Base64"},
        {"event=block&encreq=" + http::FormUrlEncode(wrongKey), "decrypt"},
        {"event=block&encreq=" + http::FormUrlEncode(backend->Encrypt("not json")), "player data"},
        {"event=block&encreq=" + http::FormUrlEncode(encrypt(unknown)), "unknown event"},
        {"event=block&encreq=" + http::FormUrlEncode(encrypt(sql)), "address"},
        {"event=block&encreq=" + http::FormUrlEncode(encrypt(longText)), "too large"},
        {"event=block&encreq=" + http::FormUrlEncode(encrypt(quoteTokens)), "tokens"},
        {"event=block&encreq=" + http::FormUrlEncode(encrypt(badChecksum)), "address"},
        {"event=block&encreq=" + http::FormUrlEncode(encrypt(badTransaction)), "transaction"},
        {"event=nothing&encreq=x", "unknown event"},
    };
    for (const auto& [form, mentions] : cases) {
        auto answer = backend->PostForm(form);
        EXPECT_EQ(answer.status, 400) << form.substr(0, 80);
        EXPECT_NE(answer.body.find(mentions), std::string::npos)
            << form.substr(0, 80) << " -> " << answer.body;
    }
    // A bad amount from the trusted caller is still bad input.
    auto amount =
        backend->PostForm("event=block&encreq=" + http::FormUrlEncode(encrypt(badBalance)), credential);
    // The credential is needed for this case: without it the answer would be 403 and the amount
    // "-5" would not be what was refused.
    EXPECT_EQ(amount.status, 400);
    EXPECT_EQ(backend->PostSignature(kTransaction, "0x'--", std::string(132, '0')), 400);
    EXPECT_EQ(backend->PostSignature("x", kAddress, "0x"), 400);
    EXPECT_EQ(backend->Rows(), rows);
    EXPECT_EQ(backend->PostRecord(WithAddress(kAddress), "block.balance").balance, "0");
}

// Checks the status alone, so it does not matter whether the sign-in test has already stored a
// signature for this transaction.
TEST_F(BlockEvents, FiftyConcurrentPollsAreAllAnswered) {
    constexpr int kPolls = 50;
    std::atomic<int> answered{0};
    std::vector<std::thread> polls;
    for (int i = 0; i < kPolls; ++i) {
        // The threads only count successes in an atomic; the expectation runs on the main thread
        // once all have finished.
        polls.emplace_back([&] {
            PlayerData poll;
            poll.transaction = kTransaction;
            if (backend->Post(poll, "block.signature").status == 200)
                ++answered;
        });
    }
    // Joining must come before the count is read, and before the vector goes away, because
    // destroying a thread that is still joinable ends the program.
    for (auto& t : polls)
        t.join();
    EXPECT_EQ(answered, kPolls);
}

}  // namespace
