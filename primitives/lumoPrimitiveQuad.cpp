#include "primitives/lumoPrimitiveQuad.h"

#include <iostream>

#include "primitives/lumoPrimitiveGeometry.h"
#include "primitives/lumoTextureImage.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoShaderProgram.h"

lumoPrimitiveQuad::lumoPrimitiveQuad()
{
    createTextureImage(false);
}

lumoPrimitiveQuad::~lumoPrimitiveQuad()
{
    lumoDestroyShapeBuffers(m_geometry, m_modelViewMatrixBuffer, m_colorBuffer);
    deleteTextureImage();
}

void lumoPrimitiveQuad::initialize()
{
    if (!m_program.shaderSet()) {
        std::cerr << "Load default shader file." << std::endl;
        loadDefaultShaders();
    }
    createBuffers();
    setupBuffers();
}

void lumoPrimitiveQuad::loadDefaultShaders()
{
    m_program.loadDefaultPair(":/geometry_vert", ":/geometry_frag");
}

void lumoPrimitiveQuad::createBuffers()
{
    m_geometry.create();
}

void lumoPrimitiveQuad::setupBuffers()
{
    m_geometry.setup(m_vertices.data(), m_numVertices, m_indices.data(), m_numIndices);
    lumoCreateColorMatrixBuffers(m_program.id(), m_colorBuffer, m_modelViewMatrixBuffer, m_numInstances);
}

void lumoPrimitiveQuad::createTextureImage(bool exists)
{
    lumoCreateTextureImage(m_textureImage, exists);
}

glm::mat4 lumoPrimitiveQuad::composeInstance(uint32_t i) const
{
    const glm::mat4 outer = lumoComposeOuter(m_globalTranslations[i], m_globalRotations[i], m_globalScales[i]);
    const glm::mat4 inner = lumoComposeInner(m_translations[i], m_rotations[i], m_scales[i]) * m_sizes[i];
    return m_modelViewMatrix * outer * inner;
}

void lumoPrimitiveQuad::render(int mode)
{
    if (!m_program.linked())
        return;
    const GLuint program = m_program.id();
    const int b = m_firstTextureUnit;

    lumoSetSharedUniforms(program, m_projectionMatrix, m_stateTexImage, m_depth.stateFront, m_depth.stateBack);
    lumoSetUniformInt(program, "fixedAlpha", 0);

    const lumoTransformRefs<decltype(m_translations)> transforms{m_translations, m_rotations, m_scales,
                                                               m_globalTranslations, m_globalRotations,
                                                               m_globalScales};
    lumoStageInstances(
        m_numInstances, m_modelViewMatrix, m_globalMatrix, transforms, m_colors,
        [this](const glm::mat4& local, int i) { return local * m_sizes[i]; },
        m_modelViewMatrixUpload, m_colorUpload);

    lumoUploadColorMatrixBuffers(m_colorBuffer, m_colorUpload.data(), m_modelViewMatrixBuffer, m_modelViewMatrixUpload.data(),
                                 m_numInstances, b);
    lumoBindTexture2D(program, "DepthTex", b + 2, m_depth.front);
    lumoBindTexture2D(program, "DepthTexBack", b + 3, m_depth.back);
    draw(mode, b + 4);
    m_lastTextureUnit = b + 4;
}

void lumoPrimitiveQuad::draw(int mode, int unit)
{
    const GLuint image = (m_stateTexImage && m_textureImage) ? m_textureImage->getTexture() : 0;
    lumoDrawQuadFan(m_geometry, m_program.id(), mode, unit, m_enablePointSize, m_pointSize, image, m_numIndices,
                    GLsizei(m_numInstances));
}

void lumoPrimitiveQuad::makeQuad()
{
    m_geometryMade = true;
    m_numVertices = 4;
    m_numIndices = 4;
    m_vertices.clear();
    m_indices.clear();
    const std::vector<glm::vec3> corners = lumoQuadCorners();
    m_corners.insert(m_corners.end(), corners.begin(), corners.end());
    const lumoPrimitiveGeometry g = lumoMakeQuadGeometry(corners);
    m_vertices = g.vertices;
    m_indices = g.indices;
}

void lumoPrimitiveQuad::updateGeometryBuffers()
{
    m_geometry.update(m_vertices.data(), m_numVertices, m_indices.data(), m_numIndices);
}

void lumoPrimitiveQuad::resizeInstanceBuffers()
{
    lumoResizeColorMatrixBuffers(m_colorBuffer, m_modelViewMatrixBuffer, m_numInstances);
}

void lumoPrimitiveQuad::addQuadsDefaultForAll(uint16_t count, float size, const glm::vec4& color)
{
    m_numInstances = count;
    if (!m_geometryMade) {
        makeQuad();
        updateGeometryBuffers();
    }
    resetTransforms();
    resetColorsAndSizes(color, size);
    resizeInstanceBuffers();
}

void lumoPrimitiveQuad::addInstance(float size, const glm::vec4& color)
{
    ++m_numInstances;
    if (!m_geometryMade) {
        makeQuad();
        updateGeometryBuffers();
    }
    addTransforms();
    addColorAndSize(color, size);
    resizeInstanceBuffers();
}

void lumoPrimitiveQuad::resetColorsAndSizes(const glm::vec4& color, float size)
{
    m_colors.assign(m_numInstances, color);
    m_sizes.assign(m_numInstances, lumoSizeMatrix(size));
}

void lumoPrimitiveQuad::addColorAndSize(const glm::vec4& color, float size)
{
    m_colors.push_back(color);
    m_sizes.push_back(lumoSizeMatrix(size));
}

void lumoPrimitiveQuad::setSize(uint32_t index, float s) { lumoSetAt(m_sizes, index, m_numInstances, lumoSizeMatrix(s)); }
void lumoPrimitiveQuad::setSizeForAll(float s) { lumoSetAll(m_sizes, m_numInstances, lumoSizeMatrix(s)); }

bool lumoPrimitiveQuad::loadTextureImage(const std::string& path)
{
    return lumoLoadTextureImage(m_textureImage, m_stateTexImage, path);
}

void lumoPrimitiveQuad::deleteTextureImage()
{
    lumoDeleteTextureImage(m_textureImage, m_stateTexImage);
}

void lumoPrimitiveQuad::setEnableTextureImage(bool enable)
{
    m_stateTexImage = m_textureImage ? enable : false;
}

void lumoPrimitiveQuad::setEnablePointSize(bool enable) { m_enablePointSize = enable; }
void lumoPrimitiveQuad::setPointSize(float size) { m_pointSize = size; }
