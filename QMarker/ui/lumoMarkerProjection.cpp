/*
 * Keeps a set of line segments in a free-lines primitive that it owns and draws them with depth
 * testing and blending while visible. initialize() and setShaderProgram() pass straight to that
 * primitive, and render() hands it the two matrices held here.
 */
#include "QMarker/ui/lumoMarkerProjection.h"

#include "primitives/lumoPrimitiveFreeLines.h"
#include "renderer/lumoOpenGL.h"

#include <vector>

// Starts hidden, so render() draws nothing until m_visible is set.
lumoMarkerProjection::lumoMarkerProjection()
    : m_lines(new lumoPrimitiveFreeLines()),
      m_projectionMatrix(1.0f),
      m_modelViewMatrix(1.0f),
      m_visible(false)
{
}

lumoMarkerProjection::~lumoMarkerProjection()
{
    delete m_lines;
}

void lumoMarkerProjection::initialize()
{
    m_lines->initialize();
}

void lumoMarkerProjection::setShaderProgram(lumoShaderProgram* program)
{
    m_lines->setShaderProgram(program);
}

void lumoMarkerProjection::addLine(const glm::vec3& from, const glm::vec3& to)
{
    // One segment of two points, in opaque yellow.
    const std::vector<glm::vec3> points{from, to};
    m_lines->addFreeLine(points, glm::vec4(1.0f, 1.0f, 0.0f, 1.0f));
}

void lumoMarkerProjection::removeLine(int index)
{
    m_lines->removeFreeLine(index);
}

int lumoMarkerProjection::getNumberOfLines() const
{
    return m_lines->getNumberOfFreeLines();
}

void lumoMarkerProjection::render()
{
    if (!m_visible)
        return;

    if (glIsEnabled(GL_CULL_FACE))
        glDisable(GL_CULL_FACE);
    if (!glIsEnabled(GL_DEPTH_TEST))
        glEnable(GL_DEPTH_TEST);
    // The blend function is set only if blending was off; a caller that had it on keeps its own.
    if (!glIsEnabled(GL_BLEND)) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    if (m_lines->bindProgram()) {
        m_lines->setFirstTextureUnit(0);
        m_lines->setMatrices(m_projectionMatrix, m_modelViewMatrix);
        m_lines->render();
        m_lines->releaseProgram();
    }

    // Both are left off, whatever they were on entry, and face culling is not turned on again.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
}
