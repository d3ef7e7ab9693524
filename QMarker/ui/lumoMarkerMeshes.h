#ifndef LUMO_MARKER_MESHES_H
#define LUMO_MARKER_MESHES_H

// Head and cortex surfaces of a study ("head.obj" and "cortex.obj" in its
// folder, already in the volume's normalised space) and the nearest point
// search that projects a picked point through the head onto the cortex.

#include "primitives/lumoObjLoader.h"

#include <glm/glm.hpp>

#include <string>
#include <vector>

struct lumoNearestPoint
{
    bool found = false;     // false for an empty triangle list
    glm::vec3 point = glm::vec3(0.0f);
    int triangle = -1;
    float distance = 0.0f;
};

// The point of triangle (a, b, c) closest to p (degenerate triangles too).
glm::vec3 closestPointOnTriangle(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c);

// The point of the triangles nearest to p, exactly: the least distance over
// every triangle, the lowest index among equal distances. Triangles whose
// bounding box lies farther than the best point found are skipped.
lumoNearestPoint nearestPointOnMesh(const std::vector<ObjTriangle>& triangles, const glm::vec3& p);

// The first mesh of each file.
struct lumoHeadCortexMeshes
{
    std::string folder;
    ObjMesh head;
    ObjMesh cortex;
};

// Reads folder + "/head.obj" and folder + "/cortex.obj". False, with the
// reason on the standard error stream, unless both read and have faces;
// headRead (when given) tells whether the head did.
bool loadHeadCortexMeshes(const std::string& folder, lumoHeadCortexMeshes& meshes, bool* headRead = nullptr);

// The segment from p to the cortex point nearest to the head point nearest
// to p. False when a mesh has no triangles.
bool projectToCortex(const lumoHeadCortexMeshes& meshes, const glm::vec3& p, glm::vec3& headPoint,
                     glm::vec3& cortexPoint);

#endif
