/*
 * Turns input calls into changes to the held piece, the piece selector and the view. The shared
 * state is puzzlePiece, which the code here reads but does not assign: with none held, moves,
 * drops and stepping through pieces do nothing. The selector and the board are looked up through
 * the Puzzlers root on each call rather than cached. Start has to run before the first drop,
 * because it fills the ownerId that a drop hands to the piece's snap test.
 */
#include "player/PuzzlerController.h"

#include "core/PauseRequest.h"
#include "core/SetupUI.h"
#include "player/PuzzlePieceSelectors.h"
#include "player/PuzzlerHand.h"
#include "player/Puzzlers.h"
#include "puzzle/MatchContext.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzleAudioInformation.h"
#include "puzzle/PuzzlePiece.h"

#include <engine/GameObject.h>
#include <engine/Log.h>
#include <engine/Transform.h>
#include <engine/World.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

#include <algorithm>
#include <vector>

namespace {

using GM = Korvel::GameManager;

// Without a SetupUI the device counts as Desktop, so a snap then sends no haptic pulse.
GM::InputDeviceType DeviceType(engine::World& world) {
    const SetupUI* setup = world.Shared<SetupUI>();
    return setup ? setup->inputDeviceType : GM::InputDeviceType::Desktop;
}

bool IsNetworkClient(engine::World& world) {
    const net::NetworkManager* manager = net::NetworkManager::Of(world);
    return manager && manager->IsClient();
}

}  // namespace

float PuzzlerController::speed() {
    return isAgent ? agentSettings.speed : puzzlerMovement.speed(world());
}

// Climbs from the avatar's own object, which counts too, and stops at the nearest Puzzlers; null
// when no ancestor has one.
Puzzlers* PuzzlerController::root() const {
    for (engine::Transform* t = &transform(); t; t = t->parent()) {
        if (auto* r = t->gameObject().GetComponent<Puzzlers>())
            return r;
    }
    return nullptr;
}

// Goes up to the root and then down, since the selector may hang on another branch than this
// avatar.
PuzzlePieceSelectors* PuzzlerController::puzzlePieceSelectors() const {
    Puzzlers* r = root();
    return r ? r->gameObject().GetComponentInChildren<PuzzlePieceSelectors>(true) : nullptr;
}

// A board is found by the match id together with the root's network object id, so there is none
// while matchId is still empty.
Puzzle* PuzzlerController::board() const {
    Puzzlers* r = root();
    MatchContext* levels = MatchContext::Of(world());
    if (!r || !levels || matchId.empty())
        return nullptr;
    return levels->GetPuzzle(net::FixedString64(matchId), ObjectId{r->NetworkObjectId()});
}

// ------------ set-up ------------

void PuzzlerController::Start() {
    trainingMode = GM::trainingMode();
    Puzzlers* r = root();
    if (r && r->IsLocalPlayer())
        world().prefs().SetFloat(PuzzlerMovement::kSpeedPreference, puzzlerMovement.speed(world()));
    if (usePlayerPresets) {
        // Each enabled preset overwrites the one before: with the first and third of three
        // enabled, the avatar ends up at the third.
        for (const PlayerPositionScriptable& preset : playerPositionPresets) {
            if (!preset.enabled)
                continue;
            transform().SetPosition(preset.position);
            transform().SetRotation(preset.rotation);
        }
    }
    // An agent takes its root's id and leaves before the client check below, so it gets an ownerId
    // on a process that is no client too.
    if (isAgent) {
        ownerId = r ? r->NetworkObjectId() : 0;
        return;
    }
    const net::NetworkManager* manager = net::NetworkManager::Of(world());
    if (!r || !manager || !manager->IsClient())
        return;
    net::NetworkObject* local = manager->LocalPlayerObject();
    // Equal client ids mean that this avatar is the local player's. On other avatars ownerId is
    // left as it was, 0 by default, which PuzzlerAgent and PuzzlerBot read as unset.
    if (local && local->OwnerClientId() == r->OwnerClientId()) {
        ownerId = local->NetworkObjectId();
        // The camera of the avatar's player input comes with the window.
        canvasActions = avatarCanvas;
    }
}

// The callback captures this, so the subscription is kept only while the component is enabled.
void PuzzlerController::OnEnable() {
    focusSubscription_ =
        world().application().focusChanged.Subscribe([this](bool f) { OnApplicationFocus(f); });
}

void PuzzlerController::OnDisable() {
    focusSubscription_ = {};
}

// ------------ moves ------------

bool PuzzlerController::CanMove() const {
    // Peeking also blocks the zero vector of a stick let go meanwhile, which is why SetPeak stops
    // the piece itself.
    return !peakEnabled && puzzlePiece;
}

void PuzzlerController::Move(engine::Vector2 move) {
    if (CanMove())
        puzzlePiece->HandleMove(move, false);
}

void PuzzlerController::Drag(engine::Vector2 delta) {
    if (CanMove())
        puzzlePiece->HandleMove(delta);
}

void PuzzlerController::Point(engine::Vector3 position) {
    if (!CanMove())
        return;
    // The piece moves in its board's frame, wherever the board stands in the room.
    const engine::Transform* board = puzzlePiece->transform().parent();
    // With an unrotated, unscaled board at (2, 0, 0), a hand at (3, 1, 0) gives the piece (1, 1,
    // 0). A piece without a parent takes the world position as it is.
    puzzlePiece->HandleMove(board ? board->InverseTransformPoint(position) : position);
}

void PuzzlerController::OnXRAction() {
    if (puzzlerHand)
        Point(puzzlerHand->trackedPosition());
}

void PuzzlerController::CheckDistance(std::uint64_t clientId) {
    if (!IsNetworkClient(world()) || !puzzlePiece)
        return;
    // The snap test stands first because it is the drop itself: behind the device test, it would
    // run for XR players only.
    if (puzzlePiece->CheckDistance(clientId) && DeviceType(world()) == GM::InputDeviceType::XR)
        SendHaptic(hapticSnappedIn);
}

// ------------ piece choice ------------

void PuzzlerController::NextPuzzlePiece() {
    if (!puzzlePiece)
        return;
    if (PuzzlePieceSelectors* s = puzzlePieceSelectors())
        s->NextPuzzlePiece();
}

void PuzzlerController::PreviousPuzzlePiece() {
    if (!puzzlePiece)
        return;
    if (PuzzlePieceSelectors* s = puzzlePieceSelectors())
        s->PreviousPuzzlePiece();
}

void PuzzlerController::ScrollStep(engine::Vector2 scroll) {
    Puzzlers* r = root();
    PuzzlePieceSelectors* s = puzzlePieceSelectors();
    if (!r || !r->IsLocalPlayer() || !s || (scroll.x == 0 && scroll.y == 0))
        return;
    // Scrolling with nothing held changes nothing: the selector's loop deals the first piece.
    if (!puzzlePiece)
        return;
    // Stored before the selector switches, so that the next piece appears where this one was let
    // go.
    s->puzzlePiecePosition = puzzlePiece->transform().localPosition();
    if (MatchContext* levels = MatchContext::Of(world()); levels && levels->AudioInformation())
        PlayAudioSource(levels->AudioInformation()->puzzlePieceChangeId);
    // A purely horizontal scroll, such as (1, 0) or (-1, 0), has no negative y and so goes
    // forward.
    if (scroll.y < 0)
        s->PreviousPuzzlePiece();
    else
        s->NextPuzzlePiece();
}

// Finds the first unplaced piece on the board with the chosen piece's id and has the selector pick
// it. While a piece is held, the choice must be a different one from the player's deck; with empty
// hands neither test applies.
void PuzzlerController::ChoosePuzzleBoxPiece(PuzzlePiece* chosen) {
    engine::log::Info("ChoosePuzzleBoxPiece");
    if (!chosen)
        return;
    // Every piece object bears its template's name: a piece is known on its board by its id.
    const std::string name = chosen->prefabId.Value().str();
    PuzzlePieceSelectors* s = puzzlePieceSelectors();
    // A selector piece is one of this player's deck.
    if (puzzlePiece && (puzzlePiece == chosen || !s || !s->Contains(chosen)))
        return;
    Puzzle* b = board();
    if (!b || !s) {
        engine::log::Error("error : {}", name);
        return;
    }
    for (PuzzlePiece* p : b->puzzle) {
        if (!p) {
            engine::log::Error("error : {}", name);
            return;
        }
        if (p->prefabId.Value().str() != name || p->inPosition.Value())
            continue;
        // The selector counts by its own view, not by the board: a piece sixth on the board but
        // third in the view is picked as index 2. One missing from the view leaves the selection
        // unchanged.
        const std::vector<PuzzlePiece*> view = s->puzzlePieceSelector();
        const auto at = std::find(view.begin(), view.end(), p);
        if (at != view.end())
            s->PuzzlePieceSelector(static_cast<std::int32_t>(at - view.begin()), 0);
        return;
    }
}

// ------------ peeking, haptics, audio, focus ------------

void PuzzlerController::SetPeak(bool enabled) {
    if (GM::gameState() == GM::GameStates::Paused)
        return;
    // A held key or stick must not carry the piece on while the player looks, nor after.
    if (enabled && puzzlePiece)
        puzzlePiece->m_vector = engine::Vector3::zero();
    peakEnabled = enabled;
    cullingLayerChanged.Invoke(kPeekLayer, enabled);
}

void PuzzlerController::OpenSettings() {
    if (world().scenes().activeScene().name() == "Menu")
        return;
    // The screen opens the local player's pause menu, once: an open one stays as it is.
    PauseRequest::Request(world());
}

// A release counts only after a press, and clears touched even with no piece held, so one press
// gives at most one drop.
void PuzzlerController::Press(bool down) {
    if (down) {
        touched = true;
        return;
    }
    if (touched && puzzlePiece)
        Drop();
    touched = false;
}

// The pulse goes to the preferred side's hand; with no preference, or that hand null, nothing is
// sent.
void PuzzlerController::SendHaptic(const HapticConfig& config) {
    switch (playerConfiguration.controller) {
        case Korvel::PreferredController::LEFT:
            if (leftHand)
                leftHand->SendHaptic(config);
            return;
        case Korvel::PreferredController::RIGHT:
            if (rightHand)
                rightHand->SendHaptic(config);
            return;
        case Korvel::PreferredController::NONE:
            return;
    }
}

void PuzzlerController::PlayAudioSource(const std::string& clipId) {
    if (!clipId.empty())
        audioClipPlayed.Invoke(clipId);
}

// Gaining and losing focus are handled alike. A held piece locks the cursor; otherwise it is
// confined if the setup asks for a cursor lock, and left alone if not.
void PuzzlerController::OnApplicationFocus(bool hasFocus) {
    MatchContext* levels = MatchContext::Of(world());
    if (!levels)
        return;
    if (puzzlePiece) {
        levels->SetCursorLock(Korvel::CursorLockMode::Locked);
        return;
    }
    const SetupUI* setup = world().Shared<SetupUI>();
    if (setup && setup->cursorLock)
        levels->SetCursorLock(Korvel::CursorLockMode::Confined);
}

SeatDeck* PuzzlerController::Deck() const {
    return puzzlePieceSelectors();
}
