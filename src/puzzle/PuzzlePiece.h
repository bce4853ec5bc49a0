#pragma once
// The networked object of one piece of one player's board. It sits in its home place (in position), is
// knocked out and parked hidden at the board's drop position, or is held and steered by its player until
// it is close enough to its home to snap in. The process that moves the piece (the owning client, or the
// server for agents) decides the snap and tells the server; the server keeps the replicated state.

#include "core/GameManager.h"
#include "puzzle/HeldComponent.h"
#include "puzzle/PooledObject.h"
#include "puzzle/PuzzleConfiguration.h"
#include "puzzle/PuzzlePieceConfiguration.h"

#include <engine/Math.h>
#include <engine/Transform.h>
#include <net/FixedString.h>
#include <net/NetworkComponent.h>
#include <net/NetworkVariable.h>
#include <net/Rpc.h>
#include <physics/CollisionMesh.h>
#include <physics/ContactListener.h>
#include <render/Material.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class Puzzle;
class BoardSeat;
class MatchContext;
class SeatRoot;
namespace engine {
class GameObject;
}
namespace physics {
class MeshCollider;
class Rigidbody;
}  // namespace physics
namespace render {
class MeshRenderer;
}

class PuzzlePiece : public net::NetworkComponent, public physics::ContactListener {
  public:
    // Snap distances in the board plane, board-local units.
    static constexpr float kSnapDistance = 0.5f;
    static constexpr float kTrainingSnapDistance = 0.05f;
    // Held pieces travel this far in front of the board (towards negative z).
    static constexpr float kHeldDepth = 1.0f;
    static constexpr float kXRDepth = 0.5f;
    static constexpr float kSelectedDepth = 0.5f;
    static constexpr float kMoveScale = 0.1f;        // desktop and agent drag: speed × input × step
    static constexpr float kVectorMoveScale = 0.5f;  // gamepad and keyboard input
    static constexpr float kMinMoveSqr = 1e-10f;
    // Knock-outs pull the piece towards this point relative to its home: up, out, to the held side.
    static constexpr engine::Vector3 kExplosionOffset{0.5f, 1.5f, -5.5f};
    static constexpr float kActivationForce = -500;
    static constexpr float kPopForce = -200;
    static constexpr float kParkWait = 3;  // seconds from a knock-out to parking
    static constexpr float kDropWait = 5;  // seconds from letting go to parking
    // Parking is spread over this many seconds, in this many slots, across the pieces of a knock-out.
    static constexpr float kParkSpread = 0.2f;
    static constexpr int kParkSlots = 6;
    static constexpr float kShellDepth = 0.02f;
    // The box a headset's pointer picks a knocked-out piece by, in board units.
    static constexpr engine::Vector3 kPickSize{1, 1, 1};
    // Real seconds the server waits for a client's piece to be shown near its home before it refuses the
    // client's placement: the position travels on its own channel and may arrive after the request.
    static constexpr float kPlacementGrace = 0.5f;

    // ------------ replicated, written by the server ------------
    net::NetworkVariable<std::uint64_t> ownerId{this, 0};
    // The owner id as the registry and the match records hold it.
    ObjectId owner() const { return ObjectId{ownerId.Value()}; }
    net::NetworkVariable<net::FixedString64> matchId{this};
    net::NetworkVariable<net::FixedString32> puzzlePrefabId{this};
    net::NetworkVariable<net::FixedString32> prefabId{this};
    net::NetworkVariable<engine::Vector3> puzzleScale{this, engine::Vector3::one()};
    net::NetworkVariable<engine::Vector3> startingPosition{this};
    net::NetworkVariable<engine::Vector3> startingScale{this};
    net::NetworkVariable<engine::Vector3> startRotationVector3{this};
    net::NetworkVariable<std::int32_t> point{this, 0};
    net::NetworkVariable<bool> movable{this, false};
    net::NetworkVariable<bool> puzzlebox{this, false};
    net::NetworkVariable<engine::Quaternion> startingRotation{this, engine::Quaternion(0, 0, 0, 0)};
    net::NetworkVariable<bool> inPosition{this, false};

    // ------------ local ------------
    bool currentlySelectedPuzzlePiece = false;
    bool pieceSelectable = false;
    bool pieceEnabled = false;
    // Pointer, touch and agent drags since the last physics step (summed), or a headset's target.
    engine::Vector3 m_move;
    // Gamepad and keyboard input: a velocity in board units per second (x, y), applied each physics step
    // until the zero vector stops it, the piece is let go or another is taken.
    engine::Vector3 m_vector;
    PuzzleConfiguration puzzleConfig;
    bool activated = false;
    float puzzlePieceSetTime = 0;
    bool boundaryHit = false;
    Korvel::GameManager::TrainingMode trainingMode = Korvel::GameManager::TrainingMode::DISABLED;
    PooledObject* ownerPooledObject = nullptr;
    PuzzlePieceConfiguration puzzlePieceConfiguration;
    float rotateSpeed = 120, puzzleLookMin = -180, puzzleLookMax = 180;
    float snapUp = 0, snapDown = 0;

    // Appearance (saved at creation, restored at despawn).
    render::Texture _texture;
    float _alpha = 1;
    physics::SharedCollisionMesh sharedMesh;
    engine::GameObject* shell = nullptr;

    // ------------ operations ------------
    void ResetPosition();
    void Activate(const PuzzleConfiguration& config);
    void Enable(const PuzzlePieceConfiguration& c);
    void HandleMove(engine::Vector2 deltaMove);
    void HandleMove(engine::Vector2 move, bool isKinematic);
    void HandleMove(engine::Vector3 move);
    // Forgets the pending drag and the steering velocity.
    void StopMoving();
    bool CheckDistance(std::uint64_t clientId);
    // The piece's position here is within the snap distance of its home, in the board plane.
    bool NearHome() const;
    // Server only: whether a knocked-out client piece has been seen away from its home since; a piece
    // that has only just begun to fly is still near home and would pass for placed.
    bool LeftHome() const { return leftHome_; }
    float SnapDistance() const;
    void SetPuzzlePieceInPosition(bool i);
    void UpdateServerPuzzlePiece(std::uint64_t passClientId, const net::FixedString32& boardPuzzleId);
    void RemovePuzzlePieceFromPuzzle(const std::string& meshName, std::uint64_t poppet, std::uint64_t popper,
                                     PoolObjectTypes poolObjectType, const net::FixedString32& boardPuzzleId);
    void PopPuzzlePiece(std::uint64_t popper);
    void Explode(float force);
    void Drop();
    void DisableSelectorPiece();
    void ResetPuzzlePiece();
    void ResetPuzzlePieceConfigurations();
    void ResetLocationRotation(engine::Vector3 position);
    void ResetRotation(engine::Vector3 position = {}, engine::Vector3 inset = {});
    void ResetDropPosition();
    void CenterPuzzlePiece();
    engine::Task<> CheckPuzzlePieceStatus(float wait);
    void AddPuzzlePieceToSelector(PuzzlePiece& p);
    bool CheckBoundaries(engine::Vector3 position);

    // Appearance and pool life.
    void Render();
    void UpdateTexture(const render::Texture& texture);
    engine::Task<> Fader(float fade);
    void PuzzlePieceSelectable(bool enabled);

    // The board of this piece: by match and owner id.
    Puzzle* board() const;
    BoardSeat* ownerController();
    PooledObject* FindOwnerRecord();
    bool parked() const { return parked_; }

    // ------------ remote ------------
    net::ServerRpc<bool> SetPuzzlePieceInPositionServerRpc{this, &PuzzlePiece::OnSetInPosition};
    net::ServerRpc<std::uint64_t, net::FixedString32> UpdateServerPuzzlePieceServerRpc{
        this, &PuzzlePiece::OnUpdateServerPuzzlePiece};
    net::ServerRpc<> ResetPuzzlePieceConfigurationsServerRpc{this, &PuzzlePiece::OnResetConfigurations};
    net::ServerRpc<std::uint64_t> PuzzlePieceConfigServerRpc{this, &PuzzlePiece::OnPuzzlePieceConfig};
    net::ServerRpc<std::uint64_t, std::uint64_t> ResetPuzzlePiecePointServerRpc{
        this, &PuzzlePiece::OnResetPuzzlePiecePoint};
    net::ServerRpc<std::uint64_t> AnnounceSpawnedServerRpc{this, &PuzzlePiece::OnAnnounceSpawned};
    net::ServerRpc<std::uint64_t> HidePuzzlePieceServerRpc{this, &PuzzlePiece::OnHidePuzzlePiece};
    net::ClientRpc<std::uint64_t> PopPuzzlePieceClientRpc{
        this, [this](std::uint64_t popper) { PopPuzzlePiece(popper); }};
    net::ClientRpc<std::string, std::uint64_t, std::uint64_t, PoolObjectTypes, net::FixedString32>
        RemovePuzzlePieceFromPuzzleClientRpc{this, &PuzzlePiece::RemovePuzzlePieceFromPuzzle};
    // Nothing sends it; it keeps its place because RPCs are numbered on the wire in declaration order.
    net::ClientRpc<> AddClientPuzzlePieceToPuzzleClientRpc{this, [] {}};

    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    void OnNetworkSpawn() override;
    void OnNetworkDespawn() override;
    void OnDestroy() override;
    void OnCollisionStay(const physics::Collision& collision) override;

  private:
    void OnSetInPosition(const net::RpcContext& context, bool i);
    void OnUpdateServerPuzzlePiece(const net::RpcContext& context, std::uint64_t passClientId,
                                   net::FixedString32 boardPuzzleId);
    void OnResetConfigurations(const net::RpcContext& context);
    void OnPuzzlePieceConfig(const net::RpcContext& context, std::uint64_t owner);
    void OnResetPuzzlePiecePoint(const net::RpcContext& context, std::uint64_t networkObjectId,
                                 std::uint64_t clientId);
    void OnAnnounceSpawned(const net::RpcContext& context, std::uint64_t spawnedNetworkObjectId);
    void OnHidePuzzlePiece(const net::RpcContext& context, std::uint64_t clientId);
    void OnInPositionChanged(bool o, bool n);

    float MoveSpeed();
    float MoveSpeedOf(BoardSeat* seat);
    // The local part of a knock-out: the piece flies (where this process moves it), joins its board's
    // list and its owner's deck, and is parked later.
    void KnockOut(float force);
    // Server side of a client's placement: carried out once the piece's replicated position is near its
    // home, refused when it is not within kPlacementGrace.
    void RequestPlacement(const net::RpcContext& context);
    void RequestKnockOut(const net::RpcContext& context);
    engine::Task<> AwaitPlacement(std::uint64_t senderClientId);
    void AcceptPlacement();
    engine::Vector2 ClampToBoundaries(engine::Vector2 p) const;
    void StartParking(float wait);
    void Park();
    void SetRenderer(bool on);
    void SetCollider(bool on);
    // A parked piece of a headset player can be picked from the puzzle box: a trigger volume on the layer
    // "Puzzle Box Container" while it is parked, made on first use.
    void SetPickable(bool on);
    render::MeshRenderer* renderer() const;
    physics::Rigidbody* body() const;
    physics::MeshCollider* collider() const;

    engine::RoutineId parking_ = 0;
    bool parked_ = false;
    engine::GameObject* pick_ = nullptr;
    // Server only, for a client's placement: waiting for its position; placed and not yet scored; the
    // scoring request that arrived while the placement waited.
    bool placementPending_ = false;
    bool awaitingScore_ = false;
    std::optional<std::pair<std::uint64_t, net::FixedString32>> queuedScore_;
    engine::Subscription inPositionSubscription_;
    // Watches a knocked-out client piece's replicated position until it has been away from home.
    struct HomeWatch final : engine::TransformListener {
        PuzzlePiece* piece = nullptr;
        bool attached = false;
        void OnTransformChanged(engine::Transform&) override;
    };
    void WatchForLeavingHome();
    void StopWatchingHome();
    HomeWatch homeWatch_;
    bool leftHome_ = true;

    // The board and the owner's record, found once and held while nothing they were found by changed:
    // the piece's match and owner (matchVersion_ counts match id changes, the owner id is kept), the
    // match context, and its board or registry generation. A held piece asks for both every step.
    template <class T>
    struct Held {
        const MatchContext* context = nullptr;
        std::uint64_t generation = 0;
        std::uint64_t matchVersion = 0;
        std::uint64_t ownerId = 0;
        T* found = nullptr;
        bool valid = false;
    };
    mutable Held<Puzzle> heldBoard_;
    Held<PooledObject> heldOwner_;
    // The owner's root object's seat root, checked against the object on each use.
    puzzle::HeldComponent<SeatRoot> heldSeatRoot_;
    std::uint64_t matchVersion_ = 0;
    engine::Subscription matchIdWatch_ =
        matchId.OnValueChanged.Subscribe([this](const auto&, const auto&) { ++matchVersion_; });
};
