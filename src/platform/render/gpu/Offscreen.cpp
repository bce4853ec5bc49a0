/*
 * Draws into a framebuffer made of two renderbuffers instead of the window and copies its pixels
 * back as an Image. The constructor leaves the default framebuffer bound, so Bind must come before
 * drawing; Read works with either binding. All of it, the destructor included, needs a current
 * OpenGL context.
 */
#include <render/gpu/Offscreen.h>

#include <GL/glew.h>

#include <algorithm>
#include <stdexcept>

namespace render {

OffscreenTarget::OffscreenTarget(int width, int height) : width_(width), height_(height) {
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The destructor does not run when a constructor throws, so the three objects are deleted
    // here.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteRenderbuffers(1, &colour_);
        glDeleteRenderbuffers(1, &depth_);
        glDeleteFramebuffers(1, &framebuffer_);
        throw std::runtime_error("offscreen framebuffer incomplete");
    }
}

OffscreenTarget::~OffscreenTarget() {
    glDeleteRenderbuffers(1, &colour_);
    glDeleteRenderbuffers(1, &depth_);
    glDeleteFramebuffers(1, &framebuffer_);
}

void OffscreenTarget::Bind() {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
}

void OffscreenTarget::Unbind() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

Image OffscreenTarget::Read() const {
    // The caller's binding is put back afterwards, so a read between draws does not redirect them.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    Image image = ReadFramebuffer(width_, height_);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    return image;
}

Image ReadFramebuffer(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(image.ByteSize());
    // Packs rows without padding; an alignment of 8 would pad rows of odd width and overrun
    // pixels.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    // OpenGL reads bottom row first.
    const size_t row = static_cast<size_t>(width) * Image::kChannels;
    // Swaps each row with its mirror: with height 5, rows 0 and 4 and rows 1 and 3 change places
    // and row 2 stays.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(image.pixels.begin() + y * row, image.pixels.begin() + (y + 1) * row,
                         image.pixels.begin() + (height - 1 - y) * row);
    return image;
}

}  // namespace render
