// Admission and connection loss across whole processes on the in-memory network: the game server, the
// lobby and the shop answer connection requests by their scene; a game server keeps every client to its
// own match; a player's application goes back to its menu when its connection drops.

#include "core/Message.h"
#include "lobby/LobbyManager.h"
#include "puzzle/Puzzle.h"
#include "server/LevelManager.h"

#include <engine/LogCapture.h>
#include <net/NetworkObject.h>

#include <gtest/gtest.h>

#include "support/GameHarness.h"

namespace {

using testing_support::GameHarness;
using Process = GameHarness::Process;

constexpr const char* kClientKey = "client-key";
// Kept as text because settings are passed as strings. The bare clients dial the number 9000
// directly, so the two must change together.
constexpr const char* kServerPort = "9000";

// Used for the game server, the lobby and the shop alike. The key is the one ClientSets uses by
// default, so clients started without another key are admitted.
std::vector<std::pair<std::string, std::string>> ServerSets() {
    return {{"useTestServer", "true"},
            {"testServerListenPort", kServerPort},
            {"serverListenAddress", "127.0.0.1"},
            {"clientAccessKey", kClientKey}};
}

// A player's application that connects to the test server in `mode` when it starts.
std::vector<std::pair<std::string, std::string>> ClientSets(const std::string& mode,
                                                            const std::string& key = kClientKey) {
    return {{"useTestServer", "true"},
            {"testServerListenPort", kServerPort},
            {"mode", mode},
            {"clientAccessKey", key}};
}

// A bare client that sends exactly the payload given.
struct RawClient {
    // Not part of the harness, which therefore does not step it: the test has to tick this World
    // itself after each harness frame.
    std::unique_ptr<engine::World> world;
    net::NetworkManager* net = nullptr;
};

class Connections : public ::testing::Test {
  protected:
    GameHarness h;

    // The access text goes in exactly as given, so a caller that wants a valid one must encrypt it
    // first. Mode and address default to acceptable values, which lets a case spoil a single
    // field.
    static std::vector<std::uint8_t> Payload(
        const std::string& access, Korvel::GameManager::Mode mode = Korvel::GameManager::Mode::BATTLE,
        const std::string& address = "") {
        Message m;
        m.mode = mode;
        m.access = access;
        m.address = address;
        return m.ToBytes();
    }
};

// Every role gets a harness of its own, so each server can listen on the same port without meeting
// the one before.
TEST_F(Connections, EveryServerSceneRefusesAWrongEmptyOrUnreadablePayloadAndTellsTheClientWhy) {
    for (const std::string role : {"Server", "Lobby", "Shop"}) {
        GameHarness harness;
        Process& server = harness.Start("server", role, ServerSets());
        harness.Seconds(0.2);
        ASSERT_EQ(server.scene(), role);
        // Encrypted by the server's own component, so the cases that use it pass the key check and
        // are refused for their mode or address instead.
        const std::string key = server.security->AESEncryption(kClientKey);
        // Each payload comes with a part of the reason the client must be told. An access text
        // that cannot be decoded is reported like a wrong key. The last address has the full
        // length of 42 characters, "0x" and 40 more, but ends in "g", which is not a hexadecimal
        // digit; "0x1234" is simply too short.
        const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> payloads = {
            {Payload(server.security->AESEncryption("another key")), "wrong access key"},
            {Payload(""), "no access key"},
            {{'n', 'o', 't', ' ', 'j', 's', 'o', 'n'}, "unreadable connection payload"},
            {Payload("not base64 at all"), "wrong access key"},
            {Payload(key, static_cast<Korvel::GameManager::Mode>(42)), "unknown mode 42"},
            {Payload(key, Korvel::GameManager::Mode::BATTLE, "0x1234"), "not an Ethereum address"},
            {Payload(key, Korvel::GameManager::Mode::BATTLE, "0x" + std::string(39, 'a') + "g"),
             "not an Ethereum address"},
        };
        for (auto& [bytes, reason] : payloads) {
            RawClient c;
            engine::WorldOptions o;
            o.name = "raw";
            o.dataDir = testing_support::FreshTempDir("raw");
            c.world = std::make_unique<engine::World>(std::move(o));
            // Joins the harness's in-memory network, without which the client could not reach the
            // server.
            c.net = &net::NetworkManager::Install(
                *c.world, [&] { return std::make_unique<net::MemoryTransport>(harness.network()); });
            c.net->config.transport = {"127.0.0.1", 9000};
            {
                engine::World::Scope scope(*c.world);
                c.net->StartClient(bytes);
            }
            bool ended = false;
            // Gives the refusal up to 120 frames to arrive. The client stops listening once it has
            // been disconnected, which ends the loop early.
            for (int i = 0; i < 120 && !ended; ++i) {
                harness.Frame();
                c.world->Tick();
                ended = !c.net->IsListening();
            }
            EXPECT_TRUE(ended) << role;
            EXPECT_FALSE(c.net->IsConnectedClient()) << role;
            // Looks for the reason inside the message, so text around it does not matter; the full
            // message is printed on failure.
            EXPECT_NE(c.net->DisconnectReason().find(reason), std::string::npos)
                << role << ": " << c.net->DisconnectReason();
        }
        // The shared managers are looked up in the current World, so the server's has to be made
        // current before the checks.
        engine::World::Scope scope(*server.world);
        if (role == "Server") {
            EXPECT_EQ(LevelManager::SharedInstance()->pooledObjects().size(), 0u);
        }
        if (role == "Lobby") {
            EXPECT_TRUE(LobbyManager::Singleton()->lobbyQueue.empty());
        }
        // Two networked objects in the game server's scene, one in the lobby's and none in the
        // shop's. A higher count would mean that a refused client had still been given an object.
        EXPECT_EQ(server.net().SpawnedObjectCount(), role == "Server"  ? 2u
                                                     : role == "Lobby" ? 1u
                                                                       : 0u)
            << "only the scene's managers";
    }
}

// Three clients connect, two are put into one match and one into another, and each client's own
// list of spawned objects shows what the server lets it see.
TEST_F(Connections, AGameServerShowsAClientOnlyTheObjectsOfItsOwnMatch) {
    Process& server = h.Start("server", "Server", ServerSets());
    h.Seconds(0.2);
    auto signedIn = ClientSets("BATTLE");
    // Mixed case on purpose: the server's record is compared with the lower-case form below.
    signedIn.emplace_back("address", "0x5B38Da6a701c568545dCfcB03FcB875f56beddC4");  // the checksum form
    Process& a = h.Start("a", "Client", signedIn);
    Process& b = h.Start("b", "Client", ClientSets("BATTLE"));
    Process& c = h.Start("c", "Client", ClientSets("BATTLE"));
    ASSERT_TRUE(h.Until([&] {
        return a.net().IsConnectedClient() && b.net().IsConnectedClient() && c.net().IsConnectedClient();
    }));
    h.Seconds(0.2);
    EXPECT_EQ(a.scene(), "Server") << "clients are taken along to the server's scene";

    engine::World::Scope scope(*server.world);
    LevelManager& levels = *LevelManager::SharedInstance();
    auto players = levels.GetPooledObjects(PoolObjectTypes::Player, "");
    ASSERT_EQ(players.size(), 3u) << "each admitted client waits in the queue";
    for (PooledObject* p : players) {
        ASSERT_NE(p->networkObject, nullptr) << "the record is completed on connect";
        EXPECT_EQ(p->ownerId, ObjectId{p->networkObject->NetworkObjectId()});
    }
    // Searches under the match id of the waiting players, so it finds a record only until Update
    // puts it into a match. That is why the object ids are read before the matches are assigned.
    auto rootOf = [&](Process& p) {
        return levels.GetPooledObject(PoolObjectTypes::Player, "", ClientId{p.net().LocalClientId()});
    };
    EXPECT_EQ(rootOf(a)->address, "0x5b38da6a701c568545dcfcb03fcb875f56beddc4")
        << "addresses are kept in lower case";
    EXPECT_EQ(rootOf(b)->address, "");
    const std::uint64_t rootA = rootOf(a)->ownerId.value(), rootB = rootOf(b)->ownerId.value(),
                        rootC = rootOf(c)->ownerId.value();
    // Asks the client's own network manager, so an object counts as seen only when it has been
    // spawned there.
    auto sees = [](Process& p, std::uint64_t id) { return p.net().GetSpawnedObject(id) != nullptr; };
    EXPECT_FALSE(sees(a, rootA) || sees(a, rootB) || sees(b, rootA))
        << "player roots start hidden, even from their owner";

    // Client a and client b go into match-1, client c into match-2.
    for (Process* p : {&a, &b}) {
        levels.pooledObjects().Update(rootOf(*p), [](PooledObject& r) { r.matchId = "match-1"; });
    }
    levels.pooledObjects().Update(rootOf(c), [](PooledObject& r) { r.matchId = "match-2"; });
    // Called after the records carry their match ids, so that each call finds the players
    // belonging to its match.
    levels.EnableMatchVisibility("match-1");
    levels.EnableMatchVisibility("match-2");
    h.Seconds(0.2);
    EXPECT_TRUE(sees(a, rootA) && sees(a, rootB) && sees(b, rootA) && sees(b, rootB));
    EXPECT_TRUE(sees(c, rootC));
    EXPECT_FALSE(sees(c, rootA) || sees(c, rootB) || sees(a, rootC)) << "another match stays invisible";
    // The comparison depends on order, a before b, and leaves out c, so calls addressed to match-1
    // do not reach the other match.
    EXPECT_EQ(levels.GetClientRpcParams("match-1"),
              (std::vector<std::uint64_t>{a.net().LocalClientId(), b.net().LocalClientId()}));
    {
        // SharedInstance answers for the current World, so without this scope the check would read
        // the server's level manager again.
        engine::World::Scope clientScope(*a.world);
        EXPECT_EQ(LevelManager::SharedInstance()->mode, Korvel::GameManager::Mode::NORMAL)
            << "the level settings reach the client";
    }
}

// The two lookups differ. The one with a prefab id reads only the cache and gives null on a miss;
// the one without it searches the World's boards and stores what it finds.
TEST_F(Connections, TheBoardCacheFillsOnAMiss) {
    Process& server = h.Start("server", "Server", ServerSets());
    h.Seconds(0.1);
    engine::World::Scope scope(*server.world);
    auto& object = server.world->CreateObject("board");
    auto& board = object.AddComponent<Puzzle>();
    // Match id, owner and prefab id identify the board; the lookups below name it by these values.
    board.matchId = net::FixedString64("m-1");
    board.puzzleOwnerId = 42;
    board.puzzlePrefabId = net::FixedString32("puzzle_16_a");
    LevelManager& levels = *LevelManager::SharedInstance();
    EXPECT_EQ(levels.GetPuzzle("m-1", ObjectId{42}, net::FixedString32("puzzle_16_a")), nullptr)
        << "not cached yet";
    EXPECT_EQ(levels.GetPuzzle(net::FixedString64("m-1"), ObjectId{42}), &board);
    EXPECT_EQ(levels.puzzles.size(), 1u);
    EXPECT_EQ(levels.GetPuzzle(net::FixedString64("m-1"), ObjectId{42}), &board);
    EXPECT_EQ(levels.puzzles.size(), 1u) << "the second call is served from the cache";
    // The same call that gave null at the start now succeeds, because the lookup without a prefab
    // id has filled the cache.
    EXPECT_EQ(levels.GetPuzzle("m-1", ObjectId{42}, net::FixedString32("puzzle_16_a")), &board);
    // The right owner in the wrong match finds nothing: both must agree.
    EXPECT_EQ(levels.GetPuzzle(net::FixedString64("m-2"), ObjectId{42}), nullptr);
}

// Checks the way back in order: the connection drops, the menu scene loads, and only then does the
// player become host again.
TEST_F(Connections, APlayerWhoLosesTheGameServerReturnsToAWorkingMenuHost) {
    Process& server = h.Start("server", "Server", ServerSets());
    h.Seconds(0.2);
    Process& player = h.Start("player", "Client", ClientSets("BATTLE"));
    ASSERT_TRUE(h.Until([&] { return player.net().IsConnectedClient() && player.scene() == "Server"; }));
    // Stops the whole server process, so the player has to notice the loss by itself; the wait
    // below allows 15 seconds for it.
    h.Stop(server);
    ASSERT_TRUE(h.Until([&] { return player.scene() == "Menu"; }, 15));
    EXPECT_FALSE(player.net().IsHost()) << "the menu host waits for the old connection to close";
    ASSERT_TRUE(h.Until([&] { return player.net().IsHost(); }, 5));
    EXPECT_EQ(player.net().config.transport.address, "127.0.0.1");
}

// The menu runs as a host, which is a client and a server at once. That host must be fully shut
// down before the player connects to the lobby as a client.
TEST_F(Connections, ChoosingABattleModeLeavesTheMenuHostBeforeConnectingToTheLobby) {
    auto sets = ServerSets();
    // The lobby needs a configuration for the chosen mode; this one describes BATTLE for two
    // players.
    sets.emplace_back("lobbyConfigurations", R"([{"mode": "BATTLE", "PvP": 2, "port": 9001}])");
    h.Start("lobby", "Lobby", sets);
    Process& player = h.Start("player", "Menu", ClientSets("NONE"));
    ASSERT_TRUE(h.Until([&] { return player.scene() == "Menu" && player.net().IsHost(); }));
    // Runs as a coroutine on the player's own set-up object, so it advances with the frames
    // stepped below.
    player.setup->StartRoutine(player.setup->InitializeGameMode(Korvel::GameManager::Mode::BATTLE));
    // Set inside the wait, because the overlap would be a passing state: a client that is no
    // longer host while a shutdown is still going on. Checking only at the end would miss it.
    bool overlapped = false;
    ASSERT_TRUE(h.Until([&] {
        if (player.net().IsClient() && !player.net().IsHost() && player.net().ShutdownInProgress())
            overlapped = true;
        return player.net().IsConnectedClient() && !player.net().IsHost();
    }));
    EXPECT_FALSE(overlapped);
    ASSERT_TRUE(h.Until([&] { return player.scene() == "Lobby"; }));
}

}  // namespace
