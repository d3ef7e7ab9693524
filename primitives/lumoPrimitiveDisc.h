#ifndef LUMO_PRIMITIVE_DISC_H
#define LUMO_PRIMITIVE_DISC_H

#include <cstdint>
#include <string>

#include <QList>
#include <glm/glm.hpp>

#include "primitives/lumoInstancedMarkers.h"

class lumoShaderProgram;

// Many flat discs of radius 1 in the XY plane drawn in one instanced
// GL_TRIANGLES call: the sphere's instances, flags, units and operations
// with a disc of n separate triangles as geometry.
class lumoPrimitiveDisc
{
public:
    lumoPrimitiveDisc();
    ~lumoPrimitiveDisc();
    lumoPrimitiveDisc(const lumoPrimitiveDisc&) = delete;
    lumoPrimitiveDisc& operator=(const lumoPrimitiveDisc&) = delete;

    // Life cycle and drawing.
    bool setShaderProgram(lumoShaderProgram* program);
    bool addShader(GLenum type, const std::string& path);
    lumoShaderProgram* getShaderProgram() const;
    // Loads ":/primitive_object_vert", ":/primitive_object_frag" when no program was adopted, uploads the geometry
    // built so far and creates the three instance buffers.
    void initialize();
    void setMatrices(const glm::mat4& projection, const glm::mat4& modelView);
    void setFirstTextureUnit(int unit);
    // First unit + 5 after a render, 0 before.
    int getLastTextureUnit() const;
    bool bindProgram();
    void releaseProgram();
    // Mode 2 draws points, any other value GL_TRIANGLES.
    void render(int mode);
    int getNumInstances() const;

    // Instances. addInstance appends one shown instance of identity
    // transforms; it neither builds nor uploads geometry.
    void addInstance(float size, const glm::vec4& color);
    // Builds 3n vertices and indices (n triangles) and marks the geometry
    // built; uploads nothing. n above 21845 gives no geometry and a message.
    void makeDisc(uint16_t n);
    void addDisc(float size, uint16_t n, const glm::vec4& color);
    void addDiscsDefaultForAll(uint16_t count, float size, uint16_t n, const glm::vec4& color);

    // "Index out of range." for a negative index or one not below the count.
    void removeAt(int index);
    // "." on the error stream when there is no instance.
    void removeLast();
    void removeAll();
    void updateGeometryBuffers();
    void resizeInstanceBuffers();

    // Per-instance setters: by index ("Index out of range." when the index
    // is not below the count), for all, and for the last instance (nothing
    // when there is none). Size is a uniform scale (s, s, s).
    void setSize(uint32_t index, float s);
    void setSizeForAll(float s);
    void setSizeLast(float s);
    void setScale(uint32_t index, const glm::vec3& v);
    void setScaleForAll(const glm::vec3& v);
    void setScaleLast(const glm::vec3& v);
    void setTranslation(uint32_t index, const glm::vec3& t);
    void setTranslationForAll(const glm::vec3& t);
    void setTranslationLast(const glm::vec3& t);
    void setRotation(uint32_t index, const glm::vec3& degrees);
    void setRotationForAll(const glm::vec3& degrees);
    void setRotationLast(const glm::vec3& degrees);
    void setColor(uint32_t index, const glm::vec4& color);
    void setColorForAll(const glm::vec4& color);
    void setColorLast(const glm::vec4& color);
    void setEnableView(uint32_t index, bool shown);
    void setEnableViewForAll(bool shown);
    void setEnableViewLast(bool shown);
    void setGlobalScale(uint32_t index, const glm::vec3& v);
    void setGlobalScaleForAll(const glm::vec3& v);
    void setGlobalTranslation(uint32_t index, const glm::vec3& t);
    void setGlobalTranslationForAll(const glm::vec3& t);
    // Rotation by exactly 1 radian about the normalised axis.
    void setGlobalRotation(uint32_t index, const glm::vec3& axis);
    void setGlobalRotationForAll(const glm::vec3& axis);
    QList<bool> getEnableViewList() const;

    // Texture images (render draws the first), depth textures, point size
    // and fixed alpha.
    void addTextureImages(int n);
    // True, and the image sampled from then on, only when the picture was
    // read; otherwise the image state is off and the colours are drawn.
    bool loadTextureImage(const std::string& path);
    void deleteTextureImages();
    void setEnableTextureImage(bool enable);
    int getNumTextureImages() const;
    bool getStateTextureImage() const;
    void setDepthTexture(GLuint texture);
    void setEnableDepthTexture(bool enable);
    void setDepthTextureBack(GLuint texture);
    void setEnableDepthTextureBack(bool enable);
    void setEnablePointSize(bool enable);
    void setPointSize(float size);
    void setFixedAlpha(bool fixed);

private:
    lumoInstancedMarkers m_shape;
};

#endif
