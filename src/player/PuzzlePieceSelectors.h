#pragma once
// Stand-in for the piece selector of the player and agent objects: the deck of pieces the board and its
// pieces hand over, and the calls they make. The selector itself (dealing pieces) replaces it.

#include <engine/Component.h>

#include <algorithm>
#include <string>
#include <vector>

class PuzzlePiece;

class PuzzlePieceSelectors : public engine::Component {
  public:
    std::vector<PuzzlePiece*> puzzlePieces;
    std::string matchId;  // set by InitPuzzlePieceSelector
    int initCount = 0;
    int resetCount = 0;

    void InitPuzzlePieceSelector(const std::string& id) {
        matchId = id;
        ++initCount;
    }
    void ResetPuzzlePieceSelector() {
        puzzlePieces.clear();
        ++resetCount;
    }
    bool Contains(const PuzzlePiece* p) const {
        return std::find(puzzlePieces.begin(), puzzlePieces.end(), p) != puzzlePieces.end();
    }
};
