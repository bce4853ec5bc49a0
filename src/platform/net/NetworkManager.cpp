/*
 * Runs one end of a networked session, as dedicated server, host or client. EarlyUpdate polls the
 * transport and takes each packet through decoding to a handler chosen by message kind; LateUpdate
 * gathers moved transforms, relays and dirty variables into outboxes per connection and sends
 * them. The server keeps a Remote for each connection, which must be approved before it may send
 * more than a hello, and each object lists the clients that observe it. Callbacks into game code
 * may end the session, so listening_ is tested again after them, and a stopped manager can start
 * anew only once its transport has closed.
 */
#include <engine/Log.h>
#include <engine/World.h>
#include <net/EnetTransport.h>
#include <net/NetworkComponent.h>
#include <net/NetworkError.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>
#include <net/NetworkTransform.h>
#include <net/NetworkVariable.h>
#include <net/Protocol.h>
#include <net/Rpc.h>

#include <algorithm>
#include <atomic>

namespace net {

namespace log = engine::log;

namespace {

// Game code called by the layer never takes the layer down: a failure is logged and the layer goes on.
template <class F>
void Guarded(const char* what, F&& f) {
    // Exceptions derived from std::exception stop here. A caller that needs a result sets a
    // fallback before the call, as the visibility checks do with false, since a throw leaves the
    // captured variable as it was.
    try {
        f();
    } catch (const std::exception& e) {
        log::Error("{} failed: {}", what, e.what());
    }
}

std::size_t VarintSize(std::size_t n) {
    // A varint carries seven bits in each byte: 127 takes 1 byte, 128 and 300 take 2, 16384 takes
    // 3. Queue needs the size before it frames a message, and it must agree with what AppendFramed
    // writes.
    std::size_t bytes = 1;
    while (n >= 0x80) {
        n >>= 7;
        ++bytes;
    }
    return bytes;
}

std::size_t Slot(MessageKind kind) {
    return static_cast<std::size_t>(kind) % kMessageKindSlots;
}

}  // namespace

NetworkManager::NetworkManager(engine::World& world, TransportFactory factory)
    : world_(world),
      factory_(factory ? std::move(factory)
                       : [] { return std::unique_ptr<Transport>(std::make_unique<EnetTransport>()); }),
      scenes_(std::make_unique<NetworkSceneManager>(*this)),
      alive_(std::make_shared<bool>(true)) {
    NoteDeparture();
    subscriptions_.push_back(world.scenes().sceneUnloaded.Subscribe([this](engine::Scene& s) {
        if (server_ && listening_)
            scenes_->OnLocalUnloaded(s.name());
    }));
    // On a running server the objects of a loaded scene are spawned before the scene manager hears
    // of the load. A client does nothing here; it binds its own copies when spawn messages name
    // them.
    subscriptions_.push_back(world.scenes().sceneLoaded.Subscribe([this](engine::Scene& s) {
        if (!server_ || !listening_)
            return;
        SpawnSceneObjects();
        scenes_->OnLocalLoaded(s.name());
    }));
}

// Objects and components can outlive the manager, so the pointers and dirty flags that would lead
// them back to it are cleared. alive_ turns false first: an approval answer still held by game
// code reaches it through a weak pointer and then does nothing.
NetworkManager::~NetworkManager() {
    *alive_ = false;
    subscriptions_.clear();
    for (auto& [id, o] : spawned_) {
        o->spawned_ = false;
        o->manager_ = nullptr;
    }
    for (auto* c : dirty_) {
        if (c)
            c->dirty_ = false;
    }
    if (transport_)
        transport_->Close(false);
}

NetworkManager& NetworkManager::Install(engine::World& world, TransportFactory factory) {
    auto& m = world.AddService(std::make_unique<NetworkManager>(world, std::move(factory)));
    world.SetShared<NetworkManager>(&m);
    return m;
}

NetworkManager* NetworkManager::Of(const engine::World& world) {
    return world.GetService<NetworkManager>();
}

NetworkManager& NetworkManager::Singleton() {
    engine::World* w = engine::World::TryCurrent();
    NetworkManager* m = w ? Of(*w) : nullptr;
    if (!m)
        throw NetworkError("this World has no network manager");
    return *m;
}

// ---------------------------------------------------------------------------------------------------------
// Starting and stopping

bool NetworkManager::CanStart(const char* what) const {
    // Two states refuse a start: a run in progress, and a finished one whose transport has not
    // closed yet. EarlyUpdate ends the second, so a restart straight after Shutdown fails until a
    // later frame.
    if (listening_) {
        log::Error("{}: the network is running already", what);
        return false;
    }
    if (shuttingDown_) {
        log::Error("{}: the network is still shutting down", what);
        return false;
    }
    return true;
}

// Client ids start over with each run, so the first client of a new run has the same id as the
// first of the last one. Raising generation_ keeps a late approval answer for the old client from
// reaching the new one. nextObjectId_ is left alone, so object ids go on rising across runs.
void NetworkManager::ResetRunState() {
    remotes_.clear();
    byConnection_.clear();
    serverLink_.reset();
    pendingApproval_.clear();
    connectNotices_.clear();
    sceneObjects_.clear();
    dirty_.clear();
    relays_.clear();
    moved_.clear();
    hostPlayer_ = localPlayer_ = nullptr;
    localClientId_ = kServerClientId;
    nextClientId_ = kServerClientId + 1;
    disconnectReason_.clear();
    payload_.clear();
    scenes_->Reset();
    ++generation_;
}

bool NetworkManager::StartListening(bool host) {
    const char* what = host ? "StartHost" : "StartServer";
    if (!CanStart(what))
        return false;
    engine::World::Scope scope(world_);
    ResetRunState();
    transport_ = factory_();
    if (!transport_ || !transport_->Listen(config.transport)) {
        log::Error("{}: cannot listen on {}:{}", what, config.transport.address, config.transport.port);
        transport_.reset();
        return false;
    }
    // The role flags must stand before anything is spawned: SpawnObject refuses unless server_ and
    // listening_ are set, and it refuses the host's player object unless client_ is set too.
    listening_ = server_ = true;
    client_ = connected_ = host;
    auto& active = world_.scenes().activeScene();
    if (active.isLoaded())
        scenes_->serverScene_ = active.name();
    SpawnSceneObjects();
    if (host) {
        if (!config.playerTemplate.empty())
            CreatePlayerObject(kServerClientId);
        Guarded("OnClientConnected", [&] { OnClientConnected.Invoke(kServerClientId); });
    }
    return true;
}

bool NetworkManager::StartHost() {
    return StartListening(true);
}
bool NetworkManager::StartServer() {
    return StartListening(false);
}

// True means only that an attempt to connect has begun. The hello with the payload goes out on the
// transport's Connected event, and connected_ turns true with the server's Approved message; until
// then a refusal or a lost link can still end the run. The payload is stored after ResetRunState
// because that empties payload_.
bool NetworkManager::StartClient(std::vector<std::uint8_t> connectionPayload) {
    if (!CanStart("StartClient"))
        return false;
    if (connectionPayload.size() > kMaxConnectionPayload) {
        log::Error("StartClient: a connection payload of {} bytes exceeds the {} allowed",
                   connectionPayload.size(), kMaxConnectionPayload);
        return false;
    }
    ResetRunState();
    transport_ = factory_();
    TransportSettings settings = config.transport;
    settings.maxConnections = 1;
    std::optional<ConnectionId> connection = transport_ ? transport_->Connect(settings) : std::nullopt;
    if (!connection) {
        log::Error("StartClient: cannot connect to {}:{}", settings.address, settings.port);
        transport_.reset();
        return false;
    }
    serverLink_ = std::make_unique<Remote>();
    serverLink_->connection = *connection;
    payload_ = std::move(connectionPayload);
    listening_ = client_ = true;
    return true;
}

// Unless the caller discards them, changed variables and queued messages are sent first, because
// FinishShutdown drops the outboxes together with the remotes.
void NetworkManager::Shutdown(bool discardMessageQueue) {
    if (!listening_)
        return;
    engine::World::Scope scope(world_);
    if (!discardMessageQueue) {
        if (server_)
            CollectDirty();
        FlushAll();
    }
    // Lowered before the despawns so that Unregister queues no Despawn messages, a callback that
    // calls Shutdown again returns at once, and spawning is refused. server_ and client_ keep
    // their values until FinishShutdown, after the callbacks have run.
    listening_ = false;
    DespawnAll();
    if (transport_)
        transport_->Close(!discardMessageQueue);
    FinishShutdown();
}

// Leaves the run: the transport is closing, and ShutdownInProgress holds until it has.
void NetworkManager::FinishShutdown() {
    listening_ = false;
    remotes_.clear();
    byConnection_.clear();
    serverLink_.reset();
    pendingApproval_.clear();
    connectNotices_.clear();
    sceneObjects_.clear();
    for (auto* c : dirty_) {
        if (c)
            ForgetDirty(*c);
    }
    dirty_.clear();
    for (auto* t : relays_)
        t->relayQueued_ = false;
    relays_.clear();
    for (auto* t : moved_)
        t->sendQueued_ = false;
    moved_.clear();
    server_ = client_ = connected_ = false;
    hostPlayer_ = localPlayer_ = nullptr;
    scenes_->Reset();
    ++generation_;
    // transport_ is kept, since a flushing close still has to be polled. The frame number makes
    // EarlyUpdate wait for a later frame before the manager may start again, even when the
    // transport closes at once.
    shuttingDown_ = true;
    shutdownFrame_ = world_.time().frameCount;
}

// ---------------------------------------------------------------------------------------------------------
// Queries

std::vector<std::uint64_t> NetworkManager::ConnectedClientsIds() const {
    std::vector<std::uint64_t> ids;
    if (server_) {
        for (auto& [id, r] : remotes_) {
            if (r->approved)
                ids.push_back(id);
        }
        std::sort(ids.begin(), ids.end());
        if (client_)
            ids.insert(ids.begin(), kServerClientId);
    } else if (connected_) {
        ids.push_back(localClientId_);
    }
    return ids;
}

bool NetworkManager::IsClientConnected(std::uint64_t clientId) const {
    if (server_)
        return clientId == kServerClientId ? client_ : ApprovedRemote(clientId) != nullptr;
    return connected_ && clientId == localClientId_;
}

std::uint16_t NetworkManager::ListeningPort() const {
    return server_ && transport_ ? transport_->LocalPort() : 0;
}

NetworkObject* NetworkManager::GetSpawnedObject(std::uint64_t networkObjectId) const {
    auto it = spawned_.find(networkObjectId);
    return it == spawned_.end() ? nullptr : it->second;
}

NetworkObject* NetworkManager::LocalPlayerObject() const {
    return server_ ? hostPlayer_ : localPlayer_;
}

std::vector<NetworkObject*> NetworkManager::ObjectsOwnedBy(std::uint64_t clientId) const {
    std::vector<NetworkObject*> owned;
    for (const auto& [id, object] : spawned_) {
        if (object->OwnerClientId() == clientId)
            owned.push_back(object);
    }
    return owned;
}

std::vector<NetworkObject*> NetworkManager::SpawnedObjects() const {
    std::vector<NetworkObject*> all;
    all.reserve(spawned_.size());
    for (const auto& [id, object] : spawned_)
        all.push_back(object);
    return all;
}

std::vector<NetworkObject*> NetworkManager::ObjectsObservedBy(std::uint64_t clientId) const {
    std::vector<NetworkObject*> seen;
    const Remote* r = clientId == kServerClientId ? nullptr : FindRemote(clientId);
    if (!r)
        return seen;
    seen.reserve(r->observing.size());
    for (std::uint64_t id : r->observing) {
        if (NetworkObject* o = GetSpawnedObject(id))
            seen.push_back(o);
    }
    return seen;
}

void NetworkManager::FlushChanges(NetworkObject& o) {
    RequireServer("FlushChanges");
    FlushDirtyOf(o);
}

// Null means that the client is connected but has no player object. An id that is not connected,
// which on a dedicated server includes the server's own, throws instead.
NetworkObject* NetworkManager::GetPlayerObject(std::uint64_t clientId) const {
    RequireServer("GetPlayerObject");
    if (clientId == kServerClientId) {
        if (!client_)
            throw UnknownClientError(clientId);
        return hostPlayer_;
    }
    Remote* r = ApprovedRemote(clientId);
    if (!r)
        throw UnknownClientError(clientId);
    return r->playerObject;
}

bool NetworkManager::AddInstanceHandler(const std::string& templateName,
                                        std::unique_ptr<NetworkInstanceHandler> handler) {
    if (!handler || handlers_.count(templateName))
        return false;
    handlers_[templateName] = std::move(handler);
    return true;
}

bool NetworkManager::RemoveInstanceHandler(const std::string& templateName) {
    return handlers_.erase(templateName) > 0;
}

NetworkInstanceHandler* NetworkManager::GetInstanceHandler(const std::string& templateName) const {
    auto it = handlers_.find(templateName);
    return it == handlers_.end() ? nullptr : it->second.get();
}

NetworkManager::Remote* NetworkManager::FindRemote(std::uint64_t clientId) const {
    auto it = remotes_.find(clientId);
    return it == remotes_.end() ? nullptr : it->second.get();
}

NetworkManager::Remote* NetworkManager::ApprovedRemote(std::uint64_t clientId) const {
    Remote* r = FindRemote(clientId);
    return r && r->approved ? r : nullptr;
}

void NetworkManager::RequireServer(const char* what) const {
    if (!server_ || !listening_)
        throw NetworkError(std::string(what) + ": only a running server may do this");
}

// ---------------------------------------------------------------------------------------------------------
// The frame

void NetworkManager::EarlyUpdate() {
    if (shuttingDown_) {
        if (transport_) {
            events_.clear();
            transport_->Poll(events_);  // lets a flushing close finish; what arrives now is not heard
            events_.clear();
        }
        if (world_.time().frameCount > shutdownFrame_ && (!transport_ || transport_->IsClosed())) {
            transport_.reset();
            shuttingDown_ = false;
        }
        return;
    }
    if (!listening_)
        return;
    events_.clear();
    transport_->Poll(events_);
    // Held in a local list because decoded messages view the bytes of these events in place: the
    // packets must stay where they are until their handlers have returned.
    std::vector<TransportEvent> events = std::move(events_);
    events_.clear();
    for (auto& e : events) {
        if (!listening_)
            break;
        HandleEvent(e);
    }
    if (!listening_)
        return;
    if (server_) {
        CheckApprovalDeadlines();
        scenes_->CheckTimeout(world_.time().unscaledTime);
    }
    // Raised after the whole batch, so a client's OnClientConnected handler finds the spawns that
    // arrived along with its approval already handled.
    RaiseConnectNotices();
}

void NetworkManager::LateUpdate() {
    if (!listening_)
        return;
    RaiseConnectNotices();
    if (!listening_)
        return;
    const double now = world_.time().unscaledTime;
    // The cadence is asked once a frame, and the server's own transforms and the relays share the
    // answer, so that they fall into the same frames. Asking again for the relays would not do: a
    // true answer moves the due time on, and the second call would normally return false.
    const bool observerFrame = server_ && ObserverFrame(now);
    const bool clientSendFrame = !server_ && ClientSendFrame(now);
    SendMovedTransforms(server_ ? observerFrame : clientSendFrame);
    if (server_) {
        FlushRelays(observerFrame);
        CollectDirty();
    }
    FlushAll();
    if (server_)
        ReportTraffic(now);
}

bool NetworkManager::ObserverFrame(double now) {
    return CadenceFrame(now, config.observerTransformRate, nextObserverFrameAt_);
}

bool NetworkManager::ClientSendFrame(double now) {
    return CadenceFrame(now, config.clientTransformRate, nextClientSendFrameAt_);
}

bool NetworkManager::CadenceFrame(double now, double rate, double& nextAt) {
    if (rate <= 0)
        return false;
    // With a rate of 20 the period is 0.05 s. If the next frame is due at 1.000, one at 0.990 is
    // early enough to count, and the next is then due at 1.050 and not 1.040, so early frames do
    // not raise the rate. After a stall until 3.000 the due time becomes 3.000 instead of a time
    // in the past, so missed frames are not made up in a burst.
    const double period = 1.0 / rate;
    // A quarter of a period early still counts, so that frame times that jitter keep the cadence.
    if (now + period * kObserverFrameSlack < nextAt)
        return false;
    nextAt = std::max(nextAt + period, now);
    return true;
}

std::vector<ClientTraffic> NetworkManager::TrafficByClient() const {
    std::vector<ClientTraffic> out;
    for (const auto& [id, r] : remotes_) {
        if (r->approved)
            out.push_back({id, r->bytesIn, r->bytesOut});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.clientId < b.clientId; });
    return out;
}

void NetworkManager::ReportTraffic(double now) {
    const double every = config.trafficReportSeconds;
    if (every <= 0)
        return;
    // A negative time marks a manager that has not begun to report. The first call only opens the
    // interval, so the first report comes a full interval later and has a real span to divide by.
    if (nextTrafficReportAt_ < 0) {
        lastTrafficReportAt_ = now;
        nextTrafficReportAt_ = now + every;
        return;
    }
    if (now < nextTrafficReportAt_)
        return;
    const double seconds = std::max(now - lastTrafficReportAt_, 1e-9);
    lastTrafficReportAt_ = now;
    nextTrafficReportAt_ = now + every;
    std::uint64_t in = 0, out = 0, busiestIn = 0, busiestOut = 0, busiest = 0;
    std::size_t clients = 0;
    for (auto& [id, r] : remotes_) {
        // The counters run for the life of a connection, so the share of this interval is the
        // difference from the last report. The marks move for unapproved connections too, before
        // those are skipped, so bytes from an earlier interval are not charged to a client
        // approved later.
        const std::uint64_t dIn = r->bytesIn - r->reportedIn;
        const std::uint64_t dOut = r->bytesOut - r->reportedOut;
        r->reportedIn = r->bytesIn;
        r->reportedOut = r->bytesOut;
        if (!r->approved)
            continue;
        ++clients;
        in += dIn;
        out += dOut;
        // The first approved client is taken even if it moved no bytes, so the line names a
        // connected client. A later one replaces it only with a strictly larger sum of both
        // directions.
        if (dIn + dOut > busiestIn + busiestOut || (clients == 1)) {
            busiest = id;
            busiestIn = dIn;
            busiestOut = dOut;
        }
    }
    if (clients == 0)
        return;
    log::Info(
        "Traffic over the last {:.0f} s: {} clients, {:.0f} B/s in and {:.0f} B/s out; busiest client {}: "
        "{:.0f} B/s in and {:.0f} B/s out (framed messages, without transport headers)",
        seconds, clients, in / seconds, out / seconds, busiest, busiestIn / seconds, busiestOut / seconds);
}

void NetworkManager::RaiseConnectNotices() {
    while (!connectNotices_.empty() && listening_) {
        // The list is taken away before the walk, because a handler may bring about further
        // approvals. Their notices land in the emptied list, and the outer loop raises them in
        // turn.
        std::vector<std::uint64_t> ids = std::move(connectNotices_);
        connectNotices_.clear();
        for (auto id : ids) {
            if (!listening_)
                return;
            // RemoveRemote strikes an id from connectNotices_ but cannot reach this local list, so
            // a client that an earlier handler disconnected has to be skipped here.
            if (!IsClientConnected(id))
                continue;
            Guarded("OnClientConnected", [&] { OnClientConnected.Invoke(id); });
        }
    }
}

void NetworkManager::CheckApprovalDeadlines() {
    if (pendingApproval_.empty())
        return;
    const double now = world_.time().unscaledTime;
    std::vector<std::uint64_t> ids = pendingApproval_;
    for (auto id : ids) {
        Remote* r = FindRemote(id);
        if (!r || r->approved || now < r->deadline)
            continue;
        log::Warn("Client {} did not complete connection approval in time and was dropped", id);
        transport_->Disconnect(r->connection, false);
        RemoveRemote(id, false);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Connections

void NetworkManager::HandleEvent(TransportEvent& e) {
    switch (e.type) {
        case TransportEventType::Connected: {
            if (server_) {
                auto r = std::make_unique<Remote>();
                r->clientId = nextClientId_++;
                r->connection = e.connection;
                r->deadline = world_.time().unscaledTime + config.approvalTimeoutSeconds;
                byConnection_[e.connection] = r->clientId;
                pendingApproval_.push_back(r->clientId);
                remotes_[r->clientId] = std::move(r);
            } else if (serverLink_ && e.connection == serverLink_->connection) {
                WireWriter w;
                EncodeBody(w, HelloMessage{kProtocolVersion, payload_});
                Queue(*serverLink_, Channel::ReliableOrdered, MessageKind::Hello, w.view());
                FlushRemote(*serverLink_);
                transport_->Flush();
            }
            break;
        }
        case TransportEventType::Disconnected: {
            if (server_) {
                // A connection that the server closed itself has left byConnection_ already, so
                // its late event ends here and the game does not hear of the departure twice. Only
                // approved clients are announced as gone, as only they can have been announced as
                // connected.
                auto it = byConnection_.find(e.connection);
                if (it == byConnection_.end())
                    break;
                const std::uint64_t id = it->second;
                Remote* r = FindRemote(id);
                const bool approved = r && r->approved;
                if (approved && e.timedOut)
                    log::Info("Client {} timed out", id);
                RemoveRemote(id, approved);
            } else if (serverLink_ && e.connection == serverLink_->connection) {
                ConnectionLost(e.timedOut);
            }
            break;
        }
        case TransportEventType::Data: {
            stats_.packetsReceived++;
            stats_.bytesReceived += e.data.size();
            if (server_) {
                auto it = byConnection_.find(e.connection);
                if (it == byConnection_.end())
                    break;
                if (Remote* from = FindRemote(it->second))
                    from->bytesIn += e.data.size();
                if (e.data.size() > config.transport.maxPacketSize) {
                    DropMalformed(it->second, "oversized packet");
                    break;
                }
                HandleServerPacket(it->second, e.channel, e.data);
            } else if (serverLink_ && e.connection == serverLink_->connection) {
                if (e.data.size() > config.transport.maxPacketSize) {
                    DropMalformed(kServerClientId, "oversized packet");
                    break;
                }
                HandleClientPacket(e.channel, e.data);
            }
            break;
        }
    }
}

// The Remote leaves the lookup tables first and lives on in the local pointer while its observing
// set is undone, so OnClientDisconnected finds the client gone. After the return a reference to
// the Remote held by the caller dangles; callers read its id and approval beforehand.
void NetworkManager::RemoveRemote(std::uint64_t clientId, bool notify) {
    auto it = remotes_.find(clientId);
    if (it == remotes_.end())
        return;
    std::unique_ptr<Remote> r = std::move(it->second);
    remotes_.erase(it);
    byConnection_.erase(r->connection);
    std::erase(pendingApproval_, clientId);
    std::erase(connectNotices_, clientId);
    for (std::uint64_t objectId : r->observing) {
        if (NetworkObject* o = GetSpawnedObject(objectId))
            o->RemoveObserver(clientId);
    }
    scenes_->OnClientGone(clientId);
    // The client's player object and owned objects stay spawned: the game decides what leaves with it.
    if (notify)
        Guarded("OnClientDisconnected", [&] { OnClientDisconnected.Invoke(clientId); });
}

void NetworkManager::DisconnectClient(std::uint64_t clientId, const std::string& reason) {
    RequireServer("DisconnectClient");
    Remote* r = clientId == kServerClientId ? nullptr : FindRemote(clientId);
    if (!r)
        throw UnknownClientError(clientId);
    if (!reason.empty()) {
        WireWriter w;
        EncodeBody(w, RefusedMessage{reason});
        Queue(*r, Channel::ReliableOrdered, MessageKind::Refused, w.view());
    }
    // The outbox must reach the transport before the disconnect, or the reason would be lost with
    // the Remote. RefuseClient keeps the same order.
    FlushRemote(*r);
    transport_->Disconnect(r->connection, true);
    RemoveRemote(clientId, r->approved);
}

void NetworkManager::ConnectionLost(bool timedOut) {
    if (!listening_)
        return;
    // Read now for the notice at the end. A client that was never approved reports
    // kServerClientId, the value ResetRunState gave it. The notice comes after FinishShutdown, so
    // its handler finds a manager that is shutting down and cannot start again before a later
    // frame.
    const std::uint64_t id = localClientId_;
    log::Info("Disconnected from the server{}", timedOut ? " (timed out)" : "");
    listening_ = false;
    DespawnAll();
    if (transport_)
        transport_->Close(false);
    FinishShutdown();
    Guarded("OnClientDisconnected", [&] { OnClientDisconnected.Invoke(id); });
}

// A malformed message costs the peer its link. On the server only that client goes and the others
// play on; on a client the whole run ends. The Remote is freed on the way, so nothing may use a
// reference to it afterwards.
void NetworkManager::DropMalformed(std::uint64_t clientId, const std::string& why) {
    stats_.malformedPackets++;
    if (server_) {
        Remote* r = FindRemote(clientId);
        if (!r)
            return;
        log::Warn("Dropped a malformed message from client {} and disconnected it: {}", clientId, why);
        const bool approved = r->approved;
        transport_->Disconnect(r->connection, false);
        RemoveRemote(clientId, approved);
    } else {
        log::Warn("Dropped a malformed message from the server and disconnected: {}", why);
        if (serverLink_)
            transport_->Disconnect(serverLink_->connection, false);
        ConnectionLost(false);
    }
}

// The whole packet is decoded before its first message is handled, so an error in the framing
// means that none of it takes effect. A DecodeError thrown by a handler comes later, when the
// messages before it have been applied already, and ends the link in the same way.
template <class Handle>
void NetworkManager::HandleEachMessage(std::uint64_t peerId, std::span<const std::uint8_t> data,
                                       Handle&& handle) {
    std::vector<Message> messages;
    try {
        DecodePacket(data, messages);
        for (auto& m : messages) {
            // A message may end the link (a disconnect, a shutdown): what follows it is not read.
            if (!handle(m))
                return;
            stats_.messagesReceived++;
        }
    } catch (const DecodeError& e) {
        DropMalformed(peerId, e.what());
    }
}

void NetworkManager::HandleServerPacket(std::uint64_t clientId, Channel channel,
                                        std::span<const std::uint8_t> data) {
    HandleEachMessage(clientId, data, [&](Message& m) {
        // Looked up anew for each message, because handling the one before may have disconnected
        // the client and freed its Remote.
        Remote* r = FindRemote(clientId);
        if (!r || !listening_)
            return false;
        HandleFromClient(*r, channel, m);
        return true;
    });
}

void NetworkManager::HandleClientPacket(Channel channel, std::span<const std::uint8_t> data) {
    HandleEachMessage(kServerClientId, data, [&](Message& m) {
        if (!listening_)
            return false;
        HandleFromServer(channel, m);
        return true;
    });
}

void NetworkManager::HandleFromClient(Remote& r, Channel channel, const Message& m) {
    const MessageKind kind = KindOf(m);
    // The inequality compares two truth values: transforms must come on the unreliable channel and
    // all other kinds must not. A Hello on that channel gives false != true and is refused. This
    // keeps spawns, variables and RPCs on channels where their order holds.
    if ((kind == MessageKind::Transform) != (channel == Channel::UnreliableSequenced)) {
        throw DecodeError("message on the wrong channel");
    }
    if (!r.approved && kind != MessageKind::Hello)
        throw DecodeError("message before approval");
    switch (kind) {
        case MessageKind::Hello:
            HandleHello(r, std::get<HelloMessage>(m));
            break;
        case MessageKind::SceneEvent:
            scenes_->OnClientProgress(r.clientId, std::get<SceneEventMessage>(m));
            break;
        case MessageKind::ServerRpc:
            HandleServerRpc(r, std::get<ServerRpcMessage>(m));
            break;
        case MessageKind::Transform:
            HandleTransform(&r, std::get<TransformMessage>(m));
            break;
        default:
            throw DecodeError("a client may not send this kind of message");
    }
}

void NetworkManager::HandleFromServer(Channel channel, const Message& m) {
    const MessageKind kind = KindOf(m);
    if ((kind == MessageKind::Transform) != (channel == Channel::UnreliableSequenced)) {
        throw DecodeError("message on the wrong channel");
    }
    if (!connected_ && kind != MessageKind::Approved && kind != MessageKind::Refused) {
        throw DecodeError("message before approval");
    }
    switch (kind) {
        case MessageKind::Approved: {
            const auto& a = std::get<ApprovedMessage>(m);
            if (connected_)
                throw DecodeError("second approval");
            // The id belongs to the server itself. A client that took it would count the server's
            // objects as its own, and HandleTransform would then ignore their states.
            if (a.clientId == kServerClientId)
                throw DecodeError("approved as client 0");
            localClientId_ = a.clientId;
            connected_ = true;
            connectNotices_.push_back(localClientId_);
            break;
        }
        case MessageKind::Refused:
            // The reason is copied, since the message only views the packet, and kept for later.
            // The run itself goes on until the transport reports the disconnect.
            disconnectReason_ = std::string(std::get<RefusedMessage>(m).reason);
            break;
        case MessageKind::SceneLoad:
            scenes_->OnServerLoad(std::get<SceneLoadMessage>(m));
            break;
        case MessageKind::Spawn:
            HandleSpawn(std::get<SpawnMessage>(m));
            break;
        case MessageKind::Despawn:
            HandleDespawn(std::get<DespawnMessage>(m));
            break;
        case MessageKind::Variables:
            HandleVariables(std::get<VariablesMessage>(m));
            break;
        case MessageKind::ClientRpc:
            HandleClientRpc(std::get<ClientRpcMessage>(m));
            break;
        case MessageKind::Transform:
            HandleTransform(nullptr, std::get<TransformMessage>(m));
            break;
        case MessageKind::Parent:
            HandleParent(std::get<ParentMessage>(m));
            break;
        default:
            throw DecodeError("the server may not send this kind of message");
    }
}

void NetworkManager::HandleHello(Remote& r, const HelloMessage& m) {
    if (r.helloSeen)
        throw DecodeError("second hello");
    r.helloSeen = true;
    if (m.protocolVersion != kProtocolVersion) {
        RefuseClient(r, "protocol version " + std::to_string(m.protocolVersion) + " is not " +
                            std::to_string(kProtocolVersion));
        return;
    }
    if (!config.connectionApproval) {
        ApproveClient(r, !config.playerTemplate.empty());
        return;
    }
    const std::uint64_t id = r.clientId;
    if (!approval_) {
        log::Warn("Connection approval is on but nothing answers it; client {} refused", id);
        RefuseClient(r, "not approved");
        return;
    }
    r.answerPending = true;
    // The payload is copied because the answer may be given long after the packet's bytes are
    // gone. For the same reason the answer carries the client's id and not a reference to its
    // Remote.
    ConnectionApprovalRequest request{id, std::vector<std::uint8_t>(m.payload.begin(), m.payload.end())};
    std::weak_ptr<bool> alive = alive_;
    const std::uint32_t generation = generation_;
    ApprovalAnswer answer = [this, alive, id, generation](const ConnectionApprovalResponse& response) {
        auto a = alive.lock();
        if (a && *a)
            Answer(id, generation, response);
    };
    try {
        approval_(request, answer);
    } catch (const std::exception& e) {
        log::Error("Connection approval of client {} failed: {}", id, e.what());
        // approval_ may have answered before it threw, and a refusal frees the Remote. So r is not
        // used again: the lookup and answerPending tell whether an answer is still owed.
        if (Remote* p = FindRemote(id); p && p->answerPending)
            RefuseClient(*p, "not approved");
    }
}

void NetworkManager::Answer(std::uint64_t clientId, std::uint32_t generation,
                            const ConnectionApprovalResponse& response) {
    // Only the first answer counts, as it lowers answerPending. One that belongs to an earlier
    // run, or to a client that has left or run out of time, has no effect.
    if (generation != generation_ || !listening_ || !server_)
        return;
    Remote* r = FindRemote(clientId);
    if (!r || !r->answerPending)
        return;
    r->answerPending = false;
    engine::World::Scope scope(world_);
    if (response.approved) {
        ApproveClient(*r, response.createPlayerObject);
    } else {
        RefuseClient(*r, response.reason.empty() ? "not approved" : response.reason);
    }
}

void NetworkManager::ApproveClient(Remote& r, bool createPlayerObject) {
    const std::uint64_t id = r.clientId;
    // The order matters. SpawnObject accepts only approved owners, and the client takes anything
    // but a refusal before Approved as malformed. So the flag and the message come first, then the
    // scene, then the objects the client may see, and its own player object last.
    r.approved = true;
    std::erase(pendingApproval_, id);
    WireWriter w;
    EncodeBody(w, ApprovedMessage{id});
    Queue(r, Channel::ReliableOrdered, MessageKind::Approved, w.view());
    scenes_->SyncClient(id);
    // What the client may see, in spawn order so that parents come before their children.
    std::vector<NetworkObject*> objects;
    objects.reserve(spawned_.size());
    for (auto& [oid, o] : spawned_)
        objects.push_back(o);
    std::sort(objects.begin(), objects.end(), [](auto* a, auto* b) { return a->id_ < b->id_; });
    for (NetworkObject* o : objects) {
        bool visible = true;
        if (o->CheckObjectVisibility) {
            // The object stays hidden unless the predicate returns true; one that throws leaves
            // this false in place.
            visible = false;
            Guarded("CheckObjectVisibility", [&] { visible = o->CheckObjectVisibility(id); });
        }
        if (visible)
            Show(*o, r);
    }
    if (createPlayerObject) {
        if (config.playerTemplate.empty()) {
            log::Warn("Client {} was to get a player object, but no player template is set", id);
        } else {
            CreatePlayerObject(id);
        }
    }
    connectNotices_.push_back(id);
}

void NetworkManager::RefuseClient(Remote& r, const std::string& reason) {
    const std::uint64_t id = r.clientId;
    log::Info("Refused client {}: {}", id, reason);
    WireWriter w;
    EncodeBody(w, RefusedMessage{reason});
    Queue(r, Channel::ReliableOrdered, MessageKind::Refused, w.view());
    FlushRemote(r);
    transport_->Disconnect(r.connection, true);
    RemoveRemote(id, false);
}

// ---------------------------------------------------------------------------------------------------------
// Objects

void NetworkManager::CollectComponents(NetworkObject& o) {
    // Components are numbered by a depth-first walk, parents before children and siblings in
    // order. The number travels as the component index, so peers must arrive at the same order. A
    // nested networked object ends the walk on its branch, because the components below it belong
    // to that object.
    o.components_.clear();
    o.transformComponent_ = nullptr;
    std::vector<engine::GameObject*> stack{&o.gameObject()};
    while (!stack.empty()) {
        engine::GameObject* g = stack.back();
        stack.pop_back();
        if (g != &o.gameObject() && g->GetComponent<NetworkObject>())
            continue;  // a networked object of its own
        for (auto& c : g->components()) {
            auto* nc = dynamic_cast<NetworkComponent*>(c.get());
            if (!nc)
                continue;
            nc->object_ = &o;
            nc->index_ = static_cast<std::uint32_t>(o.components_.size());
            o.components_.push_back(nc);
            if (!o.transformComponent_)
                o.transformComponent_ = dynamic_cast<NetworkTransform*>(nc);
        }
        // Pushed last to first, since the stack gives back the latest. For a root with children A
        // and B, where A has a child A1, the stack holds B and A; A is taken, A1 goes on top, and
        // the visit order is root, A, A1, B.
        auto& children = g->transform().children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(&(*it)->gameObject());
    }
    if (o.components_.size() > kMaxComponents)
        throw NetworkError("an object has more networked components than allowed");
    for (auto* c : o.components_) {
        if (c->variables_.size() > kMaxVariables || c->rpcs_.size() > kMaxRpcs) {
            throw NetworkError("a component has more variables or RPCs than allowed");
        }
    }
}

// A failure is logged and gives null instead of reaching the caller, so a missing template leaves
// a client approved but without a player object. A registered handler is preferred to the
// template.
NetworkObject* NetworkManager::CreatePlayerObject(std::uint64_t clientId) {
    const std::string& name = config.playerTemplate;
    NetworkObject* o = nullptr;
    try {
        if (auto* h = GetInstanceHandler(name)) {
            o = h->Instantiate(clientId, {}, {});
        } else if (auto* t = world_.templates().Find(name)) {
            auto& g = world_.Instantiate(*t);
            o = g.GetComponent<NetworkObject>();
            if (!o)
                world_.DestroyImmediate(g);
        }
        if (!o) {
            log::Error("Player template {} is missing or makes no networked object", name);
            return nullptr;
        }
        o->SpawnAsPlayerObject(clientId, false);
    } catch (const std::exception& e) {
        log::Error("Creating the player object of client {} failed: {}", clientId, e.what());
        return nullptr;
    }
    return o;
}

// The checks, including those in CollectComponents, all come before the object enters spawned_, so
// a refused spawn leaves the manager's tables as they were.
void NetworkManager::SpawnObject(NetworkObject& o, std::uint64_t owner, bool player, bool destroyWithScene) {
    RequireServer("Spawn");
    if (o.spawned_)
        throw NetworkError("Spawn: the object is spawned already");
    if (o.gameObject().destroyed())
        throw NetworkError("Spawn: the object is being destroyed");
    Remote* ownerRemote = nullptr;
    if (owner != kServerClientId) {
        ownerRemote = ApprovedRemote(owner);
        if (!ownerRemote)
            throw UnknownClientError(owner);
    } else if (player && !client_) {
        throw NetworkError("SpawnAsPlayerObject: a dedicated server has no player of its own");
    }
    if (player && (ownerRemote ? ownerRemote->playerObject : hostPlayer_)) {
        throw NetworkError("SpawnAsPlayerObject: the client has a player object already");
    }
    if (o.templateName_.empty())
        o.templateName_ = o.gameObject().name();
    if (o.templateName_.size() > kMaxNameLength)
        throw NetworkError("Spawn: the template name is too long");
    CollectComponents(o);

    o.manager_ = this;
    // Ids rise and are not used again, so they double as the spawn order: ApproveClient shows
    // objects from the lowest up, and DespawnAll removes them from the highest down.
    o.id_ = ++nextObjectId_;
    o.owner_ = owner;
    o.player_ = player;
    o.destroyWithScene_ = destroyWithScene;
    o.parentId_ = 0;
    for (engine::Transform* t = o.transform().parent(); t; t = t->parent()) {
        if (auto* p = t->gameObject().GetComponent<NetworkObject>(); p && p->spawned_) {
            o.parentId_ = p->id_;
            break;
        }
    }
    o.spawned_ = true;
    spawned_[o.id_] = &o;
    if (!destroyWithScene && !o.transform().parent())
        world_.DontDestroyOnLoad(o.gameObject());
    if (player)
        (ownerRemote ? ownerRemote->playerObject : hostPlayer_) = &o;

    // The bytes are the same for every client, so they are written once, for the first client that
    // may see the object, and not at all if there is none.
    WireWriter body;
    for (auto& [cid, r] : remotes_) {
        if (!r->approved)
            continue;
        bool visible = true;
        if (o.CheckObjectVisibility) {
            visible = false;
            const std::uint64_t clientId = cid;
            Guarded("CheckObjectVisibility", [&] { visible = o.CheckObjectVisibility(clientId); });
        }
        if (!visible)
            continue;
        if (body.empty())
            WriteSpawn(o, body);
        o.AddObserver(cid);
        r->observing.insert(o.id_);
        Queue(*r, Channel::ReliableOrdered, MessageKind::Spawn, body.view());
    }
    // The callbacks run last, when the observers are entered and the Spawn messages queued. A
    // variable written or a client RPC sent from OnNetworkSpawn therefore follows the Spawn on the
    // ordered channel.
    for (auto* c : o.components_) {
        Guarded("OnNetworkSpawn", [&] { c->OnNetworkSpawn(); });
    }
}

// Each peer builds the key on its own, so it is made of names alone: the scene, the path from the
// root and a number for repeats. Two objects Board/Piece in a scene Arena become Arena:Board/Piece
// and Arena:Board/Piece#1, because the count in seen starts at 0. The numbers agree only if the
// peers walk their candidates in the same order.
std::string NetworkManager::SceneKey(const NetworkObject& o, std::map<std::string, int>& seen) const {
    std::string path = o.gameObject().name();
    for (engine::Transform* t = o.transform().parent(); t; t = t->parent())
        path = t->gameObject().name() + "/" + path;
    std::string key = o.sceneName_ + ":" + path;
    int n = seen[key]++;
    if (n > 0)
        key += "#" + std::to_string(n);
    return key;
}

// The scene copies that the server spawns and clients bind to, found in creation order, which the same
// scene builder makes the same on every peer.
static std::vector<NetworkObject*> SceneCandidates(const engine::World& world) {
    std::vector<NetworkObject*> out;
    for (engine::GameObject* g : world.Objects()) {
        if (!g->activeInHierarchy())
            continue;
        for (auto* o : g->GetComponents<NetworkObject>()) {
            if (o->IsSceneObject() && !o->IsSpawned())
                out.push_back(o);
        }
    }
    return out;
}

// All candidates get their keys before the first is spawned. Spawning runs callbacks of the game,
// which might rename or move an object, and a key built after that would no longer be the one a
// client computes.
void NetworkManager::SpawnSceneObjects() {
    std::vector<NetworkObject*> candidates = SceneCandidates(world_);
    std::map<std::string, int> seen;
    for (auto* o : candidates)
        o->sceneKey_ = SceneKey(*o, seen);
    for (auto* o : candidates) {
        Guarded("Spawning a scene object", [&] { SpawnObject(*o, kServerClientId, false, true); });
    }
}

// Maps the keys to this peer's own copies, by the same walk and numbering as SpawnSceneObjects.
// The pointers are not owned: ObjectDestroyed strikes out an object that goes before its spawn
// arrives.
void NetworkManager::IndexSceneObjects() {
    sceneObjects_.clear();
    std::map<std::string, int> seen;
    for (auto* o : SceneCandidates(world_)) {
        o->sceneKey_ = SceneKey(*o, seen);
        sceneObjects_[o->sceneKey_] = o;
    }
}

void NetworkManager::WriteSpawn(const NetworkObject& o, WireWriter& body) const {
    SpawnMessage m;
    const bool scene = o.sceneObject_ && !o.sceneKey_.empty();
    m.objectId = o.id_;
    m.templateName = scene ? o.sceneKey_ : o.templateName_;
    const std::string& name = o.gameObject().name();
    if (!scene && name != o.templateName_ && name.size() <= kMaxNameLength)
        m.objectName = name;
    m.ownerClientId = o.owner_;
    m.parentId = o.parentId_;
    m.flags = (o.player_ ? SpawnMessage::kPlayerObject : 0) |
              (o.destroyWithScene_ ? SpawnMessage::kDestroyWithScene : 0) |
              (scene ? SpawnMessage::kSceneObject : 0);
    const engine::Transform& t = o.transform();
    m.position = t.localPosition();
    m.rotation = t.localRotation();
    m.scale = t.localScale();
    // Sized once at the start, because the message holds views into these writers: the vector must
    // neither grow nor die before EncodeBody has run.
    std::vector<WireWriter> states(o.components_.size());
    for (std::size_t i = 0; i < o.components_.size(); ++i) {
        if (o.components_[i]) {
            for (auto* v : o.components_[i]->variables_)
                v->WriteValue(states[i]);
        }
        m.componentStates.push_back(states[i].view());
    }
    EncodeBody(body, m);
}

// The Spawn carries the present value of each variable, so a new observer needs no history.
// Variables still marked dirty are sent once more by the next flush. Nothing happens if the client
// sees the object already.
void NetworkManager::Show(NetworkObject& o, Remote& r) {
    if (o.IsNetworkVisibleTo(r.clientId))
        return;
    WireWriter body;
    WriteSpawn(o, body);
    o.AddObserver(r.clientId);
    r.observing.insert(o.id_);
    Queue(r, Channel::ReliableOrdered, MessageKind::Spawn, body.view());
}

void NetworkManager::Hide(NetworkObject& o, Remote& r) {
    if (!o.IsNetworkVisibleTo(r.clientId))
        return;
    // The relation is recorded twice, in the object's observers and in the client's observing set,
    // and both must change together: Unregister walks the first and RemoveRemote the second to
    // undo the other side.
    o.RemoveObserver(r.clientId);
    r.observing.erase(o.id_);
    WireWriter body;
    EncodeBody(body, DespawnMessage{o.id_});
    Queue(r, Channel::ReliableOrdered, MessageKind::Despawn, body.view());
}

bool NetworkManager::SetParent(NetworkObject& o, NetworkObject* parent, bool worldPositionStays) {
    RequireServer("TrySetParent");
    if (!o.spawned_ || (parent && (!parent->spawned_ || parent == &o)))
        return false;
    // A parent below the object itself would close a loop. Clients treat a Parent message of that
    // kind as malformed and drop the link.
    if (parent && parent->transform().IsChildOf(o.transform()))
        return false;
    o.transform().SetParent(parent ? &parent->transform() : nullptr, worldPositionStays);
    o.parentId_ = parent ? parent->id_ : 0;
    // Read after the local SetParent, so the values are relative to the new parent whether or not
    // the world position was kept. HandleParent sets them as they stand.
    ParentMessage m{o.id_, o.parentId_, o.transform().localPosition(), o.transform().localRotation(),
                    o.transform().localScale()};
    WireWriter body;
    EncodeBody(body, m);
    // Changes made to the object's variables before this call go out ahead of the Parent message,
    // so observers receive both in the order they happened.
    FlushDirtyOf(o);
    QueueToObservers(o, Channel::ReliableOrdered, MessageKind::Parent, body.view());
    return true;
}

// With destroy false the object lives on in the server's world, off the network. Clients are not
// told the difference: HandleDespawn disposes of their copies unless they are scene objects.
void NetworkManager::DespawnObject(NetworkObject& o, bool destroy) {
    RequireServer("Despawn");
    if (!o.spawned_)
        throw NotSpawnedError("Despawn: the object is not spawned");
    Unregister(o);
    if (destroy)
        DisposeObject(o);
}

void NetworkManager::ObjectDestroyed(NetworkObject& o) {
    if (!o.sceneKey_.empty()) {
        auto it = sceneObjects_.find(o.sceneKey_);
        if (it != sceneObjects_.end() && it->second == &o)
            sceneObjects_.erase(it);
    }
    if (o.spawned_)
        Unregister(o);
}

namespace {
// Shared by every manager of the process, so that no two managers ever show the same departures value.
std::atomic<std::uint64_t> departuresCounter{0};
}  // namespace

void NetworkManager::NoteDeparture() {
    // While departures_ stays the same, no object of this manager has been unregistered, so a
    // reader can compare two values instead of checking each object.
    departures_ = ++departuresCounter;
}

void NetworkManager::Unregister(NetworkObject& o) {
    NoteDeparture();
    // In a shutdown listening_ is down already, so no despawns are sent; clients remove their
    // objects when they lose the link.
    if (server_ && listening_ && !o.observers_.empty()) {
        WireWriter body;
        EncodeBody(body, DespawnMessage{o.id_});
        for (std::uint64_t cid : o.observers_) {
            if (Remote* r = FindRemote(cid)) {
                r->observing.erase(o.id_);
                Queue(*r, Channel::ReliableOrdered, MessageKind::Despawn, body.view());
            }
        }
    }
    // Emptied before the callbacks run: a variable written in OnNetworkDespawn then finds no
    // observers and is not marked dirty again.
    o.observers_.clear();
    for (auto* c : o.components_) {
        if (c)
            ForgetDirty(*c);
    }
    if (o.transformComponent_ && o.transformComponent_->relayQueued_)
        ForgetRelay(*o.transformComponent_);
    if (o.transformComponent_ && o.transformComponent_->sendQueued_)
        ForgetMoved(*o.transformComponent_);
    spawned_.erase(o.id_);
    if (hostPlayer_ == &o)
        hostPlayer_ = nullptr;
    if (localPlayer_ == &o)
        localPlayer_ = nullptr;
    if (o.player_ && o.owner_ != kServerClientId) {
        if (Remote* r = FindRemote(o.owner_); r && r->playerObject == &o)
            r->playerObject = nullptr;
    }
    // The callbacks still see the object as spawned, with its id, owner and manager in place,
    // although a lookup by id no longer finds it. The fields that say so are cleared only
    // afterwards.
    for (auto* c : o.components_) {
        if (c)
            Guarded("OnNetworkDespawn", [&] { c->OnNetworkDespawn(); });
    }
    o.spawned_ = false;
    o.manager_ = nullptr;
}

void NetworkManager::DisposeObject(NetworkObject& o) {
    // An object that is being destroyed already needs no second disposal. Scene objects pass by
    // the handlers below, which answer only for instances made from a template.
    if (o.gameObject().destroyed())
        return;
    if (auto* h = o.sceneObject_ ? nullptr : GetInstanceHandler(o.templateName_)) {
        Guarded("Instance handler Destroy", [&] { h->Destroy(o); });
    } else {
        world_.Destroy(o.gameObject());
    }
}

// At the end of a run: every object leaves the network here. Copies made for the network are disposed
// of; scene objects stay with their scene.
void NetworkManager::DespawnAll() {
    std::vector<NetworkObject*> all;
    all.reserve(spawned_.size());
    for (auto& [id, o] : spawned_)
        all.push_back(o);
    // Highest id first, so objects leave in the reverse of the order they were spawned in. The
    // pointers were copied because Unregister erases from spawned_ during the walk.
    std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->id_ > b->id_; });
    for (NetworkObject* o : all) {
        if (!o->spawned_)
            continue;
        const bool scene = o->sceneObject_;
        Unregister(*o);
        if (!scene)
            DisposeObject(*o);
    }
}

// The local object comes from one of three places: the scene copy under the key, an instance
// handler or the template. If there is none, the spawn is logged and ignored, and later messages
// for that id find no object and are passed over. A state that does not fit the object's
// components is an error instead.
void NetworkManager::HandleSpawn(const SpawnMessage& m) {
    if (spawned_.count(m.objectId)) {
        log::Warn("The server spawned object {} twice; the second spawn is ignored", m.objectId);
        return;
    }
    const bool scene = m.flags & SpawnMessage::kSceneObject;
    const std::string name(m.templateName);
    NetworkObject* o = nullptr;
    if (scene) {
        auto it = sceneObjects_.find(name);
        if (it == sceneObjects_.end()) {
            log::Warn("Scene object {} does not exist here; its spawn is ignored", name);
            return;
        }
        o = it->second;
        sceneObjects_.erase(it);
    } else if (auto* h = GetInstanceHandler(name)) {
        Guarded("Instance handler Instantiate",
                [&] { o = h->Instantiate(m.ownerClientId, m.position, m.rotation); });
        if (!o) {
            log::Error("The instance handler of {} made no object; spawn of object {} ignored", name,
                       m.objectId);
            return;
        }
    } else if (auto* t = world_.templates().Find(name)) {
        auto& g = world_.Instantiate(*t, m.position, m.rotation);
        o = g.GetComponent<NetworkObject>();
        if (!o) {
            log::Error("Template {} makes no networked object; spawn of object {} ignored", name, m.objectId);
            world_.DestroyImmediate(g);
            return;
        }
    } else {
        log::Error("Template {} is not registered here; spawn of object {} ignored", name, m.objectId);
        return;
    }
    if (!scene)
        o->templateName_ = name;
    // Reading and committing are kept apart: each component's block is read to its end before the
    // first value is put in place. If a block is too short or too long, or their number is wrong,
    // an instance made for this spawn is destroyed again and the error is passed on.
    std::vector<NetworkVariableBase*> read;
    try {
        CollectComponents(*o);
        if (o->components_.size() != m.componentStates.size()) {
            throw DecodeError("spawn of " + name + " does not match its networked components");
        }
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            WireReader r(m.componentStates[i]);
            for (auto* v : o->components_[i]->variables_) {
                v->ReadStaged(r);
                read.push_back(v);
            }
            r.ExpectEnd("component state");
        }
    } catch (const std::exception&) {
        if (!scene)
            world_.DestroyImmediate(o->gameObject());
        throw;
    }
    for (auto* v : read)
        v->CommitStaged(false);
    o->manager_ = this;
    o->id_ = m.objectId;
    o->owner_ = m.ownerClientId;
    o->parentId_ = m.parentId;
    o->player_ = m.flags & SpawnMessage::kPlayerObject;
    o->destroyWithScene_ = m.flags & SpawnMessage::kDestroyWithScene;
    if (!m.objectName.empty())
        o->gameObject().SetName(std::string(m.objectName));
    NetworkObject* parent = m.parentId ? GetSpawnedObject(m.parentId) : nullptr;
    if (parent)
        o->transform().SetParent(&parent->transform(), false);
    // Local values count from the parent, so they are set after SetParent. They also replace
    // whatever placement a handler or the scene gave the object.
    o->transform().SetLocalPosition(m.position);
    o->transform().SetLocalRotation(m.rotation);
    o->transform().SetLocalScale(m.scale);
    if (!o->destroyWithScene_ && !o->transform().parent())
        world_.DontDestroyOnLoad(o->gameObject());
    o->spawned_ = true;
    spawned_[o->id_] = o;
    if (o->player_ && o->owner_ == localClientId_)
        localPlayer_ = o;
    for (auto* c : o->components_) {
        Guarded("OnNetworkSpawn", [&] { c->OnNetworkSpawn(); });
    }
}

void NetworkManager::HandleDespawn(const DespawnMessage& m) {
    NetworkObject* o = GetSpawnedObject(m.objectId);
    if (!o)
        return;  // gone with a scene change already
    const bool scene = o->sceneObject_;
    Unregister(*o);
    if (!scene)
        DisposeObject(*o);
}

void NetworkManager::HandleVariables(const VariablesMessage& m) {
    NetworkObject* o = GetSpawnedObject(m.objectId);
    if (!o)
        return;
    if (m.component >= o->components_.size() || !o->components_[m.component]) {
        throw DecodeError("variables of a component the object does not have");
    }
    NetworkComponent& c = *o->components_[m.component];
    WireReader r(m.changes);
    const std::size_t n = r.Count(c.variables_.size(), "variable count");
    if (n == 0)
        throw DecodeError("variables without changes");
    std::vector<NetworkVariableBase*> read;
    read.reserve(n);
    // Indices must rise strictly, as FlushDirty writes them by walking the variables in order.
    // Starting from -1 in a signed type lets index 0 come first: 0, 2, 3 is taken, while 2, 2 or
    // 3, 1 is refused, so no variable is staged twice.
    std::int64_t last = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t index = r.VarU32();
        if (index >= c.variables_.size() || static_cast<std::int64_t>(index) <= last) {
            throw DecodeError("variable index out of range or order");
        }
        last = index;
        c.variables_[index]->ReadStaged(r);
        read.push_back(c.variables_[index]);
    }
    r.ExpectEnd("variables");
    // All changes are staged before the first is committed, so a malformed message changes
    // nothing. The commits then run one by one: a callback sees the later variables of the same
    // message uncommitted, and one that fails does not keep the rest from being committed.
    for (auto* v : read)
        Guarded("OnValueChanged", [&] { v->CommitStaged(true); });
}

void NetworkManager::HandleClientRpc(const ClientRpcMessage& m) {
    NetworkObject* o = GetSpawnedObject(m.objectId);
    if (!o)
        return;
    if (m.component >= o->components_.size() || !o->components_[m.component]) {
        throw DecodeError("RPC of a component the object does not have");
    }
    NetworkComponent& c = *o->components_[m.component];
    if (m.rpc >= c.rpcs_.size() || c.rpcs_[m.rpc]->kind() != detail::RpcBase::Kind::Client) {
        throw DecodeError("no such client RPC");
    }
    WireReader r(m.args);
    // The arguments are decoded during Invoke, so a DecodeError stands for bad bytes and goes on
    // to end the link. Another standard exception is a failure of the called code; it is logged
    // and the link stays up.
    try {
        c.rpcs_[m.rpc]->Invoke(r, RpcContext{kServerClientId});
    } catch (const DecodeError&) {
        throw;
    } catch (const std::exception& e) {
        log::Error("Client RPC {} of {} failed: {}", m.rpc, o->gameObject().name(), e.what());
    }
}

bool NetworkManager::SpendRpcBudget(Remote& r) {
    const double rate = config.rpcBudgetPerSecond;
    if (rate <= 0)
        return true;
    // With 10 a second and a burst of 5 s the bucket holds 50. Of 100 calls at one instant the
    // first 50 pass and bring it to 0, the next 49 are dropped as it sinks to -49, and the 100th
    // reaches -50 and disconnects the client. Each second of pause gives back 10, up to 50 at
    // most.
    const double capacity = rate * config.rpcBurstSeconds;
    const double now = world_.time().unscaledTime;
    if (r.rpcTokensAt < 0)
        r.rpcTokens = capacity;
    else
        r.rpcTokens = std::min(capacity, r.rpcTokens + (now - r.rpcTokensAt) * rate);
    r.rpcTokensAt = now;
    r.rpcTokens -= 1;
    if (r.rpcTokens >= 0)
        return true;
    stats_.rpcsOverBudget++;
    if (r.rpcTokens > -capacity) {
        // The flag limits the warning to the first dropped call, so a flood of calls does not
        // become a flood of log lines.
        if (!r.rpcOverBudget)
            log::Warn("Client {} is over its budget of {} server RPCs a second; dropping them", r.clientId,
                      rate);
        r.rpcOverBudget = true;
        return false;
    }
    stats_.clientsOverBudget++;
    log::Warn("Client {} went on sending server RPCs far over its budget of {} a second: disconnected",
              r.clientId, rate);
    DisconnectClient(r.clientId, "too many requests");
    return false;
}

void NetworkManager::HandleServerRpc(Remote& from, const ServerRpcMessage& m) {
    if (!SpendRpcBudget(from))
        return;  // `from` may be gone
    NetworkObject* o = GetSpawnedObject(m.objectId);
    if (!o)
        return;  // despawned meanwhile
    // The call is dropped but not treated as malformed, because a Hide on the server can cross it
    // on its way.
    if (!o->IsNetworkVisibleTo(from.clientId)) {
        log::Warn("Client {} called an RPC on object {}, which it cannot see; dropped", from.clientId,
                  m.objectId);
        return;
    }
    if (m.component >= o->components_.size() || !o->components_[m.component]) {
        throw DecodeError("RPC of a component the object does not have");
    }
    NetworkComponent& c = *o->components_[m.component];
    if (m.rpc >= c.rpcs_.size() || c.rpcs_[m.rpc]->kind() != detail::RpcBase::Kind::Server) {
        throw DecodeError("no such server RPC");
    }
    detail::RpcBase& rpc = *c.rpcs_[m.rpc];
    WireReader r(m.args);
    try {
        rpc.Invoke(r, RpcContext{from.clientId});
    } catch (const DecodeError&) {
        throw;
    } catch (const std::exception& e) {
        log::Error("Server RPC {} of {} failed: {}", m.rpc, o->gameObject().name(), e.what());
    }
}

void NetworkManager::HandleTransform(Remote* from, const TransformMessage& m) {
    NetworkObject* o = GetSpawnedObject(m.objectId);
    if (!o)
        return;
    if (!o->transformComponent_)
        throw DecodeError("transform of an object that has none");
    // from is null on a client. A client skips states for objects it owns, since it moves those
    // itself; SendTransform leaves the owner out for the same reason.
    if (from) {
        // Ownership may have moved since the client sent it; that alone is no attack.
        if (o->owner_ != from->clientId || !o->IsNetworkVisibleTo(from->clientId))
            return;
        o->transformComponent_->Receive(m.state, true);
    } else if (o->owner_ != localClientId_) {
        o->transformComponent_->Receive(m.state, false);
    }
}

void NetworkManager::HandleParent(const ParentMessage& m) {
    NetworkObject* o = GetSpawnedObject(m.objectId);
    if (!o)
        return;
    NetworkObject* parent = m.parentId ? GetSpawnedObject(m.parentId) : nullptr;
    if (parent == o || (parent && parent->transform().IsChildOf(o->transform()))) {
        throw DecodeError("parent loop");
    }
    o->transform().SetParent(parent ? &parent->transform() : nullptr, false);
    o->parentId_ = m.parentId;
    o->transform().SetLocalPosition(m.position);
    o->transform().SetLocalRotation(m.rotation);
    o->transform().SetLocalScale(m.scale);
}

// ---------------------------------------------------------------------------------------------------------
// Sending

void NetworkManager::MarkDirty(NetworkComponent& c) {
    // A component is listed once and remembers its slot, so ForgetDirty needs no search. With A, B
    // and C in slots 0 to 2, forgetting B leaves A, null, C, and the slot of C is still right.
    // This is why walks of dirty_ test for null.
    if (c.dirty_)
        return;
    c.dirty_ = true;
    c.dirtySlot_ = dirty_.size();
    dirty_.push_back(&c);
}

void NetworkManager::ForgetDirty(NetworkComponent& c) {
    if (!c.dirty_)
        return;
    // The slot can be out of date: CollectDirty moves the list away before it flushes, after which
    // the slot may lie past the end or hold another component. Comparing the pointer protects that
    // other entry.
    if (c.dirtySlot_ < dirty_.size() && dirty_[c.dirtySlot_] == &c)
        dirty_[c.dirtySlot_] = nullptr;
    c.dirty_ = false;
    for (auto* v : c.variables_)
        v->ClearDirty();
}

void NetworkManager::FlushDirty(NetworkComponent& c) {
    NetworkObject* o = c.object_;
    if (o && o->spawned_ && !o->observers_.empty()) {
        WireWriter changes;
        std::size_t n = 0;
        // The count goes on the wire ahead of the pairs, so the variables are walked twice. Both
        // walks test the same flags, which keeps the count and the number of pairs equal.
        for (auto* v : c.variables_)
            n += v->IsDirty() ? 1 : 0;
        if (n > 0) {
            changes.VarU64(n);
            for (auto* v : c.variables_) {
                if (!v->IsDirty())
                    continue;
                changes.VarU64(v->Index());
                v->WriteValue(changes);
            }
            WireWriter body;
            EncodeBody(body, VariablesMessage{o->id_, c.index_, changes.view()});
            QueueToObservers(*o, Channel::ReliableOrdered, MessageKind::Variables, body.view());
        }
    }
    ForgetDirty(c);
}

void NetworkManager::FlushDirtyOf(NetworkObject& o) {
    for (auto* c : o.components_) {
        if (c && c->dirty_)
            FlushDirty(*c);
    }
}

void NetworkManager::CollectDirty() {
    std::vector<NetworkComponent*> list = std::move(dirty_);
    dirty_.clear();
    for (auto* c : list) {
        if (c && c->dirty_)
            FlushDirty(*c);
    }
}

bool NetworkManager::SendServerRpc(NetworkComponent& c, std::uint32_t rpc,
                                   std::span<const std::uint8_t> args) {
    NetworkObject* o = c.object_;
    if (!listening_)
        throw NetworkError("ServerRpc: the network is not running");
    if (!o || !o->spawned_)
        throw NotSpawnedError("ServerRpc: the object is not spawned");
    // The server is itself the target, so nothing is queued and true tells the caller so. A client
    // gets false once its call is in the outbox.
    if (server_)
        return true;
    if (!connected_ || !serverLink_)
        throw NetworkError("ServerRpc: not connected");
    WireWriter body;
    EncodeBody(body, RpcMessage{o->id_, c.index_, rpc, args});
    Queue(*serverLink_, Channel::ReliableOrdered, MessageKind::ServerRpc, body.view());
    return false;
}

// The result says whether the host's own client is among the targets, as no message is queued for
// that one; on a dedicated server the server's id is passed over. A client named twice is sent the
// call once, and one that is gone or cannot see the object is left out.
bool NetworkManager::SendClientRpc(NetworkComponent& c, std::uint32_t rpc,
                                   std::span<const std::uint64_t> targets,
                                   std::span<const std::uint8_t> args) {
    RequireServer("ClientRpc");
    NetworkObject* o = c.object_;
    if (!o || !o->spawned_)
        throw NotSpawnedError("ClientRpc: the object is not spawned");
    FlushDirtyOf(*o);  // clients then see the variables as they were when the call was made
    bool local = false;
    WireWriter body;
    std::vector<std::uint64_t> sent;
    for (std::uint64_t target : targets) {
        if (target == kServerClientId) {
            local = local || client_;
            continue;
        }
        if (std::find(sent.begin(), sent.end(), target) != sent.end())
            continue;
        Remote* r = ApprovedRemote(target);
        if (!r || !o->IsNetworkVisibleTo(target)) {
            log::Debug("Client RPC for client {}, which is gone or cannot see object {}; not sent", target,
                       o->id_);
            continue;
        }
        if (body.empty())
            EncodeBody(body, RpcMessage{o->id_, c.index_, rpc, args});
        Queue(*r, Channel::ReliableOrdered, MessageKind::ClientRpc, body.view());
        sent.push_back(target);
    }
    return local;
}

void NetworkManager::SendTransform(NetworkObject& o, const QuantizedTransform& state) {
    WireWriter body;
    EncodeBody(body, TransformMessage{o.id_, state});
    if (server_) {
        // The owner is left out, since the state came from it. For an object the server owns there
        // is no such client, and kNoClient takes its place.
        QueueToObservers(o, Channel::UnreliableSequenced, MessageKind::Transform, body.view(),
                         o.owner_ == kServerClientId ? kNoClient : o.owner_);
    } else if (connected_ && serverLink_) {
        Queue(*serverLink_, Channel::UnreliableSequenced, MessageKind::Transform, body.view());
    }
}

void NetworkManager::QueueRelay(NetworkTransform& t) {
    relays_.push_back(&t);
}

void NetworkManager::ForgetRelay(NetworkTransform& t) {
    std::erase(relays_, &t);
    t.relayQueued_ = false;
}

void NetworkManager::FlushRelays(bool observerFrame) {
    if (relays_.empty())
        return;
    const double now = world_.time().unscaledTime;
    const bool framed = config.observerTransformRate > 0;
    // The list is taken away and relays that must wait go into the fresh one with relayQueued_
    // still up. With observerTransformRate set they wait for the common observer frame; at 0 each
    // waits for its own transform's rate.
    std::vector<NetworkTransform*> list = std::move(relays_);
    relays_.clear();
    for (NetworkTransform* t : list) {
        NetworkObject* o = t->networkObject();
        if (!o || !o->spawned_ || !t->relay_) {
            t->relayQueued_ = false;
            continue;
        }
        if (!(framed ? observerFrame : t->DueForSend(now))) {
            relays_.push_back(t);  // the rate limit holds it; a newer state may still replace it
            continue;
        }
        SendTransform(*o, *t->relay_);
        t->Sent(*t->relay_, now);
        t->relay_.reset();
        t->relayQueued_ = false;
    }
}

void NetworkManager::QueueMoved(NetworkTransform& t) {
    moved_.push_back(&t);
}

void NetworkManager::ForgetMoved(NetworkTransform& t) {
    std::erase(moved_, &t);
    t.sendQueued_ = false;
}

void NetworkManager::SendMovedTransforms(bool sendFrame) {
    if (moved_.empty())
        return;
    const double now = world_.time().unscaledTime;
    const bool framed = server_ && config.observerTransformRate > 0;
    const bool clientFramed = !server_ && config.clientTransformRate > 0;
    // Sending never moves a transform, so the list is not added to while it is walked.
    std::swap(moved_, movedScratch_);
    for (NetworkTransform* t : movedScratch_) {
        // What the server moves goes to observers only: on their frames. What a client moves goes on its
        // send frames, at most at each transform's own rate.
        const bool due =
            framed ? sendFrame : (clientFramed ? sendFrame && t->DueForSend(now) : t->DueForSend(now));
        // True keeps the transform listed for a later frame with sendQueued_ still up. False
        // lowers the flag, so that flag and list agree.
        if (t->SendPending(now, due))
            moved_.push_back(t);
        else
            t->sendQueued_ = false;
    }
    movedScratch_.clear();
}

void NetworkManager::Queue(Remote& r, Channel channel, MessageKind kind, std::span<const std::uint8_t> body) {
    // One byte of kind, the length and the body: 200 bytes of body make 1 + 2 + 200 = 203. A
    // receiver treats a packet above its own limit as malformed and ends the link, so a message
    // that is too large is logged and left out, and the caller is not told.
    const std::size_t framed = 1 + VarintSize(body.size()) + body.size();
    if (framed > config.transport.maxPacketSize) {
        log::Error("A message of {} bytes exceeds the largest packet ({} bytes) and was not sent", framed,
                   config.transport.maxPacketSize);
        return;
    }
    Outbox& out = r.out[static_cast<std::size_t>(channel)];
    // Messages share a packet until the next one would pass the budget; then the packet is closed
    // and a new one begun. The test for an empty packet lets a message above the budget, but
    // within maxPacketSize, go into a packet without closing an empty one first.
    if (!out.current.empty() && out.current.size() + framed > kPacketBudget) {
        out.ready.push_back(std::move(out.current));
        out.current.clear();
    }
    AppendFramed(out.current, kind, body);
    stats_.messagesSent++;
    stats_.messagesByKind[Slot(kind)]++;
    stats_.bytesByKind[Slot(kind)] += framed;
}

void NetworkManager::QueueToObservers(const NetworkObject& o, Channel channel, MessageKind kind,
                                      std::span<const std::uint8_t> body, std::uint64_t except) {
    for (std::uint64_t cid : o.observers_) {
        if (cid == except)
            continue;
        if (Remote* r = FindRemote(cid))
            Queue(*r, channel, kind, body);
    }
}

void NetworkManager::FlushRemote(Remote& r) {
    // The open packet is put behind the closed ones, so within a channel messages leave in the
    // order they were queued. Between channels no order holds: a transform may arrive ahead of the
    // spawn of its object, and HandleTransform then ignores it.
    for (std::size_t ch = 0; ch < kChannelCount; ++ch) {
        Outbox& out = r.out[ch];
        if (!out.current.empty()) {
            out.ready.push_back(std::move(out.current));
            out.current.clear();
        }
        for (auto& packet : out.ready) {
            stats_.packetsSent++;
            stats_.bytesSent += packet.size();
            r.bytesOut += packet.size();
            transport_->Send(r.connection, static_cast<Channel>(ch), packet);
        }
        out.ready.clear();
    }
}

void NetworkManager::FlushAll() {
    if (!transport_)
        return;
    // Connections that are not approved yet are flushed as well. The transport's own Flush comes
    // once at the end, after each remote has handed over its packets.
    if (server_) {
        for (auto& [id, r] : remotes_)
            FlushRemote(*r);
    } else if (serverLink_) {
        FlushRemote(*serverLink_);
    }
    transport_->Flush();
}

}  // namespace net
