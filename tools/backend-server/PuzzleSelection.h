#pragma once
// Which puzzles a match plays: chosen from the catalog by the match's mode and piece limit, dealt in an
// order that depends on the match id, over several scenes; and always small enough that its compressed
// form fits a board's replicated string.

#include "Catalog.h"

#include "puzzle/PuzzleConfiguration.h"

#include <optional>
#include <string>
#include <vector>

namespace backend_server {

struct MatchRequest {
    std::string matchId;
    std::string modeWord;  // "jigsaw" or the name of another mode, as the game sends it
    std::optional<int> prefabLimit;
    std::optional<std::vector<int>> puzzles;  // puzzle numbers the players' tokens unlock
};

constexpr int kScenesPerMatch = 2;
constexpr int kPuzzlesPerScene = 2;
constexpr int kMaxPieces = 48;

// The most pieces a player of the mode gets when the game sends no limit: the default piece limit of the
// game's mode table. Nothing for a word that names no mode with puzzles.
std::optional<int> ModePieceLimit(const std::string& modeWord);

// The configuration for the match. pictureBaseUrl ends with "/" and is where the pictures are served.
PuzzleConfiguration ChoosePuzzleConfiguration(const content::Catalog& catalog, const MatchRequest& request,
                                              const std::string& pictureBaseUrl);

}  // namespace backend_server
