/*
 * Serves the last published JSON string over HTTP from a separate thread. The constructor
 * registers the handler, binds, starts that thread and returns only once the server reports it is
 * running. Publish and the handler share the string under a mutex, and the destructor stops the
 * server before joining.
 */
#include "lobby/LobbyStatus.h"

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {
constexpr const char* kLoopback = "127.0.0.1";
constexpr auto kReadyPoll = std::chrono::milliseconds(2);
constexpr int kStatusOk = 200;
}  // namespace

struct LobbyStatus::Impl {
    httplib::Server server;
    std::thread thread;
    std::mutex mutex;
    std::string snapshot = "{}";
};

LobbyStatus::LobbyStatus(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
    // SO_REUSEADDR only: with SO_REUSEPORT a second lobby would share the port silently.
    impl_->server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
    });
    impl_->server.Get("/status", [impl = impl_.get()](const httplib::Request&, httplib::Response& res) {
        std::string body;
        {
            // Copies under the lock, so Publish never waits for the response to be built.
            std::lock_guard lock(impl->mutex);
            body = impl->snapshot;
        }
        res.status = kStatusOk;
        res.set_content(body, "application/json");
    });
    // Binding on the caller's thread, before the server thread exists, lets a taken port surface
    // as an exception.
    if (!impl_->server.bind_to_port(kLoopback, port))
        throw std::runtime_error("cannot listen on " + std::string(kLoopback) + " TCP port " +
                                 std::to_string(port));
    impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
    // stop() only reaches a server that is already listening.
    while (!impl_->server.is_running())
        std::this_thread::sleep_for(kReadyPoll);
}

LobbyStatus::~LobbyStatus() {
    impl_->server.stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

void LobbyStatus::Publish(std::string json) {
    std::lock_guard lock(impl_->mutex);
    impl_->snapshot = std::move(json);
}
