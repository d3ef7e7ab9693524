/*
 * Draws the cursor as four instances of one rectangle primitive. They are placed around the origin
 * once, in initialize; each render then shifts them together to the cursor position with a global
 * translation.
 */
#include "primitives/lumoCursor2D.h"

#include "primitives/lumoPrimitiveRectangle.h"
#include "renderer/lumoOpenGL.h"

lumoCursor2D::lumoCursor2D() : m_rectangle(new lumoPrimitiveRectangle()) {}

lumoCursor2D::~lumoCursor2D()
{
    delete m_rectangle;
}

bool lumoCursor2D::setShaderProgram(lumoShaderProgram* program)
{
    return m_rectangle->setShaderProgram(program);
}

void lumoCursor2D::initialize()
{
    // The sizes are half extents: 0.05 and 0.01 give a bar of 0.1 by 0.02, so a centre at 0.09
    // makes it span 0.04 to 0.14.
    m_rectangle->addRectanglesDefaultForAll(4, 0.05f, 0.01f, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    const glm::vec3 alongY(0.0f, 0.0f, 90.0f);
    m_rectangle->setTranslation(0, glm::vec3(-0.09f, 0.0f, 0.0f));
    m_rectangle->setTranslation(1, glm::vec3(0.09f, 0.0f, 0.0f));
    m_rectangle->setTranslation(2, glm::vec3(0.0f, 0.09f, 0.0f));
    m_rectangle->setRotation(2, alongY);
    m_rectangle->setTranslation(3, glm::vec3(0.0f, -0.09f, 0.0f));
    m_rectangle->setRotation(3, alongY);
    // The rectangle uploads its geometry and sizes its buffers only here.
    m_rectangle->initialize();
}

void lumoCursor2D::render(const glm::vec3& position)
{
    if (!m_enabled)
        return;
    m_position = position;

    beginDraw();

    // Without a bound program the draw is skipped, but endDraw still runs and undoes the state set
    // by beginDraw.
    if (m_rectangle->bindProgram()) {
        m_rectangle->setFirstTextureUnit(0);
        m_rectangle->setGlobalTranslationForAll(position);
        m_rectangle->setMatrices(m_projectionMatrix, m_modelViewMatrix);
        m_rectangle->render(0);
        m_rectangle->releaseProgram();
    }

    endDraw();
}
