#pragma once
// The deck of a player's pieces for the current board and the piece he holds: dealt when the board's
// pieces are ready, advanced by a slow polling loop once the held piece is placed, and moved on by next,
// previous and named selections. It runs on the process that owns the root object (the player's client,
// or the server for agents and for a host's own player), which is the one that moves the pieces.
//
// The deck holds pieces that the pool may destroy at any time; every read keeps only the pieces that
// still have a registry record of this match and owner.

#include "core/GameManager.h"
#include "puzzle/BoardSeat.h"
#include "puzzle/HeldComponent.h"

#include <engine/Component.h>
#include <engine/Math.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace engine {
class GameObject;
}
class MatchContext;
class Puzzle;
class PuzzlePiece;
class PuzzlerController;
class Puzzlers;

class PuzzlePieceSelectors : public engine::Component, public SeatDeck {
  public:
    // Held pieces sit this far in front of where the previous one was let go.
    static constexpr float kHeldPieceOffsetZ = -0.5f;

    bool allowPuzzlePieceSelection = true;
    std::string matchId;
    PuzzlePiece* puzzlePiece = nullptr;
    std::vector<PuzzlePiece*> puzzlePieces;  // the deck, in shuffled order
    engine::Vector3 puzzlePiecePosition;
    std::int32_t currentPuzzlePieceSelected = 0;
    bool hasPuzzlePieceEnabled = false;
    bool puzzlePieceSelectorEnabled = true;
    Korvel::GameManager::TrainingMode trainingMode = Korvel::GameManager::TrainingMode::DISABLED;

    // The deck's live pieces that are not in position, in deck order. Indices refer to this view.
    std::vector<PuzzlePiece*> puzzlePieceSelector();

    // Deals the deck of this root's pieces of the match and starts the polling loop, which runs once
    // however often the deck is dealt. Acts only where the root object is owned.
    void InitPuzzlePieceSelector(const std::string& matchId) override;
    void ResetPuzzlePieceSelector() override;
    void AddToDeck(PuzzlePiece& piece) override {
        if (!Contains(&piece))
            puzzlePieces.push_back(&piece);
    }
    // By index in the view, moving in direction ord (+1, -1, 0) past placed pieces, or by object name.
    void PuzzlePieceSelector(std::int32_t i, std::int32_t ord, const std::string& puzzlePieceName = "");
    void SetPlayerPuzzlePiece(std::int32_t i);
    void NextPuzzlePiece();
    void PreviousPuzzlePiece();
    // Drops the held reference here and on the avatar's controller.
    void ResetPuzzlePiece();

    bool Contains(const PuzzlePiece* p) const {
        return std::find(puzzlePieces.begin(), puzzlePieces.end(), p) != puzzlePieces.end();
    }
    bool polling() const { return polling_; }

    // The piece id that a piece-training target names ("PUZZLE_48___PUZZLE_PIECE_07" gives
    // "puzzle_piece_07"), or nothing when the name has no second part.
    static std::optional<std::string> TrainingPieceName(std::string_view enumName);

    void Awake() override;
    void Start() override;

  private:
    engine::Task<> HandleSelectorState();
    engine::Task<> AllowSelectionAfter(float seconds);
    Puzzlers* root() const;
    PuzzlerController* controller() const;
    Puzzle* board() const;
    bool BoardComplete() const;
    void PruneDeck();
    // Whether the live pieces found by the last prune still stand: same context, match and root, the
    // registry unchanged since, and none of their objects being destroyed.
    bool LiveStillHolds(MatchContext* levels, std::uint64_t rootId) const;
    void SelectAt(std::int32_t i, std::int32_t ord, const std::string& puzzlePieceName, int depth);

    bool polling_ = false;
    // The root's live pieces of the match as the last prune found them: the deck is pruned every pass of
    // the polling loop and every read, and the registry seldom changes in between.
    struct LivePieces {
        const MatchContext* context = nullptr;
        std::uint64_t generation = 0;
        std::uint64_t rootId = 0;
        std::string matchId;
        std::unordered_set<const PuzzlePiece*> pieces;
        std::vector<const engine::GameObject*> objects;
        bool valid = false;
    };
    LivePieces live_;
    mutable puzzle::HeldComponent<Puzzlers> heldRoot_;
};
