#ifndef LUMO_PRIMITIVE_MESH_H
#define LUMO_PRIMITIVE_MESH_H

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

// Triangle meshes read from OBJ files, drawn one glDrawElements(GL_TRIANGLES)
// per sub-mesh with the uniforms ModelViewMatrix and Color (not instanced).
// All sub-meshes share one vertex list: each mesh of the reader is written out
// through its indices, so every three consecutive records of a sub-mesh are
// one triangle. Counts and indices are 32-bit (GL_UNSIGNED_INT). The matrix
// of sub-mesh i is
//   modelView * gT * gR * gS * T * R * S.
// Order: setShaderProgram (optional; else the free-lines pair), initialize,
// loadMesh (uploads), then per frame bindProgram ... render ... releaseProgram.
// Texture units from the first unit b: image b (always texture 0), front
// depth b + 1, back depth b + 2.
class lumoPrimitiveMesh
{
public:
    lumoPrimitiveMesh();
    ~lumoPrimitiveMesh();
    lumoPrimitiveMesh(const lumoPrimitiveMesh&) = delete;
    lumoPrimitiveMesh& operator=(const lumoPrimitiveMesh&) = delete;

    bool setShaderProgram(lumoShaderProgram* program);
    bool addShader(GLenum type, const std::string& path);
    lumoShaderProgram* getShaderProgram() const;
    void loadDefaultShaders();
    void initialize();
    void createBuffers();
    void setupBuffers();
    void updateGeometryBuffers();
    void setMatrices(const glm::mat4& projection, const glm::mat4& modelView);
    void setFirstTextureUnit(int unit);
    int getLastTextureUnit() const;
    bool bindProgram();
    void releaseProgram();
    void render();
    void drawMeshes();

    // Reads an OBJ file and appends its meshes, each with the colour and
    // identity transforms, then uploads. On failure nothing changes.
    void loadMesh(const std::string& path, const glm::vec4& color);
    bool meshLoader(const std::string& path);
    bool getStateMeshLoaded() const;
    void removeAt(int index);
    void removeLast();
    uint32_t sumCounts(int k) const;
    void rebuildIndices(uint32_t n);
    void addTransforms();
    void resetTransforms();
    void removeTransformsAt(int index);
    void removeLastTransforms();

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

    void setDepthTexture(GLuint texture);
    void setEnableDepthTexture(bool enable);
    void setDepthTextureBack(GLuint texture);
    void setEnableDepthTextureBack(bool enable);
    void setEnablePointSize(bool enable);
    void setPointSize(float size);

    // Inspection.
    int getNumMeshes() const { return m_numMeshes; }
    bool isLinked() const { return m_program.linked(); }
    const QVector<lumoPrimitiveVertex>& getVertices() const { return m_gData; }
    const QVector<uint32_t>& getIndices() const { return m_indices; }
    const QList<uint32_t>& getMeshSizes() const { return m_meshSizes; }
    const glm::vec4& getColor(int index) const { return m_colors.at(index); }
    glm::mat4 composeMesh(int index) const;
    const std::vector<glm::mat4>& getModelViewMatrixUpload() const { return m_modelViewMatrixUpload; }
    const lumoGeometryBuffers& getGeometryBuffers() const { return m_geometry; }

private:
    lumoPrimitiveProgram m_program;
    lumoDepthTextures m_depth;
    QVector<lumoPrimitiveVertex> m_gData;
    QVector<uint32_t> m_indices;
    lumoGeometryBuffers m_geometry;
    uint32_t m_numVertices = 0;
    uint32_t m_numIndices = 0;
    int m_numMeshes = 0;
    bool m_enablePointSize = false;
    bool m_stateMeshLoaded = false;
    float m_pointSize = 1.0f;
    std::vector<glm::mat4> m_modelViewMatrixUpload;
    QList<glm::vec4> m_colors;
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
    QList<uint32_t> m_meshSizes;
};

#endif
