#pragma once
// The GPU side of the render layer: draws the visible MeshRenderers of a World through a camera into the
// bound framebuffer with OpenGL 3.3 core. It needs a current context (the window's, or a test's hidden
// one) for its whole life.
//
// Shaders are chosen by the material's shader name: "piece" (the puzzle picture, "_alpha", glow from
// "_intensity" in "_color"), "shell" ("_color", glow "_intensity"), "room" ("_wallColor"); any other
// name draws like "shell". Meshes load once by resource path, pictures once per image or path; a
// material's values are read again only when its revision() grows. Opaque surfaces draw first, then
// transparent ones (alpha below 1) from back to front with blending.

#include <engine/Math.h>

#include <filesystem>
#include <memory>

namespace engine {
class World;
}

namespace render {

class Camera;
class RenderTexture;

struct DrawStats {
    int drawCalls = 0;    // one a submesh drawn
    int renderers = 0;    // MeshRenderers drawn at least once
    int transparent = 0;  // of the draw calls, those blended
};

class Renderer {
  public:
    // Resource paths (meshes, texture paths) resolve under resourceRoot. Throws std::runtime_error when
    // the shaders do not build on this context.
    explicit Renderer(std::filesystem::path resourceRoot);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Clears to the camera's background and draws what its culling mask shows, into a viewport of
    // width x height pixels.
    DrawStats Draw(engine::World& world, const Camera& camera, int width, int height);
    // Clears only, for frames without a camera.
    void Clear(engine::Color color, int width, int height);

    // A texture to draw into, kept for the renderer's life and freed with it (while its context is
    // current). Throws std::runtime_error when the driver cannot make it.
    RenderTexture& MakeRenderTexture(int width, int height);
    // After Draw, through the same camera and viewport: the texture on a flat rectangle of the world,
    // centred on `centre`, size.x wide along its local x and size.y high along its local y (texture
    // row 0 at the bottom edge), unlit and hidden by what Draw left in front of it.
    void DrawTexturedQuad(const Camera& camera, int width, int height, engine::Vector3 centre,
                          engine::Quaternion rotation, engine::Vector2 size, const RenderTexture& texture);

    // GPU objects held, for tests of the upload-once rule.
    struct CacheCounts {
        int meshes = 0;
        int textures = 0;
        int textureUploads = 0;   // every upload since creation
        int materialUpdates = 0;  // every time a material's values were read again
    };
    CacheCounts cacheCounts() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace render
