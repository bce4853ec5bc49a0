/*
 * Turns a closed outline into an indexed triangle mesh. BuildPieceMesh insets the outline for the
 * bevel, rejects a result that folds, then feeds MeshBuilder the top and bevel as one submesh and
 * the sides and bottom as another. OutwardNormals serves both the inset and the shading of bevel
 * and sides. The four surfaces have their own vertices even where they meet, since normals and
 * texture coordinates differ there. Triangles refer to vertices by index and read their normals,
 * so vertices must be added first.
 */
#include "PieceMesh.h"

#include "Triangulate.h"

#include <algorithm>
#include <stdexcept>

namespace contentgen {
namespace {

// A corner's bisector is lengthened so that both of its edges move by the full distance, but never past
// this many times the distance, which would make spikes at sharp corners.
constexpr double kMaxMiter = 2.0;

engine::Vector3 ToVector3(double x, double y, double z) {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// Outward normals of the outline's points (counter-clockwise outline: outside is to the right).
std::vector<Vec2> OutwardNormals(const std::vector<Vec2>& outline) {
    const size_t n = outline.size();
    std::vector<Vec2> normals(n);
    for (size_t i = 0; i < n; ++i) {
        // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero at i =
        // 0.
        Vec2 in = (outline[i] - outline[(i + n - 1) % n]).Normalized();
        Vec2 out = (outline[(i + 1) % n] - outline[i]).Normalized();
        normals[i] = ((in + out).Normalized().Left() * -1.0);
        // Where the outline turns straight back the two directions cancel and have no mean; the
        // incoming edge's normal serves instead.
        if (normals[i] == Vec2{})
            normals[i] = in.Left() * -1.0;
    }
    return normals;
}

// Collects the mesh. The vertex, normal and uv arrays grow together, so one index is valid in all
// three.
class MeshBuilder {
  public:
    std::uint32_t Vertex(engine::Vector3 p, engine::Vector3 n, double u, double v) {
        mesh.vertices.push_back(p);
        mesh.normals.push_back(n);
        mesh.uv.push_back({static_cast<float>(u), static_cast<float>(v)});
        return static_cast<std::uint32_t>(mesh.vertices.size() - 1);
    }
    // Winds the triangle so that its face normal agrees with its vertices' normals.
    void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        using engine::Vector3;
        const auto& v = mesh.vertices;
        // Callers may pass corners in either order: when the face points against the summed
        // normals, two corners are swapped.
        Vector3 face = Vector3::Cross(v[b] - v[a], v[c] - v[a]);
        Vector3 wanted = mesh.normals[a] + mesh.normals[b] + mesh.normals[c];
        if (Vector3::Dot(face, wanted) < 0)
            std::swap(b, c);
        mesh.triangles.insert(mesh.triangles.end(), {a, b, c});
    }
    // Takes the corners in order around the quad and splits it along a-c.
    void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        Triangle(a, b, c);
        Triangle(a, c, d);
    }
    // The index count stays 0 until EndSubMesh, which completes the latest submesh only. The calls
    // must come in pairs and cannot be nested.
    void BeginSubMesh() { mesh.subMeshes.push_back({static_cast<std::uint32_t>(mesh.triangles.size()), 0}); }
    void EndSubMesh() {
        auto& s = mesh.subMeshes.back();
        s.indexCount = static_cast<std::uint32_t>(mesh.triangles.size()) - s.indexStart;
    }
    render::Mesh mesh;
};

}  // namespace

std::vector<Vec2> InsetOutline(const std::vector<Vec2>& outline, double distance) {
    const size_t n = outline.size();
    const std::vector<Vec2> normals = OutwardNormals(outline);
    std::vector<Vec2> inset(n);
    for (size_t i = 0; i < n; ++i) {
        Vec2 edge = (outline[(i + 1) % n] - outline[i]).Normalized();
        // Moving a corner by distance / cosHalf moves its edges by the full distance: at a right
        // angle the cosine is 0.707 and the point moves 1.41 times as far. The floor of 0.5 takes
        // effect when the outline turns by more than 120 degrees.
        double cosHalf = std::max(Dot(normals[i], edge.Left() * -1.0), 1.0 / kMaxMiter);
        inset[i] = outline[i] - normals[i] * (distance / cosHalf);
    }
    return inset;
}

render::Mesh BuildPieceMesh(const std::vector<Vec2>& outline, Vec2 home, const PieceMeshOptions& o) {
    const size_t n = outline.size();
    const double bevel = PieceMeshOptions::kBevel * o.cellSize;
    const double thickness = PieceMeshOptions::kThickness * o.cellSize;
    const std::vector<Vec2> inner = InsetOutline(outline, bevel);
    // Points keep their order and number in the inset, so the result can cross itself at tight
    // curves. Such a loop, or one without positive area, must not reach the triangulation.
    if (!IsSimplePolygon(inner) || SignedArea2(inner) <= 0) {
        throw std::runtime_error("the bevel folds over a too tight curve of the piece");
    }
    const std::vector<Vec2> normals = OutwardNormals(outline);

    const double s = 1.0 / o.pieceScale;
    // The top has the smaller z. For a cell of 1 the levels are -0.05, -0.036 and 0.05, before
    // division by the scale.
    const double zTop = -thickness / 2, zBevel = zTop + bevel, zBottom = thickness / 2;
    auto position = [&](Vec2 p, double z) {
        return ToVector3((p.x - home.x) * s, (p.y - home.y) * s, z * s);
    };
    // Uses the board position, not the one relative to home, so the picture runs on across
    // neighbouring pieces. The board's x from -width / 2 to width / 2 maps to 0 to 1.
    auto pictureU = [&](Vec2 p) { return p.x / o.pictureWidth + 0.5; };
    auto pictureV = [&](Vec2 p) { return p.y / o.pictureHeight + 0.5; };

    MeshBuilder b;
    const engine::Vector3 towardsPlayer{0, 0, -1}, away{0, 0, 1};

    b.BeginSubMesh();
    const auto topTriangles = Triangulate(inner);
    const std::uint32_t top0 = static_cast<std::uint32_t>(b.mesh.vertices.size());
    for (Vec2 p : inner)
        b.Vertex(position(p, zTop), towardsPlayer, pictureU(p), pictureV(p));
    for (auto& t : topTriangles)
        b.Triangle(top0 + t[0], top0 + t[1], top0 + t[2]);
    std::vector<std::uint32_t> bevelIn(n), bevelOut(n);
    for (size_t i = 0; i < n; ++i) {
        // The bevel is nominally as wide as it is deep, so its normal leans equally outwards and
        // towards the player.
        engine::Vector3 slope = (ToVector3(normals[i].x, normals[i].y, 0) + towardsPlayer).normalized();
        bevelIn[i] = b.Vertex(position(inner[i], zTop), slope, pictureU(inner[i]), pictureV(inner[i]));
        bevelOut[i] =
            b.Vertex(position(outline[i], zBevel), slope, pictureU(outline[i]), pictureV(outline[i]));
    }
    for (size_t i = 0; i < n; ++i) {
        size_t j = (i + 1) % n;
        b.Quad(bevelIn[i], bevelIn[j], bevelOut[j], bevelOut[i]);
    }
    b.EndSubMesh();

    b.BeginSubMesh();
    // The full length is needed before the first side vertex, because u is the share of it covered
    // so far. A square gets 0, 0.25, 0.5, 0.75 and 1.
    double perimeter = 0;
    for (size_t i = 0; i < n; ++i)
        perimeter += (outline[(i + 1) % n] - outline[i]).Length();
    std::vector<std::uint32_t> sideTop(n + 1), sideBottom(n + 1);
    double run = 0;
    for (size_t i = 0; i <= n; ++i) {
        // The first column is repeated at the end with u = 1, where the side's coordinates wrap.
        const Vec2 p = outline[i % n];
        const engine::Vector3 normal = ToVector3(normals[i % n].x, normals[i % n].y, 0);
        const double u = run / perimeter;
        sideTop[i] = b.Vertex(position(p, zBevel), normal, u, 1);
        sideBottom[i] = b.Vertex(position(p, zBottom), normal, u, 0);
        if (i < n)
            run += (outline[(i + 1) % n] - p).Length();
    }
    // No wrap of i + 1 here: column n exists, and going back to column 0 would run the texture
    // backwards over the last side.
    for (size_t i = 0; i < n; ++i)
        b.Quad(sideTop[i], sideTop[i + 1], sideBottom[i + 1], sideBottom[i]);

    // The bounding box stretches the bottom's coordinates over 0 to 1 whatever the piece's shape.
    double minX = outline[0].x, maxX = minX, minY = outline[0].y, maxY = minY;
    for (Vec2 p : outline) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    const std::uint32_t bottom0 = static_cast<std::uint32_t>(b.mesh.vertices.size());
    for (Vec2 p : outline) {
        b.Vertex(position(p, zBottom), away, (p.x - minX) / (maxX - minX), (p.y - minY) / (maxY - minY));
    }
    // Triangulated afresh from the full outline, as the bottom has no bevel and the inset's
    // triangles need not fit it.
    for (auto& t : Triangulate(outline))
        b.Triangle(bottom0 + t[0], bottom0 + t[1], bottom0 + t[2]);
    b.EndSubMesh();

    render::ValidateMesh(b.mesh);
    // A member is not moved implicitly on return; without the move the arrays would be copied.
    return std::move(b.mesh);
}

}  // namespace contentgen
