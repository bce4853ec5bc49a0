#include "BackendServer.h"

#include "AccountStore.h"
#include "BackendRequest.h"
#include "BlockHandler.h"
#include "GameDataHandler.h"
#include "PageHandler.h"
#include "PictureHandler.h"

#include "backend/SecurityManager.h"

#include <engine/AtomicFile.h>
#include <engine/Log.h>
#include <engine/World.h>
#include <http/Escape.h>

#include <httplib.h>

#include <algorithm>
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
// JSON posts (the sign page's) are a few hundred bytes; form posts are capped by the HTTP library at
// 8 kB. Larger bodies are refused before any handler runs.
constexpr size_t kMaxBodyBytes = 16 * 1024;
constexpr int kStatusPayloadTooLarge = 413;
constexpr const char* kMemoryDatabase = ":memory:";
constexpr int kListenBacklog = 256;
constexpr size_t kKeepAliveRequests = 1000;
constexpr time_t kKeepAliveSeconds = 2;  // above the sign-in's one poll a second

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

// Query and form fields by the form rules ("+" is a space), which the HTTP library does not apply to
// queries: the sign page's message arrives form-escaped.
void AddFields(std::string_view text, std::multimap<std::string, std::string>& out) {
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view field = text.substr(0, amp);
        if (!field.empty()) {
            const auto eq = field.find('=');
            out.emplace(
                http::FormUrlDecode(field.substr(0, eq)),
                eq == std::string_view::npos ? std::string() : http::FormUrlDecode(field.substr(eq + 1)));
        }
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    }
}

BackendRequest ToRequest(const httplib::Request& r) {
    BackendRequest out;
    out.method = r.method;
    out.path = r.path;
    if (const auto q = r.target.find('?'); q != std::string::npos)
        AddFields(std::string_view(r.target).substr(q + 1), out.params);
    if (r.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
        AddFields(r.body, out.params);
    out.host = r.get_header_value("Host");
    out.body = r.body;
    out.peer = r.remote_addr;
    out.authorization = r.get_header_value("Authorization");
    return out;
}

void Send(const BackendResponse& answer, httplib::Response& res) {
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        res.set_header(name.c_str(), value);
    res.set_content(answer.body, answer.contentType.c_str());
}

}  // namespace

struct BackendServer::Impl {
    std::unique_ptr<httplib::Server> owned;
    httplib::Server* server_ = nullptr;
    httplib::Server& server() { return *server_; }
    std::thread thread;
    content::Catalog catalog;
    std::unique_ptr<GameDataHandler> gameData;
    std::unique_ptr<PictureHandler> pictures;
    std::unique_ptr<PageHandler> pages;
    std::unique_ptr<AccountStore> store;
    std::unique_ptr<BlockHandler> block;
    std::string scheme = "http";
    socket_t listenSocket = INVALID_SOCKET;
    size_t workerThreads = kDefaultWorkerThreads;
    std::string host;
    int port = 0;
    bool running = false;

    using EventHandler = std::function<BackendResponse(const BackendRequest&)>;
    std::map<std::string, EventHandler> events;

    std::string BaseUrlFor(const BackendRequest& request) const {
        // Pictures are addressed the way the client reached us, so that they work through any name of
        // this machine; a Host header that is not a plain host falls back to our own address.
        if (IsPlainHost(request.host))
            return scheme + "://" + request.host + "/";
        return scheme + "://" + host + ":" + std::to_string(port) + "/";
    }

    void Routes() {
        // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which would let a second
        // back-end share the port silently instead of failing to start.
        server().set_payload_max_length(kMaxBodyBytes);
        // Answers are small: without this, a client's delayed acknowledgement holds each one back ~40 ms.
        server().set_tcp_nodelay(true);
        // A connection holds a worker while it is kept alive, so idle game clients (one connection each)
        // must not outnumber the workers for long: more workers than the library's default, and a short
        // keep-alive, after which a client simply connects again.
        server().new_task_queue = [workers = std::max<size_t>(workerThreads, 1)] {
            return new httplib::ThreadPool(workers);
        };
        server().set_keep_alive_timeout(kKeepAliveSeconds);
        server().set_keep_alive_max_count(kKeepAliveRequests);
        server().set_socket_options([this](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
            listenSocket = sock;
        });
        events["puzzle.json"] = [this](const BackendRequest& r) {
            return gameData->PuzzleJson(r, BaseUrlFor(r));
        };
        events["puzzle.available"] = [this](const BackendRequest& r) { return gameData->PuzzleAvailable(r); };
        // The game's encrypted posts, and the wallet-operation page a GET opens.
        events["block"] = [this](const BackendRequest& r) {
            if (!block)
                return BackendResponse::Text(kStatusServiceUnavailable,
                                             "this back-end has no protection key");
            if (r.method == "POST")
                return block->Post(r);
            return pages->Page("operation.html");
        };
        events["block.operation"] = [this](const BackendRequest& r) {
            if (!block)
                return BackendResponse::Text(kStatusServiceUnavailable,
                                             "this back-end has no protection key");
            return block->Operation(r);
        };
        // The sign page keeps the message it shows; it posts the signature back as JSON.
        events["block.sign"] = [this](const BackendRequest& r) {
            if (!block)
                return BackendResponse::Text(kStatusServiceUnavailable,
                                             "this back-end has no protection key");
            if (r.method == "POST")
                return block->StoreSignature(r);
            BackendResponse kept = block->SignPage(r);
            if (kept.status != kStatusOk)
                return kept;
            return pages->Page("sign.html");
        };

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
        server().Get(R"(/+index\.cfm)", index);
        server().Post(R"(/+index\.cfm)", index);
        server().Get(R"(/+pages/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
            Send(pages->Page(req.matches[1]), res);
        });
        server().Get(R"(/+images/pieces/([^/]+)/([^/]+))",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         Send(pictures->PuzzlePicture(req.matches[1], req.matches[2]), res);
                     });
        server().Get(
            R"(/+assets/images/clear\.png)",
            [this](const httplib::Request&, httplib::Response& res) { Send(pictures->ClearImage(), res); });

        // A body over the limit is bad input like any other: 400 with a plain message.
        server().set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.status == kStatusPayloadTooLarge) {
                res.status = kStatusBadRequest;
                res.set_content("the body is too large", "text/plain; charset=utf-8");
            }
        });
        server().set_logger([](const httplib::Request& req, const httplib::Response& res) {
            if (res.status >= kStatusLogsAsError) {
                engine::log::Error("backend-server: {} {} {}", req.method, req.path, res.status);
            } else if (res.status >= kStatusLogsAsWarning) {
                // The refusal is plain text; by now it may be compressed for the client, then it is left out.
                const bool plain = res.get_header_value("Content-Encoding").empty();
                engine::log::Warn("backend-server: {} {} {} {} ({})", req.method, req.path, res.status,
                                  plain ? res.body : std::string("compressed"), req.remote_addr);
            } else {
                engine::log::Info("backend-server: {} {} {}", req.method, req.path, res.status);
            }
        });
        server().set_exception_handler(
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
    // Without the pair the back-end serves game data and pictures only; the block requests are refused.
    const bool protectedRequests = !options.securityKey.empty() || !options.securityIv.empty();
    if (protectedRequests && (options.securityKey.size() != SecurityManager::kKeyLength ||
                              options.securityIv.size() != SecurityManager::kIvLength)) {
        throw BackendError(
            "the protection key must be 32 and the IV 16 ASCII characters (settings securityKey "
            "and securityIv)");
    }
    try {
        impl_->store = std::make_unique<AccountStore>(
            options.database.empty() ? std::filesystem::path(kMemoryDatabase) : options.database);
    } catch (const StoreError& e) {
        throw BackendError(e.what());
    }
    BlockSettings block{options.securityKey,  options.securityIv, options.serverCredential,
                        options.trustedHosts, options.now,        options.rewardTokenContract,
                        options.chainId};
    impl_->block.reset();
    if (protectedRequests)
        impl_->block = std::make_unique<BlockHandler>(impl_->catalog, *impl_->store, std::move(block));
    impl_->gameData = std::make_unique<GameDataHandler>(impl_->catalog);
    impl_->pictures = std::make_unique<PictureHandler>(impl_->catalog, options.dataDir);
    impl_->pages = std::make_unique<PageHandler>(options.dataDir);
    impl_->host = options.host;
    impl_->workerThreads = options.workerThreads;

    const bool tls = !options.tlsCertificate.empty() || !options.tlsKey.empty();
    if (tls) {
        if (options.tlsCertificate.empty() || options.tlsKey.empty())
            throw BackendError("HTTPS needs both a certificate and a key (--tls-cert and --tls-key)");
        auto ssl =
            std::make_unique<httplib::SSLServer>(options.tlsCertificate.c_str(), options.tlsKey.c_str());
        if (!ssl->is_valid())
            throw BackendError("the TLS certificate or key cannot be used: " +
                               options.tlsCertificate.string() + ", " + options.tlsKey.string());
        impl_->owned = std::move(ssl);
        impl_->scheme = "https";
    } else {
        impl_->owned = std::make_unique<httplib::Server>();
        impl_->scheme = "http";
    }
    impl_->server_ = impl_->owned.get();
    impl_->Routes();

    int port = options.port;
    if (port == 0) {
        port = impl_->server().bind_to_any_port(options.host.c_str());
    } else if (!impl_->server().bind_to_port(options.host.c_str(), port)) {
        port = -1;
    }
    if (port <= 0) {
        throw BackendError("cannot listen on " + options.host + ":" + std::to_string(options.port));
    }
    // The library listens with a backlog of 5: a few dozen clients connecting at once would see their
    // connections dropped and retried a second later. Listening again only enlarges the queue.
    if (impl_->listenSocket != INVALID_SOCKET)
        ::listen(impl_->listenSocket, kListenBacklog);
    impl_->port = port;
    impl_->running = true;
    impl_->thread = std::thread([impl = impl_.get()] { impl->server().listen_after_bind(); });
    // stop() only reaches a server that is already listening, so Start returns once it is.
    for (int i = 0; i < kReadyPolls && !impl_->server().is_running(); ++i)
        std::this_thread::sleep_for(kReadyPoll);
    engine::log::Info("backend-server: serving {} puzzles at {}", impl_->catalog.puzzles.size(), baseUrl());
}

void BackendServer::Stop() {
    if (!impl_->running)
        return;
    impl_->server().stop();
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
    return impl_->scheme + "://" + impl_->host + ":" + std::to_string(impl_->port) + "/";
}

std::int64_t BackendServer::CountRows(const std::string& table) const {
    if (!impl_->store)
        return 0;
    return impl_->store->CountRows(table);
}

std::filesystem::path DefaultBackendDataDir() {
    return engine::DefaultResourceRoot() / "backend";
}

std::filesystem::path DefaultBackendDatabase() {
    return engine::DefaultDataDir() / kBackendDatabaseFile;
}

}  // namespace backend_server
