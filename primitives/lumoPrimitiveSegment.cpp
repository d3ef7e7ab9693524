#include "primitives/lumoPrimitiveSegment.h"

#include <iostream>

#include "primitives/lumoPrimitiveGeometry.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoShaderProgram.h"

namespace {

template <class List>
void fill(List& list, int count, const typename List::value_type& value)
{
    list.clear();
    for (int i = 0; i < count; ++i)
        list.append(value);
}

} // namespace

lumoPrimitiveSegment::lumoPrimitiveSegment() = default;

lumoPrimitiveSegment::~lumoPrimitiveSegment()
{
    if (m_geometry.exists()) {
        m_geometry.destroy();
        m_modelViewMatrixBuffer.destroy();
        m_colorBuffer.destroy();
    }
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
    const GLuint program = m_program.id();
    m_colorBuffer.create(program, "colorTexture", GLsizeiptr(m_numInstances) * 16);
    m_modelViewMatrixBuffer.create(program, "modelViewMatrixTexture", GLsizeiptr(m_numInstances) * 64);
    lumoInstanceBufferTexture::resetBinding();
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

    m_modelViewMatrixUpload.clear();
    m_colorUpload.clear();
    for (int i = 0; i < m_numInstances; ++i) {
        m_globalMatrix = lumoComposeOuter(m_globalTranslations[i], m_globalRotations[i], m_globalScales[i]);
        const glm::mat4 inner = lumoComposeInner(m_translations[i], m_rotations[i], m_scales[i]) * m_sizes[i];
        m_modelViewMatrixUpload.push_back(m_modelViewMatrix * m_globalMatrix * inner);
        m_colorUpload.push_back(m_colors[i]);
    }

    m_colorBuffer.upload(m_colorUpload.data(), GLsizeiptr(m_numInstances) * 16);
    m_colorBuffer.bindToUnit(b);
    m_modelViewMatrixBuffer.upload(m_modelViewMatrixUpload.data(), GLsizeiptr(m_numInstances) * 64);
    m_modelViewMatrixBuffer.bindToUnit(b + 1);
    lumoBindTexture2D(program, "TextureImage", b + 2, 0);
    lumoBindTexture2D(program, "DepthTex", b + 3, m_depth.front);
    lumoBindTexture2D(program, "DepthTexBack", b + 4, m_depth.back);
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
    m_colorBuffer.resize(GLsizeiptr(m_numInstances) * 16);
    m_modelViewMatrixBuffer.resize(GLsizeiptr(m_numInstances) * 64);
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
    const glm::mat4 identity(1.0f);
    for (QList<glm::mat4>* list : {&m_translations, &m_scales, &m_rotations, &m_globalScales,
                                   &m_globalTranslations, &m_globalRotations})
        fill(*list, m_numInstances, identity);
}

void lumoPrimitiveSegment::addTransforms()
{
    const glm::mat4 identity(1.0f);
    for (QList<glm::mat4>* list : {&m_translations, &m_scales, &m_rotations, &m_globalScales,
                                   &m_globalTranslations, &m_globalRotations})
        list->append(identity);
}

void lumoPrimitiveSegment::resetColorsAndSizes(const glm::vec4& color, float size)
{
    fill(m_colors, m_numInstances, color);
    fill(m_sizes, m_numInstances, lumoSizeMatrix(size));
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
