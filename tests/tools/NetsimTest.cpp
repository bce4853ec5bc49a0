// The relay on loopback: what it does to datagrams is counted, is the same for the same seed, keeps
// order unless told to reorder, carries an ENet connection over a lossy link, and prints its counters
// when stopped by a signal.

#include "LinkProfile.h"
#include "Relay.h"

#include <net/EnetTransport.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "support/ChildProcess.h"
#include "support/FreePort.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kMaxWait = 10s;
constexpr auto kSlice = 1ms;
// Datagrams on their way at once: a burst the relay delivers after a stall of this thread must fit
// in a socket's receive buffer (about 256 small datagrams by default).
constexpr std::size_t kInFlight = 48;

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A non-blocking UDP socket on 127.0.0.1, closed with the object.
struct UdpSocket {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    UdpSocket() {
        auto a = Loopback(0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("bind");
    }
    ~UdpSocket() { ::close(fd); }
    std::uint16_t Port() const {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    void SendTo(const sockaddr_in& to, std::uint32_t value) const {
        ::sendto(fd, &value, sizeof value, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    std::optional<std::uint32_t> Receive(sockaddr_in* from = nullptr) const {
        std::uint32_t value = 0;
        sockaddr_in a{};
        socklen_t n = sizeof a;
        if (::recvfrom(fd, &value, sizeof value, 0, reinterpret_cast<sockaddr*>(&a), &n) != sizeof value)
            return std::nullopt;
        if (from)
            *from = a;
        return value;
    }
};

netsim::RelayOptions OptionsTo(std::uint16_t serverPort, std::uint64_t seed) {
    netsim::RelayOptions o;
    o.listen = Loopback(0);
    o.target = Loopback(serverPort);
    o.seed = seed;
    return o;
}

// What went through one relay between a client and an echo server.
struct EchoRun {
    netsim::RelayCounters counters;
    std::vector<std::uint32_t> serverOrder;  // values in the order the server got them
    std::size_t echoed = 0;                  // datagrams back at the client
    Clock::duration shortestRoundTrip = Clock::duration::max();
};

// Sends count numbered datagrams through the relay to an echo server, a few at a time so that no socket
// buffer overflows, and waits until all is over; everything runs on this thread.
EchoRun RunEcho(netsim::RelayOptions options, std::uint32_t count) {
    UdpSocket server, client;
    options.target = Loopback(server.Port());
    netsim::Relay relay(options);
    const auto relayAddress = Loopback(relay.ListenPort());
    std::map<std::uint32_t, Clock::time_point> sentAt;
    EchoRun run;
    std::uint32_t next = 0;
    // Over once the relay took in every datagram, everything it sent has arrived and every echo is
    // back through it.
    auto over = [&] {
        const auto& c = relay.counters();
        return c.up.received == count && relay.pending() == 0 && run.serverOrder.size() == c.up.sent &&
               c.down.received == c.up.sent && run.echoed == c.down.sent;
    };
    const auto end = Clock::now() + kMaxWait;
    while (Clock::now() < end && !over()) {
        const auto& c = relay.counters();
        for (; next < count && (next - c.up.received) + relay.pending() < kInFlight; ++next) {
            sentAt[next] = Clock::now();
            client.SendTo(relayAddress, next);
        }
        relay.Poll(kSlice);
        sockaddr_in from{};
        while (auto v = server.Receive(&from)) {
            run.serverOrder.push_back(*v);
            server.SendTo(from, *v);
        }
        while (auto v = client.Receive()) {
            ++run.echoed;
            run.shortestRoundTrip = std::min(run.shortestRoundTrip, Clock::now() - sentAt.at(*v));
        }
    }
    run.counters = relay.counters();
    return run;
}

TEST(Netsim, LossDuplicationAndDelayAreCountedAndRepeatWithTheSeed) {
    constexpr std::uint32_t kDatagrams = 400;
    auto options = OptionsTo(0, 7);
    options.up.loss = 0.10;
    options.up.dup = 0.05;
    options.up.delay = 20ms;
    options.down.delay = 20ms;
    const EchoRun run = RunEcho(options, kDatagrams);
    const auto& up = run.counters.up;
    const auto& down = run.counters.down;

    EXPECT_EQ(up.received, kDatagrams);
    // Binomial bounds far out in the tails: 40 +- 25 dropped, 18 +- 15 duplicated.
    EXPECT_GT(up.dropped, 15u);
    EXPECT_LT(up.dropped, 65u);
    EXPECT_GT(up.duplicated, 3u);
    EXPECT_LT(up.duplicated, 35u);
    EXPECT_EQ(up.received - up.dropped + up.duplicated, up.sent);
    EXPECT_EQ(up.lost, 0u);
    EXPECT_EQ(run.serverOrder.size(), up.sent);
    // The way back has no loss: every echo comes back once.
    EXPECT_EQ(down.received, up.sent);
    EXPECT_EQ(down.dropped, 0u);
    EXPECT_EQ(down.sent, down.received);
    EXPECT_EQ(run.echoed, down.sent);
    EXPECT_EQ(run.counters.sessionsOpened, 1u);
    // Never sooner than the delay both ways.
    EXPECT_GE(run.shortestRoundTrip, 40ms);

    const EchoRun again = RunEcho(options, kDatagrams);
    EXPECT_EQ(again.counters.up.dropped, up.dropped);
    EXPECT_EQ(again.counters.up.duplicated, up.duplicated);
    EXPECT_EQ(again.serverOrder, run.serverOrder);
}

TEST(Netsim, DatagramsKeepTheirOrderUnderJitterAndOvertakeOnlyWhenReordered) {
    struct Case {
        const char* name;
        double reorder;
        bool expectInOrder;
    };
    for (const Case& c : {Case{"jitter only", 0, true}, Case{"reorder 20%", 0.2, false}}) {
        SCOPED_TRACE(c.name);
        auto options = OptionsTo(0, 11);
        options.up.jitter = 15ms;
        options.up.delay = 20ms;
        options.up.reorder = c.reorder;
        options.up.reorderGap = 40ms;
        const EchoRun run = RunEcho(options, 100);
        ASSERT_EQ(run.serverOrder.size(), 100u);
        EXPECT_EQ(std::is_sorted(run.serverOrder.begin(), run.serverOrder.end()), c.expectInOrder);
        EXPECT_EQ(run.counters.up.reordered > 0, !c.expectInOrder);
    }
}

TEST(Netsim, CarriesAnEnetConnectionOverALossyLink) {
    net::EnetTransport server, client;
    net::TransportSettings serverSettings;
    serverSettings.address = "127.0.0.1";
    serverSettings.port = 0;
    ASSERT_TRUE(server.Listen(serverSettings));
    auto options = OptionsTo(server.LocalPort(), 3);
    options.up.loss = options.down.loss = 0.10;
    options.up.delay = options.down.delay = 10ms;
    netsim::Relay relay(options);
    net::TransportSettings clientSettings;
    clientSettings.address = "127.0.0.1";
    clientSettings.port = relay.ListenPort();
    auto connection = client.Connect(clientSettings);
    ASSERT_TRUE(connection);

    constexpr std::uint8_t kPackets = 60;
    bool connected = false;
    std::uint8_t next = 0;
    std::vector<std::uint8_t> got;
    std::vector<net::TransportEvent> events;
    const auto end = Clock::now() + kMaxWait;
    while (Clock::now() < end && got.size() < kPackets) {
        relay.Poll(kSlice);
        events.clear();
        client.Poll(events);
        for (auto& e : events)
            connected = connected || e.type == net::TransportEventType::Connected;
        if (connected && next < kPackets) {
            const std::uint8_t packet[] = {next++};
            client.Send(*connection, net::Channel::ReliableOrdered, packet);
            client.Flush();
        }
        events.clear();
        server.Poll(events);
        for (auto& e : events) {
            if (e.type == net::TransportEventType::Data)
                got.push_back(e.data.at(0));
        }
    }
    ASSERT_EQ(got.size(), kPackets);
    for (std::uint8_t i = 0; i < kPackets; ++i)
        EXPECT_EQ(got[i], i);
    // The reliable channel had something to make up for.
    EXPECT_GT(relay.counters().up.dropped + relay.counters().down.dropped, 0u);
    client.Close(false);
    server.Close(false);
}

TEST(Netsim, ProgramPrintsItsCountersWhenStoppedAndRefusesBadOptions) {
    const std::string program = PUZZLER_BINARY_DIR "/tools/netsim/netsim";
    UdpSocket server, client;
    const int port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
    testing_support::ChildProcess relay(
        program, {"--listen", "127.0.0.1:" + std::to_string(port), "--to",
                  "127.0.0.1:" + std::to_string(server.Port()), "--down-loss", "100%", "--seed", "5"});
    ASSERT_TRUE(relay.WaitForOutput("seed 5", 10s)) << relay.Stderr();
    for (std::uint32_t i = 0; i < 5; ++i)
        client.SendTo(Loopback(port), i);
    int arrived = 0;
    for (auto end = Clock::now() + kMaxWait; arrived < 5 && Clock::now() < end;) {
        sockaddr_in from{};
        if (auto v = server.Receive(&from)) {
            ++arrived;
            server.SendTo(from, *v);
        } else {
            std::this_thread::sleep_for(kSlice);
        }
    }
    ASSERT_EQ(arrived, 5);
    std::this_thread::sleep_for(100ms);  // the echoes reach the relay
    relay.Signal(SIGTERM);
    ASSERT_EQ(relay.Wait(10s), 0);
    const std::string out = relay.Stdout();
    EXPECT_NE(out.find("netsim: up   received 5 (20 bytes) dropped 0"), std::string::npos) << out;
    EXPECT_NE(out.find("netsim: down received 5 (20 bytes) dropped 5"), std::string::npos) << out;
    EXPECT_FALSE(client.Receive());

    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--listen", "127.0.0.1:0", "--to", "127.0.0.1:1", "--loss", "150%"},
             {"--listen", "127.0.0.1:0", "--to", "127.0.0.1:1", "--delay", "soon"},
             {"--listen", "127.0.0.1", "--to", "127.0.0.1:1"},
             {"--listen", "127.0.0.1:0"},
             {"--listen", "127.0.0.1:0", "--to", "127.0.0.1:1", "--lose", "5%"},
         }) {
        auto result = testing_support::RunProgram(program, bad, "", {}, 10s);
        std::string args;
        for (const std::string& a : bad)
            args += a + " ";
        EXPECT_EQ(result.status, 2) << args;
        EXPECT_NE(result.err.find("netsim: "), std::string::npos) << result.err;
    }
}

TEST(Netsim, PercentagesAndDurationsReadAsOperatorsWriteThem) {
    EXPECT_DOUBLE_EQ(netsim::ParsePercent("5%"), 0.05);
    EXPECT_DOUBLE_EQ(netsim::ParsePercent("0.5"), 0.005);
    EXPECT_DOUBLE_EQ(netsim::ParsePercent("100%"), 1);
    EXPECT_EQ(netsim::ParseDuration("100ms"), 100ms);
    EXPECT_EQ(netsim::ParseDuration("1.5s"), 1500ms);
    EXPECT_EQ(netsim::ParseDuration("250us"), 250us);
    EXPECT_EQ(netsim::ParseDuration("20"), 20ms);
    for (const char* bad : {"", "%", "-1%", "101%", "5 %", "nan", "inf%"})
        EXPECT_THROW(netsim::ParsePercent(bad), netsim::OptionError) << bad;
    for (const char* bad : {"", "ms", "-5ms", "61s", "5m", "1e400"})
        EXPECT_THROW(netsim::ParseDuration(bad), netsim::OptionError) << bad;
}

}  // namespace
