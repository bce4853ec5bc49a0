#pragma once
// A colour texture that draws can go into and that the renderer can then show on a surface: a
// framebuffer whose only attachment is an RGBA texture (no depth: what goes in is flat, like a UI).
// Made by Renderer::MakeRenderTexture, which owns it and frees it while the context is current.

#include <engine/Math.h>
#include <render/Image.h>

#include <cstdint>

namespace render {

class RenderTexture {
  public:
    // Throws std::runtime_error when the driver cannot make the framebuffer.
    RenderTexture(int width, int height);
    ~RenderTexture();
    RenderTexture(const RenderTexture&) = delete;
    RenderTexture& operator=(const RenderTexture&) = delete;

    // Draws go into the texture, in a viewport of its size, until End puts back the framebuffer and
    // viewport that were there before.
    void Begin();
    void End();
    // Between Begin and End: every pixel to one colour.
    void Clear(engine::Color color);
    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t texture() const { return texture_; }
    // The texture's pixels, rows top to bottom as Image keeps them.
    Image Read() const;

  private:
    int width_, height_;
    std::uint32_t framebuffer_ = 0, texture_ = 0;
    std::int32_t previousFramebuffer_ = 0;
    std::int32_t previousViewport_[4] = {};
};

}  // namespace render
