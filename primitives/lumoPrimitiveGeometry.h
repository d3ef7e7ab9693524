#ifndef LUMO_PRIMITIVE_GEOMETRY_H
#define LUMO_PRIMITIVE_GEOMETRY_H

// Geometry of the instanced overlay shapes, built on the processor only (no
// OpenGL): the shape classes copy the lists into their own containers.

#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "primitives/lumoPrimitiveVertex.h"

struct lumoPrimitiveGeometry
{
    std::vector<lumoPrimitiveVertex> vertices;
    std::vector<uint16_t> indices;
};

// The square of side 2 in the XY plane: (1, 1, 0), (-1, 1, 0), (-1, -1, 0),
// (1, -1, 0), counter-clockwise seen from +z.
std::vector<glm::vec3> lumoQuadCorners();

// Four vertices from the quad corners, one normal for all (triangleNormal of
// corners 0, 1, 2), texture coordinates (x + 1) / 2, (y + 1) / 2, indices
// 0..3 (a triangle fan).
lumoPrimitiveGeometry lumoMakeQuadGeometry(const std::vector<glm::vec3>& corners);

// Closed cylinder of radius 1 and height 1 around the y axis from n slices:
// 4n + 2 vertices and indices in three ranges, side strip (2n), fan at
// y = -0.5 (n + 1), fan at y = +0.5 (n + 1). Slice counts above 16383 are
// cut to 16383 so that the counts fit 16 bits.
lumoPrimitiveGeometry lumoMakeCylinderGeometry(uint16_t slices, std::array<int, 3>& indexRanges);
uint16_t lumoCylinderSlices(uint16_t slices);

// The two points (-1, 1, 0) and (1, 1, 0) with the unnormalised normal
// corner0 x corner1 = (0, 0, -2).
lumoPrimitiveGeometry lumoMakeSegmentGeometry();

#endif
