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

bool lumoPrimitiveQuad::setShaderProgram(lumoShaderProgram* program)
{
    return m_program.adopt(program);
}

bool lumoPrimitiveQuad::addShader(GLenum type, const std::string& path)
{
    return m_program.addShader(type, path);
}

lumoShaderProgram* lumoPrimitiveQuad::getShaderProgram() const
{
    return m_program.program();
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

void lumoPrimitiveQuad::setMatrices(const glm::mat4& projection, const glm::mat4& modelView)
{
    m_projectionMatrix = projection;
    m_modelViewMatrix = modelView;
}

void lumoPrimitiveQuad::setFirstTextureUnit(int unit)
{
    m_firstTextureUnit = unit;
}

int lumoPrimitiveQuad::getLastTextureUnit() const
{
    return m_lastTextureUnit;
}

bool lumoPrimitiveQuad::bindProgram()
{
    return m_program.bind();
}

void lumoPrimitiveQuad::releaseProgram()
{
    m_program.release();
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

void lumoPrimitiveQuad::resetTransforms()
{
    lumoResetLists({&m_translations, &m_scales, &m_rotations, &m_globalScales,
                                         &m_globalTranslations, &m_globalRotations}, m_numInstances, glm::mat4(1.0f));
}

void lumoPrimitiveQuad::addTransforms()
{
    lumoAppendToLists({&m_translations, &m_scales, &m_rotations, &m_globalScales,
                                         &m_globalTranslations, &m_globalRotations}, glm::mat4(1.0f));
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
void lumoPrimitiveQuad::setScale(uint32_t index, const glm::vec3& v) { lumoSetAt(m_scales, index, m_numInstances, lumoScaleMatrix(v)); }
void lumoPrimitiveQuad::setScaleForAll(const glm::vec3& v) { lumoSetAll(m_scales, m_numInstances, lumoScaleMatrix(v)); }
void lumoPrimitiveQuad::setTranslation(uint32_t index, const glm::vec3& t) { lumoSetAt(m_translations, index, m_numInstances, lumoTranslationMatrix(t)); }
void lumoPrimitiveQuad::setTranslationForAll(const glm::vec3& t) { lumoSetAll(m_translations, m_numInstances, lumoTranslationMatrix(t)); }
void lumoPrimitiveQuad::setRotation(uint32_t index, const glm::vec3& d) { lumoSetAt(m_rotations, index, m_numInstances, eulerRotationMatrix(d)); }
void lumoPrimitiveQuad::setRotationForAll(const glm::vec3& d) { lumoSetAll(m_rotations, m_numInstances, eulerRotationMatrix(d)); }
void lumoPrimitiveQuad::setColor(uint32_t index, const glm::vec4& c) { lumoSetAt(m_colors, index, m_numInstances, c); }
void lumoPrimitiveQuad::setColorForAll(const glm::vec4& c) { lumoSetAll(m_colors, m_numInstances, c); }
void lumoPrimitiveQuad::setGlobalScale(uint32_t index, const glm::vec3& v) { lumoSetAt(m_globalScales, index, m_numInstances, lumoScaleMatrix(v)); }
void lumoPrimitiveQuad::setGlobalScaleForAll(const glm::vec3& v) { lumoSetAll(m_globalScales, m_numInstances, lumoScaleMatrix(v)); }
void lumoPrimitiveQuad::setGlobalTranslation(uint32_t index, const glm::vec3& t) { lumoSetAt(m_globalTranslations, index, m_numInstances, lumoTranslationMatrix(t)); }
void lumoPrimitiveQuad::setGlobalTranslationForAll(const glm::vec3& t) { lumoSetAll(m_globalTranslations, m_numInstances, lumoTranslationMatrix(t)); }
void lumoPrimitiveQuad::setGlobalRotation(uint32_t index, const glm::vec3& a) { lumoSetAt(m_globalRotations, index, m_numInstances, lumoGlobalRotationMatrix(a)); }
void lumoPrimitiveQuad::setGlobalRotationForAll(const glm::vec3& a) { lumoSetAll(m_globalRotations, m_numInstances, lumoGlobalRotationMatrix(a)); }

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

void lumoPrimitiveQuad::setDepthTexture(GLuint texture) { m_depth.setFront(texture); }
void lumoPrimitiveQuad::setEnableDepthTexture(bool enable) { m_depth.enableFront(enable); }
void lumoPrimitiveQuad::setDepthTextureBack(GLuint texture) { m_depth.setBack(texture); }
void lumoPrimitiveQuad::setEnableDepthTextureBack(bool enable) { m_depth.enableBack(enable); }
void lumoPrimitiveQuad::setEnablePointSize(bool enable) { m_enablePointSize = enable; }
void lumoPrimitiveQuad::setPointSize(float size) { m_pointSize = size; }
