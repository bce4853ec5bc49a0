#pragma once
// A game server run by Agones tells the SDK server beside it (localhost:AGONES_SDK_HTTP_PORT) that it is
// Ready once it listens, keeps it Healthy every two seconds, and asks for its Shutdown once the last of
// its players has left: the lobby polls the GameServer and frees its configuration then. Does nothing
// unless the setting agonesSdk is on.

#include <engine/Component.h>
#include <engine/Event.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace server {

class AgonesSdk : public engine::Component {
  public:
    static constexpr const char* kPortVariable = "AGONES_SDK_HTTP_PORT";
    static constexpr std::uint16_t kDefaultPort = 9358;  // the SDK server's own default
    static constexpr double kHealthInterval = 2;         // seconds between two health pings
    static constexpr double kRetryInterval = 1;          // seconds before a failed call is repeated

    // The SDK server's base URL, from the environment; empty (and logged) when the variable is unusable.
    static std::string BaseUrl();

    void Start() override;
    void OnDestroy() override;

    bool ready() const { return ready_; }
    bool shutdownAsked() const { return shutdownAsked_; }

  private:
    engine::Task<> Ready();
    engine::Task<> Health();
    engine::Task<> ShutdownWhenEmpty();
    void Post(const std::string& path, std::function<void(bool ok)> then);

    std::string base_;
    std::set<std::uint64_t> players_;
    bool hadPlayers_ = false;
    bool ready_ = false;
    bool shutdownAsked_ = false;
    engine::Subscription connected_, disconnected_;
};

}  // namespace server
