#pragma once
// A real HTTP server on a free loopback port, running in the test process on its own thread.

#include "support/FreePort.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace testing_http {

class LoopbackServer {
  public:
    static constexpr const char* kHost = "127.0.0.1";

    httplib::Server server;

    // Routes are added to `server` before Start.
    void Start() {
        port_ = server.bind_to_any_port(kHost);
        if (port_ <= 0)
            throw std::runtime_error("no free loopback port");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        // The socket listens once bound; this only waits for the accept loop to run.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        server.stop();
        if (thread_.joinable())
            thread_.join();
    }
    int port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://" + std::string(kHost) + ":" + std::to_string(port_) + path;
    }

  private:
    int port_ = 0;
    std::thread thread_;
};

}  // namespace testing_http
