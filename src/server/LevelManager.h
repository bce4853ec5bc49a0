#pragma once
// The orchestrator of matches and levels of a game scene (game server, local host, trainee host, and the
// clients in that scene). This file holds its state and core: the registry of every networked object of
// a match, the board cache, and per-match visibility. Matchmaking, level loading and results are further
// operations of the same component.

#include "core/AgentSettings.h"
#include "core/CanvasMessageType.h"
#include "core/Cursor.h"
#include "core/GameManager.h"
#include "player/LevelEpisodes.h"
#include "puzzle/Match.h"
#include "puzzle/MatchContext.h"
#include "puzzle/PooledObjectRegistry.h"

#include <engine/Event.h>
#include <engine/Math.h>
#include <engine/Task.h>
#include <net/FixedString.h>
#include <net/NetworkComponent.h>
#include <net/Rpc.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class Puzzle;
struct PuzzleConfiguration;
struct PuzzScriptable;
struct PuzzleAudioInformation;
struct SceneInformation;

// One entry of the board cache.
struct Puzzles {
    ObjectId ownerId;
    std::string matchId;
    Puzzle* puzzle = nullptr;
};

class LevelManager : public net::NetworkComponent, public MatchContext, public LevelEpisodes {
  public:
    using Mode = Korvel::GameManager::Mode;

    LevelManager();
    ~LevelManager() override;

    // The newest instance.
    static LevelManager* SharedInstance();

    // Admin Settings
    Korvel::GameManager::TrainingMode trainingMode = Korvel::GameManager::TrainingMode::DISABLED;
    // The matches whose training episode has gone through every puzzle of the scene, by match id.
    std::vector<std::string> episodeComplete;
    // Game Settings
    Korvel::GameManager::GameStates gameState = Korvel::GameManager::GameStates::Initialized;
    // GameServer Settings
    Mode mode = Mode::NONE;
    std::int32_t serverPvP = 0;
    std::shared_ptr<PuzzScriptable> puzzlePoints;
    // Puzzle Settings
    engine::GameObject* puzzleEnvironment = nullptr;
    // Agent Configurations
    std::vector<AgentSettings> agentSettings;
    std::vector<Puzzles> puzzles;
    std::shared_ptr<PuzzleAudioInformation> audioInformation;
    std::shared_ptr<SceneInformation> currentSceneInformation;
    engine::RoutineId serverTimeoutCoroutine = 0;
    float adWaitTime = 0.5f;  // seconds between two puzzles of a match

    // ------------ registry (server side) ------------
    PooledObjectRegistry& pooledObjects() override { return registry_; }
    // Changes to the registry are serialised by this lock; look-ups read without it.
    std::recursive_mutex& pooledObjectLock() override { return registry_.lock(); }

    // Boards and pieces are always appended; a Player or Agent only when no record has the same type,
    // matchId, ownerId and clientId. Returns the stored record.
    PooledObject* AddPooledObject(PooledObject record) override;
    void RemovePooledObject(const PooledObject* record) override;
    // Every seat of the client and what its seats own.
    void RemovePooledObject(ClientId clientId);
    // Despawns and destroys the record's object unless it is a player root, then removes the record.
    void RemoveNetworkObject(PooledObject* record) override;
    void SpawnedPooledObject(ObjectId spawnedId, bool spawned) override;
    std::vector<PooledObject*> GetPooledObjects(PoolObjectTypes type,
                                                const std::string& matchId) const override;
    PooledObject* GetPooledObject(PoolObjectTypes type, const std::string& matchId,
                                  ClientId clientId) const override;
    // The client ids of every Player and Agent record of the match, in registry order.
    std::vector<std::uint64_t> GetClientRpcParams(const std::string& matchId) const override;

    // ------------ board cache ------------
    Puzzle* GetPuzzle(const std::string& matchId, ObjectId ownerId,
                      const net::FixedString32& puzzlePrefabId) override;
    // On a miss every live board is searched by its replicated match and owner id, and cached.
    Puzzle* GetPuzzle(const net::FixedString64& matchId, ObjectId ownerId) override;
    // Boards announce themselves here while they exist, so a miss never scans the scene.
    void RegisterBoard(Puzzle& board) override;
    void UnregisterBoard(Puzzle& board) override;
    std::uint64_t BoardsGeneration() const override { return boardsGeneration_; }
    // Whoever erases entries of `puzzles` says so here, so that pieces holding a board look it up again.
    void BoardEntriesChanged() { ++boardsGeneration_; }

    // ------------ visibility ------------
    // On a dedicated server: shows every spawned object of the match to each of its players and sends
    // each the level settings.
    void EnableMatchVisibility(const std::string& matchId);
    net::ClientRpc<Mode, std::int32_t> SetLevelSettingsClientRpc{this, [this](Mode m, std::int32_t pvp) {
                                                                     mode = m;
                                                                     serverPvP = pvp;
                                                                 }};

    // ------------ matchmaking and match start ------------
    // The puzzle numbers that the players' asset tokens unlock, or nothing when the back-end gave no
    // valid answer.
    using UnlockedPuzzles = std::optional<std::vector<std::int32_t>>;
    using UnlockedPuzzlesRequest = std::function<void(const Match&, std::function<void(UnlockedPuzzles)>)>;
    // Asked at the start of a reward match. Unset: the back-end's "block.puzzle" with the players' token
    // ids (none until the chain-data cache holds their holdings); an answer that is missing, undecodable
    // or stale unlocks nothing.
    UnlockedPuzzlesRequest requestUnlockedPuzzles;
    // Fetches the match's configuration and hands it to LoadLevel(configuration, match). Unset: the
    // game data loader (WebMaster) asks the back-end; without a back-end, or when its answer does not
    // come within oradelTimeout or does not decode, the configuration is chosen here from the puzzles
    // that ship in data/, with one warning.
    using ConfigurationLoader =
        std::function<void(Match&, std::int32_t prefabLimit, std::optional<std::vector<std::int32_t>>)>;
    ConfigurationLoader loadGameConfigurations;
    // The back-end is the one embedded in this process: its choice is made here directly, from the same
    // shipped catalog, without a request to ourselves.
    bool backendIsEmbedded = false;

    // Matches formed and not yet in the match monitor's list (they enter it when their first level
    // loads). A list, so that a match keeps its address, also when it moves to the monitor's list.
    std::list<Match> formedMatches;
    // A formed or a listed match.
    Match* FindMatch(const std::string& matchId) override;

    // Starts the routine that seats queued players into a match.
    engine::RoutineId DetectMatchMaking(bool waitTimeout);
    std::vector<PooledObject*> GrabPlayersFromQueue(std::int32_t t, const std::string& matchId) const;
    engine::Task<> WaitForMatchStart(float wait);
    // Ends when the match is gone.
    engine::Task<> CheckPlayerSpawnStatus(std::string matchId, float wait);
    void StartMatch(Match& match);
    void RemovePlayerFromQueue(ClientId clientId) override;

    net::ClientRpc<std::string> DisplayCanvasMessageClientRpc{
        this,
        [this](const std::string& message) { DisplayCanvasMessage(message, CanvasMessageType::ACTION); }};
    net::ClientRpc<bool> FadeClientRpc{this, [this](bool faded) { fadeRequested.Invoke(faded); }};
    // What the scene fader hears until it exists.
    engine::Event<bool> fadeRequested;

    // ------------ level loading and spawning ------------
    void LoadLevel(PuzzleConfiguration p, Match& match);
    // One board per seat: every Player and Agent record of the match (agents only when training).
    void LoadLevel(Match& match);
    void LoadLevel(Match& match, std::uint64_t ownerId);
    // Marks the match started and lists it with the match monitor; returns the listed match.
    Match& InitializeMatch(Match& match);
    net::ClientRpc<std::string> InitializeMatchClientRpc{this, &LevelManager::OnInitializeMatch};
    void SpawnLevel(Match& match, const std::vector<PooledObject*>& records);
    void SpawnPuzzle(Match& match, const PooledObject& record, std::int32_t counter,
                     const std::string& prefabId);
    // Activates the match's boards once every board and piece has announced its spawn; ends when the
    // match is gone.
    engine::Task<> CheckSpawnLevelStatus(std::string matchId, float wait);
    void SpawnAgent(const std::string& matchId, std::int32_t viewerId);
    void DespawnAgents(const std::string& matchId);
    void EnablePuzzlers(const std::string& matchId);
    // Registers every visible player and agent root of this process.
    void EnablePuzzlerViewers();
    net::ClientRpc<> EnablePuzzlerViewersClientRpc{this, [this] { EnablePuzzlerViewers(); }};

    // ------------ progression, results and game over (server side) ------------
    // The winner list: owner ids of the winning seats; none when no winner is decided.
    using Winner = std::optional<std::vector<ObjectId>>;
    // Adds the level's scores to the totals, removes the level's boards and pieces, then loads the next
    // puzzle after adWaitTime or, after the last, announces the results and removes the match.
    void NextLevel(Match& match);
    // A learning agent's new episode: NextLevel of the agent's match (the first listed when the owner has
    // no record). A change of that match's level already under way absorbs the call, so that the agents
    // of one match starting episodes together change its level once.
    void NextLevel(std::uint64_t ownerId) override;
    // Whether the episode of the owner's match (found as NextLevel finds it) is complete, and its clearing.
    bool EpisodeComplete(std::uint64_t ownerId) const override;
    void ClearEpisodeComplete(std::uint64_t ownerId) override;
    // Announces the results to the match's players, kResultsDelayMs after the call, and takes the match
    // off the monitor's list.
    engine::Task<> LoadResults(std::string matchId, Winner winner);
    engine::Task<> PuzzleProgress(float wait, std::string matchId);
    engine::Task<> PuzzleProgress(float wait, std::int32_t nextPuzzle, std::string matchId,
                                  std::uint64_t ownerId);
    engine::Task<> SceneProgress(float wait, std::int32_t nextScene, std::string matchId,
                                 std::uint64_t ownerId);
    void DeactivatePuzzle(Match& match);
    // Drops the board-cache entries and the piece and board records of the match; the server also
    // despawns their objects.
    void RemovePuzzleObjectsFromPool(const std::string& matchId);
    net::ClientRpc<std::string> RemovePuzzleObjectsFromPoolClientRpc{this,
                                                                     [this](const std::string& matchId) {
                                                                         TakeBoardDigests(matchId);
                                                                         RemovePuzzleObjectsFromPool(matchId);
                                                                     }};
    // Nothing for null. The server despawns the match's objects (player roots stay) and drops its records
    // and scoreboard; everywhere the match leaves the lists.
    void RemoveMatch(Match* match);
    // Empties the match lists and the registry.
    void DestroyGameItems();
    // Ends the match for everyone in it with the plain game-over.
    engine::Task<> ExitGame(std::string matchId);
    void DisconnectClient(std::uint64_t clientId);

    // ------------ operator reports ------------
    // One line per board of the match as this process sees it now (see BoardDigest.h), by owner. On the
    // server, the boards' and pieces' pending changes are queued first, so that each client has them
    // before the removal of the level that follows.
    std::vector<std::string> BoardDigestLines(const std::string& matchId);
    // The board digests this process logged at the end of the last match it played.
    std::vector<std::string> lastBoardDigests;
    // One info line with what the server holds: spawned objects, registry records, matches.
    void LogHoldings(const std::string& when);

    net::ClientRpc<std::string> AnnounceWinnerClientRpc{this, &LevelManager::OnAnnounceWinner};
    net::ClientRpc<> AnnounceLoserClientRpc{this, [this] { OnAnnounceLoser(); }};
    net::ClientRpc<> AnnounceGameOverClientRpc{this, [this] { OnAnnounceGameOver(); }};
    net::ClientRpc<engine::Color> AnimateRoomClientRpc{this,
                                                       [this](const engine::Color& c) { AnimateRoom(c); }};
    net::ClientRpc<> OnClientConnectClientRpc{this, [this] { OnClientConnectRpc(); }};

    // ------------ client-side services ------------
    // Ends the local game and asks the screen for the game-over display (MatchEvents); a player's process
    // is asked to leave the game kGameOverLeaveSeconds later.
    engine::Task<> LoadGameOverMenu(std::string canvasText, std::string canvasDescription);
    // On the local canvas's notes or action line (MatchEvents); nothing shows it without a screen.
    void DisplayCanvasMessage(const std::string& message, CanvasMessageType messageType) override;
    void OpenShopMenu();
    // Only on a client: applies the lock when the cursorLock setting is on; the pointer shows for None and
    // Confined and hides for Locked.
    void SetCursorLock(Korvel::CursorLockMode cursorLockMode) override;
    Mode LevelMode() const override { return mode; }
    Korvel::GameManager::TrainingMode LevelTrainingMode() const override { return trainingMode; }
    std::int32_t ServerPvP() const override { return serverPvP; }
    const std::shared_ptr<PuzzScriptable>& PuzzlePoints() const override { return puzzlePoints; }
    Match* RunningMatch(const std::string& matchId) override;
    const std::shared_ptr<PuzzleAudioInformation>& AudioInformation() const override {
        return audioInformation;
    }
    void OnClientConnect();
    // The room's colour animation, until the room object animates itself.
    void AnimateRoom(const engine::Color& color);
    engine::Event<const engine::Color&> roomAnimationRequested;

    // Seconds and milliseconds of the results and game-over flow.
    static constexpr std::int64_t kResultsDelayMs = 250;
    static constexpr double kGameOverLeaveSeconds = 10;

    // Called by the scene watchers when a scene loads (the menu music plays on "Menu").
    engine::Event<const std::string&> sceneLoaded;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    engine::Task<> DetectMatchMakingRoutine(bool waitTimeout);
    void FormMatch(const std::vector<PooledObject*>& candidates);
    void LoadConfiguration(Match& match, std::int32_t prefabLimit,
                           std::optional<std::vector<std::int32_t>> puzzles);
    void RequestUnlockedPuzzles(const Match& match, std::function<void(UnlockedPuzzles)> answer);
    // The shipped puzzles; their pictures are the back-end's at oradelUrl when it serves them
    // (`backendServesPictures`), otherwise the shipped copies every player's installation holds.
    void LoadLocalConfiguration(Match& match, std::int32_t prefabLimit,
                                std::optional<std::vector<std::int32_t>> puzzles, bool backendServesPictures);
    // The loader's answer for a match: the live match is found by id, since the loader hands a copy.
    void OnConfigurationLoaded(Match loaded);
    void OnConfigurationFailed(const std::string& matchId, const std::string& why);
    engine::Task<> ConfigurationTimeout(std::string matchId, double seconds);
    struct PendingConfiguration {
        std::int32_t prefabLimit = 0;
        std::optional<std::vector<std::int32_t>> puzzles;
    };
    // Matches whose configuration the back-end has yet to send; an entry is taken by the first of the
    // answer, its failure and the time-out, so each match loads once.
    std::map<std::string, PendingConfiguration> pendingConfigurations_;
    void OnInitializeMatch(const std::string& matchId);
    engine::Task<> NextLevelRoutine(std::string matchId);
    // The match the root object `ownerId` plays in, else the first listed; null without matches.
    Match* MatchOfOwner(std::uint64_t ownerId) const;
    // Matches whose level an agent asked to change and whose next level has not been loaded yet.
    std::vector<std::string> agentLevelChanges_;
    void RemoveMatchRecords(const std::string& matchId);
    // A client takes the digests of each level as it ends and logs the last when the results come.
    void TakeBoardDigests(const std::string& matchId);
    void LogBoardDigests(std::vector<std::string> lines);
    void OnAnnounceWinner(const std::string& amount);
    void OnAnnounceLoser();
    void OnAnnounceGameOver();
    void OnClientConnectRpc();
    bool IsDedicatedServer() const;
    bool IsLocalHost() const;

    PooledObjectRegistry registry_;
    std::vector<Puzzle*> boards_;
    std::uint64_t boardsGeneration_ = 0;
    // The entries of `puzzles` by owner, in list order; made again when the list changed (its length, or
    // a BoardEntriesChanged), so that a look-up reads only the owner's few entries.
    void IndexPuzzles();
    std::unordered_map<ObjectId, std::vector<std::size_t>> puzzlesByOwner_;
    std::uint64_t indexedGeneration_ = ~std::uint64_t{0};
    std::size_t indexedCount_ = 0;
    std::vector<std::string> pendingDigests_;
    engine::Subscription sceneSubscription_;
};
