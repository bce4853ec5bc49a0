#pragma once
// A Transport over ENet (UDP). Channel 0 carries reliable ordered packets, channel 1 unreliable
// sequenced ones. ENet has no connect cookie, so the layer above drops peers that do not complete its
// approval in time.

#include <net/Transport.h>

#include <chrono>
#include <memory>
#include <unordered_map>

namespace net {

class EnetTransport final : public Transport {
  public:
    EnetTransport();
    ~EnetTransport() override;
    EnetTransport(const EnetTransport&) = delete;
    EnetTransport& operator=(const EnetTransport&) = delete;

    bool Listen(const TransportSettings& settings) override;
    std::optional<ConnectionId> Connect(const TransportSettings& settings) override;
    bool Send(ConnectionId connection, Channel channel, std::span<const std::uint8_t> packet) override;
    void Flush() override;
    void Disconnect(ConnectionId connection, bool flush) override;
    void Poll(std::vector<TransportEvent>& out) override;
    void Close(bool flush) override;
    bool IsClosed() const override;
    std::uint16_t LocalPort() const override { return localPort_; }

  private:
    struct State;
    std::unique_ptr<State> s_;
    std::uint16_t localPort_ = 0;
};

}  // namespace net
