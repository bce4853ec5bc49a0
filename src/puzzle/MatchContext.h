#pragma once
// What boards, pieces and seats ask of the match management of their scene: the registry of the match's
// records, the board of an owner, the level's mode, the clients of a match, the queue and the pointer. The
// level manager of a game scene implements it and is found through it, so these stand below it.

#include "core/CanvasMessageType.h"
#include "core/Cursor.h"
#include "core/GameManager.h"
#include "core/Ids.h"
#include "puzzle/PooledObjectRegistry.h"

#include <net/FixedString.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine {
class World;
}
class Puzzle;
struct Match;
struct PuzzleAudioInformation;
struct PuzzScriptable;

class MatchContext {
  public:
    // The level manager of the World's active game scene, or null.
    static MatchContext* Of(const engine::World& world);

    virtual PooledObjectRegistry& pooledObjects() = 0;
    // Changes to the registry are serialised by this lock; look-ups read without it.
    virtual std::recursive_mutex& pooledObjectLock() = 0;
    virtual PooledObject* AddPooledObject(PooledObject record) = 0;
    virtual void RemovePooledObject(const PooledObject* record) = 0;
    // Despawns and destroys the record's object unless it is a player root, then removes the record.
    virtual void RemoveNetworkObject(PooledObject* record) = 0;
    virtual void SpawnedPooledObject(ObjectId spawnedId, bool spawned) = 0;
    virtual std::vector<PooledObject*> GetPooledObjects(PoolObjectTypes type,
                                                        const std::string& matchId) const = 0;
    virtual PooledObject* GetPooledObject(PoolObjectTypes type, const std::string& matchId,
                                          ClientId clientId) const = 0;
    // The client ids of every Player and Agent record of the match, in registry order.
    virtual std::vector<std::uint64_t> GetClientRpcParams(const std::string& matchId) const = 0;

    // The board of an owner in a match, with or without its puzzle id.
    virtual Puzzle* GetPuzzle(const std::string& matchId, ObjectId ownerId,
                              const net::FixedString32& puzzlePrefabId) = 0;
    virtual Puzzle* GetPuzzle(const net::FixedString64& matchId, ObjectId ownerId) = 0;
    // Counts changes of the boards and of the entries GetPuzzle answers from: a board found earlier is
    // still the answer while this is unchanged.
    virtual std::uint64_t BoardsGeneration() const = 0;
    virtual void RegisterBoard(Puzzle& board) = 0;
    virtual void UnregisterBoard(Puzzle& board) = 0;
    virtual Match* FindMatch(const std::string& matchId) = 0;

    // A match the monitor lists (its level is loaded), or null.
    virtual Match* RunningMatch(const std::string& matchId) = 0;

    virtual Korvel::GameManager::Mode LevelMode() const = 0;
    virtual Korvel::GameManager::TrainingMode LevelTrainingMode() const = 0;
    // Seats per match on a game server.
    virtual std::int32_t ServerPvP() const = 0;
    // The point table of every piece id.
    virtual const std::shared_ptr<PuzzScriptable>& PuzzlePoints() const = 0;
    // On the local canvas's notes or action line (through the match's screen events).
    virtual void DisplayCanvasMessage(const std::string& message, CanvasMessageType messageType) = 0;
    virtual const std::shared_ptr<PuzzleAudioInformation>& AudioInformation() const = 0;
    virtual void RemovePlayerFromQueue(ClientId clientId) = 0;
    virtual void SetCursorLock(Korvel::CursorLockMode cursorLockMode) = 0;

  protected:
    ~MatchContext() = default;
};
