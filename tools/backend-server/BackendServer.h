#pragma once
// The reference back-end as an object: an HTTP server on its own threads, serving the game-data requests
// from a data folder (the catalog and the pictures contentgen writes). The game embeds it on a loopback
// port when no back-end address is configured; tests start it in-process; backend-server wraps it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace backend_server {

constexpr std::size_t kDefaultWorkerThreads = 64;

struct BackendOptions {
    std::string host = "127.0.0.1";
    int port = 0;                    // 0 takes any free port
    std::filesystem::path dataDir;   // holds catalog.json, images/, assets/ and pages/
    std::filesystem::path database;  // the accounts' SQLite file; empty keeps them in memory only
    // The deployment's protection key and IV (the game's settings securityKey and securityIv). Without
    // them only game data and pictures are served.
    std::string securityKey;
    std::string securityIv;
    // Who may change balances and redemptions: the game server's Bearer credential and trusted peer
    // addresses. With neither, no request can (the back-end embedded in a player's game).
    std::string serverCredential;
    std::vector<std::string> trustedHosts;
    // HTTPS when both are given (PEM files).
    std::filesystem::path tlsCertificate;
    std::filesystem::path tlsKey;
    // What the wallet-operation page calls: the reward-token contract and the chain it must be on.
    std::string rewardTokenContract;
    std::optional<std::uint64_t> chainId;
    // Threads that serve connections; a kept-alive connection holds one while it lasts. A back-end for
    // many players wants many; the one embedded in a game serves that game alone.
    std::size_t workerThreads = kDefaultWorkerThreads;
    // The back-end's clock for timestamps and sign-in expiry; the system's when unset.
    std::function<std::chrono::system_clock::time_point()> now;
};

class BackendError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class BackendServer {
  public:
    BackendServer();
    ~BackendServer();  // stops the server
    BackendServer(const BackendServer&) = delete;
    BackendServer& operator=(const BackendServer&) = delete;

    // Reads the catalog, opens the accounts and starts listening; returns once requests are accepted.
    // Throws BackendError when the catalog or database cannot be used, a protection key or IV is given
    // without its length, or the port cannot be bound.
    void Start(const BackendOptions& options);
    // Stops accepting, finishes the requests under way and joins the server's thread. Idempotent.
    void Stop();

    bool running() const;
    int port() const;
    // "http://host:port/" (or https), the base address the game's back-end setting takes.
    std::string baseUrl() const;
    // Rows of an accounts table ("accounts", "ledger", "signatures", "redemptions"), for tests.
    std::int64_t CountRows(const std::string& table) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The back-end's own files in the game's data folder.
std::filesystem::path DefaultBackendDataDir();
// $XDG_DATA_HOME/puzzler/backend.sqlite (or under ~/.local/share).
std::filesystem::path DefaultBackendDatabase();
constexpr const char* kBackendDatabaseFile = "backend.sqlite";

}  // namespace backend_server
