#pragma once
// One puzzle of a scene in a match's configuration.

#include <memory>
#include <string>

namespace render {
struct Image;
}

struct PuzzleInformation {
    std::string puzzlePrefabId;  // selects the board template, the Puzz asset and the piece meshes
    int puzzlePieceCount = 0;
    // Share of pieces knocked out when play starts, in tenths: 5 is 50 %.
    float fillPercentage = 5;
    // Run time only: never written to or read from a document.
    std::shared_ptr<const render::Image> texture;
    bool animated = false;
    bool remoteTexture = false;
    std::string textureURL;  // absolute URL of the puzzle's picture
};
