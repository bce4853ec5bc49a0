#include "BackendServer.h"

#include "BackendRequest.h"
#include "GameDataHandler.h"
#include "PictureHandler.h"

#include <engine/AtomicFile.h>
#include <engine/Log.h>
#include <engine/World.h>

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace backend_server {
namespace {

constexpr size_t kMaxHostHeaderBytes = 255;
constexpr int kStatusLogsAsError = 500;
constexpr int kStatusLogsAsWarning = 400;
constexpr auto kReadyPoll = std::chrono::milliseconds(1);
constexpr int kReadyPolls = 5000;

// A Host header that can be put into an address as it stands: a name or address and a port, no more.
bool IsPlainHost(const std::string& host) {
    if (host.empty() || host.size() > kMaxHostHeaderBytes)
        return false;
    for (char c : host) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' ||
              c == ']')) {
            return false;
        }
    }
    return true;
}

BackendRequest ToRequest(const httplib::Request& r) {
    BackendRequest out;
    out.method = r.method;
    out.path = r.path;
    for (const auto& [k, v] : r.params)
        out.params.emplace(k, v);
    out.host = r.get_header_value("Host");
    return out;
}

void Send(const BackendResponse& answer, httplib::Response& res) {
    res.status = answer.status;
    res.set_content(answer.body, answer.contentType.c_str());
}

}  // namespace

struct BackendServer::Impl {
    httplib::Server server;
    std::thread thread;
    content::Catalog catalog;
    std::unique_ptr<GameDataHandler> gameData;
    std::unique_ptr<PictureHandler> pictures;
    std::string host;
    int port = 0;
    bool running = false;

    using EventHandler = std::function<BackendResponse(const BackendRequest&)>;
    std::map<std::string, EventHandler> events;

    std::string BaseUrlFor(const BackendRequest& request) const {
        // Pictures are addressed the way the client reached us, so that they work through any name of
        // this machine; a Host header that is not a plain host falls back to our own address.
        if (IsPlainHost(request.host))
            return "http://" + request.host + "/";
        return "http://" + host + ":" + std::to_string(port) + "/";
    }

    void Routes() {
        // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which would let a second
        // back-end share the port silently instead of failing to start.
        server.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
        });
        events["puzzle.json"] = [this](const BackendRequest& r) {
            return gameData->PuzzleJson(r, BaseUrlFor(r));
        };
        events["puzzle.available"] = [this](const BackendRequest& r) { return gameData->PuzzleAvailable(r); };

        // The game joins its base address, which ends with "/", to paths that start with "/": any number
        // of leading slashes is the same path.
        auto index = [this](const httplib::Request& req, httplib::Response& res) {
            BackendRequest request = ToRequest(req);
            std::set<std::string> seen;
            for (const auto& [k, v] : request.params) {
                if (!seen.insert(k).second)
                    return Send(BackendResponse::Text(kStatusBadRequest, k + " is given twice"), res);
            }
            auto event = request.Param("event");
            if (!event)
                return Send(BackendResponse::Text(kStatusBadRequest, "event is missing"), res);
            auto it = events.find(*event);
            if (it == events.end())
                return Send(BackendResponse::Text(kStatusBadRequest, "unknown event"), res);
            Send(it->second(request), res);
        };
        server.Get(R"(/+index\.cfm)", index);
        server.Post(R"(/+index\.cfm)", index);
        server.Get(R"(/+images/pieces/([^/]+)/([^/]+))",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       Send(pictures->PuzzlePicture(req.matches[1], req.matches[2]), res);
                   });
        server.Get(R"(/+assets/images/clear\.png)", [this](const httplib::Request&, httplib::Response& res) {
            Send(pictures->ClearImage(), res);
        });

        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            if (res.status >= kStatusLogsAsError) {
                engine::log::Error("backend-server: {} {} {}", req.method, req.path, res.status);
            } else if (res.status >= kStatusLogsAsWarning) {
                engine::log::Warn("backend-server: {} {} {} {}", req.method, req.path, res.status, res.body);
            } else {
                engine::log::Info("backend-server: {} {} {}", req.method, req.path, res.status);
            }
        });
        server.set_exception_handler(
            [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
                std::string what = "unknown error";
                try {
                    std::rethrow_exception(ep);
                } catch (const std::exception& e) {
                    what = e.what();
                } catch (...) {
                }
                engine::log::Error("backend-server: {} {} failed: {}", req.method, req.path, what);
                Send(BackendResponse::Text(kStatusServerError, "internal error"), res);
            });
    }
};

BackendServer::BackendServer() : impl_(std::make_unique<Impl>()) {}

BackendServer::~BackendServer() {
    Stop();
}

void BackendServer::Start(const BackendOptions& options) {
    if (impl_->running)
        throw BackendError("back-end already running");
    const auto catalogFile = options.dataDir / content::kCatalogFile;
    try {
        auto text = engine::ReadWholeFile(catalogFile);
        if (!text)
            throw BackendError("no catalog at " + catalogFile.string());
        impl_->catalog = content::ReadCatalog(*text);
    } catch (const BackendError&) {
        throw;
    } catch (const std::exception& e) {
        throw BackendError("catalog " + catalogFile.string() + " not read: " + e.what());
    }
    impl_->gameData = std::make_unique<GameDataHandler>(impl_->catalog);
    impl_->pictures = std::make_unique<PictureHandler>(impl_->catalog, options.dataDir);
    impl_->host = options.host;
    impl_->Routes();

    int port = options.port;
    if (port == 0) {
        port = impl_->server.bind_to_any_port(options.host.c_str());
    } else if (!impl_->server.bind_to_port(options.host.c_str(), port)) {
        port = -1;
    }
    if (port <= 0) {
        throw BackendError("cannot listen on " + options.host + ":" + std::to_string(options.port));
    }
    impl_->port = port;
    impl_->running = true;
    impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
    // stop() only reaches a server that is already listening, so Start returns once it is.
    for (int i = 0; i < kReadyPolls && !impl_->server.is_running(); ++i)
        std::this_thread::sleep_for(kReadyPoll);
    engine::log::Info("backend-server: serving {} puzzles at {}", impl_->catalog.puzzles.size(), baseUrl());
}

void BackendServer::Stop() {
    if (!impl_->running)
        return;
    impl_->server.stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
    impl_->running = false;
}

bool BackendServer::running() const {
    return impl_->running;
}

int BackendServer::port() const {
    return impl_->port;
}

std::string BackendServer::baseUrl() const {
    return "http://" + impl_->host + ":" + std::to_string(impl_->port) + "/";
}

std::filesystem::path DefaultBackendDataDir() {
    return engine::DefaultResourceRoot() / "backend";
}

}  // namespace backend_server
