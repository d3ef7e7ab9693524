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

    // Appends the line's vertices and count; counts no line, uploads nothing.
    void makeFreeLine(const std::vector<glm::vec3>& points);

private:
    void appendLine(const std::vector<glm::vec3>& points) override { makeFreeLine(points); }
};

#endif
