#ifndef LUMO_PRIMITIVE_CYLINDER_H
#define LUMO_PRIMITIVE_CYLINDER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QList>

#include <glm/glm.hpp>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoPrimitiveProgram.h"
#include "primitives/lumoPrimitiveVertex.h"
#include "primitives/lumoTextureImage.h"

class lumoShaderProgram;

// Instanced closed cylinder of radius 1 and height 1 around the y axis, with
// a radius (r, 1, r) and a height (1, h, 1) per instance. Each render issues
// three instanced draws: the side strip and the two cap fans. The matrix of
// instance i is modelView * gT * gR * gS * T * R * S * height * radius.
// Order: setShaderProgram, addCylindersDefaultForAll (builds the geometry,
// no upload), initialize (uploads once), then per frame bindProgram ...
// render ... releaseProgram. Texture units as the quad: colours b, matrices
// b + 1, depth b + 2 and b + 3, image b + 4.
class lumoPrimitiveCylinder
{
public:
    lumoPrimitiveCylinder();
    ~lumoPrimitiveCylinder();
    lumoPrimitiveCylinder(const lumoPrimitiveCylinder&) = delete;
    lumoPrimitiveCylinder& operator=(const lumoPrimitiveCylinder&) = delete;

    bool setShaderProgram(lumoShaderProgram* program);
    bool addShader(GLenum type, const std::string& path);
    lumoShaderProgram* getShaderProgram() const;
    void initialize();
    void loadDefaultShaders();
    void createBuffers();
    void setupBuffers();
    void setMatrices(const glm::mat4& projection, const glm::mat4& modelView);
    void setFirstTextureUnit(int unit);
    int getLastTextureUnit() const;
    bool bindProgram();
    void releaseProgram();
    void render(int mode);
    void draw(int mode, int unit);

    void addCylindersDefaultForAll(uint16_t count, float radius, float height, uint16_t slices,
                                   const glm::vec4& color);
    void addInstance(float radius, float height, uint16_t slices, const glm::vec4& color);
    void makeCylinder(uint16_t slices);
    void resetTransforms();
    void addTransforms();
    void resetColorsAndSizes(const glm::vec4& color, float radius, float height);
    void addColorAndSize(const glm::vec4& color, float radius, float height);
    void updateGeometryBuffers();
    void resizeInstanceBuffers();

    void setRadius(uint32_t index, float r);
    void setRadiusForAll(float r);
    void setHeight(uint32_t index, float h);
    void setHeightForAll(float h);
    void setScale(uint32_t index, const glm::vec3& v);
    void setScaleForAll(const glm::vec3& v);
    void setTranslation(uint32_t index, const glm::vec3& t);
    void setTranslationForAll(const glm::vec3& t);
    void setRotation(uint32_t index, const glm::vec3& degrees);
    void setRotationForAll(const glm::vec3& degrees);
    void setColor(uint32_t index, const glm::vec4& color);
    void setColorForAll(const glm::vec4& color);
    void setGlobalScale(uint32_t index, const glm::vec3& v);
    void setGlobalScaleForAll(const glm::vec3& v);
    void setGlobalTranslation(uint32_t index, const glm::vec3& t);
    void setGlobalTranslationForAll(const glm::vec3& t);
    void setGlobalRotation(uint32_t index, const glm::vec3& axis);
    void setGlobalRotationForAll(const glm::vec3& axis);

    void addTextureImages(int k);
    // One, two or three images: side, cap at y = -0.5, cap at y = +0.5. The
    // images are sampled (and true returned) only when every one was read.
    bool loadTextureImage(const std::string& side);
    bool loadTextureImage(const std::string& side, const std::string& caps);
    bool loadTextureImage(const std::string& side, const std::string& bottom, const std::string& top);
    void deleteTextureImages();
    void setEnableTextureImage(bool enable);
    void setDepthTexture(GLuint texture);
    void setEnableDepthTexture(bool enable);
    void setDepthTextureBack(GLuint texture);
    void setEnableDepthTextureBack(bool enable);
    void setEnablePointSize(bool enable);
    void setPointSize(float size);
    void setFixedAlpha(bool fixedAlpha);

    // Inspection.
    uint32_t getNumInstances() const { return m_numInstances; }
    bool isLinked() const { return m_program.linked(); }
    const std::vector<lumoPrimitiveVertex>& getVertices() const { return m_vertices; }
    const std::vector<uint16_t>& getIndices() const { return m_indices; }
    const std::array<int, 3>& getIndexRanges() const { return m_indexRanges; }
    const std::vector<glm::mat4>& getModelViewMatrixUpload() const { return m_modelViewMatrixUpload; }
    const std::vector<glm::vec4>& getColorUpload() const { return m_colorUpload; }
    const glm::vec4& getColor(uint32_t index) const { return m_colors.at(int(index)); }
    glm::mat4 composeInstance(uint32_t index) const;
    const QList<lumoTextureImage>& getTextureImages() const { return m_textureImages; }
    int getNumTextureImages() const { return m_numTextureImages; }
    bool getStateTexImage() const { return m_stateTexImage; }
    bool getFixedAlpha() const { return m_fixedAlpha; }
    const lumoGeometryBuffers& getGeometryBuffers() const { return m_geometry; }
    const lumoInstanceBufferTexture& getColorBuffer() const { return m_colorBuffer; }
    const lumoInstanceBufferTexture& getModelViewMatrixBuffer() const { return m_modelViewMatrixBuffer; }

private:
    bool loadTextureImages(const std::vector<std::string>& paths);

    lumoPrimitiveProgram m_program;
    QList<lumoTextureImage> m_textureImages;
    lumoDepthTextures m_depth;
    std::vector<lumoPrimitiveVertex> m_vertices;
    std::vector<uint16_t> m_indices;
    lumoGeometryBuffers m_geometry;
    uint16_t m_numVertices = 0;
    uint16_t m_numIndices = 0;
    std::array<int, 3> m_indexRanges = {0, 0, 0};
    uint32_t m_numInstances = 0;
    int m_numTextureImages = 0;
    bool m_geometryMade = false;
    bool m_enablePointSize = false;
    bool m_stateTexImage = false;
    bool m_fixedAlpha = false;
    float m_pointSize = 1.0f;
    std::vector<glm::mat4> m_modelViewMatrixUpload;
    std::vector<glm::vec4> m_colorUpload;
    lumoInstanceBufferTexture m_modelViewMatrixBuffer;
    lumoInstanceBufferTexture m_colorBuffer;
    QList<glm::vec4> m_colors;
    QList<glm::mat4> m_radii;
    QList<glm::mat4> m_heights;
    QList<glm::mat4> m_translations;
    QList<glm::mat4> m_scales;
    QList<glm::mat4> m_rotations;
    QList<glm::mat4> m_globalScales;
    QList<glm::mat4> m_globalTranslations;
    QList<glm::mat4> m_globalRotations;
    glm::mat4 m_globalMatrix = glm::mat4(1.0f);
    glm::mat4 m_projectionMatrix = glm::mat4(1.0f);
    glm::mat4 m_modelViewMatrix = glm::mat4(1.0f);
    int m_firstTextureUnit = 0;
    int m_lastTextureUnit = 0;
};

#endif
