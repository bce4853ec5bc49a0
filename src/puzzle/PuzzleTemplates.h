#pragma once
// The networked templates of the puzzle subsystem: the board ("Puzzle", and one board per shipped puzzle
// id under its id) and the piece ("Puzzle Piece"). The role scenes register them and list them in the
// scene's object pool.

#include <vector>

namespace engine {
class World;
struct Template;
}  // namespace engine

// Returns the registered templates, the piece template last.
std::vector<const engine::Template*> RegisterPuzzleTemplates(engine::World& world);
