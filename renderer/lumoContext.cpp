#include "renderer/lumoContext.h"

lumoContext::lumoContext(const QGLFormat &format, QWidget *parent, const QGLWidget *shareWidget,
                         Qt::WindowFlags flags)
    : QGLWidget(format, parent, shareWidget, flags)
{
}

lumoContext::~lumoContext() = default;
