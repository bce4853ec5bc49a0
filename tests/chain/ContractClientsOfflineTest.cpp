/*
 * Runs both contract clients without a chain, against a port where nothing listens or a small HTTP
 * server that accepts a transaction and never mines it. Tests start from NodeDownSettings, change
 * what they need and put the settings into a ChainWorld. Answers arrive while that World is
 * ticked, so a test waits either for its callbacks or, where none may come, for the routine to
 * stop running. Purchase pages are caught as URLs and taken apart again instead of being opened.
 */
#include "chain/ChainWorld.h"
#include "chain/DevChain.h"

#include <engine/LogCapture.h>
#include <eth/Errors.h>
#include <http/Escape.h>

#include <gtest/gtest.h>

#include "platform/http/LoopbackServer.h"
#include "support/FreePort.h"

#include <map>

namespace {

using testing_chain::ChainWorld;

constexpr const char* kPlayer = "0xffcf8fdee72ac11b5c542428b35eef5769c409f0";
// The key and the account below belong together. The clients compare them before sending, so
// changing one alone makes every write here fail for the wrong reason.
constexpr const char* kGameKey = "0x4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
constexpr const char* kGameAccount = "0x90f8bf6a479f320ead074411a4b0e7944ea8c9c1";

// Settings that are complete and consistent except that no node answers. Tests copy them and alter
// single fields.
tessra::ContractSettings NodeDownSettings() {
    tessra::ContractSettings s;
    // The port is one that was just found free and nothing is started on it, so connections are
    // refused instead of reaching some other service.
    s.blockchain = "http://127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort());
    s.contractAddresses = {"0xe78a0f7e598cc8b0bb87894b0f60dd2a88d6a8ab",
                           "0x254dffcd3277c0b1660f6d42efbb754edababc2b"};
    s.oradelAccount = kGameAccount;
    s.oradelPrivateKey = kGameKey;
    // Names under .invalid are reserved and never resolve, so a page opened by mistake leads
    // nowhere.
    s.oradelUrl = "http://backend.invalid/";
    // The counterpart of TestUnprotect, with which the tests read the payloads back.
    s.protect = testing_chain::TestProtect;
    return s;
}

// Splits "...&message=M&encreq=P" into the unescaped message and payload.
std::pair<std::string, std::string> PageParts(const std::string& url) {
    // "&message=" is 9 characters long and "&encreq=" 8, hence the offsets. Only the payload is
    // decoded here; the message is returned as it stands in the URL so that its escaping can be
    // checked.
    const auto m = url.find("&message=");
    const auto e = url.find("&encreq=");
    return {url.substr(m + 9, e - m - 9), http::FormUrlDecode(url.substr(e + 8))};
}

// The callback reads answer with zero or an empty list when the node is down, a write ends without
// its callback, and the awaited tasks throw. Callers have to be ready for all three.
TEST(ContractClientsOffline, NodeDownGivesTheNeutralValues) {
    ChainWorld cw(NodeDownSettings());
    engine::log::Capture log;
    std::optional<eth::Uint256> balance, price;
    std::optional<std::vector<tessra::TESSRABalance>> holdings;
    bool approved = false;
    // The returned id is kept because this callback never comes; the wait below can only ask the
    // scheduler whether the routine has ended.
    const auto approve = cw.glyx->Approve(kPlayer, "1", [&](eth::Uint256) { approved = true; });
    cw.glyx->GetGLYXBalance(kPlayer, [&](eth::Uint256 v) { balance = v; });
    cw.glyx->GetLatestGLYXPrice([&](eth::Uint256 v) { price = v; });
    cw.tessra->GetTESSRABalance(kPlayer, [&](auto v) { holdings = std::move(v); });
    ASSERT_TRUE(cw.TickUntil(
        [&] { return balance && price && holdings && !cw.world->scheduler().IsRunning(approve); }));
    EXPECT_EQ(*balance, 0);
    EXPECT_EQ(*price, 0);
    EXPECT_TRUE(log.Contains("No result returned: "));
    EXPECT_TRUE(holdings->empty());
    EXPECT_FALSE(approved);  // the transaction routine ends without calling back
    EXPECT_TRUE(log.Contains("Transaction not sent"));
    // Await hands the task's exception on to the caller, so here the transport error itself is
    // visible and not a neutral value.
    EXPECT_THROW(cw.Await(cw.tessra->GetTESSRAAssets(kPlayer)), eth::TransportError);
    EXPECT_THROW(cw.Await(cw.glyx->CheckEtherBalance()), eth::TransportError);
    // The game account's key must not reach the log even when sending fails. It is searched for
    // without its "0x", so a line with the bare hex digits is found too.
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find(std::string(kGameKey).substr(2)), std::string::npos) << line.text;
    }
}

TEST(ContractClientsOffline, TransactionsRefuseAKeyOfAnotherAccount) {
    auto settings = NodeDownSettings();
    // The key still belongs to kGameAccount, so account and key no longer match.
    settings.oradelAccount = kPlayer;
    ChainWorld cw(settings);
    engine::log::Capture log;
    bool called = false;
    const auto id = cw.glyx->MintGLYX(1, [&](bool) { called = true; });
    // The refusal shows only in the log and in the routine's end; waiting for the callback would
    // run into the deadline.
    ASSERT_TRUE(cw.TickUntil([&] { return !cw.world->scheduler().IsRunning(id); }));
    EXPECT_FALSE(called);
    EXPECT_TRUE(log.Contains("does not belong to the game account"));
}

TEST(ContractClientsOffline, PurchasePagesCarryTheMessageAndTheProtectedPayload) {
    ChainWorld cw(NodeDownSettings());
    std::vector<std::string> opened;
    // Replaces the opening of a browser with a list, so the tests can count the pages and read
    // their URLs.
    cw.world->application().openUrl = [&](const std::string& url) { opened.push_back(url); };

    {
        engine::World::Scope scope(*cw.world);
        cw.tessra->PurchaseTESSRA(kPlayer, {10001, 10002});
    }
    // No tick is needed: this purchase asks the node for nothing and opens its page during the
    // call.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with("http://backend.invalid/index.cfm?event=block&message="));
    auto [message, payload] = PageParts(opened[0]);
    // Escaped twice: URI data escaping, then the form rules.
    EXPECT_EQ(message, "Purchase%2520TESSRA%252010001%252C10002");
    // The layers come off in reverse order: the form rules turn %2520 into %20, then URI
    // unescaping turns that into a space. The comma goes from %252C through %2C in the same way.
    EXPECT_EQ(http::UriUnescape(http::FormUrlDecode(message)), "Purchase TESSRA 10001,10002");
    // The payload contains the current time, so only the text before and after the timestamp can
    // be compared.
    const std::string text = testing_chain::TestUnprotect(payload);
    EXPECT_TRUE(
        text.starts_with("{action='block.purchase', address='" + std::string(kPlayer) + "', timestamp = '"));
    EXPECT_TRUE(text.ends_with("', type='TESSRA', tokens=[10001,10002]}")) << text;

    // With the node down the price is 0, and so is the total shown.
    cw.glyx->PurchaseGLYX(3);
    // Unlike the TESSRA page, this one shows a total and has to ask the node for the price first,
    // so the World must tick before it opens.
    ASSERT_TRUE(cw.TickUntil([&] { return opened.size() == 2; }));
    std::tie(message, payload) = PageParts(opened[1]);
    // This message is escaped once, by the form rules alone, which write a space as '+'.
    EXPECT_EQ(message, "Purchase+3+GLYX+for+0");
    const std::string glyx = testing_chain::TestUnprotect(payload);
    EXPECT_TRUE(glyx.starts_with("{action='block.purchase', timestamp='")) << glyx;
    EXPECT_TRUE(glyx.ends_with("', type='GLYX', amount=3}")) << glyx;

    {
        engine::World::Scope scope(*cw.world);
        // In the payload the address stands between single quotes. The quote in this text would
        // end the value early and add a field of its own, so the address has to be checked before
        // the payload is built.
        cw.tessra->PurchaseTESSRA("0x' , evil='1", {10001});
    }
    EXPECT_EQ(opened.size(), 2u);  // not an address: no page
}

// A node that takes the game account's transaction and never mines it: it keeps it pending, or forgets
// it (a restart, an eviction).
class UnminedNode {
  public:
    explicit UnminedNode(bool forgets) {
        const std::string hash = "\"0x" + std::string(64, 'a') + "\"";
        // The values are raw JSON, so strings carry their own quotes and null stands bare. 0x539
        // is chain id 1337 and 0x5208 is 21000 gas. The receipt stays null in both modes; only the
        // lookup by hash tells a pending transaction from a forgotten one.
        answers = {{"eth_chainId", "\"0x539\""},
                   {"eth_gasPrice", "\"0x1\""},
                   {"eth_estimateGas", "\"0x5208\""},
                   {"eth_getTransactionCount", "\"0x0\""},
                   {"eth_sendRawTransaction", hash},
                   {"eth_getTransactionReceipt", "null"},
                   {"eth_getTransactionByHash", forgets ? "null" : "{\"hash\":" + hash + "}"}};
        node.server.Post("/", [this](const httplib::Request& req, httplib::Response& res) {
            // Finds the method by searching the body for "method":"name" without a space after the
            // colon, so it relies on the client sending compact JSON. A method that is not in the
            // table gets a 404.
            for (const auto& [method, result] : answers) {
                if (req.body.find("\"method\":\"" + method + "\"") != std::string::npos) {
                    res.set_content(R"({"jsonrpc":"2.0","id":1,"result":)" + result + "}",
                                    "application/json");
                    return;
                }
            }
            res.status = 404;
        });
        node.Start();
    }
    std::string url() { return node.Url("/"); }

  private:
    std::map<std::string, std::string> answers;
    // Declared after answers, so it is destroyed first and the map outlives the server whose
    // handler reads it.
    testing_http::LoopbackServer node;
};

TEST(ContractClientsOffline, AWriteThatIsNeverMinedEndsAtTheTimeOutAndADroppedOneAtOnce) {
    for (bool forgets : {false, true}) {
        UnminedNode node(forgets);
        auto settings = NodeDownSettings();
        settings.blockchain = node.url();
        // One second, the same figure that appears in the expected "not mined within 1 s".
        settings.oradelTimeout = 1;
        std::vector<std::string> failures;
        settings.onFailure = [&](const std::string& why) { failures.push_back(why); };
        ChainWorld cw(settings);
        bool called = false;
        const auto started = std::chrono::steady_clock::now();
        const auto id = cw.glyx->MintGLYX(1, [&](bool) { called = true; });
        ASSERT_TRUE(
            cw.TickUntil([&] { return !cw.world->scheduler().IsRunning(id); }, std::chrono::seconds(20)));
        // In both modes the failure is reported exactly once through onFailure, and the mint's own
        // callback stays silent.
        EXPECT_FALSE(called);
        ASSERT_EQ(failures.size(), 1u) << forgets;
        EXPECT_NE(failures[0].find(forgets ? "was dropped by the node" : "not mined within 1 s"),
                  std::string::npos)
            << failures[0];
        if (forgets) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2))
                << "no waiting for it";
        }
    }
}

}  // namespace
