/*
 * Moves datagrams between clients and one server through a time-ordered queue, without locking,
 * driven by repeated calls to Poll. A round waits on the listening socket and the session sockets,
 * reads what arrived, lets Take drop, copy and date it, then lets Deliver send what is due, and
 * last closes idle sessions. Both directions share the queue, the read buffer and the session map,
 * while each has its own Link with profile, generator and counters. Queued datagrams name their
 * session by key, so a session may close while some still wait.
 */
#include "Relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <queue>
#include <span>
#include <unordered_map>
#include <vector>

namespace netsim {
namespace {

// Largest UDP payload over IPv4.
constexpr std::size_t kMaxDatagram = 65507;
// The down direction draws from its own stream so that what happens upstream does not shift it.
constexpr std::uint64_t kDownStreamSalt = 0x9E3779B97F4A7C15ull;

enum class Direction { Up, Down };

// The address fills the bits above the 16-bit port, so two different endpoints cannot share a key.
// Both stay in network byte order, which is enough for comparing.
std::uint64_t KeyOf(const sockaddr_in& a) {
    return (std::uint64_t(a.sin_addr.s_addr) << 16) | a.sin_port;
}

// A burst that arrives while the relay is busy must not overflow the socket: ask for a large buffer
// (the system caps it at its own limit).
constexpr int kSocketBufferBytes = 4 << 20;

// Returns a negative value on failure and leaves the reaction to the caller: OpenSocket throws,
// State::Open refuses the client. The socket must be non-blocking because the read loops go on
// until a receive fails.
int NewSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
    }
    return fd;
}

int OpenSocket() {
    const int fd = NewSocket();
    if (fd < 0)
        throw RelayError(std::string("cannot open a UDP socket: ") + std::strerror(errno));
    return fd;
}

// Plain data that does not close its fd when destroyed: State::Close and the Relay destructor do
// that.
struct Session {
    int fd = -1;
    sockaddr_in client{};
    Relay::Clock::time_point lastActive;
    // The latest delivery time given to a datagram of each direction: datagrams that are not reordered
    // keep their order whatever the jitter.
    Relay::Clock::time_point lastDue[2];
};

struct Scheduled {
    Relay::Clock::time_point due;
    std::uint64_t order;  // ties go out in the order they were scheduled
    Direction direction;
    // A key rather than a pointer, since the session may be gone by the time the datagram is due.
    std::uint64_t session;
    std::vector<std::uint8_t> bytes;
    // With std::greater this puts the earliest due time at the top of the priority queue.
    bool operator>(const Scheduled& o) const { return due != o.due ? due > o.due : order > o.order; }
};

struct Link {
    LinkProfile profile;
    std::mt19937_64 random;
    // Points into State::counters, so a State must stay where it was built; Relay keeps it on the
    // heap.
    DirectionCounters* counters = nullptr;

    double Draw() { return std::uniform_real_distribution<double>(0, 1)(random); }
};

}  // namespace

sockaddr_in ParseEndpoint(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        throw OptionError("address '" + std::string(text) + "' is not HOST:PORT");
    const std::string host(text.substr(0, colon));
    const std::string_view portText = text.substr(colon + 1);
    unsigned port = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The port is parsed into a wider type so that 65536 is seen as out of range instead of
    // wrapping to 0. Port 0 itself passes.
    if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || port > 65535) {
        throw OptionError("address '" + std::string(text) + "' has no port number");
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        throw OptionError("address '" + std::string(text) + "' names no IPv4 host");
    sockaddr_in out{};
    std::memcpy(&out, found->ai_addr, sizeof out);
    ::freeaddrinfo(found);
    out.sin_port = htons(static_cast<std::uint16_t>(port));
    return out;
}

std::string ToString(const sockaddr_in& endpoint) {
    char host[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &endpoint.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(endpoint.sin_port));
}

struct Relay::State {
    RelayOptions options;
    int listenFd = -1;
    std::uint16_t listenPort = 0;
    Link links[2];
    std::unordered_map<std::uint64_t, Session> sessions;
    std::priority_queue<Scheduled, std::vector<Scheduled>, std::greater<>> queue;
    std::uint64_t order = 0;
    RelayCounters counters;
    // Shared by both read loops and as large as the largest payload, so no datagram is cut short.
    // Its content lasts only until the next receive.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kMaxDatagram);

    Link& LinkOf(Direction d) { return links[d == Direction::Up ? 0 : 1]; }

    // Nothing when the client is one too many or no socket can be had (the process is out of them): its
    // datagram is refused, and the relay goes on serving the others.
    Session* Open(const sockaddr_in& client, Clock::time_point now) {
        if (sessions.size() >= options.maxSessions) {
            // Counts datagrams, not clients: a refused client gets no session, so its next
            // datagram tries again.
            ++counters.refused;
            return nullptr;
        }
        Session s;
        s.fd = NewSocket();
        // A connected socket hears only the server, and the server sees this socket as the client.
        if (s.fd < 0 ||
            ::connect(s.fd, reinterpret_cast<const sockaddr*>(&options.target), sizeof options.target) != 0) {
            if (s.fd >= 0)
                ::close(s.fd);
            ++counters.refused;
            return nullptr;
        }
        s.client = client;
        s.lastActive = now;
        ++counters.sessionsOpened;
        // The pointer stays valid when the map grows, as unordered_map does not move its elements;
        // only erasing the session ends it.
        return &sessions.emplace(KeyOf(client), s).first->second;
    }

    // Leaves the session's queued datagrams in place; Deliver finds no session for them and counts
    // them as lost.
    void Close(std::unordered_map<std::uint64_t, Session>::iterator it) {
        ::close(it->second.fd);
        sessions.erase(it);
        ++counters.sessionsClosed;
    }

    // Decides the fate of one datagram: dropped, or scheduled once or twice.
    void Take(Direction d, std::uint64_t key, Session& session, std::span<const std::uint8_t> bytes,
              Clock::time_point now) {
        Link& link = LinkOf(d);
        const LinkProfile& p = link.profile;
        ++link.counters->received;
        link.counters->receivedBytes += bytes.size();
        // Traffic in either direction keeps the session alive, even a datagram that is dropped
        // below.
        session.lastActive = now;
        // Every datagram draws the same number of values, so one decision never shifts the next.
        const double lossDraw = link.Draw();
        const double dupDraw = link.Draw();
        if (lossDraw < p.loss) {
            ++link.counters->dropped;
            return;
        }
        const int copies = dupDraw < p.dup ? 2 : 1;
        if (copies == 2)
            ++link.counters->duplicated;
        for (int c = 0; c < copies; ++c) {
            const double jitterDraw = link.Draw();
            const double reorderDraw = link.Draw();
            // Maps a draw in [0, 1) to [-jitter, +jitter): with 20 ms of jitter a draw of 0.25
            // gives -10 ms, so a delay of 100 ms becomes 90 ms. The clamp to zero below covers
            // jitter larger than the delay.
            const auto jitter = std::chrono::duration_cast<Duration>(p.jitter * (2 * jitterDraw - 1));
            auto due = now + std::max(Duration(0), p.delay + jitter);
            auto& lastDue = session.lastDue[d == Direction::Up ? 0 : 1];
            // A reordered datagram leaves lastDue alone, so later ones need not wait for it. With
            // a 100 ms delay, a 10 ms gap and no jitter, one taken at 0 ms is due at 110 ms, and
            // one taken at 5 ms passes it at 105 ms.
            if (reorderDraw < p.reorder) {
                ++link.counters->reordered;
                due += p.reorderGap;
            } else {
                // Never earlier than the previous in-order datagram; on equal times the order
                // number decides.
                due = std::max(due, lastDue);
                lastDue = due;
            }
            // The bytes are copied because the span points into the shared read buffer.
            queue.push({due, order++, d, key, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
        }
    }

    void Deliver(const Scheduled& item) {
        Link& link = LinkOf(item.direction);
        auto it = sessions.find(item.session);
        if (it == sessions.end()) {
            ++link.counters->lost;
            return;
        }
        const Session& s = it->second;
        ssize_t n = item.direction == Direction::Up
                        ? ::send(s.fd, item.bytes.data(), item.bytes.size(), 0)
                        : ::sendto(listenFd, item.bytes.data(), item.bytes.size(), 0,
                                   reinterpret_cast<const sockaddr*>(&s.client), sizeof s.client);
        // A send is not retried: a full socket buffer also fails here and costs the datagram.
        if (n < 0) {
            ++link.counters->lost;
            return;
        }
        ++link.counters->sent;
        link.counters->sentBytes += item.bytes.size();
    }

    void ReadClients(Clock::time_point now) {
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n = ::recvfrom(listenFd, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
            // Usually means the socket is drained. An empty datagram gives 0, not an error, and is
            // relayed like the others.
            if (n < 0)
                return;
            const std::uint64_t key = KeyOf(from);
            auto it = sessions.find(key);
            Session* s = it != sessions.end() ? &it->second : Open(from, now);
            if (s)
                Take(Direction::Up, key, *s, std::span(buffer.data(), static_cast<std::size_t>(n)), now);
        }
    }

    void ReadServer(std::uint64_t key, Clock::time_point now) {
        auto it = sessions.find(key);
        if (it == sessions.end())
            return;
        for (;;) {
            ssize_t n = ::recv(it->second.fd, buffer.data(), buffer.size(), 0);
            if (n < 0)
                return;
            Take(Direction::Down, key, it->second, std::span(buffer.data(), static_cast<std::size_t>(n)),
                 now);
        }
    }

    void ExpireIdle(Clock::time_point now) {
        for (auto it = sessions.begin(); it != sessions.end();) {
            // Taken before Close, which erases the element and so invalidates its iterator.
            auto next = std::next(it);
            if (now - it->second.lastActive >= options.idleTimeout)
                Close(it);
            it = next;
        }
    }
};

Relay::Relay(const RelayOptions& options) : s_(std::make_unique<State>()) {
    s_->options = options;
    // Index 0 is up and 1 is down, as LinkOf expects.
    s_->links[0].counters = &s_->counters.up;
    s_->links[1].counters = &s_->counters.down;
    s_->links[0].profile = options.up;
    s_->links[0].random.seed(options.seed);
    s_->links[1].profile = options.down;
    s_->links[1].random.seed(options.seed ^ kDownStreamSalt);
    s_->listenFd = OpenSocket();
    if (::bind(s_->listenFd, reinterpret_cast<const sockaddr*>(&options.listen), sizeof options.listen) !=
        0) {
        // The text is fetched before close, which may change errno. The socket is closed by hand
        // because the destructor does not run when the constructor throws.
        const std::string why = std::strerror(errno);
        ::close(s_->listenFd);
        throw RelayError("cannot listen on " + ToString(options.listen) + ": " + why);
    }
    // Asks the system for the port actually bound, which differs from the requested one when that
    // was 0.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(s_->listenFd, reinterpret_cast<sockaddr*>(&bound), &length);
    s_->listenPort = ntohs(bound.sin_port);
}

// Datagrams still queued are discarded unsent.
Relay::~Relay() {
    for (auto& [key, s] : s_->sessions)
        ::close(s.fd);
    ::close(s_->listenFd);
}

std::uint16_t Relay::ListenPort() const {
    return s_->listenPort;
}

void Relay::Poll(std::chrono::milliseconds timeout) {
    auto now = Clock::now();
    if (!s_->queue.empty()) {
        // Rounded up so that a wait of 0.4 ms becomes 1 ms rather than 0, which would spin until
        // the datagram is due. An overdue one gives 0. The timeout must not be negative, as clamp
        // needs ordered bounds.
        auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(s_->queue.top().due - now);
        timeout = std::clamp(untilDue, std::chrono::milliseconds(0), timeout);
    }
    std::vector<pollfd> fds{{s_->listenFd, POLLIN, 0}};
    std::vector<std::uint64_t> keys;
    for (auto& [key, s] : s_->sessions) {
        fds.push_back({s.fd, POLLIN, 0});
        keys.push_back(key);
    }
    // EINTR (a signal for the caller) simply ends this round early.
    ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
    // Read again because the wait may have taken the whole timeout, and due times count from
    // arrival.
    now = Clock::now();
    if (fds[0].revents & POLLIN)
        s_->ReadClients(now);
    // fds[0] is the listening socket, so fds[i] belongs to keys[i - 1]. Sessions opened by
    // ReadClients just now are first polled in the next round.
    for (std::size_t i = 1; i < fds.size(); ++i) {
        // An error such as a refused port on the server's side stays pending until a receive
        // collects it; without POLLERR here, poll would keep returning at once.
        if (fds[i].revents & (POLLIN | POLLERR))
            s_->ReadServer(keys[i - 1], now);
    }
    // Runs after the reads, so a datagram without delay leaves in the round it came in. Deliver
    // works on a reference to the top element, so the pop must follow it.
    while (!s_->queue.empty() && s_->queue.top().due <= now) {
        s_->Deliver(s_->queue.top());
        s_->queue.pop();
    }
    s_->ExpireIdle(now);
}

const RelayCounters& Relay::counters() const {
    return s_->counters;
}

std::size_t Relay::openSessions() const {
    return s_->sessions.size();
}

std::size_t Relay::pending() const {
    return s_->queue.size();
}

std::string Relay::Report() const {
    const RelayCounters& c = s_->counters;
    std::string out = "netsim: seed " + std::to_string(s_->options.seed) + ", sessions opened " +
                      std::to_string(c.sessionsOpened) + " closed " + std::to_string(c.sessionsClosed) +
                      " open " + std::to_string(s_->sessions.size()) + ", refused " +
                      std::to_string(c.refused) + ", pending " + std::to_string(s_->queue.size()) + "\n";
    // Appends one direction's line to out, in the same layout for both.
    auto line = [&](const char* name, const DirectionCounters& d) {
        out += std::string("netsim: ") + name + " received " + std::to_string(d.received) + " (" +
               std::to_string(d.receivedBytes) + " bytes) dropped " + std::to_string(d.dropped) +
               " duplicated " + std::to_string(d.duplicated) + " reordered " + std::to_string(d.reordered) +
               " sent " + std::to_string(d.sent) + " (" + std::to_string(d.sentBytes) + " bytes) lost " +
               std::to_string(d.lost) + "\n";
    };
    line("up  ", c.up);
    line("down", c.down);
    return out;
}

}  // namespace netsim
