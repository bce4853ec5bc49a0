/*
 * Keeps the table through which transports in one process find each other. Bind registers a
 * listener under its address and port, Find looks it up for a connecting transport, and Unbind
 * removes it. The table holds plain pointers, so a listener has to be unbound before it is
 * destroyed.
 */
#include <net/MemoryNetwork.h>
#include <net/MemoryTransport.h>

namespace net {

namespace {
constexpr std::uint16_t kFirstEphemeralPort = 49152;
constexpr const char* kAnyAddress = "0.0.0.0";
}  // namespace

MemoryNetwork::MemoryNetwork(std::shared_ptr<const engine::Clock> clock, std::uint64_t seed)
    : clock_(std::move(clock)), rng_(seed), nextEphemeralPort_(kFirstEphemeralPort) {}

MemoryNetwork::~MemoryNetwork() = default;

std::string MemoryNetwork::Key(const std::string& address, std::uint16_t port) {
    std::string a = address == "localhost" ? "127.0.0.1" : address;
    return a + ":" + std::to_string(port);
}

bool MemoryNetwork::Bind(MemoryTransport& t, const std::string& address, std::uint16_t& port) {
    if (port == 0) {
        // Port 0 asks for a free one: the first such listener gets 49152, the next 49153. Ports
        // taken on the any-address are skipped too.
        while (listeners_.count(Key(address, nextEphemeralPort_)) ||
               listeners_.count(Key(kAnyAddress, nextEphemeralPort_))) {
            ++nextEphemeralPort_;
        }
        port = nextEphemeralPort_++;
    }
    auto key = Key(address, port);
    if (listeners_.count(key))
        return false;
    listeners_[key] = &t;
    return true;
}

void MemoryNetwork::Unbind(MemoryTransport& t) {
    std::erase_if(listeners_, [&](const auto& kv) { return kv.second == &t; });
}

MemoryTransport* MemoryNetwork::Find(const std::string& address, std::uint16_t port) const {
    auto it = listeners_.find(Key(address, port));
    // A listener on the exact address wins over one on the any-address.
    if (it == listeners_.end())
        it = listeners_.find(Key(kAnyAddress, port));
    return it == listeners_.end() ? nullptr : it->second;
}

}  // namespace net
