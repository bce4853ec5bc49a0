/*
 * Checks the meshes built from piece outlines: how the index list is split into top and side, that
 * winding agrees with the normals, and that texture coordinates lead back to the piece's place in
 * the picture. The first test covers all pieces of a real cut, the second uses hand-made
 * rectangles whose results can be worked out by eye.
 */
#include "JigsawCut.h"
#include "PieceMesh.h"

#include <gtest/gtest.h>

namespace {

using namespace contentgen;
using engine::Vector3;

TEST(PieceMesh, WindingNormalsAndSubmeshesFollowTheMeshConventions) {
    const Cut cut = CutJigsaw({5, 5, 3, 11});
    PieceMeshOptions options;
    // Picture and cell size must be those of the cut, since the expected coordinates and thickness
    // below are computed from them.
    options.pictureWidth = cut.width;
    options.pictureHeight = cut.height;
    options.cellSize = 3;
    for (const PieceOutline& piece : cut.pieces) {
        const render::Mesh m = BuildPieceMesh(piece.points, piece.home, options);
        ASSERT_EQ(m.subMeshes.size(), 2u);
        EXPECT_EQ(m.subMeshes[render::kPieceTopSubMesh].indexStart, 0u);
        // The side's indices start where the top's end, and together they use up the whole list.
        EXPECT_EQ(m.subMeshes[render::kPieceSideSubMesh].indexStart, m.subMeshes[0].indexCount);
        EXPECT_EQ(m.subMeshes[1].indexStart + m.subMeshes[1].indexCount, m.triangles.size());
        for (size_t t = 0; t < m.triangles.size(); t += 3) {
            const Vector3 a = m.vertices[m.triangles[t]], b = m.vertices[m.triangles[t + 1]],
                          c = m.vertices[m.triangles[t + 2]];
            const Vector3 n =
                m.normals[m.triangles[t]] + m.normals[m.triangles[t + 1]] + m.normals[m.triangles[t + 2]];
            // The normals are summed because they may differ from corner to corner; only the sign
            // counts. Zero is accepted, so a triangle without area passes.
            EXPECT_GE(Vector3::Dot(Vector3::Cross(b - a, c - a), n), 0) << "triangle " << t / 3;
        }
        // The top faces the player (-z) and its coordinates select the piece's part of the picture.
        float minZ = 0;
        for (const Vector3& v : m.vertices)
            minZ = std::min(minZ, v.z);
        // The top submesh starts at index 0, so stopping at its indexCount leaves out the sides.
        for (size_t i = 0; i < m.triangles.size() && i < m.subMeshes[0].indexCount; ++i) {
            const auto uv = m.uv[m.triangles[i]];
            const Vector3 v = m.vertices[m.triangles[i]];
            // Vertices are relative to the piece's home and divided by pieceScale; undoing both
            // gives the place in the centred picture. Example: the leftmost home is -6 in a width
            // of 15, so a vertex at x = 0 gets -6 / 15 + 0.5 = 0.1.
            EXPECT_NEAR(uv.x, (v.x * options.pieceScale + piece.home.x) / cut.width + 0.5, 1e-5);
            EXPECT_NEAR(uv.y, (v.y * options.pieceScale + piece.home.y) / cut.height + 0.5, 1e-5);
        }
        // kThickness is a share of the cell size, here 3, brought to mesh units by the same scale.
        const float thickness = static_cast<float>(PieceMeshOptions::kThickness * 3 / options.pieceScale);
        EXPECT_NEAR(minZ, -thickness / 2, 1e-7);
    }
}

TEST(PieceMesh, InsetKeepsTheOutlineShapeAndFoldsAreRefused) {
    const std::vector<Vec2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Each side moves inwards by 0.1, so corner (0, 0) goes to (0.1, 0.1) and (1, 1) to (0.9,
    // 0.9).
    const std::vector<Vec2> inner = InsetOutline(square, 0.1);
    EXPECT_NEAR(inner[0].x, 0.1, 1e-12);
    EXPECT_NEAR(inner[0].y, 0.1, 1e-12);
    EXPECT_NEAR(inner[2].x, 0.9, 1e-12);
    // A sliver narrower than the bevel would fold the top over itself.
    const std::vector<Vec2> sliver = {{0, 0}, {10, 0}, {10, 0.01}, {0, 0.01}};
    PieceMeshOptions options;
    options.cellSize = 1;
    EXPECT_THROW(BuildPieceMesh(sliver, {5, 0}, options), std::runtime_error);
}

}  // namespace
