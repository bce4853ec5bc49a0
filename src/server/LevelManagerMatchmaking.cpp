// Matchmaking and match start: queued players are seated into matches of the configured seats, agents
// fill the empty seats, and once every participant is spawned the match gets its scoreboard and its
// puzzle configuration, which loads the first level.

#include "server/LevelManager.h"

#include "backend/Oradel.h"
#include "core/SetupUI.h"
#include "player/Puzzlers.h"
#include "puzzle/PuzzleAssets.h"
#include "puzzle/ScoreManager.h"
#include "puzzle/WebMaster.h"
#include "server/LocalConfiguration.h"
#include "server/MatchManager.h"

#include <engine/GameObject.h>
#include <engine/Log.h>
#include <engine/Scheduler.h>
#include <engine/World.h>
#include <http/Escape.h>
#include <net/NetworkError.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

#include <algorithm>

namespace {

constexpr const char* kCreatingMatch = "Creating Match...";
// Seconds between two checks that every participant of a new match is spawned.
constexpr float kPlayerSpawnCheckWait = 5;
// Piece limits of a reward match: with the players' unlocked puzzles, and without.
constexpr std::int32_t kUnlockedPrefabLimit = 48;
constexpr std::int32_t kLockedPrefabLimit = 4;

// Gives null both for a record without a network object and for an object that carries no Puzzlers
// component. Matchmaking takes null to mean that the client is not ready to be seated.
Puzzlers* RootOf(const PooledObject& record) {
    return record.networkObject ? record.networkObject->gameObject().GetComponent<Puzzlers>() : nullptr;
}

}  // namespace

// A host also reports itself as a server, so it is ruled out explicitly. Without a network manager
// both this and IsLocalHost answer false.
bool LevelManager::IsDedicatedServer() const {
    net::NetworkManager* manager = networkManager();
    return manager && manager->IsServer() && !manager->IsHost();
}

bool LevelManager::IsLocalHost() const {
    net::NetworkManager* manager = networkManager();
    return manager && manager->IsHost();
}

// Looks among the matches formed here first, then asks the MatchManager. The pointer refers to an
// entry that RemoveMatchRecords can erase, so the routines keep the match id across a wait and
// look the match up again afterwards.
Match* LevelManager::FindMatch(const std::string& matchId) {
    for (Match& m : formedMatches) {
        if (m.matchId == matchId)
            return &m;
    }
    MatchManager* matches = world().Shared<MatchManager>();
    return matches ? matches->GetMatch(matchId) : nullptr;
}

// An empty matchId selects the players still queued, since a record gets its match id only when it
// is seated. At most t records are returned, from the front of the pool's order.
std::vector<PooledObject*> LevelManager::GrabPlayersFromQueue(std::int32_t t,
                                                              const std::string& matchId) const {
    std::vector<PooledObject*> players = GetPooledObjects(PoolObjectTypes::Player, matchId);
    // A negative count has to become 0 before the cast below, which would otherwise turn it into a
    // huge size and let the whole queue through.
    if (t < 0)
        t = 0;
    if (players.size() > static_cast<size_t>(t))
        players.resize(t);
    return players;
}

engine::RoutineId LevelManager::DetectMatchMaking(bool waitTimeout) {
    return StartRoutine(DetectMatchMakingRoutine(waitTimeout));
}

// Makes one pass over the queue: it forms a match when the seats are filled or the wait is over,
// and otherwise starts a timed wait that comes back with waitTimeout set. An empty queue ends the
// pass without a new wait.
engine::Task<> LevelManager::DetectMatchMakingRoutine(bool waitTimeout) {
    SetupUI* setup = world().Shared<SetupUI>();
    if (!setup)
        co_return;
    const auto seats = static_cast<std::int32_t>(setup->playersPerMatch);
    // A client is queued at approval but has its root object only once connected; until then it does
    // not count towards a full match (it would be left out and its seat left empty, without agent), nor
    // take the place of a connected player behind it in the queue.
    std::vector<PooledObject*> candidates =
        GrabPlayersFromQueue(static_cast<std::int32_t>(registry_.size()), "");
    // Filtering has to come before the cut to the seat count. With 2 seats and a queue of one
    // unconnected and two connected clients, cutting first would leave a single usable candidate.
    std::erase_if(candidates, [](PooledObject* c) { return !RootOf(*c); });
    if (candidates.size() > static_cast<size_t>(std::max(seats, 0)))
        candidates.resize(static_cast<size_t>(std::max(seats, 0)));
    if (IsLocalHost()) {
        DisplayCanvasMessage(kCreatingMatch, CanvasMessageType::ACTION);
        fadeRequested.Invoke(false);
    }
    if (candidates.empty())
        co_return;
    // With 4 seats and 2 candidates the first pass falls through to the wait; the pass after the
    // timeout forms the match with those 2, and agents can take the other seats.
    if (static_cast<std::int32_t>(candidates.size()) >= seats || waitTimeout) {
        FormMatch(candidates);
        co_return;
    }
    if (IsDedicatedServer()) {
        std::vector<std::uint64_t> clients;
        for (PooledObject* c : candidates)
            clients.push_back(c->clientId.value());
        // The message is only informative, so a network error is logged and the wait below still
        // starts.
        try {
            DisplayCanvasMessageClientRpc.Send(clients, kCreatingMatch);
        } catch (const net::NetworkError& e) {
            engine::log::Warn("DisplayCanvasMessageClientRpc: {}", e.what());
        }
    }
    StartRoutine(WaitForMatchStart(setup->playerDetectionTimeout));
}

// Seats the candidates in order, fills up with agents if they are enabled, and leaves the start to
// CheckPlayerSpawnStatus. The match goes into formedMatches first so that FindMatch can already
// find it by id.
void LevelManager::FormMatch(const std::vector<PooledObject*>& candidates) {
    SetupUI* setup = world().Shared<SetupUI>();
    formedMatches.emplace_back();
    Match& match = formedMatches.back();
    std::vector<std::uint64_t> clients;
    for (PooledObject* candidate : candidates) {
        Puzzlers* root = RootOf(*candidate);
        if (!root)
            continue;  // stays queued
        // The seat number is the player count before this player is added, so seats run from 0
        // without gaps even when a candidate is skipped. Moving the push_back above this line
        // would shift each seat by one.
        root->TakeSeat(match.matchId, match.players.size());
        // Setting the match id is what takes the player out of the queue: the next search for
        // players with an empty id no longer returns this record.
        registry_.Update(candidate, [&](PooledObject& r) { r.matchId = match.matchId; });
        match.players.push_back({candidate->clientId, candidate->address});
        clients.push_back(candidate->clientId.value());
    }
    if (IsLocalHost()) {
        fadeRequested.Invoke(false);
    } else {
        try {
            FadeClientRpc.Send(clients, false);
        } catch (const net::NetworkError& e) {
            engine::log::Warn("FadeClientRpc: {}", e.what());
        }
    }
    if (setup && setup->useAgents) {
        const auto seats = static_cast<std::int32_t>(setup->playersPerMatch);
        // Agents continue where the players stopped: with 4 seats and 1 player they get seats 1, 2
        // and 3. A full match gets none.
        for (auto s = static_cast<std::int32_t>(match.players.size()); s < seats; ++s)
            SpawnAgent(match.matchId, s);
    }
    EnableMatchVisibility(match.matchId);
    StartRoutine(CheckPlayerSpawnStatus(match.matchId, kPlayerSpawnCheckWait));
}

engine::Task<> LevelManager::WaitForMatchStart(float wait) {
    co_await engine::Wait(wait);
    DetectMatchMaking(true);
}

// Polls until the participants are spawned, then starts the match. The id is taken by value
// because the routine outlives the caller's string.
engine::Task<> LevelManager::CheckPlayerSpawnStatus(std::string matchId, float wait) {
    for (;;) {
        co_await engine::Wait(wait);
        // The match is looked up after each wait because it may have been removed meanwhile; the
        // polling ends then.
        Match* match = FindMatch(matchId);
        if (!match)
            co_return;
        // Only a dedicated server checks the records. A host starts the match after the first wait
        // whatever their state.
        if (IsDedicatedServer()) {
            const auto records = registry_.InMatch(matchId);
            // One unspawned record, player or agent, is enough for another full wait. There is no
            // limit on the number of rounds except the removal of the match.
            if (std::any_of(records.begin(), records.end(), [](PooledObject* r) { return !r->spawned; }))
                continue;
        }
        EnablePuzzlers(matchId);
        StartMatch(*match);
        co_return;
    }
}

// Creates the scoreboard before any configuration is requested, because the level may load
// directly from the calls below. In reward mode the load waits for the answer about unlocked
// puzzles; otherwise it starts at once.
void LevelManager::StartMatch(Match& match) {
    std::string seats;
    for (const MatchClient& c : match.players)
        seats += (seats.empty() ? "" : ", ") + std::to_string(c.clientId.value());
    engine::log::Info("Match {} starts in {}: clients {} and {} agents", match.matchId,
                      Korvel::ToString(mode), seats.empty() ? "none" : seats,
                      GetPooledObjects(PoolObjectTypes::Agent, match.matchId).size());
    if (ScoreManager* scores = world().Shared<ScoreManager>())
        scores->InitScoreboard(match);
    SetupUI* setup = world().Shared<SetupUI>();
    if (setup && setup->enableGLYX && setup->allowGLYXMode) {
        // The answer may arrive after this function has returned, so the callback holds a copy of
        // the id and not the match reference.
        const std::string matchId = match.matchId;
        auto answer = [this, matchId](UnlockedPuzzles puzzles) {
            // The match may have ended while the back-end answered.
            Match* m = FindMatch(matchId);
            if (!m)
                return;
            // No list means a limit of 4 pieces and no choice of puzzles, while a list raises the
            // limit to 48 and is passed on to the configuration.
            if (puzzles)
                LoadConfiguration(*m, kUnlockedPrefabLimit, std::move(puzzles));
            else
                LoadConfiguration(*m, kLockedPrefabLimit, std::nullopt);
        };
        if (requestUnlockedPuzzles)
            requestUnlockedPuzzles(match, answer);
        else
            RequestUnlockedPuzzles(match, answer);
        return;
    }
    LoadConfiguration(match, setup ? setup->prefabLimit : kLockedPrefabLimit, std::nullopt);
}

// Calls answer with the puzzle numbers, or with nullopt when there is no back-end, no usable
// response or an empty list. The caller therefore has a single fallback case to handle.
void LevelManager::RequestUnlockedPuzzles(const Match& match, std::function<void(UnlockedPuzzles)> answer) {
    Oradel* oradel = Oradel::Singleton();
    if (!oradel || oradel->oradelUrl.empty()) {
        answer(std::nullopt);
        return;
    }
    // The players' asset holdings come with the chain-data cache; until then they hold none, and the
    // back-end answers with the puzzles free to play.
    const std::vector<std::string> tokens;
    const std::string matchId = match.matchId;
    oradel->WebRequest(tokens, Oradel::kHandler, "puzzle",
                       [answer = std::move(answer), matchId](std::optional<std::string> body) {
                           auto response = Oradel::ReadPuzzleResponse(body);
                           Oradel* o = Oradel::Singleton();
                           // The singleton is fetched again because this runs when the response
                           // arrives. A response that cannot be read and one with a timestamp that
                           // is not fresh are treated alike.
                           if (!response || !o || !o->IsFresh(response->timestamp)) {
                               engine::log::Warn("block.puzzle: no usable answer for match {}", matchId);
                               answer(std::nullopt);
                               return;
                           }
                           std::vector<std::int32_t> numbers = response->PuzzleNumbers();
                           // An empty list becomes nullopt, so the match falls back to the locked
                           // limit and does not ask for a configuration limited to no puzzles.
                           answer(numbers.empty() ? UnlockedPuzzles() : UnlockedPuzzles(std::move(numbers)));
                       });
}

// Picks the source of the configuration: the injected function if one is set, the local puzzles if
// the back-end cannot be used, and otherwise the loader with a timeout beside it.
void LevelManager::LoadConfiguration(Match& match, std::int32_t prefabLimit,
                                     std::optional<std::vector<std::int32_t>> puzzles) {
    if (loadGameConfigurations) {
        loadGameConfigurations(match, prefabLimit, std::move(puzzles));
        return;
    }
    SetupUI* setup = world().Shared<SetupUI>();
    WebMaster* loader = world().Shared<WebMaster>();
    if (!loader || !setup || setup->oradelUrl.empty() || backendIsEmbedded) {
        LoadLocalConfiguration(match, prefabLimit, std::move(puzzles), setup && !setup->oradelUrl.empty());
        return;
    }
    loader->loadLevel = [this](Match loaded) { OnConfigurationLoaded(std::move(loaded)); };
    loader->loadFailed = [this](const Match& failed, const std::string& why) {
        OnConfigurationFailed(failed.matchId, why);
    };
    // The entry marks the request as open, and whichever of answer, failure or timeout comes first
    // removes it. It must exist before the request goes out, or the answer would be ignored. The
    // puzzles are copied here because the last call moves them away.
    pendingConfigurations_[match.matchId] = {prefabLimit, puzzles};
    StartRoutine(ConfigurationTimeout(match.matchId, setup->oradelTimeout));
    loader->LoadGameConfigurations(match, prefabLimit, std::move(puzzles));
}

// Accepts a configuration only while its request is pending. The received Match is a copy used for
// its id and configuration; the level is loaded into the live match found by that id.
void LevelManager::OnConfigurationLoaded(Match loaded) {
    auto pending = pendingConfigurations_.find(loaded.matchId);
    if (pending == pendingConfigurations_.end())
        return;  // the match already started on the shipped puzzles
    Match* match = FindMatch(loaded.matchId);
    if (!match) {
        pendingConfigurations_.erase(pending);
        engine::log::Info("LoadGameConfigurations: match {} is gone; its configuration is dropped",
                          loaded.matchId);
        return;
    }
    if (!loaded.puzzleConfiguration || loaded.puzzleConfiguration->sceneInformation.empty()) {
        // The pending entry is deliberately still in place here, since OnConfigurationFailed
        // returns without doing anything when it finds none.
        OnConfigurationFailed(loaded.matchId, "the configuration names no puzzles");
        return;
    }
    // Closing the request before the load makes the timeout, which keeps running, find nothing to
    // do.
    pendingConfigurations_.erase(pending);
    LoadLevel(*loaded.puzzleConfiguration, *match);
}

// Common end for loader errors, empty configurations and timeouts. Only the first call for a match
// takes effect, so an error followed by the timeout does not load the level twice.
void LevelManager::OnConfigurationFailed(const std::string& matchId, const std::string& why) {
    auto pending = pendingConfigurations_.find(matchId);
    if (pending == pendingConfigurations_.end())
        return;
    // The limit and puzzles are moved out first because erasing the entry destroys them, and the
    // local load below needs both.
    PendingConfiguration request = std::move(pending->second);
    pendingConfigurations_.erase(pending);
    Match* match = FindMatch(matchId);
    if (!match)
        return;
    engine::log::Warn("LoadGameConfigurations: match {} plays the shipped puzzles: {}", matchId, why);
    // The players' pictures would wait on the same back-end, so they come from their own installation.
    LoadLocalConfiguration(*match, request.prefabLimit, std::move(request.puzzles), false);
}

// Runs on real time and is not cancelled by an answer. If the request is already closed, the call
// below returns at once.
engine::Task<> LevelManager::ConfigurationTimeout(std::string matchId, double seconds) {
    co_await engine::WaitRealtime(seconds);
    OnConfigurationFailed(matchId, "the back-end sent no configuration within " +
                                       std::to_string(static_cast<int>(seconds)) + " s (oradelTimeout)");
}

void LevelManager::LoadLocalConfiguration(Match& match, std::int32_t prefabLimit,
                                          std::optional<std::vector<std::int32_t>> puzzles,
                                          bool backendServesPictures) {
    SetupUI* setup = world().Shared<SetupUI>();
    LocalConfigurationRequest request;
    request.mode = mode;
    // The smaller value wins: a requested limit of 48 with serverPvP at 10 gives 10.
    request.prefabLimit = std::min(prefabLimit, serverPvP);
    request.puzzles = std::move(puzzles);
    // The setup pointer is read only when backendServesPictures is true, and the callers pass true
    // only after checking that the setup exists and has a URL.
    request.pictureBaseUrl = backendServesPictures ? http::JoinUrl(setup->oradelUrl, "")
                                                   : std::string(puzzle::kShippedPictureBase);
    // Building the configuration and loading the level share one handler, so an exception from
    // either is logged and does not reach the routine or callback that asked for the level.
    try {
        LoadLevel(LocalGameConfiguration(world().resourceRoot(), match, request), match);
    } catch (const std::exception& e) {
        engine::log::Error("LoadGameConfigurations: {}", e.what());
    }
}

// Works for queued and seated players alike, using the client's first record. When the last player
// of a match leaves, the match is removed too, even if agents are still in it.
void LevelManager::RemovePlayerFromQueue(ClientId clientId) {
    const auto seats = registry_.SeatsOf(clientId);
    PooledObject* record = seats.empty() ? nullptr : seats.front();
    if (!record)
        return;
    // The id is copied and the match looked up before the record is removed, because the record
    // must not be read afterwards.
    const std::string matchId = record->matchId;
    Match* match = matchId.empty() ? nullptr : FindMatch(matchId);
    engine::log::Info("RemovePlayerFromQueue");
    RemovePooledObject(record);
    if (match && GetPooledObjects(PoolObjectTypes::Player, matchId).empty())
        RemoveMatch(match);
}
