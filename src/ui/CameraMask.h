#pragma once
// The culling mask of an avatar's camera: the names of the layers it draws. A renderer reads it; headless
// roles and tests see what the player would see.

#include <set>
#include <string>

namespace ui {

// The layers the game switches by name.
inline constexpr const char* kLayerPuzzle = "Puzzle";
inline constexpr const char* kLayerPuzzlePiece = "Puzzle Piece";
inline constexpr const char* kLayerPuzzleShell = "Puzzle Shell";
inline constexpr const char* kLayerMovable = "Movable";
inline constexpr const char* kLayerPuzzleBoxContainer = "Puzzle Box Container";
inline constexpr const char* kLayerPuzzlePeek = "Puzzle Peek";

struct CameraMask {
    // A fresh camera draws the room and its pieces; the peek view is off until asked for.
    std::set<std::string> layers{kLayerPuzzle, kLayerPuzzlePiece, kLayerPuzzleShell, kLayerMovable,
                                 kLayerPuzzleBoxContainer};

    void Add(const std::string& layer) { layers.insert(layer); }
    void Remove(const std::string& layer) { layers.erase(layer); }
    bool Shows(const std::string& layer) const { return layers.count(layer) > 0; }
};

}  // namespace ui
