#pragma once
// The lobby: queues the clients of each mode, starts a game server for a configuration when its first
// player arrives, hands each player the port of that server and stops it when its last player has left
// or it has run too long. In a player's process the same component hears the lobby's answer and sends
// the client on to its game server, or back to the menu.
//
// A configuration is idle, starting (its process is up, players wait for the start wait to pass), running
// (possibly full) or stopping (signalled, not yet reaped). Its port is free again only once its process
// is reaped; clients that arrive while it starts or stops wait for that start, or for the next.

#include "core/GameManager.h"
#include "core/LobbyConfiguration.h"
#include "core/Message.h"
#include "lobby/GameServerStarter.h"

#include <net/NetworkComponent.h>
#include <net/Rpc.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LobbyStatus;

class LobbyManager : public net::NetworkComponent {
  public:
    using Mode = Korvel::GameManager::Mode;
    enum class ServerState { Idle, Starting, Running, Stopping };

    // A configuration with what the lobby knows of its game server.
    struct Server : LobbyConfiguration {
        ServerState state = ServerState::Idle;
        std::int32_t configuredPort = 0;  // the settings' port; 0: one of lobbyPortRange at each start
        bool external = false;            // run outside the lobby: never started or stopped here
        std::uint64_t starts = 0;         // counts starts, so a start wait knows its own
        std::string address;              // of an allocated game server; empty: the lobby's own
    };

    static LobbyManager* Singleton();
    LobbyManager();
    ~LobbyManager() override;

    // Lobby server side.
    std::vector<Server> lobbyConfigurations;
    std::vector<LobbyPlayer> lobbyQueue;

    void AddPlayerToQueue(std::uint64_t clientId, Mode mode);
    void EnterLobby(std::uint64_t clientId);
    // A client that left the lobby leaves its queue, and the configuration it was waiting for.
    void LeaveLobby(std::uint64_t clientId);
    void Shutdown(Server& server);
    // The status document of GET /status: queue per mode, servers, free ports.
    std::string StatusJson() const;
    // Ports of lobbyPortRange that no game server of this lobby holds.
    int FreePortCount() const;

    // In a player's process: the id this client had on the lobby server.
    static std::uint64_t serverClientId();

    void OnExitLobby(std::int32_t port, std::uint64_t serverClientId);
    void OnExitLobbyToHost(std::uint64_t serverClientId);
    void OnExitLobbyServerRpc(const net::RpcContext& context, std::uint64_t clientId);
    void OnExitLobbyToAddress(const std::string& address, std::int32_t port, std::uint64_t serverClientId);

    // Declaration order is the wire index.
    net::ClientRpc<std::int32_t, std::uint64_t> ExitLobbyClientRpc{this, &LobbyManager::OnExitLobby};
    net::ClientRpc<std::uint64_t> ExitLobbyToHostClientRpc{this, &LobbyManager::OnExitLobbyToHost};
    net::ServerRpc<std::uint64_t> ExitLobbyServerRpc{this, &LobbyManager::OnExitLobbyServerRpc};
    // Go to the game server at `address`, UDP `port`: one the lobby allocated elsewhere.
    net::ClientRpc<std::string, std::int32_t, std::uint64_t> ExitLobbyToAddressClientRpc{
        this, &LobbyManager::OnExitLobbyToAddress};

    void Awake() override;
    void OnNetworkSpawn() override;
    void OnDestroy() override;

  private:
    // In a player's process: remembers the lobby id and tells the lobby this client moves on.
    void LeaveLobbyAs(std::uint64_t serverClientId);
    void StartServerSide();
    Server* Find(int pid);
    Server* FirstAvailable(Mode mode);
    void AddPlayerToLobby(Server& server, std::uint64_t clientId, Mode mode);
    void Place(Server& server, LobbyPlayer& player);
    void StartInstance(Server& server);
    void FailStart(Server& server, const std::string& why);
    void Reset(Server& server);
    void SendToHost(std::uint64_t clientId);
    void UpdateAvailable(Server& server);
    std::optional<int> FirstFreePort() const;
    std::string Describe(const Server& server) const;
    double Now() const;

    // What the game servers report.
    void OnOutputLine(int pid, const std::string& line);
    void OnErrorLine(int pid, const std::string& line);
    void OnDropped(int pid, const std::string& why);
    void OnExited(int pid, int status);
    void OnReady(int pid, const std::string& address, int port);
    void HandleDisconnect(Server& server, const Message& message);
    void HandleArrival(Server& server, const Message& message);

    engine::Task<> StartWait(std::size_t index, std::uint64_t start);
    engine::Task<> ExpiryWatch();
    engine::Task<> ArrivalWatch();
    engine::Task<> InfoLine();
    engine::Task<> StatusRefresh();
    void PublishStatus();

    std::unique_ptr<GameServerStarter> starter_;
    std::unique_ptr<LobbyStatus> status_;
    std::pair<int, int> portRange_{0, -1};
};
