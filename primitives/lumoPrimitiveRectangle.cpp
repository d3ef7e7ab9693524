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

bool lumoPrimitiveRectangle::setShaderProgram(lumoShaderProgram* program)
{
    return m_program.adopt(program);
}

bool lumoPrimitiveRectangle::addShader(GLenum type, const std::string& path)
{
    return m_program.addShader(type, path);
}

lumoShaderProgram* lumoPrimitiveRectangle::getShaderProgram() const
{
    return m_program.program();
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

void lumoPrimitiveRectangle::setMatrices(const glm::mat4& projection, const glm::mat4& modelView)
{
    m_projectionMatrix = projection;
    m_modelViewMatrix = modelView;
}

void lumoPrimitiveRectangle::setFirstTextureUnit(int unit)
{
    m_firstTextureUnit = unit;
}

int lumoPrimitiveRectangle::getLastTextureUnit() const
{
    return m_lastTextureUnit;
}

bool lumoPrimitiveRectangle::bindProgram()
{
    return m_program.bind();
}

void lumoPrimitiveRectangle::releaseProgram()
{
    m_program.release();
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

void lumoPrimitiveRectangle::resetTransforms()
{
    lumoResetLists({&m_translations, &m_scales, &m_rotations, &m_globalScales,
                                         &m_globalTranslations, &m_globalRotations}, m_numInstances, glm::mat4(1.0f));
}

void lumoPrimitiveRectangle::addTransforms()
{
    lumoAppendToLists({&m_translations, &m_scales, &m_rotations, &m_globalScales,
                                         &m_globalTranslations, &m_globalRotations}, glm::mat4(1.0f));
}

void lumoPrimitiveRectangle::setWidth(uint32_t index, float w) { lumoSetAt(m_widths, index, m_numInstances, lumoScaleMatrix(glm::vec3(w, 1.0f, 1.0f))); }
void lumoPrimitiveRectangle::setWidthForAll(float w) { lumoSetAll(m_widths, m_numInstances, lumoScaleMatrix(glm::vec3(w, 1.0f, 1.0f))); }
void lumoPrimitiveRectangle::setHeight(uint32_t index, float h) { lumoSetAt(m_heights, index, m_numInstances, lumoScaleMatrix(glm::vec3(1.0f, h, 1.0f))); }
void lumoPrimitiveRectangle::setHeightForAll(float h) { lumoSetAll(m_heights, m_numInstances, lumoScaleMatrix(glm::vec3(1.0f, h, 1.0f))); }
void lumoPrimitiveRectangle::setScale(uint32_t index, const glm::vec3& v) { lumoSetAt(m_scales, index, m_numInstances, lumoScaleMatrix(v)); }
void lumoPrimitiveRectangle::setScaleForAll(const glm::vec3& v) { lumoSetAll(m_scales, m_numInstances, lumoScaleMatrix(v)); }
void lumoPrimitiveRectangle::setTranslation(uint32_t index, const glm::vec3& t) { lumoSetAt(m_translations, index, m_numInstances, lumoTranslationMatrix(t)); }
void lumoPrimitiveRectangle::setTranslationForAll(const glm::vec3& t) { lumoSetAll(m_translations, m_numInstances, lumoTranslationMatrix(t)); }
void lumoPrimitiveRectangle::setRotation(uint32_t index, const glm::vec3& d) { lumoSetAt(m_rotations, index, m_numInstances, eulerRotationMatrix(d)); }
void lumoPrimitiveRectangle::setRotationForAll(const glm::vec3& d) { lumoSetAll(m_rotations, m_numInstances, eulerRotationMatrix(d)); }
void lumoPrimitiveRectangle::setColor(uint32_t index, const glm::vec4& c) { lumoSetAt(m_colors, index, m_numInstances, c); }
void lumoPrimitiveRectangle::setColorForAll(const glm::vec4& c) { lumoSetAll(m_colors, m_numInstances, c); }
void lumoPrimitiveRectangle::setGlobalScale(uint32_t index, const glm::vec3& v) { lumoSetAt(m_globalScales, index, m_numInstances, lumoScaleMatrix(v)); }
void lumoPrimitiveRectangle::setGlobalScaleForAll(const glm::vec3& v) { lumoSetAll(m_globalScales, m_numInstances, lumoScaleMatrix(v)); }
void lumoPrimitiveRectangle::setGlobalTranslation(uint32_t index, const glm::vec3& t) { lumoSetAt(m_globalTranslations, index, m_numInstances, lumoTranslationMatrix(t)); }
void lumoPrimitiveRectangle::setGlobalTranslationForAll(const glm::vec3& t) { lumoSetAll(m_globalTranslations, m_numInstances, lumoTranslationMatrix(t)); }
void lumoPrimitiveRectangle::setGlobalRotation(uint32_t index, const glm::vec3& a) { lumoSetAt(m_globalRotations, index, m_numInstances, lumoGlobalRotationMatrix(a)); }
void lumoPrimitiveRectangle::setGlobalRotationForAll(const glm::vec3& a) { lumoSetAll(m_globalRotations, m_numInstances, lumoGlobalRotationMatrix(a)); }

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

void lumoPrimitiveRectangle::setDepthTexture(GLuint texture) { m_depth.setFront(texture); }
void lumoPrimitiveRectangle::setEnableDepthTexture(bool enable) { m_depth.enableFront(enable); }
void lumoPrimitiveRectangle::setDepthTextureBack(GLuint texture) { m_depth.setBack(texture); }
void lumoPrimitiveRectangle::setEnableDepthTextureBack(bool enable) { m_depth.enableBack(enable); }
void lumoPrimitiveRectangle::setEnablePointSize(bool enable) { m_enablePointSize = enable; }
void lumoPrimitiveRectangle::setPointSize(float size) { m_pointSize = size; }
