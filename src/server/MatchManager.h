#pragma once
// The running matches of a game scene. On a server it watches them, ends a level once every board of a
// match is complete, and cleans up after a player who leaves; on a client it keeps the matches it was
// told about and shows the disconnect notice.

#include "puzzle/Match.h"

#include <engine/Task.h>
#include <net/NetworkComponent.h>
#include <net/Rpc.h>

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class LevelManager;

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
    // Everything of the client is reached through its seats (the Player records whose client id is his),
    // never by comparing his client id with owner ids; what he still owns afterwards is despawned.
    engine::Task<> DisconnectFromMatch(ClientId clientId);
    // Removes the records that the client's seats in the match own (every record of the match for client
    // 0), despawning their objects, and tells the match's other players that he left.
    engine::Task<> DisconnectFromMatch(std::string matchId, ClientId clientId);

    net::ClientRpc<std::string> AnnounceDisconnectClientRpc{this, &MatchManager::OnAnnounceDisconnect};

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

  private:
    void OnAnnounceDisconnect(const std::string& message);
    engine::Task<> LeaveMatch(std::string matchId, ClientId clientId);
    void AnnounceToOthers(LevelManager& levels, const std::string& matchId,
                          const std::vector<ObjectId>& leavingSeats);
    void DespawnOwnedObjects(ClientId clientId);
};
