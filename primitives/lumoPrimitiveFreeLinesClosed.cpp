/*
 * Sets the shared line set up to draw loops, so callers need not repeat the first point, and logs
 * the point count of each line it appends.
 */
#include "primitives/lumoPrimitiveFreeLinesClosed.h"

#include <iostream>

lumoPrimitiveFreeLinesClosed::lumoPrimitiveFreeLinesClosed() : lumoFreeLineSet(":/primitive_freelines_vert", ":/primitive_freelines_frag", GL_LINE_LOOP, "lumoPrimitiveFreeLinesClosed") {}

lumoPrimitiveFreeLinesClosed::~lumoPrimitiveFreeLinesClosed() = default;

void lumoPrimitiveFreeLinesClosed::makeFreeLineClosed(const std::vector<glm::vec3>& points)
{
    std::cout << "makeFreeLineClosed" << std::endl;
    std::cout << "v.size(): " << points.size() << std::endl;
    appendLineGeometry(points);
}
