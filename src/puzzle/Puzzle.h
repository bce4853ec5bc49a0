#pragma once
// The networked object of one player's puzzle board in one match. Level spawning fills in its replicated
// variables and spawns it; the board then does its own set-up on every process: the server creates and
// spawns the pieces and chooses which start out of the board, every process dresses the pieces with the
// board image, shells and (for the owner) peek copies. The popper, piece removal and scoring are
// operations of this object too.

#include "core/GameManager.h"
#include "puzzle/PooledObject.h"
#include "puzzle/PuzzLayout.h"
#include "puzzle/PuzzleConfiguration.h"
#include "puzzle/PuzzlePiecePointType.h"

#include <engine/Math.h>
#include <net/FixedString.h>
#include <net/NetworkComponent.h>
#include <net/NetworkVariable.h>
#include <net/Rpc.h>
#include <render/Material.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class PuzzlePiece;
class BoardSeat;
class Text3D;
struct Match;

class Puzzle : public net::NetworkComponent {
  public:
    using Mode = Korvel::GameManager::Mode;

    static constexpr float kDefaultSelectorWait = 3;  // seconds from the knock-out to the selector
    // Lengthening the wait by the owner's speed: step = increment + speed / kSpeedStepDivisor.
    static constexpr float kSpeedStepDivisor = 100;
    // Piece scales are authored in hundredths; shells and peeks keep the sign and this size.
    static constexpr float kShellScale = 100;
    static constexpr const char* kClearImagePath = "/assets/images/clear.png";

    // ------------ replicated, written by the server, in declaration order ------------
    net::NetworkVariable<net::FixedString32> puzzlePrefabId{this};
    net::NetworkVariable<std::uint64_t> puzzleOwnerId{this, 0};
    net::NetworkVariable<net::FixedString64> puzzleId{this};  // carried; nothing reads it
    net::NetworkVariable<Mode> mode{this, Mode::JIGSAW};      // carried
    net::NetworkVariable<std::int32_t> counter{this, 0};
    net::NetworkVariable<std::int32_t> currentSceneIndex{this, 0};
    net::NetworkVariable<std::int32_t> currentPuzzleIndex{this, 0};
    net::NetworkVariable<net::FixedString64> matchId{this};
    net::NetworkVariable<bool> allPiecesInPosition{this, false};
    net::NetworkVariable<bool> isActivated{this, false};
    net::NetworkVariable<net::FixedString4096> configuration{this};

    // ------------ template members ------------
    Text3D* scoreText = nullptr;
    std::vector<engine::Vector3> puzzlePositions;
    engine::Transform* dropPosition = nullptr;
    render::SharedMaterial highlightMaterial;
    render::SharedMaterial shellMaterial;
    engine::GameObject* puzzleShell = nullptr;
    engine::GameObject* peekShell = nullptr;
    float selectorWait = kDefaultSelectorWait;
    float popperSpeed = 5, popperSpeedIncrement = 0.1f, popperSpeedMin = 5, popperSpeedMax = 5;

    // ------------ local ------------
    std::vector<PuzzlePiece*> puzzle;
    bool hasPuzzlePieceEnabled = false;
    PooledObject* puzzleOwnerPooledObject = nullptr;
    render::Texture puzzleTexture;
    // Guards changes to the match's scored-piece list by scoring and removal.
    std::recursive_mutex matchLock;

    // ------------ derived ------------
    // Parsed once from `configuration`; throws when the text is not a configuration.
    const PuzzleConfiguration& puzzleConfiguration();
    // The asset of the current puzzle id, or null when it is missing.
    const PuzzScriptable* puzzScriptable();
    BoardSeat* puzzlerController();
    // The current puzzle of the configuration, or null.
    const PuzzleInformation* currentPuzzle();

    // ------------ board ------------
    void InitializePuzzle();
    void CreatePuzzlePieces(ObjectId ownerId, PoolObjectTypes poolObjectType,
                            const net::FixedString64& matchId, const PuzzScriptable& asset);
    void ActivatePuzzlePieces(float completeFillPercentage, ObjectId ownerId);
    void UpdatePuzzlePieceAttributes(const std::string& puzzlePieceName);
    void FillPuzzle(const render::Texture& texture);
    void CreatePuzzlePieceShell(PuzzlePiece& p);
    void CreatePuzzlePiecePeek(PuzzlePiece& p);
    void CheckPuzzlePiecePositions();
    void DisablePuzzle();

    // ------------ popper and removal ------------
    void Explode(const std::vector<PooledObject*>& pooledObjects);
    engine::Task<> EnablePuzzlePieceSelector(float wait);
    void DisablePuzzlePieceSelector();
    void HandlePopperSpeed(PuzzlePiecePointType type);
    engine::Task<> PuzzlePiecePopper(float wait);
    void PopPuzzlePiece();
    void RemovePuzzlePiece(ObjectId ownerId, ObjectId networkObjectId);
    void RemovePuzzlePiece(PuzzlePiece* puzzlePiece, ObjectId ownerId, ObjectId networkObjectId);
    void ResetPuzzlePiecePoint(ObjectId networkObjectId, ObjectId ownerId);
    size_t popperTaskCount() const { return popperTasks_.size(); }

    // ------------ scoring ------------
    void ScorePuzzlePiece(PuzzlePiece& puzzlePiece, ObjectId ownerId, ObjectId networkObjectId);
    void UpdateClientScore(Match* match, ObjectId ownerId);
    // The owner id of this board, as the registry and the match records hold it.
    ObjectId owner() const { return ObjectId{puzzleOwnerId.Value()}; }

    // ------------ remote ------------
    net::ServerRpc<std::uint64_t> AnnounceSpawnedServerRpc{this, &Puzzle::OnAnnounceSpawned};
    net::ClientRpc<> InitializePuzzleClientRpc{this, [this] { InitializePuzzle(); }};
    net::ServerRpc<std::uint64_t> HidePuzzleServerRpc{this, &Puzzle::OnHidePuzzle};
    net::ServerRpc<std::uint64_t, std::uint64_t> RemovePuzzlePieceServerRpc{this,
                                                                            &Puzzle::OnRemovePuzzlePiece};
    net::ServerRpc<std::uint64_t, std::uint64_t> ResetPuzzlePiecePointServerRpc{
        this, &Puzzle::OnResetPuzzlePiecePoint};
    net::ClientRpc<> PopPuzzlePieceClientRpc{this, [this] { PopPuzzlePiece(); }};
    net::ClientRpc<std::int32_t> UpdateCanvasScoreClientRpc{this, &Puzzle::SetScoreText};

    // Boards announce themselves to the level manager of their World while they exist.
    void Awake() override;
    void Start() override;
    void OnNetworkSpawn() override;
    void OnNetworkDespawn() override;
    void OnDestroy() override;

  private:
    void OnAnnounceSpawned(const net::RpcContext& context, std::uint64_t spawnedNetworkObjectId);
    void OnHidePuzzle(const net::RpcContext& context, std::uint64_t clientId);
    void OnRemovePuzzlePiece(const net::RpcContext& context, std::uint64_t ownerId,
                             std::uint64_t networkObjectId);
    void OnResetPuzzlePiecePoint(const net::RpcContext& context, std::uint64_t networkObjectId,
                                 std::uint64_t ownerId);
    void OnActivatedChanged(bool o, bool n);
    void SetScoreText(std::int32_t value);
    void StartPopper(float wait);
    Match* FindMatch() const;
    PooledObject* FindOwnerRecord();
    void RequestImage();

    std::optional<PuzzleConfiguration> _puzzleConfiguration;
    std::optional<PuzzScriptable> _puzzScriptable;
    std::string _puzzlePrefabId;
    float _popperSpeed = 0, _popperSpeedIncrement = 0, _popperSpeedMin = 0, _popperSpeedMax = 0;
    std::vector<engine::RoutineId> popperTasks_;
    std::vector<engine::RoutineId> boardTasks_;
    engine::Subscription activatedSubscription_;
};
