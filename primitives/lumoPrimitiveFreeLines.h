#ifndef LUMO_PRIMITIVE_FREE_LINES_H
#define LUMO_PRIMITIVE_FREE_LINES_H

#include <cstdint>
#include <vector>

#include <QList>
#include <glm/glm.hpp>

#include "primitives/lumoFreeLineSet.h"

// Polylines over the 3D view, each with its own points, colour and
// transforms, drawn one GL_LINE_STRIP call per line. Default program
// ":/primitive_freelines_vert", ":/primitive_freelines_frag". Texture units
// from the first unit b: TextureImage (texture 0) b, depth textures b + 1
// and b + 2. initialize comes before the first addFreeLine.
class lumoPrimitiveFreeLines : public lumoFreeLineSet
{
public:
    lumoPrimitiveFreeLines();
    ~lumoPrimitiveFreeLines();
    lumoPrimitiveFreeLines(const lumoPrimitiveFreeLines&) = delete;
    lumoPrimitiveFreeLines& operator=(const lumoPrimitiveFreeLines&) = delete;

    // addFreeLine appends one line of identity transforms; a line that would
    // take all lines beyond 65535 vertices is refused with a message.
    // removeFreeLine: "Index out of range." for a negative index or one not
    // below the count; removeLastFreeLine: "Não existem linhas para
    // remover." when there is none. All three re-upload the geometry.
    void addFreeLine(const std::vector<glm::vec3>& points, const glm::vec4& color);
    // Appends the line's vertices and count; counts no line, uploads nothing.
    void makeFreeLine(const std::vector<glm::vec3>& points);

    // The shared vertex and index lists and the per-line vertex counts.
    const std::vector<lumoPrimitiveVertex>& getVertices() const { return vertices(); }
    const std::vector<uint16_t>& getIndices() const { return indices(); }
    QList<int> getLineVertexCounts() const { return lineVertexCounts(); }
};

#endif
