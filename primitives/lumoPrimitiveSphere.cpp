#include "primitives/lumoPrimitiveSphere.h"

#include <iostream>

lumoPrimitiveSphere::lumoPrimitiveSphere() : m_shape(":/primitive_sphere_vert", ":/primitive_sphere_frag") {}

lumoPrimitiveSphere::~lumoPrimitiveSphere() = default;


void lumoPrimitiveSphere::makeSphere(uint16_t stacks, uint16_t slices)
{
    if (!lumoSphereCountsFit(stacks, slices))
        std::cerr << "lumoPrimitiveSphere::makeSphere -> Invalid stacks or slices: " << stacks << " x "
                  << slices << std::endl;
    m_shape.setGeometry(lumoSphereGeometry(stacks, slices));
}

void lumoPrimitiveSphere::addSphere(float size, uint16_t stacks, uint16_t slices, const glm::vec4& color)
{
    if (!m_shape.geometryMade()) {
        makeSphere(stacks, slices);
        m_shape.updateGeometryBuffers();
    }
    m_shape.addInstance(size, color);
}

void lumoPrimitiveSphere::addSpheresDefaultForAll(uint16_t count, float size, uint16_t stacks, uint16_t slices,
                                                  const glm::vec4& color)
{
    if (!m_shape.geometryMade()) {
        makeSphere(stacks, slices);
        m_shape.updateGeometryBuffers();
    }
    m_shape.replaceAll(count, size, color);
}

bool lumoPrimitiveSphere::setShaderProgram(lumoShaderProgram* program)
{
    return m_shape.setShaderProgram(program);
}

bool lumoPrimitiveSphere::addShader(GLenum type, const std::string& path)
{
    return m_shape.addShader(type, path);
}

lumoShaderProgram* lumoPrimitiveSphere::getShaderProgram() const
{
    return m_shape.getShaderProgram();
}

void lumoPrimitiveSphere::initialize()
{
    m_shape.initialize();
}

void lumoPrimitiveSphere::setMatrices(const glm::mat4& projection, const glm::mat4& modelView)
{
    m_shape.setMatrices(projection, modelView);
}

void lumoPrimitiveSphere::setFirstTextureUnit(int unit)
{
    m_shape.setFirstTextureUnit(unit);
}

int lumoPrimitiveSphere::getLastTextureUnit() const
{
    return m_shape.getLastTextureUnit();
}

bool lumoPrimitiveSphere::bindProgram()
{
    return m_shape.bindProgram();
}

void lumoPrimitiveSphere::releaseProgram()
{
    m_shape.releaseProgram();
}

void lumoPrimitiveSphere::render(int mode)
{
    m_shape.render(mode);
}

int lumoPrimitiveSphere::getNumInstances() const
{
    return m_shape.getNumInstances();
}

void lumoPrimitiveSphere::addInstance(float size, const glm::vec4& color)
{
    m_shape.addInstance(size, color);
}

void lumoPrimitiveSphere::removeAt(int index)
{
    m_shape.removeAt(index);
}

void lumoPrimitiveSphere::removeLast()
{
    m_shape.removeLast();
}

void lumoPrimitiveSphere::removeAll()
{
    m_shape.removeAll();
}

void lumoPrimitiveSphere::updateGeometryBuffers()
{
    m_shape.updateGeometryBuffers();
}

void lumoPrimitiveSphere::resizeInstanceBuffers()
{
    m_shape.resizeInstanceBuffers();
}

void lumoPrimitiveSphere::setSize(uint32_t index, float s)
{
    m_shape.setSize(index, s);
}

void lumoPrimitiveSphere::setSizeForAll(float s)
{
    m_shape.setSizeForAll(s);
}

void lumoPrimitiveSphere::setSizeLast(float s)
{
    m_shape.setSizeLast(s);
}

void lumoPrimitiveSphere::setScale(uint32_t index, const glm::vec3& v)
{
    m_shape.setScale(index, v);
}

void lumoPrimitiveSphere::setScaleForAll(const glm::vec3& v)
{
    m_shape.setScaleForAll(v);
}

void lumoPrimitiveSphere::setScaleLast(const glm::vec3& v)
{
    m_shape.setScaleLast(v);
}

void lumoPrimitiveSphere::setTranslation(uint32_t index, const glm::vec3& t)
{
    m_shape.setTranslation(index, t);
}

void lumoPrimitiveSphere::setTranslationForAll(const glm::vec3& t)
{
    m_shape.setTranslationForAll(t);
}

void lumoPrimitiveSphere::setTranslationLast(const glm::vec3& t)
{
    m_shape.setTranslationLast(t);
}

void lumoPrimitiveSphere::setRotation(uint32_t index, const glm::vec3& degrees)
{
    m_shape.setRotation(index, degrees);
}

void lumoPrimitiveSphere::setRotationForAll(const glm::vec3& degrees)
{
    m_shape.setRotationForAll(degrees);
}

void lumoPrimitiveSphere::setRotationLast(const glm::vec3& degrees)
{
    m_shape.setRotationLast(degrees);
}

void lumoPrimitiveSphere::setColor(uint32_t index, const glm::vec4& color)
{
    m_shape.setColor(index, color);
}

void lumoPrimitiveSphere::setColorForAll(const glm::vec4& color)
{
    m_shape.setColorForAll(color);
}

void lumoPrimitiveSphere::setColorLast(const glm::vec4& color)
{
    m_shape.setColorLast(color);
}

void lumoPrimitiveSphere::setEnableView(uint32_t index, bool shown)
{
    m_shape.setEnableView(index, shown);
}

void lumoPrimitiveSphere::setEnableViewForAll(bool shown)
{
    m_shape.setEnableViewForAll(shown);
}

void lumoPrimitiveSphere::setEnableViewLast(bool shown)
{
    m_shape.setEnableViewLast(shown);
}

void lumoPrimitiveSphere::setGlobalScale(uint32_t index, const glm::vec3& v)
{
    m_shape.setGlobalScale(index, v);
}

void lumoPrimitiveSphere::setGlobalScaleForAll(const glm::vec3& v)
{
    m_shape.setGlobalScaleForAll(v);
}

void lumoPrimitiveSphere::setGlobalTranslation(uint32_t index, const glm::vec3& t)
{
    m_shape.setGlobalTranslation(index, t);
}

void lumoPrimitiveSphere::setGlobalTranslationForAll(const glm::vec3& t)
{
    m_shape.setGlobalTranslationForAll(t);
}

void lumoPrimitiveSphere::setGlobalRotation(uint32_t index, const glm::vec3& axis)
{
    m_shape.setGlobalRotation(index, axis);
}

void lumoPrimitiveSphere::setGlobalRotationForAll(const glm::vec3& axis)
{
    m_shape.setGlobalRotationForAll(axis);
}

QList<bool> lumoPrimitiveSphere::getEnableViewList() const
{
    return m_shape.getEnableViewList();
}

void lumoPrimitiveSphere::addTextureImages(int n)
{
    m_shape.addTextureImages(n);
}

bool lumoPrimitiveSphere::loadTextureImage(const std::string& path)
{
    return m_shape.loadTextureImage(path);
}

void lumoPrimitiveSphere::deleteTextureImages()
{
    m_shape.deleteTextureImages();
}

void lumoPrimitiveSphere::setEnableTextureImage(bool enable)
{
    m_shape.setEnableTextureImage(enable);
}

int lumoPrimitiveSphere::getNumTextureImages() const
{
    return m_shape.numTextureImages();
}

bool lumoPrimitiveSphere::getStateTextureImage() const
{
    return m_shape.stateTexImage();
}

void lumoPrimitiveSphere::setDepthTexture(GLuint texture)
{
    m_shape.setDepthTexture(texture);
}

void lumoPrimitiveSphere::setEnableDepthTexture(bool enable)
{
    m_shape.setEnableDepthTexture(enable);
}

void lumoPrimitiveSphere::setDepthTextureBack(GLuint texture)
{
    m_shape.setDepthTextureBack(texture);
}

void lumoPrimitiveSphere::setEnableDepthTextureBack(bool enable)
{
    m_shape.setEnableDepthTextureBack(enable);
}

void lumoPrimitiveSphere::setEnablePointSize(bool enable)
{
    m_shape.setEnablePointSize(enable);
}

void lumoPrimitiveSphere::setPointSize(float size)
{
    m_shape.setPointSize(size);
}

void lumoPrimitiveSphere::setFixedAlpha(bool fixed)
{
    m_shape.setFixedAlpha(fixed);
}
