/*
 * Runs game servers by HTTP requests to a cluster API and tracks each under an id of its own, in a
 * map shared by requests, answers and the poll. Start posts an allocation and returns the id; the
 * answer fills in the name and fires ready, or closes the entry through End. After that, Poll
 * sends a Look for an idle entry, or a Delete once a stop is wanted. The busy flag holds an entry
 * to one request at a time, and answers look their id up again because the entry may have gone.
 */
#include "lobby/AgonesStarter.h"

#include "core/SetupUI.h"

#include <engine/Log.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

constexpr double kRequestTimeout = 10;  // seconds for one call of the API
constexpr const char* kAllocated = "Allocated";

bool LoopbackHost(const std::string& host) {
    return host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

// "scheme://host[:port]/..." -> host, with the brackets of an IPv6 literal kept.
std::string HostOf(const std::string& url, std::size_t afterScheme) {
    std::string rest = url.substr(afterScheme);
    // The path goes first, so that an '@' or ':' inside it is not taken for part of the authority.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string::npos)
        rest = rest.substr(at + 1);
    // An IPv6 literal holds colons itself, so it ends at its bracket and not at the first ':'.
    if (!rest.empty() && rest[0] == '[')
        return rest.substr(0, rest.find(']') + 1);
    return rest.substr(0, rest.find(':'));
}

}  // namespace

AgonesStarter::Settings AgonesStarter::Settings::Of(const SetupUI& setup) {
    Settings s;
    s.apiUrl = setup.agonesApiUrl;
    while (!s.apiUrl.empty() && s.apiUrl.back() == '/')
        s.apiUrl.pop_back();
    s.tokenFile = setup.agonesTokenFile;
    s.caFile = setup.agonesCaFile;
    s.nameSpace = setup.agonesNamespace;
    s.pollInterval = setup.agonesPollInterval;
    return s;
}

std::string AgonesStarter::CheckApiUrl(const std::string& url) {
    constexpr std::string_view kHttps = "https://", kHttp = "http://";
    if (url.rfind(kHttps, 0) == 0 && !HostOf(url, kHttps.size()).empty())
        return {};
    if (url.rfind(kHttp, 0) == 0) {
        if (LoopbackHost(HostOf(url, kHttp.size())))
            return {};
        return "agonesApiUrl: plain http only to a loopback address; the cluster's API needs https";
    }
    return "agonesApiUrl needs an https:// URL of the cluster's API";
}

AgonesStarter::AgonesStarter(engine::World& world, Settings settings)
    : world_(world), settings_(std::move(settings)) {
    // A bad setting does not stop construction: it is logged once here, and Start then throws the
    // same text on each call. An empty namespace replaces a complaint about the URL.
    unusable_ = CheckApiUrl(settings_.apiUrl);
    if (settings_.nameSpace.empty())
        unusable_ = "agonesNamespace is empty";
    if (!unusable_.empty())
        engine::log::Error("Lobby (agones): {}; no game server can be allocated", unusable_);
}

AgonesStarter::~AgonesStarter() {
    StopAll(0);
}

void AgonesStarter::SetEvents(GameServerEvents events) {
    events_ = std::move(events);
}

std::optional<std::string> AgonesStarter::Token() {
    std::ifstream in(settings_.tokenFile, std::ios::binary);
    std::stringstream text;
    if (in)
        text << in.rdbuf();
    std::string token = text.str();
    // Token files often end in a newline, which is trimmed here; a line break left inside the
    // token makes it unusable below.
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back())))
        token.pop_back();
    // A header must not be split by what the file holds.
    if (!in || token.empty() || token.find_first_of("\r\n") != std::string::npos) {
        // Once until the file is usable again: the poll asks for it every interval.
        if (!tokenMissing_)
            engine::log::Error("Lobby (agones): no usable token in agonesTokenFile {}", settings_.tokenFile);
        tokenMissing_ = true;
        return std::nullopt;
    }
    tokenMissing_ = false;
    return token;
}

std::string AgonesStarter::GameServerUrl(const std::string& name) const {
    return settings_.apiUrl + "/apis/agones.dev/v1/namespaces/" + settings_.nameSpace + "/gameservers/" +
           name;
}

void AgonesStarter::Send(http::Method method, const std::string& url, std::string body,
                         std::function<void(http::Response)> then) {
    http::Request r;
    r.method = method;
    r.url = url;
    // Without a token the API refuses the request, which then fails like any refused one.
    if (std::optional<std::string> token = Token())
        r.headers.emplace_back("Authorization", "Bearer " + *token);
    r.headers.emplace_back("Accept", "application/json");
    if (method == http::Method::Post)
        r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(body);
    r.caFile = settings_.caFile;
    r.timeoutSeconds = kRequestTimeout;
    // The callback needs the request's id, which is known only once Send has returned, so both
    // share a slot that is filled in afterwards.
    auto id = std::make_shared<http::RequestId>(0);
    *id = http::HttpClient::Of(world_).Send(std::move(r), [this, id, then](http::Response answer) {
        inFlight_.erase(*id);
        then(std::move(answer));
    });
    inFlight_.insert(*id);
}

int AgonesStarter::Start(const GameServerLaunch& launch) {
    if (!unusable_.empty())
        throw GameServerStartError(unusable_);
    if (launch.fleet.empty())
        throw GameServerStartError("the configuration names no fleet");
    // Checked here so that a missing token fails the call itself; Send reads the file again for
    // the request.
    if (!Token())
        throw GameServerStartError("no usable token in agonesTokenFile");
    // The poll starts with the first launch that gets this far. Passing this as its owner lets
    // StopAll end it.
    if (!pollStarted_) {
        pollStarted_ = true;
        world_.scheduler().Start(Poll(), this);
    }
    const int id = nextId_++;
    allocations_[id].fleet = launch.fleet;
    // Marked busy before sending: until the answer arrives, Stop only sets its flag and Poll skips
    // the entry.
    allocations_[id].busy = true;
    nlohmann::json body = {
        {"apiVersion", "allocation.agones.dev/v1"},
        {"kind", "GameServerAllocation"},
        {kDesiredState, {{"selectors", {{{"matchLabels", {{"agones.dev/fleet", launch.fleet}}}}}}}}};
    const std::string url = settings_.apiUrl + "/apis/allocation.agones.dev/v1/namespaces/" +
                            settings_.nameSpace + "/gameserverallocations";
    Send(http::Method::Post, url, body.dump(), [this, id](http::Response answer) {
        auto it = allocations_.find(id);
        if (it == allocations_.end())
            return;
        Allocation& a = it->second;
        a.busy = false;
        if (!answer.ok()) {
            // The answer's body stays out of the log: what an API echoes is not ours to print.
            engine::log::Error("Lobby (agones): the allocation from fleet {} failed: {} {}", a.fleet,
                               http::OutcomeName(answer.outcome), answer.status);
            End(id, kUnhealthy);
            return;
        }
        std::string state, name, address;
        int port = 0;
        try {
            const nlohmann::json doc = nlohmann::json::parse(answer.body);
            const nlohmann::json& status = doc.at("status");
            state = status.at("state").get<std::string>();
            // The other fields are read only for an allocated server, so another state is reported
            // below by its name and not as a malformed answer.
            if (state == kAllocated) {
                name = status.at("gameServerName").get<std::string>();
                address = status.at("address").get<std::string>();
                port = status.at("ports").at(0).at("port").get<int>();
            }
        } catch (const std::exception&) {
            engine::log::Error(
                "Lobby (agones): the allocation from fleet {} answered no GameServerAllocation", a.fleet);
            End(id, kUnhealthy);
            return;
        }
        // The port must lie in 1 to 65535. The state is cut to 32 characters for the log because
        // it comes from the answer.
        if (state != kAllocated || name.empty() || port <= 0 || port > 65535) {
            engine::log::Error("Lobby (agones): no game server of fleet {} could be allocated (state {})",
                               a.fleet, state.substr(0, 32));
            End(id, kUnhealthy);
            return;
        }
        a.name = name;
        engine::log::Info("Lobby (agones): allocated {} of fleet {} at {} port {}", name, a.fleet, address,
                          port);
        // Stop was called while the allocation was in flight and had no name to delete. The server
        // is deleted now and ready is not reported.
        if (a.stopWanted) {
            Delete(id);
            return;
        }
        if (events_.ready)
            events_.ready(id, address, port);
    });
    return id;
}

void AgonesStarter::Stop(int id, double) {
    auto it = allocations_.find(id);
    if (it == allocations_.end())
        return;
    // The flag outlives this call: if a request is in flight or the delete fails, a later step
    // still sees the stop. A repeated Stop during a delete sends no second one.
    it->second.stopWanted = true;
    if (!it->second.busy && !it->second.name.empty())
        Delete(id);
}

void AgonesStarter::Delete(int id) {
    Allocation& a = allocations_.at(id);
    a.busy = true;
    Send(http::Method::Delete, GameServerUrl(a.name), {}, [this, id](http::Response answer) {
        auto it = allocations_.find(id);
        if (it == allocations_.end())
            return;
        it->second.busy = false;
        // A 404 means the server is already gone, which is what the delete was for, so it counts
        // as success.
        if (answer.ok() || answer.status == 404) {
            engine::log::Info("Lobby (agones): deleted {}", it->second.name);
            End(id, kEnded);
            return;
        }
        // The next poll tries again.
        engine::log::Warn("Lobby (agones): deleting {} failed: {} {}", it->second.name,
                          http::OutcomeName(answer.outcome), answer.status);
    });
}

void AgonesStarter::Look(int id) {
    Allocation& a = allocations_.at(id);
    a.busy = true;
    Send(http::Method::Get, GameServerUrl(a.name), {}, [this, id](http::Response answer) {
        auto it = allocations_.find(id);
        if (it == allocations_.end())
            return;
        Allocation& a = it->second;
        a.busy = false;
        if (answer.status == 404) {
            engine::log::Info("Lobby (agones): {} is gone", a.name);
            End(id, kEnded);
            return;
        }
        std::string state;
        if (answer.ok()) {
            try {
                state = nlohmann::json::parse(answer.body).at("status").at("state").get<std::string>();
            } catch (const std::exception&) {
                state.clear();
            }
        }
        // An unreadable state proves nothing about the server, so the entry stays and the next
        // poll looks again. The warning comes once per run of failures; a state that can be read
        // rearms it.
        if (state.empty()) {
            if (!a.warned)
                engine::log::Warn("Lobby (agones): cannot read the state of {}: {} {}", a.name,
                                  http::OutcomeName(answer.outcome), answer.status);
            a.warned = true;
            return;
        }
        a.warned = false;
        if (state == "Shutdown" || state == "Unhealthy") {
            engine::log::Info("Lobby (agones): {} is {}", a.name, state);
            End(id, state == "Unhealthy" ? kUnhealthy : kEnded);
        }
    });
}

engine::Task<> AgonesStarter::Poll() {
    for (;;) {
        co_await engine::WaitRealtime(settings_.pollInterval);
        // The ids are gathered first, so the map is not being iterated while Look and Delete work
        // on its entries.
        std::vector<int> ids;
        for (auto& [id, a] : allocations_) {
            if (!a.busy && !a.name.empty())
                ids.push_back(id);
        }
        for (int id : ids) {
            if (allocations_.at(id).stopWanted) {
                Delete(id);
            } else {
                Look(id);
            }
        }
    }
}

void AgonesStarter::End(int id, int status) {
    // Erased before reporting, so a handler that calls back into the starter no longer finds this
    // id. References into the entry are dead from here on, which is why callers log first and
    // return afterwards.
    allocations_.erase(id);
    if (events_.exited)
        events_.exited(id, status);
}

void AgonesStarter::StopAll(double) {
    // Events are dropped first, so nothing is reported from here on; a later Start needs SetEvents
    // again for its results to be heard.
    events_ = {};
    allocations_.clear();
    // Pending callbacks hold a raw this, so they are cancelled before the starter can go away.
    for (http::RequestId id : inFlight_) {
        if (auto* client = world_.GetService<http::HttpClient>())
            client->Cancel(id);
    }
    inFlight_.clear();
    if (pollStarted_)
        world_.scheduler().StopOwnedBy(this);
    // Lets a later Start launch the poll again. nextId_ is not reset, so old ids are not reused.
    pollStarted_ = false;
}
