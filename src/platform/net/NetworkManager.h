#pragma once
// The networked-object layer of one World: a WorldService (receive in EarlyUpdate, send in LateUpdate)
// and the World's shared network manager. It starts as host (server plus the local client 0), server
// or client on the configured address and port, admits clients through connection approval, keeps the
// spawned objects and who observes them, and batches everything one client gets in one tick into one
// packet per channel.
//
//   auto& net = net::NetworkManager::Install(world);            // ENet; tests pass a MemoryTransport factory
//   net.config.transport.port = 7777;
//   net.config.connectionApproval = true;
//   net.SetConnectionApprovalCallback([](const auto& request, auto answer) { answer({true, false}); });
//   net.StartServer();
//
// A shutdown that this process asks for raises no disconnect notification; a lost connection, a time-out
// or a kick does (a client also shuts itself down then). ShutdownInProgress stays true until the
// transport has closed, at least one frame after the shutdown.

#include <engine/Event.h>
#include <engine/World.h>
#include <net/ConnectionApproval.h>
#include <net/Messages.h>
#include <net/NetworkConfig.h>
#include <net/NetworkInstanceHandler.h>
#include <net/NetworkSceneManager.h>
#include <net/NetworkStats.h>
#include <net/Transport.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace net {

class NetworkComponent;
class NetworkObject;
class NetworkTransform;
namespace detail {
class RpcBase;
}

class NetworkManager final : public engine::WorldService {
  public:
    using TransportFactory = std::function<std::unique_ptr<Transport>()>;

    // Without a factory the transport is ENet.
    explicit NetworkManager(engine::World& world, TransportFactory factory = {});
    ~NetworkManager() override;
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // Adds a network manager to the World as a service and as its shared instance.
    static NetworkManager& Install(engine::World& world, TransportFactory factory = {});
    static NetworkManager* Of(const engine::World& world);
    // The network manager of the current World; throws NetworkError when there is none.
    static NetworkManager& Singleton();

    NetworkConfig config;

    // False (and logged) while running or shutting down, or when the transport cannot start.
    bool StartHost();
    bool StartServer();
    bool StartClient(std::vector<std::uint8_t> connectionPayload = {});
    // With discardMessageQueue false, what is queued still goes out before the connections close.
    void Shutdown(bool discardMessageQueue = false);

    bool IsServer() const { return server_; }
    bool IsClient() const { return client_; }
    bool IsHost() const { return server_ && client_; }
    bool IsConnectedClient() const { return connected_; }
    bool IsListening() const { return listening_; }
    bool ShutdownInProgress() const { return shuttingDown_; }
    std::uint64_t LocalClientId() const { return localClientId_; }
    // Server: the approved clients, with 0 first on a host. Client: its own id once approved.
    std::vector<std::uint64_t> ConnectedClientsIds() const;
    bool IsClientConnected(std::uint64_t clientId) const;
    // Server only; throws UnknownClientError. Queued messages still reach the client first.
    void DisconnectClient(std::uint64_t clientId, const std::string& reason = {});
    // Client: why the server ended the connection, when it said.
    const std::string& DisconnectReason() const { return disconnectReason_; }
    // The port the server listens on (the chosen one when the setting is 0).
    std::uint16_t ListeningPort() const;

    void SetConnectionApprovalCallback(ApprovalCallback callback) { approval_ = std::move(callback); }
    engine::Event<std::uint64_t> OnClientConnected;
    engine::Event<std::uint64_t> OnClientDisconnected;

    NetworkObject* GetSpawnedObject(std::uint64_t networkObjectId) const;
    // Server: the spawned objects whose owner is the client, also after it left. Walks every spawned
    // object: for the clean-up after a client, not for a tick.
    std::vector<NetworkObject*> ObjectsOwnedBy(std::uint64_t clientId) const;
    // Every spawned object, in no particular order. Walks them all: for a report, not for a tick.
    std::vector<NetworkObject*> SpawnedObjects() const;
    // Server: the objects the client observes now, in no particular order; none for the server's own
    // client or an unknown one. Costs what the client sees, not what the server has.
    std::vector<NetworkObject*> ObjectsObservedBy(std::uint64_t clientId) const;
    // Server: queues the object's pending variable changes now, so that what is queued after them (an
    // RPC of another object, say) reaches each observer after them on the reliable channel.
    void FlushChanges(NetworkObject& o);
    std::size_t SpawnedObjectCount() const { return spawned_.size(); }
    // Changes whenever an object leaves the network (despawned, pooled or destroyed) or a network
    // component leaves a spawned object. While it stands, an object found spawned earlier still is, with
    // the same components, so a holder of one need not look it up again. Unique across managers, so a
    // value held from one manager never matches another.
    std::uint64_t DeparturesGeneration() const { return departures_; }
    NetworkObject* LocalPlayerObject() const;
    // Server: the player object of a connected client, or null; throws UnknownClientError.
    NetworkObject* GetPlayerObject(std::uint64_t clientId) const;

    // False when the template already has a handler / has none.
    bool AddInstanceHandler(const std::string& templateName, std::unique_ptr<NetworkInstanceHandler> handler);
    bool RemoveInstanceHandler(const std::string& templateName);
    NetworkInstanceHandler* GetInstanceHandler(const std::string& templateName) const;

    NetworkSceneManager& SceneManager() { return *scenes_; }
    const NetworkStats& Stats() const { return stats_; }
    // Server: the traffic of each connected client, by client id.
    std::vector<ClientTraffic> TrafficByClient() const;
    void ResetStats() { stats_ = {}; }
    engine::World& world() const { return world_; }

    void EarlyUpdate() override;
    void LateUpdate() override;

  private:
    friend class NetworkObject;
    friend class NetworkComponent;
    friend class NetworkVariableBase;
    friend class NetworkTransform;
    friend class NetworkSceneManager;
    friend class detail::RpcBase;

    struct Outbox {
        std::vector<std::vector<std::uint8_t>> ready;
        std::vector<std::uint8_t> current;
    };
    // A connection: a remote client on the server, or the server on a client.
    struct Remote {
        std::uint64_t clientId = 0;
        ConnectionId connection = 0;
        bool approved = false;
        bool helloSeen = false;
        bool answerPending = false;
        double deadline = 0;
        NetworkObject* playerObject = nullptr;
        std::unordered_set<std::uint64_t> observing;
        // The server RPC budget: tokens left (negative: owed) as of rpcTokensAt (unscaled seconds).
        double rpcTokens = 0;
        double rpcTokensAt = -1;
        bool rpcOverBudget = false;
        Outbox out[kChannelCount];
        std::uint64_t bytesIn = 0, bytesOut = 0;
        std::uint64_t reportedIn = 0, reportedOut = 0;  // as of the last traffic report
    };

    bool CanStart(const char* what) const;
    void ResetRunState();
    bool StartListening(bool host);
    void FinishShutdown();

    // Receiving.
    void HandleEvent(TransportEvent& e);
    void HandleServerPacket(std::uint64_t clientId, Channel channel, std::span<const std::uint8_t> data);
    void HandleClientPacket(Channel channel, std::span<const std::uint8_t> data);
    // Decodes a packet and hands its messages to `handle` until it returns false; a malformed packet or
    // message drops the peer.
    template <class Handle>
    void HandleEachMessage(std::uint64_t peerId, std::span<const std::uint8_t> data, Handle&& handle);
    void HandleFromClient(Remote& r, Channel channel, const Message& m);
    // Takes one server RPC from the client's budget: false when the RPC is dropped (the client may have
    // been disconnected for it).
    bool SpendRpcBudget(Remote& r);
    void HandleFromServer(Channel channel, const Message& m);
    void HandleHello(Remote& r, const HelloMessage& m);
    void Answer(std::uint64_t clientId, std::uint32_t generation, const ConnectionApprovalResponse& response);
    void ApproveClient(Remote& r, bool createPlayerObject);
    void RefuseClient(Remote& r, const std::string& reason);
    void HandleSpawn(const SpawnMessage& m);
    void HandleDespawn(const DespawnMessage& m);
    void HandleVariables(const VariablesMessage& m);
    void HandleClientRpc(const ClientRpcMessage& m);
    void HandleServerRpc(Remote& r, const ServerRpcMessage& m);
    void HandleTransform(Remote* from, const TransformMessage& m);
    void HandleParent(const ParentMessage& m);
    void DropMalformed(std::uint64_t clientId, const std::string& why);
    void RemoveRemote(std::uint64_t clientId, bool notify);
    void ConnectionLost(bool timedOut);
    void CheckApprovalDeadlines();
    void RaiseConnectNotices();

    // Objects.
    void SpawnObject(NetworkObject& o, std::uint64_t owner, bool player, bool destroyWithScene);
    void SpawnSceneObjects();
    void IndexSceneObjects();
    std::string SceneKey(const NetworkObject& o, std::map<std::string, int>& seen) const;
    void DespawnObject(NetworkObject& o, bool destroy);
    void ObjectDestroyed(NetworkObject& o);
    void Unregister(NetworkObject& o);
    void NoteDeparture();
    void DisposeObject(NetworkObject& o);
    void DespawnAll();
    void Show(NetworkObject& o, Remote& r);
    void Hide(NetworkObject& o, Remote& r);
    void WriteSpawn(const NetworkObject& o, WireWriter& body) const;
    bool SetParent(NetworkObject& o, NetworkObject* parent, bool worldPositionStays);
    NetworkObject* CreatePlayerObject(std::uint64_t clientId);
    void CollectComponents(NetworkObject& o);

    // Sending.
    void MarkDirty(NetworkComponent& c);
    void ForgetDirty(NetworkComponent& c);
    void FlushDirty(NetworkComponent& c);
    void FlushDirtyOf(NetworkObject& o);
    void CollectDirty();
    bool SendServerRpc(NetworkComponent& c, std::uint32_t rpc, std::span<const std::uint8_t> args);
    bool SendClientRpc(NetworkComponent& c, std::uint32_t rpc, std::span<const std::uint64_t> targets,
                       std::span<const std::uint8_t> args);
    void SendTransform(NetworkObject& o, const QuantizedTransform& state);
    void QueueRelay(NetworkTransform& t);
    void ForgetRelay(NetworkTransform& t);
    void FlushRelays(bool observerFrame);
    void QueueMoved(NetworkTransform& t);
    void ForgetMoved(NetworkTransform& t);
    void SendMovedTransforms(bool observerFrame);
    // Server: whether this frame sends transforms to observers (see observerTransformRate).
    bool ObserverFrame(double now);
    // Whether this frame is one of the client's frames for the transforms it moves (clientTransformRate).
    bool ClientSendFrame(double now);
    // Whether a frame of a cadence of `rate` a second is due now; moves `nextAt` on when it is.
    static bool CadenceFrame(double now, double rate, double& nextAt);
    void ReportTraffic(double now);
    void Queue(Remote& r, Channel channel, MessageKind kind, std::span<const std::uint8_t> body);
    void QueueToObservers(const NetworkObject& o, Channel channel, MessageKind kind,
                          std::span<const std::uint8_t> body, std::uint64_t except = kNoClient);
    void FlushRemote(Remote& r);
    void FlushAll();

    Remote* FindRemote(std::uint64_t clientId) const;
    Remote* ApprovedRemote(std::uint64_t clientId) const;
    void RequireServer(const char* what) const;

    static constexpr std::uint64_t kNoClient = ~std::uint64_t{0};
    // The share of an observer period by which a frame may come early and still send (jitter).
    static constexpr double kObserverFrameSlack = 0.25;

    engine::World& world_;
    TransportFactory factory_;
    std::unique_ptr<Transport> transport_;
    bool server_ = false;
    bool client_ = false;
    bool connected_ = false;
    bool listening_ = false;
    bool shuttingDown_ = false;
    std::uint64_t shutdownFrame_ = 0;
    std::uint64_t localClientId_ = 0;
    std::uint64_t nextClientId_ = 1;
    std::uint64_t nextObjectId_ = 0;
    std::uint32_t generation_ = 0;
    std::uint64_t departures_ = 0;
    std::vector<std::uint8_t> payload_;
    std::string disconnectReason_;

    std::unordered_map<std::uint64_t, std::unique_ptr<Remote>> remotes_;
    std::unordered_map<ConnectionId, std::uint64_t> byConnection_;
    std::unique_ptr<Remote> serverLink_;
    std::vector<std::uint64_t> pendingApproval_;
    std::vector<std::uint64_t> connectNotices_;

    std::unordered_map<std::uint64_t, NetworkObject*> spawned_;
    std::unordered_map<std::string, NetworkObject*> sceneObjects_;  // client: scene copies not yet bound
    std::vector<NetworkComponent*> dirty_;
    std::vector<NetworkTransform*> relays_;  // client-moved objects with a state to pass on
    // Transforms this process moves that changed or still owe a resting repeat; and its scratch copy.
    std::vector<NetworkTransform*> moved_, movedScratch_;
    double nextObserverFrameAt_ = 0;
    double nextClientSendFrameAt_ = 0;
    double nextTrafficReportAt_ = -1;
    double lastTrafficReportAt_ = 0;
    NetworkObject* hostPlayer_ = nullptr;
    NetworkObject* localPlayer_ = nullptr;
    std::map<std::string, std::unique_ptr<NetworkInstanceHandler>> handlers_;
    ApprovalCallback approval_;
    std::unique_ptr<NetworkSceneManager> scenes_;
    std::shared_ptr<bool> alive_;
    NetworkStats stats_;
    std::vector<TransportEvent> events_;
    std::vector<Message> messages_;
    std::vector<engine::Subscription> subscriptions_;
};

}  // namespace net
