/*
 * Deals a root's unplaced pieces into a shuffled deck, then keeps one of them in the player's
 * hand. A polling loop and the next, previous and named selections all end in
 * SetPlayerPuzzlePiece, which enables the chosen piece and hands it to the avatar's controller.
 * The deck holds raw pointers, so each pass of the loop and each read of the view first prunes it
 * against the match's registry. Selection indices count the unplaced pieces, not the deck, and
 * shift as pieces are placed.
 */
#include "player/PuzzlePieceSelectors.h"

#include "core/GameUtils.h"
#include "core/PlayerSettings.h"
#include "core/SetupUI.h"
#include "player/PuzzlerController.h"
#include "player/Puzzlers.h"
#include "puzzle/MatchContext.h"
#include "puzzle/PooledObjectRegistry.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzlePiece.h"

#include <engine/GameObject.h>
#include <engine/Log.h>
#include <engine/Scheduler.h>
#include <engine/Transform.h>
#include <engine/World.h>
#include <net/NetworkObject.h>

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace {

using GM = Korvel::GameManager;
// Each re-selection past a placed piece moves one entry on; no deck is longer than this.
constexpr int kMaxReselections = 64;
constexpr std::string_view kTrainingNameSeparator = "___";
constexpr std::string_view kTrainingDotMarker = "__";

// The text after the last separator is a part too, and empty parts are left out: "___A___B" split
// at "___" gives "A" and "B", so a leading separator does not shift the parts.
std::vector<std::string> SplitDroppingEmpty(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        const std::string_view part = text.substr(start, at == std::string_view::npos ? at : at - start);
        if (!part.empty())
            parts.emplace_back(part);
        if (at == std::string_view::npos)
            return parts;
        start = at + separator.size();
    }
}

}  // namespace

// The split at three underscores comes before two are turned into a dot, or the separator itself
// would be taken for a dot. "SET___PIECE_07__2" gives the part "PIECE_07__2", then "piece_07.2";
// single underscores stay.
std::optional<std::string> PuzzlePieceSelectors::TrainingPieceName(std::string_view enumName) {
    const auto parts = SplitDroppingEmpty(enumName, kTrainingNameSeparator);
    if (parts.size() < 2)
        return std::nullopt;
    std::string name = parts[1];
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (size_t at = name.find(kTrainingDotMarker); at != std::string::npos;
         at = name.find(kTrainingDotMarker, at + 1))
        name.replace(at, kTrainingDotMarker.size(), ".");
    return name;
}

void PuzzlePieceSelectors::Awake() {
    trainingMode = GM::trainingMode();
}

// Read again here in case the mode was set after Awake. The polling loop goes by this copy, while
// SelectAt asks the game manager directly.
void PuzzlePieceSelectors::Start() {
    trainingMode = GM::trainingMode();
}

Puzzlers* PuzzlePieceSelectors::root() const {
    return puzzle::HeldInAncestors(heldRoot_, transform());
}

PuzzlerController* PuzzlePieceSelectors::controller() const {
    Puzzlers* r = root();
    return r ? r->puzzlerController() : nullptr;
}

// Null until a deck has been dealt, for matchId is empty before that; BoardComplete then counts
// the board as unfinished.
Puzzle* PuzzlePieceSelectors::board() const {
    Puzzlers* r = root();
    MatchContext* levels = MatchContext::Of(world());
    if (!r || !levels || matchId.empty())
        return nullptr;
    return levels->GetPuzzle(net::FixedString64(matchId), ObjectId{r->NetworkObjectId()});
}

bool PuzzlePieceSelectors::BoardComplete() const {
    Puzzle* b = board();
    return b && b->allPiecesInPosition.Value();
}

// ------------ the deck ------------

bool PuzzlePieceSelectors::LiveStillHolds(MatchContext* levels, std::uint64_t rootId) const {
    if (!live_.valid || live_.context != levels || live_.rootId != rootId || live_.matchId != matchId ||
        live_.generation != levels->pooledObjects().generation())
        return false;
    // The registry holds only live objects' records (a piece leaves it when destroyed), so these can be
    // read; one whose destruction is pending at the end of the frame no longer counts.
    return std::none_of(live_.objects.begin(), live_.objects.end(),
                        [](const engine::GameObject* o) { return o->destroyed(); });
}

// Pointers in the deck and the hand may already dangle, so they are only compared with the live
// set here, not followed. Callers must prune before they read through any of them.
void PuzzlePieceSelectors::PruneDeck() {
    Puzzlers* r = root();
    MatchContext* levels = MatchContext::Of(world());
    if (!r || !levels) {
        // Nothing can be checked, so nothing is kept.
        live_.valid = false;
        puzzlePieces.clear();
        if (puzzlePiece)
            ResetPuzzlePiece();
        return;
    }
    const std::uint64_t rootId = r->NetworkObjectId();
    if (!LiveStillHolds(levels, rootId)) {
        live_.pieces.clear();
        live_.objects.clear();
        for (PooledObject* record : levels->GetPooledObjects(PoolObjectTypes::PuzzlePiece, matchId)) {
            // One match's records cover several owners, so this root's pieces are picked out by
            // id.
            if (record->ownerId != ObjectId{rootId} || !record->networkObject ||
                record->networkObject->gameObject().destroyed())
                continue;
            engine::GameObject& object = record->networkObject->gameObject();
            if (auto* p = object.GetComponent<PuzzlePiece>()) {
                live_.pieces.insert(p);
                live_.objects.push_back(&object);
            }
        }
        // These are the keys LiveStillHolds compares: a change in any of them makes the next prune
        // scan the registry again.
        live_.context = levels;
        live_.generation = levels->pooledObjects().generation();
        live_.rootId = rootId;
        live_.matchId = matchId;
        live_.valid = true;
    }
    const auto& live = live_.pieces;
    std::erase_if(puzzlePieces, [&](PuzzlePiece* p) { return !live.count(p); });
    // The references are just cleared; calling DisableSelectorPiece or Drop here could reach into
    // a destroyed piece.
    if (puzzlePiece && !live.count(puzzlePiece))
        ResetPuzzlePiece();
}

// With a deck of A, B, C and B placed, the view is A, C and C has index 1. An index kept from an
// earlier view may therefore mean another piece or lie past the end.
std::vector<PuzzlePiece*> PuzzlePieceSelectors::puzzlePieceSelector() {
    PruneDeck();
    std::vector<PuzzlePiece*> view;
    for (PuzzlePiece* p : puzzlePieces) {
        if (!p->inPosition.Value())
            view.push_back(p);
    }
    return view;
}

void PuzzlePieceSelectors::InitPuzzlePieceSelector(const std::string& id) {
    Puzzlers* r = root();
    // Only the process that moves this root's pieces deals them.
    if (!r || !r->IsOwner())
        return;
    // Set before the registry is read, since the match id selects the records. A new id also
    // outdates the live set, so the next prune drops pieces left over from another match.
    matchId = id;
    if (MatchContext* levels = MatchContext::Of(world())) {
        for (PooledObject* record : levels->GetPooledObjects(PoolObjectTypes::PuzzlePiece, matchId)) {
            if (record->ownerId != ObjectId{r->NetworkObjectId()} || !record->networkObject ||
                record->networkObject->gameObject().destroyed())
                continue;
            auto* p = record->networkObject->gameObject().GetComponent<PuzzlePiece>();
            // The Contains test lets the deck be dealt again, or after AddToDeck, without a piece
            // appearing twice.
            if (!p || !p->activated || p->inPosition.Value() || Contains(p))
                continue;
            puzzlePieces.push_back(p);
        }
    }
    Korvel::GameUtils::Shuffle(puzzlePieces);
    puzzlePieceSelectorEnabled = true;
    // The flag is raised before the routine starts, so another deal during its first wait does not
    // start a second loop.
    if (!polling_) {
        polling_ = true;
        StartRoutine(HandleSelectorState());
    }
}

// The polling loop is not stopped: with an empty deck its selections return without choosing, and
// it picks up a piece after the next deal.
void PuzzlePieceSelectors::ResetPuzzlePieceSelector() {
    puzzlePieces.clear();
    // The board gives its pieces back to the pool next: a held reference would outlive them.
    ResetPuzzlePiece();
}

void PuzzlePieceSelectors::ResetPuzzlePiece() {
    puzzlePiece = nullptr;
    if (PuzzlerController* c = controller())
        c->puzzlePiece = nullptr;
}

// Each pass waits first, with the delay of the controller in use at that moment. Pieces may be
// destroyed and the component disabled during the wait, hence the second enabled check and the
// prune before the held piece is read.
engine::Task<> PuzzlePieceSelectors::HandleSelectorState() {
    while (isActiveAndEnabled()) {
        PuzzlerController* c = controller();
        co_await engine::Wait(c ? c->puzzlerMovement.delay(world()) : PuzzlerMovement::kDefaultDelay);
        if (!isActiveAndEnabled())
            break;
        PruneDeck();
        if (!puzzlePiece) {
            NextPuzzlePiece();
            continue;
        }
        if (BoardComplete()) {
            puzzlePieceSelectorEnabled = false;
            if (puzzlePiece) {
                puzzlePiece->DisableSelectorPiece();
                ResetPuzzlePiece();
            }
        }
        // The reference is cleared before the next selection, so SelectAt neither disables the
        // placed piece nor takes its place on the board as the let-go position. Piece training
        // keeps the placed piece in hand.
        if (puzzlePiece && puzzlePiece->inPosition.Value() && trainingMode != GM::TrainingMode::PUZZLEPIECE) {
            ResetPuzzlePiece();
            NextPuzzlePiece();
        }
        // Knocked out again before this loop saw it placed (an opponent placed the same piece, the popper
        // took it): it flew back to the deck and is no longer selected, so the hand deals afresh.
        if (puzzlePiece && !puzzlePiece->currentlySelectedPuzzlePiece && !puzzlePiece->inPosition.Value()) {
            ResetPuzzlePiece();
            NextPuzzlePiece();
        }
    }
    // Lets a later deal start the loop again after the component was disabled.
    polling_ = false;
}

// ------------ selection ------------

void PuzzlePieceSelectors::NextPuzzlePiece() {
    if (!allowPuzzlePieceSelection)
        return;
    const auto size = static_cast<std::int32_t>(puzzlePieceSelector().size());
    const std::int32_t next = currentPuzzlePieceSelected + 1;
    PuzzlePieceSelector(next < size ? next : 0, 1);
}

void PuzzlePieceSelectors::PreviousPuzzlePiece() {
    if (!allowPuzzlePieceSelection)
        return;
    const auto size = static_cast<std::int32_t>(puzzlePieceSelector().size());
    const std::int32_t previous = currentPuzzlePieceSelected - 1;
    // In a view of three, index 0 leads to 2. An empty view gives -1, which SelectAt turns away
    // before it looks at the range.
    PuzzlePieceSelector(previous < 0 ? size - 1 : previous, -1);
}

void PuzzlePieceSelectors::PuzzlePieceSelector(std::int32_t i, std::int32_t ord,
                                               const std::string& puzzlePieceName) {
    SelectAt(i, ord, puzzlePieceName, 0);
}

// Tries the training target first, then the name, then the index. It calls itself for each
// correction, and the depth limit ends a chain that finds no unplaced piece.
void PuzzlePieceSelectors::SelectAt(std::int32_t i, std::int32_t ord, const std::string& name, int depth) {
    if (!allowPuzzlePieceSelection || depth > kMaxReselections)
        return;
    // A training target overrides both the index and the name asked for, so next and previous lead
    // to the same piece while it is selectable.
    if (GM::trainingMode() == GM::TrainingMode::PUZZLEPIECE &&
        GM::trainingPuzzlePiece() != GM::TrainingPuzzlePieces::DISABLED) {
        const auto id = TrainingPieceName(ToString(GM::trainingPuzzlePiece()));
        const auto view = puzzlePieceSelector();
        for (size_t k = 0; id && k < view.size(); ++k) {
            if (view[k]->prefabId.Value().str() == *id && !view[k]->inPosition.Value()) {
                SetPlayerPuzzlePiece(static_cast<std::int32_t>(k));
                return;
            }
        }
        // A target that names no selectable piece falls back to the ordinary selection.
        engine::log::Warn("PuzzlePieceSelector: no selectable piece for training target {}",
                          ToString(GM::trainingPuzzlePiece()));
    }
    auto view = puzzlePieceSelector();
    const auto size = static_cast<std::int32_t>(view.size());
    if (view.empty() || BoardComplete())
        return;
    // The name counts only while another piece is held; otherwise the index stands. An unknown
    // name leaves -1, which the range check below turns into a selection of the first piece.
    if (!name.empty() && puzzlePiece && name != puzzlePiece->gameObject().name()) {
        std::int32_t found = -1;
        for (std::int32_t k = 0; k < size; ++k) {
            if (view[k]->gameObject().name() == name && !view[k]->inPosition.Value()) {
                found = k;
                break;
            }
        }
        i = found;
        if (found != -1 && found != currentPuzzlePieceSelected) {
            // The name is passed on empty, so the index just found is used without another search.
            SelectAt(found, 0, "", depth + 1);
            return;
        }
    }
    if (i < 0 || i >= size) {
        if (puzzlePiece) {
            puzzlePiecePosition = puzzlePiece->transform().localPosition();
            puzzlePiece->DisableSelectorPiece();
        }
        engine::log::Warn("ArgumentOutOfRangeException: {}", i);
        SelectAt(0, 0, "", depth + 1);
        return;
    }
    if (puzzlePiece) {
        // Taken while the piece is still in hand, because SetPlayerPuzzlePiece puts the next piece
        // down relative to this point.
        puzzlePiecePosition = puzzlePiece->transform().localPosition();
        puzzlePiece->DisableSelectorPiece();
    }
    PuzzlePiece* chosen = view[i];
    puzzlePiece = chosen;
    if (chosen->inPosition.Value()) {
        std::int32_t again = i + ord < size - 1 ? i + ord : 0;
        if (again < 0)
            again = size - 1;
        SelectAt(again, ord, "", depth + 1);
        return;
    }
    SetPlayerPuzzlePiece(i);
}

void PuzzlePieceSelectors::SetPlayerPuzzlePiece(std::int32_t i) {
    if (MatchContext* levels = MatchContext::Of(world()))
        levels->SetCursorLock(Korvel::CursorLockMode::Locked);
    // Reading the view lets go of a held piece that the pool has taken back.
    const auto view = puzzlePieceSelector();
    // The view is read anew here, so the index has to be checked again even when SelectAt has just
    // done so.
    if (i < 0 || i >= static_cast<std::int32_t>(view.size()))
        return;  // the piece went meanwhile
    PuzzlePiece* chosen = view[i];
    // SelectAt's ordinary path has already made the chosen piece the held one. This serves the
    // training path and direct calls, where the previous piece has not been let go yet.
    if (puzzlePiece && puzzlePiece != chosen) {
        puzzlePiece->currentlySelectedPuzzlePiece = false;
        puzzlePiece->Drop();
    }
    puzzlePiece = chosen;
    chosen->pieceSelectable = true;
    currentPuzzlePieceSelected = i;
    Puzzlers* r = root();
    PuzzlePieceConfiguration config;
    config.isKinematic = true;
    config.isPlayerPiece = true;
    config.gravity = true;
    config.resetStartingRotation = true;
    config.ownerId = r ? r->NetworkObjectId() : 0;
    chosen->Enable(config);
    // Set after Enable so that this position is the one that stands. A piece let go at (3, 2, 0)
    // puts the next at (3, 2, -0.5).
    chosen->transform().SetLocalPosition(puzzlePiecePosition + engine::Vector3{0, 0, kHeldPieceOffsetZ});
    hasPuzzlePieceEnabled = true;
    // HeldPieceWatch reads this pointer and asks a newly seen piece for its id at once, so only a
    // piece from the freshly pruned view may be handed over.
    if (PuzzlerController* c = controller())
        c->puzzlePiece = chosen;
    const SetupUI* setup = world().Shared<SetupUI>();
    // On a phone, selection closes for a while after each pick. If the held piece is placed
    // meanwhile, the loop empties the hand and keeps trying on later passes until selection opens
    // again.
    if (r && r->IsClient() && setup && setup->inputDeviceType == GM::InputDeviceType::Mobile) {
        allowPuzzlePieceSelection = false;
        StartRoutine(AllowSelectionAfter(Korvel::PlayerSettings::puzzlePieceSelectorSpeed()));
    }
}

engine::Task<> PuzzlePieceSelectors::AllowSelectionAfter(float seconds) {
    co_await engine::Wait(seconds);
    allowPuzzlePieceSelection = true;
}
