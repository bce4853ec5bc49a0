// libFuzzer target for mesh files: any input must decode to a consistent mesh or be refused with
// MeshFormatError, and a decoded mesh must encode and decode again to the same record.

#include <render/Mesh.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Bitwise, so that -0 and 0 count as different (a decoded mesh holds no NaN: the decoder refuses it).
template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    render::Mesh mesh;
    try {
        mesh = render::DecodeMesh(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const render::MeshFormatError&) {
        return 0;
    }
    const render::Mesh again = render::DecodeMesh(render::EncodeMesh(mesh));
    if (!SameBits(mesh.vertices, again.vertices) || !SameBits(mesh.normals, again.normals) ||
        !SameBits(mesh.uv, again.uv) || mesh.triangles != again.triangles ||
        !SameBits(mesh.subMeshes, again.subMeshes)) {
        std::abort();
    }
    return 0;
}
