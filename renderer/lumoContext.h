#ifndef LUMO_CONTEXT_H
#define LUMO_CONTEXT_H

#include "renderer/lumoOpenGL.h"

#include <QGLWidget>

// Hidden widget that owns the OpenGL context every view shares.
class lumoContext : public QGLWidget
{
public:
    explicit lumoContext(const QGLFormat &format, QWidget *parent = nullptr,
                         const QGLWidget *shareWidget = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~lumoContext() override;
};

#endif // LUMO_CONTEXT_H
