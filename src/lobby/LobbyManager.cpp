#include "lobby/LobbyManager.h"

#include "core/LobbyHandOver.h"
#include "core/SceneToLoad.h"
#include "core/SetupSettings.h"
#include "core/SetupUI.h"
#include "lobby/AgonesStarter.h"
#include "lobby/LobbyStatus.h"
#include "lobby/ProcessStarter.h"
#include "lobby/ServiceNotify.h"

#include <engine/Log.h>
#include <engine/World.h>
#include <net/NetworkError.h>
#include <net/NetworkManager.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>

namespace {

constexpr double kSecondsPerMinute = 60;
constexpr double kInfoLineInterval = 60;     // seconds
constexpr double kStatusRefresh = 0.25;      // seconds between two snapshots of GET /status
constexpr double kArrivalWatchInterval = 1;  // seconds between two looks for players who never arrived

std::string ModeName(Korvel::GameManager::Mode mode) {
    return std::string(Korvel::ToString(mode));
}

const char* StateName(const LobbyManager::Server& s) {
    switch (s.state) {
        case LobbyManager::ServerState::Idle:
            return "idle";
        case LobbyManager::ServerState::Starting:
            return "starting";
        case LobbyManager::ServerState::Stopping:
            return "stopping";
        case LobbyManager::ServerState::Running:
            break;
    }
    return s.available ? "running" : "full";
}

// A host name or an IPv4 or IPv6 address as an allocation names it; anything else is refused.
bool UsableHost(const std::string& host) {
    constexpr std::size_t kLongestHostName = 253;
    if (host.empty() || host.size() > kLongestHostName)
        return false;
    return std::all_of(host.begin(), host.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == ':'; });
}

SetupUI& Setup() {
    SetupUI* setup = SetupUI::Singleton();
    if (!setup)
        throw std::logic_error("the lobby needs the start-up component");
    return *setup;
}

}  // namespace

LobbyManager* LobbyManager::Singleton() {
    return engine::World::Current().Shared<LobbyManager>();
}

std::uint64_t LobbyManager::serverClientId() {
    return LobbyHandOver::Of(engine::World::Current()).serverClientId;
}

LobbyManager::LobbyManager() = default;
LobbyManager::~LobbyManager() = default;

void LobbyManager::Awake() {
    world().SetShared(this);
}

void LobbyManager::OnDestroy() {
    world().ClearShared(this);
    status_.reset();
    if (starter_) {
        service_notify::Stopping();
        // The lobby's end is its game servers' end: none is left behind.
        starter_->StopAll(SetupUI::Singleton() ? SetupUI::Singleton()->lobbyStopGrace : 0);
        starter_.reset();
    }
}

void LobbyManager::OnNetworkSpawn() {
    if (IsServer())
        StartServerSide();
}

double LobbyManager::Now() const {
    return world().time().unscaledTime;
}

void LobbyManager::StartServerSide() {
    if (starter_)
        return;
    SetupUI& setup = Setup();
    lobbyConfigurations.clear();
    for (const LobbyConfiguration& c : setup.lobbyConfigurations) {
        Server s;
        static_cast<LobbyConfiguration&>(s) = c;
        s.players.clear();
        s.configuredPort = c.port;
        s.external = c.active;
        s.state = c.active ? ServerState::Running : ServerState::Idle;
        s.id = 0;
        s.time = LobbyConfiguration::kIdleTime;
        s.available = true;
        lobbyConfigurations.push_back(s);
    }
    if (auto range = ParsePortRange(setup.lobbyPortRange))
        portRange_ = {range->first, range->second};
    auto& factory = world().Local<GameServerStarterFactory>();
    if (factory.make) {
        starter_ = factory.make();
    } else if (setup.lobbyStarter == "agones") {
        starter_ = std::make_unique<AgonesStarter>(world(), AgonesStarter::Settings::Of(setup));
    } else {
        starter_ = std::make_unique<ProcessStarter>(world().scheduler());
    }
    GameServerEvents events;
    events.output = [this](int pid, const std::string& line) { OnOutputLine(pid, line); };
    events.error = [this](int pid, const std::string& line) { OnErrorLine(pid, line); };
    events.dropped = [this](int pid, const std::string& why) { OnDropped(pid, why); };
    events.exited = [this](int pid, int status) { OnExited(pid, status); };
    events.ready = [this](int pid, const std::string& address, int port) { OnReady(pid, address, port); };
    starter_->SetEvents(std::move(events));
    StartRoutine(ExpiryWatch());
    StartRoutine(ArrivalWatch());
    StartRoutine(InfoLine());
    if (setup.lobbyStatusPort != 0) {
        try {
            status_ = std::make_unique<LobbyStatus>(setup.lobbyStatusPort);
            StartRoutine(StatusRefresh());
            engine::log::Info("Lobby status: GET http://127.0.0.1:{}/status", setup.lobbyStatusPort);
        } catch (const std::exception& e) {
            // The lobby serves its players all the same; only its operators go without the page.
            engine::log::Error("Lobby status (lobbyStatusPort): {}", e.what());
        }
    }
    engine::log::Info("Lobby offers {} game servers, ports {}-{} for those of port 0",
                      lobbyConfigurations.size(), portRange_.first, portRange_.second);
    service_notify::Ready("offering " + std::to_string(lobbyConfigurations.size()) + " game servers");
}

// ------------ queue and placement ------------

void LobbyManager::AddPlayerToQueue(std::uint64_t clientId, Mode mode) {
    for (LobbyPlayer& p : lobbyQueue) {
        if (p.clientId == clientId) {
            p.mode = mode;
            return;
        }
    }
    LobbyPlayer player;
    player.clientId = clientId;
    player.mode = mode;
    lobbyQueue.push_back(player);
}

void LobbyManager::EnterLobby(std::uint64_t clientId) {
    StartServerSide();
    engine::log::Info("AddClientToLobby client: {}", clientId);
    auto queued = std::find_if(lobbyQueue.begin(), lobbyQueue.end(),
                               [&](const LobbyPlayer& p) { return p.clientId == clientId; });
    if (queued == lobbyQueue.end())
        return;
    const Mode mode = queued->mode;
    engine::log::Info("lobbyPlayer mode:{}", ModeName(mode));
    Server* server = FirstAvailable(mode);
    if (!server) {
        engine::log::Info("server not available");
        lobbyQueue.erase(queued);
        SendToHost(clientId);
        return;
    }
    AddPlayerToLobby(*server, clientId, mode);
}

LobbyManager::Server* LobbyManager::FirstAvailable(Mode mode) {
    for (Server& s : lobbyConfigurations) {
        if (s.available && s.mode == mode)
            return &s;
    }
    return nullptr;
}

void LobbyManager::AddPlayerToLobby(Server& server, std::uint64_t clientId, Mode mode) {
    LobbyPlayer player;
    player.clientId = clientId;
    player.mode = mode;
    server.players.push_back(player);
    UpdateAvailable(server);
    const bool running = server.state == ServerState::Running || Setup().useTestServer;
    if (running) {
        Place(server, server.players.back());
        return;
    }
    // The player waits for the start under way, or for the one after the stop under way.
    if (server.state == ServerState::Idle)
        StartInstance(server);
}

void LobbyManager::UpdateAvailable(Server& server) {
    server.available = static_cast<std::int32_t>(server.players.size()) < server.maxPlayersPerServer;
}

void LobbyManager::Place(Server& server, LobbyPlayer& player) {
    player.lobbyId = server.id;
    player.available = false;
    player.sentAt = Now();
    player.arrived = false;
    const std::uint64_t clientId = player.clientId;
    std::erase_if(lobbyQueue, [&](const LobbyPlayer& p) { return p.clientId == clientId; });
    engine::log::Info("Lobby sends client {} to {}", clientId, Describe(server));
    PublishStatus();
    try {
        if (server.address.empty()) {
            ExitLobbyClientRpc.Send({clientId}, server.port, clientId);
        } else {
            ExitLobbyToAddressClientRpc.Send({clientId}, server.address, server.port, clientId);
        }
    } catch (const net::NetworkError& e) {
        engine::log::Warn("ExitLobbyClientRpc to client {}: {}", clientId, e.what());
    }
}

void LobbyManager::SendToHost(std::uint64_t clientId) {
    try {
        ExitLobbyToHostClientRpc.Send({clientId}, clientId);
    } catch (const net::NetworkError& e) {
        engine::log::Warn("ExitLobbyToHostClientRpc to client {}: {}", clientId, e.what());
    }
}

void LobbyManager::LeaveLobby(std::uint64_t clientId) {
    std::erase_if(lobbyQueue, [&](const LobbyPlayer& p) { return p.clientId == clientId; });
    // A placed player belongs to its game server now, which reports when he leaves it.
    for (Server& s : lobbyConfigurations) {
        if (std::erase_if(s.players,
                          [&](const LobbyPlayer& p) { return p.clientId == clientId && p.available; }) > 0)
            UpdateAvailable(s);
    }
}

// ------------ game-server processes ------------

std::optional<int> LobbyManager::FirstFreePort() const {
    for (int port = portRange_.first; port <= portRange_.second; ++port) {
        const bool held =
            std::any_of(lobbyConfigurations.begin(), lobbyConfigurations.end(), [&](const Server& s) {
                return s.configuredPort == port || (s.state != ServerState::Idle && s.port == port);
            });
        if (!held && starter_->PortFree(port))
            return port;
    }
    return std::nullopt;
}

int LobbyManager::FreePortCount() const {
    int free = 0;
    for (int port = portRange_.first; port <= portRange_.second; ++port) {
        const bool held =
            std::any_of(lobbyConfigurations.begin(), lobbyConfigurations.end(),
                        [&](const Server& s) { return s.state != ServerState::Idle && s.port == port; });
        free += held ? 0 : 1;
    }
    return free;
}

void LobbyManager::StartInstance(Server& server) {
    SetupUI& setup = Setup();
    server.state = ServerState::Starting;
    ++server.starts;
    const bool allocates = starter_->Allocates();
    if (server.configuredPort == 0 && !allocates) {
        std::optional<int> port = FirstFreePort();
        if (!port) {
            FailStart(server, "no free port in lobbyPortRange " + setup.lobbyPortRange);
            return;
        }
        server.port = *port;
    }
    GameServerLaunch launch;
    launch.program = setup.serverExePath;
    launch.settingsFiles = setup.settingsFiles;
    launch.dataDir = (world().dataDir() / "servers" / std::to_string(server.port)).string();
    launch.port = server.port;
    launch.mode = server.mode;
    launch.players = server.PvP();
    launch.accessKey = setup.serverAccessKey;
    launch.fleet = server.fleet;
    std::error_code ec;
    if (!allocates)
        std::filesystem::create_directories(launch.dataDir, ec);
    try {
        server.id = starter_->Start(launch);
    } catch (const GameServerStartError& e) {
        FailStart(server, e.what());
        return;
    }
    engine::log::Info("Lobby started a game server: {}", Describe(server));
    PublishStatus();
    if (allocates)
        return;  // the allocation's answer comes by OnReady or OnExited
    const std::size_t index = static_cast<std::size_t>(&server - lobbyConfigurations.data());
    StartRoutine(StartWait(index, server.starts));
}

void LobbyManager::OnReady(int pid, const std::string& address, int port) {
    Server* server = Find(pid);
    if (!server || server->state != ServerState::Starting)
        return;
    server->address = address;
    server->port = port;
    server->state = ServerState::Running;
    server->active = true;
    server->time = Now();
    engine::log::Info("Lobby: the game server of {} is at {}", Describe(*server), address);
    if (server->players.empty()) {
        Shutdown(*server);
        return;
    }
    for (LobbyPlayer& p : server->players) {
        if (p.available)
            Place(*server, p);
    }
}

engine::Task<> LobbyManager::StartWait(std::size_t index, std::uint64_t start) {
    co_await engine::WaitRealtime(Setup().lobbyStartWait);
    Server& server = lobbyConfigurations[index];
    if (server.starts != start || server.state != ServerState::Starting)
        co_return;  // it ended during the wait: a failed start, already told
    server.state = ServerState::Running;
    server.active = true;
    server.time = Now();
    if (server.players.empty()) {
        Shutdown(server);  // everyone it was started for left before the start completed
        co_return;
    }
    for (LobbyPlayer& p : server.players) {
        if (p.available)
            Place(server, p);
    }
}

void LobbyManager::FailStart(Server& server, const std::string& why) {
    engine::log::Error("Lobby: the game server of {} did not start: {}", Describe(server), why);
    std::vector<std::uint64_t> waiting;
    for (const LobbyPlayer& p : server.players)
        waiting.push_back(p.clientId);
    Reset(server);
    for (std::uint64_t id : waiting) {
        std::erase_if(lobbyQueue, [&](const LobbyPlayer& p) { return p.clientId == id; });
        SendToHost(id);
    }
}

void LobbyManager::Shutdown(Server& server) {
    engine::log::Info("Shutdown: {}", server.id);
    server.players.clear();
    server.time = LobbyConfiguration::kIdleTime;
    server.active = false;
    UpdateAvailable(server);
    if (server.external) {
        server.state = ServerState::Running;
        server.active = true;
        return;
    }
    if (server.id == 0 || server.state == ServerState::Idle) {
        Reset(server);
        return;
    }
    // The configuration is idle again once its process is reaped (OnExited).
    server.state = ServerState::Stopping;
    starter_->Stop(server.id, Setup().lobbyStopGrace);
    PublishStatus();
}

void LobbyManager::Reset(Server& server) {
    server.time = LobbyConfiguration::kIdleTime;
    server.players.clear();
    server.id = 0;
    server.active = server.external;
    server.available = true;
    server.state = server.external ? ServerState::Running : ServerState::Idle;
    server.port = server.configuredPort;
    server.address.clear();
}

LobbyManager::Server* LobbyManager::Find(int pid) {
    if (pid == 0)
        return nullptr;
    for (Server& s : lobbyConfigurations) {
        if (s.id == pid && !s.external)
            return &s;
    }
    return nullptr;
}

void LobbyManager::OnExited(int pid, int status) {
    Server* server = Find(pid);
    if (!server)
        return;
    struct Publish {
        LobbyManager& lobby;
        ~Publish() { lobby.PublishStatus(); }
    } publish{*this};
    switch (server->state) {
        case ServerState::Starting:
            FailStart(*server, "it ended during its start with status " + std::to_string(status));
            return;
        case ServerState::Running:
            if (starter_->Allocates() && status == 0) {
                // An allocated server ends this way once its last player has left.
                engine::log::Info(
                    "Lobby: the game server of {} has shut down; its configuration is idle again",
                    Describe(*server));
                Reset(*server);
                return;
            }
            engine::log::Warn(
                "Lobby: the game server of {} ended with status {}; its configuration is idle again",
                Describe(*server), status);
            Reset(*server);
            return;
        case ServerState::Stopping: {
            engine::log::Info("Lobby: the game server of {} has stopped (status {})", Describe(*server),
                              status);
            // Players who came while it stopped get the next one.
            std::vector<LobbyPlayer> waiting = server->players;
            Reset(*server);
            if (!waiting.empty()) {
                server->players = waiting;
                UpdateAvailable(*server);
                StartInstance(*server);
            }
            return;
        }
        case ServerState::Idle:
            return;
    }
}

// ------------ what the game servers write ------------

void LobbyManager::OnOutputLine(int pid, const std::string& line) {
    Server* server = Find(pid);
    if (!server)
        return;
    Message message;
    try {
        message = Message::FromJson(line);
    } catch (const std::exception& e) {
        engine::log::Warn("Lobby: dropped a line of the game server on port {}: {}", server->port, e.what());
        return;
    }
    if (message.action == MessageAction::CONNECT) {
        HandleArrival(*server, message);
        return;
    }
    HandleDisconnect(*server, message);
}

void LobbyManager::OnErrorLine(int pid, const std::string& line) {
    Server* server = Find(pid);
    engine::log::Error("game server port {}: {}", server ? server->port : 0, line);
}

void LobbyManager::OnDropped(int pid, const std::string& why) {
    Server* server = Find(pid);
    engine::log::Warn("Lobby: dropped {} of the game server on port {}", why, server ? server->port : 0);
}

void LobbyManager::HandleDisconnect(Server& server, const Message& message) {
    if (message.action != MessageAction::DISCONNECT || message.scene != ToString(SceneToLoad::Server))
        return;
    bool any = false;
    for (const LobbyPlayer& p : server.players) {
        if (p.clientId == message.clientId && !p.available) {
            engine::log::Info("player: {}", p.clientId);
            any = true;
        }
    }
    if (!any)
        return;
    engine::log::Info("lobbyId: {}", server.id);
    std::erase_if(server.players,
                  [&](const LobbyPlayer& p) { return p.clientId == message.clientId && !p.available; });
    UpdateAvailable(server);
    if (server.players.empty() && server.state == ServerState::Running)
        Shutdown(server);
}

void LobbyManager::HandleArrival(Server& server, const Message& message) {
    if (message.scene != ToString(SceneToLoad::Server))
        return;
    for (LobbyPlayer& p : server.players) {
        if (p.clientId == message.clientId && !p.available)
            p.arrived = true;
    }
}

// ------------ watches ------------

engine::Task<> LobbyManager::ArrivalWatch() {
    for (;;) {
        co_await engine::WaitRealtime(kArrivalWatchInterval);
        const double timeout = Setup().lobbyArrivalTimeout;
        const double now = Now();
        // Only the lobby's own child processes report their players to it.
        if (starter_->Allocates())
            continue;
        for (Server& s : lobbyConfigurations) {
            if (s.external)
                continue;
            // A player sent on who never reaches his game server (gave up, froze, lost his link before he
            // said who he is) would hold his seat until the server expires.
            const std::size_t freed = std::erase_if(s.players, [&](const LobbyPlayer& p) {
                if (p.available || p.arrived || now - p.sentAt < timeout)
                    return false;
                engine::log::Warn("Lobby: client {} did not reach {} within {} s; his seat is free again",
                                  p.clientId, Describe(s), timeout);
                return true;
            });
            if (freed == 0)
                continue;
            UpdateAvailable(s);
            PublishStatus();
            if (s.players.empty() && s.state == ServerState::Running)
                Shutdown(s);
        }
    }
}

engine::Task<> LobbyManager::ExpiryWatch() {
    for (;;) {
        co_await engine::WaitRealtime(Setup().lobbyExpiryInterval);
        const double maxMinutes = Setup().maxDuration;
        for (Server& s : lobbyConfigurations) {
            if (s.external || s.state != ServerState::Running)
                continue;
            const double minutes = std::floor(s.duration(Now()) / kSecondsPerMinute);
            if (minutes >= maxMinutes) {
                engine::log::Info("Lobby has expired: {} minutes", static_cast<long long>(minutes));
                Shutdown(s);
            }
        }
    }
}

engine::Task<> LobbyManager::InfoLine() {
    for (;;) {
        co_await engine::WaitRealtime(kInfoLineInterval);
        int running = 0, starting = 0;
        for (const Server& s : lobbyConfigurations) {
            running += s.state == ServerState::Running && !s.external ? 1 : 0;
            starting += s.state == ServerState::Starting ? 1 : 0;
        }
        const std::string line =
            fmt::format("{} clients queued, {} game servers running, {} starting, {} free ports",
                        lobbyQueue.size(), running, starting, FreePortCount());
        engine::log::Info("Lobby: {}", line);
        service_notify::Status(line);
    }
}

engine::Task<> LobbyManager::StatusRefresh() {
    for (;;) {
        PublishStatus();
        co_await engine::WaitRealtime(kStatusRefresh);
    }
}

void LobbyManager::PublishStatus() {
    if (status_)
        status_->Publish(StatusJson());
}

std::string LobbyManager::Describe(const Server& s) const {
    return "mode " + ModeName(s.mode) + " port " + std::to_string(s.port) + " (pid " + std::to_string(s.id) +
           ")";
}

std::string LobbyManager::StatusJson() const {
    nlohmann::ordered_json doc;
    nlohmann::ordered_json queue = nlohmann::ordered_json::object();
    std::map<std::string, int> counts;
    for (const LobbyPlayer& p : lobbyQueue)
        ++counts[ModeName(p.mode)];
    for (auto& [mode, n] : counts)
        queue[mode] = n;
    doc["queue"] = queue;
    nlohmann::ordered_json servers = nlohmann::ordered_json::array();
    const double now = world().time().unscaledTime;
    for (const Server& s : lobbyConfigurations) {
        nlohmann::ordered_json o;
        o["mode"] = ModeName(s.mode);
        o["port"] = s.port;
        o["pid"] = s.id;
        o["state"] = StateName(s);
        o["players"] = s.players.size();
        o["age"] = s.time > LobbyConfiguration::kIdleTime ? std::floor(now - s.time) : 0.0;
        servers.push_back(o);
    }
    doc["servers"] = servers;
    doc["freePorts"] = FreePortCount();
    return doc.dump();
}

// ------------ in a player's process, and the goodbye ------------

void LobbyManager::LeaveLobbyAs(std::uint64_t id) {
    LobbyHandOver::Of(world()).serverClientId = id;
    try {
        ExitLobbyServerRpc.Send(id);
    } catch (const net::NetworkError& e) {
        engine::log::Warn("ExitLobbyServerRpc: {}", e.what());
    }
}

void LobbyManager::OnExitLobby(std::int32_t port, std::uint64_t id) {
    engine::log::Info("ExitLobbyClientRpc: port {}", port);
    if (port <= 0 || port > 65535) {
        engine::log::Error("The lobby named no usable port ({})", port);
        Setup().ReturnToMenu(kGameSessionUnavailable);
        return;
    }
    LeaveLobbyAs(id);
    Setup().StartGameClient(static_cast<std::uint16_t>(port));
}

void LobbyManager::OnExitLobbyToAddress(const std::string& address, std::int32_t port, std::uint64_t id) {
    engine::log::Info("ExitLobbyToAddressClientRpc: {} port {}", address, port);
    if (port <= 0 || port > 65535 || !UsableHost(address)) {
        engine::log::Error("The lobby named no usable game server ({} port {})", address, port);
        Setup().ReturnToMenu(kGameSessionUnavailable);
        return;
    }
    LeaveLobbyAs(id);
    Setup().StartGameClient(address, static_cast<std::uint16_t>(port));
}

void LobbyManager::OnExitLobbyToHost(std::uint64_t) {
    engine::log::Info("ExitLobbyToHostClientRpc");
    Setup().ReturnToMenu(kGameSessionUnavailable);
}

void LobbyManager::OnExitLobbyServerRpc(const net::RpcContext& context, std::uint64_t clientId) {
    engine::log::Info("ExitLobbyServerRpc: {}", clientId);
    // Only the sender leaves, whatever id it names.
    if (context.senderClientId == net::kServerClientId)
        return;
    try {
        networkManager()->DisconnectClient(context.senderClientId, "sent on to its game server");
    } catch (const net::NetworkError& e) {
        engine::log::Info("ExitLobbyServerRpc: client {} has gone already", context.senderClientId);
    }
}
