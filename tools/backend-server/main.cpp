// backend-server: the reference back-end of the game.
//
//   backend-server --port P [--data DIR] [--host ADDRESS] [--db FILE] [--settings FILE]
//                  [--server-key FILE] [--trusted-host ADDRESS]... [--tls-cert FILE --tls-key FILE]
//                  [--log-level LEVEL]

#include "BackendServer.h"
#include "BackendSettings.h"

#include <engine/Log.h>
#include <engine/World.h>

#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

namespace {

// Set by the signal handler and read by the wait loop in main.
std::atomic<bool> g_stop{false};

// Only stores the flag, because little else is allowed inside a signal handler; stopping the
// server is left to main.
void OnSignal(int) {
    g_stop = true;
}

// How long main sleeps between looks at g_stop, and so roughly the longest delay between a signal
// and the shutdown.
constexpr auto kSignalPoll = std::chrono::milliseconds(100);

}  // namespace

// Exit status: 0 after a signalled stop, 1 when reading the settings or key or starting the server
// throws, 2 for an unknown log level; CLI11_PARSE returns its own code for help or bad arguments.
int main(int argc, char** argv) {
    CLI::App app{
        "The reference back-end of the game: accounts, sign-in, rewards, puzzle configurations, shop "
        "listing, pictures and the wallet pages"};
    backend_server::BackendOptions options;
    // Defaults go in before the options are declared, because capture_default_str copies the
    // current value into the help text.
    options.dataDir = backend_server::DefaultBackendDataDir();
    options.database = backend_server::DefaultBackendDatabase();
    std::string level = "info";
    std::optional<std::filesystem::path> settingsFile;
    std::optional<std::filesystem::path> serverKeyFile;
    app.add_option("--port", options.port, "port to listen on")->required()->check(CLI::Range(1, 65535));
    app.add_option("--data", options.dataDir, "folder with catalog.json, the pictures and the pages")
        ->capture_default_str();
    app.add_option("--host", options.host, "address to listen on")->capture_default_str();
    app.add_option("--db", options.database, "the accounts' SQLite file")->capture_default_str();
    app.add_option("--settings", settingsFile,
                   "the game's settings file (securityKey and securityIv are read)");
    app.add_option("--server-key", serverKeyFile,
                   "encrypted key file with the game server's credential, sent as a Bearer token");
    app.add_option(
        "--trusted-host", options.trustedHosts,
        "TCP peer address taken as the game server (the connection's own, never a header); repeatable");
    app.add_option("--chain-id", options.chainId, "the chain the wallet pages require (ganache: 1337)");
    app.add_option("--tls-cert", options.tlsCertificate, "PEM certificate: serve HTTPS (with --tls-key)");
    app.add_option("--tls-key", options.tlsKey, "PEM private key of the certificate");
    app.add_option("--log-level", level, "trace, debug, info, warn, error, critical or off")
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    engine::log::Level parsed;
    if (!engine::log::ParseLevel(level, parsed)) {
        std::cerr << "backend-server: unknown log level " << level << "\n";
        return 2;
    }
    engine::log::SetLevel(parsed);

    // Installed before Start, so a signal during start-up is remembered and the wait loop ends at
    // once.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Declared outside the try block because it has to live on through the wait loop until Stop.
    backend_server::BackendServer server;
    try {
        // Comes first, since reading the server credential needs the protection settings; Start
        // comes last, when the options are complete.
        const auto protection =
            backend_server::ReadProtectionSettings(engine::DefaultResourceRoot(), settingsFile);
        options.securityKey = protection.securityKey;
        options.securityIv = protection.securityIv;
        options.rewardTokenContract =
            backend_server::ReadRewardTokenContract(engine::DefaultResourceRoot(), settingsFile);
        if (serverKeyFile)
            options.serverCredential = backend_server::ReadServerCredential(*serverKeyFile, protection);
        server.Start(options);
    } catch (const std::exception& e) {
        std::cerr << "backend-server: " << e.what() << "\n";
        return 1;
    }
    if (options.serverCredential.empty() && options.trustedHosts.empty()) {
        std::cout
            << "backend-server: no --server-key and no --trusted-host: balances and redemptions cannot be "
               "changed"
            << std::endl;
    }
    // baseUrl is asked for after Start has returned. std::endl flushes, so a process reading the
    // output through a pipe sees the line at once.
    std::cout << "backend-server: listening at " << server.baseUrl() << std::endl;
    // Polls, because a signal handler may not notify a condition variable.
    while (!g_stop)
        std::this_thread::sleep_for(kSignalPoll);
    server.Stop();
    return 0;
}
