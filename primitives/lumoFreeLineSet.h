#ifndef LUMO_FREE_LINE_SET_H
#define LUMO_FREE_LINE_SET_H

#include <cstdint>
#include <string>
#include <vector>

#include <QList>
#include <glm/glm.hpp>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoInstancedGeometry.h"
#include "primitives/lumoPrimitiveVertex.h"

// The polylines behind the open and the closed free-lines shapes: every
// line's vertices lie one after the other in one vertex list, the index list
// is 0 .. n - 1, and each line is drawn by a call of its own (the draw mode
// of the owner) with ModelViewMatrix and Color as plain uniforms.
//
// Texture units from the first unit b: texture 0 as TextureImage on b,
// depth textures on b + 1 and b + 2. Line indices are signed; a negative
// one or one not below the line count writes "Index out of range.".
class lumoFreeLineSet : public lumoInstancedGeometry<int, QList>
{
public:
    lumoFreeLineSet(const char* defaultVertexShader, const char* defaultFragmentShader, GLenum drawMode,
                    const char* className);
    virtual ~lumoFreeLineSet();
    lumoFreeLineSet(const lumoFreeLineSet&) = delete;
    lumoFreeLineSet& operator=(const lumoFreeLineSet&) = delete;

    void render();
    void drawFreeLines();
    int getNumberOfFreeLines() const { return m_numInstances; }

    // addFreeLine appends one line of identity transforms; a line that would
    // take all lines beyond 65535 vertices is refused with a message.
    // removeFreeLine: "Index out of range." for a negative index or one not
    // below the count; removeLastFreeLine: "Não existem linhas para
    // remover." when there is none. All three re-upload the geometry.
    // Lines added before initialize reach the GPU in initialize.
    void addFreeLine(const std::vector<glm::vec3>& points, const glm::vec4& color);

    // The steps of addFreeLine: canAdd first, then beginLine, then the
    // owner's geometry step (appendLine), then updateGeometryBuffers.
    bool canAdd(size_t points) const;
    void beginLine(const glm::vec4& color);
    // Appends the count and one vertex per point, rebuilds the index list;
    // counts no line and uploads nothing.
    void appendLineGeometry(const std::vector<glm::vec3>& points);
    void removeFreeLine(int index);
    void removeLastFreeLine();
    void rebuildIndices(uint16_t n);
    int sumCounts(int k) const;

    const std::vector<lumoPrimitiveVertex>& vertices() const { return m_vertices; }
    const std::vector<uint16_t>& indices() const { return m_indices; }
    const QList<int>& lineVertexCounts() const { return m_lineVertexCounts; }
    QList<int> getLineVertexCounts() const { return m_lineVertexCounts; }

protected:
    // The owner's geometry step for one line (appendLineGeometry at the end).
    virtual void appendLine(const std::vector<glm::vec3>& points) = 0;

private:
    void rebuildAndUpload();

    GLenum m_drawMode;
    const char* m_className;
    QList<int> m_lineVertexCounts;
};

#endif
