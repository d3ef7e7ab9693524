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

void lumoPrimitiveSegment::setEnablePointSize(bool enable) { m_enablePointSize = enable; }
void lumoPrimitiveSegment::setPointSize(float size) { m_pointSize = size; }
