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

    // As makeFreeLine of the open lines, writing "makeFreeLineClosed" and
    // "v.size(): " with the point count to the standard output.
    void makeFreeLineClosed(const std::vector<glm::vec3>& points);

private:
    void appendLine(const std::vector<glm::vec3>& points) override { makeFreeLineClosed(points); }
};

#endif
