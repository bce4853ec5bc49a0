#pragma once
// An in-memory "network" that joins MemoryTransports of several Worlds in one process, keyed by address
// and port. Delivery follows the shared clock, so a virtual clock makes every run deterministic. The
// conditions can delay everything, and drop or reorder (by jitter) unreliable packets on demand; reliable
// packets always arrive, in order.

#include <engine/Time.h>
#include <net/Transport.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace net {

class MemoryTransport;

struct LinkConditions {
    double latencySeconds = 0;      // one way, every packet
    double jitterSeconds = 0;       // extra random delay of unreliable packets: reorders them
    double unreliableLossRate = 0;  // chance that an unreliable packet is lost
};

struct MemoryNetworkStats {
    std::uint64_t packetsSent = 0;
    std::uint64_t bytesSent = 0;
    std::uint64_t packetsDropped = 0;
};

class MemoryNetwork {
  public:
    explicit MemoryNetwork(std::shared_ptr<const engine::Clock> clock, std::uint64_t seed = 1);
    ~MemoryNetwork();
    MemoryNetwork(const MemoryNetwork&) = delete;
    MemoryNetwork& operator=(const MemoryNetwork&) = delete;

    LinkConditions conditions;
    const MemoryNetworkStats& stats() const { return stats_; }
    void ResetStats() { stats_ = {}; }

    double Now() const { return clock_->Now(); }

  private:
    friend class MemoryTransport;
    static std::string Key(const std::string& address, std::uint16_t port);
    bool Bind(MemoryTransport& t, const std::string& address, std::uint16_t& port);
    void Unbind(MemoryTransport& t);
    MemoryTransport* Find(const std::string& address, std::uint16_t port) const;
    double Uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
    std::uint64_t NextOrder() { return ++order_; }

    std::shared_ptr<const engine::Clock> clock_;
    std::mt19937_64 rng_;
    std::map<std::string, MemoryTransport*> listeners_;
    std::uint16_t nextEphemeralPort_;
    std::uint64_t order_ = 0;
    MemoryNetworkStats stats_;
};

}  // namespace net
