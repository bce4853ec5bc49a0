#include "app/Roles.h"
#include "backend/SecurityManager.h"
#include "core/SceneDetection.h"
#include "core/SetupSettings.h"
#include "core/SetupUI.h"
#include "core/StandInNetwork.h"

#include <engine/AtomicFile.h>
#include <http/HttpClient.h>

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include "support/WorldStepper.h"

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

using Mode = Korvel::GameManager::Mode;
using PPM = Korvel::GameManager::PlayersPerMatch;

// One puzzler process in a World on the virtual clock, with the shipped default settings.
class Process {
  public:
    // The stepper must outlive the Process, since the destructor calls it again; the tests declare
    // the stepper first. No frame runs here, so a test can still write key files or change
    // settings before the role starts.
    Process(testing_support::WorldStepper& stepper, std::vector<std::string> args, LaunchOptions options = {})
        : stepper_(stepper) {
        engine::WorldOptions o;
        o.name = "process";
        // Sharing the stepper's clock is what lets a test pass seconds of process time without
        // waiting for them.
        o.clock = stepper.clockPtr();
        o.seed = 7;
        o.commandLine = std::move(args);
        o.resourceRoot = std::filesystem::path(PUZZLER_SOURCE_DIR) / "data";
        // The process id keeps test programs running side by side apart, and the counter does so
        // for several Processes in one program, for example startup-4242-1 and startup-4242-2.
        o.dataDir = std::filesystem::path(::testing::TempDir()) /
                    ("startup-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_));
        // Process ids are reused, so a folder left by an earlier run could bring its key or player
        // file into this one.
        std::filesystem::remove_all(o.dataDir);
        // Copied before the options are moved into the World; afterwards o.dataDir can no longer
        // be relied on.
        dataDir = o.dataDir;
        world = std::make_unique<engine::World>(std::move(o));
        stepper.Add(*world);
        engine::World::Scope scope(*world);
        if (!options.installNetwork)
            options.installNetwork = InstallStandInNetwork;
        auto startup = BuildProcess(*world, options);
        setup = &startup.setup;
        security = &startup.security;
        // Looked up after BuildProcess, which is given the installer that provides the network.
        net = world->GetService<StandInNetwork>();
    }
    // The body runs before the members are destroyed, so the stepper lets go of the World while it
    // still exists.
    ~Process() { stepper_.Remove(*world); }

    // Owns the World. The pointers below are borrowed from it and end with it.
    std::unique_ptr<engine::World> world;
    SetupUI* setup = nullptr;
    SecurityManager* security = nullptr;
    StandInNetwork* net = nullptr;
    std::filesystem::path dataDir;

    std::string Scene() { return world->scenes().activeScene().name(); }
    // Writes a key file in this process's data folder and points keyPath at it.
    void WriteKey(const std::string& name, const std::string& key) {
        // Encrypted with this process's own key and IV, so the process can read it back. The
        // key-file test writes its damaged file directly to get around this step.
        engine::WriteFileAtomically(dataDir / name, security->AESEncryption(key));
        setup->keyPath = dataDir.string() + "/";
    }

  private:
    testing_support::WorldStepper& stepper_;
    // Shared by all Process objects of the program; it is raised before use, so the first folder
    // gets number 1.
    static inline int counter_ = 0;
};

TEST(GameFlags, ReadsTheFourFlagsAndRefusesBadValues) {
    // The trailing "other" belongs to no flag and is passed over without an error.
    auto f = GameFlags::Parse(
        {"-port", "7001", "-players", "3", "-mode", "BATTLE_TIMED", "-access", "k", "other"});
    EXPECT_EQ(f.port, 7001);
    EXPECT_EQ(f.players, 3);
    EXPECT_EQ(f.mode, Mode::BATTLE_TIMED);
    EXPECT_EQ(f.access, "k");
    EXPECT_EQ(GameFlags::Parse({"-mode", "7"}).mode, Mode::BATTLE_TIMED) << "a mode by its number";
    // An absent flag stays empty, so it can be told apart from one given with a value.
    EXPECT_FALSE(GameFlags::Parse({}).port.has_value());

    ::setenv("PUZZLER_TEST_ACCESS", "from-env", 1);
    // With the env: prefix the key is taken from the named variable, so it need not appear on the
    // command line itself.
    EXPECT_EQ(GameFlags::Parse({"-access", "env:PUZZLER_TEST_ACCESS"}).access, "from-env");

    // Covers text for a number, ports outside 0 to 65535, seats outside 1 to 5, an unknown or
    // wrongly cased mode, a flag with its value missing, and an environment variable that is not
    // set.
    const std::vector<std::vector<std::string>> bad = {
        {"-port", "x"},
        {"-port", "70000"},
        {"-port", "-1"},
        {"-players", "two"},
        {"-players", "0"},
        {"-players", "6"},
        {"-mode", "battle"},
        {"-mode", "42"},
        {"-port"},
        {"-mode", "NORMAL", "-access"},
        {"-access", "env:PUZZLER_TEST_UNSET_VARIABLE"},
    };
    for (auto& args : bad)
        EXPECT_THROW(GameFlags::Parse(args), StartupError) << args[0];
}

TEST(Startup, EveryRoleReachesItsSceneWithItsNetworkRole) {
    struct Case {
        std::string role;
        std::string scene;
        bool server, host;
        int frameRate;
    };
    // Roles that are hosts, and the client, run at 60 frames; the server-only roles run at 30. A
    // client enters no scene and starts no network by itself, hence its empty scene name.
    const Case cases[] = {
        {"Host", "Host", true, true, 60},       {"Menu", "Menu", true, true, 60},
        {"Trainee", "Trainee", true, true, 60}, {"Lobby", "Lobby", true, false, 30},
        {"Shop", "Shop", true, false, 30},      {"Client", "", false, false, 60},
        {"Server", "Server", true, false, 30},
    };
    for (auto& c : cases) {
        testing_support::WorldStepper stepper;
        LaunchOptions o;
        o.role = c.role;
        // With useTestServer the server roles start with neither a key file nor -access, and
        // Server even without a mode. The client key is still set, as a server role without one
        // refuses to start in the tests below.
        o.sets = {{"useTestServer", "true"}, {"clientAccessKey", "client-key"}};
        Process p(stepper, {}, o);
        // The single-frame tests below look at the network only; the scene is read after a second
        // frame.
        stepper.Frame();
        stepper.Frame();
        EXPECT_EQ(p.Scene(), c.scene) << c.role;
        EXPECT_EQ(p.net->IsServer(), c.server) << c.role;
        EXPECT_EQ(p.net->IsHost(), c.host) << c.role;
        EXPECT_EQ(p.world->application().targetFrameRate, c.frameRate) << c.role;
        EXPECT_FALSE(p.world->QuitRequested()) << c.role;
    }
}

TEST(Startup, BackEndRolesWithoutAnAddressEmbedOneThatAnswers) {
    struct Case {
        std::string role;
        std::string oradelUrl;
        bool embedded;
    };
    // Only Menu with an empty address embeds a back end. Client and Lobby keep the empty address,
    // and an address that was given is left as it is.
    const Case cases[] = {
        {"Menu", "", true},
        {"Client", "", false},
        {"Lobby", "", false},
        {"Menu", "http://backend.test/", false},
    };
    for (const Case& c : cases) {
        testing_support::WorldStepper stepper;
        LaunchOptions o;
        o.role = c.role;
        o.sets = {{"oradelUrl", c.oradelUrl}};
        Process p(stepper, {}, o);
        if (!c.embedded) {
            EXPECT_EQ(p.setup->oradelUrl, c.oradelUrl) << c.role;
            continue;
        }
        // No frame has run yet: the embedded back end has its address by the time the constructor
        // returns.
        const std::string url = p.setup->oradelUrl;
        // The closing slash matters, because the request path is appended directly to this
        // address.
        ASSERT_TRUE(url.starts_with("http://127.0.0.1:") && url.ends_with("/")) << url;
        engine::World::Scope scope(*p.world);
        std::optional<http::Response> answer;
        http::HttpClient::Of(*p.world).Get(url + "index.cfm?event=puzzle.available",
                                           [&](http::Response r) { answer = std::move(r); });
        // The answer comes in real time; the World is stepped until it has.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The limit uses the real clock; the World's own clock moves only with Frame and could not
        // tell how long the answer really takes.
        while (!answer && std::chrono::steady_clock::now() < end) {
            stepper.Frame();
            // Lets real time pass between frames, so the loop does not keep a processor busy while
            // it waits.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->ok()) << answer->status << " " << answer->error;
        EXPECT_FALSE(answer->body.empty());
    }
}

TEST(Startup, AServerRoleWithoutTheMatchingAccessKeyQuits) {
    struct Case {
        std::string role, keyFile, key, access;
        // -1 means the process must keep running; any other value is the exit code it must quit
        // with.
        int exit;
    };
    // An empty key never matches: the third Server case has an empty key file and no -access and
    // still quits. The fourth has no key file at all. "server" as access for the lobby shows that
    // knowing the role's file name does not help.
    const Case cases[] = {
        {"Server", "server", "good", "good", -1},
        {"Server", "server", "good", "WRONG", 1},
        {"Server", "server", "", "", 1},
        {"Server", "", "", "anything", 1},
        {"Lobby", "lobby", "lobby-key", "lobby-key", -1},
        {"Lobby", "lobby", "lobby-key", "server", 1},
        {"Shop", "shop", "shop-key", "shop-key", -1},
        {"Shop", "shop", "shop-key", "", 1},
    };
    for (auto& c : cases) {
        testing_support::WorldStepper stepper;
        LaunchOptions o;
        o.role = c.role;
        // Set in each case so that a missing client key, an error of its own, cannot be the reason
        // for quitting. The mode in the arguments does the same for the seats.
        o.sets = {{"clientAccessKey", "client-key"}};
        std::vector<std::string> args = {"-port", "7001", "-mode", "BATTLE"};
        // An empty access leaves the flag out altogether instead of passing an empty value.
        if (!c.access.empty())
            args.insert(args.end(), {"-access", c.access});
        Process p(stepper, args, o);
        if (!c.keyFile.empty())
            p.WriteKey(c.keyFile, c.key);
        stepper.Frame();
        stepper.Frame();
        std::string label = c.role + " key '" + c.key + "' access '" + c.access + "'";
        if (c.exit < 0) {
            EXPECT_FALSE(p.world->QuitRequested()) << label;
            EXPECT_TRUE(p.net->IsServer()) << label;
            // For these three roles the scene has the same name as the role.
            EXPECT_EQ(p.Scene(), c.role) << label;
        } else {
            EXPECT_TRUE(p.world->QuitRequested()) << label;
            EXPECT_EQ(p.world->application().exitCode, c.exit) << label;
            // A refused role must not have opened its port, not even for the frames stepped here.
            EXPECT_FALSE(p.net->IsListening()) << label;
        }
    }
}

TEST(Startup, TheGameServerReadsItsCommandLine) {
    struct Case {
        std::vector<std::string> args;
        PPM players;
        int pieces;
        float detection;
        std::uint16_t port;
    };
    // The piece count follows the seats, not the mode: 1 seat gives 48, 2 give 25, 3 give 16 and 5
    // give 9, so BATTLE_JIGSAW with two players has 25. The detection timeout follows the mode: 10
    // for the online modes, 1 for the offline ones. Without -port the port is 0.
    const Case cases[] = {
        {{"-players", "1", "-mode", "BATTLE"}, PPM::ONE_PLAYER, 48, 10.0f, 0},
        {{"-players", "3", "-mode", "TIMED", "-port", "7123"}, PPM::THREE_PLAYER, 16, 1.0f, 7123},
        {{"-players", "2", "-mode", "BATTLE_JIGSAW"}, PPM::TWO_PLAYER, 25, 10.0f, 0},
        {{"-players", "5", "-mode", "NORMAL"}, PPM::FIVE_PLAYER, 9, 1.0f, 0},
        // Without -players a match seats what the mode seats.
        {{"-mode", "BATTLE"}, PPM::TWO_PLAYER, 25, 10.0f, 0},
        {{"-mode", "BATTLE_TIMED"}, PPM::THREE_PLAYER, 16, 10.0f, 0},
        {{"-mode", "NORMAL"}, PPM::ONE_PLAYER, 48, 1.0f, 0},
    };
    for (auto& c : cases) {
        testing_support::WorldStepper stepper;
        LaunchOptions o;
        o.role = "Server";
        o.sets = {{"clientAccessKey", "client-key"}};
        auto args = c.args;
        // The same key goes on the command line and into the key file, so each case passes the
        // access check and gets as far as its settings.
        args.insert(args.end(), {"-access", "k"});
        Process p(stepper, args, o);
        p.WriteKey("server", "k");
        stepper.Frame();
        EXPECT_EQ(p.setup->playersPerMatch, c.players);
        EXPECT_EQ(p.setup->serverPvP(), c.pieces);
        EXPECT_FLOAT_EQ(p.setup->playerDetectionTimeout, c.detection);
        EXPECT_EQ(p.net->Port(), c.port);
        // A game server has its connections approved; the menu host, further down, has approval
        // switched off.
        EXPECT_TRUE(p.net->approvalEnabled());
        EXPECT_FALSE(p.world->QuitRequested());
    }
}

TEST(Startup, AServerRoleThatWouldAdmitNobodyOrSeatNobodyIsAStartupError) {
    struct Case {
        std::string role;
        std::vector<std::pair<std::string, std::string>> sets;
        std::vector<std::string> args;
    };
    // The first three lack the client access key, so no client could be admitted. The last has it
    // but names no mode and no -players, which leaves no seats.
    const Case cases[] = {
        {"Server", {}, {"-mode", "BATTLE", "-access", "k"}},
        {"Lobby", {}, {"-access", "k"}},
        {"Shop", {}, {"-access", "k"}},
        {"Server", {{"clientAccessKey", "client-key"}}, {"-access", "k"}},  // mode NONE seats nobody
    };
    for (auto& c : cases) {
        testing_support::WorldStepper stepper;
        LaunchOptions o;
        o.role = c.role;
        o.sets = c.sets;
        Process p(stepper, c.args, o);
        // All three key files are written, so whichever role runs finds a key that matches -access
        // and the settings are the only reason left to quit.
        for (const char* file : {"server", "lobby", "shop"})
            p.WriteKey(file, "k");
        stepper.Frame();
        EXPECT_TRUE(p.world->QuitRequested()) << c.role;
        EXPECT_EQ(p.world->application().exitCode, kExitStartupError) << c.role;
        EXPECT_FALSE(p.net->IsListening()) << c.role;
    }
}

TEST(Startup, KeyFilesAreReadEncryptedAndADamagedOneIsAStartupError) {
    testing_support::WorldStepper stepper;
    LaunchOptions o;
    o.role = "Server";
    o.sets = {{"clientAccessKey", "client-key"}};
    Process p(stepper, {"-mode", "BATTLE", "-access", "k"}, o);
    // Done by hand because WriteKey would encrypt the text; here the file must exist but hold
    // something that does not decrypt. The access key itself plays no part in the failure.
    p.setup->keyPath = p.dataDir.string() + "/";
    engine::WriteFileAtomically(p.dataDir / "server", "not an encrypted key");
    stepper.Frame();
    EXPECT_TRUE(p.world->QuitRequested());
    EXPECT_EQ(p.world->application().exitCode, kExitStartupError);
}

TEST(Startup, TestServerKeepsModeAndSeatsAndTakesItsPort) {
    for (bool test : {false, true}) {
        testing_support::WorldStepper stepper;
        LaunchOptions o;
        o.role = "Menu";
        // Settings arrive as text, the enumerations by name, and are converted when applied.
        o.sets = {{"useTestServer", test ? "true" : "false"},
                  {"testServerListenPort", "9100"},
                  {"mode", "BATTLE"},
                  {"playersPerMatch", "THREE_PLAYER"}};
        Process p(stepper, {}, o);
        stepper.Frame();
        // Without the test server the configured mode and seats are dropped back to NONE and
        // DISABLED. With it they are kept, and both ports become the listen port 9100 in place of
        // 7777 and 7775.
        EXPECT_EQ(p.setup->mode, test ? Mode::BATTLE : Mode::NONE);
        EXPECT_EQ(p.setup->playersPerMatch, test ? PPM::THREE_PLAYER : PPM::DISABLED);
        EXPECT_EQ(p.setup->lobbyPort, test ? 9100 : 7777);
        EXPECT_EQ(p.setup->shopPort, test ? 9100 : 7775);
        // Expected in both passes: the cache lies in the process's own data folder whether or not
        // the test server is on.
        EXPECT_EQ(p.setup->shopCache, (p.dataDir / "chain.json").string());
    }
}

TEST(Startup, AClientConnectsToTheShopOrTheLobbyWithItsProtectedPayload) {
    for (Mode m : {Mode::SHOP, Mode::BATTLE}) {
        testing_support::WorldStepper stepper;
        Process p(stepper, {});
        p.setup->clientAccessKey = "client-key";
        p.setup->address = "0x00000000000000000000000000000000000000aa";
        engine::World::Scope scope(*p.world);
        // StartClient is called directly with no frame stepped, so the port and payload must be in
        // place when it returns. SHOP goes to the shop port, BATTLE to the lobby port.
        ASSERT_TRUE(p.setup->StartClient(m));
        EXPECT_EQ(p.net->Port(), m == Mode::SHOP ? 7775 : 7777);
        Message sent = Message::FromBytes(p.net->lastPayload);
        EXPECT_EQ(sent.mode, m);
        EXPECT_EQ(sent.address, p.setup->address);
        // The payload carries the client key encrypted, and decrypting it with the same security
        // settings gives it back.
        EXPECT_EQ(p.security->AESDecryption(sent.access), "client-key");
        std::string json(p.net->lastPayload.begin(), p.net->lastPayload.end());
        // Position 1 is right after the opening brace, so clientId must come first and address
        // second.
        EXPECT_EQ(json.find("\"clientId\":0,\"address\""), 1u) << json;
    }
}

TEST(Startup, InitializeGameModeSetsTheTableAndOnlineModesReconnectAfterTheHostStopped) {
    struct Case {
        Mode mode;
        bool displayScore, enabledScoring, allowGLYX;
        PPM players;
        bool useAgents, online;
    };
    const Case cases[] = {
        {Mode::NORMAL, false, false, false, PPM::ONE_PLAYER, false, false},
        {Mode::JIGSAW, false, false, false, PPM::ONE_PLAYER, false, false},
        {Mode::TIMED, true, true, false, PPM::THREE_PLAYER, true, false},
        {Mode::BIG_BATTLE_HOST, true, true, false, PPM::FIVE_PLAYER, true, false},
        {Mode::BATTLE, false, true, true, PPM::TWO_PLAYER, true, true},
        {Mode::BATTLE_TIMED, false, true, true, PPM::THREE_PLAYER, true, true},
        {Mode::BATTLE_JIGSAW, false, false, true, PPM::THREE_PLAYER, true, true},
    };
    for (auto& c : cases) {
        testing_support::WorldStepper stepper;
        LaunchOptions o;
        o.role = "Menu";
        Process p(stepper, {}, o);
        // Two frames bring the menu up as a host in its scene, the state from which a player picks
        // a mode.
        stepper.Frame();
        stepper.Frame();
        ASSERT_EQ(p.Scene(), "Menu");
        ASSERT_TRUE(p.net->IsHost());
        p.setup->StartRoutine(p.setup->InitializeGameMode(c.mode));
        stepper.Frame();
        EXPECT_EQ(p.setup->mode, c.mode);
        EXPECT_EQ(p.setup->displayScore, c.displayScore);
        EXPECT_EQ(p.setup->enabledScoring, c.enabledScoring);
        EXPECT_EQ(p.setup->allowGLYXMode, c.allowGLYX);
        EXPECT_EQ(p.setup->playersPerMatch, c.players);
        EXPECT_EQ(p.setup->useAgents, c.useAgents);
        // Offline modes keep the running host and change to the Host scene one frame later; online
        // modes have to leave it and connect to a server.
        if (!c.online) {
            stepper.Frame();
            EXPECT_EQ(p.Scene(), "Host");
            continue;
        }
        EXPECT_FALSE(p.net->IsListening()) << "the menu host is stopped first";
        // The one start is the menu host's own, so the client has not been started yet at this
        // point.
        EXPECT_EQ(p.net->starts, 1);
        // The client connects within this 0.6 seconds and not in the frame that stops the host.
        stepper.Seconds(0.6);
        EXPECT_TRUE(p.net->IsClient());
        EXPECT_FALSE(p.net->IsServer());
        EXPECT_EQ(p.net->Port(), 7777);
        // The lobby learns the chosen mode from the payload sent on connecting.
        EXPECT_EQ(Message::FromBytes(p.net->lastPayload).mode, c.mode);
    }

    testing_support::WorldStepper stepper;
    Process p(stepper, {});
    // Set to true first, so that a reset to the default would be noticed below.
    p.setup->enabledScoring = true;
    p.setup->StartRoutine(p.setup->InitializeGameMode(Mode::BIG_BATTLE));
    // No frame is stepped, so the routine must have stored the mode before its first wait.
    EXPECT_EQ(p.setup->mode, Mode::BIG_BATTLE) << "BIG_BATTLE only records the mode";
    EXPECT_TRUE(p.setup->enabledScoring);
    EXPECT_EQ(p.setup->playersPerMatch, PPM::DISABLED);
}

TEST(Startup, WaitForHostRestartsTheMenuHostOnlyOnceTheShutdownHasEnded) {
    testing_support::WorldStepper stepper;
    LaunchOptions o;
    o.role = "Menu";
    Process p(stepper, {}, o);
    stepper.Frame();
    // At 60 frames a second, 180 frames are three seconds, which puts the end of the shutdown
    // between the first look at 2 seconds and the second at 4.
    p.net->shutdownFrames = 180;  // a transport that takes three seconds to close
    p.net->Shutdown(false);
    p.setup->WaitForHost(2);
    stepper.Seconds(2.1);
    EXPECT_FALSE(p.net->IsListening()) << "still shutting down at the first look";
    // Now at 3.9 seconds: the shutdown ended at 3, but nothing restarts between looks.
    stepper.Seconds(1.8);
    EXPECT_FALSE(p.net->IsListening());
    // At 4.1 seconds the look at 4 has found the network closed and started the host.
    stepper.Seconds(0.2);
    EXPECT_TRUE(p.net->IsHost()) << "the second look, two seconds later, restarts the host";
    EXPECT_EQ(p.net->Address(), "127.0.0.1") << "the menu host listens on loopback only";
    EXPECT_FALSE(p.net->approvalEnabled());
}

TEST(Startup, PlayerDataIsReadFromItsEncryptedFile) {
    testing_support::WorldStepper stepper;
    Process p(stepper, {});
    engine::World::Scope scope(*p.world);
    EXPECT_EQ(p.setup->GetPlayerData().address, "") << "no file reads as a new record";
    // The record's own default, the text "0", and not an empty string.
    EXPECT_EQ(p.setup->GetPlayerData().balance, "0");
    PlayerData d;
    d.address = "0x1234567890123456789012345678901234567890";
    d.balance = "5000000000000000000";
    // The file holds the record's JSON encrypted as a whole. The next call already returns the new
    // values, so the file is read again each time and not kept from the first call.
    engine::WriteFileAtomically(p.setup->PlayerDataPath(), p.security->AESEncryption(d.ToJson()));
    EXPECT_EQ(p.setup->GetPlayerData().address, d.address);
    EXPECT_EQ(p.setup->GetPlayerData().balance, d.balance);
    engine::WriteFileAtomically(p.setup->PlayerDataPath(), "garbage");
    // A damaged file must not pass for a new player with an empty record. The kind of exception is
    // left open.
    EXPECT_ANY_THROW(p.setup->GetPlayerData());
}

TEST(Settings, TheShippedDefaultsAreTheCodesDefaultsAndTheFileNamesEverySetting) {
    engine::World world({.name = "s",
                         .clock = std::make_shared<engine::VirtualClock>(),
                         .dataDir = testing_support::FreshTempDir("settings")});
    engine::World::Scope scope(world);
    auto& object = world.CreateObject("o");
    // The components are added by hand, without BuildProcess, so they hold nothing but the
    // defaults written in the code.
    auto& security = object.AddComponent<SecurityManager>();
    auto& setup = object.AddComponent<SetupUI>();
    SettingsTarget t{setup, security};
    // Taken before the file is applied; afterwards the code's defaults can no longer be seen.
    const std::string before = SetupSettings::ToJson(t, false);
    SetupSettings::ApplyFile(t, std::filesystem::path(PUZZLER_SOURCE_DIR) / "data/settings/default.json");
    const std::string after = SetupSettings::ToJson(t, false);
    // Cuts the text at the security key, so that entry and whatever follows it stay out of the
    // comparison. Settings written after it would not be compared.
    auto withoutSecurity = [](std::string s) { return s.substr(0, s.find("\"securityKey\"")); };
    EXPECT_EQ(withoutSecurity(before), withoutSecurity(after));
    // The file has to supply a key and IV of full length, as a short key is refused further down.
    EXPECT_EQ(security.key.size(), 32u);
    EXPECT_EQ(security.iv.size(), 16u);
    // The second argument of ToJson turns masking on; the two comparisons above ran without it.
    EXPECT_EQ(SetupSettings::ToJson(t, true).find(security.key), std::string::npos) << "secrets are masked";
    EXPECT_NE(SetupSettings::Describe(t).find("------------Server Settings------------"), std::string::npos);

    SetupSettings::ApplyText(t, "lobbyPort", "7000");
    SetupSettings::ApplyText(t, "mode", "BATTLE");
    SetupSettings::ApplyText(t, "oradelUrl", "http://127.0.0.1:9/");
    // A setting with several members takes JSON text, and a member name it does not know is
    // refused, as OTHER below.
    SetupSettings::ApplyText(t, "contractAddresses", R"({"GLYX":"0xa","TESSRA":"0xb"})");
    EXPECT_EQ(setup.lobbyPort, 7000);
    EXPECT_EQ(setup.mode, Korvel::GameManager::Mode::BATTLE);
    EXPECT_EQ(setup.oradelUrl, "http://127.0.0.1:9/");
    EXPECT_EQ(setup.contractAddresses.TESSRA, "0xb");
    // Beyond wrong types and unknown names this covers the limits: 70000 does not fit a port,
    // 18446744073709551615 is the largest unsigned 64-bit number, and 1e300 is beyond a float.
    // Connections of 0 and 4096, 101 cycles, a timeout of 0 and a negative one are numbers, but
    // out of range.
    const std::pair<const char*, const char*> bad[] = {
        {"lobbyPort", "70000"},
        {"lobbyPort", "x"},
        {"gameTimeout", "18446744073709551615"},
        {"maxPlayerDetectionTimeout", "1e300"},
        {"useAgents", "yes"},
        {"mode", "battle"},
        {"noSuchSetting", "1"},
        {"securityKey", "short"},
        {"contractAddresses", R"({"OTHER":"x"})"},
        {"maxConnections", "0"},
        {"maxConnections", "4096"},
        {"gameCycles", "101"},
        {"connectTimeout", "0"},
        {"oradelTimeout", "-5"},
    };
    for (auto [name, value] : bad)
        EXPECT_THROW(SetupSettings::ApplyText(t, name, value), StartupError) << name << "=" << value;
    // One number and one enumeration, as each is converted in its own way and could put the
    // rejected text into its message.
    for (auto [name, value] : {std::pair{"lobbyPort", "secret-1"}, std::pair{"mode", "secret-2"}}) {
        try {
            SetupSettings::ApplyText(t, name, value);
            // Reached only when nothing was thrown; without it an accepted value would pass
            // unnoticed.
            ADD_FAILURE() << name;
        } catch (const StartupError& e) {
            const std::string message = e.what();
            // The message must still name the setting, so that the person starting the process can
            // find the wrong entry.
            EXPECT_NE(message.find(name), std::string::npos) << message;
            EXPECT_EQ(message.find(value), std::string::npos) << "values may be secrets: " << message;
        }
    }
}

}  // namespace
