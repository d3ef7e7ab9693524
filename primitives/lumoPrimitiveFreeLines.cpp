#include "primitives/lumoPrimitiveFreeLines.h"

#include <iostream>

lumoPrimitiveFreeLines::lumoPrimitiveFreeLines() : m_lines(":/primitive_freelines_vert", ":/primitive_freelines_frag", GL_LINE_STRIP, "lumoPrimitiveFreeLines") {}

lumoPrimitiveFreeLines::~lumoPrimitiveFreeLines() = default;

void lumoPrimitiveFreeLines::addFreeLine(const std::vector<glm::vec3>& points, const glm::vec4& color)
{
    if (!m_lines.canAdd(points.size()))
        return;
    m_lines.beginLine(color);
    makeFreeLine(points);
    m_lines.updateGeometryBuffers();
}

void lumoPrimitiveFreeLines::makeFreeLine(const std::vector<glm::vec3>& points)
{
    m_lines.appendLineGeometry(points);
}

bool lumoPrimitiveFreeLines::setShaderProgram(lumoShaderProgram* program)
{
    return m_lines.setShaderProgram(program);
}

bool lumoPrimitiveFreeLines::addShader(GLenum type, const std::string& path)
{
    return m_lines.addShader(type, path);
}

lumoShaderProgram* lumoPrimitiveFreeLines::getShaderProgram() const
{
    return m_lines.getShaderProgram();
}

void lumoPrimitiveFreeLines::loadDefaultShaders()
{
    m_lines.loadDefaultShaders();
}

void lumoPrimitiveFreeLines::initialize()
{
    m_lines.initialize();
}

void lumoPrimitiveFreeLines::createBuffers()
{
    m_lines.createBuffers();
}

void lumoPrimitiveFreeLines::setupBuffers()
{
    m_lines.setupBuffers();
}

void lumoPrimitiveFreeLines::updateGeometryBuffers()
{
    m_lines.updateGeometryBuffers();
}

void lumoPrimitiveFreeLines::setMatrices(const glm::mat4& projection, const glm::mat4& modelView)
{
    m_lines.setMatrices(projection, modelView);
}

void lumoPrimitiveFreeLines::setFirstTextureUnit(int unit)
{
    m_lines.setFirstTextureUnit(unit);
}

int lumoPrimitiveFreeLines::getLastTextureUnit() const
{
    return m_lines.getLastTextureUnit();
}

bool lumoPrimitiveFreeLines::bindProgram()
{
    return m_lines.bindProgram();
}

void lumoPrimitiveFreeLines::releaseProgram()
{
    m_lines.releaseProgram();
}

void lumoPrimitiveFreeLines::render()
{
    m_lines.render();
}

void lumoPrimitiveFreeLines::drawFreeLines()
{
    m_lines.drawFreeLines();
}

void lumoPrimitiveFreeLines::removeFreeLine(int index)
{
    m_lines.removeFreeLine(index);
}

void lumoPrimitiveFreeLines::removeLastFreeLine()
{
    m_lines.removeLastFreeLine();
}

void lumoPrimitiveFreeLines::rebuildIndices(uint16_t n)
{
    m_lines.rebuildIndices(n);
}

int lumoPrimitiveFreeLines::sumCounts(int k) const
{
    return m_lines.sumCounts(k);
}

void lumoPrimitiveFreeLines::addTransforms()
{
    m_lines.addTransforms();
}

void lumoPrimitiveFreeLines::resetTransforms()
{
    m_lines.resetTransforms();
}

void lumoPrimitiveFreeLines::removeTransformsAt(int index)
{
    m_lines.removeTransformsAt(index);
}

void lumoPrimitiveFreeLines::removeLastTransforms()
{
    m_lines.removeLastTransforms();
}

void lumoPrimitiveFreeLines::setColor(int index, const glm::vec4& color)
{
    m_lines.setColor(index, color);
}

void lumoPrimitiveFreeLines::setColorForAll(const glm::vec4& color)
{
    m_lines.setColorForAll(color);
}

void lumoPrimitiveFreeLines::setTranslation(int index, const glm::vec3& t)
{
    m_lines.setTranslation(index, t);
}

void lumoPrimitiveFreeLines::setTranslationForAll(const glm::vec3& t)
{
    m_lines.setTranslationForAll(t);
}

void lumoPrimitiveFreeLines::setScale(int index, const glm::vec3& v)
{
    m_lines.setScale(index, v);
}

void lumoPrimitiveFreeLines::setScaleForAll(const glm::vec3& v)
{
    m_lines.setScaleForAll(v);
}

void lumoPrimitiveFreeLines::setRotation(int index, const glm::vec3& degrees)
{
    m_lines.setRotation(index, degrees);
}

void lumoPrimitiveFreeLines::setRotationForAll(const glm::vec3& degrees)
{
    m_lines.setRotationForAll(degrees);
}

void lumoPrimitiveFreeLines::setGlobalTranslation(int index, const glm::vec3& t)
{
    m_lines.setGlobalTranslation(index, t);
}

void lumoPrimitiveFreeLines::setGlobalTranslationForAll(const glm::vec3& t)
{
    m_lines.setGlobalTranslationForAll(t);
}

void lumoPrimitiveFreeLines::setGlobalScale(int index, const glm::vec3& v)
{
    m_lines.setGlobalScale(index, v);
}

void lumoPrimitiveFreeLines::setGlobalScaleForAll(const glm::vec3& v)
{
    m_lines.setGlobalScaleForAll(v);
}

void lumoPrimitiveFreeLines::setGlobalRotation(int index, const glm::vec3& axis)
{
    m_lines.setGlobalRotation(index, axis);
}

void lumoPrimitiveFreeLines::setGlobalRotationForAll(const glm::vec3& axis)
{
    m_lines.setGlobalRotationForAll(axis);
}

void lumoPrimitiveFreeLines::setDepthTexture(GLuint texture)
{
    m_lines.setDepthTexture(texture);
}

void lumoPrimitiveFreeLines::setEnableDepthTexture(bool enable)
{
    m_lines.setEnableDepthTexture(enable);
}

void lumoPrimitiveFreeLines::setDepthTextureBack(GLuint texture)
{
    m_lines.setDepthTextureBack(texture);
}

void lumoPrimitiveFreeLines::setEnableDepthTextureBack(bool enable)
{
    m_lines.setEnableDepthTextureBack(enable);
}

void lumoPrimitiveFreeLines::setEnablePointSize(bool enable)
{
    m_lines.setEnablePointSize(enable);
}

void lumoPrimitiveFreeLines::setPointSize(float size)
{
    m_lines.setPointSize(size);
}

const std::vector<lumoPrimitiveVertex>& lumoPrimitiveFreeLines::getVertices() const
{
    return m_lines.vertices();
}

const std::vector<uint16_t>& lumoPrimitiveFreeLines::getIndices() const
{
    return m_lines.indices();
}

QList<int> lumoPrimitiveFreeLines::getLineVertexCounts() const
{
    return m_lines.lineVertexCounts();
}

int lumoPrimitiveFreeLines::getNumberOfFreeLines() const
{
    return m_lines.getNumberOfFreeLines();
}
