/*
 * Draws a World through a camera in passes: opaque surfaces, blended ones from far to near, then
 * unlit lines and text. Draw first gathers its items, which is when meshes, pictures and material
 * values are loaded into the caches of State, and then DrawOne issues each item with the lit
 * program. Lines, text and textured quads share a second program and one vertex buffer that is
 * refilled for each of them. Cached items are pointed at during a frame, so the maps that hold
 * them must keep their elements in place.
 */
#include <render/gpu/Renderer.h>

#include <render/Camera.h>
#include <render/Image.h>
#include <render/LineRenderer.h>
#include <render/Material.h>
#include <render/Mesh.h>
#include <render/MeshRenderer.h>
#include <render/TextMesh.h>
#include <render/gpu/Mat4.h>
#include <render/gpu/RenderTexture.h>

#include <engine/AtomicFile.h>
#include <engine/GameObject.h>
#include <engine/Log.h>
#include <engine/World.h>

#include <GL/glew.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace render {
namespace {

// Light comes from the viewer, so a surface that faces the camera shows its colour as it is, and the
// sides of a piece darken as they turn away.
constexpr float kAmbient = 0.35f;
// The sides and bottom of a piece when its material has no submesh material of its own: card.
constexpr engine::Color kPieceSideColor{0.82f, 0.78f, 0.70f, 1};
// Used for a room material that has no "_wallColor".
constexpr engine::Color kDefaultWallColor{0.55f, 0.55f, 0.6f, 1};

// The attribute locations 0, 1 and 2 are the ones MeshOf fills with positions, normals and texture
// coordinates. The world position goes on to the fragment shader, which needs it for the direction
// to the eye.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
out vec3 vNormal;
out vec2 vUv;
out vec3 vWorld;
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    vNormal = uNormalMatrix * aNormal;
    vUv = aUv;
    gl_Position = uViewProjection * world;
}
)";

// One fragment shader for every material kind; uKind picks the colour source so that switching
// materials never switches programs.
const char* kFragmentShader = R"(#version 330 core
in vec3 vNormal;
in vec2 vUv;
in vec3 vWorld;
uniform int uKind;          // 0 piece picture, 1 flat colour (shell), 2 wall colour (room)
uniform sampler2D uImage;
uniform int uHasImage;
uniform vec4 uColor;        // flat colour, or the glow colour of a piece
uniform float uAlpha;
uniform float uIntensity;
uniform vec3 uEye;
uniform float uAmbient;
out vec4 fragColor;
void main() {
    vec3 n = normalize(vNormal);
    vec3 toEye = normalize(uEye - vWorld);
    float light = uAmbient + (1.0 - uAmbient) * abs(dot(n, toEye));
    vec3 base;
    if (uKind == 0)
        base = uHasImage == 1 ? texture(uImage, vUv).rgb : uColor.rgb;
    else
        base = uColor.rgb;
    vec3 glow = (uKind == 0 ? uColor.rgb : base) * uIntensity;
    fragColor = vec4(min(base * light + glow, vec3(1.0)), uAlpha);
}
)";

// Text and lines: flat colour, optionally masked by the font atlas's coverage.
const char* kUnlitVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUv;
uniform mat4 uViewProjection;
out vec2 vUv;
void main() {
    vUv = aUv;
    gl_Position = uViewProjection * vec4(aPosition, 1.0);
}
)";

// Coverage scales the alpha alone, so the soft edges of letters show properly just when blending
// is on. Picture mode multiplies by uColor, and white leaves the picture unchanged.
const char* kUnlitFragmentShader = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uAtlas;
uniform int uUseAtlas;      // 0 flat, 1 the font atlas's coverage, 2 a picture's own colours
uniform vec4 uColor;
out vec4 fragColor;
void main() {
    if (uUseAtlas == 2) {
        fragColor = texture(uAtlas, vUv) * uColor;
        return;
    }
    float coverage = uUseAtlas == 1 ? texture(uAtlas, vUv).r : 1.0;
    fragColor = vec4(uColor.rgb, uColor.a * coverage);
}
)";

// An absolute path, read as it stands and not under the resource root.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Height at which the glyphs are baked; text is later scaled from these pixels to its
// characterSize.
constexpr float kFontPixels = 48;
// The square must hold every baked glyph at kFontPixels. If the font size or the character range
// grows beyond what fits, baking reports failure and no text is drawn.
constexpr int kAtlasSide = 512;
// Codes 32 to 126: the last one is 32 + 95 - 1.
constexpr int kFirstChar = 32, kCharCount = 95;  // printable ASCII
constexpr int kUsePicture = 2;                   // uUseAtlas: sample the bound texture's colours

// The view matrix applies first and the projection second, as the shader multiplies column vectors
// from the right. The height must not be zero, which both callers check beforehand. The cast keeps
// the ratio fractional: 800 by 600 gives 1.33, where integer division would give 1.
Mat4 ViewProjection(const Camera& camera, int width, int height) {
    const engine::Transform& eye = camera.transform();
    return Mat4::Perspective(camera.fieldOfView, static_cast<float>(width) / height, camera.nearClipPlane,
                             camera.farClipPlane) *
           Mat4::View(eye.position(), eye.rotation());
}

// Returns a shader the caller must delete. On failure the log is copied out before the shader is
// deleted, because it goes with the shader; the buffer keeps at most 1023 characters of it.
GLuint Compile(GLenum kind, const char* source) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        glDeleteShader(s);
        throw std::runtime_error(std::string("shader does not compile: ") + log);
    }
    return s;
}

// Builds a program the caller must delete, and leaves no shader or program behind on any path that
// throws.
GLuint Link(const char* vertex, const char* fragment) {
    GLuint vs = Compile(GL_VERTEX_SHADER, vertex);
    GLuint fs = 0;
    try {
        fs = Compile(GL_FRAGMENT_SHADER, fragment);
    } catch (...) {
        // The vertex shader already exists when the fragment shader fails, and nobody else holds
        // its name.
        glDeleteShader(vs);
        throw;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // Deleting an attached shader just marks it: it lives as long as the program it is attached
    // to, so the program stays usable.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        glDeleteProgram(p);
        throw std::runtime_error(std::string("shaders do not link: ") + log);
    }
    return p;
}

// Position and texture coordinate of an unlit vertex.
struct FlatVertex {
    // Already in world space when it reaches the GPU, as the unlit shader has no model matrix.
    engine::Vector3 position;
    // The attribute pointers set in the constructor follow this struct's size and the offset of
    // this field.
    engine::Vector2 uv;
};

// A loaded mesh on the GPU. Copies share the same GL names and nothing is freed with them; the
// Renderer's destructor deletes the names held in the cache.
struct GpuMesh {
    // The buffers hold, in order, positions, normals, texture coordinates and indices.
    GLuint vao = 0, buffers[4] = {};
    std::vector<SubMesh> subMeshes;
};

struct GpuTexture {
    GLuint id = 0;
};

// The numbers are those uKind takes in the fragment shader, so the two must change together.
enum Kind { kPiece = 0, kFlat = 1, kRoom = 2 };

// A material's values as the shader takes them, read again when the material's revision grows.
struct MaterialValues {
    // Weak, so that the cache does not keep a material alive and can tell when the one it read is
    // gone.
    std::weak_ptr<Material> material;
    // All bits set stands for not read yet, so the first comparison with a real revision differs.
    std::uint64_t revision = ~std::uint64_t{0};
    Kind kind = kFlat;
    // 0 when there is no picture, and the piece then shows its colour instead.
    GLuint texture = 0;
    // For a piece this is the glow colour, and also the surface colour when it has no picture; for
    // the other kinds it is the surface colour.
    engine::Color color;
    float alpha = 1;
    float intensity = 0;
};

// One submesh to draw in this frame. The pointers lead into the caches of State, whose unordered
// maps do not move their elements when they grow, so later loads in the same frame leave them
// valid.
struct DrawItem {
    const GpuMesh* mesh;
    const SubMesh* sub;
    const MaterialValues* values;
    bool plainSide;  // a piece's side submesh: card colour
    Mat4 model;
    // From the eye to the object's position, so the submeshes of one object share the same value.
    float distance;
};

}  // namespace

// Everything the renderer holds between frames: the two programs with their uniform locations, the
// caches and the font atlas. The GL names among it are plain numbers, which the Renderer's
// destructor has to delete itself.
struct Renderer::State {
    std::filesystem::path root;
    GLuint program = 0;
    struct {
        GLint model, viewProjection, normalMatrix, kind, image, hasImage, color, alpha, intensity, eye,
            ambient;
    } u{};
    std::unordered_map<std::string, GpuMesh> meshes;
    // Paths that failed to load, here and in missingTextures, are not tried again, so a broken
    // file costs one log line and not one a frame.
    std::set<std::string> missingMeshes;
    std::map<const Image*, std::pair<std::shared_ptr<const Image>, GpuTexture>> imageTextures;
    std::unordered_map<std::string, GpuTexture> pathTextures;
    std::set<std::string> missingTextures;
    std::unordered_map<const Material*, MaterialValues> materials;
    CacheCounts counts;
    // Held by pointer so that the references MakeRenderTexture gave out survive the growth of the
    // list.
    std::vector<std::unique_ptr<RenderTexture>> renderTextures;

    GLuint unlit = 0;
    GLint unlitViewProjection = -1, unlitColor = -1, unlitUseAtlas = -1, unlitAtlas = -1;
    // Shared by lines, text and textured quads; each draw replaces the buffer's contents.
    GLuint flatVao = 0, flatBuffer = 0;
    // The font atlas, baked on the first text; failed: text is not drawn (said once).
    GLuint atlas = 0;
    bool atlasFailed = false;
    // Where each glyph lies in the atlas and how far it moves the pen, indexed by character code
    // minus kFirstChar.
    std::vector<stbtt_bakedchar> baked;

    bool EnsureAtlas();
    void DrawFlat(const std::vector<FlatVertex>& vertices, engine::Color color, bool useAtlas);

    const GpuMesh* MeshOf(const std::string& path);
    GLuint Upload(const Image& image);
    GLuint TextureOf(const Texture& t);
    const MaterialValues& ValuesOf(const SharedMaterial& m);
    void DrawOne(const DrawItem& d);
};

// Gives the cached mesh, loading it on first use, or null when it could not be loaded. The pointer
// stays good for the renderer's life, as nothing is removed from the cache.
const GpuMesh* Renderer::State::MeshOf(const std::string& path) {
    if (auto it = meshes.find(path); it != meshes.end())
        return &it->second;
    if (missingMeshes.count(path))
        return nullptr;
    Mesh mesh;
    try {
        mesh = LoadMesh(root / path);
    } catch (const std::exception& e) {
        // Logged once: the renderer keeps drawing everything else.
        engine::log::Error("mesh {} not drawn: {}", path, e.what());
        missingMeshes.insert(path);
        return nullptr;
    }
    GpuMesh g;
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(4, g.buffers);
    glBindVertexArray(g.vao);
    // Must run while the vertex array is bound: the array records the buffer and layout of each
    // attribute, so DrawOne has just the array to bind. The stride of 0 means tightly packed
    // floats.
    auto attribute = [&](int index, GLuint buffer, const void* data, size_t bytes, int components) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, components, GL_FLOAT, GL_FALSE, 0, nullptr);
    };
    const size_t n = mesh.vertices.size();
    attribute(0, g.buffers[0], mesh.vertices.data(), n * sizeof(engine::Vector3), 3);
    std::vector<engine::Vector3> normals = mesh.normals;
    // A mesh may bring fewer normals than vertices. The draw reads one for each vertex, so the
    // list is filled up to n and the buffer is not read past its end; the texture coordinates are
    // filled up likewise.
    normals.resize(n, engine::Vector3{0, 0, -1});
    attribute(1, g.buffers[1], normals.data(), n * sizeof(engine::Vector3), 3);
    std::vector<engine::Vector2> uv = mesh.uv;
    uv.resize(n);
    attribute(2, g.buffers[2], uv.data(), n * sizeof(engine::Vector2), 2);
    // The vertex array also records the index buffer, so this binding has to happen before the
    // array is unbound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.buffers[3]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(mesh.triangles.size() * sizeof(std::uint32_t)),
                 mesh.triangles.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    g.subMeshes = mesh.subMeshes;
    // A mesh without submeshes is treated as one that spans all its indices: with 36 indices it
    // gets start 0 and count 36.
    if (g.subMeshes.empty())
        g.subMeshes.push_back({0, static_cast<std::uint32_t>(mesh.triangles.size())});
    ++counts.meshes;
    return &meshes.emplace(path, g).first->second;
}

// Makes a new mipmapped texture that the caller must keep and delete. It leaves that texture
// bound, so uploads belong before a draw binds its own.
GLuint Renderer::State::Upload(const Image& image) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // Images hold rows top to bottom; texture coordinate v = 0 is the bottom row.
    std::vector<std::uint8_t> flipped(image.ByteSize());
    const size_t row = static_cast<size_t>(image.width) * Image::kChannels;
    // With a height of 4, row 0 is copied to row 3, row 1 to row 2, and so on.
    for (int y = 0; y < image.height; ++y)
        std::copy_n(image.pixels.data() + y * row, row, flipped.data() + (image.height - 1 - y) * row);
    // Rows lie next to each other without padding, which an alignment of 1 states for any width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 flipped.data());
    // The minifying filter below reads mipmaps, and without them the texture would be incomplete.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    ++counts.textureUploads;
    ++counts.textures;
    return id;
}

// An image in memory wins over a path. The result is 0 when there is neither, when the path failed
// earlier or when it fails now; ValuesOf stores that as no picture.
GLuint Renderer::State::TextureOf(const Texture& t) {
    if (t.image && t.image->width > 0 && t.image->height > 0) {
        auto it = imageTextures.find(t.image.get());
        if (it == imageTextures.end()) {
            GpuTexture g{Upload(*t.image)};
            // The image is held so that its address is not reused by another picture while cached.
            it = imageTextures.emplace(t.image.get(), std::make_pair(t.image, g)).first;
        }
        return it->second.second.id;
    }
    if (t.path.empty() || missingTextures.count(t.path))
        return 0;
    if (auto it = pathTextures.find(t.path); it != pathTextures.end())
        return it->second.id;
    try {
        auto bytes = engine::ReadWholeFile(root / t.path);
        // A missing file joins the decoding errors in the handler below, so both are logged and
        // remembered in the same way.
        if (!bytes)
            throw std::runtime_error("no such file");
        Image image = DecodeImage(*bytes);
        GpuTexture g{Upload(image)};
        pathTextures.emplace(t.path, g);
        return g.id;
    } catch (const std::exception& e) {
        engine::log::Error("texture {} not drawn: {}", t.path, e.what());
        missingTextures.insert(t.path);
        return 0;
    }
}

// Gives the material's values, read again just when needed. The material must not be null, which
// Draw checks before calling. The reference stays valid while other materials are added.
const MaterialValues& Renderer::State::ValuesOf(const SharedMaterial& m) {
    MaterialValues& v = materials[m.get()];
    // A freed material's address may come back as another one: then it is read as new.
    if (v.material.lock() != m) {
        // This also resets the revision to not read yet, so the test below cannot match a number
        // left by the earlier material.
        v = MaterialValues{};
        v.material = m;
    }
    if (v.revision == m->revision())
        return v;
    v.revision = m->revision();
    ++counts.materialUpdates;
    const std::string& shader = m->shader();
    // Any name other than "piece" and "room" draws as a flat colour.
    v.kind = shader == "piece" ? kPiece : shader == "room" ? kRoom : kFlat;
    v.alpha = m->HasProperty("_alpha") ? m->GetFloat("_alpha") : 1.0f;
    v.intensity = m->GetFloat("_intensity");
    v.texture = 0;
    if (v.kind == kPiece) {
        v.texture = TextureOf(m->GetTexture("_puzzleImage"));
        v.color = m->HasProperty("_color") ? m->GetColor("_color") : engine::Color{1, 1, 1, 1};
    } else if (v.kind == kRoom) {
        v.color = m->HasProperty("_wallColor") ? m->GetColor("_wallColor") : kDefaultWallColor;
    } else {
        v.color = m->HasProperty("_color") ? m->GetColor("_color") : engine::Color::white();
        // Both sources of transparency count: an "_alpha" of 0.5 with a colour alpha of 0.5 gives
        // 0.25, and the surface goes to the blended pass. The other kinds leave the colour's alpha
        // out.
        v.alpha *= v.color.a;
    }
    return v;
}

// Sets what differs between items and draws one. Draw must already have put the lit program in
// use, with the camera uniforms, and chosen the depth and blend state.
void Renderer::State::DrawOne(const DrawItem& d) {
    const MaterialValues& v = *d.values;
    glUniformMatrix4fv(u.model, 1, GL_FALSE, d.model.m.data());
    // The normal matrix of a rotation and scale: the upper 3x3 with each column divided by its scale
    // squared, which is the inverse transpose for these matrices.
    float n[9];
    // For a scale of 2 along x the first column is (2, 0, 0), its squared length is 4 and the
    // result is (0.5, 0, 0), the inverse scale. A column of zero length stays zero instead of
    // being divided by zero.
    for (int c = 0; c < 3; ++c) {
        float s2 = 0;
        for (int r = 0; r < 3; ++r)
            s2 += d.model.at(r, c) * d.model.at(r, c);
        for (int r = 0; r < 3; ++r)
            n[c * 3 + r] = s2 > 0 ? d.model.at(r, c) / s2 : 0;
    }
    glUniformMatrix3fv(u.normalMatrix, 1, GL_FALSE, n);
    const bool image = !d.plainSide && v.kind == kPiece && v.texture != 0;
    // The shader tells just 0 apart from the rest, so a room can go in as flat colour. A plain
    // side must not go in as a piece, or its glow would come from the wrong branch.
    glUniform1i(u.kind, d.plainSide ? kFlat : v.kind == kRoom ? kFlat : v.kind);
    glUniform1i(u.hasImage, image ? 1 : 0);
    if (image) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, v.texture);
    }
    const engine::Color c = d.plainSide ? kPieceSideColor : v.color;
    glUniform4f(u.color, c.r, c.g, c.b, c.a);
    // A plain side keeps the alpha of its piece, so both fade together, though it takes neither
    // the picture nor the glow.
    glUniform1f(u.alpha, v.alpha);
    glUniform1f(u.intensity, d.plainSide ? 0.0f : v.intensity);
    glBindVertexArray(d.mesh->vao);
    // The last argument is an offset in bytes into the bound index buffer, while indexStart counts
    // indices: a start of 6 becomes 24.
    glDrawElements(
        GL_TRIANGLES, static_cast<GLsizei>(d.sub->indexCount), GL_UNSIGNED_INT,
        reinterpret_cast<const void*>(static_cast<uintptr_t>(d.sub->indexStart) * sizeof(std::uint32_t)));
}

// Builds both programs, the shared vertex layout for unlit drawing and the table of uniform
// locations. Meshes, pictures and the font wait until something needs them.
Renderer::Renderer(std::filesystem::path resourceRoot) : state_(std::make_unique<State>()) {
    state_->root = std::move(resourceRoot);
    const GLuint p = Link(kVertexShader, kFragmentShader);
    state_->program = p;
    try {
        state_->unlit = Link(kUnlitVertexShader, kUnlitFragmentShader);
    } catch (...) {
        // The destructor will not run when the constructor throws, so the first program is deleted
        // here.
        glDeleteProgram(p);
        throw;
    }
    State& s = *state_;
    s.unlitViewProjection = glGetUniformLocation(s.unlit, "uViewProjection");
    s.unlitColor = glGetUniformLocation(s.unlit, "uColor");
    s.unlitUseAtlas = glGetUniformLocation(s.unlit, "uUseAtlas");
    s.unlitAtlas = glGetUniformLocation(s.unlit, "uAtlas");
    glGenVertexArrays(1, &s.flatVao);
    glGenBuffers(1, &s.flatBuffer);
    glBindVertexArray(s.flatVao);
    glBindBuffer(GL_ARRAY_BUFFER, s.flatBuffer);
    glEnableVertexAttribArray(0);
    // The pointer calls record the buffer bound at that moment, so flatBuffer has to be bound
    // first. Later refills keep the same buffer name and need no new setup.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(FlatVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(FlatVertex),
                          reinterpret_cast<const void*>(offsetof(FlatVertex, uv)));
    glBindVertexArray(0);
    auto& u = state_->u;
    u.model = glGetUniformLocation(p, "uModel");
    u.viewProjection = glGetUniformLocation(p, "uViewProjection");
    u.normalMatrix = glGetUniformLocation(p, "uNormalMatrix");
    u.kind = glGetUniformLocation(p, "uKind");
    u.image = glGetUniformLocation(p, "uImage");
    u.hasImage = glGetUniformLocation(p, "uHasImage");
    u.color = glGetUniformLocation(p, "uColor");
    u.alpha = glGetUniformLocation(p, "uAlpha");
    u.intensity = glGetUniformLocation(p, "uIntensity");
    u.eye = glGetUniformLocation(p, "uEye");
    u.ambient = glGetUniformLocation(p, "uAmbient");
}

// Deletes the GL objects by name, so the context must still be current here.
Renderer::~Renderer() {
    state_->renderTextures.clear();
    for (auto& [path, g] : state_->meshes) {
        glDeleteBuffers(4, g.buffers);
        glDeleteVertexArrays(1, &g.vao);
    }
    for (auto& [image, entry] : state_->imageTextures)
        glDeleteTextures(1, &entry.second.id);
    for (auto& [path, t] : state_->pathTextures)
        glDeleteTextures(1, &t.id);
    glDeleteProgram(state_->program);
    glDeleteProgram(state_->unlit);
    glDeleteBuffers(1, &state_->flatBuffer);
    glDeleteVertexArrays(1, &state_->flatVao);
    if (state_->atlas)
        glDeleteTextures(1, &state_->atlas);
}

// Bakes the font on the first call and answers whether text can be drawn. Either outcome is final,
// so the file is read at most once.
bool Renderer::State::EnsureAtlas() {
    if (atlas || atlasFailed)
        return atlas != 0;
    auto font = engine::ReadWholeFile(kFontFile);
    std::vector<unsigned char> pixels(static_cast<size_t>(kAtlasSide) * kAtlasSide);
    baked.resize(kCharCount);
    // The missing file is tested first, so the font pointer is not used without data. A result of
    // 0 or less means that not all the characters fitted.
    if (!font || stbtt_BakeFontBitmap(reinterpret_cast<const unsigned char*>(font->data()), 0, kFontPixels,
                                      pixels.data(), kAtlasSide, kAtlasSide, kFirstChar, kCharCount,
                                      baked.data()) <= 0) {
        engine::log::Error("3D text not drawn: the font {} does not load", kFontFile);
        atlasFailed = true;
        return false;
    }
    glGenTextures(1, &atlas);
    glBindTexture(GL_TEXTURE_2D, atlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // One byte of coverage for each pixel, stored in the red channel that the unlit shader reads.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kAtlasSide, kAtlasSide, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
    // The atlas has no mipmaps, and the default minifying filter would need them.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    ++counts.textureUploads;
    ++counts.textures;
    return true;
}

// Draws a list of world-space triangles in one colour. The unlit program must be in use with its
// matrix set, and the atlas must exist when useAtlas is true.
void Renderer::State::DrawFlat(const std::vector<FlatVertex>& vertices, engine::Color color, bool useAtlas) {
    if (vertices.empty())
        return;
    glBindVertexArray(flatVao);
    glBindBuffer(GL_ARRAY_BUFFER, flatBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(FlatVertex)),
                 vertices.data(), GL_STREAM_DRAW);
    glUniform4f(unlitColor, color.r, color.g, color.b, color.a);
    glUniform1i(unlitUseAtlas, useAtlas ? 1 : 0);
    if (useAtlas) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlas);
    }
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
}

Renderer::CacheCounts Renderer::cacheCounts() const {
    return state_->counts;
}

void Renderer::Clear(engine::Color color, int width, int height) {
    glViewport(0, 0, width, height);
    glClearColor(color.r, color.g, color.b, color.a);
    // Clearing covers the whole framebuffer whatever the viewport is, and it touches depth just
    // while depth writes are on, which is why Draw turns them back on at its end.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Gathers the visible submeshes into two lists, draws them, then adds lines and text. Loading
// happens while gathering, before any draw state is set, so the bindings made by uploads do not
// disturb the drawing.
DrawStats Renderer::Draw(engine::World& world, const Camera& camera, int width, int height) {
    DrawStats stats;
    Clear(camera.backgroundColor, width, height);
    // The background is already cleared; an empty viewport has no aspect ratio to project with.
    if (width <= 0 || height <= 0)
        return stats;
    State& s = *state_;
    const engine::Transform& eye = camera.transform();
    const engine::Vector3 eyePosition = eye.position();
    const Mat4 viewProjection = ViewProjection(camera, width, height);

    std::vector<DrawItem> opaque, blended;
    for (MeshRenderer* r : world.FindObjectsOfType<MeshRenderer>()) {
        if (!r->visible() || !camera.Shows(r->gameObject().layer()))
            continue;
        const GpuMesh* mesh = s.MeshOf(r->mesh());
        const auto& materials = r->sharedMaterials();
        // The first material stands in for submeshes that have none, so an object without it is
        // skipped whole.
        if (!mesh || materials.empty() || !materials.front())
            continue;
        const engine::Transform& t = r->transform();
        const Mat4 model = Mat4::TRS(t.position(), t.rotation(), t.lossyScale());
        const float distance = engine::Vector3::Distance(t.position(), eyePosition);
        bool drawn = false;
        for (size_t i = 0; i < mesh->subMeshes.size(); ++i) {
            // With three submeshes and one material, submesh 0 has its own and submeshes 1 and 2
            // borrow the first. If that is a piece, the borrowers are drawn as plain card sides.
            const bool own = i < materials.size() && materials[i];
            const MaterialValues& v = s.ValuesOf(own ? materials[i] : materials.front());
            // Fully transparent submeshes are left out here, so they cost no draw call and do not
            // count.
            if (v.alpha <= 0)
                continue;
            const bool plainSide = !own && v.kind == kPiece;
            DrawItem d{mesh, &mesh->subMeshes[i], &v, plainSide, model, distance};
            (v.alpha < 1 ? blended : opaque).push_back(d);
            drawn = true;
        }
        // Counts the object once, however many of its submeshes are drawn.
        stats.renderers += drawn ? 1 : 0;
    }

    glUseProgram(s.program);
    glUniformMatrix4fv(s.u.viewProjection, 1, GL_FALSE, viewProjection.m.data());
    glUniform3f(s.u.eye, eyePosition.x, eyePosition.y, eyePosition.z);
    glUniform1f(s.u.ambient, kAmbient);
    glUniform1i(s.u.image, 0);
    // Meshes are drawn from both sides: piece and room meshes are authored either way round.
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    // The opaque surfaces fill the depth buffer first, so that they hide the transparent ones
    // behind them.
    for (const auto& d : opaque)
        s.DrawOne(d);
    // Blending depends on order, so the farthest goes first. A stable sort keeps submeshes at an
    // equal distance in the order they were gathered, so they do not swap from frame to frame.
    std::stable_sort(blended.begin(), blended.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.distance > b.distance; });
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Blended surfaces are still tested against depth but do not write it, so one of them cannot
    // cut out another drawn after it.
    glDepthMask(GL_FALSE);
    for (const auto& d : blended)
        s.DrawOne(d);
    stats.drawCalls = static_cast<int>(opaque.size() + blended.size());
    stats.transparent = static_cast<int>(blended.size());

    // Lines and text: flat, blended, after the surfaces they stand in front of.
    glUseProgram(s.unlit);
    // Uniforms belong to their program, so the matrix given to the lit one has to be set again
    // here.
    glUniformMatrix4fv(s.unlitViewProjection, 1, GL_FALSE, viewProjection.m.data());
    glUniform1i(s.unlitAtlas, 0);
    std::vector<FlatVertex> vertices;
    for (LineRenderer* line : world.FindObjectsOfType<LineRenderer>()) {
        if (!line->isActiveAndEnabled() || !camera.Shows(line->gameObject().layer()) ||
            line->positions.size() < 2)
            continue;
        vertices.clear();
        // Each pair of neighbouring points makes a band of two triangles: 4 points give 3 bands
        // and 18 vertices.
        for (size_t i = 0; i + 1 < line->positions.size(); ++i) {
            const engine::Vector3 a = line->positions[i], b = line->positions[i + 1];
            // The band's side is across the segment and across the view, so it faces the camera.
            engine::Vector3 side = engine::Vector3::Cross(b - a, eyePosition - a);
            const float length = side.magnitude();
            // The cross product is zero when both points coincide or when the segment points
            // straight at the eye; such a band has no side direction and would divide by zero.
            if (length <= 0)
                continue;
            // Brings the side to half the width: for a width of 0.2 and a length of 4 the factor
            // is 0.025, which leaves 0.1 on either side of the segment.
            side = side * (line->width * 0.5f / length);
            for (engine::Vector3 p : {a - side, b - side, b + side, a - side, b + side, a + side})
                vertices.push_back({p, {0, 0}});
        }
        s.DrawFlat(vertices, line->color, false);
        ++stats.drawCalls;
    }
    for (TextMesh* text : world.FindObjectsOfType<TextMesh>()) {
        // The atlas is asked for last, so the font is not loaded until some text is really to be
        // shown.
        if (!text->isActiveAndEnabled() || text->text.empty() || !camera.Shows(text->gameObject().layer()) ||
            !s.EnsureAtlas())
            continue;
        // Lay the line out in atlas pixels, then centre it on the object and scale it to the height.
        vertices.clear();
        // The pen position in atlas pixels, which stbtt_GetBakedQuad moves on after each glyph.
        float x = 0, y = 0;
        for (char c : text->text) {
            // Characters outside the baked range are dropped without moving the pen, and so are
            // the bytes of a multi-byte character. Without this test they would index outside the
            // baked table.
            if (c < kFirstChar || c >= kFirstChar + kCharCount)
                continue;
            stbtt_aligned_quad q;
            stbtt_GetBakedQuad(s.baked.data(), kAtlasSide, kAtlasSide, c - kFirstChar, &x, &y, &q, 1);
            // Atlas y grows downwards; the scene's grows upwards.
            const FlatVertex tl{{q.x0, -q.y0, 0}, {q.s0, q.t0}}, tr{{q.x1, -q.y0, 0}, {q.s1, q.t0}},
                bl{{q.x0, -q.y1, 0}, {q.s0, q.t1}}, br{{q.x1, -q.y1, 0}, {q.s1, q.t1}};
            for (const FlatVertex& v : {bl, br, tr, bl, tr, tl})
                vertices.push_back(v);
        }
        // Maps the baked height to characterSize: at a size of 0.5, 48 pixels become 0.5 world
        // units. The pen's x now holds the length of the whole line, and half of it centres the
        // text sideways.
        const float scale = text->characterSize / kFontPixels;
        const float halfWidth = x * 0.5f, middle = kFontPixels * 0.35f;
        const engine::Transform& t = text->transform();
        const engine::Quaternion rotation = t.rotation();
        const engine::Vector3 origin = t.position();
        for (FlatVertex& v : vertices) {
            const engine::Vector3 local{(v.position.x - halfWidth) * scale, (v.position.y + middle) * scale,
                                        0};
            // Text lies in the object's own plane and turns with it, not towards the camera. The
            // object's scale is not applied.
            v.position = origin + rotation * local;
        }
        s.DrawFlat(vertices, text->color, true);
        ++stats.drawCalls;
    }

    // Without this the next frame's clear would leave the old depth values in place.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
    glUseProgram(0);
    return stats;
}

// The texture is made before the list changes, so a failure adds nothing to it.
RenderTexture& Renderer::MakeRenderTexture(int width, int height) {
    state_->renderTextures.push_back(std::make_unique<RenderTexture>(width, height));
    return *state_->renderTextures.back();
}

// Neither clears nor touches the cached pictures: it adds two triangles that are tested against
// the depth already in the framebuffer, and writes its own depth.
void Renderer::DrawTexturedQuad(const Camera& camera, int width, int height, engine::Vector3 centre,
                                engine::Quaternion rotation, engine::Vector2 size,
                                const RenderTexture& texture) {
    if (width <= 0 || height <= 0)
        return;
    State& s = *state_;
    // Half extents along the turned axes: a size.x of 2 gives a right vector of length 1, so the
    // corners lie 1 to either side of the centre.
    const engine::Vector3 right = rotation * engine::Vector3{size.x * 0.5f, 0, 0};
    const engine::Vector3 up = rotation * engine::Vector3{0, size.y * 0.5f, 0};
    // A texture that was drawn into already has its bottom row first, so v runs upwards here
    // without the flip that Upload makes.
    const FlatVertex bl{centre - right - up, {0, 0}}, br{centre + right - up, {1, 0}},
        tr{centre + right + up, {1, 1}}, tl{centre - right + up, {0, 1}};
    const std::vector<FlatVertex> vertices{bl, br, tr, bl, tr, tl};
    glViewport(0, 0, width, height);
    glUseProgram(s.unlit);
    const Mat4 viewProjection = ViewProjection(camera, width, height);
    glUniformMatrix4fv(s.unlitViewProjection, 1, GL_FALSE, viewProjection.m.data());
    glUniform1i(s.unlitAtlas, 0);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    // Blending is off, so the picture covers what lies behind it even where its alpha is below 1.
    glDisable(GL_BLEND);
    glBindVertexArray(s.flatVao);
    glBindBuffer(GL_ARRAY_BUFFER, s.flatBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(FlatVertex)),
                 vertices.data(), GL_STREAM_DRAW);
    // White, so that the shader's multiplication leaves the picture's colours as they are.
    glUniform4f(s.unlitColor, 1, 1, 1, 1);
    glUniform1i(s.unlitUseAtlas, kUsePicture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture.texture());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
    // Unbound so that a later pass drawing into this texture does not find it still bound for
    // sampling.
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    glUseProgram(0);
}

}  // namespace render
