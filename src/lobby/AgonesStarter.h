#pragma once
// Game servers allocated from Agones fleets through the Kubernetes API, instead of started as children:
// a start POSTs a GameServerAllocation for the configuration's fleet and reports the allocated server's
// address and port (`ready`), or the failed start (`exited`). The starter then looks at each allocated
// GameServer every poll interval and reports it ended once it is Shutdown, Unhealthy or gone; a stop
// DELETEs it.
//
// The bearer token is read from its file for every request (the cluster rotates it) and never logged.
// The API is reached over https, checked against the cluster's CA file; plain http only to loopback.

#include "lobby/GameServerStarter.h"

#include <engine/World.h>
#include <http/HttpClient.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

class SetupUI;

class AgonesStarter final : public GameServerStarter {
  public:
    // The key of a cluster object's desired state (the cluster API's own field name).
    static constexpr const char* kDesiredState = "spec";
    struct Settings {
        std::string apiUrl;
        std::string tokenFile;
        std::string caFile;
        std::string nameSpace;
        double pollInterval = 2;  // seconds
        static Settings Of(const SetupUI& setup);
    };
    // Exit statuses reported for an allocated game server.
    static constexpr int kEnded = 0;      // Shutdown, deleted or gone
    static constexpr int kUnhealthy = 1;  // Unhealthy, or no allocation could be had

    AgonesStarter(engine::World& world, Settings settings);
    ~AgonesStarter() override;

    void SetEvents(GameServerEvents events) override;
    int Start(const GameServerLaunch& launch) override;
    void Stop(int pid, double graceSeconds) override;
    // Forgets every allocation and reports nothing more. The game servers are left running: their
    // matches go on, and each shuts itself down once its last player has left.
    void StopAll(double graceSeconds) override;
    bool PortFree(int) override { return true; }
    bool Allocates() const override { return true; }

    // Why the API cannot be used with these settings; empty when it can.
    static std::string CheckApiUrl(const std::string& url);

  private:
    struct Allocation {
        std::string fleet;
        std::string name;  // the GameServer's; empty until allocated
        bool stopWanted = false;
        bool busy = false;  // a request about it is in flight
        bool warned = false;
    };

    engine::Task<> Poll();
    void Look(int id);
    void Delete(int id);
    void End(int id, int status);
    // Sends with the token and the CA; the answer is dropped if this starter has gone by then.
    void Send(http::Method method, const std::string& url, std::string body,
              std::function<void(http::Response)> then);
    std::optional<std::string> Token();
    std::string GameServerUrl(const std::string& name) const;

    engine::World& world_;
    Settings settings_;
    std::string unusable_;  // why no request can be made; empty when they can
    GameServerEvents events_;
    std::map<int, Allocation> allocations_;
    std::set<http::RequestId> inFlight_;
    int nextId_ = 1;
    bool pollStarted_ = false;
    bool tokenMissing_ = false;
};
