/*
 * Converts a mesh to and from a flat byte string and moves that string to and from disk. Saving
 * runs ValidateMesh, then Writer; loading runs Reader over a header whose counts must explain the
 * exact number of bytes left, fills the arrays and runs ValidateMesh on the result. The order of
 * the Put calls in EncodeMesh and of the Get calls in DecodeMesh is the format, so the two must
 * change together.
 */
#include <render/Mesh.h>

#include <engine/AtomicFile.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace render {
namespace {

constexpr char kMagic[4] = {'P', 'Z', 'M', 'S'};
constexpr std::uint16_t kFlagWideIndices = 1;
// Magic, version, flags and the three counts: 20 bytes in all.
constexpr std::size_t kHeaderBytes = 4 + 2 + 2 + 4 + 4 + 4;

// Put and Get copy raw object bytes without swapping, so the files come out little-endian only on
// such a machine.
static_assert(std::endian::native == std::endian::little, "mesh files are written in the machine's order");

class Writer {
  public:
    // T decides how many bytes go out, so callers name it where the expression's own type differs:
    // the conditional for the flags is an int and would otherwise take four bytes.
    template <class T>
    void Put(T value) {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        out.append(bytes, sizeof(T));
    }
    std::string out;
};

class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    template <class T>
    T Get() {
        // pos_ moves only after this check, so it never passes the end and the unsigned
        // subtraction cannot wrap.
        if (bytes_.size() - pos_ < sizeof(T))
            throw MeshFormatError("mesh file is cut short");
        T value;
        // Copied rather than read through a cast pointer, because the value may lie at an address
        // not aligned for T.
        std::memcpy(&value, bytes_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return value;
    }
    float GetFloat() {
        float f = Get<float>();
        if (!std::isfinite(f))
            throw MeshFormatError("mesh file holds a number that is not finite");
        return f;
    }
    std::size_t Remaining() const { return bytes_.size() - pos_; }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

}  // namespace

void ValidateMesh(const Mesh& mesh) {
    const std::size_t n = mesh.vertices.size();
    // A NaN or an infinity would reach the physics engine's collider and the renderer's bounds.
    const auto finite = [](auto... v) { return (std::isfinite(v) && ...); };
    for (const auto& v : mesh.vertices)
        if (!finite(v.x, v.y, v.z))
            throw MeshFormatError("mesh holds a vertex that is not finite");
    for (const auto& v : mesh.normals)
        if (!finite(v.x, v.y, v.z))
            throw MeshFormatError("mesh holds a normal that is not finite");
    for (const auto& v : mesh.uv)
        if (!finite(v.x, v.y))
            throw MeshFormatError("mesh holds a texture coordinate that is not finite");
    if (n > kMaxMeshVertices)
        throw MeshFormatError("mesh has too many vertices");
    if (mesh.normals.size() != n || mesh.uv.size() != n) {
        throw MeshFormatError("mesh normals or uvs do not match its vertices");
    }
    // An empty index list passes, as zero is a multiple of three.
    if (mesh.triangles.size() > kMaxMeshIndices || mesh.triangles.size() % 3 != 0) {
        throw MeshFormatError("mesh index count is not a whole number of triangles");
    }
    for (std::uint32_t index : mesh.triangles) {
        if (index >= n)
            throw MeshFormatError("mesh index out of range");
    }
    if (mesh.subMeshes.size() > kMaxSubMeshes)
        throw MeshFormatError("mesh has too many submeshes");
    // Ranges may overlap or leave triangles out. The sum is taken in 64 bits because 32 would
    // wrap: start 4294967295 and count 3 would add up to 2 and pass.
    for (const SubMesh& s : mesh.subMeshes) {
        if (s.indexStart % 3 != 0 || s.indexCount % 3 != 0 ||
            std::uint64_t(s.indexStart) + s.indexCount > mesh.triangles.size()) {
            throw MeshFormatError("mesh submesh range out of bounds");
        }
    }
}

std::string EncodeMesh(const Mesh& mesh) {
    ValidateMesh(mesh);
    // Indices go wide from 65536 vertices on. With 65535 the highest index is 65534, so the
    // narrowing cast below loses nothing.
    const bool wide = mesh.vertices.size() > std::numeric_limits<std::uint16_t>::max();
    Writer w;
    w.out.append(kMagic, sizeof kMagic);
    w.Put<std::uint16_t>(kMeshFileVersion);
    w.Put<std::uint16_t>(wide ? kFlagWideIndices : 0);
    w.Put<std::uint32_t>(static_cast<std::uint32_t>(mesh.vertices.size()));
    w.Put<std::uint32_t>(static_cast<std::uint32_t>(mesh.triangles.size()));
    w.Put<std::uint32_t>(static_cast<std::uint32_t>(mesh.subMeshes.size()));
    for (auto v : mesh.vertices)
        w.Put(v.x), w.Put(v.y), w.Put(v.z);
    for (auto v : mesh.normals)
        w.Put(v.x), w.Put(v.y), w.Put(v.z);
    for (auto v : mesh.uv)
        w.Put(v.x), w.Put(v.y);
    for (std::uint32_t i : mesh.triangles) {
        if (wide) {
            w.Put<std::uint32_t>(i);
        } else {
            w.Put<std::uint16_t>(static_cast<std::uint16_t>(i));
        }
    }
    for (const SubMesh& s : mesh.subMeshes)
        w.Put(s.indexStart), w.Put(s.indexCount);
    // A member is not moved on return by itself; without std::move the whole buffer would be
    // copied.
    return std::move(w.out);
}

Mesh DecodeMesh(std::string_view bytes) {
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        throw MeshFormatError("not a mesh file");
    }
    Reader r(bytes.substr(sizeof kMagic));
    const auto version = r.Get<std::uint16_t>();
    if (version != kMeshFileVersion) {
        throw MeshFormatError("mesh file version " + std::to_string(version) + " is not supported");
    }
    const auto flags = r.Get<std::uint16_t>();
    // Refused rather than ignored, since a flag can change the layout of what follows, as bit 0
    // does.
    if ((flags & ~kFlagWideIndices) != 0)
        throw MeshFormatError("mesh file has unknown flags");
    const bool wide = flags & kFlagWideIndices;
    const auto vertexCount = r.Get<std::uint32_t>();
    const auto indexCount = r.Get<std::uint32_t>();
    const auto subMeshCount = r.Get<std::uint32_t>();
    if (vertexCount > kMaxMeshVertices || indexCount > kMaxMeshIndices || subMeshCount > kMaxSubMeshes) {
        throw MeshFormatError("mesh file counts are out of range");
    }
    // One triangle with one submesh and 16-bit indices needs 3 * 32 + 3 * 2 + 8 = 110 bytes. The
    // comparison refuses both missing and trailing bytes, and it comes before the resizes so that
    // a false count allocates nothing.
    const std::uint64_t expected = std::uint64_t(vertexCount) * (3 + 3 + 2) * sizeof(float) +
                                   std::uint64_t(indexCount) * (wide ? 4 : 2) +
                                   std::uint64_t(subMeshCount) * 8;
    if (r.Remaining() != expected)
        throw MeshFormatError("mesh file size does not match its counts");

    Mesh mesh;
    mesh.vertices.resize(vertexCount);
    mesh.normals.resize(vertexCount);
    mesh.uv.resize(vertexCount);
    // Braced initialisers are evaluated left to right, so x, y and z are read in file order; plain
    // function arguments would not promise that.
    for (auto& v : mesh.vertices)
        v = {r.GetFloat(), r.GetFloat(), r.GetFloat()};
    for (auto& v : mesh.normals)
        v = {r.GetFloat(), r.GetFloat(), r.GetFloat()};
    for (auto& v : mesh.uv)
        v = {r.GetFloat(), r.GetFloat()};
    mesh.triangles.resize(indexCount);
    for (auto& i : mesh.triangles)
        i = wide ? r.Get<std::uint32_t>() : r.Get<std::uint16_t>();
    mesh.subMeshes.resize(subMeshCount);
    for (auto& s : mesh.subMeshes) {
        s.indexStart = r.Get<std::uint32_t>();
        s.indexCount = r.Get<std::uint32_t>();
    }
    // The size check says nothing about values: indices and submesh ranges from the file are
    // tested only here.
    ValidateMesh(mesh);
    return mesh;
}

// Encoding finishes before the write starts, so an invalid mesh throws without touching the file.
void SaveMesh(const std::filesystem::path& file, const Mesh& mesh) {
    engine::WriteFileAtomically(file, EncodeMesh(mesh));
}

Mesh LoadMesh(const std::filesystem::path& file) {
    auto bytes = engine::ReadWholeFile(file);
    if (!bytes)
        throw std::runtime_error("mesh file " + file.string() + " does not exist");
    return DecodeMesh(*bytes);
}

}  // namespace render
