/*
 * Brackets a cursor's draw with the GL state that overlay blending needs.
 */
#include "primitives/lumoCursorBase.h"

#include "renderer/lumoOpenGL.h"
#include "renderer/lumoRenderHelpers.h"

void lumoCursorBase::beginDraw()
{
    beginOverlayBlend();
}

void lumoCursorBase::endDraw()
{
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
}
