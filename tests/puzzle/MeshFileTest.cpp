/*
 * Checks the binary mesh format by encoding meshes, decoding them and comparing every array. Quad
 * is the small sound mesh that most tests start from. The damage test changes chosen bytes of its
 * encoded form, and the last test breaks the record before encoding; both expect MeshFormatError.
 */
#include <render/Mesh.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace {

using render::DecodeMesh;
using render::EncodeMesh;
using render::Mesh;
using render::MeshFormatError;

// A unit square of two triangles, each its own submesh given as first index and index count. With
// four vertices the valid indices are 0 to 3.
Mesh Quad() {
    Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.normals.assign(4, {0, 0, 1});
    m.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.triangles = {0, 1, 2, 0, 2, 3};
    m.subMeshes = {{0, 3}, {3, 3}};
    return m;
}

void ExpectEqual(const Mesh& a, const Mesh& b) {
    EXPECT_EQ(a.vertices, b.vertices);
    EXPECT_EQ(a.normals, b.normals);
    EXPECT_EQ(a.uv, b.uv);
    EXPECT_EQ(a.triangles, b.triangles);
    // Stops here on a mismatch, as the loop below indexes both lists by the length of the first.
    ASSERT_EQ(a.subMeshes.size(), b.subMeshes.size());
    for (size_t i = 0; i < a.subMeshes.size(); ++i) {
        EXPECT_EQ(a.subMeshes[i].indexStart, b.subMeshes[i].indexStart);
        EXPECT_EQ(a.subMeshes[i].indexCount, b.subMeshes[i].indexCount);
    }
}

TEST(MeshFile, RoundTripsWithNarrowAndWideIndices) {
    ExpectEqual(DecodeMesh(EncodeMesh(Quad())), Quad());

    // More vertices than 16-bit indices can name switches the file to 32-bit indices.
    Mesh big;
    // 65535 + 2 = 65537 vertices, so the highest index is 65536, one more than 16 bits can hold.
    const std::uint32_t n = std::numeric_limits<std::uint16_t>::max() + 2;
    big.vertices.resize(n);
    big.normals.resize(n);
    big.uv.resize(n);
    big.triangles = {0, n - 1, n - 2};
    big.subMeshes = {{0, 3}};
    ExpectEqual(DecodeMesh(EncodeMesh(big)), big);
}

TEST(MeshFile, RefusesDamagedFiles) {
    const std::string good = EncodeMesh(Quad());
    // These offsets repeat the file layout and must change with it: a 20-byte header, then
    // positions, normals, texture coordinates and indices. For four vertices the normals start at
    // 20 + 48 = 68, the texture coordinates at 116 and the indices at 20 + 128 = 148.
    const size_t vertexCountAt = 8, firstIndexAt = 20 + 4 * 8 * sizeof(float);
    const size_t normalsAt = 20 + 4 * 3 * sizeof(float), uvAt = normalsAt + 4 * 3 * sizeof(float);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    // Each entry spoils one thing in a sound file. The last one raises the second submesh's count
    // from 3 to 6; starting at index 3 it would end at 9, with only 6 indices there.
    const Case cases[] = {
        {"empty", [](std::string& s) { s.clear(); }},
        {"cut short", [](std::string& s) { s.pop_back(); }},
        {"trailing bytes", [](std::string& s) { s += "x"; }},
        {"bad magic", [](std::string& s) { s[0] = 'X'; }},
        {"newer version", [](std::string& s) { s[4] = 9; }},
        {"unknown flag", [](std::string& s) { s[6] = 4; }},
        {"vertex count past the data", [=](std::string& s) { s[vertexCountAt] = 40; }},
        {"huge vertex count", [=](std::string& s) { std::memset(&s[vertexCountAt], 0xff, 4); }},
        {"index out of range", [=](std::string& s) { s[firstIndexAt] = 4; }},
        {"a vertex that is not a number",
         [](std::string& s) {
             float nan = std::numeric_limits<float>::quiet_NaN();
             std::memcpy(&s[20], &nan, sizeof nan);
         }},
        {"a normal that is not a number",
         [=](std::string& s) {
             // A negative signalling NaN in the first normal's z, so that other NaN bit patterns
             // than the usual one are covered too.
             float nan = -std::numeric_limits<float>::signaling_NaN();
             std::memcpy(&s[normalsAt + 8], &nan, sizeof nan);
         }},
        {"an infinite texture coordinate",
         [=](std::string& s) {
             float inf = std::numeric_limits<float>::infinity();
             std::memcpy(&s[uvAt + 4], &inf, sizeof inf);
         }},
        {"submesh past the indices", [](std::string& s) { s[s.size() - 4] = 6; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the damages from adding up.
        std::string bytes = good;
        c.damage(bytes);
        EXPECT_THROW(DecodeMesh(bytes), MeshFormatError) << c.what;
    }
}

TEST(MeshFile, InconsistentRecordIsNeverWritten) {
    Mesh m = Quad();
    // Leaves three texture coordinates for four vertices.
    m.uv.pop_back();
    EXPECT_THROW(EncodeMesh(m), MeshFormatError);
    m = Quad();
    // Seven indices do not make whole triangles.
    m.triangles.push_back(0);
    EXPECT_THROW(EncodeMesh(m), MeshFormatError);
    // A coordinate that the decoder would refuse is not written either.
    m = Quad();
    m.vertices[2].y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(EncodeMesh(m), MeshFormatError);
    m = Quad();
    m.normals[1].z = -std::numeric_limits<float>::infinity();
    EXPECT_THROW(EncodeMesh(m), MeshFormatError);
}

}  // namespace
