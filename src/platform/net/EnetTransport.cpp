/*
 * Carries packets between processes over one ENet host, which is either a listener with many peers
 * or a client with a single outgoing one. Listen or Connect creates the host, Poll services it and
 * turns ENet's events into TransportEvents, and Close takes it down. The peers map leads from a
 * ConnectionId to its ENetPeer, and peer->data holds the id for the way back. An id that has left
 * the map yields no more events, which is how Disconnect silences a connection that ENet has not
 * finished with. A flushing Close only starts the shutdown, so Poll has to keep running until
 * IsClosed returns true.
 */
#include <engine/Log.h>
#include <net/EnetTransport.h>

#include <enet/enet.h>

#include <mutex>

namespace net {

namespace {

// enet_initialize and enet_deinitialize are process-wide; several Worlds may each hold a transport.
std::mutex g_initMutex;
int g_initCount = 0;

// The first user initialises ENet and later ones only raise the count. A failed initialisation
// leaves the count at 0, so the next call tries again.
bool AcquireEnet() {
    std::lock_guard lock(g_initMutex);
    if (g_initCount == 0 && enet_initialize() != 0)
        return false;
    ++g_initCount;
    return true;
}

// Call it once for each AcquireEnet that returned true; an extra call could shut ENet down under
// another transport.
void ReleaseEnet() {
    std::lock_guard lock(g_initMutex);
    if (--g_initCount == 0)
        enet_deinitialize();
}

// How long a flushing close waits for its peers to acknowledge the disconnect.
constexpr std::chrono::milliseconds kCloseWait{1000};
constexpr enet_uint32 kMillisecondsPerSecond = 1000;
// Disconnect data that tells an orderly goodbye from a time-out, which ENet reports with 0.
constexpr enet_uint32 kGoodbye = 1;

bool ResolveAddress(const std::string& host, std::uint16_t port, ENetAddress& out) {
    out.port = port;
    if (host.empty() || host == "0.0.0.0") {
        out.host = ENET_HOST_ANY;
        return true;
    }
    return enet_address_set_host(&out, host.c_str()) == 0;
}

// A peer with null data gives 0. Ids are handed out from 1, so 0 finds nothing in peers.
std::uintptr_t IdOf(const ENetPeer* peer) {
    return reinterpret_cast<std::uintptr_t>(peer->data);
}

}  // namespace

struct EnetTransport::State {
    bool initialised = false;
    // Null while the transport is not open; the methods test it instead of keeping a separate
    // flag.
    ENetHost* host = nullptr;
    TransportSettings settings;
    ConnectionId nextId = 0;
    std::unordered_map<ConnectionId, ENetPeer*> peers;
    bool listening = false;
    bool closing = false;
    std::chrono::steady_clock::time_point closeDeadline;

    // 2.5 seconds become 2500 ms. A value that truncates to 0 makes ENet fall back to its own
    // default times.
    void ApplyTimeout(ENetPeer* peer, double seconds) {
        auto ms = static_cast<enet_uint32>(seconds * kMillisecondsPerSecond);
        // Limit 0 keeps ENet's retry count; minimum and maximum both at the time-out make it the
        // silence after which the peer is declared gone.
        enet_peer_timeout(peer, 0, ms, ms);
    }
    // Has to follow enet_host_create, which fills both limits with ENet's defaults.
    void Configure() {
        host->maximumPacketSize = settings.maxPacketSize;
        host->maximumWaitingData = settings.maxWaitingData;
    }
    // Sends no goodbye, so one has to go out before. The peers live inside the host and die with
    // it, hence the map of raw pointers is emptied too.
    void Destroy() {
        if (host) {
            enet_host_destroy(host);
            host = nullptr;
        }
        peers.clear();
        listening = false;
    }
    // Needs a host. It reads ENet's own slots because Disconnect has already emptied the map while
    // ENet may still be waiting for acknowledgements.
    bool AllPeersGone() const {
        for (size_t i = 0; i < host->peerCount; ++i) {
            if (host->peers[i].state != ENET_PEER_STATE_DISCONNECTED)
                return false;
        }
        return true;
    }
};

EnetTransport::EnetTransport() : s_(std::make_unique<State>()) {
    s_->initialised = AcquireEnet();
    if (!s_->initialised)
        engine::log::Error("ENet could not be initialised");
}

// The host has to go before ReleaseEnet, which may shut the library down.
EnetTransport::~EnetTransport() {
    s_->Destroy();
    if (s_->initialised)
        ReleaseEnet();
}

bool EnetTransport::Listen(const TransportSettings& settings) {
    if (!s_->initialised || s_->host)
        return false;
    ENetAddress address;
    if (!ResolveAddress(settings.address, settings.port, address)) {
        engine::log::Error("Cannot resolve listen address {}", settings.address);
        return false;
    }
    s_->settings = settings;
    // maxConnections is the number of peer slots; the two zeros leave the bandwidth unlimited in
    // both directions.
    s_->host = enet_host_create(&address, settings.maxConnections, kChannelCount, 0, 0);
    if (!s_->host) {
        engine::log::Error("Cannot listen on {}:{}", settings.address, settings.port);
        return false;
    }
    s_->Configure();
    s_->listening = true;
    ENetAddress bound;
    // With port 0 the system picks a free port, so the real number is read back from the socket.
    // If that fails, the configured one is reported.
    localPort_ = enet_socket_get_address(s_->host->socket, &bound) == 0 ? bound.port : settings.port;
    return true;
}

std::optional<ConnectionId> EnetTransport::Connect(const TransportSettings& settings) {
    if (!s_->initialised || s_->host)
        return std::nullopt;
    ENetAddress address;
    if (!ResolveAddress(settings.address, settings.port, address) || address.host == ENET_HOST_ANY) {
        engine::log::Error("Cannot resolve server address {}", settings.address);
        return std::nullopt;
    }
    s_->settings = settings;
    // A null address makes a host that accepts no incoming peers; its one slot is for the server.
    s_->host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    if (!s_->host)
        return std::nullopt;
    s_->Configure();
    // Only starts the handshake. The outcome arrives through Poll as Connected or Disconnected.
    ENetPeer* peer = enet_host_connect(s_->host, &address, kChannelCount, 0);
    if (!peer) {
        s_->Destroy();
        return std::nullopt;
    }
    s_->ApplyTimeout(peer, settings.connectTimeoutSeconds);
    ConnectionId id = ++s_->nextId;
    peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
    s_->peers[id] = peer;
    return id;
}

// True means queued, not delivered; the bytes leave with the next Flush or Poll. ENet also refuses
// a peer whose handshake is not complete, which ends in false here.
bool EnetTransport::Send(ConnectionId connection, Channel channel, std::span<const std::uint8_t> packet) {
    auto it = s_->peers.find(connection);
    if (it == s_->peers.end() || packet.size() > s_->settings.maxPacketSize)
        return false;
    const enet_uint32 flags = channel == Channel::ReliableOrdered ? ENET_PACKET_FLAG_RELIABLE : 0;
    ENetPacket* p = enet_packet_create(packet.data(), packet.size(), flags);
    if (!p)
        return false;
    // ENet takes over the packet only when the call succeeds, so a failed send has to free it
    // here.
    if (enet_peer_send(it->second, static_cast<enet_uint8>(channel), p) < 0) {
        enet_packet_destroy(p);
        return false;
    }
    return true;
}

void EnetTransport::Flush() {
    if (s_->host)
        enet_host_flush(s_->host);
}

void EnetTransport::Disconnect(ConnectionId connection, bool flush) {
    auto it = s_->peers.find(connection);
    if (it == s_->peers.end())
        return;
    // The peer keeps its id in data, so the late disconnect event of a flushing disconnect is recognised
    // as one this side asked for and not reported.
    if (flush) {
        enet_peer_disconnect_later(it->second, kGoodbye);
    } else {
        // Resets the peer at once and raises no event for it. ENet may reuse the slot for another
        // peer, so the old id must not stay in data.
        enet_peer_disconnect_now(it->second, kGoodbye);
        it->second->data = nullptr;
    }
    s_->peers.erase(it);
}

void EnetTransport::Poll(std::vector<TransportEvent>& out) {
    if (!s_->host)
        return;
    ENetEvent event;
    while (s_->host && enet_host_service(s_->host, &event, 0) > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                ConnectionId id = static_cast<ConnectionId>(IdOf(event.peer));
                if (s_->listening) {  // every connect of a listening host is a new incoming peer
                    if (s_->closing) {
                        enet_peer_disconnect_now(event.peer, 0);
                        break;
                    }
                    id = ++s_->nextId;
                    event.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
                    s_->peers[id] = event.peer;
                }
                // An outgoing connection that Disconnect has dropped has no entry and is not
                // reported.
                if (!s_->peers.count(id))
                    break;
                // The handshake is over, so the session time-out replaces the one Connect set.
                s_->ApplyTimeout(event.peer, s_->settings.timeoutSeconds);
                TransportEvent e;
                e.type = TransportEventType::Connected;
                e.connection = id;
                out.push_back(std::move(e));
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                ConnectionId id = static_cast<ConnectionId>(IdOf(event.peer));
                event.peer->data = nullptr;
                auto it = s_->peers.find(id);
                if (it == s_->peers.end())
                    break;
                s_->peers.erase(it);
                TransportEvent e;
                e.type = TransportEventType::Disconnected;
                e.connection = id;
                // The other side's goodbye carries 1 and gives false; a silent peer or an
                // unanswered connect carries 0 and gives true.
                e.timedOut = event.data != kGoodbye;
                out.push_back(std::move(e));
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                ConnectionId id = static_cast<ConnectionId>(IdOf(event.peer));
                if (s_->peers.count(id) && event.channelID < kChannelCount) {
                    TransportEvent e;
                    e.type = TransportEventType::Data;
                    e.connection = id;
                    e.channel = static_cast<Channel>(event.channelID);
                    e.data.assign(event.packet->data, event.packet->data + event.packet->dataLength);
                    out.push_back(std::move(e));
                }
                // A received packet belongs to the receiver and is freed whether or not it was
                // reported; e.data holds a copy of the bytes.
                enet_packet_destroy(event.packet);
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
    // Finishes a flushing Close. It stands after the loop so that acknowledgements read in this
    // same call already count.
    if (s_->closing && s_->host &&
        (s_->AllPeersGone() || std::chrono::steady_clock::now() >= s_->closeDeadline)) {
        s_->Destroy();
        localPort_ = 0;
    }
}

void EnetTransport::Close(bool flush) {
    if (!s_->host || s_->closing)
        return;
    std::vector<ConnectionId> ids;
    // Disconnect erases from peers, so the ids are copied before the loop that calls it.
    for (auto& [id, peer] : s_->peers)
        ids.push_back(id);
    for (auto id : ids)
        Disconnect(id, flush);
    if (!flush) {
        enet_host_flush(s_->host);
        s_->Destroy();
        localPort_ = 0;
        return;
    }
    enet_host_flush(s_->host);
    s_->closing = true;
    // Bounds the wait for peers that do not answer: the first Poll at least 1000 ms from now
    // destroys the host regardless.
    s_->closeDeadline = std::chrono::steady_clock::now() + kCloseWait;
}

bool EnetTransport::IsClosed() const {
    return s_->host == nullptr;
}

}  // namespace net
