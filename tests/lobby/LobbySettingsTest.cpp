// The lobby's settings and the command line it gives its game servers.

#include "backend/SecurityManager.h"
#include "core/LobbyConfiguration.h"
#include "core/SetupSettings.h"
#include "core/SetupUI.h"
#include "lobby/GameServerStarter.h"

#include <engine/World.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using PPC = Korvel::GameManager::PuzzlePieceCount;

// Reading and writing do not mirror each other. DISABLED reads as one player, yet writing 1 stores
// ONE_PLAYER, so carrying a disabled configuration's count through PvP() and SetPvP() turns it
// into a one-player one. Counts outside 1 to 5 are not refused on writing: 0 and 6 both become
// ONE_PLAYER.
TEST(LobbyConfiguration, PvPReadsPlayersFromThePieceCountAndWritesThePieceCountOfPlayers) {
    const std::vector<std::pair<PPC, int>> reads = {{PPC::ONE_PLAYER, 1},   {PPC::TWO_PLAYER, 2},
                                                    {PPC::THREE_PLAYER, 3}, {PPC::FOUR_PLAYER, 4},
                                                    {PPC::FIVE_PLAYER, 5},  {PPC::DISABLED, 1}};
    for (auto [count, players] : reads) {
        LobbyConfiguration c;
        c._PvP = count;
        EXPECT_EQ(c.PvP(), players) << static_cast<int>(count);
    }
    const std::vector<std::pair<int, PPC>> writes = {
        {0, PPC::ONE_PLAYER},  {1, PPC::ONE_PLAYER},  {2, PPC::TWO_PLAYER}, {3, PPC::THREE_PLAYER},
        {4, PPC::FOUR_PLAYER}, {5, PPC::FIVE_PLAYER}, {6, PPC::ONE_PLAYER}};
    for (auto [players, count] : writes) {
        LobbyConfiguration c;
        c.SetPvP(players);
        EXPECT_EQ(c._PvP, count) << players;
    }
    LobbyConfiguration idle;
    // Even a billion as argument leaves the result below -1e300, so a check such as "duration
    // above a limit" stays false for an idle configuration at any ordinary limit.
    EXPECT_LT(idle.duration(1e9), -1e300) << "an idle configuration has no age";
}

// A process's command line can be read by others on the machine, so the arguments carry only
// env:PUZZLER_ACCESS, the name of the variable that holds the key. The text "the key" must not
// turn up in the list.
TEST(LobbyConfiguration, TheGameServerGetsItsOptionsInOrderAndTheKeyOnlyByName) {
    GameServerLaunch launch;
    // Each file gets a --settings flag of its own, in the order of this list.
    launch.settingsFiles = {"/etc/puzzler/lobby.json", "/etc/puzzler/site.json"};
    launch.dataDir = "/var/lib/puzzler/servers/7800";
    launch.port = 7800;
    launch.mode = Korvel::GameManager::Mode::BATTLE;
    launch.players = 2;
    launch.accessKey = "the key";
    // The whole vector is compared, so an option that is added, left out or moved fails the test
    // along with one whose value is wrong.
    const std::vector<std::string> expected = {"--settings", "/etc/puzzler/lobby.json",
                                               "--settings", "/etc/puzzler/site.json",
                                               "--data-dir", "/var/lib/puzzler/servers/7800",
                                               "--role",     "Server",
                                               "-port",      "7800",
                                               "-mode",      "BATTLE",
                                               "-players",   "2",
                                               "-access",    "env:PUZZLER_ACCESS"};
    EXPECT_EQ(launch.Arguments(), expected);
}

// Members are built from top to bottom and destroyed in reverse, so the scope on the world is open
// before the object and its components are made and closes after target is gone. Settings go in
// through target and are read back from setup.
class LobbySettings : public ::testing::Test {
  protected:
    engine::World world;
    engine::World::Scope scope{world};
    engine::GameObject& object = world.CreateObject("SetupUI");
    SecurityManager& security = object.AddComponent<SecurityManager>();
    SetupUI& setup = object.AddComponent<SetupUI>();
    SettingsTarget target{setup, security};
};

TEST_F(LobbySettings, ConfigurationsReadTheirFieldsAndRefuseWhatTheLobbyCouldNotServe) {
    // Each entry leaves something out to show its default: the first has no active and stays
    // inactive, the second has no PvP and gets ONE_PLAYER. The number 3 in the text arrives as
    // THREE_PLAYER.
    SetupSettings::ApplyText(target, "lobbyConfigurations",
                             R"([{"mode": "BATTLE_TIMED", "PvP": 3, "port": 7810, "maxPlayersPerServer": 6},
                                 {"mode": "BATTLE", "active": true, "port": 7000, "fleet": "puzzler-battle"}])");
    // An assertion rather than an expectation, since the lines below index the list.
    ASSERT_EQ(setup.lobbyConfigurations.size(), 2u);
    const LobbyConfiguration& timed = setup.lobbyConfigurations[0];
    EXPECT_EQ(timed.mode, Korvel::GameManager::Mode::BATTLE_TIMED);
    EXPECT_EQ(timed._PvP, PPC::THREE_PLAYER);
    EXPECT_EQ(timed.port, 7810);
    EXPECT_EQ(timed.maxPlayersPerServer, 6);
    EXPECT_FALSE(timed.active);
    EXPECT_TRUE(setup.lobbyConfigurations[1].active);
    EXPECT_EQ(setup.lobbyConfigurations[1]._PvP, PPC::ONE_PLAYER);
    EXPECT_EQ(setup.lobbyConfigurations[1].fleet, "puzzler-battle");

    // Each text breaks one rule, and the fragment beside it must be in the message, so a refusal
    // for some other reason does not pass. Mode names are case-sensitive, 70000 is above the
    // highest port 65535, an active configuration must name its port, and a misspelt member is an
    // error instead of being ignored.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {R"({"mode": "BATTLE"})", "needs a list"},
        {R"([{"PvP": 2}])", "needs a mode"},
        {R"([{"mode": "NONE"}])", "name of a game mode"},
        {R"([{"mode": "battle"}])", "name of a game mode"},
        {R"([{"mode": "BATTLE", "PvP": 9}])", "PvP needs"},
        {R"([{"mode": "BATTLE", "port": 70000}])", "port needs"},
        {R"([{"mode": "BATTLE", "maxPlayersPerServer": 0}])", "maxPlayersPerServer needs"},
        {R"([{"mode": "BATTLE", "active": true}])", "needs its port"},
        {R"([{"mode": "BATTLE", "flet": "f"}])", "has no member flet"},
        {R"([{"mode": "BATTLE", "fleet": 3}])", "fleet needs"},
        {R"([{"mode": "BATTLE", "fleet": "Battle Fleet"}])", "fleet needs"},
    };
    for (auto& [text, why] : refused) {
        // ADD_FAILURE is reached only when the text was accepted. An exception of another type is
        // not caught here and fails the test as well.
        try {
            SetupSettings::ApplyText(target, "lobbyConfigurations", text);
            ADD_FAILURE() << text;
        } catch (const StartupError& e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << text << ": " << e.what();
        }
    }
    // The two entries from the accepted list must outlast all eleven refusals, so a new list has
    // to be checked to its end before it replaces the old one.
    EXPECT_EQ(setup.lobbyConfigurations.size(), 2u) << "a refused list changes nothing";
}

// Both ends may be the same port, as in 9000-9000. The setting keeps the text as it was given.
TEST_F(LobbySettings, APortRangeIsTwoPortsInOrder) {
    for (const char* good : {"7800-7899", "9000-9000"}) {
        SetupSettings::ApplyText(target, "lobbyPortRange", good);
        EXPECT_EQ(setup.lobbyPortRange, good);
    }
    // In turn: ends reversed, port 0, no second port, no numbers, an end above 65535, and a
    // missing first or last port.
    for (const char* bad : {"7899-7800", "0-10", "7800", "a-b", "7800-70000", "-7800", "7800-"}) {
        EXPECT_THROW(SetupSettings::ApplyText(target, "lobbyPortRange", bad), StartupError) << bad;
    }
}

}  // namespace

namespace {

// What the cluster's deployment ships is read by the game as it stands.
TEST_F(LobbySettings, TheAgonesDeploymentsSettingsFilesAreReadAsTheyStand) {
    // Built from the source directory fixed at compile time, so the test finds the files from any
    // working directory.
    const std::filesystem::path deploy = std::filesystem::path(PUZZLER_SOURCE_DIR) / "deploy" / "agones";
    SetupSettings::ApplyFile(target, deploy / "lobby.json");
    EXPECT_EQ(setup.lobbyStarter, "agones");
    ASSERT_EQ(setup.lobbyConfigurations.size(), 3u);
    for (const LobbyConfiguration& c : setup.lobbyConfigurations)
        EXPECT_FALSE(c.fleet.empty()) << Korvel::ToString(c.mode);
    // Applied on top of lobby.json in the same target, so the starter checked at the end still
    // comes from the first file.
    SetupSettings::ApplyFile(target, deploy / "server.json");
    EXPECT_TRUE(setup.agonesSdk);
    // An unknown starter name throws and must leave the earlier value in place.
    EXPECT_THROW(SetupSettings::ApplyText(target, "lobbyStarter", "docker"), StartupError);
    EXPECT_EQ(setup.lobbyStarter, "agones");
}

}  // namespace
