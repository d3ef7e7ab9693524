#include "primitives/lumoPrimitiveDisc.h"

#include <iostream>

lumoPrimitiveDisc::lumoPrimitiveDisc() : m_shape(":/primitive_object_vert", ":/primitive_object_frag") {}

lumoPrimitiveDisc::~lumoPrimitiveDisc() = default;


void lumoPrimitiveDisc::makeDisc(uint16_t n)
{
    if (n > 21845)
        std::cerr << "lumoPrimitiveDisc::makeDisc -> Too many segments: " << n << std::endl;
    m_shape.setGeometry(lumoDiscGeometry(n));
}

void lumoPrimitiveDisc::addDisc(float size, uint16_t n, const glm::vec4& color)
{
    if (!m_shape.geometryMade()) {
        makeDisc(n);
        m_shape.updateGeometryBuffers();
    }
    m_shape.addInstance(size, color);
}

void lumoPrimitiveDisc::addDiscsDefaultForAll(uint16_t count, float size, uint16_t n, const glm::vec4& color)
{
    if (!m_shape.geometryMade()) {
        makeDisc(n);
        m_shape.updateGeometryBuffers();
    }
    m_shape.replaceAll(count, size, color);
}

bool lumoPrimitiveDisc::setShaderProgram(lumoShaderProgram* program)
{
    return m_shape.setShaderProgram(program);
}

bool lumoPrimitiveDisc::addShader(GLenum type, const std::string& path)
{
    return m_shape.addShader(type, path);
}

lumoShaderProgram* lumoPrimitiveDisc::getShaderProgram() const
{
    return m_shape.getShaderProgram();
}

void lumoPrimitiveDisc::initialize()
{
    m_shape.initialize();
}

void lumoPrimitiveDisc::setMatrices(const glm::mat4& projection, const glm::mat4& modelView)
{
    m_shape.setMatrices(projection, modelView);
}

void lumoPrimitiveDisc::setFirstTextureUnit(int unit)
{
    m_shape.setFirstTextureUnit(unit);
}

int lumoPrimitiveDisc::getLastTextureUnit() const
{
    return m_shape.getLastTextureUnit();
}

bool lumoPrimitiveDisc::bindProgram()
{
    return m_shape.bindProgram();
}

void lumoPrimitiveDisc::releaseProgram()
{
    m_shape.releaseProgram();
}

void lumoPrimitiveDisc::render(int mode)
{
    m_shape.render(mode);
}

int lumoPrimitiveDisc::getNumInstances() const
{
    return m_shape.getNumInstances();
}

void lumoPrimitiveDisc::addInstance(float size, const glm::vec4& color)
{
    m_shape.addInstance(size, color);
}

void lumoPrimitiveDisc::removeAt(int index)
{
    m_shape.removeAt(index);
}

void lumoPrimitiveDisc::removeLast()
{
    m_shape.removeLast();
}

void lumoPrimitiveDisc::removeAll()
{
    m_shape.removeAll();
}

void lumoPrimitiveDisc::updateGeometryBuffers()
{
    m_shape.updateGeometryBuffers();
}

void lumoPrimitiveDisc::resizeInstanceBuffers()
{
    m_shape.resizeInstanceBuffers();
}

void lumoPrimitiveDisc::setSize(uint32_t index, float s)
{
    m_shape.setSize(index, s);
}

void lumoPrimitiveDisc::setSizeForAll(float s)
{
    m_shape.setSizeForAll(s);
}

void lumoPrimitiveDisc::setSizeLast(float s)
{
    m_shape.setSizeLast(s);
}

void lumoPrimitiveDisc::setScale(uint32_t index, const glm::vec3& v)
{
    m_shape.setScale(index, v);
}

void lumoPrimitiveDisc::setScaleForAll(const glm::vec3& v)
{
    m_shape.setScaleForAll(v);
}

void lumoPrimitiveDisc::setScaleLast(const glm::vec3& v)
{
    m_shape.setScaleLast(v);
}

void lumoPrimitiveDisc::setTranslation(uint32_t index, const glm::vec3& t)
{
    m_shape.setTranslation(index, t);
}

void lumoPrimitiveDisc::setTranslationForAll(const glm::vec3& t)
{
    m_shape.setTranslationForAll(t);
}

void lumoPrimitiveDisc::setTranslationLast(const glm::vec3& t)
{
    m_shape.setTranslationLast(t);
}

void lumoPrimitiveDisc::setRotation(uint32_t index, const glm::vec3& degrees)
{
    m_shape.setRotation(index, degrees);
}

void lumoPrimitiveDisc::setRotationForAll(const glm::vec3& degrees)
{
    m_shape.setRotationForAll(degrees);
}

void lumoPrimitiveDisc::setRotationLast(const glm::vec3& degrees)
{
    m_shape.setRotationLast(degrees);
}

void lumoPrimitiveDisc::setColor(uint32_t index, const glm::vec4& color)
{
    m_shape.setColor(index, color);
}

void lumoPrimitiveDisc::setColorForAll(const glm::vec4& color)
{
    m_shape.setColorForAll(color);
}

void lumoPrimitiveDisc::setColorLast(const glm::vec4& color)
{
    m_shape.setColorLast(color);
}

void lumoPrimitiveDisc::setEnableView(uint32_t index, bool shown)
{
    m_shape.setEnableView(index, shown);
}

void lumoPrimitiveDisc::setEnableViewForAll(bool shown)
{
    m_shape.setEnableViewForAll(shown);
}

void lumoPrimitiveDisc::setEnableViewLast(bool shown)
{
    m_shape.setEnableViewLast(shown);
}

void lumoPrimitiveDisc::setGlobalScale(uint32_t index, const glm::vec3& v)
{
    m_shape.setGlobalScale(index, v);
}

void lumoPrimitiveDisc::setGlobalScaleForAll(const glm::vec3& v)
{
    m_shape.setGlobalScaleForAll(v);
}

void lumoPrimitiveDisc::setGlobalTranslation(uint32_t index, const glm::vec3& t)
{
    m_shape.setGlobalTranslation(index, t);
}

void lumoPrimitiveDisc::setGlobalTranslationForAll(const glm::vec3& t)
{
    m_shape.setGlobalTranslationForAll(t);
}

void lumoPrimitiveDisc::setGlobalRotation(uint32_t index, const glm::vec3& axis)
{
    m_shape.setGlobalRotation(index, axis);
}

void lumoPrimitiveDisc::setGlobalRotationForAll(const glm::vec3& axis)
{
    m_shape.setGlobalRotationForAll(axis);
}

QList<bool> lumoPrimitiveDisc::getEnableViewList() const
{
    return m_shape.getEnableViewList();
}

void lumoPrimitiveDisc::addTextureImages(int n)
{
    m_shape.addTextureImages(n);
}

bool lumoPrimitiveDisc::loadTextureImage(const std::string& path)
{
    return m_shape.loadTextureImage(path);
}

void lumoPrimitiveDisc::deleteTextureImages()
{
    m_shape.deleteTextureImages();
}

void lumoPrimitiveDisc::setEnableTextureImage(bool enable)
{
    m_shape.setEnableTextureImage(enable);
}

int lumoPrimitiveDisc::getNumTextureImages() const
{
    return m_shape.numTextureImages();
}

bool lumoPrimitiveDisc::getStateTextureImage() const
{
    return m_shape.stateTexImage();
}

void lumoPrimitiveDisc::setDepthTexture(GLuint texture)
{
    m_shape.setDepthTexture(texture);
}

void lumoPrimitiveDisc::setEnableDepthTexture(bool enable)
{
    m_shape.setEnableDepthTexture(enable);
}

void lumoPrimitiveDisc::setDepthTextureBack(GLuint texture)
{
    m_shape.setDepthTextureBack(texture);
}

void lumoPrimitiveDisc::setEnableDepthTextureBack(bool enable)
{
    m_shape.setEnableDepthTextureBack(enable);
}

void lumoPrimitiveDisc::setEnablePointSize(bool enable)
{
    m_shape.setEnablePointSize(enable);
}

void lumoPrimitiveDisc::setPointSize(float size)
{
    m_shape.setPointSize(size);
}

void lumoPrimitiveDisc::setFixedAlpha(bool fixed)
{
    m_shape.setFixedAlpha(fixed);
}
