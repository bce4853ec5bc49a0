#pragma once
// GET /status of a lobby on 127.0.0.1: the queue per mode, the game servers and the free ports, as JSON.
// The main loop publishes a snapshot; the HTTP server's own thread only hands out the latest one.

#include <cstdint>
#include <memory>
#include <string>

class LobbyStatus {
  public:
    // Throws std::runtime_error when the port cannot be bound.
    explicit LobbyStatus(std::uint16_t port);
    ~LobbyStatus();
    LobbyStatus(const LobbyStatus&) = delete;
    LobbyStatus& operator=(const LobbyStatus&) = delete;

    void Publish(std::string json);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
