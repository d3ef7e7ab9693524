#ifndef LUMO_PRIMITIVE_MESH_H
#define LUMO_PRIMITIVE_MESH_H

#include <cstdint>
#include <string>
#include <vector>

#include <QList>
#include <QVector>

#include <glm/glm.hpp>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoInstancedShape.h"
#include "primitives/lumoPrimitiveVertex.h"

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
// depth b + 1, back depth b + 2. The sub-meshes are the instances of the
// shared base (colours, transforms and their setters).
class lumoPrimitiveMesh : public lumoInstancedShape<int, QList>
{
public:
    lumoPrimitiveMesh();
    ~lumoPrimitiveMesh();
    lumoPrimitiveMesh(const lumoPrimitiveMesh&) = delete;
    lumoPrimitiveMesh& operator=(const lumoPrimitiveMesh&) = delete;

    void initialize();
    void createBuffers();
    void setupBuffers();
    void updateGeometryBuffers();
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

    // Inspection.
    int getNumMeshes() const { return m_numInstances; }
    const QVector<lumoPrimitiveVertex>& getVertices() const { return m_gData; }
    const QVector<uint32_t>& getIndices() const { return m_indices; }
    const QList<uint32_t>& getMeshSizes() const { return m_meshSizes; }
    glm::mat4 composeMesh(int index) const;
    const std::vector<glm::mat4>& getModelViewMatrixUpload() const { return m_modelViewMatrixUpload; }
    const lumoGeometryBuffers& getGeometryBuffers() const { return m_geometry; }

private:
    QVector<lumoPrimitiveVertex> m_gData;
    QVector<uint32_t> m_indices;
    lumoGeometryBuffers m_geometry;
    uint32_t m_numVertices = 0;
    uint32_t m_numIndices = 0;
    bool m_stateMeshLoaded = false;
    std::vector<glm::mat4> m_modelViewMatrixUpload;
    QList<uint32_t> m_meshSizes;
};

#endif
