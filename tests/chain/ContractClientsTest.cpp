/*
 * Runs both contract clients against a real local chain that the whole suite shares, while each
 * test gets a new ChainWorld. Whatever a test mines stays there for the next, so results are
 * compared with a count taken beforehand or with a lower bound. Writes are started through the
 * clients, the World is ticked until their callbacks arrive, and the outcome is then read back
 * with separate RPC calls, so that a client's own report is not the only evidence.
 */
#include "chain/ChainWorld.h"
#include "chain/DevChain.h"

#include <Tessra/Contracts/TessRA/ContractDefinition.h>
#include <Tessra/Contracts/Token/ContractDefinition.h>
#include <engine/LogCapture.h>
#include <eth/Errors.h>
#include <eth/LegacyTransaction.h>
#include <eth/RpcClient.h>
#include <eth/TransactionSender.h>

#include <gtest/gtest.h>

#include <set>

namespace {

using testing_chain::ChainWorld;
using testing_chain::DevChain;
namespace token = Tessra::Contracts::Token::ContractDefinition;
namespace asset = Tessra::Contracts::TessRA::ContractDefinition;

// What scripts/devchain deploys.
const eth::Uint256 kGameAccountGlyx = eth::ParseDecimal("1000000000000000000000");
// 10^15 wei, which is 0.001 ether for one token.
const eth::Uint256 kGlyxPriceInWei = eth::ParseDecimal("1000000000000000");
// With eight ids from here, the deployed assets are 10000 to 10007, and the game account holds 100
// of each.
constexpr unsigned kFirstAssetId = 10000;
constexpr unsigned kAssetIds = 8;
constexpr unsigned kAssetQuantity = 100;
// Another of the chain's deterministic accounts, standing for a player.
constexpr const char* kPlayer = "0xffcf8fdee72ac11b5c542428b35eef5769c409f0";

class ContractClientsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { chain = new DevChain(); }
    static void TearDownTestSuite() {
        delete chain;
        chain = nullptr;
    }

    // Each test gets its own copy of the settings inside the new World, so changes such as a zero
    // oradelTimeout do not reach the next test.
    void SetUp() override { cw = std::make_unique<ChainWorld>(chain->settings()); }

    // Asks the token contract directly how much spender may draw from the game account. The call
    // is encoded and decoded with the contract's definition types and does not pass through the
    // client under test.
    eth::Uint256 Allowance(const std::string& spender) {
        token::AllowanceFunction f;
        f.Owner = chain->settings().oradelAccount;
        f.Spender = spender;
        eth::CallRequest call;
        call.to = chain->settings().contractAddresses.GLYX;
        call.data = f.Encode();
        engine::World::Scope scope(*cw->world);
        eth::RpcClient rpc(eth::RpcSettings{chain->settings().blockchain});
        token::AllowanceOutputDTO out;
        out.Decode(cw->Await(rpc.Call(call)));
        return out.ReturnValue1;
    }

    // Counts the account's transactions including those still pending, which makes it the next
    // free nonce as well. Tests use it both to see how many were sent and to build a transaction
    // by hand.
    eth::Uint256 PendingCount() {
        engine::World::Scope scope(*cw->world);
        eth::RpcClient rpc(eth::RpcSettings{chain->settings().blockchain});
        return cw->Await(rpc.GetTransactionCount(chain->settings().oradelAccount, eth::kPending));
    }

    static DevChain* chain;
    std::unique_ptr<ChainWorld> cw;
};
DevChain* ContractClientsTest::chain = nullptr;

TEST_F(ContractClientsTest, CallsReadBalancesPriceAndHoldings) {
    const std::string game = chain->settings().oradelAccount;
    std::optional<eth::Uint256> gameGlyx, playerGlyx, price;
    cw->glyx->GetGLYXBalance(game, [&](eth::Uint256 v) { gameGlyx = v; });
    cw->glyx->GetGLYXBalance(kPlayer, [&](eth::Uint256 v) { playerGlyx = v; });
    cw->glyx->GetLatestGLYXPrice([&](eth::Uint256 v) { price = v; });
    // The three reads are started together and may finish in any order, so the wait covers them
    // all.
    ASSERT_TRUE(cw->TickUntil([&] { return gameGlyx && playerGlyx && price; }));
    EXPECT_GE(*gameGlyx, kGameAccountGlyx);  // other tests of this chain may have minted more
    EXPECT_EQ(*playerGlyx, 0);
    EXPECT_EQ(*price, kGlyxPriceInWei);
    EXPECT_EQ(cw->Await(cw->glyx->CheckEtherBalance()), "0");

    std::optional<std::vector<tessra::TESSRABalance>> holdings, none;
    cw->tessra->GetTESSRABalance(game, [&](auto v) { holdings = std::move(v); });
    ASSERT_TRUE(cw->TickUntil([&] { return holdings.has_value(); }));
    ASSERT_EQ(holdings->size(), kAssetIds);
    for (unsigned i = 0; i < kAssetIds; ++i) {
        // The order matters too: entry i must be id 10000 + i, so the holdings come back sorted by
        // id.
        EXPECT_EQ((*holdings)[i], (tessra::TESSRABalance{kFirstAssetId + i, kAssetQuantity}));
    }
    EXPECT_EQ(tessra::ToJson(holdings->front()), "{\"tokenId\":10000,\"quantity\":100}");

    // An earliest id above the latest asks for empty lists and gets an empty result.
    cw->tessra->settings.earliestTokenId = kFirstAssetId + kAssetIds;
    // The earliest id is now 10008 and the latest is 10007, so the range is empty. The callback
    // must still come, with an empty list.
    cw->tessra->GetTESSRABalance(game, [&](auto v) { none = std::move(v); });
    ASSERT_TRUE(cw->TickUntil([&] { return none.has_value(); }));
    EXPECT_TRUE(none->empty());

    engine::log::Capture log;
    // The earliest id of 10008 is still set, yet all eight assets are found: this list is drawn
    // from the TransferBatch events and not from the range of ids.
    const auto assets = cw->Await(cw->tessra->GetTESSRAAssets(game));
    EXPECT_TRUE(log.Contains("Query events for TransferBatch"));
    ASSERT_EQ(assets.size(), kAssetIds);
    EXPECT_EQ(assets.front(), kFirstAssetId);
    EXPECT_EQ(assets.back(), kFirstAssetId + kAssetIds - 1);
    EXPECT_TRUE(cw->Await(cw->tessra->GetTESSRAAssets(kPlayer)).empty());
}

TEST_F(ContractClientsTest, ApproveAndRejectAreMinedWithTheirBlockNumbers) {
    engine::log::Capture log;
    std::optional<eth::Uint256> approvedIn, rejectedIn;
    cw->glyx->Approve(kPlayer, "5000000000000000000", [&](eth::Uint256 b) { approvedIn = b; });
    ASSERT_TRUE(cw->TickUntil([&] { return approvedIn.has_value(); }));
    // Reads the allowance from the contract, so the test does not rest on the callback alone.
    EXPECT_EQ(Allowance(kPlayer), eth::ParseDecimal("5000000000000000000"));
    EXPECT_TRUE(log.Contains("BlockNumber: " + eth::ToDecimal(*approvedIn)));

    cw->glyx->settings.oradelTimeout = 0;  // the zero approval goes out at once
    cw->glyx->Reject(kPlayer, [&](eth::Uint256 b) { rejectedIn = b; });
    ASSERT_TRUE(cw->TickUntil([&] { return rejectedIn.has_value(); }));
    // The zero approval must land in a later block than the first one; in the other order the
    // allowance would remain in place.
    EXPECT_GT(*rejectedIn, *approvedIn);
    EXPECT_EQ(Allowance(kPlayer), 0);

    // An amount that is not a number sends nothing.
    const auto before = PendingCount();
    // The id 0 means that no routine was started. The text is rejected during the call, so the log
    // and the unchanged count can be checked without ticking.
    EXPECT_EQ(cw->glyx->Approve(kPlayer, "12abc", [](eth::Uint256) { FAIL(); }), 0u);
    EXPECT_TRUE(log.Contains("Approve: not an amount"));
    EXPECT_EQ(PendingCount(), before);

    std::optional<eth::Uint256> assetApproval;
    cw->tessra->ApproveTessRA(kPlayer, true, [&](eth::Uint256 b) { assetApproval = b; });
    ASSERT_TRUE(cw->TickUntil([&] { return assetApproval.has_value(); }));
    EXPECT_TRUE(log.Contains("Transfer txn hash:0x"));
    // Asks the contract itself whether kPlayer is now an operator for the game account's assets.
    // The callback only tells in which block the approval was mined.
    asset::IsApprovedForAllFunction f;
    f.Account = chain->settings().oradelAccount;
    f.Operator = kPlayer;
    eth::CallRequest call;
    call.to = chain->settings().contractAddresses.TESSRA;
    call.data = f.Encode();
    engine::World::Scope scope(*cw->world);
    eth::RpcClient rpc(eth::RpcSettings{chain->settings().blockchain});
    asset::IsApprovedForAllOutputDTO out;
    out.Decode(cw->Await(rpc.Call(call)));
    EXPECT_TRUE(out.ReturnValue1);
}

// Each nonce may be used once per account. If two overlapping writes read the same count from the
// node, one would be refused or replace the other, so the writes of one account have to share
// their numbering.
TEST_F(ContractClientsTest, OverlappingTransactionsOfTheGameAccountEachGetTheirOwnNonce) {
    constexpr int kTransactions = 10;
    const auto before = PendingCount();
    std::set<eth::Uint256> blocks;
    int mined = 0;
    // Nothing ticks between these calls, so all twenty writes are under way before the first can
    // finish. The two kinds alternate to show that they draw on the same sequence.
    for (int i = 0; i < kTransactions; ++i) {
        cw->glyx->MintGLYX(1, [&](bool ok) { mined += ok ? 1 : 0; });
        cw->glyx->Approve(kPlayer, std::to_string(i + 1), [&](eth::Uint256 b) { blocks.insert(b); });
    }
    // blocks is a set, so it reaches ten only if the ten approvals are mined in ten different
    // blocks. This relies on the local chain giving each transaction its own block.
    ASSERT_TRUE(cw->TickUntil([&] { return mined == kTransactions && blocks.size() == kTransactions; }));
    // Ten mints and ten approvals must raise the count by exactly 20. A lost write would leave it
    // lower, a repeated one higher.
    EXPECT_EQ(PendingCount(), before + 2 * kTransactions);

    // A transaction sent behind the sender's back takes the nonce it expected: it re-reads and goes on.
    {
        engine::World::Scope scope(*cw->world);
        eth::RpcClient rpc(eth::RpcSettings{chain->settings().blockchain});
        const auto key = eth::PrivateKey::FromHex(chain->settings().oradelPrivateKey);
        eth::LegacyTransaction tx;
        // Takes the next free nonce, the very one that the client's sender would use for its
        // following write.
        tx.nonce = PendingCount();
        tx.gasPrice = cw->Await(rpc.GasPrice());
        // 21000 gas is the fixed cost of a plain ether transfer to an account without code.
        tx.gasLimit = 21000;
        tx.to = kPlayer;
        tx.value = 1;
        const auto chainId = cw->Await(rpc.ChainId());
        // Signed with the game account's key and sent directly, so the client learns nothing of it
        // until its own next write fails.
        cw->Await(rpc.SendRawTransaction(eth::SignTransaction(tx, chainId, key)));
    }
    // Capturing starts only now, so the lines checked below come from this last mint and not from
    // the twenty writes before it.
    engine::log::Capture log;
    bool again = false;
    cw->glyx->MintGLYX(1, [&](bool ok) { again = ok; });
    ASSERT_TRUE(cw->TickUntil([&] { return again; }));
    EXPECT_TRUE(log.Contains("was taken, retrying"));
    EXPECT_TRUE(log.Contains("Transfer txn hash:"));
}

}  // namespace
