/*
 * Sets the shared line set up to draw open strips and hands each polyline's points on to it.
 */
#include "primitives/lumoPrimitiveFreeLines.h"

lumoPrimitiveFreeLines::lumoPrimitiveFreeLines() : lumoFreeLineSet(":/primitive_freelines_vert", ":/primitive_freelines_frag", GL_LINE_STRIP, "lumoPrimitiveFreeLines") {}

lumoPrimitiveFreeLines::~lumoPrimitiveFreeLines() = default;

void lumoPrimitiveFreeLines::makeFreeLine(const std::vector<glm::vec3>& points)
{
    appendLineGeometry(points);
}
