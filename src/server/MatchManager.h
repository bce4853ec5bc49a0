#pragma once
// The running matches of a game scene. On a server it watches them, ends a level once every board of a
// match is complete, and cleans up after a player who leaves; on a client it keeps the matches it was
// told about and shows the disconnect notice.

#include "server/Match.h"

#include <engine/Task.h>
#include <net/NetworkComponent.h>
#include <net/Rpc.h>

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>

class MatchManager : public net::NetworkComponent {
  public:
    static MatchManager* SharedInstance();
    static MatchManager* Singleton() { return SharedInstance(); }

    // Milliseconds between two checks of the running matches.
    static constexpr std::int32_t kDefaultWait = 5000;
    // Milliseconds a leaving player's client is given to show the notice before it is disconnected.
    static constexpr std::int64_t kDisconnectNoticeMs = 5000;
    static constexpr const char* kOpponentLeft = "Opponent has left the match";

    // Held around record removals of the disconnect clean-up, always outside the level manager's lock.
    std::recursive_mutex pooledObjectLock;
    // A list, so that a Match keeps its address while others come and go.
    std::list<Match> matches;
    std::int32_t wait = kDefaultWait;

    Match* GetMatch(std::string_view matchId);

    // Polls the started matches every `wait` milliseconds while the component lives.
    engine::Task<> CheckMatchStatus(std::int32_t wait);
    // The clean-up after a client that left: its records, its seat's board and pieces; a match without
    // human players left is dissolved.
    engine::Task<> DisconnectFromMatch(std::uint64_t clientId);
    // Removes the match's records of the client (every record of the match for client 0), despawning
    // their objects.
    engine::Task<> DisconnectFromMatch(std::string matchId, std::uint64_t clientId);

    net::ClientRpc<std::string> AnnounceDisconnectClientRpc{this, &MatchManager::OnAnnounceDisconnect};

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

  private:
    void OnAnnounceDisconnect(const std::string& message);
};
