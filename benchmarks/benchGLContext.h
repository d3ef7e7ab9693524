/*
 * Gives drawing benchmarks an OpenGL context without a visible window, and an offscreen target to
 * draw into. The context comes first: it has to be current when a target is made and also when it
 * is destroyed, since both steps call OpenGL. The caller owns the context and should let it
 * outlive its targets.
 */
#ifndef LUMO_BENCH_GL_CONTEXT_H
#define LUMO_BENCH_GL_CONTEXT_H

// A hidden OpenGL 3.3 core context with GLEW set up, for the benchmarks
// that draw.

#include <GL/glew.h>

#include <QGLFormat>
#include <QGLWidget>

#include <iostream>
#include <memory>

inline std::unique_ptr<QGLWidget> benchMakeGLContext()
{
    QGLFormat format;
    format.setVersion(3, 3);
    format.setProfile(QGLFormat::CoreProfile);
    format.setDepth(true);
    format.setAlpha(true);
    std::unique_ptr<QGLWidget> context(new QGLWidget(format));
    context->makeCurrent();
    // A null result means failure, with the reason on the error stream; callers have to test for
    // it.
    if (!context->isValid()) {
        std::cerr << "no OpenGL 3.3 context\n";
        return nullptr;
    }
    // Without this, older GLEW releases may leave entry points unloaded in a core profile.
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        std::cerr << "glewInit failed\n";
        return nullptr;
    }
    // glewInit can leave an error behind in a core profile; the queue is emptied so that later
    // checks do not pick it up.
    while (glGetError() != GL_NO_ERROR) {
    }
    return context;
}

// A frame buffer of n x n pixels (colour and depth), bound when made.
struct benchTarget
{
    GLuint framebuffer = 0, color = 0, depth = 0;
    int size = 0;
    explicit benchTarget(int n) : size(n)
    {
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, n, n);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
    ~benchTarget()
    {
        // Unbinds the frame buffer before its attachments are deleted.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &depth);
        glDeleteTextures(1, &color);
    }
};

#endif // LUMO_BENCH_GL_CONTEXT_H
