/*
 * Runs one player's or agent's board from spawn to despawn. On the server a spawn creates,
 * registers and activates the pieces; on the other side it collects the pieces already registered,
 * and both then request the picture that FillPuzzle puts on them. Activation knocks the movable
 * pieces off. From then on the match's piece list is the source of the score: scoring adds to it,
 * pops and resets take from it, and each such change recounts the score and retimes the popper.
 * Despawning undoes all this, so that the board can be set up anew.
 */
#include "puzzle/Puzzle.h"

#include "core/CanvasMessageType.h"
#include "core/GameUtils.h"
#include "core/ObjectPool.h"
#include "core/PuzzleSettings.h"
#include "core/SetupUI.h"
#include "puzzle/BoardSeat.h"
#include "puzzle/CompressedConfiguration.h"
#include "puzzle/MatchContext.h"
#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzleContext.h"
#include "puzzle/PuzzleJson.h"
#include "puzzle/PuzzleLayers.h"
#include "puzzle/PuzzlePiece.h"
#include "puzzle/RpcSenderCheck.h"
#include "puzzle/ScoreFormat.h"
#include "puzzle/ScoreManager.h"
#include "puzzle/Text3D.h"
#include "puzzle/WebMaster.h"

#include <engine/Log.h>
#include <engine/World.h>
#include <net/NetworkError.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>
#include <physics/MeshCollider.h>
#include <render/MeshRenderer.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr engine::Color kShellYellow{1, 0.9215686f, 0.0156863f, 1};
constexpr float kPercent = 100;
constexpr float kFillTenths = 10;

// Keeps only the sign of the piece's scale, so a mirrored piece gets a mirrored shell; zero counts
// as positive.
float SignedShellScale(float s) {
    return s < 0 ? -Puzzle::kShellScale : Puzzle::kShellScale;
}

// Records can outlive their objects, so callers must expect null and skip the record.
PuzzlePiece* PieceOf(const PooledObject* r) {
    if (!r || !r->networkObject || r->networkObject->gameObject().destroyed())
        return nullptr;
    return r->networkObject->gameObject().GetComponent<PuzzlePiece>();
}

}  // namespace

// ------------ life cycle ------------

void Puzzle::Awake() {
    // The values set on the board are remembered here, because InitializePuzzle overwrites them
    // with the asset's and HandlePopperSpeed keeps moving popperSpeed; DisablePuzzle puts them
    // back.
    _popperSpeed = popperSpeed;
    _popperSpeedIncrement = popperSpeedIncrement;
    _popperSpeedMin = popperSpeedMin;
    _popperSpeedMax = popperSpeedMax;
    if (MatchContext* levels = puzzle::Levels(world()))
        levels->RegisterBoard(*this);
    activatedSubscription_ =
        isActivated.OnValueChanged.Subscribe([this](bool o, bool n) { OnActivatedChanged(o, n); });
}

void Puzzle::Start() {
    // Applies to pure clients. Without a SetupUI in the World the score stays visible.
    if (IsClient() && !IsServer() && scoreText) {
        SetupUI* setup = world().Shared<SetupUI>();
        scoreText->gameObject().SetActive(!setup || setup->displayScore);
    }
}

void Puzzle::OnDestroy() {
    // The handler captures this board, so it is dropped before the board goes away.
    activatedSubscription_.Reset();
    if (MatchContext* levels = puzzle::Levels(world()))
        levels->UnregisterBoard(*this);
}

void Puzzle::OnNetworkSpawn() {
    // The set-up reads the match id, owner id, puzzle id and configuration, so these must hold
    // their values before the board is spawned.
    InitializePuzzle();
}

void Puzzle::OnNetworkDespawn() {
    DisablePuzzle();
}

// ------------ derived ------------

const PuzzleConfiguration& Puzzle::puzzleConfiguration() {
    // Unpacked on first use and kept until DisablePuzzle drops it; a configuration assigned in
    // between is not noticed.
    if (!_puzzleConfiguration)
        _puzzleConfiguration = puzzle::DecompressConfiguration(configuration.Value().str());
    return *_puzzleConfiguration;
}

const PuzzScriptable* Puzzle::puzzScriptable() {
    const std::string id = puzzlePrefabId.Value().str();
    // The asset is reloaded only when the id differs from the one last loaded. An empty result is
    // remembered too, so the load is not repeated for the same id.
    if (id != _puzzlePrefabId) {
        _puzzScriptable = puzzle::LoadPuzzScriptable(world().resourceRoot(), id);
        _puzzlePrefabId = id;
    }
    return _puzzScriptable ? &*_puzzScriptable : nullptr;
}

BoardSeat* Puzzle::puzzlerController() {
    return puzzle::OwnerController(world(), FindOwnerRecord(), puzzleOwnerId.Value());
}

PooledObject* Puzzle::FindOwnerRecord() {
    // Looked up each time: records and their objects may be gone (a player who left, a World closing).
    puzzleOwnerPooledObject = nullptr;
    MatchContext* levels = puzzle::Levels(world());
    if (!levels)
        return nullptr;
    // The owner id also finds the board, its pieces and seats outside this match, hence the test
    // of both match and kind. The first seat in arrival order is taken.
    for (PooledObject* r : levels->pooledObjects().ByOwner(owner())) {
        if (r->matchId == matchId.Value().str() &&
            (r->type == PoolObjectTypes::Player || r->type == PoolObjectTypes::Agent)) {
            puzzleOwnerPooledObject = r;
            break;
        }
    }
    return puzzleOwnerPooledObject;
}

const PuzzleInformation* Puzzle::currentPuzzle() {
    const auto& scenes = puzzleConfiguration().sceneInformation;
    // Both indexes are replicated values and are checked against the configuration at hand; out of
    // range gives null, which RequestImage reports as an error.
    const int s = currentSceneIndex.Value(), p = currentPuzzleIndex.Value();
    if (s < 0 || s >= static_cast<int>(scenes.size()))
        return nullptr;
    const auto& puzzles = scenes[s].puzzles;
    if (p < 0 || p >= static_cast<int>(puzzles.size()))
        return nullptr;
    return &puzzles[p];
}

Match* Puzzle::FindMatch() const {
    // Null also while the match's level is not loaded yet, so callers treat a missing match as
    // nothing to do.
    MatchContext* levels = puzzle::Levels(world());
    return levels ? levels->RunningMatch(matchId.Value().str()) : nullptr;
}

// ------------ set-up ------------

void Puzzle::InitializePuzzle() {
    // Does nothing without level management. The server branch throws if the puzzle has no asset,
    // because pieces, scale and popper timing all come from it.
    MatchContext* levels = puzzle::Levels(world());
    if (!levels)
        return;
    const std::string match = matchId.Value().str();
    Match* m = FindMatch();
    // Shows the score the owner brings along before this board's pieces are entered; without a
    // running match or a score entry it has no effect.
    UpdateClientScore(m, owner());
    FindOwnerRecord();

    if (IsServer()) {
        const PuzzScriptable* asset = puzzScriptable();
        if (!asset)
            throw std::runtime_error("no puzzle asset for \"" + puzzlePrefabId.Value().str() + "\"");
        const Puzz& puzz = asset->puzzle;
        popperSpeed = puzz.popperSpeed;
        popperSpeedIncrement = puzz.popperSpeedIncrement;
        popperSpeedMin = puzz.popperSpeedMin;
        popperSpeedMax = puzz.popperSpeedMax;
        transform().SetLocalScale(puzz.puzzleScale);

        const bool training = levels->LevelTrainingMode() != Korvel::GameManager::TrainingMode::DISABLED;
        std::vector<PooledObject*> owners;
        // Gathers the seats this board is filled for. During training a player's seat is left out,
        // so only an agent's board receives pieces.
        for (PooledObject* r : levels->pooledObjects().InMatch(match)) {
            if (r->ownerId != owner())
                continue;
            if (r->type == PoolObjectTypes::Agent || (!training && r->type == PoolObjectTypes::Player))
                owners.push_back(r);
        }
        // The share of movable pieces comes from the first puzzle of the first scene, whatever the
        // current indexes say; a configuration without one falls back to the default of
        // PuzzleInformation.
        const auto& scenes = puzzleConfiguration().sceneInformation;
        const float fill = scenes.empty() || scenes.front().puzzles.empty()
                               ? PuzzleInformation{}.fillPercentage
                               : scenes.front().puzzles.front().fillPercentage;
        for (PooledObject* owner : owners) {
            // In a battle layout each board takes the first position; otherwise its counter picks
            // one. A counter beyond the list leaves the board where it is.
            const size_t slot =
                Korvel::RulesOf(puzzle::DeploymentMode(world())).battleLayout ? 0 : counter.Value();
            if (slot < puzzlePositions.size())
                transform().SetLocalPosition(puzzlePositions[slot]);
            // Creation must come first: activation finds the pieces through the records that
            // creation registers. The factor of ten turns the configured fill into percent, so 5
            // becomes 50.
            CreatePuzzlePieces(owner->ownerId, PoolObjectTypes::Puzzle, matchId.Value(), *asset);
            ActivatePuzzlePieces(fill * kFillTenths, owner->ownerId);
            // On a dedicated server an agent's board counts as spawned at once, without waiting
            // for a client's announcement.
            if (!IsHost() && owner->type == PoolObjectTypes::Agent) {
                for (PooledObject* r : levels->pooledObjects().ByOwner(owner->ownerId)) {
                    if (r->type == PoolObjectTypes::Puzzle && r->networkObject == networkObject())
                        r->spawned = true;
                }
            }
        }
    } else if (m) {
        // The server enters pieces into its match in ActivatePuzzlePieces; this side builds its
        // own list from the registered pieces, so that UpdateClientScore has something to add up.
        for (PooledObject* r : levels->GetPooledObjects(PoolObjectTypes::PuzzlePiece, match)) {
            if (PuzzlePiece* piece = PieceOf(r))
                m->puzzlePieces.push_back(
                    {r->ownerId, ObjectId{piece->NetworkObjectId()}, piece->point.Value()});
        }
    }
    RequestImage();
    // The level is set up: "Creating Match..." gives way on the player's canvas (nothing on a server).
    levels->DisplayCanvasMessage("", CanvasMessageType::ACTION);
}

void Puzzle::RequestImage() {
    // Takes one of three ways: the shared loader, the fallback picture, or an error line. The line
    // carries the configuration when the current indexes select no puzzle, or the exception's text
    // when something on the way threw.
    std::string text;
    try {
        if (const PuzzleInformation* current = currentPuzzle()) {
            if (WebMaster* loader = WebMaster::SharedInstance()) {
                // A dedicated server shows no picture; it still fills the board with the clear one.
                if (IsServer() && !IsHost())
                    loader->GetClearPicture(current->textureURL, matchId.Value(), puzzleOwnerId.Value());
                else
                    loader->GetPuzzleTexture(current->textureURL, matchId.Value(), puzzleOwnerId.Value());
                return;
            }
            // A World without a loader takes the fallback picture, a frame later so that the pieces
            // spawned with the board are there to be dressed.
            boardTasks_.push_back(StartRoutine([](Puzzle* self) -> engine::Task<> {
                // The board is passed as a parameter instead of a capture: the lambda is a
                // temporary that is gone when the coroutine resumes, while parameters are copied
                // into its frame.
                co_await engine::NextFrame();
                self->FillPuzzle(render::Texture{nullptr, std::string(puzzle::kFallbackImage)});
            }(this)));
            return;
        }
        text = puzzle::WritePuzzleConfiguration(puzzleConfiguration());
    } catch (const std::exception& e) {
        text = e.what();
    }
    engine::log::Error("puzzleConfiguration is {}", text);
}

// Builds one piece per layout entry, in layout order, and registers each. The pieces are not
// spawned here; ActivatePuzzlePieces does that, after their values are filled in.
void Puzzle::CreatePuzzlePieces(ObjectId ownerId, PoolObjectTypes, const net::FixedString64& match,
                                const PuzzScriptable& asset) {
    MatchContext* levels = puzzle::Levels(world());
    ObjectPool* pool = world().Shared<ObjectPool>();
    if (!levels || !pool || !levels->PuzzlePoints())
        throw std::runtime_error("CreatePuzzlePieces: level management, object pool or point table missing");
    const Puzz& puzz = asset.puzzle;
    for (const PuzzPiece& e : puzz.puzzPieces) {
        // Points come from the shared table, matched by piece id; the point written in the layout
        // itself is ignored. A piece without an entry stops the set-up, since it could not be
        // scored.
        auto entry = std::find_if(levels->PuzzlePoints()->puzzle.puzzPieces.begin(),
                                  levels->PuzzlePoints()->puzzle.puzzPieces.end(),
                                  [&](const PuzzPiece& p) { return p.prefabId == e.prefabId; });
        if (entry == levels->PuzzlePoints()->puzzle.puzzPieces.end())
            throw std::runtime_error("no point entry for piece \"" + e.prefabId + "\"");
        net::NetworkObject* o = pool->GetNetworkObject(std::string(puzzle::kPuzzlePieceTemplate));
        PuzzlePiece* piece = o ? o->gameObject().GetComponent<PuzzlePiece>() : nullptr;
        if (!piece)
            throw std::runtime_error("CreatePuzzlePieces: no \"Puzzle Piece\" template");
        piece->prefabId = net::FixedString32(e.prefabId);
        piece->startingPosition = e.position;
        piece->startingRotation = engine::Quaternion::Euler(e.rotation);
        piece->startingScale = e.scale;
        piece->puzzleScale = puzz.puzzleScale;
        piece->startRotationVector3 = e.rotation;
        piece->puzzlePrefabId = net::FixedString32(puzz.prefabId);
        piece->point = entry->point;
        piece->ownerId = puzzleOwnerId.Value();
        piece->matchId = match;
        // Pieces of different boards never push each other; the owner id is unique on the server.
        if (auto* collider = piece->gameObject().GetComponent<physics::MeshCollider>())
            collider->SetCollisionGroup(puzzleOwnerId.Value());
        // The piece is attached without keeping its world pose, so its home position and rotation
        // count relative to the board.
        piece->gameObject().transform().SetParent(&transform(), false);
        piece->Render();
        // The board's list holds each piece once, even if the pool hands out one that is already
        // in it.
        if (std::find(puzzle.begin(), puzzle.end(), piece) == puzzle.end())
            puzzle.push_back(piece);
        PooledObject record;
        record.networkObject = o;
        record.type = PoolObjectTypes::PuzzlePiece;
        record.prefabId = e.prefabId;
        record.ownerId = ownerId;
        record.matchId = match.str();
        record.spawned = false;
        levels->AddPooledObject(std::move(record));
    }
}

// Decides which of the owner's pieces are movable, spawns those not yet spawned and enters every
// piece into the match's list, movable or not. The percentage runs from 0 to 100.
void Puzzle::ActivatePuzzlePieces(float completeFillPercentage, ObjectId ownerId) {
    MatchContext* levels = puzzle::Levels(world());
    Match* m = FindMatch();
    const std::string match = matchId.Value().str();
    std::vector<PooledObject*> records;
    for (PooledObject* r : levels->GetPooledObjects(PoolObjectTypes::PuzzlePiece, match)) {
        if (r->ownerId == ownerId)
            records.push_back(r);
    }
    // The seat decides who will own the spawned pieces. If several records fit, the last one
    // counts; if none does, the server keeps the pieces.
    PooledObject* ownerRecord = nullptr;
    for (PooledObject* r : levels->pooledObjects().InMatch(match)) {
        if (r->ownerId == ownerId &&
            (r->type == PoolObjectTypes::Player || r->type == PoolObjectTypes::Agent))
            ownerRecord = r;
    }
    // Counts the owner's records; with none the loop below does not run, so the division by n is
    // not reached with zero.
    const float n = static_cast<float>(records.size());
    const int limit = Korvel::PuzzleSettings::maxPuzzlePiecesToEnable();
    int k = 0;
    const Korvel::ActivationFill fill = Korvel::RulesOf(levels->LevelMode()).activationFill;
    for (PooledObject* r : records) {
        PuzzlePiece* piece = PieceOf(r);
        if (!piece)
            continue;
        // Takes pieces from the front of the list until the share is reached, rounding up: 30
        // percent of 8 pieces accepts at 0, 12.5 and 25 and stops at 37.5, giving 3 pieces. The
        // piece limit can end it sooner. Since k grows only with a choice, no piece is chosen
        // after the first refusal.
        const bool chosen = completeFillPercentage > (static_cast<float>(k) / n) * kPercent && k < limit;
        switch (fill) {
            case Korvel::ActivationFill::Share:
                if (chosen) {
                    piece->movable = true;
                    ++k;
                }
                break;
            case Korvel::ActivationFill::All:
                piece->movable = true;
                break;
            case Korvel::ActivationFill::ByName:
                if (chosen) {
                    // Marks every piece of this board with that name, so k counts picks here, and
                    // pieces sharing a name become movable together.
                    UpdatePuzzlePieceAttributes(piece->gameObject().name());
                    ++k;
                }
                break;
        }
        piece->Activate(puzzleConfiguration());
        net::NetworkObject* o = r->networkObject;
        if (!o->IsSpawned()) {
            // The visibility check answers false for whichever client it is asked about, so
            // spawning alone does not show the piece to clients.
            o->CheckObjectVisibility = [](std::uint64_t) { return false; };
            try {
                // A player's pieces belong to his client, an agent's to the server. A failed spawn
                // is logged and the remaining pieces are still handled.
                if (ownerRecord && ownerRecord->type == PoolObjectTypes::Player)
                    o->SpawnWithOwnership(ownerRecord->clientId.value());
                else
                    o->Spawn();
            } catch (const net::NetworkError& e) {
                engine::log::Warn("ActivatePuzzlePieces: {}", e.what());
            }
        }
        // Comes after the spawn because that is when the object gets its id, and the id is what
        // later removals look for.
        if (m)
            m->puzzlePieces.push_back({ownerId, ObjectId{piece->NetworkObjectId()}, piece->point.Value()});
    }
}

void Puzzle::UpdatePuzzlePieceAttributes(const std::string& puzzlePieceName) {
    // Touches this board's own pieces only: other boards of the match can hold pieces of the same
    // name.
    MatchContext* levels = puzzle::Levels(world());
    for (PooledObject* r : levels->GetPooledObjects(PoolObjectTypes::PuzzlePiece, matchId.Value().str())) {
        PuzzlePiece* piece = PieceOf(r);
        if (piece && r->ownerId == owner() && piece->gameObject().name() == puzzlePieceName)
            piece->movable = true;
    }
}

// Dresses the board's pieces with the picture. Each piece is sent home before its shell is made,
// because the shell copies the piece's pose at that moment and thereby marks the home place.
void Puzzle::FillPuzzle(const render::Texture& texture) {
    // Set here as well as in InitializePuzzle, since only the server's branch sets it there;
    // without an asset the scale stays as it is.
    if (const PuzzScriptable* asset = puzzScriptable())
        transform().SetLocalScale(asset->puzzle.puzzleScale);
    puzzleTexture = texture;
    MatchContext* levels = puzzle::Levels(world());
    for (PooledObject* r : levels->GetPooledObjects(PoolObjectTypes::PuzzlePiece, matchId.Value().str())) {
        PuzzlePiece* piece = PieceOf(r);
        if (!piece || r->ownerId != owner())
            continue;
        piece->UpdateTexture(texture);
        piece->ResetPosition();
        piece->Activate(puzzleConfiguration());
        if (piece->gameObject().CompareTag(puzzle::kPuzzlePieceTag))
            CreatePuzzlePieceShell(*piece);
    }
    // Tells the server that this client has the board ready, which sets spawned on the board's
    // record. A host is itself the server and sends nothing.
    if (!IsServer())
        AnnounceSpawnedServerRpc.Send(NetworkObjectId());
}

// Makes the outline at the piece's home place, with the piece's mesh, and then the peek copy. A
// board without a shell parent gets neither.
void Puzzle::CreatePuzzlePieceShell(PuzzlePiece& p) {
    if (!puzzleShell)
        return;
    engine::GameObject& shell = world().CreateObject(p.prefabId.Value().str() + "_shell");
    p.shell = &shell;
    shell.transform().SetParent(&puzzleShell->transform(), false);
    shell.SetTag(std::string(puzzle::kPuzzleShellTag));
    shell.SetLayer(puzzle::kPuzzleShellLayer);
    const engine::Vector3 s = p.transform().localScale();
    // Set as a world position after the parent is attached, so that the shell sits on the piece,
    // moved by the shell depth along the world's z axis.
    shell.transform().SetPosition(p.transform().position() + engine::Vector3{0, 0, PuzzlePiece::kShellDepth});
    shell.transform().SetRotation(p.transform().rotation());
    shell.transform().SetLocalScale({SignedShellScale(s.x), SignedShellScale(s.y), SignedShellScale(s.z)});
    auto& renderer = shell.AddComponent<render::MeshRenderer>();
    if (auto* pieceRenderer = p.gameObject().GetComponent<render::MeshRenderer>())
        renderer.SetMesh(pieceRenderer->mesh());
    renderer.SetCastShadows(true);
    renderer.SetSharedMaterial(shellMaterial ? shellMaterial : std::make_shared<render::Material>("shell"));
    // Yellow is the colour unless the deployment's rules ask for seat colours; a board whose
    // controller is not found keeps yellow even then.
    engine::Color color = kShellYellow;
    if (!Korvel::RulesOf(puzzle::DeploymentMode(world())).yellowShells) {
        if (BoardSeat* c = puzzlerController())
            color = c->SeatColor();
    }
    renderer.material().SetColor("_color", color);
    // A trigger reports overlaps without pushing, so a piece can move into its place. The
    // collision group is the owner id, the same number CreatePuzzlePieces gives the pieces.
    auto& collider = shell.AddComponent<physics::MeshCollider>();
    collider.SetConvex(true);
    collider.SetTrigger(true);
    collider.SetCollisionGroup(puzzleOwnerId.Value());
    collider.SetSharedMesh(p.sharedMesh);
    CreatePuzzlePiecePeek(p);
}

void Puzzle::CreatePuzzlePiecePeek(PuzzlePiece& p) {
    // A peek copy is made only where the local player's root object is the board's owner; other
    // boards, and a process without a local player, get none.
    net::NetworkManager* manager = networkManager();
    net::NetworkObject* local = manager ? manager->LocalPlayerObject() : nullptr;
    if (!local || local->NetworkObjectId() != puzzleOwnerId.Value() || !peekShell)
        return;
    MatchContext* levels = puzzle::Levels(world());
    // Training runs get no peek copies either.
    if (levels && levels->LevelTrainingMode() != Korvel::GameManager::TrainingMode::DISABLED)
        return;
    engine::GameObject& peek = world().CreateObject(p.gameObject().name() + "_peek");
    peek.SetLayer(puzzle::kPuzzlePeekLayer);
    peek.transform().SetParent(&peekShell->transform(), false);
    peek.transform().SetPosition(p.transform().position());
    peek.transform().SetRotation(p.transform().rotation());
    const engine::Vector3 s = p.transform().localScale();
    peek.transform().SetLocalScale({SignedShellScale(s.x), SignedShellScale(s.y), SignedShellScale(s.z)});
    auto& renderer = peek.AddComponent<render::MeshRenderer>();
    renderer.SetCastShadows(false);
    // Mesh and material are those of the piece, so the copy shows the same part of the picture.
    if (auto* pieceRenderer = p.gameObject().GetComponent<render::MeshRenderer>()) {
        renderer.SetMesh(pieceRenderer->mesh());
        renderer.SetSharedMaterial(pieceRenderer->sharedMaterial());
    }
}

void Puzzle::OnActivatedChanged(bool o, bool n) {
    // Only the change from off to on counts; DisablePuzzle switching the board off passes through
    // here without effect.
    if (o || !n)
        return;
    // A playing client arranges the boards from his own point of view: his own takes position 0
    // and the others 1, 2 and so on in the order they are found. Boards beyond the list of
    // positions stay where they are.
    if (IsClient() && !IsHost() && IsOwner()) {
        size_t next = 1;
        for (engine::GameObject* board : world().FindWithTag(puzzle::kPuzzleTag)) {
            auto* b = board->GetComponent<Puzzle>();
            if (!b || puzzlePositions.empty())
                continue;
            if (b->IsOwner())
                board->transform().SetLocalPosition(puzzlePositions[0]);
            else if (next < puzzlePositions.size())
                board->transform().SetLocalPosition(puzzlePositions[next++]);
        }
    }
    // The handler runs wherever the board exists, and this test leaves the knocking-off to the one
    // process that owns it.
    if (IsOwner()) {
        std::vector<PooledObject*> mine;
        for (PooledObject* r :
             puzzle::Levels(world())->GetPooledObjects(PoolObjectTypes::PuzzlePiece, matchId.Value().str())) {
            if (r->ownerId == owner())
                mine.push_back(r);
        }
        Explode(mine);
    }
}

void Puzzle::CheckPuzzlePiecePositions() {
    // At least one piece must have puzzlebox set, which also rules out an empty list, for which
    // the all_of below would be true. Once the board is finished the test is not repeated.
    const bool anyLeft =
        std::any_of(puzzle.begin(), puzzle.end(), [](PuzzlePiece* p) { return p->puzzlebox.Value(); });
    if (!anyLeft || allPiecesInPosition.Value())
        return;
    allPiecesInPosition =
        std::all_of(puzzle.begin(), puzzle.end(), [](PuzzlePiece* p) { return p->inPosition.Value(); });
    if (!allPiecesInPosition.Value())
        return;
    // The first finished board finishes the match: the flag is carried to every other spawned
    // board. Boards that already have it are left alone.
    for (PooledObject* r :
         puzzle::Levels(world())->GetPooledObjects(PoolObjectTypes::Puzzle, matchId.Value().str())) {
        if (!r->networkObject || !r->networkObject->IsSpawned())
            continue;
        if (auto* b = r->networkObject->gameObject().GetComponent<Puzzle>();
            b && !b->allPiecesInPosition.Value())
            b->allPiecesInPosition = true;
    }
}

void Puzzle::DisablePuzzle() {
    // Undoes InitializePuzzle. The match id and owner id are needed to find the records and the
    // seat, so the replicated values are cleared at the very end.
    MatchContext* levels = puzzle::Levels(world());
    if (IsServer())
        isActivated = false;
    std::vector<PooledObject*> records;
    if (levels) {
        for (PooledObject* r :
             levels->GetPooledObjects(PoolObjectTypes::PuzzlePiece, matchId.Value().str())) {
            if (r->ownerId == owner())
                records.push_back(r);
        }
    }
    // Goes before the clearing as well, since the deck is reached through the owner's record.
    DisablePuzzlePieceSelector();
    for (PooledObject* r : records) {
        // Only the server despawns. The record is removed on either side, even if despawning
        // failed, so that no record of this board's pieces stays behind.
        if (IsServer() && r->networkObject && r->networkObject->IsSpawned()) {
            try {
                r->networkObject->Despawn(true);
            } catch (const net::NetworkError& e) {
                engine::log::Warn("DisablePuzzle: {}", e.what());
            }
        }
        levels->RemovePooledObject(r);
    }
    for (engine::GameObject* parent : {puzzleShell, peekShell}) {
        // A closing World may have destroyed the template's children first.
        const auto& kids = transform().children();
        // Compares addresses without following the pointer: a parent that is no longer among the
        // board's children may be gone already and is skipped.
        if (!parent || std::none_of(kids.begin(), kids.end(),
                                    [&](engine::Transform* t) { return &t->gameObject() == parent; }))
            continue;
        for (engine::Transform* child : parent->transform().children())
            world().Destroy(child->gameObject());
    }
    for (engine::RoutineId id : popperTasks_)
        StopRoutine(id);
    popperTasks_.clear();
    StopAllRoutines();
    boardTasks_.clear();
    puzzle.clear();
    // Dropped so that the next use of the board unpacks its new configuration.
    _puzzleConfiguration.reset();
    puzzleOwnerPooledObject = nullptr;
    // Back to the values saved in Awake, whatever the asset and the scoring made of them.
    popperSpeed = _popperSpeed;
    popperSpeedIncrement = _popperSpeedIncrement;
    popperSpeedMin = _popperSpeedMin;
    popperSpeedMax = _popperSpeedMax;
    // The replicated values are the server's to write; clients leave them alone.
    if (IsServer()) {
        configuration = net::FixedString4096{};
        puzzleOwnerId = 0;
        allPiecesInPosition = false;
        isActivated = false;
        currentPuzzleIndex = 0;
        currentSceneIndex = 0;
        matchId = net::FixedString64{};
        puzzlePrefabId = net::FixedString32{};
    }
}

// ------------ popper and removal ------------

void Puzzle::Explode(const std::vector<PooledObject*>& pooledObjects) {
    // Throws off the movable pieces and takes each from the match's list, directly on the server
    // and by request elsewhere. Neither way recounts the score or retimes the popper.
    for (PooledObject* r : pooledObjects) {
        PuzzlePiece* piece = PieceOf(r);
        if (!piece || !piece->movable.Value())
            continue;
        piece->Explode(PuzzlePiece::kActivationForce);
        if (IsServer())
            RemovePuzzlePiece(r->ownerId, ObjectId{piece->NetworkObjectId()});
        else
            RemovePuzzlePieceServerRpc.Send(r->ownerId.value(), piece->NetworkObjectId());
    }
    // Starts the deck on one side only: on the server for a board it owns itself, such as an
    // agent's or the host's, and on the client for a player's board.
    if ((IsServer() && IsOwnedByServer()) || (!IsServer() && !IsOwnedByServer()))
        boardTasks_.push_back(StartRoutine(EnablePuzzlePieceSelector(selectorWait)));
}

engine::Task<> Puzzle::EnablePuzzlePieceSelector(float wait) {
    co_await engine::Wait(wait);
    // Looked up after the wait, because the owner may have left in the meantime; then nothing is
    // opened.
    PooledObject* owner = FindOwnerRecord();
    if (!owner || !owner->networkObject || owner->networkObject->gameObject().destroyed())
        co_return;
    if (auto* selector = owner->networkObject->gameObject().GetComponentInChildren<SeatDeck>(true))
        selector->InitPuzzlePieceSelector(matchId.Value().str());
}

void Puzzle::DisablePuzzlePieceSelector() {
    PooledObject* owner = FindOwnerRecord();
    if (!owner || !owner->networkObject || owner->networkObject->gameObject().destroyed())
        return;
    if (auto* selector = owner->networkObject->gameObject().GetComponentInChildren<SeatDeck>(true))
        selector->ResetPuzzlePieceSelector();
}

// Popper speed is a waiting time in seconds, so scoring shortens it and losing a piece lengthens
// it. With an increment of 0.15 and a controller speed of 0, a wait of 4 becomes 3.85 after ADD
// and 4.15 after REMOVE. A faster controller makes both steps larger.
void Puzzle::HandlePopperSpeed(PuzzlePiecePointType type) {
    BoardSeat* controller = puzzlerController();
    const float speed = controller ? controller->MoveSpeed() : 0;
    if (!Korvel::RulesOf(puzzle::LevelMode(world())).timedPopper)
        return;
    const float step = popperSpeedIncrement + speed / kSpeedStepDivisor;
    popperSpeed += type == PuzzlePiecePointType::ADD ? -step : step;
    // Keeps the wait within the puzzle's limits, which must be in order, minimum first, for clamp
    // to be defined.
    popperSpeed = std::clamp(popperSpeed, popperSpeedMin, popperSpeedMax);
    // Each change starts the countdown over with the new wait; time already waited is lost.
    StartPopper(popperSpeed);
}

void Puzzle::StartPopper(float wait) {
    // Stops the earlier countdowns so that they do not pop alongside the new one. A pop leads here
    // from within PuzzlePiecePopper, whose own id is then among those stopped.
    for (engine::RoutineId id : popperTasks_)
        StopRoutine(id);
    popperTasks_.clear();
    if (engine::RoutineId id = StartRoutine(PuzzlePiecePopper(wait)))
        popperTasks_.push_back(id);
}

engine::Task<> Puzzle::PuzzlePiecePopper(float wait) {
    co_await engine::Wait(wait);
    // Pops are decided on the server; elsewhere the countdown ends without effect.
    if (!IsServer())
        co_return;
    PopPuzzlePiece();
    // The pop restarted the popper through HandlePopperSpeed(REMOVE); this successor keeps the chain
    // going if that did not happen (a pop that found nothing). The first to fire stops the other.
    const bool anyInPosition =
        std::any_of(puzzle.begin(), puzzle.end(), [](PuzzlePiece* p) { return p->inPosition.Value(); });
    if (anyInPosition) {
        // Waits the current popperSpeed, which the pop may just have changed, and not the wait
        // this round began with. With no piece in position the chain ends until the next score
        // starts it again.
        if (engine::RoutineId id = StartRoutine(PuzzlePiecePopper(popperSpeed)))
            popperTasks_.push_back(id);
    }
}

void Puzzle::PopPuzzlePiece() {
    // A finished board loses no more pieces.
    if (allPiecesInPosition.Value())
        return;
    // Shuffles a copy, so that the board's own list keeps its order; the first piece in position
    // then is a random one among those in place.
    std::vector<PuzzlePiece*> deck = puzzle;
    Korvel::GameUtils::Shuffle(deck);
    auto it = std::find_if(deck.begin(), deck.end(), [](PuzzlePiece* p) { return p->inPosition.Value(); });
    if (it == deck.end())
        return;
    PuzzlePiece* piece = *it;
    // The piece reacts first, and the match's list and the score follow.
    piece->PopPuzzlePiece(puzzleOwnerId.Value());
    RemovePuzzlePiece(piece, owner(), ObjectId{piece->NetworkObjectId()});
}

void Puzzle::RemovePuzzlePiece(ObjectId ownerId, ObjectId networkObjectId) {
    // Removes the entry and nothing more; score and popper are the caller's matter. An unknown
    // piece or a missing match is ignored, so a repeated removal does no harm.
    Match* m = FindMatch();
    if (!m)
        return;
    auto& list = m->puzzlePieces;
    auto it = std::find_if(list.begin(), list.end(), [&](const MatchPuzzlePiece& p) {
        return p.ownerId == ownerId && p.networkObjectId == networkObjectId;
    });
    if (it != list.end())
        list.erase(it);
}

void Puzzle::RemovePuzzlePiece(PuzzlePiece*, ObjectId ownerId, ObjectId networkObjectId) {
    Match* m = FindMatch();
    if (!m)
        return;
    std::lock_guard lock(matchLock);
    auto& list = m->puzzlePieces;
    // Asked before the removal, which may take the owner's last entry. An owner who had no entry
    // at all leaves the popper's timing as it is.
    const bool hasOwner = std::any_of(list.begin(), list.end(),
                                      [&](const MatchPuzzlePiece& p) { return p.ownerId == ownerId; });
    RemovePuzzlePiece(ownerId, networkObjectId);
    // The piece's own knock-out may have taken the owner's last record already: his score is then 0, and
    // it must say so before the level's result is counted.
    UpdateClientScore(m, ownerId);
    if (hasOwner)
        HandlePopperSpeed(PuzzlePiecePointType::REMOVE);
}

void Puzzle::ResetPuzzlePiecePoint(ObjectId networkObjectId, ObjectId ownerId) {
    engine::log::Info("ResetPuzzlePiecePoint");
    Match* m = FindMatch();
    if (!m)
        return;
    auto& list = m->puzzlePieces;
    auto it = std::find_if(list.begin(), list.end(), [&](const MatchPuzzlePiece& p) {
        return p.ownerId == ownerId && p.networkObjectId == networkObjectId;
    });
    // An unknown piece ends it here, so a second reset of the same piece neither lengthens the
    // wait again nor recounts.
    if (it == list.end())
        return;
    list.erase(it);
    HandlePopperSpeed(PuzzlePiecePointType::REMOVE);
    UpdateClientScore(m, ownerId);
}

// ------------ scoring ------------

void Puzzle::ScorePuzzlePiece(PuzzlePiece& puzzlePiece, ObjectId ownerId, ObjectId networkObjectId) {
    Match* m = FindMatch();
    if (!m)
        return;
    std::lock_guard lock(matchLock);
    auto& list = m->puzzlePieces;
    // A piece already listed is not added twice, so reporting it again cannot raise the score. The
    // wait is shortened in either case.
    const bool known = std::any_of(list.begin(), list.end(), [&](const MatchPuzzlePiece& p) {
        return p.ownerId == ownerId && p.networkObjectId == networkObjectId;
    });
    if (!known)
        list.push_back({ownerId, networkObjectId, puzzlePiece.point.Value()});
    UpdateClientScore(m, ownerId);
    HandlePopperSpeed(PuzzlePiecePointType::ADD);
}

void Puzzle::UpdateClientScore(Match* match, ObjectId ownerId) {
    ScoreManager* scores = puzzle::Scores(world());
    if (!match || !scores)
        return;
    Scoreboard* board = scores->GetScoreboard(match->matchId);
    Score* score = board ? board->Find(ownerId) : nullptr;
    if (!score)
        return;
    // Counted afresh from the match's list on each call, so the score cannot drift from the
    // pieces. Entries of 1000 and 500 with a totalScore of 3000 store 1500 as the score and
    // display 4500.
    std::int32_t sum = 0;
    for (const MatchPuzzlePiece& p : match->puzzlePieces) {
        if (p.ownerId == ownerId)
            sum += p.point;
    }
    score->score = sum;
    const std::int32_t value = score->score + score->totalScore;
    // A host or client writes its own text. A dedicated server has no player looking at it and
    // sends the value to the clients of the match instead; a failed send is logged and the stored
    // score stands.
    if (IsHost() || !IsServer()) {
        SetScoreText(value);
        return;
    }
    MatchContext* levels = puzzle::Levels(world());
    try {
        UpdateCanvasScoreClientRpc.Send(levels->GetClientRpcParams(match->matchId), value);
    } catch (const net::NetworkError& e) {
        engine::log::Warn("UpdateCanvasScoreClientRpc: {}", e.what());
    }
}

void Puzzle::SetScoreText(std::int32_t value) {
    if (scoreText)
        scoreText->text = puzzle::FormatScore(value);
}

// ------------ remote ------------

void Puzzle::OnAnnounceSpawned(const net::RpcContext& context, std::uint64_t spawnedNetworkObjectId) {
    // Any client seated in the match may announce, not just the board's owner, but the id has to
    // be that of the board the call arrived at.
    if (!puzzle::SenderInMatch(*this, matchId.Value().str(), context, "AnnounceSpawnedServerRpc"))
        return;
    if (spawnedNetworkObjectId != NetworkObjectId()) {
        puzzle::Refuse(*this, context, "AnnounceSpawnedServerRpc", "not this board");
        return;
    }
    if (MatchContext* levels = puzzle::Levels(world()))
        levels->SpawnedPooledObject(ObjectId{spawnedNetworkObjectId}, true);
}

void Puzzle::OnHidePuzzle(const net::RpcContext& context, std::uint64_t clientId) {
    // A client may hide the board from himself only; sender 0, the host or server, may hide it
    // from anyone.
    if (clientId != context.senderClientId && context.senderClientId != 0) {
        puzzle::Refuse(*this, context, "HidePuzzleServerRpc", "another client");
        return;
    }
    try {
        networkObject()->NetworkHide(clientId);
    } catch (const net::NetworkError& e) {
        engine::log::Warn("HidePuzzleServerRpc: {}", e.what());
    }
}

void Puzzle::OnRemovePuzzlePiece(const net::RpcContext& context, std::uint64_t ownerId,
                                 std::uint64_t networkObjectId) {
    if (!puzzle::SenderOwns(*this, context, "RemovePuzzlePieceServerRpc"))
        return;
    // The match's list holds the pieces of all boards, so the owner id must be this board's, or
    // the call could remove another player's entry.
    if (ownerId != puzzleOwnerId.Value()) {
        puzzle::Refuse(*this, context, "RemovePuzzlePieceServerRpc", "another owner's piece");
        return;
    }
    // Takes only the entry away, as Explode does on the server, without a recount.
    RemovePuzzlePiece(ObjectId{ownerId}, ObjectId{networkObjectId});
}

void Puzzle::OnResetPuzzlePiecePoint(const net::RpcContext& context, std::uint64_t networkObjectId,
                                     std::uint64_t ownerId) {
    if (!puzzle::SenderOwns(*this, context, "ResetPuzzlePiecePointServerRpc"))
        return;
    // The same owner rule as for removal; here the accepted call also lengthens the popper's wait
    // and recounts the score.
    if (ownerId != puzzleOwnerId.Value()) {
        puzzle::Refuse(*this, context, "ResetPuzzlePiecePointServerRpc", "another owner's piece");
        return;
    }
    ResetPuzzlePiecePoint(ObjectId{networkObjectId}, ObjectId{ownerId});
}
