#include "primitives/lumoCursorBase.h"

#include "renderer/lumoOpenGL.h"

void lumoCursorBase::beginDraw()
{
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void lumoCursorBase::endDraw()
{
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
}
