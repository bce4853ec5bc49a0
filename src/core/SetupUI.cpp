/*
 * Brings the process up in its configured role and looks after its connection from then on. Start
 * prepares the settings, registers the connection handlers and hands over to one starter per role;
 * a starter opens the network first and loads its scene after that. Incoming clients are checked
 * here, but the answer comes from the role of the active scene. On the client side,
 * approvedByServer_, clientMode_ and the LobbyHandOver flag tell a refused, a lost and a
 * handed-over connection apart. Coroutines wait for the old connection to end before the same
 * networking layer is started again.
 */
#include "core/SetupUI.h"
#include "core/PauseRequest.h"
#include "core/PlayerSettings.h"
#include "core/SceneFade.h"

#include "backend/SecurityManager.h"
#include "core/GameModes.h"
#include "core/LobbyHandOver.h"
#include "core/SceneDetection.h"
#include "core/SceneRoles.h"

#include <engine/AtomicFile.h>
#include <engine/Shared.h>
#include <engine/World.h>
#include <net/NetworkError.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>
#include <algorithm>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using Korvel::GameManager;

namespace {

// Start gives every role the player rate first; the game server, lobby and shop server then lower
// it to this one.
constexpr int kServerFrameRate = 30;
constexpr int kPlayerFrameRate = 60;
// Replaces maxPlayerDetectionTimeout on a game server whose mode has quickMatchStart.
constexpr float kQuickPlayerDetectionTimeout = 1.0f;  // seconds
// Serves both as the first wait after a dropped connection and as the pause between retries while
// the network is still shutting down.
constexpr float kWaitForHostRetry = 2.0f;             // seconds
// A trainee host's match when its settings seat none: the host's own seat and one agent.
constexpr auto kTraineeSeats = Korvel::GameManager::PlayersPerMatch::TWO_PLAYER;
// With "-access env:KEY" the value is read from the variable KEY, so the key itself need not stand
// in the argument list.
constexpr const char* kEnvAccessPrefix = "env:";

// What choosing the mode sets up, from the mode's row.
void ApplyModeRules(SetupUI& setup, const Korvel::GameModeRules& rules) {
    // The mode itself is not among the copied values: both callers set it before they come here.
    setup.displayScore = rules.displayScore;
    setup.enabledScoring = rules.enabledScoring;
    setup.allowGLYXMode = rules.allowGLYXMode;
    setup.playersPerMatch = rules.playersPerMatch;
    setup.useAgents = rules.useAgents;
}

std::string ModeName(GameManager::Mode mode) {
    return std::string(Korvel::ToString(mode));
}

// The whole text must be one number. "12a" stops before the end, an empty text has no digits, and
// a number too large for long long sets ec; each gives nothing. from_chars also takes no leading
// space or plus sign.
std::optional<long long> ParseInteger(const std::string& text) {
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

}  // namespace

// Arguments other than the four flags are passed over without complaint, so other options can
// share the command line. When a flag is given twice the later value wins.
GameFlags GameFlags::Parse(const std::vector<std::string>& args) {
    GameFlags flags;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a != "-port" && a != "-players" && a != "-mode" && a != "-access")
            continue;
        // Without this test a flag in last place would read past the end of the arguments.
        if (i + 1 >= args.size())
            throw StartupError(a + " needs a value");
        // Moving i on keeps the value from being read as a flag itself: in "-port -players 3" the
        // text "-players" is the port's value and is rejected as not a number.
        const std::string& value = args[++i];
        if (a == "-port") {
            auto n = ParseInteger(value);
            // The range is tested on the long long, before the cast: 70000 is refused here instead
            // of being cut down to a different port. 0 is allowed.
            if (!n || *n < 0 || *n > 65535)
                throw StartupError("-port needs a port number, not '" + value + "'");
            flags.port = static_cast<int>(*n);
        } else if (a == "-players") {
            auto n = ParseInteger(value);
            // StartServer casts this number straight to PlayersPerMatch, so the range has to be
            // enforced here.
            if (!n || *n < 1 || *n > kMostSeats) {
                throw StartupError("-players needs a seat count from 1 to " + std::to_string(kMostSeats) +
                                   ", not '" + value + "'");
            }
            flags.players = static_cast<int>(*n);
        } else if (a == "-mode") {
            auto m = Korvel::ParseMode(value);
            if (!m)
                throw StartupError("-mode needs a game mode name or number, not '" + value + "'");
            flags.mode = *m;
        } else {
            if (value.starts_with(kEnvAccessPrefix)) {
                std::string name = value.substr(std::char_traits<char>::length(kEnvAccessPrefix));
                const char* env = std::getenv(name.c_str());
                // Only an unset variable is an error. One that is set but empty gives an empty
                // access value, which AccessRefusal later reports as not matching.
                if (!env)
                    throw StartupError("-access names the environment variable " + name +
                                       ", which is not set");
                flags.access = env;
            } else {
                flags.access = value;
            }
        }
    }
    return flags;
}

SetupUI::SetupUI() = default;
SetupUI::~SetupUI() = default;

SetupUI* SetupUI::Singleton() {
    return engine::World::Current().Shared<SetupUI>();
}

// The logic_error matters to Start, which logs that type and goes on, while a StartupError ends
// the process.
NetworkPort& SetupUI::network() const {
    auto* port = world().Shared<NetworkPort>();
    if (!port)
        throw std::logic_error("no networking layer in this World");
    return *port;
}

void SetupUI::Awake() {
    // Looked up before the claim, so an instance that fails to become the shared one still has its
    // SecurityManager. Such an instance gets neither the focus handler nor the protection from
    // scene changes below.
    securityManager = gameObject().GetComponent<SecurityManager>();
    if (!engine::ClaimShared(*this))
        return;
    world().DontDestroyOnLoad(gameObject());
    focusSubscription_ = world().application().focusChanged.Subscribe([this](bool f) { OnFocus(f); });
}

void SetupUI::OnDestroy() {
    engine::ReleaseShared(*this);
}

// The order counts: ports, mode and seats are settled before the role starts, and the handlers are
// registered before anything listens. A server role reports most failures itself and returns; the
// others throw StartupError, which ends here with exit status 2.
void SetupUI::Start() {
    auto& app = world().application();
    // 1. The log reports errors only unless the operator asked for more; 60 frames a second.
    engine::log::SetLevel(logLevelOverride.value_or(engine::log::Level::Error));
    app.targetFrameRate = kPlayerFrameRate;
    // 2.
    shopCache = (world().dataDir() / "chain.json").string();
    // The preferred hand, before any avatar takes it (PlayerConfiguration).
    Korvel::PlayerSettings::controller() = Korvel::PlayerSettings::PreferredFromPrefs(
        world().prefs(), inputDeviceType == Korvel::GameManager::InputDeviceType::XR);
    // 3.
    if (useTestServer) {
        // With both ports equal, a client reaches the test server whichever port its mode selects.
        // Mode and seats stay as configured.
        shopPort = testServerListenPort;
        lobbyPort = testServerListenPort;
    } else if (sceneToLoad == SceneToLoad::Trainee) {
        // A trainee host seats the agents it trains: its mode and seats stay, and with none set its match
        // is the host's own seat and one agent.
        if (playersPerMatch == PlayersPerMatch::DISABLED)
            playersPerMatch = kTraineeSeats;
    } else {
        // Outside test and trainee set-ups the configured mode and seats do not count. They come
        // later from soloMode, the menu or the command line, and StartServer takes DISABLED as the
        // sign to ask the mode for its seat count.
        mode = Mode::NONE;
        playersPerMatch = PlayersPerMatch::DISABLED;
    }
    try {
        // 4.
        NetworkPort& net = network();
        // On for every role at first; StartHost switches it off again for the local host.
        net.SetConnectionApproval(true);
        net.SetApprovalHandler(
            [this](const ApprovalRequest& r, std::function<void(ApprovalResponse)> respond) {
                ApprovalCheck(r, std::move(respond));
            });
        net.SetConnectedHandler([this](std::uint64_t id) { onClientConnected(id); });
        net.SetDisconnectedHandler([this](std::uint64_t id) { onClientDisconnect(id); });
        net.SetTimeouts(connectTimeout, peerTimeout);
        // 5.
        app.screenNeverSleeps = true;
        // 6.
        switch (sceneToLoad) {
            case SceneToLoad::Host:
                if (soloMode) {
                    // A solo match starts as if its mode had been chosen in the menu.
                    mode = *soloMode;
                    ApplyModeRules(*this, Korvel::RulesOf(mode));
                }
                StartLocalHost(SceneToLoad::Host);
                break;
            case SceneToLoad::Server:
                StartServer();
                break;
            case SceneToLoad::Client:
                // The mode was reset above: the plain client's comes from -mode, else from the settings
                // of a test deployment.
                if (auto flag = GameFlags::Parse(app.commandLine).mode)
                    mode = *flag;
                // True means only that the attempt has begun. A refusal or a timeout arrives
                // later, in onClientDisconnect.
                if (!StartClient(mode)) {
                    throw StartupError(
                        "the client cannot connect to " + serverAddress + " port " +
                        std::to_string(Korvel::RulesOf(mode).shopConnection ? shopPort : lobbyPort));
                }
                break;
            case SceneToLoad::Menu:
                StartLocalHost(SceneToLoad::Menu);
                break;
            case SceneToLoad::Trainee:
                // These are shared GameManager values, set before StartLocalHost because that call
                // also loads the Trainee scene.
                GameManager::trainingMode() = trainingMode;
                GameManager::trainingPuzzlePiece() = trainingPuzzlePiece;
                StartLocalHost(SceneToLoad::Trainee);
                break;
            case SceneToLoad::Lobby:
                StartLobby();
                break;
            case SceneToLoad::Shop:
                StartShopServer();
                break;
        }
    } catch (const StartupError& e) {
        ReportStartupError(e.what());
    } catch (const std::logic_error& e) {
        // A missing object during start-up is passed over, as the roles have always done.
        engine::log::Error("SetupUI start: {}", e.what());
    }
}

// Seat counts without a case of their own, DISABLED and the 1 of "-players 1" among them, fall to
// the default and give the 48 pieces of a single player.
std::int32_t SetupUI::serverPvP() const {
    using PPC = GameManager::PuzzlePieceCount;
    switch (playersPerMatch) {
        case PlayersPerMatch::TWO_PLAYER:
            return static_cast<std::int32_t>(PPC::TWO_PLAYER);
        case PlayersPerMatch::THREE_PLAYER:
            return static_cast<std::int32_t>(PPC::THREE_PLAYER);
        case PlayersPerMatch::FOUR_PLAYER:
            return static_cast<std::int32_t>(PPC::FOUR_PLAYER);
        case PlayersPerMatch::FIVE_PLAYER:
            return static_cast<std::int32_t>(PPC::FIVE_PLAYER);
        default:
            return static_cast<std::int32_t>(PPC::ONE_PLAYER);
    }
}

// Both tests are needed: a mode without a set-up is not local merely because it is not online.
bool SetupUI::IsLocalMode(Mode m) {
    const Korvel::GameModeRules& rules = Korvel::RulesOf(m);
    return rules.setUp && !rules.online;
}

void SetupUI::StartLocalHost(SceneToLoad scene) {
    // A port that is taken is the operator's to fix: one line says so, not each layer on the way.
    const engine::log::Level level = engine::log::GetLevel();
    // The saved level is put back right after the attempt, before LogReady writes its line. The
    // scene is left to the end of this method, hence the false passed to StartHost.
    engine::log::SetLevel(engine::log::Level::Off);
    const bool started = StartHost(false, scene);
    engine::log::SetLevel(level);
    if (!started) {
        throw StartupError("the " + std::string(ToString(scene)) + " role cannot listen on " +
                           hostListenAddress + " UDP port " + std::to_string(hostPort) +
                           " (hostPort): another puzzler may hold it; set hostPort to a free port");
    }
    LogReady(std::string(ToString(scene)));
    LoadScene(scene);
}

bool SetupUI::StartHost(bool loadScene, SceneToLoad scene) {
    NetworkPort& net = network();
    // Start had switched approval on; a local host does without it, and that has to be settled
    // before it starts.
    net.SetConnectionApproval(false);
    net.SetAddress(hostListenAddress, hostPort);
    if (!net.StartHost())
        return false;
    // This is GameManager's shared state, not the gameState setting of this component, and it
    // changes only once the host runs.
    GameManager::gameState() = GameManager::GameStates::Start;
    if (loadScene)
        LoadScene(scene);
    return true;
}

namespace {
std::size_t ServerConnections(std::int32_t configured) {
    // A setting of 0 or -5 becomes 1 and 5000 becomes 4095. Clamping before the cast matters, as a
    // negative number would turn into a huge unsigned count.
    return static_cast<std::size_t>(std::clamp(configured, 1, SetupUI::kMostConnections));
}
}  // namespace

// Keys, flags, seats and access are all settled before the port is opened, so a server that is
// refused never listens. A failed step asks the process to quit and must then return, with status
// 1 for access and 2 for the rest. A bad flag or an unreadable key file throws to Start instead.
void SetupUI::StartServer() {
    world().application().targetFrameRate = kServerFrameRate;
    if (!RequireClientKey("game server"))
        return;
    // The result only shapes the wording of a refusal: whether the key came from the file or from
    // the setting.
    const bool keyFile = ReadKeyFile("server", serverAccessKey);
    GameFlags flags = GameFlags::Parse(world().application().commandLine);
    // Port 0 leaves the choice of a free port to the system, which is why LogReady prints
    // ListeningPort.
    int port = flags.port.value_or(0);
    if (flags.players)
        playersPerMatch = static_cast<PlayersPerMatch>(*flags.players);
    // Has to come before the seat count and the detection timeout, since both are looked up from
    // the final mode.
    if (flags.mode)
        mode = *flags.mode;
    // The seat count comes from -players if given, else from the mode: "-mode BATTLE" alone seats
    // what BATTLE's row says. A mode without a set-up has no count to offer, so the start ends
    // there.
    if (playersPerMatch == PlayersPerMatch::DISABLED && !useTestServer) {
        // Without -players a match seats what the mode seats when a player chooses it (a test server
        // keeps what it configured).
        const Korvel::GameModeRules& rules = Korvel::RulesOf(mode);
        if (!rules.setUp) {
            ReportStartupError("the game server needs -players N (1 to " + std::to_string(kMostSeats) +
                               "): mode " + ModeName(mode) +
                               " has no seat count of its own (or give -mode BATTLE, BATTLE_TIMED, ...)");
            return;
        }
        playersPerMatch = rules.playersPerMatch;
    }
    std::string refusal =
        useTestServer ? std::string() : AccessRefusal("server", keyFile, serverAccessKey, "serverAccessKey");
    // Overrides -port: a test server listens where its clients were pointed by Start.
    if (useTestServer)
        port = testServerListenPort;
    playerDetectionTimeout =
        Korvel::RulesOf(mode).quickMatchStart ? kQuickPlayerDetectionTimeout : maxPlayerDetectionTimeout;
    if (!refusal.empty()) {
        QuitForAccess("game server", refusal);
        return;
    }
    NetworkPort& net = network();
    net.SetConnectionApproval(true);
    net.SetMaxConnections(ServerConnections(maxConnections));
    net.SetClientRpcBudget(clientRpcBudget);
    // The cast loses nothing, because the port is either 0, the 16-bit test port or a value Parse
    // has held to 65535.
    net.SetAddress(serverListenAddress, static_cast<std::uint16_t>(port));
    if (!net.StartServer()) {
        ReportStartupError("the game server could not listen on " + serverListenAddress + " UDP port " +
                           std::to_string(port));
        return;
    }
    LogReady("Server");
    // The server already listens while the scene loads; a client that arrives in between is told
    // by ApprovalCheck that the server is still starting.
    LoadScene(SceneToLoad::Server);
}

void SetupUI::StartLobby() {
    world().application().targetFrameRate = kServerFrameRate;
    if (!RequireClientKey("lobby"))
        return;
    // The result is dropped because -access is checked against the lobby's key, not this one. A
    // missing file leaves serverAccessKey as configured, while one that cannot be read or
    // decrypted still stops the start.
    ReadKeyFile("server", serverAccessKey);
    const bool keyFile = ReadKeyFile("lobby", lobbyAccessKey);
    if (!useTestServer) {
        const std::string refusal = AccessRefusal("lobby", keyFile, lobbyAccessKey, "lobbyAccessKey");
        if (!refusal.empty()) {
            QuitForAccess("lobby", refusal);
            return;
        }
    }
    NetworkPort& net = network();
    net.SetConnectionApproval(true);
    net.SetMaxConnections(ServerConnections(maxConnections));
    net.SetClientRpcBudget(clientRpcBudget);
    net.SetAddress(serverListenAddress, lobbyPort);
    if (!net.StartServer()) {
        ReportStartupError("the lobby could not listen on " + serverListenAddress + " UDP port " +
                           std::to_string(lobbyPort) + " (lobbyPort)");
        return;
    }
    LogReady("Lobby");
    LoadScene(SceneToLoad::Lobby);
}

void SetupUI::StartShopServer() {
    world().application().targetFrameRate = kServerFrameRate;
    if (!RequireClientKey("shop server"))
        return;
    // As with the lobby's server key, a missing file is accepted and the configured
    // oradelPrivateKey stays.
    ReadKeyFile("key", oradelPrivateKey);
    const bool keyFile = ReadKeyFile("shop", shopAccessKey);
    if (!useTestServer) {
        const std::string refusal = AccessRefusal("shop", keyFile, shopAccessKey, "shopAccessKey");
        if (!refusal.empty()) {
            QuitForAccess("shop server", refusal);
            return;
        }
    }
    // Set only after the access check has passed, and before the network and the Shop scene start.
    isShopServer = true;
    NetworkPort& net = network();
    net.SetConnectionApproval(true);
    net.SetMaxConnections(ServerConnections(maxConnections));
    net.SetClientRpcBudget(clientRpcBudget);
    net.SetAddress(serverListenAddress, shopPort);
    if (!net.StartServer()) {
        ReportStartupError("the shop server could not listen on " + serverListenAddress + " UDP port " +
                           std::to_string(shopPort) + " (shopPort)");
        return;
    }
    LogReady("Shop");
    LoadScene(SceneToLoad::Shop);
}

// Modes with a shopConnection go to shopPort, the others to lobbyPort: 7775 or 7777 with the
// default settings.
bool SetupUI::StartClient(Mode clientMode) {
    return StartClient(clientMode, Korvel::RulesOf(clientMode).shopConnection ? shopPort : lobbyPort);
}

bool SetupUI::StartClient(Mode clientMode, std::uint16_t port) {
    return StartClient(clientMode, serverAddress, port);
}

bool SetupUI::StartClient(Mode clientMode, const std::string& host, std::uint16_t port) {
    NetworkPort& net = network();
    net.SetConnectionApproval(true);
    Message payload;
    payload.mode = clientMode;
    payload.address = address;
    // The key travels encrypted, and the server decrypts it in AccessGranted and compares. Both
    // ends therefore need the same clientAccessKey and matching protection settings.
    payload.access = securityManager ? securityManager->AESEncryption(clientAccessKey)
                                     : SecurityManager::Singleton()->AESEncryption(clientAccessKey);
    net.SetAddress(host, port);
    // Both fields are set before the attempt because onClientDisconnect judges a failure by them.
    // clientMode_ also carries the mode over to the connection that follows the lobby.
    approvedByServer_ = false;
    clientMode_ = clientMode;
    engine::log::Info("Client connecting to {} UDP port {}, mode {}", host, port, ModeName(clientMode));
    return net.StartClient(payload.ToBytes());
}

// Takes the same way out as the online branch of InitializeGameMode, but without the fade and
// without changing mode.
void SetupUI::StartShopper() {
    network().DespawnLocalPlayer();
    if (auto* detection = SceneDetection::SharedInstance()) {
        detection->Shutdown(Mode::SHOP);
    } else {
        engine::log::Error("StartShopper: no scene watcher in this scene");
    }
}

// Loads through the networking layer. The ways back to the menu use world().scenes() instead, as
// their connection has ended.
void SetupUI::LoadScene(SceneToLoad scene) {
    network().LoadScene(std::string(ToString(scene)));
}

// A mode without a set-up is stored and nothing else happens. A local mode loads the Host scene on
// the host that is already running; only an online mode gives that host up.
engine::Task<> SetupUI::InitializeGameMode(Mode newMode) {
    mode = newMode;
    const Korvel::GameModeRules& rules = Korvel::RulesOf(newMode);
    if (!rules.setUp)
        co_return;
    ApplyModeRules(*this, rules);
    if (!rules.online) {
        LoadScene(SceneToLoad::Host);
        co_return;
    }
    // Going online: the screen fades out, the local player leaves, and the scene watcher stops the local
    // host and connects to the lobby.
    SceneFade::Request(world(), true);
    // Leaves the fade request one frame before the player object disappears.
    co_await engine::NextFrame();
    network().DespawnLocalPlayer();
    if (auto* detection = SceneDetection::SharedInstance()) {
        detection->Shutdown(newMode);
    } else {
        engine::log::Error("InitializeGameMode: no scene watcher in this scene");
    }
}

void SetupUI::WaitForHost(float wait) {
    StartRoutine(WaitForHostRoutine(wait));
}

engine::Task<> SetupUI::WaitForHostRoutine(float wait) {
    co_await engine::Wait(wait);
    if (network().ShutdownInProgress()) {
        // Starts a fresh routine with the retry pause, so the check repeats every two seconds
        // until the old connection is closed.
        WaitForHost(kWaitForHostRetry);
        co_return;
    }
    // No scene is loaded: onClientDisconnect calls this either from the menu or after asking for
    // the menu scene.
    StartHost(false, SceneToLoad::Menu);
}

// Only waits and never stops the network itself, so a caller must see to the shutdown or this does
// not end. On an idle network it returns at once; otherwise it looks again after each
// lobbyReconnectWait.
engine::Task<> SetupUI::WaitForNetworkEnd() {
    NetworkPort& net = network();
    while (net.IsListening() || net.ShutdownInProgress()) {
        if (net.ShutdownInProgress())
            engine::log::Info("The network is still shutting down");
        co_await engine::WaitRealtime(lobbyReconnectWait);
    }
}

void SetupUI::StartGameClient(std::uint16_t port) {
    StartGameClient(serverAddress, port);
}

void SetupUI::StartGameClient(const std::string& host, std::uint16_t port) {
    // Raised before the routine runs, so that when the lobby closes the connection
    // onClientDisconnect takes it as part of the hand-over and not as a loss.
    LobbyHandOver::Of(world()).inProgress = true;
    StartRoutine(GameClientRoutine(host, port));
}

// Host and notification texts are taken by value in these routines: they run on after the caller
// has returned, when a reference could be left dangling.
engine::Task<> SetupUI::GameClientRoutine(std::string host, std::uint16_t port) {
    // The lobby closes the connection once it has the client's goodbye; a lobby that does not is left.
    co_await engine::WaitRealtime(lobbyReconnectWait);
    NetworkPort& net = network();
    // Skipped when the lobby has already closed the connection or a shutdown is under way.
    if (net.IsListening() && !net.ShutdownInProgress())
        net.Shutdown(false);
    co_await WaitForNetworkEnd();
    // Lowered only once the lobby connection is gone, and before the next one starts: from here on
    // a failed connection is a real failure and leads back to the menu.
    LobbyHandOver::Of(world()).inProgress = false;
    engine::log::Info("Client going on to the game server at {} UDP port {}", host, port);
    // clientMode_ still holds the mode sent to the lobby, so the game server gets the same
    // payload.
    if (!StartClient(clientMode_, host, port)) {
        engine::log::Error("The client cannot start for the game server at {} UDP port {}", host, port);
        ReturnToMenu(kGameSessionUnavailable);
    }
}

void SetupUI::ReturnToMenu(const std::string& notification) {
    // Ends a hand-over that may still be marked, so that later disconnects are not mistaken for
    // one.
    LobbyHandOver::Of(world()).inProgress = false;
    NetworkPort& net = network();
    if (net.IsListening() && !net.ShutdownInProgress())
        net.Shutdown(false);
    StartRoutine(ReturnToMenuRoutine(notification));
}

engine::Task<> SetupUI::ReturnToMenuRoutine(std::string notification) {
    co_await engine::WaitRealtime(lobbyReconnectWait);
    co_await WaitForNetworkEnd();
    // Stored before the menu scene is requested, and also when the process is about to leave.
    notificationText = notification;
    if (!returnToMenuOnDisconnect) {
        engine::log::Error("{}: the client leaves", notification);
        world().Quit(kExitNoSession);
        co_return;
    }
    engine::log::Info("{}: back to the menu", notification);
    // The menu's scene watcher starts the menu host on an idle network.
    world().scenes().LoadScene(std::string(ToString(SceneToLoad::Menu)));
}

std::string SetupUI::PlayerDataPath() const {
    return dataFile.empty() ? (world().dataDir() / "gamedata.json").string() : dataFile;
}

PlayerData SetupUI::GetPlayerData() const {
    auto text = engine::ReadWholeFile(PlayerDataPath());
    if (!text)
        return PlayerData{};
    // The file holds the record as encrypted JSON. A component without a SecurityManager of its
    // own uses the shared one, as the key and payload methods do.
    const SecurityManager* security = securityManager ? securityManager : SecurityManager::Singleton();
    return PlayerData::FromJson(security->AESDecryption(*text));
}

void SetupUI::AddQueuePosition(const QueuePosition& queuePosition) {
    // One position per client: a client that reports again replaces what it said before.
    for (auto& q : queuePositions) {
        if (q.clientId == queuePosition.clientId) {
            q = queuePosition;
            return;
        }
    }
    queuePositions.push_back(queuePosition);
}

// The first failed test gives the reason. The address is replaced only after every test has
// passed, so a refused payload keeps the address as it was sent.
std::string SetupUI::RefusalOf(Message& payload) const {
    if (payload.access.empty())
        return "no access key in the connection payload";
    if (clientAccessKey.empty())
        return "the server has no clientAccessKey configured";
    if (!AccessGranted(payload))
        return "wrong access key";
    // The enum can hold a number that belongs to no mode. Passing it through ParseMode as text
    // applies the same rule as the -mode flag.
    if (!Korvel::ParseMode(std::to_string(static_cast<std::int32_t>(payload.mode))))
        return "unknown mode " + std::to_string(static_cast<std::int32_t>(payload.mode));
    std::optional<std::string> address = NormalizedWalletAddress(payload.address);
    if (!address)
        return "the address is not an Ethereum address (0x and 40 hex digits)";
    payload.address = *address;
    return {};
}

bool SetupUI::AccessGranted(const Message& payload) const {
    // An empty configured key admits nobody: a deployment that forgot its client key stays closed.
    if (payload.access.empty() || clientAccessKey.empty())
        return false;
    const SecurityManager* security = securityManager ? securityManager : SecurityManager::Singleton();
    try {
        return security->AESDecryption(payload.access) == clientAccessKey;
    } catch (const std::exception&) {
        // A text that cannot be decrypted counts as a wrong key; let through, the exception would
        // be reported by ApprovalCheck as an unreadable payload.
        return false;
    }
}

void SetupUI::ApprovalCheck(const ApprovalRequest& request, std::function<void(ApprovalResponse)> respond) {
    // The reason goes back to the client, and the networking layer logs it with the client's id.
    Message payload;
    std::string refusal;
    try {
        // If this throws, payload keeps its default values and the role below receives those
        // together with the reason.
        payload = Message::FromBytes(request.payload);
        refusal = RefusalOf(payload);
    } catch (const std::exception& e) {
        refusal = std::string("unreadable connection payload: ") + e.what();
    }
    const std::string scene = world().scenes().activeScene().name();
    // The role is called for refused clients too and has to look at the refusal text, which is
    // empty for an admitted one. respond is moved into it, so it must not be used here afterwards.
    if (const SceneRole* role = SceneRoles::Of(world()).Find(scene); role && role->approve) {
        role->approve(request.clientId, payload, refusal, std::move(respond));
        return;
    }
    // Before the role's scene is up nothing can seat the client; it may try again in a moment.
    respond(ApprovalResponse{false, false, "the server is still starting (scene '" + scene + "')"});
}

void SetupUI::onClientConnected(std::uint64_t clientId) {
    NetworkPort& net = network();
    const std::string scene = world().scenes().activeScene().name();
    if (net.IsConnectedClient()) {
        // From now on a disconnect means a lost connection, no longer a refusal or a timeout.
        approvedByServer_ = true;
        engine::log::Info("Client {} has connected to the server", clientId);
        if (scene == "Shop")
            engine::log::Info("OpenShopMenu");  // the shop menu comes with the shop
        return;
    }
    engine::log::Info("Server received connection from {} : {}", clientId, scene);
    if (const SceneRole* role = SceneRoles::Of(world()).Find(scene); role && role->connected)
        role->connected(clientId);
}

// On a server the active scene's role deals with the departure. On a client the rest decides
// between four outcomes: let a hand-over continue, return to the menu with a notification, restart
// the menu host, or do nothing more.
void SetupUI::onClientDisconnect(std::uint64_t clientId) {
    NetworkPort& net = network();
    const std::string scene = world().scenes().activeScene().name();
    if (net.IsServer()) {
        if (const SceneRole* role = SceneRoles::Of(world()).Find(scene); role && role->disconnected)
            role->disconnected(clientId);
        return;
    }
    const std::string server = net.Address() + " UDP port " + std::to_string(net.Port());
    const std::string reason = net.DisconnectReason();
    if (!approvedByServer_) {
        // Without approval, an empty reason is read as a server that never answered, and a text as
        // its refusal.
        if (reason.empty()) {
            engine::log::Error("No connection to the server at {} within {} s", server, connectTimeout);
        } else {
            engine::log::Error("The server at {} refused the connection: {}", server, reason);
        }
    } else if (scene != "Lobby" || !LobbyHandOver::Of(world()).inProgress) {
        engine::log::Error("The connection to the server at {} was lost{}", server,
                           reason.empty() ? std::string() : ": " + reason);
    }
    // Copied before the reset, because the choice below still needs it while the next connection
    // has to begin as not approved.
    const bool wasApproved = approvedByServer_;
    approvedByServer_ = false;
    if (scene == "Lobby" && LobbyHandOver::Of(world()).inProgress)
        return;  // the lobby closes the connection of a client it sent on
    // The port alone does not prove a lobby: on a test deployment shopPort equals lobbyPort, so
    // the mode must also be one that does not use the shop. A first connection to 7777 that is
    // never approved thus counts as an unreachable lobby under the default settings.
    const bool lobbyUnreachable =
        !wasApproved && net.Port() == lobbyPort && !Korvel::RulesOf(clientMode_).shopConnection;
    if (scene == "Lobby" || lobbyUnreachable) {
        // An unreachable or lost lobby, or a game server that did not take the client it was sent.
        ReturnToMenu(kGameSessionUnavailable);
        return;
    }
    // The menu is already showing, so only its host has to come back.
    if (scene == "Menu") {
        WaitForHost(kWaitForHostRetry);
        return;
    }
    if (!returnToMenuOnDisconnect)
        return;
    // Back to the local menu; the menu host restarts once the old connection has closed.
    world().scenes().LoadScene(std::string(ToString(SceneToLoad::Menu)));
    WaitForHost(kWaitForHostRetry);
}

// Client 5 that came with lobby id 12 is reported as 12. With a lobby id of 0, or no queue
// position at all, it is reported as 5.
void SetupUI::ReportDisconnect(std::uint64_t clientId) {
    std::uint64_t reported = clientId;
    for (const QueuePosition& q : queuePositions) {
        // Id 0 is the lobby server itself: a client that came straight to this server reports that.
        if (q.clientId == clientId && q.lobbyClientId != 0) {
            reported = q.lobbyClientId;
            break;
        }
    }
    WriteReport(MessageAction::DISCONNECT, reported);
}

void SetupUI::ReportArrival(std::uint64_t lobbyClientId) {
    WriteReport(MessageAction::CONNECT, lobbyClientId);
}

void SetupUI::WriteReport(MessageAction action, std::uint64_t clientId) {
    Message line;
    line.action = action;
    line.scene = std::string(ToString(SceneToLoad::Server));
    line.clientId = clientId;
    const std::string text = line.ToJson();
    if (reportLine) {
        reportLine(text);
        return;
    }
    std::fputs((text + "\n").c_str(), stdout);
    // Standard output to a pipe is normally buffered in blocks; without the flush a reader would
    // get the line late.
    std::fflush(stdout);
}

bool SetupUI::ReadKeyFile(const std::string& name, std::string& setting) {
    // Plain joining, with no separator added: keyPath "keys/" and name "server" give
    // "keys/server", while "keys" would give "keysserver".
    const std::string path = keyPath + name;
    std::optional<std::string> text;
    try {
        text = engine::ReadWholeFile(path);
    } catch (const std::exception& e) {
        throw StartupError("key file " + path + " cannot be read: " + e.what());
    }
    if (!text)
        return false;
    const SecurityManager* security = securityManager ? securityManager : SecurityManager::Singleton();
    try {
        // The setting is overwritten only when decryption succeeds, so a configured value gives
        // way to the file but survives a failure.
        setting = security->AESDecryption(*text);
    } catch (const std::exception& e) {
        // The message names the file, never its contents.
        throw StartupError("key file " + path + " cannot be decrypted: " + e.what() +
                           " (was it made with this deployment's securityKey and securityIv?)");
    }
    return true;
}

std::string SetupUI::AccessRefusal(const std::string& keyFile, bool keyFileFound, const std::string& key,
                                   const std::string& setting) const {
    const std::string path = keyPath + keyFile;
    GameFlags flags = GameFlags::Parse(world().application().commandLine);
    // The empty key is ruled out first; otherwise an empty -access value would equal it and open
    // the role. The messages name where the key comes from, never the key.
    if (key.empty()) {
        if (!keyFileFound)
            return "no key file at " + path + " (keyPath + \"" + keyFile + "\"), and " + setting +
                   " is empty";
        return "the key file " + path + " holds an empty key";
    }
    const std::string source = keyFileFound ? "the key in " + path : setting;
    if (!flags.access)
        return "-access is missing: give " + source + " as -access KEY or -access env:NAME";
    if (*flags.access != key)
        return "-access does not match " + source;
    return {};
}

// Comes first in each server role, before key files are read. After false the caller has to
// return, since the quit has only been requested.
bool SetupUI::RequireClientKey(const std::string& role) {
    if (!clientAccessKey.empty())
        return true;
    ReportStartupError(
        "the " + role +
        " needs the setting clientAccessKey (the key its clients present); with it empty "
        "every client is refused: set it in a settings file or with --set clientAccessKey=KEY");
    return false;
}

void SetupUI::LogReady(const std::string& role) {
    NetworkPort& net = network();
    // Written at Info level, so it stays hidden under the default filter of errors only.
    engine::log::Info("{} ready: listening on {} UDP port {}, mode {}, {} players per match, {}", role,
                      net.Address(), net.ListeningPort(), ModeName(mode),
                      static_cast<std::int32_t>(playersPerMatch),
                      useAgents ? "agents fill empty seats" : "no agents");
}

void SetupUI::QuitForAccess(const std::string& role, const std::string& why) {
    // Goes to standard error: the log filter does not apply there, and standard output is kept for
    // the report lines.
    std::fprintf(stderr, "puzzler: the %s quits: %s\n", role.c_str(), why.c_str());
    world().Quit(kExitAccessRefused);
}

void SetupUI::ReportStartupError(const std::string& message) {
    // Like QuitForAccess this returns to its caller, which must stop its own start-up.
    std::fprintf(stderr, "puzzler: %s\n", message.c_str());
    world().Quit(kExitStartupError);
}

// Losing focus changes nothing on a desktop. Gaining it only restores the cursor; a game paused by
// a headset is not resumed here.
void SetupUI::OnFocus(bool focused) {
    auto& app = world().application();
    if (focused) {
        if (cursorLock)
            app.cursor.lockState = engine::CursorLockMode::Locked;
        app.cursor.visible = true;
        return;
    }
    if (inputDeviceType == Korvel::GameManager::InputDeviceType::XR) {
        // A headset taken off: the game waits behind the pause menu.
        engine::log::Info("focus lost on a headset: pause");
        PauseRequest::Request(world());
    }
}
