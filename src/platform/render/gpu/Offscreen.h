#pragma once
// Drawing off the screen and reading pictures back: a framebuffer of its own (colour and depth) for
// tests and screenshots, and the read-back of whatever framebuffer is bound. Needs a current context.

#include <render/Image.h>

#include <cstdint>

namespace render {

class OffscreenTarget {
  public:
    // Throws std::runtime_error when the driver cannot make the framebuffer.
    OffscreenTarget(int width, int height);
    ~OffscreenTarget();
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    // Draws go here until Unbind (the window's framebuffer again).
    void Bind();
    void Unbind();
    int width() const { return width_; }
    int height() const { return height_; }
    Image Read() const;

  private:
    int width_, height_;
    std::uint32_t framebuffer_ = 0, colour_ = 0, depth_ = 0;
};

// The bound framebuffer's pixels, rows top to bottom as Image keeps them.
Image ReadFramebuffer(int width, int height);

}  // namespace render
