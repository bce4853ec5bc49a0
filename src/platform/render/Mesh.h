#pragma once
// A triangle mesh as data, and its file format. The game's render and physics layers both read piece
// meshes through this record: vertices, normals and texture coordinates per vertex, three indices per
// triangle, and submeshes that split the index list into ranges drawn with different materials.
//
// Conventions: a triangle (a, b, c) has Cross(b - a, c - a) along its outward normal. Texture coordinate
// v grows upwards: v = 0 is the bottom row of a picture, v = 1 its top row.
//
// File (little-endian): "PZMS", u16 version, u16 flags (bit 0: 32-bit indices, else 16-bit), u32 vertex
// count, u32 index count, u32 submesh count, then positions (3 float32 each), normals (3 float32), uvs
// (2 float32), indices, and per submesh u32 first index and u32 index count. Reading checks every count
// against the file's size and every index against the vertex count.

#include <engine/Math.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace render {

struct SubMesh {
    std::uint32_t indexStart = 0;
    std::uint32_t indexCount = 0;
};

struct Mesh {
    std::vector<engine::Vector3> vertices;
    std::vector<engine::Vector3> normals;
    std::vector<engine::Vector2> uv;
    std::vector<std::uint32_t> triangles;
    std::vector<SubMesh> subMeshes;
};

// Submeshes of a puzzle piece: the top takes the puzzle picture, the sides and bottom a plain material.
constexpr std::size_t kPieceTopSubMesh = 0;
constexpr std::size_t kPieceSideSubMesh = 1;

constexpr std::uint16_t kMeshFileVersion = 1;
// Larger counts are refused on read: no piece comes near, and a damaged header must not allocate gigabytes.
constexpr std::uint32_t kMaxMeshVertices = 1u << 20;
constexpr std::uint32_t kMaxMeshIndices = 1u << 22;
constexpr std::uint32_t kMaxSubMeshes = 64;

class MeshFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws MeshFormatError when the record is inconsistent (array sizes differ, an index or range is out
// of bounds, a coordinate is NaN or infinite): such a mesh is never written.
void ValidateMesh(const Mesh& mesh);

std::string EncodeMesh(const Mesh& mesh);
// Throws MeshFormatError for anything that is not a whole, consistent mesh file.
Mesh DecodeMesh(std::string_view bytes);

void SaveMesh(const std::filesystem::path& file, const Mesh& mesh);
// Throws MeshFormatError for a damaged file and std::runtime_error when it cannot be read or is missing.
Mesh LoadMesh(const std::filesystem::path& file);

}  // namespace render
