// The game's back-end client against a real backend-server process: requests in every form, their
// answers and freshness, the reward of a winner, the local player-data file, and a back-end that is gone.

#include "backend/RunningBackend.h"

#include "backend/Oradel.h"

#include <engine/AtomicFile.h>
#include <engine/LogCapture.h>
#include <engine/World.h>
#include <eth/Uint256.h>

#include "support/RealTimeTask.h"

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using testing_support::RunningBackend;

constexpr auto kAnswerWithin = 10s;
constexpr const char* kWinner = "0x00000000000000000000000000000000000000c3";

class OradelClient : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { backend = new RunningBackend(); }
    static void TearDownTestSuite() {
        delete backend;
        backend = nullptr;
    }

    void SetUp() override { StartWorld(testing_support::FreshTempDir("oradel-client")); }
    // A process on the data folder: the first, or the next run of one that stopped.
    void StartWorld(std::filesystem::path dataDir) {
        scope.reset();
        world.reset();
        engine::WorldOptions options;
        options.name = "client";
        options.dataDir = dataDir;
        world = std::make_unique<engine::World>(options);
        scope.emplace(*world);  // the answers are read in this World, with its protection key
        auto& object = world->CreateObject("SetupUI");
        auto& security = object.AddComponent<SecurityManager>();
        security.key = backend->protection().securityKey;
        security.iv = backend->protection().securityIv;
        oradel = &object.AddComponent<Oradel>();
        oradel->oradelUrl = backend->baseUrl();
    }
    void TearDown() override {
        const auto dir = world->dataDir();
        scope.reset();
        world.reset();
        std::filesystem::remove_all(dir);
    }

    // Sends through `send`, ticks until the callback ran, and checks that it ran once.
    std::optional<std::string> Await(const std::function<void(Oradel::Callback)>& send) {
        int calls = 0;
        std::optional<std::string> body;
        send([&](std::optional<std::string> b) {
            ++calls;
            body = std::move(b);
        });
        EXPECT_TRUE(testing_support::TickUntil(
            *world, [&] { return calls > 0; }, kAnswerWithin));
        for (int i = 0; i < 3; ++i)
            world->Tick();
        EXPECT_EQ(calls, 1);
        return body;
    }
    std::optional<std::string> Post(PlayerData& record, const char* action) {
        return Await([&](Oradel::Callback cb) { oradel->WebRequest(record, Oradel::kHandler, action, cb); });
    }
    std::optional<PlayerData> Balance(const std::string& address) {
        PlayerData ask;
        ask.address = address;
        return Oradel::ReadPlayerData(Post(ask, "balance"));
    }
    // Ticks until no request of this World is in flight: a flow that chains requests has ended.
    void Settle() {
        world->Tick();
        EXPECT_TRUE(testing_support::TickUntil(
            *world, [&] { return http::HttpClient::Of(*world).InFlight() == 0; }, kAnswerWithin));
    }

    static RunningBackend* backend;
    std::unique_ptr<engine::World> world;
    std::optional<engine::World::Scope> scope;
    Oradel* oradel = nullptr;
};
RunningBackend* OradelClient::backend = nullptr;

TEST_F(OradelClient, EachFormReachesTheBackEndAndItsAnswerReads) {
    PlayerData record;
    record.address = kWinner;
    auto body = Post(record, "balance");
    // The caller's record carries what was sent.
    EXPECT_EQ(record.action, "block.balance");
    EXPECT_FALSE(record.timestamp.empty());
    auto answer = Oradel::ReadPlayerData(body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->address, kWinner);
    EXPECT_EQ(answer->balance, "0");
    EXPECT_TRUE(oradel->IsFresh(answer->timestamp));

    auto puzzles = [&](std::vector<std::string> tokens) {
        auto b =
            Await([&](Oradel::Callback cb) { oradel->WebRequest(tokens, Oradel::kHandler, "puzzle", cb); });
        auto response = Oradel::ReadPuzzleResponse(b);
        return response ? response->puzzles : std::string("(none)");
    };
    EXPECT_EQ(puzzles({"10000", "10048"}), "1,2");
    EXPECT_EQ(puzzles({}), "1,2,3,4,5,6,7,8,9,10");

    auto listing = Await([&](Oradel::Callback cb) { oradel->WebRequest("puzzle", "available", cb); });
    ASSERT_TRUE(listing);
    EXPECT_TRUE(nlohmann::json::parse(*listing).is_array());
    // An answer that is not the envelope, or a refusal, reads as nothing.
    EXPECT_FALSE(Oradel::ReadPlayerData(listing));
    PlayerData unknown;
    EXPECT_FALSE(Post(unknown, "drop"));
}

TEST_F(OradelClient, AnAnswerIsStaleToAClockThirtySecondsAheadAndFreshToOneTwentyNineAhead) {
    // The back-end writes whole seconds. A clock 30 s ahead of the live one is at least 30 s past any
    // answer; one that stands 29 s after the second the request left is at most 29 s past it.
    const auto sent = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto answer = Balance(kWinner);
    ASSERT_TRUE(answer);
    oradel->clock = [] { return std::chrono::system_clock::now() + 30s; };
    EXPECT_FALSE(oradel->IsFresh(answer->timestamp));
    oradel->clock = [sent] { return sent + 29s; };
    EXPECT_TRUE(oradel->IsFresh(answer->timestamp));
    oradel->clock = [sent] { return sent - 1h; };  // the future is fresh
    EXPECT_TRUE(oradel->IsFresh(answer->timestamp));
    EXPECT_FALSE(oradel->IsFresh("not a time"));
}

TEST_F(OradelClient, TheRewardAddsThePrizeToTheBackEndsBalanceWithTheServerCredential) {
    oradel->serverCredential = testing_support::kServerCredential;
    engine::log::Capture log;
    // Past 2^64 wei the sum stays exact.
    PlayerData start;
    start.address = kWinner;
    start.balance = eth::ToDecimal(eth::Uint256(1) << 64);
    ASSERT_TRUE(Oradel::ReadPlayerData(Post(start, "saveAccount")));
    const std::string prize = Oradel::ConvertToWei(1);
    Oradel::RewardGLYX(prize, kWinner);
    Oradel::RewardGLYX(prize, "");  // not signed in: nothing is sent
    const std::string expected = eth::ToDecimal((eth::Uint256(1) << 64) + eth::ParseDecimal(prize));
    std::optional<PlayerData> after;
    testing_support::TickUntil(
        *world,
        [&] {
            after = Balance(kWinner);
            return after && after->balance == expected;
        },
        kAnswerWithin);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->balance, expected);
    // The winner's record is kept in this process's player-data file too.
    auto file = engine::ReadWholeFile(oradel->dataFile);
    ASSERT_TRUE(file);
    EXPECT_EQ(PlayerData::FromJson(SecurityManager::Decrypt(backend->protection().securityKey,
                                                            backend->protection().securityIv, *file))
                  .balance,
              expected);
    for (const auto& line : log.Lines())
        EXPECT_EQ(line.text.find(testing_support::kServerCredential), std::string::npos) << line.text;
}

TEST_F(OradelClient, WithoutTheCredentialNoBalanceIsCredited) {
    const std::string address = "0x00000000000000000000000000000000000000d4";
    PlayerData forged;
    forged.address = address;
    forged.balance = Oradel::ConvertToWei(1000);
    EXPECT_FALSE(Post(forged, "saveAccount"));
    Oradel::RewardGLYX(Oradel::ConvertToWei(1), address);
    Settle();
    EXPECT_TRUE(std::filesystem::exists(oradel->dataFile));  // it got as far as the saveAccount
    EXPECT_EQ(Balance(address)->balance, "0");
}

TEST_F(OradelClient, AStoppedBackEndAnswersNothingAndTheRewardSavesNothing) {
    oradel->oradelUrl = "http://127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort()) + "/";
    PlayerData record;
    record.address = kWinner;
    EXPECT_FALSE(Post(record, "balance"));
    EXPECT_FALSE(Await([&](Oradel::Callback cb) { oradel->WebRequest("puzzle", "available", cb); }));
    Oradel::RewardGLYX(Oradel::ConvertToWei(1), kWinner);
    Settle();
    EXPECT_FALSE(std::filesystem::exists(oradel->dataFile));
}

TEST_F(OradelClient, SaveReplacesThePlayerDataFileAndSignOutRemovesIt) {
    EXPECT_EQ(oradel->dataFile, world->dataDir() / "gamedata.json");
    oradel->SignOut();  // no file: no error
    PlayerData record;
    record.address = kWinner;
    oradel->Save(record);
    record.balance = "7";
    oradel->Save(record);
    auto text = engine::ReadWholeFile(oradel->dataFile);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find('\n'), std::string::npos);
    EXPECT_EQ(PlayerData::FromJson(SecurityManager::Singleton()->AESDecryption(*text)).balance, "7");
    oradel->SignOut();
    EXPECT_FALSE(std::filesystem::exists(oradel->dataFile));
}

TEST_F(OradelClient, ARewardTheBackEndDidNotConfirmIsKeptAndCreditedOnceWithTheNextRewardOrAtTheNextStart) {
    oradel->serverCredential = testing_support::kServerCredential;
    const std::string winners[] = {"0x00000000000000000000000000000000000000e1",
                                   "0x00000000000000000000000000000000000000e2",
                                   "0x00000000000000000000000000000000000000e3"};
    const std::string prize = Oradel::ConvertToWei(1);
    const std::string live = oradel->oradelUrl;
    const std::string stopped =
        "http://127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort()) + "/";
    engine::log::Capture log;

    // The back-end is down when the first match ends: the reward is kept, in memory and in the file.
    oradel->oradelUrl = stopped;
    Oradel::RewardGLYX(prize, winners[0], "match-1");
    Settle();
    ASSERT_EQ(oradel->pendingRewards().size(), 1u);
    EXPECT_EQ(oradel->pendingRewards()[0].id, Oradel::RewardId("match-1", winners[0]));
    EXPECT_TRUE(log.Contains("RewardGLYX: reward " + Oradel::RewardId("match-1", winners[0]) + " of " +
                             prize + " to " + winners[0] + " is kept in "));
    const auto file = world->dataDir() / Oradel::kPendingRewardsFileName;
    ASSERT_TRUE(std::filesystem::exists(file));

    // Back up by the next match: its reward takes the kept one along.
    oradel->oradelUrl = live;
    Oradel::RewardGLYX(prize, winners[1], "match-2");
    Settle();
    EXPECT_EQ(Balance(winners[0])->balance, prize);
    EXPECT_EQ(Balance(winners[1])->balance, prize);
    EXPECT_TRUE(oradel->pendingRewards().empty());

    // Down again; the server stops with the reward kept, and its next run sends it.
    oradel->oradelUrl = stopped;
    Oradel::RewardGLYX(prize, winners[2], "match-3");
    Settle();
    StartWorld(world->dataDir());
    oradel->serverCredential = testing_support::kServerCredential;
    world->Tick();
    Settle();
    EXPECT_EQ(Balance(winners[2])->balance, prize);
    EXPECT_TRUE(oradel->pendingRewards().empty());

    // The server stopped after the back-end counted a reward and before it heard so: sent again at the next
    // start, on top of the balance that already holds it, it is counted once.
    engine::WriteFileAtomically(
        file,
        nlohmann::json{
            {"rewards",
             {{{"id", Oradel::RewardId("match-3", winners[2])}, {"prize", prize}, {"address", winners[2]}}}}}
            .dump());
    StartWorld(world->dataDir());
    oradel->serverCredential = testing_support::kServerCredential;
    world->Tick();
    Settle();
    EXPECT_EQ(Balance(winners[2])->balance, prize);
    EXPECT_TRUE(oradel->pendingRewards().empty());
}

TEST_F(OradelClient, AKeptRewardsFileThatDoesNotReadIsMovedAsideAndTheRewardsGoOn) {
    const auto file = world->dataDir() / Oradel::kPendingRewardsFileName;
    engine::WriteFileAtomically(file, "{\"rewards\": [{\"id\": 7}]}");
    engine::log::Capture log;
    StartWorld(world->dataDir());
    world->Tick();
    EXPECT_TRUE(oradel->pendingRewards().empty());
    EXPECT_TRUE(log.Contains("do not read"));
    auto aside = file;
    aside += ".unreadable";
    EXPECT_TRUE(std::filesystem::exists(aside));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(OradelSender, AServerCallActsOnlyForItsRealSender) {
    const std::tuple<std::uint64_t, std::uint64_t, bool> cases[] = {
        {3, 3, true}, {0, 0, true}, {3, 4, false}, {0, 7, false}};
    for (auto [claimed, sender, acts] : cases)
        EXPECT_EQ(Oradel::IsFromSender("RedeemRewardsServerRpc", claimed, net::RpcContext{sender}), acts)
            << claimed << " from " << sender;
}

TEST(PlayerDataFreshness, ThirtySecondsIsStaleTwentyNineFreshAndTheFutureFresh) {
    const auto stamp = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    PlayerData p;
    p.timestamp = http::FormatTimestamp(stamp);
    EXPECT_FALSE(p.validate(stamp + 30s));
    EXPECT_TRUE(p.validate(stamp + 29s));
    EXPECT_TRUE(p.validate(stamp - 1h));
    OradelPuzzleResponse r{p.timestamp, "3,,x,4,-1,99999999999"};
    EXPECT_FALSE(r.validate(stamp + 30s));
    EXPECT_EQ(r.PuzzleNumbers(), (std::vector<std::int32_t>{3, 4}));
    p.timestamp = "yesterday";
    EXPECT_THROW(p.validate(), http::TimestampFormatError);
}

}  // namespace
