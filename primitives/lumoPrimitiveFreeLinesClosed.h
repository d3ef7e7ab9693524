#ifndef LUMO_PRIMITIVE_FREE_LINES_CLOSED_H
#define LUMO_PRIMITIVE_FREE_LINES_CLOSED_H

#include <cstdint>
#include <vector>

#include <QList>
#include <glm/glm.hpp>

#include "primitives/lumoFreeLineSet.h"

// The closed twin of lumoPrimitiveFreeLines: every line is drawn as a
// GL_LINE_LOOP, its last point joined back to its first. Its default
// program is the free-lines pair (":/primitive_freelines_vert",
// ":/primitive_freelines_frag"): the lines take ModelViewMatrix and Color as
// plain uniforms, which the instanced object pair does not read.
class lumoPrimitiveFreeLinesClosed : public lumoFreeLineSet
{
public:
    lumoPrimitiveFreeLinesClosed();
    ~lumoPrimitiveFreeLinesClosed();
    lumoPrimitiveFreeLinesClosed(const lumoPrimitiveFreeLinesClosed&) = delete;
    lumoPrimitiveFreeLinesClosed& operator=(const lumoPrimitiveFreeLinesClosed&) = delete;

    // addFreeLine appends one line of identity transforms; a line that would
    // take all lines beyond 65535 vertices is refused with a message.
    // removeFreeLine: "Index out of range." for a negative index or one not
    // below the count; removeLastFreeLine: "Não existem linhas para
    // remover." when there is none. All three re-upload the geometry.
    void addFreeLine(const std::vector<glm::vec3>& points, const glm::vec4& color);
    // As makeFreeLine of the open lines, writing "makeFreeLineClosed" and
    // "v.size(): " with the point count to the standard output.
    void makeFreeLineClosed(const std::vector<glm::vec3>& points);

    // The shared vertex and index lists and the per-line vertex counts.
    const std::vector<lumoPrimitiveVertex>& getVertices() const { return vertices(); }
    const std::vector<uint16_t>& getIndices() const { return indices(); }
    QList<int> getLineVertexCounts() const { return lineVertexCounts(); }
};

#endif
