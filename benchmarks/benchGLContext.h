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
    if (!context->isValid()) {
        std::cerr << "no OpenGL 3.3 context\n";
        return nullptr;
    }
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        std::cerr << "glewInit failed\n";
        return nullptr;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    return context;
}

#endif // LUMO_BENCH_GL_CONTEXT_H
