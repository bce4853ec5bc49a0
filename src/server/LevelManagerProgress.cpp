// Level progression, results and game over: when a level is complete the scores go to the totals, the
// level's boards and pieces go, and the match either plays its next puzzle or ends with the results. Also
// the small client-side services of the level manager: canvas lines, shop menu, pointer lock, room colour.

#include "server/LevelManager.h"

#include "backend/Oradel.h"
#include "core/SetupUI.h"
#include "puzzle/MatchEvents.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzleConfiguration.h"
#include "puzzle/ScoreManager.h"
#include "server/MatchManager.h"

#include <engine/Log.h>
#include <engine/Scheduler.h>
#include <engine/World.h>
#include <net/NetworkError.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

#include <algorithm>
#include <utility>

namespace {

using GameStates = Korvel::GameManager::GameStates;

// The prize of a winner, in whole reward tokens.
constexpr std::int32_t kPrizeTokens = 1;

constexpr const char* kGameOver = "Game Over";
// The converted amount goes between the two parts, so a prize of one token reads "You Win 1 GLYX
// :)".
constexpr const char* kWinnerRewardStart = "You Win ";
constexpr const char* kWinnerRewardEnd = " GLYX :)";
constexpr const char* kSignInHint = "Sign in to start earning rewards!";
constexpr const char* kWinner = "You Win :)";
constexpr const char* kLoserReward = "You Won 0 GLYX :( ";
constexpr const char* kLoser = "You lose try again :( ";
constexpr const char* kSearching = "Searching...";

bool RewardMode(const SetupUI* setup) {
    return setup && setup->enableGLYX && setup->allowGLYXMode;
}

// Returns 0 when there is no configuration or the scene index is outside the list.
// NextLevelRoutine then sees no further puzzle and goes on to the training or results branch.
std::size_t PuzzlesOfCurrentScene(const Match& match) {
    if (!match.puzzleConfiguration)
        return 0;
    const auto& scenes = match.puzzleConfiguration->sceneInformation;
    if (match.currentSceneIndex < 0 || match.currentSceneIndex >= static_cast<int>(scenes.size()))
        return 0;
    return scenes[match.currentSceneIndex].puzzles.size();
}

}  // namespace

// ------------ level change ------------

void LevelManager::NextLevel(Match& match) {
    // The routine gets the id and not the reference, as the match may be gone by the time it runs.
    StartRoutine(NextLevelRoutine(match.matchId));
}

// Finds the match through the owner's player or agent record. If the owner has no such record, or
// its match is unknown to the MatchManager, the first match is used; null is returned only when
// there are no matches.
Match* LevelManager::MatchOfOwner(std::uint64_t ownerId) const {
    MatchManager* matches = world().Shared<MatchManager>();
    if (!matches || matches->matches.empty())
        return nullptr;
    Match* match = &matches->matches.front();
    for (const PooledObject* r : registry_.ByOwner(ObjectId{ownerId})) {
        if (r->type == PoolObjectTypes::Agent || r->type == PoolObjectTypes::Player) {
            if (Match* own = matches->GetMatch(r->matchId))
                match = own;
            // Only the first player or agent record counts; the owner's boards and pieces are
            // passed over by the type check above.
            break;
        }
    }
    return match;
}

bool LevelManager::EpisodeComplete(std::uint64_t ownerId) const {
    const Match* match = MatchOfOwner(ownerId);
    return match &&
           std::find(episodeComplete.begin(), episodeComplete.end(), match->matchId) != episodeComplete.end();
}

// Takes the match off the list that NextLevelRoutine fills at the end of a training episode. The
// flag belongs to the match, so clearing it for one owner clears it for the others in that match.
void LevelManager::ClearEpisodeComplete(std::uint64_t ownerId) {
    if (const Match* match = MatchOfOwner(ownerId))
        std::erase(episodeComplete, match->matchId);
}

// Entry point by owner id. Several owners of one match may ask for the same level change, and the
// list of match ids lets only the first request through while its entry remains.
void LevelManager::NextLevel(std::uint64_t ownerId) {
    Match* match = MatchOfOwner(ownerId);
    if (!match)
        return;
    if (std::find(agentLevelChanges_.begin(), agentLevelChanges_.end(), match->matchId) !=
        agentLevelChanges_.end())
        return;
    agentLevelChanges_.push_back(match->matchId);
    NextLevel(*match);
}

// Closes the finished level in a fixed order: scores to the totals, boards and pieces out of the
// match, objects out of the pool, index forward. It then plays the next puzzle, restarts a
// training episode, or announces the results and removes the match.
engine::Task<> LevelManager::NextLevelRoutine(std::string matchId) {
    Match* match = FindMatch(matchId);
    if (!match)
        co_return;
    ScoreManager* scores = world().Shared<ScoreManager>();
    Scoreboard* scoreboard = scores ? scores->GetScoreboard(matchId) : nullptr;
    // The level's final state, before its boards go: logged below if it is the match's last.
    const std::vector<std::string> digests =
        IsDedicatedServer() ? BoardDigestLines(matchId) : std::vector<std::string>{};
    // The loop runs over a copy, so changes to the match's own board list cannot disturb it.
    const std::vector<Puzzle*> boards = match->puzzle;
    for (Puzzle* board : boards) {
        const ObjectId owner = board->owner();
        Score* entry = scoreboard ? scoreboard->Find(owner) : nullptr;
        if (!entry)
            continue;
        // The level score is added before it is reset. A total of 30 with a level score of 12
        // becomes 42, and the next level counts from 0.
        entry->totalScore += entry->score;
        // The level's scored pieces go with it, so its score starts again from nothing.
        entry->score = 0;
        try {
            DeactivatePuzzle(*match);
        } catch (const net::NetworkError& e) {
            engine::log::Warn("NextLevel: {}", e.what());
        }
    }
    // The match holds plain pointers to its boards, so its lists are emptied before the pool
    // despawns the objects behind them.
    match->puzzle.clear();
    match->puzzlePieces.clear();
    RemovePuzzleObjectsFromPool(matchId);
    match->currentPuzzleIndex += 1;

    // The index has already moved on. In a scene of 3 puzzles, finishing index 1 gives 2 and plays
    // on; finishing index 2 gives 3, which is past the end.
    if (static_cast<std::size_t>(match->currentPuzzleIndex) < PuzzlesOfCurrentScene(*match)) {
        StartRoutine(PuzzleProgress(adWaitTime, matchId));
        co_return;
    }
    SetupUI* setup = world().Shared<SetupUI>();
    const bool training = setup && setup->trainingMode != Korvel::GameManager::TrainingMode::DISABLED;
    const std::size_t configured = currentSceneInformation ? currentSceneInformation->puzzles.size() : 0;
    // Without scene information the configured count is 0, so a training match restarts here as
    // well and does not reach the results.
    if (training && static_cast<std::size_t>(match->currentPuzzleIndex) >= configured) {
        // A training episode ends here and the next starts from the first puzzle again.
        if (std::find(episodeComplete.begin(), episodeComplete.end(), matchId) == episodeComplete.end())
            episodeComplete.push_back(matchId);
        match->currentPuzzleIndex = 0;
        StartRoutine(PuzzleProgress(adWaitTime, matchId));
        co_return;
    }

    LogBoardDigests(digests);
    // Starts as an empty list, which LoadResults treats as undecided. It stays empty when scoring
    // is off or the scoreboard is missing or empty.
    Winner winner = std::vector<ObjectId>{};
    if (setup && setup->enabledScoring && scoreboard && !scoreboard->scores.empty()) {
        // max_element keeps the first of equal totals: ties go to the entry created first.
        auto best =
            std::max_element(scoreboard->scores.begin(), scoreboard->scores.end(),
                             [](const Score& a, const Score& b) { return a.totalScore < b.totalScore; });
        winner->push_back(best->ownerId);
    }
    auto results = LoadResults(matchId, std::move(winner));
    co_await results;
    // Must wait for the results, because LoadResults finds the players to notify and reward
    // through these records.
    RemoveMatchRecords(matchId);
    if (IsDedicatedServer())
        LogHoldings("after match " + matchId);
}

// Waits, tells the players how the match ended, and takes the match out of the MatchManager. With
// a decided winner it also requests the reward; otherwise the players get a plain game over.
engine::Task<> LevelManager::LoadResults(std::string matchId, Winner winner) {
    const std::string prize = Oradel::ConvertToWei(kPrizeTokens);
    co_await engine::WaitMs(kResultsDelayMs);
    SetupUI* setup = world().Shared<SetupUI>();
    ScoreManager* scores = world().Shared<ScoreManager>();
    // Both the setup and the score manager can switch scoring off. A missing score manager does
    // not count as off, but a missing setup does.
    const bool scoring = setup && setup->enabledScoring && (!scores || scores->enabledScoring);
    // No winner decided: an empty list as well as none.
    const bool decided = winner && !winner->empty() && scoring;
    try {
        const auto players = GetPooledObjects(PoolObjectTypes::Player, matchId);
        if (!decided) {
            std::vector<std::uint64_t> clients;
            for (PooledObject* p : players)
                clients.push_back(p->clientId.value());
            AnnounceGameOverClientRpc.Send(clients);
        } else {
            std::vector<std::uint64_t> winners, losers;
            for (PooledObject* p : players) {
                // Players whose object is no longer spawned get neither message, and no reward is
                // requested for them.
                if (!p->networkObject || !p->networkObject->IsSpawned())
                    continue;
                // Winners are matched by owner id, while messages go out by client id. An agent
                // can win: it has no player record here, so the players all end up among the
                // losers.
                if (std::find(winner->begin(), winner->end(), p->ownerId) != winner->end()) {
                    winners.push_back(p->clientId.value());
                    Oradel::RewardGLYX(prize, p->address, matchId);
                } else {
                    losers.push_back(p->clientId.value());
                }
            }
            AnnounceWinnerClientRpc.Send(winners, prize);
            AnnounceLoserClientRpc.Send(losers);
        }
    } catch (const net::NetworkError& e) {
        engine::log::Error("LoadResults: {}", e.what());
        // If the announcement fails, a process that is also a client opens the menu itself, since
        // the message that would have opened it may not arrive.
        if (IsClient())
            StartRoutine(LoadGameOverMenu(kGameOver, ""));
    }
    if (MatchManager* matches = world().Shared<MatchManager>())
        matches->matches.remove_if([&](const Match& m) { return m.matchId == matchId; });
}

engine::Task<> LevelManager::PuzzleProgress(float wait, std::string matchId) {
    co_await engine::Wait(wait);
    if (Match* match = FindMatch(matchId))
        LoadLevel(*match);
}

// Differs from the overload above in passing the owner on to LoadLevel. The unnamed number is not
// used.
engine::Task<> LevelManager::PuzzleProgress(float wait, std::int32_t, std::string matchId,
                                            std::uint64_t ownerId) {
    co_await engine::Wait(wait);
    if (Match* match = FindMatch(matchId))
        LoadLevel(*match, ownerId);
}

engine::Task<> LevelManager::SceneProgress(float wait, std::int32_t, std::string matchId, std::uint64_t) {
    co_await engine::Wait(wait);
    if (Match* match = FindMatch(matchId))
        LoadLevel(*match);
}

// Tells the match's clients to drop their puzzle objects. Outside a dedicated server it does
// nothing.
void LevelManager::DeactivatePuzzle(Match& match) {
    if (!IsDedicatedServer())
        return;
    std::vector<std::uint64_t> clients;
    for (PooledObject* p : GetPooledObjects(PoolObjectTypes::Player, match.matchId))
        clients.push_back(p->clientId.value());
    RemovePuzzleObjectsFromPoolClientRpc.Send(clients, match.matchId);
}

// Removes the level's boards and pieces but leaves player and agent records alone, so the
// participants carry on into the next puzzle. Pieces go before the boards.
void LevelManager::RemovePuzzleObjectsFromPool(const std::string& matchId) {
    std::erase_if(puzzles, [&](const Puzzles& p) { return p.matchId == matchId; });
    BoardEntriesChanged();
    // One at a time: despawning an object may drop other records with it.
    for (PoolObjectTypes type : {PoolObjectTypes::PuzzlePiece, PoolObjectTypes::Puzzle}) {
        // The list is fetched again after each removal, as the remaining pointers of the old one
        // may be stale by then. The loop therefore relies on RemoveNetworkObject taking the record
        // out of the pool.
        for (auto records = GetPooledObjects(type, matchId); !records.empty();
             records = GetPooledObjects(type, matchId))
            RemoveNetworkObject(records.front());
    }
}

void LevelManager::RemoveMatch(Match* match) {
    if (!match)
        return;
    // The match itself leaves the lists below: its id outlives it here.
    const std::string matchId = match->matchId;
    RemoveMatchRecords(matchId);
}

// Removes what is kept under the match id, participants included, unlike
// RemovePuzzleObjectsFromPool. An id that is already gone matches nothing, so a second call is
// harmless.
void LevelManager::RemoveMatchRecords(const std::string& matchId) {
    // An empty id is the mark of queued players, so going on with it would remove the whole queue.
    if (matchId.empty())
        return;
    // Only the server despawns objects and drops the scoreboard; the lists below are cleaned on
    // clients too.
    if (IsServer()) {
        for (auto records = registry_.InMatch(matchId); !records.empty();
             records = registry_.InMatch(matchId))
            RemoveNetworkObject(records.front());
        if (ScoreManager* scores = world().Shared<ScoreManager>())
            scores->RemoveScoreboard(matchId);
    }
    std::erase_if(puzzles, [&](const Puzzles& p) { return p.matchId == matchId; });
    BoardEntriesChanged();
    formedMatches.remove_if([&](const Match& m) { return m.matchId == matchId; });
    if (MatchManager* matches = world().Shared<MatchManager>())
        matches->matches.remove_if([&](const Match& m) { return m.matchId == matchId; });
}

// Clears the matches and the pool records without going through RemoveNetworkObject. The lock is
// held for the whole loop so that the pool is emptied in one step.
void LevelManager::DestroyGameItems() {
    if (MatchManager* matches = world().Shared<MatchManager>())
        matches->matches.clear();
    std::lock_guard lock(pooledObjectLock());
    for (PooledObject* r : registry_.All())
        registry_.Remove(r);
}

// Ends a match early. The missing winner makes LoadResults announce a plain game over, and the
// records are removed only after that. The game state changes even if the match is unknown.
engine::Task<> LevelManager::ExitGame(std::string matchId) {
    Korvel::GameManager::gameState() = GameStates::Terminated;
    if (!FindMatch(matchId))
        co_return;
    auto results = LoadResults(matchId, std::nullopt);
    co_await results;
    RemoveMatchRecords(matchId);
}

void LevelManager::DisconnectClient(std::uint64_t clientId) {
    net::NetworkManager* manager = networkManager();
    if (!manager)
        return;
    try {
        manager->DisconnectClient(clientId);
    } catch (const net::NetworkError& e) {
        engine::log::Warn("DisconnectClient: {}", e.what());
    }
}

// ------------ announcements ------------

void LevelManager::OnAnnounceWinner(const std::string& amount) {
    // The exchange hands over the stored digests and leaves the list empty, so they are logged
    // once even if another announcement follows. The other two announcements do the same.
    LogBoardDigests(std::exchange(pendingDigests_, {}));
    SetupUI* setup = world().Shared<SetupUI>();
    std::string description = kWinner;
    if (RewardMode(setup)) {
        try {
            // The amount arrives in wei as text. If the conversion throws, the assignment does not
            // happen and the plain "You Win :)" stays as the description.
            description = kWinnerRewardStart + Oradel::ConvertFromWei(amount) + kWinnerRewardEnd;
            if (setup->address.empty())
                description += std::string("\n") + kSignInHint;
        } catch (const std::invalid_argument& e) {
            engine::log::Error("AnnounceWinnerClientRpc: {}", e.what());
        }
    }
    StartRoutine(LoadGameOverMenu(kGameOver, description));
}

void LevelManager::OnAnnounceLoser() {
    LogBoardDigests(std::exchange(pendingDigests_, {}));
    // In reward mode the loser is told of 0 GLYX; otherwise the text mentions no reward.
    StartRoutine(LoadGameOverMenu(kGameOver, RewardMode(world().Shared<SetupUI>()) ? kLoserReward : kLoser));
}

void LevelManager::OnAnnounceGameOver() {
    LogBoardDigests(std::exchange(pendingDigests_, {}));
    StartRoutine(LoadGameOverMenu(kGameOver, ""));
}

void LevelManager::OnClientConnectRpc() {
    engine::log::Info("OnClientConnectClientRpc");
    OnClientConnect();
}

// ------------ client-side services ------------

engine::Task<> LevelManager::LoadGameOverMenu(std::string canvasText, std::string canvasDescription) {
    // The clean-up starts a frame later, so it does not empty the pool while the announcement that
    // started this routine is still being handled.
    co_await engine::NextFrame();
    DestroyGameItems();
    if (SetupUI* setup = world().Shared<SetupUI>())
        setup->gameState = GameStates::Terminated;
    MatchEvents::Of(world()).gameOver.Invoke(canvasText, canvasDescription);
    // A server, host included, stops here; only a pure client leaves the game by itself after the
    // delay.
    if (IsServer())
        co_return;
    co_await engine::Wait(kGameOverLeaveSeconds);
    MatchEvents::Of(world()).leaveGame.Invoke();
}

void LevelManager::DisplayCanvasMessage(const std::string& message, CanvasMessageType messageType) {
    MatchEvents::Of(world()).canvasMessage.Invoke(message, messageType);
}

void LevelManager::OpenShopMenu() {
    MatchEvents::Of(world()).shopMenu.Invoke();
}

// Applies only where a client runs. The lock state follows the setting in the setup, but
// visibility changes either way: with cursorLock off, a request for Locked still hides the
// pointer.
void LevelManager::SetCursorLock(Korvel::CursorLockMode cursorLockMode) {
    net::NetworkManager* manager = networkManager();
    if (!manager || !manager->IsClient())
        return;
    Korvel::CursorState& cursor = Korvel::Cursor();
    SetupUI* setup = world().Shared<SetupUI>();
    if (setup && setup->cursorLock)
        cursor.lockState = cursorLockMode;
    cursor.visible = cursorLockMode != Korvel::CursorLockMode::Locked;
}

void LevelManager::OnClientConnect() {
    // The connection has succeeded, so the pending timeout is stopped. Resetting the id to 0 keeps
    // a second call from stopping the same routine again.
    if (serverTimeoutCoroutine) {
        StopRoutine(serverTimeoutCoroutine);
        serverTimeoutCoroutine = 0;
    }
    DisplayCanvasMessage(kSearching, CanvasMessageType::ACTION);
}

void LevelManager::AnimateRoom(const engine::Color& color) {
    // Only passes the colour on; the subscribers of the event do the animation.
    roomAnimationRequested.Invoke(color);
}
