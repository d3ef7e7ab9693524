#include "primitives/lumoPrimitiveFreeLinesClosed.h"

#include <iostream>

lumoPrimitiveFreeLinesClosed::lumoPrimitiveFreeLinesClosed() : m_lines(":/primitive_freelines_vert", ":/primitive_freelines_frag", GL_LINE_LOOP, "lumoPrimitiveFreeLinesClosed") {}

lumoPrimitiveFreeLinesClosed::~lumoPrimitiveFreeLinesClosed() = default;

void lumoPrimitiveFreeLinesClosed::addFreeLine(const std::vector<glm::vec3>& points, const glm::vec4& color)
{
    if (!m_lines.canAdd(points.size()))
        return;
    m_lines.beginLine(color);
    makeFreeLineClosed(points);
    m_lines.updateGeometryBuffers();
}

void lumoPrimitiveFreeLinesClosed::makeFreeLineClosed(const std::vector<glm::vec3>& points)
{
    std::cout << "makeFreeLineClosed" << std::endl;
    std::cout << "v.size(): " << points.size() << std::endl;
    m_lines.appendLineGeometry(points);
}

bool lumoPrimitiveFreeLinesClosed::setShaderProgram(lumoShaderProgram* program)
{
    return m_lines.setShaderProgram(program);
}

bool lumoPrimitiveFreeLinesClosed::addShader(GLenum type, const std::string& path)
{
    return m_lines.addShader(type, path);
}

lumoShaderProgram* lumoPrimitiveFreeLinesClosed::getShaderProgram() const
{
    return m_lines.getShaderProgram();
}

void lumoPrimitiveFreeLinesClosed::loadDefaultShaders()
{
    m_lines.loadDefaultShaders();
}

void lumoPrimitiveFreeLinesClosed::initialize()
{
    m_lines.initialize();
}

void lumoPrimitiveFreeLinesClosed::createBuffers()
{
    m_lines.createBuffers();
}

void lumoPrimitiveFreeLinesClosed::setupBuffers()
{
    m_lines.setupBuffers();
}

void lumoPrimitiveFreeLinesClosed::updateGeometryBuffers()
{
    m_lines.updateGeometryBuffers();
}

void lumoPrimitiveFreeLinesClosed::setMatrices(const glm::mat4& projection, const glm::mat4& modelView)
{
    m_lines.setMatrices(projection, modelView);
}

void lumoPrimitiveFreeLinesClosed::setFirstTextureUnit(int unit)
{
    m_lines.setFirstTextureUnit(unit);
}

int lumoPrimitiveFreeLinesClosed::getLastTextureUnit() const
{
    return m_lines.getLastTextureUnit();
}

bool lumoPrimitiveFreeLinesClosed::bindProgram()
{
    return m_lines.bindProgram();
}

void lumoPrimitiveFreeLinesClosed::releaseProgram()
{
    m_lines.releaseProgram();
}

void lumoPrimitiveFreeLinesClosed::render()
{
    m_lines.render();
}

void lumoPrimitiveFreeLinesClosed::drawFreeLines()
{
    m_lines.drawFreeLines();
}

void lumoPrimitiveFreeLinesClosed::removeFreeLine(int index)
{
    m_lines.removeFreeLine(index);
}

void lumoPrimitiveFreeLinesClosed::removeLastFreeLine()
{
    m_lines.removeLastFreeLine();
}

void lumoPrimitiveFreeLinesClosed::rebuildIndices(uint16_t n)
{
    m_lines.rebuildIndices(n);
}

int lumoPrimitiveFreeLinesClosed::sumCounts(int k) const
{
    return m_lines.sumCounts(k);
}

void lumoPrimitiveFreeLinesClosed::addTransforms()
{
    m_lines.addTransforms();
}

void lumoPrimitiveFreeLinesClosed::resetTransforms()
{
    m_lines.resetTransforms();
}

void lumoPrimitiveFreeLinesClosed::removeTransformsAt(int index)
{
    m_lines.removeTransformsAt(index);
}

void lumoPrimitiveFreeLinesClosed::removeLastTransforms()
{
    m_lines.removeLastTransforms();
}

void lumoPrimitiveFreeLinesClosed::setColor(int index, const glm::vec4& color)
{
    m_lines.setColor(index, color);
}

void lumoPrimitiveFreeLinesClosed::setColorForAll(const glm::vec4& color)
{
    m_lines.setColorForAll(color);
}

void lumoPrimitiveFreeLinesClosed::setTranslation(int index, const glm::vec3& t)
{
    m_lines.setTranslation(index, t);
}

void lumoPrimitiveFreeLinesClosed::setTranslationForAll(const glm::vec3& t)
{
    m_lines.setTranslationForAll(t);
}

void lumoPrimitiveFreeLinesClosed::setScale(int index, const glm::vec3& v)
{
    m_lines.setScale(index, v);
}

void lumoPrimitiveFreeLinesClosed::setScaleForAll(const glm::vec3& v)
{
    m_lines.setScaleForAll(v);
}

void lumoPrimitiveFreeLinesClosed::setRotation(int index, const glm::vec3& degrees)
{
    m_lines.setRotation(index, degrees);
}

void lumoPrimitiveFreeLinesClosed::setRotationForAll(const glm::vec3& degrees)
{
    m_lines.setRotationForAll(degrees);
}

void lumoPrimitiveFreeLinesClosed::setGlobalTranslation(int index, const glm::vec3& t)
{
    m_lines.setGlobalTranslation(index, t);
}

void lumoPrimitiveFreeLinesClosed::setGlobalTranslationForAll(const glm::vec3& t)
{
    m_lines.setGlobalTranslationForAll(t);
}

void lumoPrimitiveFreeLinesClosed::setGlobalScale(int index, const glm::vec3& v)
{
    m_lines.setGlobalScale(index, v);
}

void lumoPrimitiveFreeLinesClosed::setGlobalScaleForAll(const glm::vec3& v)
{
    m_lines.setGlobalScaleForAll(v);
}

void lumoPrimitiveFreeLinesClosed::setGlobalRotation(int index, const glm::vec3& axis)
{
    m_lines.setGlobalRotation(index, axis);
}

void lumoPrimitiveFreeLinesClosed::setGlobalRotationForAll(const glm::vec3& axis)
{
    m_lines.setGlobalRotationForAll(axis);
}

void lumoPrimitiveFreeLinesClosed::setDepthTexture(GLuint texture)
{
    m_lines.setDepthTexture(texture);
}

void lumoPrimitiveFreeLinesClosed::setEnableDepthTexture(bool enable)
{
    m_lines.setEnableDepthTexture(enable);
}

void lumoPrimitiveFreeLinesClosed::setDepthTextureBack(GLuint texture)
{
    m_lines.setDepthTextureBack(texture);
}

void lumoPrimitiveFreeLinesClosed::setEnableDepthTextureBack(bool enable)
{
    m_lines.setEnableDepthTextureBack(enable);
}

void lumoPrimitiveFreeLinesClosed::setEnablePointSize(bool enable)
{
    m_lines.setEnablePointSize(enable);
}

void lumoPrimitiveFreeLinesClosed::setPointSize(float size)
{
    m_lines.setPointSize(size);
}

const std::vector<lumoPrimitiveVertex>& lumoPrimitiveFreeLinesClosed::getVertices() const
{
    return m_lines.vertices();
}

const std::vector<uint16_t>& lumoPrimitiveFreeLinesClosed::getIndices() const
{
    return m_lines.indices();
}

QList<int> lumoPrimitiveFreeLinesClosed::getLineVertexCounts() const
{
    return m_lines.lineVertexCounts();
}
