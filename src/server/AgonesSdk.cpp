/*
 * Drives the life of a game server through HTTP posts to the SDK server on the same machine. Start
 * goes ahead only with the setting on, a usable port and a network manager, then runs three
 * routines side by side: one repeats the ready call until it succeeds, one pings health without
 * end, and one waits for the players to be gone and repeats the shutdown call. The connection
 * events feed the player set that the last routine watches, and the calls all go through Post.
 */
#include "server/AgonesSdk.h"

#include "core/SetupUI.h"

#include <engine/Log.h>
#include <engine/World.h>
#include <http/HttpClient.h>
#include <net/NetworkManager.h>
#include <net/Protocol.h>

#include <charconv>
#include <cstdlib>

namespace server {

namespace {
constexpr double kCallTimeout = 5;  // seconds: the SDK server is on the same pod
}

std::string AgonesSdk::BaseUrl() {
    const char* text = std::getenv(kPortVariable);
    int port = kDefaultPort;
    if (text && *text) {
        const char* end = text + std::char_traits<char>::length(text);
        auto [at, error] = std::from_chars(text, end, port);
        // The whole text must be a number in range: "80a" stops at the a, and "70000" parses but
        // exceeds 65535. Both give an empty URL, on which Start does nothing. An unset or empty
        // variable keeps the default port.
        if (error != std::errc() || at != end || port <= 0 || port > 65535) {
            engine::log::Error("Agones SDK: {} is no port number", kPortVariable);
            return {};
        }
    }
    return "http://localhost:" + std::to_string(port);
}

void AgonesSdk::Start() {
    SetupUI* setup = SetupUI::Singleton();
    if (!setup || !setup->agonesSdk)
        return;
    base_ = BaseUrl();
    if (base_.empty())
        return;
    auto* net = net::NetworkManager::Of(world());
    if (!net)
        return;
    connected_ = net->OnClientConnected.Subscribe([this](std::uint64_t id) {
        // Counted as a player, the server's own id would keep the set from emptying on a host.
        if (id == net::kServerClientId)
            return;
        players_.insert(id);
        // Stays set from the first player on, so that the empty set before anyone has come is not
        // taken for the end of the game.
        hadPlayers_ = true;
    });
    disconnected_ = net->OnClientDisconnected.Subscribe([this](std::uint64_t id) { players_.erase(id); });
    StartRoutine(Ready());
    StartRoutine(Health());
    StartRoutine(ShutdownWhenEmpty());
}

void AgonesSdk::OnDestroy() {
    // The callbacks hold `this`, so the subscriptions must not outlive the component.
    connected_ = {};
    disconnected_ = {};
}

void AgonesSdk::Post(const std::string& path, std::function<void(bool ok)> then) {
    http::Request r;
    r.method = http::Method::Post;
    r.url = base_ + path;
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = "{}";
    r.timeoutSeconds = kCallTimeout;
    // `path` is copied, as the caller's string may be gone when the answer arrives. `then` hears
    // failures too, which the retry loops rely on.
    http::HttpClient::Of(world()).Send(std::move(r), [path, then = std::move(then)](http::Response answer) {
        if (!answer.ok())
            engine::log::Warn("Agones SDK: POST {} failed: {} {}", path, http::OutcomeName(answer.outcome),
                              answer.status);
        then(answer.ok());
    });
}

engine::Task<> AgonesSdk::Ready() {
    auto* net = net::NetworkManager::Of(world());
    co_await engine::WaitUntil([net] { return net->IsListening(); });
    while (!ready_) {
        // Each attempt needs its own completion: the callback sets it and the routine resumes with
        // the result.
        engine::Completion<bool> done;
        Post("/ready", [done](bool ok) mutable { done.Set(ok); });
        ready_ = co_await done;
        if (!ready_)
            co_await engine::WaitRealtime(kRetryInterval);
    }
    engine::log::Info("Agones SDK: ready on UDP port {}", net->ListeningPort());
}

// From the moment it listens, also while its Ready call is being repeated: Agones counts a server
// silent for longer than its health period as Unhealthy.
engine::Task<> AgonesSdk::Health() {
    auto* net = net::NetworkManager::Of(world());
    co_await engine::WaitUntil([net] { return net->IsListening(); });
    for (;;) {
        Post("/health", [](bool) {});
        co_await engine::WaitRealtime(kHealthInterval);
    }
}

engine::Task<> AgonesSdk::ShutdownWhenEmpty() {
    co_await engine::WaitUntil([this] { return hadPlayers_ && players_.empty(); });
    engine::log::Info("Agones SDK: the last player has left; asking for the shutdown");
    while (!shutdownAsked_) {
        engine::Completion<bool> done;
        Post("/shutdown", [done](bool ok) mutable { done.Set(ok); });
        shutdownAsked_ = co_await done;
        if (!shutdownAsked_)
            co_await engine::WaitRealtime(kRetryInterval);
    }
}

}  // namespace server
