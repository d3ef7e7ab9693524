/*
 * Builds vertex and index lists for a quad, a cylinder and a segment, keeping no state between
 * calls. Indices simply count up from 0, so the order in which vertices are written decides the
 * shape. The cylinder builder limits its slice count first and returns the lengths of its three
 * ranges through indexRanges.
 */
#include "primitives/lumoPrimitiveGeometry.h"

#include <cmath>

#include "renderer/lumoRenderHelpers.h"

std::vector<glm::vec3> lumoQuadCorners()
{
    return {glm::vec3(1.0f, 1.0f, 0.0f), glm::vec3(-1.0f, 1.0f, 0.0f), glm::vec3(-1.0f, -1.0f, 0.0f),
            glm::vec3(1.0f, -1.0f, 0.0f)};
}

lumoPrimitiveGeometry lumoMakeQuadGeometry(const std::vector<glm::vec3>& corners)
{
    lumoPrimitiveGeometry g;
    // The normal needs corners 0 to 2; with fewer the result stays empty.
    if (corners.size() < 3)
        return g;
    const glm::vec3 normal = triangleNormal(corners[0], corners[1], corners[2]);
    g.vertices.reserve(corners.size());
    g.indices.reserve(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) {
        lumoPrimitiveVertex v;
        v.position = corners[i];
        v.texCoord = vertexToTexture(glm::vec2(corners[i].x, corners[i].y));
        v.normal = normal;
        g.vertices.push_back(v);
        g.indices.push_back(uint16_t(i));
    }
    return g;
}

uint16_t lumoCylinderSlices(uint16_t slices)
{
    // 4 * 16383 + 2 = 65534 fits 16 bits, while 16384 slices would give 65538.
    return slices > 16383 ? uint16_t(16383) : slices;
}

lumoPrimitiveGeometry lumoMakeCylinderGeometry(uint16_t slices, std::array<int, 3>& indexRanges)
{
    const int n = lumoCylinderSlices(slices);
    const int count = 4 * n + 2;
    lumoPrimitiveGeometry g;
    g.vertices.resize(size_t(count));
    g.indices.resize(size_t(count));
    indexRanges = {2 * n, n + 1, n + 1};

    // n - 1 steps make the full turn, so the last slice lies on the first and closes the seam;
    // with n = 5 a step is a quarter turn.
    const float step = 6.2831855f / float(n - 1);
    // The last slice takes angle 0 itself, so the seam has no rounding gap. With n = 1 this also
    // keeps the infinite step out of use.
    auto angleOf = [&](int i) { return i == n - 1 ? 0.0f : float(i) * step; };
    // One slice alone has no run around the side: u stays 0.
    auto uOf = [&](int i) { return n > 1 ? float(i) / float(n - 1) : 0.0f; };

    for (int i = 0; i < n; ++i) {
        const float a = angleOf(i);
        const float s = std::sin(a);
        const float c = std::cos(a);
        const glm::vec3 normal = glm::normalize(glm::vec3(s, 0.0f, c));
        g.vertices[size_t(2 * i)] = {glm::vec3(s, 0.5f, c), glm::vec2(uOf(i), 0.0f), normal};
        g.vertices[size_t(2 * i + 1)] = {glm::vec3(s, -0.5f, c), glm::vec2(uOf(i), 1.0f), normal};
    }
    g.vertices[size_t(2 * n)] = {glm::vec3(0.0f, -0.5f, 0.0f), glm::vec2(0.5f, 0.5f), glm::vec3(0.0f, -1.0f, 0.0f)};
    g.vertices[size_t(3 * n + 1)] = {glm::vec3(0.0f, 0.5f, 0.0f), glm::vec2(0.5f, 0.5f), glm::vec3(0.0f, 1.0f, 0.0f)};
    // With n = 4 the side fills 0 to 7, the lower centre is 8 with rim 9 to 12, and the upper
    // centre is 13 with rim 14 to 17.
    for (int i = 0; i < n; ++i) {
        const float a = angleOf(i);
        const float s = std::sin(a);
        const float c = std::cos(a);
        // The negated x runs this rim the other way round, so the lower fan is counter-clockwise
        // seen from below.
        g.vertices[size_t(2 * n + 1 + i)] = {glm::vec3(-s, -0.5f, c), vertexToTexture(glm::vec2(s, c)),
                                             glm::vec3(0.0f, -1.0f, 0.0f)};
        g.vertices[size_t(3 * n + 2 + i)] = {glm::vec3(s, 0.5f, c), vertexToTexture(glm::vec2(s, -c)),
                                             glm::vec3(0.0f, 1.0f, 0.0f)};
    }
    for (int k = 0; k < count; ++k)
        g.indices[size_t(k)] = uint16_t(k);
    return g;
}

lumoPrimitiveGeometry lumoMakeSegmentGeometry()
{
    const glm::vec3 corners[2] = {glm::vec3(-1.0f, 1.0f, 0.0f), glm::vec3(1.0f, 1.0f, 0.0f)};
    const glm::vec3 normal = glm::cross(corners[0], corners[1]);
    lumoPrimitiveGeometry g;
    g.vertices.reserve(2);
    g.indices.reserve(2);
    for (int i = 0; i < 2; ++i) {
        g.vertices.push_back({corners[i], vertexToTexture(glm::vec2(corners[i].x, corners[i].y)), normal});
        g.indices.push_back(uint16_t(i));
    }
    return g;
}
