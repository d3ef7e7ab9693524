/*
 * Builds vertex and index lists on the CPU for a sphere, a disc and a two-point line, plus the
 * single vertex of a free line. The sphere and disc builders test their counts first and hand back
 * the still empty result when 16-bit indices could not hold them. The sphere's triangles share
 * grid vertices, while each disc triangle owns its three. No state is kept between calls.
 */
#include "primitives/lumoOverlayGeometry.h"

#include <cmath>
#include <stdexcept>

#include "renderer/lumoRenderHelpers.h"

namespace
{
const double kPi = 3.14159265358979323846;
}

bool lumoSphereCountsFit(uint16_t stacks, uint16_t slices)
{
    if (stacks < 2 || slices < 2)
        return false;
    const uint32_t vertices = uint32_t(stacks) * uint32_t(slices);
    // This product can wrap for huge counts, but the vertex product cannot (65535 x 65535 fits 32
    // bits) and is then already over the limit. The index count is what binds: 105 x 105 gives
    // 64896 and fits, 106 x 106 gives 66150 and does not.
    const uint32_t indices = 6u * uint32_t(stacks - 1) * uint32_t(slices - 1);
    return vertices <= 65535u && indices <= 65535u;
}

lumoOverlayGeometry lumoSphereGeometry(uint16_t stacks, uint16_t slices)
{
    lumoOverlayGeometry g;
    if (!lumoSphereCountsFit(stacks, slices))
        return g;

    const double stackStep = 1.0 / double(stacks - 1);
    const double sliceStep = 1.0 / double(slices - 1);
    g.vertices.resize(size_t(stacks) * slices);
    for (uint32_t j = 0; j < stacks; ++j) {
        // With 3 stacks theta is 0, pi/2 and pi, so y runs -1, 0, 1 while the ring radius r runs
        // 0, 1, 0.
        const double theta = (double(j) * kPi) * stackStep;
        const double y = std::sin(theta - kPi / 2.0);
        const double r = std::sin(theta);
        for (uint32_t k = 0; k < slices; ++k) {
            const double phi = (double(k) * 2.0 * kPi) * sliceStep;
            const glm::dvec3 p(std::cos(phi) * r, y, std::sin(phi) * r);
            lumoPrimitiveVertex& v = g.vertices[size_t(j) * slices + k];
            v.position = glm::vec3(p);
            v.texCoord = glm::vec2(float(double(k) * sliceStep), float(double(j) * stackStep));
            v.normal = glm::vec3(p);
        }
    }

    g.indices.reserve(6u * (stacks - 1u) * (slices - 1u));
    for (uint32_t j = 0; j + 1 < stacks; ++j) {
        for (uint32_t k = 0; k + 1 < slices; ++k) {
            const uint32_t o = j * slices + k;
            // With 4 slices the first cell gives 0, 4, 5 and 5, 1, 0. The loops stop one short
            // because the last ring and slice have no neighbour beyond them.
            const uint16_t quad[6] = {uint16_t(o), uint16_t(o + slices), uint16_t(o + slices + 1),
                                      uint16_t(o + slices + 1), uint16_t(o + 1), uint16_t(o)};
            g.indices.insert(g.indices.end(), quad, quad + 6);
        }
    }
    return g;
}

lumoOverlayGeometry lumoDiscGeometry(uint16_t segments)
{
    lumoOverlayGeometry g;
    const uint32_t n = segments;
    if (n == 0 || 3u * n > 65535u)
        return g;

    const float step = 6.2831855f / float(n);
    auto rim = [&](uint32_t i) {
        // The closing point reuses angle 0, so it equals rim point 0 exactly; n * step could round
        // differently and leave a gap.
        const float a = (i == n) ? 0.0f : float(i) * step;
        const glm::vec2 sc(std::sin(a), std::cos(a));
        lumoPrimitiveVertex v;
        v.position = glm::vec3(sc, 0.0f);
        v.texCoord = vertexToTexture(sc);
        v.normal = glm::vec3(0.0f, 0.0f, 1.0f);
        return v;
    };

    lumoPrimitiveVertex centre;
    centre.position = glm::vec3(0.0f);
    centre.texCoord = glm::vec2(0.5f, 0.5f);
    centre.normal = glm::vec3(0.0f, 0.0f, 1.0f);

    g.vertices.resize(3 * size_t(n));
    g.indices.resize(3 * size_t(n));
    for (uint32_t i = 1; i <= n; ++i) {
        const uint32_t j = 3 * (i - 1);
        g.vertices[j] = centre;
        g.vertices[j + 1] = rim(i - 1);
        g.vertices[j + 2] = rim(i);
        g.indices[j] = uint16_t(j);
        g.indices[j + 1] = uint16_t(j + 1);
        g.indices[j + 2] = uint16_t(j + 2);
    }
    return g;
}

lumoOverlayGeometry lumoLineP2PGeometry(const std::vector<glm::vec3>& points)
{
    const glm::vec3& p0 = points.at(0);
    const glm::vec3& p1 = points.at(1);
    // The points are taken as vectors from the origin, so the normal is zero when both lie on one
    // line through it.
    const glm::vec3 normal = glm::cross(p0, p1);

    lumoOverlayGeometry g;
    g.vertices.reserve(2);
    g.indices.reserve(2);
    for (const glm::vec3* p : {&p0, &p1}) {
        lumoPrimitiveVertex v;
        v.position = *p;
        v.texCoord = glm::vec2(vertexToTexture(*p));
        v.normal = normal;
        g.vertices.push_back(v);
        g.indices.push_back(uint16_t(g.indices.size()));
    }
    return g;
}

lumoPrimitiveVertex lumoFreeLineVertex(const glm::vec3& p)
{
    lumoPrimitiveVertex v;
    v.position = p;
    v.texCoord = glm::vec2(vertexToTexture(p));
    v.normal = glm::vec3(1.0f, 1.0f, 1.0f);
    return v;
}
