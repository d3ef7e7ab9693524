#include "primitives/lumoPrimitiveRectangle.h"

#include <iostream>

#include "primitives/lumoPrimitiveGeometry.h"
#include "primitives/lumoTextureImage.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoShaderProgram.h"

lumoPrimitiveRectangle::lumoPrimitiveRectangle()
{
    createTextureImage(false);
}

lumoPrimitiveRectangle::~lumoPrimitiveRectangle()
{
    lumoDestroyShapeBuffers(m_geometry, m_modelViewMatrixBuffer, m_colorBuffer);
    deleteTextureImage();
}

void lumoPrimitiveRectangle::initialize()
{
    if (!m_program.shaderSet()) {
        std::cerr << "Load default shader file." << std::endl;
        loadDefaultShaders();
    }
    createBuffers();
    setupBuffers();
}

void lumoPrimitiveRectangle::loadDefaultShaders()
{
    m_program.loadDefaultPair(":/primitive_object_vert", ":/primitive_object_frag");
}

void lumoPrimitiveRectangle::createBuffers()
{
    m_geometry.create();
}

void lumoPrimitiveRectangle::setupBuffers()
{
    m_geometry.setup(m_vertices.data(), m_numVertices, m_indices.data(), m_numIndices);
    lumoCreateColorMatrixBuffers(m_program.id(), m_colorBuffer, m_modelViewMatrixBuffer, m_numInstances);
}

void lumoPrimitiveRectangle::createTextureImage(bool exists)
{
    lumoCreateTextureImage(m_textureImage, exists);
}

glm::mat4 lumoPrimitiveRectangle::composeInstance(uint32_t i) const
{
    const glm::mat4 outer = lumoComposeOuter(m_globalTranslations[i], m_globalRotations[i], m_globalScales[i]);
    const glm::mat4 inner = lumoComposeInner(m_translations[i], m_rotations[i], m_scales[i]) * m_heights[i] * m_widths[i];
    return m_modelViewMatrix * outer * inner;
}

void lumoPrimitiveRectangle::render(int mode)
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
        [this](const glm::mat4& local, int i) { return local * m_heights[i] * m_widths[i]; },
        m_modelViewMatrixUpload, m_colorUpload);

    lumoUploadColorMatrixBuffers(m_colorBuffer, m_colorUpload.data(), m_modelViewMatrixBuffer, m_modelViewMatrixUpload.data(),
                                 m_numInstances, b);
    lumoBindTexture2D(program, "DepthTex", b + 2, m_depth.front);
    lumoBindTexture2D(program, "DepthTexBack", b + 3, m_depth.back);
    draw(mode, b + 4);
    m_lastTextureUnit = b + 4;
}

void lumoPrimitiveRectangle::draw(int mode, int unit)
{
    const GLuint image = (m_stateTexImage && m_textureImage) ? m_textureImage->getTexture() : 0;
    lumoDrawQuadFan(m_geometry, m_program.id(), mode, unit, m_enablePointSize, m_pointSize, image, m_numIndices,
                    GLsizei(m_numInstances));
}

void lumoPrimitiveRectangle::makeRectangle()
{
    m_geometryMade = true;
    m_numVertices = 4;
    m_numIndices = 4;
    m_vertices.clear();
    m_indices.clear();
    const lumoPrimitiveGeometry g = lumoMakeQuadGeometry(lumoQuadCorners());
    m_vertices = g.vertices;
    m_indices = g.indices;
}

void lumoPrimitiveRectangle::updateGeometryBuffers()
{
    m_geometry.update(m_vertices.data(), m_numVertices, m_indices.data(), m_numIndices);
}

void lumoPrimitiveRectangle::addRectanglesDefaultForAll(uint16_t count, float width, float height,
                                                        const glm::vec4& color)
{
    m_numInstances = count;
    if (!m_geometryMade)
        makeRectangle();
    resetTransforms();
    m_colors.assign(m_numInstances, color);
    m_widths.assign(m_numInstances, lumoScaleMatrix(glm::vec3(width, 1.0f, 1.0f)));
    m_heights.assign(m_numInstances, lumoScaleMatrix(glm::vec3(1.0f, height, 1.0f)));
}

void lumoPrimitiveRectangle::addInstance(float width, float height, const glm::vec4& color)
{
    ++m_numInstances;
    if (!m_geometryMade)
        makeRectangle();
    addTransforms();
    m_colors.push_back(color);
    m_widths.push_back(lumoScaleMatrix(glm::vec3(width, 1.0f, 1.0f)));
    m_heights.push_back(lumoScaleMatrix(glm::vec3(1.0f, height, 1.0f)));
}

void lumoPrimitiveRectangle::setWidth(uint32_t index, float w) { lumoSetAt(m_widths, index, m_numInstances, lumoScaleMatrix(glm::vec3(w, 1.0f, 1.0f))); }
void lumoPrimitiveRectangle::setWidthForAll(float w) { lumoSetAll(m_widths, m_numInstances, lumoScaleMatrix(glm::vec3(w, 1.0f, 1.0f))); }
void lumoPrimitiveRectangle::setHeight(uint32_t index, float h) { lumoSetAt(m_heights, index, m_numInstances, lumoScaleMatrix(glm::vec3(1.0f, h, 1.0f))); }
void lumoPrimitiveRectangle::setHeightForAll(float h) { lumoSetAll(m_heights, m_numInstances, lumoScaleMatrix(glm::vec3(1.0f, h, 1.0f))); }

bool lumoPrimitiveRectangle::loadTextureImage(const std::string& path)
{
    return lumoLoadTextureImage(m_textureImage, m_stateTexImage, path);
}

void lumoPrimitiveRectangle::deleteTextureImage()
{
    lumoDeleteTextureImage(m_textureImage, m_stateTexImage);
}

void lumoPrimitiveRectangle::setEnableTextureImage(bool enable)
{
    m_stateTexImage = m_textureImage ? enable : false;
}

void lumoPrimitiveRectangle::setEnablePointSize(bool enable) { m_enablePointSize = enable; }
void lumoPrimitiveRectangle::setPointSize(float size) { m_pointSize = size; }
