#ifndef LUMO_GEOMETRY_H
#define LUMO_GEOMETRY_H

#include <vector>

#include <glm/glm.hpp>

#include "primitives/lumoObjLoader.h"

// True when p1 and p2 lie on the same side of the line through a and b:
// cross(b - a, p1 - a) . cross(b - a, p2 - a) >= 0. A point on the line
// counts as on the same side; a product that is not a number gives false.
bool isSameSide(const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& a, const glm::vec3& b);

// The point of the triangle's surface (its corner positions) closest to p.
glm::vec3 closestPointOnTriangle(const ObjTriangle& triangle, const glm::vec3& p);

// Indices, ascending, of every triangle whose nearest corner is exactly as
// close to p as the nearest corner of any triangle; empty for no triangles.
std::vector<int> findNearestTriangles(const std::vector<ObjTriangle>& triangles, const glm::vec3& p);

#endif
