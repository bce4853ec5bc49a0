#pragma once
// The reference back-end as an object: an HTTP server on its own threads, serving the game-data requests
// from a data folder (the catalog and the pictures contentgen writes). The game embeds it on a loopback
// port when no back-end address is configured; tests start it in-process; backend-server wraps it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace backend_server {

struct BackendOptions {
    std::string host = "127.0.0.1";
    int port = 0;                   // 0 takes any free port
    std::filesystem::path dataDir;  // holds catalog.json, images/ and assets/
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

    // Reads the catalog and starts listening; returns once requests are accepted. Throws BackendError
    // when the catalog cannot be read or the port cannot be bound.
    void Start(const BackendOptions& options);
    // Stops accepting, finishes the requests under way and joins the server's thread. Idempotent.
    void Stop();

    bool running() const;
    int port() const;
    // "http://host:port/", the base address the game's back-end setting takes.
    std::string baseUrl() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The back-end's own files in the game's data folder.
std::filesystem::path DefaultBackendDataDir();

}  // namespace backend_server
