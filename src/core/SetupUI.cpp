#include "core/SetupUI.h"

#include "backend/SecurityManager.h"
#include "core/SceneDetection.h"
#include "lobby/LobbyManager.h"
#include "server/LevelManager.h"
#include "server/MatchManager.h"
#include "server/ObjectPool.h"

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

constexpr int kServerFrameRate = 30;
constexpr int kPlayerFrameRate = 60;
constexpr float kSoloPlayerDetectionTimeout = 1.0f;  // seconds
constexpr float kWaitForHostRetry = 2.0f;            // seconds
constexpr const char* kEnvAccessPrefix = "env:";

std::optional<long long> ParseInteger(const std::string& text) {
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

}  // namespace

GameFlags GameFlags::Parse(const std::vector<std::string>& args) {
    GameFlags flags;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a != "-port" && a != "-players" && a != "-mode" && a != "-access")
            continue;
        if (i + 1 >= args.size())
            throw StartupError(a + " needs a value");
        const std::string& value = args[++i];
        if (a == "-port") {
            auto n = ParseInteger(value);
            if (!n || *n < 0 || *n > 65535)
                throw StartupError("-port needs a port number, not '" + value + "'");
            flags.port = static_cast<int>(*n);
        } else if (a == "-players") {
            auto n = ParseInteger(value);
            if (!n || *n < INT32_MIN || *n > INT32_MAX)
                throw StartupError("-players needs an integer, not '" + value + "'");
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

NetworkPort& SetupUI::network() const {
    auto* port = world().Shared<NetworkPort>();
    if (!port)
        throw std::logic_error("no networking layer in this World");
    return *port;
}

void SetupUI::Awake() {
    securityManager = gameObject().GetComponent<SecurityManager>();
    if (!engine::ClaimShared(*this))
        return;
    world().DontDestroyOnLoad(gameObject());
    focusSubscription_ = world().application().focusChanged.Subscribe([this](bool f) { OnFocus(f); });
}

void SetupUI::OnDestroy() {
    engine::ReleaseShared(*this);
}

void SetupUI::Start() {
    auto& app = world().application();
    // 1. The log reports errors only unless the operator asked for more; 60 frames a second.
    engine::log::SetLevel(logLevelOverride.value_or(engine::log::Level::Error));
    app.targetFrameRate = kPlayerFrameRate;
    // 2.
    shopCache = (world().dataDir() / "chain.json").string();
    // 3.
    if (useTestServer) {
        shopPort = testServerListenPort;
        lobbyPort = testServerListenPort;
    } else {
        mode = Mode::NONE;
        playersPerMatch = PlayersPerMatch::DISABLED;
    }
    try {
        // 4.
        NetworkPort& net = network();
        net.SetConnectionApproval(true);
        net.SetApprovalHandler(
            [this](const ApprovalRequest& r, std::function<void(ApprovalResponse)> respond) {
                ApprovalCheck(r, std::move(respond));
            });
        net.SetConnectedHandler([this](std::uint64_t id) { onClientConnected(id); });
        net.SetDisconnectedHandler([this](std::uint64_t id) { onClientDisconnect(id); });
        // 5.
        app.screenNeverSleeps = true;
        // 6.
        switch (sceneToLoad) {
            case SceneToLoad::Host:
                StartHost(true, SceneToLoad::Host);
                break;
            case SceneToLoad::Server:
                StartServer();
                break;
            case SceneToLoad::Client:
                StartClient(mode);
                break;
            case SceneToLoad::Menu:
                StartHost(true, SceneToLoad::Menu);
                break;
            case SceneToLoad::Trainee:
                GameManager::trainingMode() = trainingMode;
                GameManager::trainingPuzzlePiece() = trainingPuzzlePiece;
                StartHost(true, SceneToLoad::Trainee);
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

bool SetupUI::StartHost(bool loadScene, SceneToLoad scene) {
    NetworkPort& net = network();
    net.SetConnectionApproval(false);
    net.SetAddress(hostListenAddress, hostPort);
    bool started = net.StartHost();
    GameManager::gameState() = GameManager::GameStates::Start;
    if (loadScene)
        LoadScene(scene);
    return started;
}

namespace {
// ENet numbers its peers in 12 bits.
constexpr std::int32_t kMostConnections = 4095;
std::size_t ServerConnections(std::int32_t configured) {
    return static_cast<std::size_t>(std::clamp(configured, 1, kMostConnections));
}
}  // namespace

void SetupUI::StartServer() {
    world().application().targetFrameRate = kServerFrameRate;
    ReadKeyFile("server", serverAccessKey);
    GameFlags flags = GameFlags::Parse(world().application().commandLine);
    int port = flags.port.value_or(0);
    if (flags.players) {
        int p = *flags.players;
        playersPerMatch = p >= 2 && p <= 5 ? static_cast<PlayersPerMatch>(p) : PlayersPerMatch::ONE_PLAYER;
    }
    if (flags.mode)
        mode = *flags.mode;
    bool access = flags.access && !serverAccessKey.empty() && *flags.access == serverAccessKey;
    if (useTestServer) {
        access = true;
        port = testServerListenPort;
    }
    playerDetectionTimeout = mode == Mode::NORMAL || mode == Mode::TIMED || mode == Mode::JIGSAW
                                 ? kSoloPlayerDetectionTimeout
                                 : maxPlayerDetectionTimeout;
    if (!access) {
        QuitForAccess("game server");
        return;
    }
    NetworkPort& net = network();
    net.SetConnectionApproval(true);
    net.SetMaxConnections(ServerConnections(maxConnections));
    net.SetClientRpcBudget(clientRpcBudget);
    net.SetAddress(serverListenAddress, static_cast<std::uint16_t>(port));
    if (!net.StartServer()) {
        ReportStartupError("the game server could not listen on port " + std::to_string(port));
        return;
    }
    LoadScene(SceneToLoad::Server);
}

void SetupUI::StartLobby() {
    world().application().targetFrameRate = kServerFrameRate;
    ReadKeyFile("server", serverAccessKey);
    ReadKeyFile("lobby", lobbyAccessKey);
    GameFlags flags = GameFlags::Parse(world().application().commandLine);
    bool access = flags.access && !lobbyAccessKey.empty() && *flags.access == lobbyAccessKey;
    if (!access && !useTestServer) {
        QuitForAccess("lobby");
        return;
    }
    NetworkPort& net = network();
    net.SetConnectionApproval(true);
    net.SetMaxConnections(ServerConnections(maxConnections));
    net.SetClientRpcBudget(clientRpcBudget);
    net.SetAddress(serverListenAddress, lobbyPort);
    if (!net.StartServer()) {
        ReportStartupError("the lobby could not listen on port " + std::to_string(lobbyPort));
        return;
    }
    LoadScene(SceneToLoad::Lobby);
}

void SetupUI::StartShopServer() {
    world().application().targetFrameRate = kServerFrameRate;
    ReadKeyFile("key", oradelPrivateKey);
    ReadKeyFile("shop", shopAccessKey);
    GameFlags flags = GameFlags::Parse(world().application().commandLine);
    bool access = flags.access && !shopAccessKey.empty() && *flags.access == shopAccessKey;
    if (!access && !useTestServer) {
        QuitForAccess("shop server");
        return;
    }
    isShopServer = true;
    NetworkPort& net = network();
    net.SetConnectionApproval(true);
    net.SetMaxConnections(ServerConnections(maxConnections));
    net.SetClientRpcBudget(clientRpcBudget);
    net.SetAddress(serverListenAddress, shopPort);
    if (!net.StartServer()) {
        ReportStartupError("the shop server could not listen on port " + std::to_string(shopPort));
        return;
    }
    LoadScene(SceneToLoad::Shop);
}

bool SetupUI::StartClient(Mode clientMode) {
    NetworkPort& net = network();
    net.SetConnectionApproval(true);
    Message payload;
    payload.mode = clientMode;
    payload.address = address;
    payload.access = securityManager ? securityManager->AESEncryption(clientAccessKey)
                                     : SecurityManager::Singleton()->AESEncryption(clientAccessKey);
    net.SetAddress(serverAddress, clientMode == Mode::SHOP ? shopPort : lobbyPort);
    return net.StartClient(payload.ToBytes());
}

void SetupUI::StartShopper() {
    network().DespawnLocalPlayer();
    if (auto* detection = SceneDetection::SharedInstance()) {
        detection->Shutdown(Mode::SHOP);
    } else {
        engine::log::Error("StartShopper: no scene watcher in this scene");
    }
}

void SetupUI::LoadScene(SceneToLoad scene) {
    network().LoadScene(std::string(ToString(scene)));
}

engine::Task<> SetupUI::InitializeGameMode(Mode newMode) {
    mode = newMode;
    struct Row {
        bool displayScore, enabledScoring, allowGLYXMode;
        PlayersPerMatch players;
        bool useAgents;
        bool online;
    };
    std::optional<Row> row;
    switch (newMode) {
        case Mode::NORMAL:
        case Mode::JIGSAW:
            row = Row{false, false, false, PlayersPerMatch::ONE_PLAYER, false, false};
            break;
        case Mode::TIMED:
            row = Row{true, true, false, PlayersPerMatch::THREE_PLAYER, true, false};
            break;
        case Mode::BIG_BATTLE_HOST:
            row = Row{true, true, false, PlayersPerMatch::FIVE_PLAYER, true, false};
            break;
        case Mode::BATTLE:
            row = Row{false, true, true, PlayersPerMatch::TWO_PLAYER, true, true};
            break;
        case Mode::BATTLE_TIMED:
            row = Row{false, true, true, PlayersPerMatch::THREE_PLAYER, true, true};
            break;
        case Mode::BATTLE_JIGSAW:
            row = Row{false, false, true, PlayersPerMatch::THREE_PLAYER, true, true};
            break;
        default:
            break;
    }
    if (!row)
        co_return;
    displayScore = row->displayScore;
    enabledScoring = row->enabledScoring;
    allowGLYXMode = row->allowGLYXMode;
    playersPerMatch = row->players;
    useAgents = row->useAgents;
    if (!row->online) {
        LoadScene(SceneToLoad::Host);
        co_return;
    }
    // Going online: the screen fades out (once the fader exists), the local player leaves, and the scene
    // watcher stops the local host and connects to the lobby.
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
        WaitForHost(kWaitForHostRetry);
        co_return;
    }
    StartHost(false, SceneToLoad::Menu);
}

std::string SetupUI::PlayerDataPath() const {
    return dataFile.empty() ? (world().dataDir() / "gamedata.json").string() : dataFile;
}

PlayerData SetupUI::GetPlayerData() const {
    auto text = engine::ReadWholeFile(PlayerDataPath());
    if (!text)
        return PlayerData{};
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

bool SetupUI::AccessGranted(const Message& payload) const {
    // An empty configured key admits nobody: a deployment that forgot its client key stays closed.
    if (payload.access.empty() || clientAccessKey.empty())
        return false;
    const SecurityManager* security = securityManager ? securityManager : SecurityManager::Singleton();
    try {
        return security->AESDecryption(payload.access) == clientAccessKey;
    } catch (const std::exception&) {
        return false;
    }
}

void SetupUI::ApprovalCheck(const ApprovalRequest& request, std::function<void(ApprovalResponse)> respond) {
    Message payload;
    bool readable = true;
    try {
        payload = Message::FromBytes(request.payload);
    } catch (const std::exception& e) {
        engine::log::Warn("ApprovalCheck: client {} sent an unreadable payload: {}", request.clientId,
                          e.what());
        readable = false;
    }
    const bool granted = readable && AccessGranted(payload);
    const std::string scene = world().scenes().activeScene().name();
    if (scene == "Server") {
        if (!granted) {
            respond(ApprovalResponse{false, false});
            return;
        }
        AdmitToGameServer(request.clientId, payload);
        respond(ApprovalResponse{true, false});
        SpawnHiddenPlayer(request.clientId);
    } else if (scene == "Lobby") {
        if (granted) {
            if (LobbyManager* lobby = LobbyManager::Singleton())
                lobby->AddPlayerToQueue(request.clientId, payload.mode);
        }
        respond(ApprovalResponse{granted, false});
    } else if (scene == "Shop") {
        respond(ApprovalResponse{granted, true});
    }
    // In any other scene no answer is given; the networking layer drops the request after its time-out.
}

void SetupUI::AdmitToGameServer(std::uint64_t clientId, const Message& payload) {
    LevelManager* levels = LevelManager::SharedInstance();
    if (!levels) {
        engine::log::Error("ApprovalCheck: no level manager in the Server scene");
        return;
    }
    // Nothing of a running match may be visible to a newcomer.
    for (PooledObject* record : levels->pooledObjects().All()) {
        net::NetworkObject* o = record->networkObject;
        if (!o || !o->IsSpawned())
            continue;
        try {
            if (o->IsNetworkVisibleTo(clientId))
                o->NetworkHide(clientId);
        } catch (const net::NetworkError&) {
        }
    }
    PooledObject record;
    record.prefabId = "Players";
    record.clientId = ClientId{clientId};
    record.type = PoolObjectTypes::Player;
    record.address = payload.address;
    levels->AddPooledObject(record);
}

void SetupUI::SpawnHiddenPlayer(std::uint64_t clientId) {
    ObjectPool* pool = ObjectPool::Singleton();
    net::NetworkObject* player = pool ? pool->GetNetworkObject(std::string("Players")) : nullptr;
    if (!player) {
        engine::log::Error("ApprovalCheck: no player object for client {}", clientId);
        return;
    }
    player->CheckObjectVisibility = [](std::uint64_t) { return false; };
    try {
        player->SpawnAsPlayerObject(clientId, false);
    } catch (const net::NetworkError& e) {
        engine::log::Error("ApprovalCheck: player object of client {} not spawned: {}", clientId, e.what());
        world().Destroy(player->gameObject());
    }
}

void SetupUI::onClientConnected(std::uint64_t clientId) {
    NetworkPort& net = network();
    const std::string scene = world().scenes().activeScene().name();
    if (net.IsConnectedClient()) {
        engine::log::Info("Client {} has connected to the server", clientId);
        if (scene == "Shop")
            engine::log::Info("OpenShopMenu");  // the shop menu comes with the shop
        return;
    }
    engine::log::Info("Server received connection from {} : {}", clientId, scene);
    if (scene == "Lobby") {
        engine::log::Info("OnLobbyConnect");
        if (LobbyManager* lobby = LobbyManager::Singleton())
            lobby->EnterLobby(clientId);
    } else if (scene == "Server") {
        LevelManager* levels = LevelManager::SharedInstance();
        auto* manager = net::NetworkManager::Of(world());
        if (!levels || !manager)
            return;
        const auto seats = levels->pooledObjects().SeatsOf(ClientId{clientId});
        PooledObject* record = seats.empty() ? nullptr : seats.back();
        if (!record)
            return;
        try {
            net::NetworkObject* player = manager->GetPlayerObject(clientId);
            levels->pooledObjects().Update(record, [&](PooledObject& r) {
                r.networkObject = player;
                r.ownerId = ObjectId{player ? player->NetworkObjectId() : 0};
            });
        } catch (const net::NetworkError& e) {
            engine::log::Warn("onClientConnected: {}", e.what());
            return;
        }
        levels->DetectMatchMaking(false);
    } else if (scene == "Host") {
        engine::log::Info("Use setup for host");
    }
}

void SetupUI::onClientDisconnect(std::uint64_t clientId) {
    NetworkPort& net = network();
    const std::string scene = world().scenes().activeScene().name();
    if (net.IsServer()) {
        if (scene == "Server") {
            engine::log::Info("{} has disconnected", clientId);
            ReportDisconnect(clientId);
            std::erase_if(queuePositions, [&](const QueuePosition& q) { return q.clientId == clientId; });
            if (MatchManager* matches = MatchManager::SharedInstance())
                matches->StartRoutine(matches->DisconnectFromMatch(ClientId{clientId}));
        }
        return;
    }
    if (scene == "Menu")
        return;
    if (scene == "Lobby") {
        net.Shutdown(false);
        return;
    }
    // Back to the local menu; the menu host restarts once the old connection has closed.
    world().scenes().LoadScene(std::string(ToString(SceneToLoad::Menu)));
    WaitForHost(kWaitForHostRetry);
}

void SetupUI::ReportDisconnect(std::uint64_t clientId) {
    Message line;
    line.action = MessageAction::DISCONNECT;
    line.scene = std::string(ToString(SceneToLoad::Server));
    line.clientId = clientId;
    for (const QueuePosition& q : queuePositions) {
        // Id 0 is the lobby server itself: a client that came straight to this server reports that.
        if (q.clientId == clientId && q.lobbyClientId != 0) {
            line.clientId = q.lobbyClientId;
            break;
        }
    }
    const std::string text = line.ToJson();
    if (reportLine) {
        reportLine(text);
        return;
    }
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void SetupUI::ReadKeyFile(const std::string& name, std::string& setting) {
    const std::string path = keyPath + name;
    std::optional<std::string> text;
    try {
        text = engine::ReadWholeFile(path);
    } catch (const std::exception& e) {
        throw StartupError("key file " + path + " cannot be read: " + e.what());
    }
    if (!text)
        return;
    const SecurityManager* security = securityManager ? securityManager : SecurityManager::Singleton();
    try {
        setting = security->AESDecryption(*text);
    } catch (const std::exception& e) {
        // The message names the file, never its contents.
        throw StartupError("key file " + path + " cannot be decrypted: " + e.what());
    }
}

void SetupUI::QuitForAccess(const std::string& role) {
    std::fprintf(stderr, "puzzler: the %s quits: -access does not match its configured key\n", role.c_str());
    world().Quit(kExitAccessRefused);
}

void SetupUI::ReportStartupError(const std::string& message) {
    std::fprintf(stderr, "puzzler: %s\n", message.c_str());
    world().Quit(kExitStartupError);
}

void SetupUI::OnFocus(bool focused) {
    auto& app = world().application();
    if (focused) {
        if (cursorLock)
            app.cursorLocked = true;
        app.cursorVisible = true;
        return;
    }
    if (inputDeviceType == Korvel::GameManager::InputDeviceType::XR) {
        // The pause menu of the local player's in-game canvas opens here once the canvas exists.
        engine::log::Info("focus lost on a headset: pause");
    }
}
