// netsim: a UDP relay with a bad link in it, to try a server and its clients over loss, delay, jitter,
// reordering and duplication on one machine.
//
//   netsim --listen 127.0.0.1:7700 --to 127.0.0.1:7777 --loss 5% --delay 100ms --jitter 20ms
//          [--reorder 1%] [--dup 0.5%] [--seed S] [--up-loss 10%] [--down-delay 50ms] ...
//
// Clients connect to the --listen address; the relay forwards to --to. Each setting applies to both
// directions; an --up- (client to server) or --down- (server to client) form sets one. The counters of
// what it did are printed on SIGINT or SIGTERM, and the program exits 0.

#include "LinkProfile.h"
#include "Relay.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <optional>
#include <random>

namespace {

constexpr int kExitUsage = 2;
constexpr auto kPollSlice = std::chrono::milliseconds(100);

volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) {
    gStop = 1;
}

struct DirectionFlags {
    std::optional<std::string> loss, dup, reorder, delay, jitter, reorderGap;
};

void AddFlags(CLI::App& app, const std::string& prefix, const std::string& which, DirectionFlags& f) {
    app.add_option("--" + prefix + "loss", f.loss, "datagrams dropped" + which + ", in percent");
    app.add_option("--" + prefix + "dup", f.dup, "datagrams sent twice" + which + ", in percent");
    app.add_option("--" + prefix + "reorder", f.reorder,
                   "datagrams held back so that later ones overtake them" + which + ", in percent");
    app.add_option("--" + prefix + "delay", f.delay, "delay added" + which + " (100ms, 1s, 250us)");
    app.add_option("--" + prefix + "jitter", f.jitter, "the delay varies by up to this much" + which);
    app.add_option("--" + prefix + "reorder-gap", f.reorderGap,
                   "how long a reordered datagram is held back" + which + " (default 10ms)");
}

void Apply(const DirectionFlags& f, netsim::LinkProfile& p) {
    if (f.loss)
        p.loss = netsim::ParsePercent(*f.loss);
    if (f.dup)
        p.dup = netsim::ParsePercent(*f.dup);
    if (f.reorder)
        p.reorder = netsim::ParsePercent(*f.reorder);
    if (f.delay)
        p.delay = netsim::ParseDuration(*f.delay);
    if (f.jitter)
        p.jitter = netsim::ParseDuration(*f.jitter);
    if (f.reorderGap)
        p.reorderGap = netsim::ParseDuration(*f.reorderGap);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "netsim: a UDP relay between clients and a server, with loss, delay, jitter, reordering and "
        "duplication set per direction; its counters are printed at SIGINT or SIGTERM"};
    std::string listen, to;
    std::optional<std::uint64_t> seed;
    double idleSeconds = 60;
    std::size_t maxSessions = 1024;
    DirectionFlags both, up, down;
    app.add_option("--listen", listen, "address the clients send to, HOST:PORT")->required();
    app.add_option("--to", to, "address of the server, HOST:PORT")->required();
    app.add_option("--seed", seed, "seed of the random decisions (default: a random one, printed)");
    app.add_option("--idle-timeout", idleSeconds, "seconds of silence after which a client's session ends")
        ->capture_default_str();
    app.add_option("--max-sessions", maxSessions, "client addresses served at once")->capture_default_str();
    AddFlags(app, "", " both ways", both);
    AddFlags(app, "up-", " from client to server", up);
    AddFlags(app, "down-", " from server to client", down);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0)
            return app.exit(e);
        // One line and the usage status, whatever the parser's own code for the mistake.
        std::fprintf(stderr, "netsim: %s\n", e.what());
        return kExitUsage;
    }

    netsim::RelayOptions options;
    try {
        options.listen = netsim::ParseEndpoint(listen);
        options.target = netsim::ParseEndpoint(to);
        Apply(both, options.up);
        Apply(both, options.down);
        Apply(up, options.up);
        Apply(down, options.down);
        if (!(idleSeconds > 0))
            throw netsim::OptionError("--idle-timeout must be more than 0");
    } catch (const netsim::OptionError& e) {
        std::fprintf(stderr, "netsim: %s\n", e.what());
        return kExitUsage;
    }
    options.seed = seed ? *seed : std::random_device{}();
    options.idleTimeout =
        std::chrono::duration_cast<netsim::Duration>(std::chrono::duration<double>(idleSeconds));
    options.maxSessions = maxSessions;

    // No SA_RESTART: the signal cuts the relay's wait short, and the loop sees the flag at once.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    try {
        netsim::Relay relay(options);
        std::printf("netsim: relaying %s -> %s, seed %llu\n", netsim::ToString(options.listen).c_str(),
                    netsim::ToString(options.target).c_str(), static_cast<unsigned long long>(options.seed));
        std::fflush(stdout);
        while (!gStop)
            relay.Poll(kPollSlice);
        std::fputs(relay.Report().c_str(), stdout);
        std::fflush(stdout);
    } catch (const netsim::RelayError& e) {
        std::fprintf(stderr, "netsim: %s\n", e.what());
        return 1;
    }
    return 0;
}
