/*
 * Draws the cursor as six instances of one cylinder primitive, two on each axis. Their offsets
 * from the origin are fixed in initialize; each render moves them together by the cursor position
 * and hands on the matrices and depth textures held here.
 */
#include "primitives/lumoCursor3D.h"

#include "primitives/lumoPrimitiveCylinder.h"

lumoCursor3D::lumoCursor3D() : m_cylinder(new lumoPrimitiveCylinder()) {}

lumoCursor3D::~lumoCursor3D()
{
    delete m_cylinder;
}

bool lumoCursor3D::setShaderProgram(lumoShaderProgram* program)
{
    return m_cylinder->setShaderProgram(program);
}

void lumoCursor3D::initialize()
{
    // The cylinder uploads its geometry in its initialisation, so the arms
    // are set up first.
    m_cylinder->addCylindersDefaultForAll(6, 0.01f, 0.06f, 24, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    m_cylinder->initialize();

    // An unrotated cylinder stands along y, so arms 2 and 3 get no rotation; 90 degrees about z
    // lays an arm along x, 90 about x lays it along z.
    const glm::vec3 alongX(0.0f, 0.0f, 90.0f);
    const glm::vec3 alongZ(90.0f, 0.0f, 0.0f);
    m_cylinder->setTranslation(0, glm::vec3(-0.05f, 0.0f, 0.0f));
    m_cylinder->setRotation(0, alongX);
    m_cylinder->setTranslation(1, glm::vec3(0.05f, 0.0f, 0.0f));
    m_cylinder->setRotation(1, alongX);
    m_cylinder->setTranslation(2, glm::vec3(0.0f, 0.05f, 0.0f));
    m_cylinder->setTranslation(3, glm::vec3(0.0f, -0.05f, 0.0f));
    m_cylinder->setTranslation(4, glm::vec3(0.0f, 0.0f, -0.05f));
    m_cylinder->setRotation(4, alongZ);
    m_cylinder->setTranslation(5, glm::vec3(0.0f, 0.0f, 0.05f));
    m_cylinder->setRotation(5, alongZ);
}

void lumoCursor3D::render(const glm::vec3& position)
{
    // Returning before beginDraw leaves the GL state untouched when the cursor is disabled.
    if (!m_enabled)
        return;

    beginDraw();

    // A cylinder without a ready program draws nothing in render.
    m_cylinder->bindProgram();
    m_cylinder->setFirstTextureUnit(0);
    m_cylinder->setGlobalTranslationForAll(position);
    m_cylinder->setMatrices(m_projectionMatrix, m_modelViewMatrix);
    m_cylinder->setDepthTexture(m_depthTexture);
    m_cylinder->setDepthTextureBack(m_depthTextureBack);
    m_cylinder->render(0);
    m_cylinder->releaseProgram();

    endDraw();
}
