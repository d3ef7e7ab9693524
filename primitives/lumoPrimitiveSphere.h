#ifndef LUMO_PRIMITIVE_SPHERE_H
#define LUMO_PRIMITIVE_SPHERE_H

#include <cstdint>
#include <string>

#include <QList>
#include <glm/glm.hpp>

#include "primitives/lumoInstancedMarkers.h"

class lumoShaderProgram;

// Many spheres of radius 1 drawn in one instanced GL_TRIANGLES call, each
// instance with its own colour, size, transforms and visibility flag
// (a hidden instance is drawn with alpha 0). Units from the first unit b:
// visibility b, colours b + 1, matrices b + 2, depth textures b + 3 and
// b + 4, texture image b + 5.
//
// Order: construct, setShaderProgram, makeSphere, initialize, then any
// sequence of additions, setters and removals; per frame bindProgram,
// setFirstTextureUnit, setMatrices, render, releaseProgram.
class lumoPrimitiveSphere
{
public:
    lumoPrimitiveSphere();
    ~lumoPrimitiveSphere();
    lumoPrimitiveSphere(const lumoPrimitiveSphere&) = delete;
    lumoPrimitiveSphere& operator=(const lumoPrimitiveSphere&) = delete;

    // Life cycle and drawing.
    bool setShaderProgram(lumoShaderProgram* program);
    bool addShader(GLenum type, const std::string& path);
    lumoShaderProgram* getShaderProgram() const;
    // Loads ":/primitive_sphere_vert", ":/primitive_sphere_frag" when no program was adopted, uploads the geometry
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
    // Builds stacks x slices vertices and 6 (stacks - 1)(slices - 1)
    // indices and marks the geometry built; uploads nothing. Fewer than 2
    // stacks or slices, or counts beyond 16 bits, give no geometry and a
    // message.
    void makeSphere(uint16_t stacks, uint16_t slices);
    // As addInstance, after building (and uploading, once initialised) the
    // geometry when none is built yet; stacks and slices are ignored after.
    void addSphere(float size, uint16_t stacks, uint16_t slices, const glm::vec4& color);
    // Replaces all instances by `count` shown ones.
    void addSpheresDefaultForAll(uint16_t count, float size, uint16_t stacks, uint16_t slices,
                                 const glm::vec4& color);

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
