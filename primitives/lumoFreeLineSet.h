#ifndef LUMO_FREE_LINE_SET_H
#define LUMO_FREE_LINE_SET_H

#include <cstdint>
#include <string>
#include <vector>

#include <QList>
#include <glm/glm.hpp>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoInstancedShape.h"
#include "primitives/lumoPrimitiveProgram.h"
#include "primitives/lumoPrimitiveVertex.h"

class lumoShaderProgram;

// The polylines behind the open and the closed free-lines shapes: every
// line's vertices lie one after the other in one vertex list, the index list
// is 0 .. n - 1, and each line is drawn by a call of its own (the draw mode
// of the owner) with ModelViewMatrix and Color as plain uniforms.
//
// Texture units from the first unit b: texture 0 as TextureImage on b,
// depth textures on b + 1 and b + 2. Line indices are signed; a negative
// one or one not below the line count writes "Index out of range.".
class lumoFreeLineSet : public lumoInstancedShape<int, QList>
{
public:
    lumoFreeLineSet(const char* defaultVertexShader, const char* defaultFragmentShader, GLenum drawMode,
                    const char* className);
    ~lumoFreeLineSet();
    lumoFreeLineSet(const lumoFreeLineSet&) = delete;
    lumoFreeLineSet& operator=(const lumoFreeLineSet&) = delete;

    void loadDefaultShaders();
    void initialize();
    void createBuffers();
    void setupBuffers();
    void updateGeometryBuffers();
    void render();
    void drawFreeLines();
    int getNumberOfFreeLines() const { return m_numInstances; }

    // Adding a line: canAdd first (a line that would take the vertex total
    // beyond 65535 is refused with a message), then beginLine, then the
    // owner's geometry step (appendLineGeometry), then updateGeometryBuffers.
    bool canAdd(size_t points) const;
    void beginLine(const glm::vec4& color);
    // Appends the count and one vertex per point, rebuilds the index list;
    // counts no line and uploads nothing.
    void appendLineGeometry(const std::vector<glm::vec3>& points);
    void removeFreeLine(int index);
    void removeLastFreeLine();
    void rebuildIndices(uint16_t n);
    int sumCounts(int k) const;

    void removeTransformsAt(int index);
    void removeLastTransforms();


    void setEnablePointSize(bool enable) { m_enablePointSize = enable; }
    void setPointSize(float size) { m_pointSize = size; }

    const std::vector<lumoPrimitiveVertex>& vertices() const { return m_vertices; }
    const std::vector<uint16_t>& indices() const { return m_indices; }
    const QList<int>& lineVertexCounts() const { return m_lineVertexCounts; }

private:
    void rebuildAndUpload();

    const char* m_defaultVertexShader;
    const char* m_defaultFragmentShader;
    GLenum m_drawMode;
    const char* m_className;

    std::vector<lumoPrimitiveVertex> m_vertices;
    std::vector<uint16_t> m_indices;
    lumoGeometryBuffers m_geometry;
    uint16_t m_numVertices = 0;
    uint16_t m_numIndices = 0;
    bool m_enablePointSize = false;
    float m_pointSize = 1.0f;
    std::vector<glm::mat4> m_modelViewMatrixUpload;
    QList<int> m_lineVertexCounts;
};

#endif
