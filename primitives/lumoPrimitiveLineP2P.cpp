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

bool lumoPrimitiveLineP2P::setShaderProgram(lumoShaderProgram* program)
{
    return m_shaderProgram.adopt(program);
}

bool lumoPrimitiveLineP2P::addShader(GLenum type, const std::string& path)
{
    return m_shaderProgram.addShader(type, path);
}

lumoShaderProgram* lumoPrimitiveLineP2P::getShaderProgram() const
{
    return m_shaderProgram.program();
}

void lumoPrimitiveLineP2P::initialize()
{
    if (!m_shaderProgram.shaderSet()) {
        std::cerr << "Load default shader file." << std::endl;
        loadDefaultShaders();
    }
    createBuffers();
    setupBuffers();
}

void lumoPrimitiveLineP2P::loadDefaultShaders()
{
    m_shaderProgram.loadDefaultPair(":/geometry_vert", ":/geometry_frag");
}

void lumoPrimitiveLineP2P::createBuffers()
{
    m_geometry.create();
}

void lumoPrimitiveLineP2P::setupBuffers()
{
    m_geometry.setup(m_vertices.data(), m_numVertices, m_indices.data(), m_numIndices);
    lumoCreateColorMatrixBuffers(m_shaderProgram.id(), m_colorTexture, m_modelViewMatrixTexture, m_numInstances);
}

void lumoPrimitiveLineP2P::setMatrices(const glm::mat4& projection, const glm::mat4& modelView)
{
    m_projectionMatrix = projection;
    m_modelViewMatrix = modelView;
}

void lumoPrimitiveLineP2P::setFirstTextureUnit(int unit)
{
    m_firstTextureUnit = unit;
}

int lumoPrimitiveLineP2P::getLastTextureUnit() const
{
    return m_lastTextureUnit;
}

bool lumoPrimitiveLineP2P::bindProgram()
{
    return m_shaderProgram.bind();
}

void lumoPrimitiveLineP2P::releaseProgram()
{
    m_shaderProgram.release();
}

void lumoPrimitiveLineP2P::render()
{
    if (!m_shaderProgram.linked())
        return;
    const GLuint program = m_shaderProgram.id();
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

void lumoPrimitiveLineP2P::resetTransforms()
{
    lumoResetLists({&m_translations, &m_scales, &m_rotations, &m_globalScales,
                                   &m_globalTranslations, &m_globalRotations}, m_numInstances, kIdentity);
}

void lumoPrimitiveLineP2P::addTransforms()
{
    lumoAppendToLists({&m_translations, &m_scales, &m_rotations, &m_globalScales,
                                   &m_globalTranslations, &m_globalRotations}, kIdentity);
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

// --- per-instance setters --------------------------------------------------

template <typename T>
void lumoPrimitiveLineP2P::setAt(QList<T>& list, int index, const T& value)
{
    if (lumoIndexValidSigned(index, m_numInstances))
        list[index] = value;
}

template <typename T>
void lumoPrimitiveLineP2P::setAll(QList<T>& list, const T& value)
{
    for (int i = 0; i < m_numInstances; ++i)
        list[i] = value;
}

void lumoPrimitiveLineP2P::setScale(int index, const glm::vec3& v) { setAt(m_scales, index, lumoScaleMatrix(v)); }
void lumoPrimitiveLineP2P::setScaleForAll(const glm::vec3& v) { setAll(m_scales, lumoScaleMatrix(v)); }
void lumoPrimitiveLineP2P::setTranslation(int index, const glm::vec3& t)
{
    setAt(m_translations, index, lumoTranslationMatrix(t));
}
void lumoPrimitiveLineP2P::setTranslationForAll(const glm::vec3& t)
{
    setAll(m_translations, lumoTranslationMatrix(t));
}
void lumoPrimitiveLineP2P::setRotation(int index, const glm::vec3& degrees)
{
    setAt(m_rotations, index, eulerRotationMatrix(degrees));
}
void lumoPrimitiveLineP2P::setRotationForAll(const glm::vec3& degrees)
{
    setAll(m_rotations, eulerRotationMatrix(degrees));
}
void lumoPrimitiveLineP2P::setColor(int index, const glm::vec4& color) { setAt(m_colors, index, color); }
void lumoPrimitiveLineP2P::setColorForAll(const glm::vec4& color) { setAll(m_colors, color); }
void lumoPrimitiveLineP2P::setGlobalScale(int index, const glm::vec3& v)
{
    setAt(m_globalScales, index, lumoScaleMatrix(v));
}
void lumoPrimitiveLineP2P::setGlobalScaleForAll(const glm::vec3& v) { setAll(m_globalScales, lumoScaleMatrix(v)); }
void lumoPrimitiveLineP2P::setGlobalTranslation(int index, const glm::vec3& t)
{
    setAt(m_globalTranslations, index, lumoTranslationMatrix(t));
}
void lumoPrimitiveLineP2P::setGlobalTranslationForAll(const glm::vec3& t)
{
    setAll(m_globalTranslations, lumoTranslationMatrix(t));
}
void lumoPrimitiveLineP2P::setGlobalRotation(int index, const glm::vec3& axis)
{
    setAt(m_globalRotations, index, lumoGlobalRotationMatrix(axis));
}
void lumoPrimitiveLineP2P::setGlobalRotationForAll(const glm::vec3& axis)
{
    setAll(m_globalRotations, lumoGlobalRotationMatrix(axis));
}

void lumoPrimitiveLineP2P::setDepthTexture(GLuint texture) { m_depth.setFront(texture); }
void lumoPrimitiveLineP2P::setEnableDepthTexture(bool enable) { m_depth.enableFront(enable); }
void lumoPrimitiveLineP2P::setDepthTextureBack(GLuint texture) { m_depth.setBack(texture); }
void lumoPrimitiveLineP2P::setEnableDepthTextureBack(bool enable) { m_depth.enableBack(enable); }
void lumoPrimitiveLineP2P::setEnablePointSize(bool enable) { m_enablePointSize = enable; }
void lumoPrimitiveLineP2P::setPointSize(float size) { m_pointSize = size; }
