/*
 * Keeps the measured points and draws the red segment between them through one line primitive that
 * it owns. initialize() gives the primitive its single line, and draw() moves that line to the
 * ends currentSegment() picks. While one point is set, the cursor position is read at each draw,
 * so the line follows it without new points being added.
 */
#include "renderer/tools/lumoMeasureLine.h"

#include "primitives/lumoPrimitiveLineP2P.h"
#include "renderer/lumoOpenGL.h"
#include "renderer/lumoRenderHelpers.h"

lumoMeasureLine::lumoMeasureLine()
    : m_line(new lumoPrimitiveLineP2P()),
      m_points{glm::vec3(0.0f, 0.0f, -1.0f), glm::vec3(1.0f, 0.0f, -1.0f)},
      m_cursorPosition(0.0f),
      m_enabled(false),
      m_projectionMatrix(1.0f),
      m_modelViewMatrix(1.0f)
{
}

lumoMeasureLine::~lumoMeasureLine()
{
    delete m_line;
}

void lumoMeasureLine::setShaderProgram(lumoShaderProgram* program)
{
    m_line->setShaderProgram(program);
}

void lumoMeasureLine::initialize()
{
    // The two starting points only serve to create the line; they are cleared afterwards, so
    // currentSegment() reports nothing until addPoint() is called.
    m_line->addLineP2PsDefaultForAll(1, m_points, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    m_line->initialize();
    m_points.clear();
}

void lumoMeasureLine::addPoint(const std::vector<glm::vec3>& points)
{
    // Only the list's size matters: a call with one entry and then one with two leave two points
    // here, and a further call with two leaves three, for which currentSegment() returns false.
    if (points.size() == 1)
        m_points.clear();
    m_points.push_back(m_cursorPosition);
}

bool lumoMeasureLine::currentSegment(glm::vec3& a, glm::vec3& b) const
{
    if (m_points.size() == 1) {
        a = m_points.front();
        b = m_cursorPosition;
        return true;
    }
    if (m_points.size() == 2) {
        a = m_points.front();
        b = m_points.back();
        return true;
    }
    return false;
}

void lumoMeasureLine::draw()
{
    if (!m_enabled)
        return;

    beginOverlayBlend();

    if (m_line->bindProgram()) {
        m_line->setFirstTextureUnit(0);
        glm::vec3 a, b;
        if (currentSegment(a, b))
            m_line->makeLineP2PBetween(a, b);
        m_line->updateGeometryBuffers();
        m_line->setMatrices(m_projectionMatrix, m_modelViewMatrix);
        m_line->render();
        m_line->releaseProgram();
    }

    // Both end up off even when the program could not be bound, so code drawing next must enable
    // what it needs.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
}
