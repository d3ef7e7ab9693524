#include "primitives/lumoPrimitiveSegment.h"

#include <iostream>

#include "primitives/lumoPrimitiveGeometry.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoShaderProgram.h"

lumoPrimitiveSegment::lumoPrimitiveSegment() = default;

lumoPrimitiveSegment::~lumoPrimitiveSegment()
{
    lumoDestroyShapeBuffers(m_geometry, m_modelViewMatrixBuffer, m_colorBuffer);
}

bool lumoPrimitiveSegment::setShaderProgram(lumoShaderProgram* program)
{
    return m_program.adopt(program);
}

bool lumoPrimitiveSegment::addShader(GLenum type, const std::string& path)
{
    return m_program.addShader(type, path);
}

lumoShaderProgram* lumoPrimitiveSegment::getShaderProgram() const
{
    return m_program.program();
}

void lumoPrimitiveSegment::initialize()
{
    if (!m_program.shaderSet()) {
        std::cerr << "Load default shader file." << std::endl;
        loadDefaultShaders();
    }
    createBuffers();
    setupBuffers();
}

void lumoPrimitiveSegment::loadDefaultShaders()
{
    m_program.loadDefaultPair(":/geometry_vert", ":/geometry_frag");
}

void lumoPrimitiveSegment::createBuffers()
{
    m_geometry.create();
}

void lumoPrimitiveSegment::setupBuffers()
{
    m_geometry.setup(m_vertices.data(), m_numVertices, m_indices.data(), m_numIndices);
    lumoCreateColorMatrixBuffers(m_program.id(), m_colorBuffer, m_modelViewMatrixBuffer, m_numInstances);
}

void lumoPrimitiveSegment::setMatrices(const glm::mat4& projection, const glm::mat4& modelView)
{
    m_projectionMatrix = projection;
    m_modelViewMatrix = modelView;
}

void lumoPrimitiveSegment::setFirstTextureUnit(int unit)
{
    m_firstTextureUnit = unit;
}

int lumoPrimitiveSegment::getLastTextureUnit() const
{
    return m_lastTextureUnit;
}

bool lumoPrimitiveSegment::bindProgram()
{
    return m_program.bind();
}

void lumoPrimitiveSegment::releaseProgram()
{
    m_program.release();
}

glm::mat4 lumoPrimitiveSegment::composeInstance(int i) const
{
    const glm::mat4 outer = lumoComposeOuter(m_globalTranslations[i], m_globalRotations[i], m_globalScales[i]);
    const glm::mat4 inner = lumoComposeInner(m_translations[i], m_rotations[i], m_scales[i]) * m_sizes[i];
    return m_modelViewMatrix * outer * inner;
}

void lumoPrimitiveSegment::render()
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
        [this](const glm::mat4& local, int i) { return local * m_sizes[i]; },
        m_modelViewMatrixUpload, m_colorUpload);

    lumoUploadColorMatrixBuffers(m_colorBuffer, m_colorUpload.data(), m_modelViewMatrixBuffer, m_modelViewMatrixUpload.data(),
                                 m_numInstances, b);
    lumoBindEmptyImageAndDepth(program, b + 2, m_depth);
    draw();
    m_lastTextureUnit = b + 5;
}

void lumoPrimitiveSegment::draw()
{
    m_geometry.bind();
    glDrawElementsInstanced(GL_POINTS, m_numIndices, GL_UNSIGNED_SHORT, nullptr, GLsizei(m_numInstances));
    lumoGeometryBuffers::unbind();
}

void lumoPrimitiveSegment::makeSegment()
{
    m_geometryMade = true;
    m_numVertices = 2;
    m_numIndices = 2;
    m_vertices.clear();
    m_indices.clear();
    m_vertices.reserve(2);
    m_indices.reserve(2);
    const lumoPrimitiveGeometry g = lumoMakeSegmentGeometry();
    for (const lumoPrimitiveVertex& v : g.vertices)
        m_vertices.append(v);
    for (uint16_t index : g.indices)
        m_indices.append(index);
}

void lumoPrimitiveSegment::updateGeometryBuffers()
{
    m_geometry.update(m_vertices.data(), m_numVertices, m_indices.data(), m_numIndices);
}

void lumoPrimitiveSegment::resizeInstanceBuffers()
{
    lumoResizeColorMatrixBuffers(m_colorBuffer, m_modelViewMatrixBuffer, m_numInstances);
}

void lumoPrimitiveSegment::addSegmentsDefaultForAll(uint16_t count, float size, const glm::vec4& color)
{
    m_numInstances = count;
    if (!m_geometryMade)
        makeSegment();
    resetTransforms();
    resetColorsAndSizes(color, size);
    resizeInstanceBuffers();
}

void lumoPrimitiveSegment::addInstance(float size, const glm::vec4& color)
{
    ++m_numInstances;
    if (!m_geometryMade)
        makeSegment();
    addTransforms();
    addColorAndSize(color, size);
    resizeInstanceBuffers();
}

void lumoPrimitiveSegment::resetTransforms()
{
    lumoResetLists({&m_translations, &m_scales, &m_rotations, &m_globalScales,
                                   &m_globalTranslations, &m_globalRotations}, m_numInstances, glm::mat4(1.0f));
}

void lumoPrimitiveSegment::addTransforms()
{
    lumoAppendToLists({&m_translations, &m_scales, &m_rotations, &m_globalScales,
                                   &m_globalTranslations, &m_globalRotations}, glm::mat4(1.0f));
}

void lumoPrimitiveSegment::resetColorsAndSizes(const glm::vec4& color, float size)
{
    lumoFillList(m_colors, m_numInstances, color);
    lumoFillList(m_sizes, m_numInstances, lumoSizeMatrix(size));
}

void lumoPrimitiveSegment::addColorAndSize(const glm::vec4& color, float size)
{
    m_colors.append(color);
    m_sizes.append(lumoSizeMatrix(size));
}

void lumoPrimitiveSegment::setSize(int index, float s) { lumoSetAtSigned(m_sizes, index, m_numInstances, lumoSizeMatrix(s)); }
void lumoPrimitiveSegment::setSizeForAll(float s) { lumoSetAll(m_sizes, m_numInstances, lumoSizeMatrix(s)); }
void lumoPrimitiveSegment::setScale(int index, const glm::vec3& v) { lumoSetAtSigned(m_scales, index, m_numInstances, lumoScaleMatrix(v)); }
void lumoPrimitiveSegment::setScaleForAll(const glm::vec3& v) { lumoSetAll(m_scales, m_numInstances, lumoScaleMatrix(v)); }
void lumoPrimitiveSegment::setTranslation(int index, const glm::vec3& t) { lumoSetAtSigned(m_translations, index, m_numInstances, lumoTranslationMatrix(t)); }
void lumoPrimitiveSegment::setTranslationForAll(const glm::vec3& t) { lumoSetAll(m_translations, m_numInstances, lumoTranslationMatrix(t)); }
void lumoPrimitiveSegment::setRotation(int index, const glm::vec3& d) { lumoSetAtSigned(m_rotations, index, m_numInstances, eulerRotationMatrix(d)); }
void lumoPrimitiveSegment::setRotationForAll(const glm::vec3& d) { lumoSetAll(m_rotations, m_numInstances, eulerRotationMatrix(d)); }
void lumoPrimitiveSegment::setColor(int index, const glm::vec4& c) { lumoSetAtSigned(m_colors, index, m_numInstances, c); }
void lumoPrimitiveSegment::setColorForAll(const glm::vec4& c) { lumoSetAll(m_colors, m_numInstances, c); }
void lumoPrimitiveSegment::setGlobalScale(int index, const glm::vec3& v) { lumoSetAtSigned(m_globalScales, index, m_numInstances, lumoScaleMatrix(v)); }
void lumoPrimitiveSegment::setGlobalScaleForAll(const glm::vec3& v) { lumoSetAll(m_globalScales, m_numInstances, lumoScaleMatrix(v)); }
void lumoPrimitiveSegment::setGlobalTranslation(int index, const glm::vec3& t) { lumoSetAtSigned(m_globalTranslations, index, m_numInstances, lumoTranslationMatrix(t)); }
void lumoPrimitiveSegment::setGlobalTranslationForAll(const glm::vec3& t) { lumoSetAll(m_globalTranslations, m_numInstances, lumoTranslationMatrix(t)); }
void lumoPrimitiveSegment::setGlobalRotation(int index, const glm::vec3& a) { lumoSetAtSigned(m_globalRotations, index, m_numInstances, lumoGlobalRotationMatrix(a)); }
void lumoPrimitiveSegment::setGlobalRotationForAll(const glm::vec3& a) { lumoSetAll(m_globalRotations, m_numInstances, lumoGlobalRotationMatrix(a)); }

void lumoPrimitiveSegment::setDepthTexture(GLuint texture) { m_depth.setFront(texture); }
void lumoPrimitiveSegment::setEnableDepthTexture(bool enable) { m_depth.enableFront(enable); }
void lumoPrimitiveSegment::setDepthTextureBack(GLuint texture) { m_depth.setBack(texture); }
void lumoPrimitiveSegment::setEnableDepthTextureBack(bool enable) { m_depth.enableBack(enable); }
void lumoPrimitiveSegment::setEnablePointSize(bool enable) { m_enablePointSize = enable; }
void lumoPrimitiveSegment::setPointSize(float size) { m_pointSize = size; }
