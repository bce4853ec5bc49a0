#include "puzzle/PuzzlePiece.h"

#include "core/PuzzlerMovement.h"
#include "core/SetupUI.h"
#include "puzzle/BoardSeat.h"
#include "puzzle/MatchContext.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzleContext.h"
#include "puzzle/PuzzleLayers.h"
#include "puzzle/PuzzleSounds.h"
#include "puzzle/RpcSenderCheck.h"

#include <engine/Log.h>
#include <engine/World.h>
#include <net/NetworkError.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>
#include <physics/BoxCollider.h>
#include <physics/MeshCollider.h>
#include <physics/Rigidbody.h>
#include <render/Mesh.h>
#include <render/MeshRenderer.h>

#include <algorithm>
#include <map>

using Mode = Korvel::GameManager::Mode;
using TrainingMode = Korvel::GameManager::TrainingMode;

namespace {

constexpr engine::Color kShellYellow{1, 0.9215686f, 0.0156863f, 1};
constexpr float kPlacedGlow = 1;
constexpr float kOutGlow = 0.15f;
constexpr float kOpponentFade = 0.5f;
constexpr float kOpponentGlow = 0.3f;

// Collision meshes are read once per World and shared by every piece and shell that uses them.
struct PieceMeshCache {
    std::map<std::string, physics::SharedCollisionMesh> meshes;
};

physics::SharedCollisionMesh LoadCollisionMesh(engine::World& world, const std::string& path) {
    auto& cache = world.Local<PieceMeshCache>().meshes;
    if (auto it = cache.find(path); it != cache.end())
        return it->second;
    render::Mesh mesh = render::LoadMesh(world.Resource(path));
    auto collision = std::make_shared<physics::CollisionMesh>();
    collision->vertices = std::move(mesh.vertices);
    collision->indices = std::move(mesh.triangles);
    cache[path] = collision;
    return collision;
}

}  // namespace

// ------------ life cycle ------------

void PuzzlePiece::Awake() {
    puzzlePieceConfiguration.ownerId = ownerId.Value();
    puzzlePieceConfiguration.matchId = matchId.Value();
    puzzlePieceConfiguration.pieceSelectable = pieceSelectable;
    puzzlePieceConfiguration.puzzlePrefabId = puzzlePrefabId.Value();
    puzzlePieceConfiguration.puzzleScale = puzzleScale.Value();
    puzzlePieceConfiguration.startingPosition = startingPosition.Value();
    puzzlePieceConfiguration.startingScale = startingScale.Value();
    puzzlePieceConfiguration.startRotationVector3 = startRotationVector3.Value();
    puzzlePieceConfiguration.point = point.Value();
    puzzlePieceConfiguration.movable = movable.Value();
    puzzlePieceConfiguration.inPosition = inPosition.Value();
    if (render::MeshRenderer* r = renderer()) {
        if (render::SharedMaterial m = r->sharedMaterial()) {
            _texture = m->GetTexture("_puzzleImage");
            _alpha = m->GetFloat("_alpha");
        }
    }
    // Not yet spawned, so the template may still be written here on any process.
    startingPosition = engine::Vector3::zero();
    inPositionSubscription_ =
        inPosition.OnValueChanged.Subscribe([this](bool o, bool n) { OnInPositionChanged(o, n); });
}

void PuzzlePiece::Start() {
    // A board keeps many pieces and few are moving: a piece takes the fixed step only while it has a
    // move to apply (HandleMove brings it back).
    if (m_move == engine::Vector3::zero())
        SetReceivesFixedUpdate(false);
    trainingMode = Korvel::GameManager::trainingMode();
    FindOwnerRecord();
}

PooledObject* PuzzlePiece::FindOwnerRecord() {
    // Records and their objects may be gone (a player who left, a World closing): the record found is
    // held only while the registry has not changed since.
    ownerPooledObject = nullptr;
    MatchContext* levels = puzzle::Levels(world());
    if (!levels) {
        heldOwner_.valid = false;
        return nullptr;
    }
    const std::uint64_t generation = levels->pooledObjects().generation();
    if (heldOwner_.valid && heldOwner_.context == levels && heldOwner_.generation == generation &&
        heldOwner_.matchVersion == matchVersion_ && heldOwner_.ownerId == ownerId.Value()) {
        ownerPooledObject = heldOwner_.found;
        return ownerPooledObject;
    }
    for (PooledObject* r : levels->pooledObjects().ByOwner(owner())) {
        if (r->matchId == matchId.Value().str() &&
            (r->type == PoolObjectTypes::Player || r->type == PoolObjectTypes::Agent)) {
            ownerPooledObject = r;
            break;
        }
    }
    heldOwner_ = {levels, generation, matchVersion_, ownerId.Value(), ownerPooledObject, true};
    return ownerPooledObject;
}

void PuzzlePiece::OnDestroy() {
    inPositionSubscription_.Reset();
    StopWatchingHome();
}

void PuzzlePiece::WatchForLeavingHome() {
    leftHome_ = false;
    if (homeWatch_.attached)
        return;
    homeWatch_.piece = this;
    homeWatch_.attached = true;
    transform().AddListener(&homeWatch_);
}

void PuzzlePiece::StopWatchingHome() {
    if (!homeWatch_.attached)
        return;
    homeWatch_.attached = false;
    transform().RemoveListener(&homeWatch_);
}

void PuzzlePiece::HomeWatch::OnTransformChanged(engine::Transform&) {
    if (piece->NearHome())
        return;
    piece->leftHome_ = true;
    piece->StopWatchingHome();
}

void PuzzlePiece::OnNetworkSpawn() {
    ++matchVersion_;  // the spawn may have brought a match id without telling its watchers
    MatchContext* levels = puzzle::Levels(world());
    if (IsServer()) {
        if (levels) {
            for (PooledObject* r : levels->pooledObjects().ByOwner(owner())) {
                if (r->type == PoolObjectTypes::Puzzle && r->networkObject) {
                    networkObject()->TrySetParent(r->networkObject, false);
                    break;
                }
            }
        }
    } else if (levels) {
        PooledObject record;
        record.networkObject = networkObject();
        record.type = PoolObjectTypes::PuzzlePiece;
        record.prefabId = gameObject().name();
        record.ownerId = owner();
        record.matchId = matchId.Value().str();
        levels->AddPooledObject(std::move(record));
    }
    Render();
}

void PuzzlePiece::OnNetworkDespawn() {
    ++matchVersion_;
    // The board destroys the shells as it goes; the restored state below needs no visuals.
    shell = nullptr;
    activated = false;
    puzzlePieceSetTime = 0;
    pieceSelectable = puzzlePieceConfiguration.pieceSelectable;
    if (physics::Rigidbody* b = body()) {
        b->SetUseGravity(false);
        b->SetKinematic(true);
    }
    if (render::MeshRenderer* r = renderer()) {
        r->SetMesh({});
        r->SetEnabled(false);
        r->material().SetTexture("_puzzleImage", _texture);
        r->material().SetFloat("_alpha", _alpha);
    }
    if (physics::MeshCollider* c = collider()) {
        c->SetSharedMesh(nullptr);
        c->SetEnabled(false);
    }
    sharedMesh = nullptr;
    StopAllRoutines();
    parking_ = 0;
    parked_ = false;
    // The pick volume is a child: when the piece is being destroyed it is gone before this runs.
    if (gameObject().destroyed())
        pick_ = nullptr;
    else
        SetPickable(false);
    placementPending_ = false;
    awaitingScore_ = false;
    queuedScore_.reset();
    if (MatchContext* levels = puzzle::Levels(world())) {
        for (PooledObject* r : levels->pooledObjects().ByOwner(owner())) {
            if (r->type == PoolObjectTypes::PuzzlePiece && r->networkObject == networkObject()) {
                levels->RemovePooledObject(r);
                break;
            }
        }
    }
    if (IsServer()) {
        const auto& c = puzzlePieceConfiguration;
        ownerId = c.ownerId;
        matchId = c.matchId;
        puzzlePrefabId = c.puzzlePrefabId;
        puzzleScale = c.puzzleScale;
        startingPosition = c.startingPosition;
        startingScale = c.startingScale;
        startRotationVector3 = c.startRotationVector3;
        point = c.point;
        movable = c.movable;
        inPosition = c.inPosition;
        puzzlebox = false;
    }
}

// ------------ look-ups ------------

render::MeshRenderer* PuzzlePiece::renderer() const {
    return gameObject().GetComponent<render::MeshRenderer>();
}
physics::Rigidbody* PuzzlePiece::body() const {
    return gameObject().GetComponent<physics::Rigidbody>();
}
physics::MeshCollider* PuzzlePiece::collider() const {
    return gameObject().GetComponent<physics::MeshCollider>();
}

Puzzle* PuzzlePiece::board() const {
    MatchContext* levels = puzzle::Levels(world());
    if (!levels)
        return nullptr;
    const std::uint64_t generation = levels->BoardsGeneration();
    if (heldBoard_.valid && heldBoard_.context == levels && heldBoard_.generation == generation &&
        heldBoard_.matchVersion == matchVersion_ && heldBoard_.ownerId == ownerId.Value())
        return heldBoard_.found;
    // A miss is not held: a board may take its match and owner after it registered.
    Puzzle* found = levels->GetPuzzle(matchId.Value(), owner());
    heldBoard_ = {levels, generation, matchVersion_, ownerId.Value(), found, found != nullptr};
    return found;
}

BoardSeat* PuzzlePiece::ownerController() {
    return puzzle::OwnerController(world(), FindOwnerRecord(), ownerId.Value(), heldSeatRoot_);
}

float PuzzlePiece::MoveSpeed() {
    return MoveSpeedOf(ownerController());
}

float PuzzlePiece::MoveSpeedOf(BoardSeat* seat) {
    return seat ? seat->MoveSpeed() : PuzzlerMovement{}.speed(world());
}

void PuzzlePiece::SetRenderer(bool on) {
    if (render::MeshRenderer* r = renderer())
        r->SetEnabled(on);
}

void PuzzlePiece::SetCollider(bool on) {
    if (physics::MeshCollider* c = collider())
        c->SetEnabled(on);
}

// ------------ placement ------------

void PuzzlePiece::ResetPosition() {
    transform().SetLocalPosition(startingPosition.Value());
    transform().SetRotation(startingRotation.Value());
}

void PuzzlePiece::Activate(const PuzzleConfiguration& config) {
    puzzleConfig = config;
    activated = true;
}

bool PuzzlePiece::CheckBoundaries(engine::Vector3 p) {
    Puzzle* b = board();
    const PuzzScriptable* asset = b ? b->puzzScriptable() : nullptr;
    const PuzzleBoundaries bounds = asset ? asset->puzzle.boundaries : PuzzleBoundaries{};
    const engine::Vector3 s = puzzleScale.Value();
    boundaryHit = p.x <= bounds.minX * s.x || p.x >= bounds.maxX * s.x || p.y <= bounds.minY * s.y ||
                  p.y >= bounds.maxY * s.y;
    return boundaryHit;
}

engine::Vector2 PuzzlePiece::ClampToBoundaries(engine::Vector2 p) const {
    Puzzle* b = board();
    const PuzzScriptable* asset = b ? b->puzzScriptable() : nullptr;
    const PuzzleBoundaries bounds = asset ? asset->puzzle.boundaries : PuzzleBoundaries{};
    const engine::Vector3 s = puzzleScale.Value();
    return {std::clamp(p.x, bounds.minX * s.x, bounds.maxX * s.x),
            std::clamp(p.y, bounds.minY * s.y, bounds.maxY * s.y)};
}

void PuzzlePiece::FixedUpdate() {
    const bool steered = m_vector.x != 0 || m_vector.y != 0;
    // Left on the first step with nothing to do, not on the step that used the move up: a piece moved
    // every step keeps its place in the World's list, and with it the order of the step.
    if (m_move == engine::Vector3::zero() && !steered) {
        SetReceivesFixedUpdate(false);
        return;
    }
    if (!currentlySelectedPuzzlePiece || !pieceEnabled ||
        Korvel::GameManager::gameState() == Korvel::GameManager::GameStates::Paused) {
        // Drags add up until a step uses them: those made while the piece is not held or the game is
        // paused are dropped, or they would move it all at once later.
        m_move = engine::Vector3::zero();
        return;
    }
    const float step = world().time().fixedDeltaTime;
    BoardSeat* controller = ownerController();
    const float speed = MoveSpeedOf(controller);
    SetupUI* setup = world().Shared<SetupUI>();
    const bool xr = setup && setup->inputDeviceType == Korvel::GameManager::InputDeviceType::XR;
    // A headset gives the hand's position, not a delta: on a client and on a local host alike.
    if (IsClient() && (!controller || !controller->IsAgentSeat()) && xr &&
        m_move != engine::Vector3::zero()) {
        CheckBoundaries(m_move);
        const float t = std::clamp(step * speed, 0.0f, 1.0f);
        const engine::Vector3 target{m_move.x, m_move.y, m_move.z - kXRDepth};
        transform().SetLocalPosition(engine::Vector3::Lerp(transform().localPosition(), target, t));
        return;
    }
    engine::Vector3 here = transform().localPosition();
    const float t = std::clamp(speed * step, 0.0f, 1.0f);
    const float heldZ = startingPosition.Value().z - kHeldDepth;
    // Keys and sticks: a velocity in board units per second, the piece going at it all the way.
    if (steered) {
        const engine::Vector3 target{here.x + m_vector.x * step, here.y + m_vector.y * step, here.z};
        CheckBoundaries(target);
        const engine::Vector2 clamped = ClampToBoundaries({target.x, target.y});
        here = {clamped.x, clamped.y, here.z + (heldZ - here.z) * t};
        transform().SetLocalPosition(here);
        if (m_move == engine::Vector3::zero())
            return;
    }
    // Pointer and touch: the drags since the last step, eased in.
    const engine::Vector3 target = here + m_move * (speed * kMoveScale * step);
    CheckBoundaries(target);
    const engine::Vector2 clamped = ClampToBoundaries({target.x, target.y});
    const engine::Vector3 goal{clamped.x, clamped.y, heldZ};
    transform().SetLocalPosition(engine::Vector3::Lerp(here, goal, t));
    m_move = engine::Vector3::zero();
}

void PuzzlePiece::HandleMove(engine::Vector2 deltaMove) {
    // Frames outnumber steps at times: the deltas of every frame since the last step add up.
    m_move = m_move + engine::Vector3{deltaMove.x, deltaMove.y, 0};
    SetReceivesFixedUpdate(true);
}

void PuzzlePiece::HandleMove(engine::Vector2 move, bool) {
    if (move.x * move.x + move.y * move.y < kMinMoveSqr) {
        m_vector = engine::Vector3::zero();
        return;
    }
    const float speed = MoveSpeed();
    m_vector = {move.x * speed * kVectorMoveScale, move.y * speed * kVectorMoveScale,
                startingPosition.Value().z};
    SetReceivesFixedUpdate(true);
}

void PuzzlePiece::HandleMove(engine::Vector3 move) {
    const engine::Vector2 p = ClampToBoundaries({move.x, move.y});
    m_move = {p.x, p.y, startingPosition.Value().z};
    SetReceivesFixedUpdate(true);
}

void PuzzlePiece::StopMoving() {
    m_move = engine::Vector3::zero();
    m_vector = engine::Vector3::zero();
}

bool PuzzlePiece::CheckDistance(std::uint64_t clientId) {
    if (!puzzlebox.Value() || !NearHome())
        return false;
    const engine::Vector3 home = startingPosition.Value();
    if (IsServer())
        SetPuzzlePieceInPosition(true);
    else
        SetPuzzlePieceInPositionServerRpc.Send(true);
    transform().SetLocalPosition(home);
    pieceEnabled = false;
    pieceSelectable = false;
    Puzzle* b = board();
    if (b)
        b->hasPuzzlePieceEnabled = false;
    if (trainingMode == TrainingMode::PUZZLEPIECE)
        return true;
    if (IsClient() && !IsHost())
        ResetPuzzlePieceConfigurationsServerRpc.Send();
    ResetPuzzlePieceConfigurations();
    if (trainingMode != TrainingMode::DISABLED)
        return true;
    BoardSeat* controller = ownerController();
    if (!controller || !controller->IsAgentSeat())
        world().Local<PuzzleSounds>().PiecePlaced();
    const net::FixedString32 boardPuzzle = b ? b->puzzlePrefabId.Value() : puzzlePrefabId.Value();
    if (IsServer())
        UpdateServerPuzzlePiece(clientId, boardPuzzle);
    else
        UpdateServerPuzzlePieceServerRpc.Send(clientId, boardPuzzle);
    return true;
}

float PuzzlePiece::SnapDistance() const {
    return trainingMode != TrainingMode::DISABLED ? kTrainingSnapDistance : kSnapDistance;
}

bool PuzzlePiece::NearHome() const {
    const engine::Vector3 home = startingPosition.Value();
    const engine::Vector3 here = transform().localPosition();
    // The depth difference is ignored: held pieces travel in front of the board.
    return engine::Vector3::Distance(home, {here.x, here.y, home.z}) <= SnapDistance();
}

void PuzzlePiece::SetPuzzlePieceInPosition(bool i) {
    inPosition = i;
    Puzzle* b = board();
    if (i) {
        movable = false;
        currentlySelectedPuzzlePiece = false;
    } else {
        puzzlebox = true;
        movable = true;
        awaitingScore_ = false;
        if (b)
            b->RemovePuzzlePiece(owner(), ObjectId{NetworkObjectId()});
        // A client's piece flies on its client: the server's copy stands at home until positions arrive,
        // and the first ones are still near it. Only a piece seen away from home can be placed again.
        if (IsServer() && !IsOwnedByServer())
            WatchForLeavingHome();
    }
    if (b)
        b->CheckPuzzlePiecePositions();
}

void PuzzlePiece::UpdateServerPuzzlePiece(std::uint64_t passClientId,
                                          const net::FixedString32& boardPuzzleId) {
    if (Puzzle* b = board())
        b->ScorePuzzlePiece(*this, ObjectId{passClientId}, ObjectId{NetworkObjectId()});
    MatchContext* levels = puzzle::Levels(world());
    if (!levels || !Korvel::RulesOf(levels->LevelMode()).knockOut)
        return;
    for (PooledObject* r : levels->pooledObjects().InMatch(matchId.Value().str())) {
        if ((r->type != PoolObjectTypes::Player && r->type != PoolObjectTypes::Agent) ||
            r->ownerId == ObjectId{passClientId})
            continue;
        // The server knocks the piece out of every opponent's board itself, whoever owns that board; the
        // pop tells the match's clients, which only show it. A client that ignores it keeps nothing.
        try {
            RemovePuzzlePieceFromPuzzle(prefabId.Value().str(), r->ownerId.value(), passClientId,
                                        PoolObjectTypes::Puzzle, boardPuzzleId);
        } catch (const std::exception& e) {
            engine::log::Warn("UpdateServerPuzzlePiece: {}", e.what());
        }
    }
}

void PuzzlePiece::RemovePuzzlePieceFromPuzzle(const std::string& meshName, std::uint64_t poppet,
                                              std::uint64_t popper, PoolObjectTypes,
                                              const net::FixedString32& boardPuzzleId) {
    MatchContext* levels = puzzle::Levels(world());
    Puzzle* b = levels ? levels->GetPuzzle(matchId.Value().str(), ObjectId{poppet}, boardPuzzleId) : nullptr;
    if (!b)
        b = levels ? levels->GetPuzzle(matchId.Value(), ObjectId{poppet}) : nullptr;
    if (!b || b->puzzlePrefabId.Value() != boardPuzzleId)
        return;
    for (PuzzlePiece* p : b->puzzle) {
        if (p->prefabId.Value().str() != meshName)
            continue;
        const bool placed = p->inPosition.Value();
        p->PopPuzzlePiece(popper);
        // As after a pop of the popper: the opponent's score loses the piece's points at once, so
        // that the level's result does not count a piece he no longer has.
        if (IsServer() && placed && !p->inPosition.Value())
            b->RemovePuzzlePiece(p, ObjectId{poppet}, ObjectId{p->NetworkObjectId()});
        return;
    }
}

void PuzzlePiece::PopPuzzlePiece(std::uint64_t popper) {
    if (!IsServer()) {
        // The server has decided and already cleared inPosition, which may reach this client before or
        // after this call: a client shows every pop it is told of, whatever it sees of the variable.
        pieceSelectable = true;
        KnockOut(kPopForce);
        return;
    }
    Puzzle* b = board();
    if ((b && b->allPiecesInPosition.Value()) || !inPosition.Value())
        return;
    inPosition = false;
    pieceSelectable = true;
    Explode(kPopForce);
    if (!IsHost()) {
        if (MatchContext* levels = puzzle::Levels(world())) {
            try {
                PopPuzzlePieceClientRpc.Send(levels->GetClientRpcParams(matchId.Value().str()), popper);
            } catch (const net::NetworkError& e) {
                engine::log::Warn("PopPuzzlePieceClientRpc: {}", e.what());
            }
        }
    }
}

void PuzzlePiece::Explode(float force) {
    if (IsServer())
        SetPuzzlePieceInPosition(false);
    else
        SetPuzzlePieceInPositionServerRpc.Send(false);
    KnockOut(force);
}

void PuzzlePiece::KnockOut(float force) {
    pieceEnabled = true;
    currentlySelectedPuzzlePiece = false;
    parked_ = false;
    SetPickable(false);
    SetCollider(true);
    // Only the process that moves the piece simulates its flight; everywhere else the piece follows its
    // replicated transform (on the server that is the position a client's placement is judged by).
    physics::Rigidbody* b = IsOwner() ? body() : nullptr;
    if (b) {
        b->SetUseGravity(true);
        b->SetKinematic(false);
        b->SetConstraints(physics::kConstraintsNone);
        const engine::Vector3 centre =
            transform().parent()
                ? transform().parent()->TransformPoint(startingPosition.Value() + kExplosionOffset)
                : startingPosition.Value() + kExplosionOffset;
        b->AddExplosionForce(force, centre, 0);
    }
    if (Puzzle* board = this->board()) {
        if (std::find(board->puzzle.begin(), board->puzzle.end(), this) == board->puzzle.end())
            board->puzzle.push_back(this);
    }
    AddPuzzlePieceToSelector(*this);
    if (IsOwner())
        StartParking(kParkWait);
}

void PuzzlePiece::StartParking(float wait) {
    StopRoutine(parking_);
    // The pieces of one knock-out would all park in the same frame, each rebuilding its body: spread
    // over a few frames, by the piece's own number, they share the cost.
    const auto slot = static_cast<float>(gameObject().instanceId() % kParkSlots);
    parking_ = StartRoutine(CheckPuzzlePieceStatus(wait + kParkSpread * slot / kParkSlots));
}

engine::Task<> PuzzlePiece::CheckPuzzlePieceStatus(float wait) {
    co_await engine::Wait(wait);
    if (physics::Rigidbody* b = body())
        b->SetConstraints(physics::kFreezeRotation);
    if (currentlySelectedPuzzlePiece || inPosition.Value())
        co_return;
    Park();
}

void PuzzlePiece::Park() {
    Puzzle* b = board();
    if (b && b->dropPosition)
        transform().SetLocalPosition(b->dropPosition->localPosition());
    if (physics::Rigidbody* rb = body()) {
        rb->SetUseGravity(false);
        rb->SetKinematic(true);
        rb->SetVelocity(engine::Vector3::zero());
        rb->SetAngularVelocity(engine::Vector3::zero());
    }
    SetRenderer(false);
    // A server keeps thousands of parked pieces at the drop positions; none of them need to collide.
    SetCollider(false);
    parked_ = true;
    SetPickable(true);
}

void PuzzlePiece::SetPickable(bool on) {
    const SetupUI* setup = world().Shared<SetupUI>();
    const bool headset = setup && setup->inputDeviceType == Korvel::GameManager::InputDeviceType::XR;
    if (on && !headset)
        return;
    if (!pick_ && on) {
        pick_ = &world().CreateObject("Pick");
        pick_->SetLayer(puzzle::kPuzzleBoxContainerLayer);
        pick_->transform().SetParent(&transform(), false);
        auto& box = pick_->AddComponent<physics::BoxCollider>();
        box.SetSize(kPickSize);
        box.SetTrigger(true);
    }
    if (!pick_)
        return;
    // Sized in its board's units whatever the scale of the piece's mesh.
    const engine::Vector3 s = transform().localScale();
    if (on && s.x != 0 && s.y != 0 && s.z != 0)
        pick_->transform().SetLocalScale({1 / s.x, 1 / s.y, 1 / s.z});
    pick_->SetActive(on);
}

void PuzzlePiece::Drop() {
    StopMoving();
    StartParking(kDropWait);
}

void PuzzlePiece::Enable(const PuzzlePieceConfiguration& c) {
    // A new piece in hand starts still, whatever was steering the last one.
    StopMoving();
    try {
        Puzzle* b = board();
        if (puzzleConfig.useHighlight && b && b->highlightMaterial) {
            if (render::MeshRenderer* r = renderer())
                r->SetSharedMaterial(b->highlightMaterial);
        }
        if (!pieceSelectable)
            return;
        pieceEnabled = c.isPlayerPiece;
        if (physics::Rigidbody* rb = body()) {
            rb->SetUseGravity(c.gravity);
            rb->SetKinematic(c.isKinematic);
        }
        currentlySelectedPuzzlePiece = true;
        parked_ = false;
        SetPickable(false);
        StopRoutine(parking_);
        parking_ = 0;
        PuzzlePieceConfigServerRpc.Send(c.ownerId);
        SetRenderer(true);
        SetCollider(true);
        ResetLocationRotation(engine::Vector3::zero());
    } catch (const net::NetworkError& e) {
        engine::log::Warn("Enable: {}", e.what());
    }
}

void PuzzlePiece::DisableSelectorPiece() {
    StopMoving();
    if (inPosition.Value())
        return;
    StartParking(kParkWait);
    pieceEnabled = false;
    if (physics::Rigidbody* rb = body()) {
        rb->SetKinematic(false);
        rb->SetUseGravity(true);
    }
    SetRenderer(false);
}

void PuzzlePiece::ResetPuzzlePiece() {
    ResetPosition();
    ResetPuzzlePieceConfigurations();
}

void PuzzlePiece::ResetPuzzlePieceConfigurations() {
    pieceEnabled = false;
    pieceSelectable = false;
    if (physics::Rigidbody* rb = body()) {
        rb->SetKinematic(true);
        rb->SetUseGravity(false);
    }
    puzzlePieceSetTime = static_cast<float>(world().time().time);
}

void PuzzlePiece::ResetLocationRotation(engine::Vector3 position) {
    transform().SetRotation(startingRotation.Value());
    transform().SetLocalPosition({position.x, position.y, startingPosition.Value().z - kSelectedDepth});
}

void PuzzlePiece::ResetRotation(engine::Vector3 position, engine::Vector3 inset) {
    transform().SetRotation(startingRotation.Value());
    transform().SetLocalPosition({position.x, position.y, startingPosition.Value().z + inset.z});
}

void PuzzlePiece::ResetDropPosition() {
    if (physics::Rigidbody* rb = body()) {
        rb->SetUseGravity(false);
        rb->SetKinematic(true);
    }
    boundaryHit = false;
    transform().SetLocalPosition(engine::Vector3::zero());
}

void PuzzlePiece::CenterPuzzlePiece() {
    transform().SetLocalPosition({0, 0, transform().localPosition().z});
}

void PuzzlePiece::AddPuzzlePieceToSelector(PuzzlePiece& p) {
    // Through the owner's root as this process has it, with or without a registry record of it.
    BoardSeat* controller = ownerController();
    if (SeatDeck* deck = controller ? controller->Deck() : nullptr)
        deck->AddToDeck(p);
}

void PuzzlePiece::OnCollisionStay(const physics::Collision& collision) {
    if (collision.tag() == puzzle::kPuzzleBaseTag)
        pieceSelectable = true;
}

// ------------ appearance ------------

void PuzzlePiece::Render() {
    const std::string piece = prefabId.Value().str();
    const std::string puzz = puzzlePrefabId.Value().str();
    if (!piece.empty()) {
        try {
            const std::string path = puzzle::PieceMeshPath(puzz, piece);
            if (render::MeshRenderer* r = renderer()) {
                r->SetMesh(path);
                r->SetEnabled(true);
            }
            if (physics::MeshCollider* c = collider()) {
                c->SetSharedMesh(LoadCollisionMesh(world(), path));
                c->SetEnabled(true);
            }
        } catch (const std::exception& e) {
            engine::log::Error("Render {}/{}: {}", puzz, piece, e.what());
        }
        transform().SetLocalScale(engine::Vector3::Scale(startingScale.Value(), puzzleScale.Value()));
    } else {
        engine::log::Warn(
            "Mesh not mapped. Generate config and manually drag/drop mesh into configuration from "
            "Meshes/{}/{}",
            puzz, piece);
    }
    if (startingPosition.Value() != engine::Vector3::zero()) {
        transform().SetLocalPosition(startingPosition.Value());
        if (IsServer()) {
            const engine::Quaternion r = engine::Quaternion::Euler(startRotationVector3.Value());
            startingRotation = r;
            transform().SetLocalRotation(r);
        } else {
            transform().SetRotation(startingRotation.Value());
        }
    }
    if (physics::MeshCollider* c = collider())
        sharedMesh = c->sharedMesh();
    // A host is a client too: its pieces announce themselves like a remote client's, or its level would
    // never be activated.
    if (IsSpawned() && IsClient()) {
        net::NetworkManager* manager = networkManager();
        net::NetworkObject* local = manager ? manager->LocalPlayerObject() : nullptr;
        SeatRoot* root = local ? local->gameObject().GetComponent<SeatRoot>() : nullptr;
        if (root && root->SeatMatchId() == matchId.Value().str())
            AnnounceSpawnedServerRpc.Send(NetworkObjectId());
    }
}

void PuzzlePiece::UpdateTexture(const render::Texture& texture) {
    if (texture.empty())
        return;
    PuzzlePieceSelectable(true);
    if (render::MeshRenderer* r = renderer())
        r->material().SetTexture("_puzzleImage", texture);
    StartRoutine(Fader(1));
}

engine::Task<> PuzzlePiece::Fader(float fade) {
    float intensity = 0;
    SetupUI* setup = world().Shared<SetupUI>();
    const Mode m = setup ? setup->mode : puzzle::LevelMode(world());
    if (IsClient() && Korvel::RulesOf(m).battleLayout) {
        const bool serverOwnedOnClient = !IsServer() && IsOwnedByServer();
        const bool agentOnHost =
            IsHost() && ownerPooledObject && ownerPooledObject->type == PoolObjectTypes::Agent;
        if (serverOwnedOnClient || agentOnHost) {
            fade = kOpponentFade;
            intensity = kOpponentGlow;
        }
    }
    co_await engine::NextFrame();
    if (render::MeshRenderer* r = renderer()) {
        r->material().SetFloat("_alpha", fade);
        r->material().SetFloat("_intensity", intensity);
    }
}

void PuzzlePiece::PuzzlePieceSelectable(bool enabled) {
    SetRenderer(enabled);
    SetCollider(enabled);
}

void PuzzlePiece::OnInPositionChanged(bool, bool n) {
    if (!isActiveAndEnabled())
        return;
    try {
        const bool battleLayout = Korvel::RulesOf(puzzle::DeploymentMode(world())).battleLayout;
        render::MeshRenderer* shellRenderer =
            shell && !shell->destroyed() ? shell->GetComponent<render::MeshRenderer>() : nullptr;
        if (n) {
            if (shellRenderer) {
                BoardSeat* c = ownerController();
                shellRenderer->material().SetColor("_color", c ? c->SeatColor() : kShellYellow);
                shellRenderer->material().SetFloat("_intensity", kPlacedGlow);
            }
            if (IsClient() && !IsServer()) {
                net::NetworkManager* manager = networkManager();
                net::NetworkObject* local = manager ? manager->LocalPlayerObject() : nullptr;
                if (local && local->NetworkObjectId() == ownerId.Value())
                    return;
                if (battleLayout)
                    SetRenderer(false);
            }
        } else if (battleLayout) {
            if (shellRenderer) {
                shellRenderer->material().SetColor("_color", kShellYellow);
                shellRenderer->material().SetFloat("_intensity", kOutGlow);
            }
            SetRenderer(true);
        }
    } catch (const std::exception&) {
        // A shell or owner already gone: the visuals simply stay as they were.
    }
}

// ------------ remote ------------

namespace {
constexpr const char* kSetInPositionRpc = "SetPuzzlePieceInPositionServerRpc";
constexpr const char* kUpdateRpc = "UpdateServerPuzzlePieceServerRpc";
}  // namespace

void PuzzlePiece::OnSetInPosition(const net::RpcContext& context, bool i) {
    if (!puzzle::SenderOwns(*this, context, kSetInPositionRpc))
        return;
    if (context.senderClientId == 0) {
        SetPuzzlePieceInPosition(i);
        return;
    }
    if (i)
        RequestPlacement(context);
    else
        RequestKnockOut(context);
}

// A client places only its own pieces that are out of their places, and only where the server sees them:
// the server judges by the piece's replicated position, not by the client's word.
void PuzzlePiece::RequestPlacement(const net::RpcContext& context) {
    if (!board()) {
        puzzle::Refuse(*this, context, kSetInPositionRpc, "the piece has no board");
        return;
    }
    if (!puzzlebox.Value()) {
        puzzle::Refuse(*this, context, kSetInPositionRpc, "the piece never left its place");
        return;
    }
    if (inPosition.Value() || placementPending_) {
        puzzle::Refuse(*this, context, kSetInPositionRpc, "the piece is already placed");
        return;
    }
    if (LeftHome() && NearHome()) {
        AcceptPlacement();
        return;
    }
    placementPending_ = true;
    StartRoutine(AwaitPlacement(context.senderClientId));
}

engine::Task<> PuzzlePiece::AwaitPlacement(std::uint64_t senderClientId) {
    // Real time: a paused game still receives positions.
    const double until = world().time().unscaledTime + kPlacementGrace;
    while (world().time().unscaledTime < until) {
        co_await engine::NextFrame();
        if (!placementPending_)
            co_return;
        if (LeftHome() && NearHome()) {
            AcceptPlacement();
            co_return;
        }
    }
    placementPending_ = false;
    queuedScore_.reset();
    puzzle::Refuse(*this, net::RpcContext{senderClientId}, kSetInPositionRpc,
                   "the piece is far from its home");
}

void PuzzlePiece::AcceptPlacement() {
    placementPending_ = false;
    SetPuzzlePieceInPosition(true);
    awaitingScore_ = true;
    if (queuedScore_) {
        const auto [placer, boardPuzzleId] = *queuedScore_;
        queuedScore_.reset();
        awaitingScore_ = false;
        UpdateServerPuzzlePiece(placer, boardPuzzleId);
    }
}

// A client knocks its own pieces out only when its board is activated; every later knock-out (a pop, an
// opponent's placement) is the server's own, which the client only shows.
void PuzzlePiece::RequestKnockOut(const net::RpcContext& context) {
    Puzzle* b = board();
    if (!b || !b->isActivated.Value() || !inPosition.Value() || !movable.Value() || puzzlebox.Value()) {
        puzzle::Refuse(*this, context, kSetInPositionRpc, "not a knock-out at activation");
        return;
    }
    SetPuzzlePieceInPosition(false);
}

void PuzzlePiece::OnUpdateServerPuzzlePiece(const net::RpcContext& context, std::uint64_t passClientId,
                                            net::FixedString32 boardPuzzleId) {
    if (!puzzle::SenderOwns(*this, context, kUpdateRpc))
        return;
    if (context.senderClientId == 0) {
        UpdateServerPuzzlePiece(passClientId, boardPuzzleId);
        return;
    }
    // The placing player is the piece's owner; a client may not score for someone else.
    if (passClientId != ownerId.Value()) {
        puzzle::Refuse(*this, context, kUpdateRpc, "another player's id");
        return;
    }
    Puzzle* b = board();
    if (!b || b->puzzlePrefabId.Value() != boardPuzzleId) {
        puzzle::Refuse(*this, context, kUpdateRpc, "not the puzzle of the piece's board");
        return;
    }
    // Scores once per placement that the server carried out; the request may overtake the position.
    if (placementPending_ && !queuedScore_) {
        queuedScore_.emplace(passClientId, boardPuzzleId);
        return;
    }
    if (!awaitingScore_) {
        puzzle::Refuse(*this, context, kUpdateRpc, "no placement to score");
        return;
    }
    awaitingScore_ = false;
    UpdateServerPuzzlePiece(passClientId, boardPuzzleId);
}

void PuzzlePiece::OnResetConfigurations(const net::RpcContext& context) {
    if (puzzle::SenderOwns(*this, context, "ResetPuzzlePieceConfigurationsServerRpc"))
        ResetPuzzlePieceConfigurations();
}

void PuzzlePiece::OnPuzzlePieceConfig(const net::RpcContext& context, std::uint64_t owner) {
    if (!puzzle::SenderOwns(*this, context, "PuzzlePieceConfigServerRpc"))
        return;
    // A piece never changes hands: its owner may only confirm it.
    if (owner != ownerId.Value()) {
        puzzle::Refuse(*this, context, "PuzzlePieceConfigServerRpc", "another owner");
        return;
    }
    ownerId = owner;
}

void PuzzlePiece::OnResetPuzzlePiecePoint(const net::RpcContext& context, std::uint64_t networkObjectId,
                                          std::uint64_t clientId) {
    if (!puzzle::SenderOwns(*this, context, "ResetPuzzlePiecePointServerRpc"))
        return;
    if (clientId != ownerId.Value()) {
        puzzle::Refuse(*this, context, "ResetPuzzlePiecePointServerRpc", "another owner");
        return;
    }
    if (Puzzle* b = board())
        b->ResetPuzzlePiecePoint(ObjectId{networkObjectId}, owner());
}

void PuzzlePiece::OnAnnounceSpawned(const net::RpcContext& context, std::uint64_t spawnedNetworkObjectId) {
    if (!puzzle::SenderInMatch(*this, matchId.Value().str(), context, "AnnounceSpawnedServerRpc"))
        return;
    if (spawnedNetworkObjectId != NetworkObjectId()) {
        puzzle::Refuse(*this, context, "AnnounceSpawnedServerRpc", "not this piece");
        return;
    }
    if (MatchContext* levels = puzzle::Levels(world()))
        levels->SpawnedPooledObject(ObjectId{spawnedNetworkObjectId}, true);
}

void PuzzlePiece::OnHidePuzzlePiece(const net::RpcContext& context, std::uint64_t clientId) {
    if (clientId != context.senderClientId && context.senderClientId != 0) {
        puzzle::Refuse(*this, context, "HidePuzzlePieceServerRpc", "another client");
        return;
    }
    try {
        networkObject()->NetworkHide(clientId);
    } catch (const net::NetworkError& e) {
        engine::log::Warn("HidePuzzlePieceServerRpc: {}", e.what());
    }
}
