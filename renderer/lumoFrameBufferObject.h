#ifndef LUMO_FRAME_BUFFER_OBJECT_H
#define LUMO_FRAME_BUFFER_OBJECT_H

#include "renderer/lumoOpenGL.h"

// A frame buffer with a colour texture and a depth texture (the form the
// renderers use), or, on request, multisampled / render-buffer attachments.
class lumoFrameBufferObject
{
public:
    // The depth mode of a colour-only target.
    static constexpr int kNoDepth = 3;

    lumoFrameBufferObject() = default;

    // RGBA colour texture, no multisampling, no mipmaps.
    void create(int width, int height, GLenum target, int depthMode);
    // depthMode: 0 depth texture, 1 depth-stencil render buffer, 2 depth
    // render buffer, 3 none (a target no depth test reads). samples > 0
    // makes a multisampled colour render buffer.
    void init(int width, int height, int depthMode, GLint internalFormat, GLenum target, int samples,
              bool mipmap);

    bool bind();
    bool release();
    GLuint getColorTexture() const { return m_colorTexture; }
    GLuint getDepthTexture() const { return m_depthTexture; }
    GLuint getFramebuffer() const { return m_framebuffer; }
    int getSamples() const { return m_samples; }

    // Deletes the frame buffer and everything attached to it.
    void destroy();
    void resizeColorTexture(int width, int height);
    // Forgets the frame buffer and colour texture names without deleting.
    void clearNames();

private:
    void attachDepthRenderbuffer(int width, int height, bool multisampled);
    void attachStencilRenderbuffer(int width, int height, bool multisampled);

    GLenum m_target = GL_TEXTURE_2D;
    GLuint m_framebuffer = 0;
    GLuint m_colorTexture = 0;
    GLuint m_depthTexture = 0;
    GLuint m_colorRenderbuffer = 0;
    GLuint m_depthRenderbuffer = 0;
    GLuint m_stencilRenderbuffer = 0;
    int m_samples = 0;
};

#endif // LUMO_FRAME_BUFFER_OBJECT_H
