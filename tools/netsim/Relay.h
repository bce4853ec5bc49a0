#pragma once
// A UDP relay that stands between clients and a server and spoils the link on purpose. Every client
// address gets its own upstream socket, so the server sees one peer per client, as it would without the
// relay. Each direction has its own LinkProfile and its own random stream from the seed, so a run that
// sends the same datagrams in the same order does the same things to them.

#include "LinkProfile.h"

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace netsim {

class RelayError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "127.0.0.1:7777" or "localhost:7777" (IPv4); throws OptionError.
sockaddr_in ParseEndpoint(std::string_view text);
std::string ToString(const sockaddr_in& endpoint);

struct RelayOptions {
    sockaddr_in listen{};
    sockaddr_in target{};
    LinkProfile up;    // client to server
    LinkProfile down;  // server to client
    std::uint64_t seed = 1;
    // A client that sends and hears nothing for this long loses its upstream socket.
    Duration idleTimeout{std::chrono::seconds(60)};
    // Client addresses served at once; datagrams from further ones are refused (and counted).
    std::size_t maxSessions = 1024;
};

// What the relay did to one direction. received - dropped + duplicated = sent + pending + lost, where
// lost counts datagrams whose client session had closed or whose send failed.
struct DirectionCounters {
    std::uint64_t received = 0;
    std::uint64_t receivedBytes = 0;
    std::uint64_t dropped = 0;
    std::uint64_t duplicated = 0;
    std::uint64_t reordered = 0;
    std::uint64_t sent = 0;
    std::uint64_t sentBytes = 0;
    std::uint64_t lost = 0;
};

struct RelayCounters {
    DirectionCounters up, down;
    std::uint64_t sessionsOpened = 0;
    std::uint64_t sessionsClosed = 0;
    std::uint64_t refused = 0;  // datagrams from clients past maxSessions
};

class Relay {
  public:
    using Clock = std::chrono::steady_clock;

    // Binds the listening socket; throws RelayError when it cannot.
    explicit Relay(const RelayOptions& options);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    std::uint16_t ListenPort() const;
    // Waits at most timeout for datagrams, takes in what arrived and sends out what is due.
    void Poll(std::chrono::milliseconds timeout);

    const RelayCounters& counters() const;
    std::size_t openSessions() const;
    std::size_t pending() const;  // datagrams held for a later delivery
    // The counters as the lines printed at exit.
    std::string Report() const;

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace netsim
