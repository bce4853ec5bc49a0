#pragma once
// A Transport over a MemoryNetwork, for tests: no sockets, no real time.

#include <net/MemoryNetwork.h>
#include <net/Transport.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace net {

class MemoryTransport final : public Transport {
  public:
    explicit MemoryTransport(MemoryNetwork& network);
    ~MemoryTransport() override;

    bool Listen(const TransportSettings& settings) override;
    std::optional<ConnectionId> Connect(const TransportSettings& settings) override;
    bool Send(ConnectionId connection, Channel channel, std::span<const std::uint8_t> packet) override;
    void Disconnect(ConnectionId connection, bool flush) override;
    void Poll(std::vector<TransportEvent>& out) override;
    void Close(bool flush) override;
    bool IsClosed() const override { return closed_; }
    std::uint16_t LocalPort() const override { return listening_ ? port_ : 0; }

    // The process behind this transport dies without a word: nothing more goes in or out, and the other
    // sides learn of it only by their time-out.
    void Vanish();

    // Sees every data packet this transport delivers, before the layer does (tests inspect the traffic).
    using Tap = std::function<void(Channel, std::span<const std::uint8_t>)>;
    void SetReceiveTap(Tap tap) { tap_ = std::move(tap); }

    // A link between two transports; each side holds it under its own connection id.
    struct Link;

  private:
    struct Delivery {
        double at;
        std::uint64_t order;
        std::shared_ptr<Link> link;
        TransportEvent event;
        std::uint32_t sequence = 0;  // of unreliable data
    };
    struct Endpoint {
        std::shared_ptr<Link> link;
        std::uint32_t lastUnreliableIn = 0;
    };

    void Deliver(Delivery d);
    void Accept(std::shared_ptr<Link> link);
    ConnectionId NewId() { return ++nextId_; }

    MemoryNetwork& network_;
    TransportSettings settings_;
    bool listening_ = false;
    bool closed_ = false;
    bool vanished_ = false;
    std::uint16_t port_ = 0;
    ConnectionId nextId_ = 0;
    std::unordered_map<ConnectionId, Endpoint> connections_;
    std::vector<Delivery> inbox_;
    Tap tap_;
};

}  // namespace net
