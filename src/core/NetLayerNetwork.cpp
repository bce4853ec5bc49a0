/*
 * Passes the start-up code's calls on to the net::NetworkManager, and the manager's events and
 * approval requests back to the handlers set here. The configuration setters write into
 * manager_.config, and Address and Port read the same values back; roles and connection state are
 * asked of the manager at each call, not cached. Connection events arrive through two
 * subscriptions made at construction, which use whatever handler is stored when the event comes.
 */
#include "core/NetLayerNetwork.h"

#include <engine/Log.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

NetLayerNetwork::NetLayerNetwork(net::NetworkManager& manager) : manager_(manager) {
    // The callbacks capture this, so the object must stay at its address while subscribed. The
    // handler is tested at each event because calling an empty std::function throws; an event
    // without a handler is dropped.
    connectedSub_ = manager_.OnClientConnected.Subscribe([this](std::uint64_t id) {
        if (connected_)
            connected_(id);
    });
    disconnectedSub_ = manager_.OnClientDisconnected.Subscribe([this](std::uint64_t id) {
        if (disconnected_)
            disconnected_(id);
    });
}

NetLayerNetwork::~NetLayerNetwork() = default;

void NetLayerNetwork::SetConnectionApproval(bool on) {
    manager_.config.connectionApproval = on;
}

void NetLayerNetwork::SetAddress(const std::string& address, std::uint16_t port) {
    manager_.config.transport.address = address;
    manager_.config.transport.port = port;
}

void NetLayerNetwork::SetMaxConnections(std::size_t count) {
    manager_.config.transport.maxConnections = count;
}

void NetLayerNetwork::SetClientRpcBudget(double perSecond) {
    manager_.config.rpcBudgetPerSecond = perSecond;
}

std::string NetLayerNetwork::Address() const {
    return manager_.config.transport.address;
}
std::uint16_t NetLayerNetwork::Port() const {
    return manager_.config.transport.port;
}
void NetLayerNetwork::SetTimeouts(double connectSeconds, double silenceSeconds) {
    manager_.config.transport.connectTimeoutSeconds = connectSeconds;
    manager_.config.transport.timeoutSeconds = silenceSeconds;
}
// Asks the manager, not the configuration: with a configured port of 0 the system picks the real
// one.
std::uint16_t NetLayerNetwork::ListeningPort() const {
    return manager_.ListeningPort();
}
std::string NetLayerNetwork::DisconnectReason() const {
    return manager_.DisconnectReason();
}

bool NetLayerNetwork::StartHost() {
    return manager_.StartHost();
}
bool NetLayerNetwork::StartServer() {
    return manager_.StartServer();
}
bool NetLayerNetwork::StartClient(std::vector<std::uint8_t> payload) {
    return manager_.StartClient(std::move(payload));
}
void NetLayerNetwork::Shutdown(bool discardMessages) {
    manager_.Shutdown(discardMessages);
}
bool NetLayerNetwork::ShutdownInProgress() const {
    return manager_.ShutdownInProgress();
}

bool NetLayerNetwork::IsServer() const {
    return manager_.IsServer();
}
bool NetLayerNetwork::IsHost() const {
    return manager_.IsHost();
}
bool NetLayerNetwork::IsClient() const {
    return manager_.IsClient();
}
bool NetLayerNetwork::IsConnectedClient() const {
    return manager_.IsConnectedClient();
}
bool NetLayerNetwork::IsListening() const {
    return manager_.IsListening();
}
std::uint64_t NetLayerNetwork::LocalClientId() const {
    return manager_.LocalClientId();
}

void NetLayerNetwork::SetApprovalHandler(ApprovalHandler handler) {
    // An empty handler clears the callback; wrapped like the others, it would throw at the first
    // request.
    if (!handler) {
        manager_.SetConnectionApprovalCallback({});
        return;
    }
    manager_.SetConnectionApprovalCallback(
        [handler = std::move(handler)](const net::ConnectionApprovalRequest& request,
                                       net::ApprovalAnswer answer) {
            // r lives only for this call: a handler that answers later must copy what it needs
            // from it.
            ApprovalRequest r{request.payload, request.clientId};
            // The answer is moved into the function given to the handler, so it can still be used
            // after this callback has returned.
            handler(r, [answer = std::move(answer)](ApprovalResponse response) {
                answer(net::ConnectionApprovalResponse{response.approved, response.createPlayerObject,
                                                       response.reason});
            });
        });
}

void NetLayerNetwork::SetConnectedHandler(ClientHandler handler) {
    connected_ = std::move(handler);
}
void NetLayerNetwork::SetDisconnectedHandler(ClientHandler handler) {
    disconnected_ = std::move(handler);
}

void NetLayerNetwork::LoadScene(const std::string& name) {
    // On a server the networked loader takes the connected clients along; otherwise only this
    // process's own World changes scene.
    if (manager_.IsServer()) {
        manager_.SceneManager().LoadScene(name);
    } else {
        manager_.world().scenes().LoadScene(name);
    }
}

void NetLayerNetwork::DespawnLocalPlayer() {
    net::NetworkObject* player = manager_.LocalPlayerObject();
    // A player object that exists but is not spawned is left alone, without the warning below.
    if (!player || !player->IsSpawned())
        return;
    if (manager_.IsServer()) {
        player->Despawn(true);
    } else {
        engine::log::Warn(
            "DespawnLocalPlayer: only the server despawns; the client's copy goes with its connection");
    }
}
