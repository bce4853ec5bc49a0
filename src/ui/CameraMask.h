#pragma once
// The culling mask of an avatar's camera by layer name (the names of puzzle::kLayers). Once attached it
// edits the camera itself, so what the renderer draws and what headless roles and tests read are the
// same bits; until then it keeps a mask of its own, which the camera takes on attaching.

#include "puzzle/PuzzleLayers.h"

#include <render/Camera.h>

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
    // A fresh camera draws everything but the peek view, which is off until asked for.
    static constexpr render::CullingMask kDefault =
        render::kEverything & ~render::LayerBit(puzzle::kPuzzlePeekLayer);

    render::Camera* camera = nullptr;
    render::CullingMask own = kDefault;

    void Attach(render::Camera* c) {
        if (c)
            c->cullingMask = own;
        camera = c;
    }
    render::CullingMask mask() const { return camera ? camera->cullingMask : own; }

    // A name outside the table names no layer: adding or removing it changes nothing.
    void Add(const std::string& layer) { Set(mask() | render::LayerBit(puzzle::NameToLayer(layer))); }
    void Remove(const std::string& layer) { Set(mask() & ~render::LayerBit(puzzle::NameToLayer(layer))); }
    bool Shows(const std::string& layer) const {
        const render::CullingMask bit = render::LayerBit(puzzle::NameToLayer(layer));
        return bit != 0 && (mask() & bit) != 0;
    }

  private:
    void Set(render::CullingMask m) {
        if (camera)
            camera->cullingMask = m;
        else
            own = m;
    }
};

}  // namespace ui
