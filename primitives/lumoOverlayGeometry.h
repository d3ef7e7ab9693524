#ifndef LUMO_OVERLAY_GEOMETRY_H
#define LUMO_OVERLAY_GEOMETRY_H

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "primitives/lumoPrimitiveVertex.h"

// Geometry of the marker, line and free-line shapes, built without OpenGL.
// Counts and indices are 16-bit: a builder whose result would not fit
// returns empty lists.
struct lumoOverlayGeometry
{
    std::vector<lumoPrimitiveVertex> vertices;
    std::vector<uint16_t> indices;
};

// UV sphere of radius 1 about the origin: stacks x slices vertices (ring 0
// at the pole (0, -1, 0), the last ring at (0, 1, 0), the last slice
// repeating the first) and 6 (stacks - 1)(slices - 1) indices, two
// counter-clockwise triangles per grid cell. Empty for fewer than 2 stacks
// or slices and for counts beyond 65535.
lumoOverlayGeometry lumoSphereGeometry(uint16_t stacks, uint16_t slices);
// True when lumoSphereGeometry can build these counts.
bool lumoSphereCountsFit(uint16_t stacks, uint16_t slices);

// Disc of radius 1 in the XY plane: n separate triangles (centre, rim point
// i - 1, rim point i), 3n vertices and indices 0..3n-1, normal (0, 0, 1).
// Rim point 0 lies at (0, 1, 0) and the angle grows towards +x. Empty for
// n = 0 and for n above 21845.
lumoOverlayGeometry lumoDiscGeometry(uint16_t segments);

// One segment from the first two points (positions, vertexToTexture of each,
// the unnormalised normal p0 x p1 on both), indices 0 and 1. Throws
// std::out_of_range for fewer than two points.
lumoOverlayGeometry lumoLineP2PGeometry(const std::vector<glm::vec3>& points);

// The vertex of a free-line point: position p, texture coordinate
// ((x + 1) / 2, (y + 1) / 2), normal (1, 1, 1).
lumoPrimitiveVertex lumoFreeLineVertex(const glm::vec3& p);

#endif
