/*
 * Searches triangle meshes for the point nearest to a given one and uses this to project a point
 * onto the head and from there onto the cortex. loadHeadCortexMeshes supplies the two surfaces.
 * projectToCortex then calls nearestPointOnMesh twice, the second time from the head point found
 * by the first. The search solves each candidate triangle exactly and uses bounding boxes only to
 * rule triangles out.
 */
#include "QMarker/ui/lumoMarkerMeshes.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace {

// The inputs are floats, but the region tests subtract products of dot products, so they are
// computed in double to lose less to rounding.
typedef glm::dvec3 D3;

D3 closestOnSegment(const D3& p, const D3& a, const D3& b)
{
    const D3 ab = b - a;
    const double len2 = glm::dot(ab, ab);
    // Equal end points would make the division below 0 / 0.
    if (len2 <= 0.0)
        return a;
    // The clamp keeps the result on the segment: for a = (0,0,0), b = (2,0,0) and p = (3,1,0), 6 /
    // 4 = 1.5 becomes 1, which gives b.
    const double t = std::clamp(glm::dot(p - a, ab) / len2, 0.0, 1.0);
    return a + t * ab;
}

// Closest point by the Voronoi regions of the corners, edges and face.
D3 closestOnTriangle(const D3& p, const D3& a, const D3& b, const D3& c)
{
    const D3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = glm::dot(ab, ap), d2 = glm::dot(ac, ap);
    // p lies behind a along both edges, so the corner itself is nearest; the tests for b and c
    // work alike.
    if (d1 <= 0.0 && d2 <= 0.0)
        return a;
    const D3 bp = p - b;
    const double d3 = glm::dot(ab, bp), d4 = glm::dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3)
        return b;
    const D3 cp = p - c;
    const double d5 = glm::dot(ab, cp), d6 = glm::dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6)
        return c;
    // Weights of c, b and a, not yet divided by their sum. For a = (0,0,0), b = (1,0,0), c =
    // (0,1,0) and p = (0.25,0.25,1) they are 0.25, 0.25 and 0.5, and the face case returns
    // (0.25,0.25,0).
    const double vc = d1 * d4 - d3 * d2;
    const double vb = d5 * d2 - d1 * d6;
    const double va = d3 * d6 - d5 * d4;
    const double sum = va + vb + vc;
    // A triangle without area: the nearest of its edges.
    const double area2 = glm::dot(glm::cross(ab, ac), glm::cross(ab, ac));
    // The bound scales with the edge lengths, so it judges the shape and not the size of a
    // triangle. The negated comparisons also send NaN this way instead of into the divisions
    // below.
    if (!(area2 > 1e-30 * glm::dot(ab, ab) * glm::dot(ac, ac)) || !(sum > 0.0)) {
        const D3 q[3] = {closestOnSegment(p, a, b), closestOnSegment(p, b, c), closestOnSegment(p, c, a)};
        int best = 0;
        for (int i = 1; i < 3; ++i)
            if (glm::dot(p - q[i], p - q[i]) < glm::dot(p - q[best], p - q[best]))
                best = i;
        return q[best];
    }
    // A weight of zero or less puts p beyond the edge opposite that corner. The divisor d1 - d3 is
    // the squared length of ab, which is not zero once the area test has passed.
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
        return a + ab * (d1 / (d1 - d3));
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
        return a + ac * (d2 / (d2 - d6));
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    return a + ab * (vb / sum) + ac * (vc / sum);
}

// Squared distance from p to the box around a triangle.
double boxDistance2(const D3& p, const ObjTriangle& t)
{
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double lo = std::min({t.positions[0][k], t.positions[1][k], t.positions[2][k]});
        const double hi = std::max({t.positions[0][k], t.positions[1][k], t.positions[2][k]});
        // Zero on an axis where p is within the box: for a range of 0 to 2, p = 5 adds 9 and p = 1
        // adds nothing. The sum never exceeds the squared distance to the triangle, so skipping by
        // it loses no nearer point.
        const double d = p[k] < lo ? lo - p[k] : (p[k] > hi ? p[k] - hi : 0.0);
        d2 += d * d;
    }
    return d2;
}

bool loadFirstMesh(const std::string& path, ObjMesh& mesh, const char* what)
{
    ObjLoader loader;
    // The order matters: front() may be called only once the list is known not to be empty.
    if (!loader.loadFile(path) || loader.loadedMeshes.empty() || loader.loadedMeshes.front().triangles.empty()) {
        std::cerr << "Error loading the mesh " << what << " file." << std::endl;
        return false;
    }
    mesh = loader.loadedMeshes.front();
    return true;
}

} // namespace

glm::vec3 closestPointOnTriangle(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    return glm::vec3(closestOnTriangle(D3(p), D3(a), D3(b), D3(c)));
}

lumoNearestPoint nearestPointOnMesh(const std::vector<ObjTriangle>& triangles, const glm::vec3& p)
{
    lumoNearestPoint result;
    const D3 q(p);
    double best = std::numeric_limits<double>::infinity();
    D3 bestPoint(0.0);
    int bestIndex = -1;
    auto examine = [&](int i) {
        const ObjTriangle& t = triangles[static_cast<std::size_t>(i)];
        const D3 c = closestOnTriangle(q, D3(t.positions[0]), D3(t.positions[1]), D3(t.positions[2]));
        const double d2 = glm::dot(q - c, q - c);
        // The seed is examined out of order, so equal distances need the index test: triangle 2
        // replaces a seed of 7 that is just as near.
        if (d2 < best || (d2 == best && i < bestIndex)) {
            best = d2;
            bestPoint = c;
            bestIndex = i;
        }
    };
    // Seed with the triangle of the nearest corner, so that most boxes are
    // pruned at once.
    double nearestCorner = std::numeric_limits<double>::infinity();
    int seed = -1;
    for (std::size_t i = 0; i < triangles.size(); ++i)
        for (const glm::vec3& corner : triangles[i].positions) {
            const double d2 = glm::dot(q - D3(corner), q - D3(corner));
            if (d2 < nearestCorner) {
                nearestCorner = d2;
                seed = static_cast<int>(i);
            }
        }
    // No corner was nearer than infinity: the list is empty, or the distances are NaN. The result
    // keeps found = false.
    if (seed < 0)
        return result;
    examine(seed);
    for (std::size_t i = 0; i < triangles.size(); ++i)
        if (boxDistance2(q, triangles[i]) <= best)
            examine(static_cast<int>(i));
    result.found = true;
    result.point = glm::vec3(bestPoint);
    result.triangle = bestIndex;
    result.distance = static_cast<float>(std::sqrt(best));
    return result;
}

bool loadHeadCortexMeshes(const std::string& folder, lumoHeadCortexMeshes& meshes, bool* headRead)
{
    lumoHeadCortexMeshes read;
    read.folder = folder;
    const bool head = loadFirstMesh(folder + "/head.obj", read.head, "head");
    // Set before the cortex is tried, so the caller can tell which of the two files failed.
    if (headRead != nullptr)
        *headRead = head;
    if (!head || !loadFirstMesh(folder + "/cortex.obj", read.cortex, "cortex"))
        return false;
    // Both files are read into a local first, so a failure leaves the caller's meshes as they
    // were.
    meshes = std::move(read);
    return true;
}

bool projectToCortex(const lumoHeadCortexMeshes& meshes, const glm::vec3& p, glm::vec3& headPoint,
                     glm::vec3& cortexPoint)
{
    const lumoNearestPoint head = nearestPointOnMesh(meshes.head.triangles, p);
    if (!head.found)
        return false;
    // Starts from the head point, not from p. The outputs are written only after both searches
    // succeed.
    const lumoNearestPoint cortex = nearestPointOnMesh(meshes.cortex.triangles, head.point);
    if (!cortex.found)
        return false;
    headPoint = head.point;
    cortexPoint = cortex.point;
    return true;
}
