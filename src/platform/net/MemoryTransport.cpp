/*
 * Simulates connections by putting timed deliveries straight into the other transport's inbox.
 * Both sides of a connection share one Link, and a delivery's due time comes from the network's
 * clock and conditions. Poll takes out what is due, sorts it and turns it into events. Connecting
 * takes two trips: the request waits for the listener's Poll, which accepts or refuses it, and the
 * answer waits for the client's Poll. Even with zero latency, both sides therefore have to poll
 * before a connection is up.
 */
#include <net/MemoryTransport.h>

#include <algorithm>

namespace net {

// Side 0 is the connecting transport, side 1 the listening one.
struct MemoryTransport::Link {
    // A null entry means that side has ended the connection or was not found.
    MemoryTransport* side[2] = {nullptr, nullptr};
    // Each side's own id for the link. id[1] stays 0 until the listener accepts, and Poll uses
    // that to recognise a request.
    ConnectionId id[2] = {0, 0};
    bool established[2] = {false, false};
    bool closed = false;   // one side has ended it
    bool severed = false;  // data in flight is lost (disconnect without flush, vanish)
    // Indexed by the sender, as is unreliableSequence.
    double lastReliableAt[2] = {0, 0};
    std::uint32_t unreliableSequence[2] = {0, 0};

    // Anything that is not side 1 counts as side 0. Ask before clearing side[s], because
    // afterwards the former side 1 would get 0 as well.
    int SideOf(const MemoryTransport* t) const { return side[1] == t ? 1 : 0; }
};

MemoryTransport::MemoryTransport(MemoryNetwork& network) : network_(network) {}

// Destroying an open transport looks like a crash to the others: they hear of it through their
// time-out.
MemoryTransport::~MemoryTransport() {
    if (!closed_)
        Vanish();
}

bool MemoryTransport::Listen(const TransportSettings& settings) {
    if (listening_ || closed_)
        return false;
    settings_ = settings;
    port_ = settings.port;
    // Bind replaces a port of 0 in port_ with the one it picked, which LocalPort then reports.
    if (!network_.Bind(*this, settings.address, port_))
        return false;
    listening_ = true;
    return true;
}

// Returns an id even when nobody listens at the address. That failure shows up later, as a
// Disconnected event with timedOut set once connectTimeoutSeconds have passed.
std::optional<ConnectionId> MemoryTransport::Connect(const TransportSettings& settings) {
    if (closed_)
        return std::nullopt;
    settings_ = settings;
    auto link = std::make_shared<Link>();
    ConnectionId id = NewId();
    link->side[0] = this;
    link->id[0] = id;
    connections_[id] = Endpoint{link};
    const double now = network_.Now();
    if (MemoryTransport* server = network_.Find(settings.address, settings.port)) {
        link->side[1] = server;
        TransportEvent e;
        e.type = TransportEventType::Connected;
        // The event carries no connection id, since the listener has not given one yet; the link
        // identifies the request.
        server->Deliver({now + network_.conditions.latencySeconds, network_.NextOrder(), link, std::move(e)});
    } else {
        TransportEvent e;
        e.type = TransportEventType::Disconnected;
        e.connection = id;
        e.timedOut = true;
        Deliver({now + settings.connectTimeoutSeconds, network_.NextOrder(), link, std::move(e)});
    }
    return id;
}

void MemoryTransport::Deliver(Delivery d) {
    inbox_.push_back(std::move(d));
}

// True does not promise arrival: a packet lost by chance or sent into an ended link also returns
// true and counts as sent.
bool MemoryTransport::Send(ConnectionId connection, Channel channel, std::span<const std::uint8_t> packet) {
    auto it = connections_.find(connection);
    if (it == connections_.end() || closed_)
        return false;
    Link& link = *it->second.link;
    const int s = link.SideOf(this);
    // The client side is established only once its own Poll has reported Connected; sending before
    // that fails.
    if (!link.established[s] || packet.size() > settings_.maxPacketSize)
        return false;
    MemoryTransport* remote = link.side[1 - s];
    network_.stats_.packetsSent++;
    network_.stats_.bytesSent += packet.size();
    // The other side is gone but this side has not heard yet: the packet is lost, as on a real network.
    if (!remote || link.closed)
        return true;
    const auto& c = network_.conditions;
    const double now = network_.Now();
    Delivery d{0, network_.NextOrder(), it->second.link, {}};
    d.event.type = TransportEventType::Data;
    d.event.connection = link.id[1 - s];
    d.event.channel = channel;
    d.event.data.assign(packet.begin(), packet.end());
    if (channel == Channel::ReliableOrdered) {
        // Keeps reliable packets in order when the latency drops. A packet sent at 1.0 with
        // latency 0.5 is due at 1.5; one sent at 1.1 with latency 0.1 would be due at 1.2 but is
        // held to 1.5, where its higher order number places it second.
        d.at = std::max(now + c.latencySeconds, link.lastReliableAt[s]);
        link.lastReliableAt[s] = d.at;
    } else {
        // Numbered before the loss draw, so a lost packet leaves a gap. The receiver needs rising
        // numbers, not consecutive ones.
        d.sequence = ++link.unreliableSequence[s];
        if (c.unreliableLossRate > 0 && network_.Uniform() < c.unreliableLossRate) {
            network_.stats_.packetsDropped++;
            return true;
        }
        // With latency 0.05 and jitter 0.02 the packet is due 0.05 to 0.07 seconds from now, so a
        // later one can overtake it.
        d.at = now + c.latencySeconds + c.jitterSeconds * network_.Uniform();
    }
    remote->Deliver(std::move(d));
    return true;
}

// This side gets no event for its own call. The other side hears after the latency; without flush,
// severed also makes it discard data still on the way.
void MemoryTransport::Disconnect(ConnectionId connection, bool flush) {
    auto it = connections_.find(connection);
    if (it == connections_.end())
        return;
    auto link = it->second.link;
    connections_.erase(it);
    const int s = link->SideOf(this);
    MemoryTransport* remote = link->side[1 - s];
    // If the other side ended the link first, it needs no notice in return.
    const bool wasOpen = !link->closed;
    link->closed = true;
    link->side[s] = nullptr;
    if (!flush)
        link->severed = true;
    if (!remote || !wasOpen)
        return;
    const double now = network_.Now();
    double at = now + network_.conditions.latencySeconds;
    // The goodbye must not overtake the last reliable packet, or the receiver would drop the
    // connection before reading it.
    if (flush)
        at = std::max(at, link->lastReliableAt[s]);
    TransportEvent e;
    e.type = TransportEventType::Disconnected;
    e.connection = link->id[1 - s];
    remote->Deliver({at, network_.NextOrder(), link, std::move(e)});
}

// Runs in the listener's Poll when a request comes due. A client that has given up meanwhile gets
// no answer.
void MemoryTransport::Accept(std::shared_ptr<Link> link) {
    MemoryTransport* client = link->side[0];
    const double now = network_.Now();
    const double latency = network_.conditions.latencySeconds;
    if (link->closed || !client)
        return;
    TransportEvent e;
    // With maxConnections at 2 and two entries present, a third client is refused. It sees a
    // Disconnected event without timedOut.
    if (!listening_ || closed_ || connections_.size() >= settings_.maxConnections) {
        link->closed = true;
        link->side[1] = nullptr;
        e.type = TransportEventType::Disconnected;
        e.connection = link->id[0];
        client->Deliver({now + latency, network_.NextOrder(), link, std::move(e)});
        return;
    }
    ConnectionId id = NewId();
    link->id[1] = id;
    link->established[1] = true;
    connections_[id] = Endpoint{link};
    TransportEvent mine;
    mine.type = TransportEventType::Connected;
    mine.connection = id;
    // Due at once, so the next round of Poll's loop picks it up. id[1] is set by then, and the
    // event is reported instead of accepted again.
    inbox_.push_back({now, network_.NextOrder(), link, std::move(mine)});
    e.type = TransportEventType::Connected;
    e.connection = link->id[0];
    client->Deliver({now + latency, network_.NextOrder(), link, std::move(e)});
}

void MemoryTransport::Poll(std::vector<TransportEvent>& out) {
    if (vanished_) {
        inbox_.clear();
        return;
    }
    // Accepting can queue events for now; loop until nothing due is left.
    for (;;) {
        const double now = network_.Now();
        std::vector<Delivery> due;
        auto split =
            std::partition(inbox_.begin(), inbox_.end(), [&](const Delivery& d) { return d.at > now; });
        // Due deliveries leave the inbox before they are handled, because Accept appends to inbox_
        // and would upset a loop over it.
        std::move(split, inbox_.end(), std::back_inserter(due));
        inbox_.erase(split, inbox_.end());
        if (due.empty())
            return;
        // std::partition does not keep the order, so it is restored here. Equal times fall back on
        // the network-wide order number, which keeps runs repeatable.
        std::sort(due.begin(), due.end(), [](const Delivery& a, const Delivery& b) {
            return a.at != b.at ? a.at < b.at : a.order < b.order;
        });
        for (auto& d : due) {
            Link& link = *d.link;
            const int s = link.SideOf(this);
            switch (d.event.type) {
                case TransportEventType::Connected:
                    if (s == 1 && link.id[1] == 0) {
                        Accept(d.link);
                        break;
                    }
                    if (connections_.count(d.event.connection)) {
                        link.established[s] = true;
                        out.push_back(std::move(d.event));
                    }
                    break;
                case TransportEventType::Disconnected:
                    if (auto it = connections_.find(d.event.connection);
                        it != connections_.end() && it->second.link == d.link) {
                        // This drops one reference to the link; the one in d keeps it alive for
                        // the lines below.
                        connections_.erase(it);
                        link.side[s] = nullptr;
                        link.closed = true;
                        out.push_back(std::move(d.event));
                    }
                    break;
                case TransportEventType::Data: {
                    if (link.severed)
                        break;
                    auto it = connections_.find(d.event.connection);
                    if (it == connections_.end() || it->second.link != d.link)
                        break;
                    if (d.event.channel == Channel::UnreliableSequenced) {
                        // Numbers start at 1 and lastUnreliableIn at 0. If 3 arrives before 2,
                        // then 3 is reported and 2 is dropped as stale.
                        if (d.sequence <= it->second.lastUnreliableIn)
                            break;
                        it->second.lastUnreliableIn = d.sequence;
                    }
                    // Has to come before the push, which moves the data out of d.
                    if (tap_)
                        tap_(d.event.channel, d.event.data);
                    out.push_back(std::move(d.event));
                    break;
                }
            }
        }
    }
}

// Takes effect at once, with no waiting phase: flushed data already lies in the other inboxes. A
// closed transport cannot be opened again.
void MemoryTransport::Close(bool flush) {
    if (closed_)
        return;
    std::vector<ConnectionId> ids;
    for (auto& [id, ep] : connections_)
        ids.push_back(id);
    for (auto id : ids)
        Disconnect(id, flush);
    network_.Unbind(*this);
    listening_ = false;
    closed_ = true;
}

// Leaves each connected remote a Disconnected event due after the remote's own timeoutSeconds.
// Severing the links also discards data already on its way.
void MemoryTransport::Vanish() {
    const double now = network_.Now();
    for (auto& [id, ep] : connections_) {
        Link& link = *ep.link;
        const int s = link.SideOf(this);
        MemoryTransport* remote = link.side[1 - s];
        link.side[s] = nullptr;
        link.severed = true;
        if (!remote || link.closed) {
            link.closed = true;
            continue;
        }
        link.closed = true;
        if (link.id[1 - s] == 0)
            continue;  // never accepted: the listener forgets it
        TransportEvent e;
        e.type = TransportEventType::Disconnected;
        e.connection = link.id[1 - s];
        e.timedOut = true;
        remote->Deliver(
            {now + remote->settings_.timeoutSeconds, network_.NextOrder(), ep.link, std::move(e)});
    }
    connections_.clear();
    inbox_.clear();
    network_.Unbind(*this);
    listening_ = false;
    vanished_ = true;
    closed_ = true;
}

}  // namespace net
