#pragma once
// What the networked-object layer needs from a datagram transport: listen or connect on an address and
// port, connections with a reliable-ordered and an unreliable-sequenced channel, and an orderly close.
// Two implementations: EnetTransport (UDP) and MemoryTransport (tests, several Worlds in one process).
//
// A transport reports Connected, Disconnected and Data events from Poll. A disconnect that this side
// asks for raises no event here; the other side gets one. Close ends every connection; IsClosed turns
// true once whatever was still queued has gone out (or the close gave up waiting).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace net {

using ConnectionId = std::uint32_t;

enum class Channel : std::uint8_t {
    ReliableOrdered = 0,      // spawns, variables, RPCs, scene and connection messages
    UnreliableSequenced = 1,  // transforms: late ones are dropped, newest wins
};
constexpr std::size_t kChannelCount = 2;

struct TransportSettings {
    // Listen address of a server ("0.0.0.0" for every interface) or the server address of a client.
    std::string address = "127.0.0.1";
    // 0 lets a server's system pick a free port (tests); see Transport::LocalPort.
    std::uint16_t port = 7777;
    // Connections a server accepts at once; a client needs one.
    std::size_t maxConnections = 64;
    // A connection that hears nothing for this long is reported disconnected.
    double timeoutSeconds = 10;
    // A connection attempt that gets no answer for this long fails.
    double connectTimeoutSeconds = 5;
    // Largest packet sent or accepted, and the most data a connection may hold while reassembling.
    std::size_t maxPacketSize = 256 * 1024;
    std::size_t maxWaitingData = 4 * 1024 * 1024;
};

enum class TransportEventType { Connected, Disconnected, Data };

struct TransportEvent {
    TransportEventType type = TransportEventType::Data;
    ConnectionId connection = 0;
    Channel channel = Channel::ReliableOrdered;
    bool timedOut = false;  // for Disconnected: the other side went silent
    std::vector<std::uint8_t> data;
};

class Transport {
  public:
    virtual ~Transport() = default;

    virtual bool Listen(const TransportSettings& settings) = 0;
    // Starts connecting; the Connected (or Disconnected) event follows from Poll.
    virtual std::optional<ConnectionId> Connect(const TransportSettings& settings) = 0;
    // False when the connection is gone or the packet is larger than allowed.
    virtual bool Send(ConnectionId connection, Channel channel, std::span<const std::uint8_t> packet) = 0;
    // Pushes queued packets onto the network.
    virtual void Flush() {}
    // With flush, data already queued still goes out before the connection ends.
    virtual void Disconnect(ConnectionId connection, bool flush) = 0;
    virtual void Poll(std::vector<TransportEvent>& out) = 0;
    virtual void Close(bool flush) = 0;
    virtual bool IsClosed() const = 0;
    // The port a server listens on (the chosen one when asked for 0); 0 when not listening.
    virtual std::uint16_t LocalPort() const = 0;
};

}  // namespace net
