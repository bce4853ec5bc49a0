#pragma once
// Extrudes a piece outline into the piece's mesh: a flat top that faces the player (towards -z) and shows
// the piece's region of the puzzle picture, a small bevel around it, straight sides and a flat bottom.
// Submesh 0 (top and bevel) carries picture coordinates, submesh 1 (sides and bottom) plain ones.

#include "Geometry.h"

#include <render/Mesh.h>

namespace contentgen {

struct PieceMeshOptions {
    double pictureWidth = 1, pictureHeight = 1;  // board units; the picture is centred on the board origin
    double cellSize = 1;                         // board units
    // The mesh is authored small and scaled up by the piece's scale (100 in every axis by default).
    double pieceScale = 100;
    static constexpr double kThickness = 0.1;  // of a cell
    static constexpr double kBevel = 0.014;    // of a cell: width and depth of the bevel
};

// The outline is in board units, counter-clockwise; the mesh's origin is the piece's home. Throws
// std::runtime_error when the bevelled top would fold over itself.
render::Mesh BuildPieceMesh(const std::vector<Vec2>& outline, Vec2 home, const PieceMeshOptions& options);

// The outline moved inwards by distance, each point along the bisector of its corner.
std::vector<Vec2> InsetOutline(const std::vector<Vec2>& outline, double distance);

}  // namespace contentgen
