#pragma once
// The orchestrator of matches and levels of a game scene (game server, local host, trainee host, and the
// clients in that scene). This file holds its state and core: the registry of every networked object of
// a match, the board cache, and per-match visibility. Matchmaking, level loading and results are further
// operations of the same component.

#include "core/AgentSettings.h"
#include "core/GameManager.h"
#include "server/PooledObjectRegistry.h"

#include <engine/Event.h>
#include <net/FixedString.h>
#include <net/NetworkComponent.h>
#include <net/Rpc.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Puzzle;
struct PuzzScriptable;
struct PuzzleAudioInformation;
struct SceneInformation;

// One entry of the board cache.
struct Puzzles {
    std::uint64_t ownerId = 0;
    std::string matchId;
    Puzzle* puzzle = nullptr;
};

class LevelManager : public net::NetworkComponent {
  public:
    using Mode = Korvel::GameManager::Mode;

    LevelManager();
    ~LevelManager() override;

    // The newest instance.
    static LevelManager* SharedInstance();

    // Admin Settings
    Korvel::GameManager::TrainingMode trainingMode = Korvel::GameManager::TrainingMode::DISABLED;
    bool episodeComplete = false;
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
    PooledObjectRegistry& pooledObjects() { return registry_; }
    // Changes to the registry are serialised by this lock; look-ups read without it.
    std::recursive_mutex& pooledObjectLock() { return registry_.lock(); }

    // Boards and pieces are always appended; a Player or Agent only when no record has the same type,
    // matchId, ownerId and clientId. Returns the stored record.
    PooledObject* AddPooledObject(PooledObject record);
    void RemovePooledObject(const PooledObject* record);
    // Every record whose clientId or ownerId equals the id.
    void RemovePooledObject(std::uint64_t clientId);
    // Despawns and destroys the record's object unless it is a player root, then removes the record.
    void RemoveNetworkObject(PooledObject* record);
    void SpawnedPooledObject(std::uint64_t spawnedId, bool spawned);
    std::vector<PooledObject*> GetPooledObjects(PoolObjectTypes type, const std::string& matchId) const;
    PooledObject* GetPooledObject(PoolObjectTypes type, const std::string& matchId,
                                  std::uint64_t clientId) const;
    // The client ids of every Player and Agent record of the match, in registry order.
    std::vector<std::uint64_t> GetClientRpcParams(const std::string& matchId) const;

    // ------------ board cache ------------
    Puzzle* GetPuzzle(const std::string& matchId, std::uint64_t ownerId,
                      const net::FixedString32& puzzlePrefabId);
    // On a miss every live board is searched by its replicated match and owner id, and cached.
    Puzzle* GetPuzzle(const net::FixedString64& matchId, std::uint64_t ownerId);
    // Boards announce themselves here while they exist, so a miss never scans the scene.
    void RegisterBoard(Puzzle& board);
    void UnregisterBoard(Puzzle& board);

    // ------------ visibility ------------
    // On a dedicated server: shows every spawned object of the match to each of its players and sends
    // each the level settings.
    void EnableMatchVisibility(const std::string& matchId);
    net::ClientRpc<Mode, std::int32_t> SetLevelSettingsClientRpc{this, [this](Mode m, std::int32_t pvp) {
                                                                     mode = m;
                                                                     serverPvP = pvp;
                                                                 }};

    // Called by the scene watchers when a scene loads (the menu music plays on "Menu").
    engine::Event<const std::string&> sceneLoaded;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    PooledObjectRegistry registry_;
    std::vector<Puzzle*> boards_;
    engine::Subscription sceneSubscription_;
};
