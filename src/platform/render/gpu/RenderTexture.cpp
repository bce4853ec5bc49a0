/*
 * Pairs a colour texture with a framebuffer that draws into it. The constructor and Read change
 * the framebuffer binding just for their own work and then put the earlier one back, while Begin
 * and End split that into two calls, with the saved state held in the object between them. One
 * object has one saved slot, so each Begin needs its End before the next Begin.
 */
#include <render/gpu/Offscreen.h>
#include <render/gpu/RenderTexture.h>

#include <GL/glew.h>

#include <stdexcept>

namespace render {

RenderTexture::RenderTexture(int width, int height) : width_(width), height_(height) {
    if (width <= 0 || height <= 0)
        throw std::runtime_error("a render texture needs a positive size");
    GLint bound = 0;
    // The caller may be drawing into another framebuffer, so its binding is kept and restored
    // below.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Drawn again every frame: no mipmaps to keep up to date.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    // The check looks at the bound framebuffer, so it must come before the old binding returns.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        // The destructor does not run when a constructor throws, so both objects are freed here.
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &texture_);
        throw std::runtime_error("render texture framebuffer incomplete");
    }
}

RenderTexture::~RenderTexture() {
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &texture_);
}

void RenderTexture::Begin() {
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer_);
    glGetIntegerv(GL_VIEWPORT, previousViewport_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
}

void RenderTexture::End() {
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer_));
    glViewport(previousViewport_[0], previousViewport_[1], previousViewport_[2], previousViewport_[3]);
}

void RenderTexture::Clear(engine::Color color) {
    glClearColor(color.r, color.g, color.b, color.a);
    glClear(GL_COLOR_BUFFER_BIT);
}

Image RenderTexture::Read() const {
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // ReadFramebuffer takes its pixels from whatever framebuffer is bound.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    Image image = ReadFramebuffer(width_, height_);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    return image;
}

}  // namespace render
