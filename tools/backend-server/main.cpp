// backend-server: the reference back-end of the game.
//
//   backend-server --port P [--data DIR] [--host ADDRESS] [--log-level LEVEL]

#include "BackendServer.h"

#include <engine/Log.h>

#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

constexpr auto kSignalPoll = std::chrono::milliseconds(100);

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"The reference back-end of the game: puzzle configurations, shop listing and pictures"};
    backend_server::BackendOptions options;
    options.dataDir = backend_server::DefaultBackendDataDir();
    std::string level = "info";
    app.add_option("--port", options.port, "port to listen on")->required()->check(CLI::Range(1, 65535));
    app.add_option("--data", options.dataDir, "folder with catalog.json and the pictures")
        ->capture_default_str();
    app.add_option("--host", options.host, "address to listen on")->capture_default_str();
    app.add_option("--log-level", level, "trace, debug, info, warn, error, critical or off")
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    engine::log::Level parsed;
    if (!engine::log::ParseLevel(level, parsed)) {
        std::cerr << "backend-server: unknown log level " << level << "\n";
        return 2;
    }
    engine::log::SetLevel(parsed);

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    backend_server::BackendServer server;
    try {
        server.Start(options);
    } catch (const std::exception& e) {
        std::cerr << "backend-server: " << e.what() << "\n";
        return 1;
    }
    std::cout << "backend-server: listening at " << server.baseUrl() << std::endl;
    while (!g_stop)
        std::this_thread::sleep_for(kSignalPoll);
    server.Stop();
    return 0;
}
