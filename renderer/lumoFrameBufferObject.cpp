/*
 * Builds and frees an offscreen framebuffer with one color attachment and, by depth mode, a depth
 * texture, a packed depth and stencil renderbuffer, or a depth renderbuffer alone. create is the
 * short way into init, which first calls destroy, then attaches color, then depth, and checks
 * completeness last. A name of 0 means "not there" throughout, and bind, release, destroy and
 * resizeColorTexture all decide by it. Every path that calls GL needs the owning context to be
 * current.
 */
#include "renderer/lumoFrameBufferObject.h"

#include "utilities/lumoAssert.h"

#include <algorithm>
#include <iostream>

void lumoFrameBufferObject::create(int width, int height, GLenum target, int depthMode)
{
    // Zero samples and no mipmaps: color goes into a texture that can be sampled later, not into a
    // renderbuffer.
    init(width, height, depthMode, GL_RGBA, target, 0, false);
}

// Expects the target framebuffer to be bound and m_samples to be settled, as init does before
// calling it. The new renderbuffer stays bound; init unbinds it at the end.
void lumoFrameBufferObject::attachDepthRenderbuffer(int width, int height, bool multisampled)
{
    GLuint depth_buffer = 0;
    glGenRenderbuffers(1, &depth_buffer);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_buffer);
    // Holds only after the bind above: a generated name becomes a renderbuffer object when it is
    // first bound.
    LUMO_ASSERT(glIsRenderbuffer(depth_buffer));
    if (multisampled)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, GL_DEPTH_COMPONENT24, width, height);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_buffer);
    m_depthRenderbuffer = depth_buffer;
}

// Counterpart for stencil, used by init only when the packed format was refused.
void lumoFrameBufferObject::attachStencilRenderbuffer(int width, int height, bool multisampled)
{
    GLuint stencil_buffer = 0;
    glGenRenderbuffers(1, &stencil_buffer);
    glBindRenderbuffer(GL_RENDERBUFFER, stencil_buffer);
    LUMO_ASSERT(glIsRenderbuffer(stencil_buffer));
    if (multisampled)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, GL_STENCIL_INDEX8, width, height);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil_buffer);
    m_stencilRenderbuffer = stencil_buffer;
}

void lumoFrameBufferObject::init(int width, int height, int depthMode, GLint internalFormat, GLenum target,
                                 int samples, bool mipmap)
{
    // A second init must not strand the objects of the first.
    destroy();

    m_target = target;
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    m_colorTexture = 0;
    m_depthTexture = 0;

    GLint maxSamples = 0;
    if (samples > 0)
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // Clamps to what the driver offers: 8 requested with a maximum of 4 gives 4. For zero or
    // negative requests the maximum was not queried and is still 0, so the result is 0 and the
    // texture path is taken.
    m_samples = std::max(0, std::min(samples, maxSamples));
    const bool multisampled = m_samples > 0;

    if (multisampled) {
        glGenRenderbuffers(1, &m_colorRenderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, m_colorRenderbuffer);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, internalFormat, width, height);
        GLint actual = 0;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &actual);
        // The driver may allocate more samples than requested. The real count is kept because the
        // depth and stencil buffers created below must match the color buffer, or the framebuffer
        // is incomplete.
        m_samples = actual;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorRenderbuffer);
    } else {
        glGenTextures(1, &m_colorTexture);
        glBindTexture(m_target, m_colorTexture);
        glTexImage2D(m_target, 0, internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (mipmap) {
            int w = width, h = height, level = 0;
            // Allocates each smaller level down to 1x1, halving with a floor of 1: 8x3 gives 4x1,
            // 2x1 and 1x1, so level ends at 3.
            while (w > 1 || h > 1) {
                w = std::max(1, w / 2);
                h = std::max(1, h / 2);
                ++level;
                glTexImage2D(m_target, level, internalFormat, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            }
            // Ends the chain at the last level allocated, so the texture counts as complete if a
            // mipmapping filter is set later.
            glTexParameteri(m_target, GL_TEXTURE_MAX_LEVEL, level);
        }
        // The default minifying filter reads mipmaps, which would leave a texture with only level
        // 0 incomplete; GL_NEAREST reads level 0 alone.
        glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(m_target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(m_target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(m_target, 0);

        // Reached only without multisampling: a multisampled framebuffer in mode 0 gets no depth
        // attachment.
        if (depthMode == 0) {
            glGenTextures(1, &m_depthTexture);
            glBindTexture(m_target, m_depthTexture);
            glTexParameteri(m_target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(m_target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexImage2D(m_target, 0, GL_DEPTH_COMPONENT, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
            glBindTexture(m_target, 0);
        }
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, m_target, m_colorTexture, 0);
        if (m_depthTexture != 0)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, m_target, m_depthTexture, 0);
    }

    if (depthMode == 1) {
        GLuint depth_buffer = 0;
        glGenRenderbuffers(1, &depth_buffer);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_buffer);
        LUMO_ASSERT(glIsRenderbuffer(depth_buffer));
        if (multisampled)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, GL_DEPTH24_STENCIL8, width, height);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        // One packed buffer serves both attachment points. Only m_depthRenderbuffer records it, so
        // destroy deletes it once.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_buffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_buffer);
        m_depthRenderbuffer = depth_buffer;
        // The color attachment is already in place, so an incomplete status here can come from the
        // packed format. Both points are then detached and the buffer deleted before separate
        // depth and stencil buffers take over.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
            glDeleteRenderbuffers(1, &m_depthRenderbuffer);
            m_depthRenderbuffer = 0;
            attachDepthRenderbuffer(width, height, multisampled);
            attachStencilRenderbuffer(width, height, multisampled);
        }
    } else if (depthMode == 2) {
        attachDepthRenderbuffer(width, height, multisampled);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            std::cout << "depth_buffer is ok" << std::endl;
        else
            std::cout << "depth_buffer is not ok" << std::endl;
    }
    if (m_depthRenderbuffer != 0 || m_stencilRenderbuffer != 0 || m_colorRenderbuffer != 0)
        glBindRenderbuffer(GL_RENDERBUFFER, 0);

    // The draw buffer selection is stored in the framebuffer object, so it has to be set while
    // that object is still bound.
    const GLenum drawBuffers[1] = {GL_COLOR_ATTACHMENT0};
    glDrawBuffers(1, drawBuffers);

    // Failure is only reported: the names are kept, and bind will still return true.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        std::cout << "framebuffer is not ok (2)" << std::endl;

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Returns false and leaves the current binding alone when there is no framebuffer, before init or
// after destroy.
bool lumoFrameBufferObject::bind()
{
    if (m_framebuffer == 0)
        return false;
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    return true;
}

bool lumoFrameBufferObject::release()
{
    if (m_framebuffer == 0)
        return false;
    // Goes back to framebuffer 0, not to whichever one was bound before bind.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

// Each name is zeroed once deleted, so repeated calls do nothing and init can call this on a fresh
// object.
void lumoFrameBufferObject::destroy()
{
    if (m_framebuffer != 0) {
        glDeleteFramebuffers(1, &m_framebuffer);
        m_framebuffer = 0;
    }
    if (m_colorTexture != 0) {
        glDeleteTextures(1, &m_colorTexture);
        m_colorTexture = 0;
    }
    if (m_depthTexture != 0) {
        glDeleteTextures(1, &m_depthTexture);
        m_depthTexture = 0;
    }
    for (GLuint *buffer : {&m_colorRenderbuffer, &m_depthRenderbuffer, &m_stencilRenderbuffer}) {
        if (*buffer != 0) {
            glDeleteRenderbuffers(1, buffer);
            *buffer = 0;
        }
    }
}

// Reallocates level 0 under the same texture name, so the framebuffer attachment remains; the old
// contents are lost. Does nothing when color lives in a multisampled renderbuffer, since
// m_colorTexture is then 0.
void lumoFrameBufferObject::resizeColorTexture(int width, int height)
{
    if (m_colorTexture == 0)
        return;
    glBindTexture(m_target, m_colorTexture);
    glTexImage2D(m_target, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(m_target, 0);
}

// Forgets these two names without any GL call. Afterwards destroy skips them and bind returns
// false.
void lumoFrameBufferObject::clearNames()
{
    m_framebuffer = 0;
    m_colorTexture = 0;
}
