#ifndef LUMO_PRIMITIVE_QUAD_QVECTOR_H
#define LUMO_PRIMITIVE_QUAD_QVECTOR_H

#include <cstdint>
#include <string>
#include <vector>

#include <QList>
#include <QVector>

#include <glm/glm.hpp>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoPrimitiveProgram.h"
#include "primitives/lumoPrimitiveVertex.h"

class lumoShaderProgram;
class lumoTextureImage;

// Instanced square of side 2 in the XY plane, drawn as one instanced triangle
// fan (or points in mode 2). Each instance has its own colour, size (s, s, 1)
// and transforms; the matrix of instance i is
//   modelView * gT * gR * gS * T * R * S * size.
// Storage in Qt containers; instance count and indices are signed. Adding
// instances builds the geometry but does not upload it: add before
// initialize, or call updateGeometryBuffers once after the first add.
// Texture units from the first unit b: colours b, matrices b + 1, front depth
// b + 2, back depth b + 3, image b + 4.
class lumoPrimitiveQuadQVector
{
public:
    lumoPrimitiveQuadQVector();
    ~lumoPrimitiveQuadQVector();
    lumoPrimitiveQuadQVector(const lumoPrimitiveQuadQVector&) = delete;
    lumoPrimitiveQuadQVector& operator=(const lumoPrimitiveQuadQVector&) = delete;

    bool setShaderProgram(lumoShaderProgram* program);
    bool addShader(GLenum type, const std::string& path);
    lumoShaderProgram* getShaderProgram() const;
    void initialize();
    void loadDefaultShaders();
    void createBuffers();
    void setupBuffers();
    void createTextureImage(bool exists);
    void setMatrices(const glm::mat4& projection, const glm::mat4& modelView);
    void setFirstTextureUnit(int unit);
    int getLastTextureUnit() const;
    bool bindProgram();
    void releaseProgram();
    void render(int mode);

    void addQuadsDefaultForAll(uint16_t count, float size, const glm::vec4& color);
    void addInstance(float size, const glm::vec4& color);
    void makeQuad();
    void updateGeometryBuffers();
    void resizeInstanceBuffers();
    void resetTransforms();
    void addTransforms();
    void resetColorsAndSizes(const glm::vec4& color, float size);
    void addColorAndSize(const glm::vec4& color, float size);
    void draw(int mode, int unit);

    void setSize(int index, float s);
    void setSizeForAll(float s);
    void setScale(int index, const glm::vec3& v);
    void setScaleForAll(const glm::vec3& v);
    void setTranslation(int index, const glm::vec3& t);
    void setTranslationForAll(const glm::vec3& t);
    void setRotation(int index, const glm::vec3& degrees);
    void setRotationForAll(const glm::vec3& degrees);
    void setColor(int index, const glm::vec4& color);
    void setColorForAll(const glm::vec4& color);
    void setGlobalScale(int index, const glm::vec3& v);
    void setGlobalScaleForAll(const glm::vec3& v);
    void setGlobalTranslation(int index, const glm::vec3& t);
    void setGlobalTranslationForAll(const glm::vec3& t);
    void setGlobalRotation(int index, const glm::vec3& axis);
    void setGlobalRotationForAll(const glm::vec3& axis);

    // True, and the image sampled from then on, only when the picture was
    // read; otherwise the image state is off and the colours are drawn.
    bool loadTextureImage(const std::string& path);
    void deleteTextureImage();
    void setEnableTextureImage(bool enable);
    void setDepthTexture(GLuint texture);
    void setEnableDepthTexture(bool enable);
    void setDepthTextureBack(GLuint texture);
    void setEnableDepthTextureBack(bool enable);
    void setEnablePointSize(bool enable);
    void setPointSize(float size);

    // Inspection.
    int getNumInstances() const { return m_numInstances; }
    bool isLinked() const { return m_program.linked(); }
    const QVector<lumoPrimitiveVertex>& getVertices() const { return m_vertices; }
    const QVector<uint16_t>& getIndices() const { return m_indices; }
    const QVector<glm::vec3>& getCorners() const { return m_corners; }
    const std::vector<glm::mat4>& getModelViewMatrixUpload() const { return m_modelViewMatrixUpload; }
    const std::vector<glm::vec4>& getColorUpload() const { return m_colorUpload; }
    const glm::vec4& getColor(int index) const { return m_colors.at(index); }
    // Matrix of instance i as the next render composes it.
    glm::mat4 composeInstance(int index) const;
    lumoTextureImage* getTextureImage() const { return m_textureImage; }
    bool getStateTexImage() const { return m_stateTexImage; }
    bool getStateDepthTex() const { return m_depth.stateFront; }
    bool getStateDepthTexBack() const { return m_depth.stateBack; }
    GLuint getDepthTexture() const { return m_depth.front; }
    GLuint getDepthTextureBack() const { return m_depth.back; }
    const lumoGeometryBuffers& getGeometryBuffers() const { return m_geometry; }
    const lumoInstanceBufferTexture& getColorBuffer() const { return m_colorBuffer; }
    const lumoInstanceBufferTexture& getModelViewMatrixBuffer() const { return m_modelViewMatrixBuffer; }

private:
    lumoPrimitiveProgram m_program;
    lumoTextureImage* m_textureImage = nullptr;
    lumoDepthTextures m_depth;
    QVector<lumoPrimitiveVertex> m_vertices;
    QVector<uint16_t> m_indices;
    lumoGeometryBuffers m_geometry;
    uint16_t m_numVertices = 0;
    uint16_t m_numIndices = 0;
    int m_numInstances = 0;
    bool m_geometryMade = false;
    bool m_enablePointSize = false;
    bool m_stateTexImage = false;
    float m_pointSize = 1.0f;
    std::vector<glm::mat4> m_modelViewMatrixUpload;
    std::vector<glm::vec4> m_colorUpload;
    lumoInstanceBufferTexture m_modelViewMatrixBuffer;
    lumoInstanceBufferTexture m_colorBuffer;
    QList<glm::vec4> m_colors;
    QList<glm::mat4> m_sizes;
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
    QVector<glm::vec3> m_corners;
};

#endif
