#include "primitives/lumoPrimitiveLineP2P.h"

#include <iostream>
#include <stdexcept>

#include "primitives/lumoOverlayGeometry.h"
#include "renderer/lumoRenderHelpers.h"

namespace
{
const glm::mat4 kIdentity(1.0f);

// Every operation given a point list needs its first two points; checking
// before any change keeps the instance lists consistent when it throws.
void requireTwoPoints(const lumoPrimitiveLineP2P::PointList& points)
{
    if (points.size() < 2)
        throw std::out_of_range("lumoPrimitiveLineP2P -> a segment needs two points");
}
}

lumoPrimitiveLineP2P::lumoPrimitiveLineP2P() = default;

lumoPrimitiveLineP2P::~lumoPrimitiveLineP2P()
{
    lumoDestroyShapeBuffers(m_geometry, m_modelViewMatrixTexture, m_colorTexture);
}

void lumoPrimitiveLineP2P::initialize()
{
    if (!m_program.shaderSet()) {
        std::cerr << "Load default shader file." << std::endl;
        loadDefaultShaders();
    }
    createBuffers();
    setupBuffers();
}

void lumoPrimitiveLineP2P::loadDefaultShaders()
{
    m_program.loadDefaultPair(":/geometry_vert", ":/geometry_frag");
}

void lumoPrimitiveLineP2P::createBuffers()
{
    m_geometry.create();
}

void lumoPrimitiveLineP2P::setupBuffers()
{
    m_geometry.setup(m_vertices.data(), m_numVertices, m_indices.data(), m_numIndices);
    lumoCreateColorMatrixBuffers(m_program.id(), m_colorTexture, m_modelViewMatrixTexture, m_numInstances);
}

void lumoPrimitiveLineP2P::render()
{
    if (!m_program.linked())
        return;
    const GLuint program = m_program.id();
    const int b = m_firstTextureUnit;

    lumoSetSharedUniforms(program, m_projectionMatrix, false, m_depth.stateFront, m_depth.stateBack);

    const lumoTransformRefs<decltype(m_translations)> transforms{m_translations, m_rotations, m_scales,
                                                               m_globalTranslations, m_globalRotations,
                                                               m_globalScales};
    lumoStageInstances(
        m_numInstances, m_modelViewMatrix, m_globalMatrix, transforms, m_colors,
        [](const glm::mat4& local, int) { return local; }, m_modelViewMatrixUpload, m_colorUpload);

    lumoUploadColorMatrixBuffers(m_colorTexture, m_colorUpload.data(), m_modelViewMatrixTexture, m_modelViewMatrixUpload.data(),
                                 m_numInstances, b);
    lumoBindEmptyImageAndDepth(program, b + 2, m_depth);

    draw();
    m_lastTextureUnit = b + 5;
}

void lumoPrimitiveLineP2P::draw()
{
    m_geometry.bind();
    glDrawElementsInstanced(GL_LINES, m_numIndices, GL_UNSIGNED_SHORT, nullptr, GLsizei(m_numInstances));
    lumoGeometryBuffers::unbind();
}

// --- segment and instances -------------------------------------------------

void lumoPrimitiveLineP2P::makeLineP2P(const PointList& points)
{
    lumoOverlayGeometry g = lumoLineP2PGeometry(points);
    m_geometryMade = true;
    m_vertices = std::move(g.vertices);
    m_indices = std::move(g.indices);
    m_numVertices = 2;
    m_numIndices = 2;
}

void lumoPrimitiveLineP2P::makeLineP2PBetween(const glm::vec3& a, const glm::vec3& b)
{
    makeLineP2P(PointList{a, b});
}

void lumoPrimitiveLineP2P::addLineP2PsDefaultForAll(uint16_t count, const PointList& points,
                                                    const glm::vec4& color)
{
    requireTwoPoints(points);
    m_numInstances = count;
    if (!m_geometryMade) {
        std::cout << "entra addLineP2PsDefaultForAll - makeLineP2P(points)" << std::endl;
        makeLineP2P(points);
    }
    resetTransforms();
    resetColorsAndPoints(color, points);
}

void lumoPrimitiveLineP2P::addLineP2PsBetweenDefaultForAll(uint16_t count, const glm::vec3& a,
                                                           const glm::vec3& b, const glm::vec4& color)
{
    m_numInstances = count;
    if (!m_geometryMade)
        makeLineP2PBetween(a, b);
    resetTransforms();
    resetColorsAndSegment(color, a, b);
}

void lumoPrimitiveLineP2P::addInstance(const PointList& points, const glm::vec4& color)
{
    requireTwoPoints(points);
    ++m_numInstances;
    addTransforms();
    addColorAndPoints(color, points);
    makeLineP2P(points);
}

void lumoPrimitiveLineP2P::addInstanceBetween(const glm::vec3& a, const glm::vec3& b, const glm::vec4& color)
{
    ++m_numInstances;
    addTransforms();
    addColorAndSegment(color, a, b);
    makeLineP2PBetween(a, b);
}

void lumoPrimitiveLineP2P::setPoints(int index, const PointList& points)
{
    if (!lumoIndexValidSigned(index, m_numInstances))
        return;
    requireTwoPoints(points);
    m_pointLists[index] = points;
    makeLineP2P(points);
}

void lumoPrimitiveLineP2P::setPointsForAll(const PointList& points)
{
    requireTwoPoints(points);
    for (int i = 0; i < m_numInstances; ++i)
        m_pointLists[i] = points;
    makeLineP2P(points);
}

void lumoPrimitiveLineP2P::setLineP2PBetween(int index, const glm::vec3& a, const glm::vec3& b)
{
    if (!lumoIndexValidSigned(index, m_numInstances))
        return;
    m_pointLists[index] = PointList{a, b};
    makeLineP2PBetween(a, b);
}

void lumoPrimitiveLineP2P::setLineP2PBetweenForAll(const glm::vec3& a, const glm::vec3& b)
{
    for (int i = 0; i < m_numInstances; ++i)
        m_pointLists[i] = PointList{a, b};
    // Like the other point setters, the shared segment follows the new points.
    makeLineP2PBetween(a, b);
}

lumoPrimitiveLineP2P::PointList lumoPrimitiveLineP2P::getPoints(int index) const
{
    if (index < 0 || index >= m_pointLists.size())
        return PointList();
    return m_pointLists[index];
}

void lumoPrimitiveLineP2P::updateGeometryBuffers()
{
    if (!m_geometry.exists())
        return;
    m_geometry.update(m_vertices.data(), m_numVertices, m_indices.data(), m_numIndices);
}

void lumoPrimitiveLineP2P::resizeInstanceBuffers()
{
    lumoResizeColorMatrixBuffers(m_colorTexture, m_modelViewMatrixTexture, m_numInstances);
}

void lumoPrimitiveLineP2P::resetColorsAndPoints(const glm::vec4& color, const PointList& points)
{
    requireTwoPoints(points);
    m_colors.clear();
    m_pointLists.clear();
    for (int i = 0; i < m_numInstances; ++i) {
        m_colors.append(color);
        m_pointLists.append(points);
    }
    makeLineP2P(points);
}

void lumoPrimitiveLineP2P::addColorAndPoints(const glm::vec4& color, const PointList& points)
{
    requireTwoPoints(points);
    m_colors.append(color);
    m_pointLists.append(points);
    makeLineP2P(points);
}

void lumoPrimitiveLineP2P::resetColorsAndSegment(const glm::vec4& color, const glm::vec3& a, const glm::vec3& b)
{
    resetColorsAndPoints(color, PointList{a, b});
}

void lumoPrimitiveLineP2P::addColorAndSegment(const glm::vec4& color, const glm::vec3& a, const glm::vec3& b)
{
    addColorAndPoints(color, PointList{a, b});
}

// --- point mode (stored only) ---------------------------------------------

void lumoPrimitiveLineP2P::setEnablePointSize(bool enable) { m_enablePointSize = enable; }
void lumoPrimitiveLineP2P::setPointSize(float size) { m_pointSize = size; }
