/*
 * Answers questions about points and triangles: the side of a line, the closest surface point, and
 * the triangles with the nearest corner. The functions keep no state and do not depend on one
 * another.
 */
#include "primitives/lumoGeometry.h"

#include <cmath>

bool isSameSide(const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& a, const glm::vec3& b)
{
    // For points in one plane with the line, the cross products point the same way on one side and
    // opposite ways across it. With a = (0,0,0), b = (1,0,0), p1 = (0,1,0) and p2 = (0,-2,0) they
    // are (0,0,1) and (0,0,-2); the dot product is -2, so the result is false.
    const glm::vec3 edge = b - a;
    const glm::vec3 c1 = glm::cross(edge, p1 - a);
    const glm::vec3 c2 = glm::cross(edge, p2 - a);
    return glm::dot(c1, c2) >= 0.0f;
}

namespace
{
// 0 for values not above 0 (and for NaN), 1 for values not below 1.
float clamp01(float x)
{
    // Comparisons with NaN are false, so only the negated form catches it here; x <= 0 would let
    // it through.
    if (!(x > 0.0f))
        return 0.0f;
    if (!(x < 1.0f))
        return 1.0f;
    return x;
}
}

glm::vec3 closestPointOnTriangle(const ObjTriangle& triangle, const glm::vec3& p)
{
    const glm::vec3& t0 = triangle.positions[0];
    const glm::vec3 e0 = triangle.positions[1] - t0;
    const glm::vec3 e1 = triangle.positions[2] - t0;
    const glm::vec3 v = t0 - p;

    const float a00 = glm::dot(e0, e0);
    const float a01 = glm::dot(e0, e1);
    const float a11 = glm::dot(e1, e1);
    const float b0 = glm::dot(e0, v);
    const float b1 = glm::dot(e1, v);
    // The closest point of the whole plane is t0 + (s / det) e0 + (t / det) e1. The signs of s and
    // t and the sum s + t against det tell which edge or corner region it falls in.
    const float det = a00 * a11 - a01 * a01;
    const float s = a01 * b1 - a11 * b0;
    const float t = a01 * b0 - a00 * b1;
    const float denom = a00 - 2.0f * a01 + a11;

    float sp = 0.0f;
    float tp = 0.0f;
    if (s + t < det) {
        if (s < 0.0f && t < 0.0f) {
            if (b0 < 0.0f) {
                sp = clamp01(-b0 / a00);
                tp = 0.0f;
            } else {
                sp = 0.0f;
                tp = clamp01(-b1 / a11);
            }
        } else if (s < 0.0f) {
            sp = 0.0f;
            tp = clamp01(-b1 / a11);
        } else if (t < 0.0f) {
            sp = clamp01(-b0 / a00);
            tp = 0.0f;
        } else {
            // Here s and t are not negative and their sum is below det, so det is above 0; a
            // triangle without area does not get to this division.
            sp = s / det;
            tp = t / det;
        }
    } else {
        if (s < 0.0f) {
            // Beyond corner 2 two edges compete. When this holds, the distance falls on the way
            // from corner 2 towards corner 1, so that edge is taken; otherwise the edge along e1.
            if (a11 + b1 > a01 + b0) {
                sp = clamp01((a11 + b1 - a01 - b0) / denom);
                tp = 1.0f - sp;
            } else {
                sp = 0.0f;
                tp = clamp01(-b1 / a11);
            }
        } else if (t < 0.0f) {
            if (a00 + b0 > a01 + b1) {
                sp = clamp01((a11 + b1 - a01 - b0) / denom);
                tp = 1.0f - sp;
            } else {
                sp = clamp01(-b0 / a00);
                tp = 0.0f;
            }
        } else {
            // Nearest is the edge between corners 1 and 2, where sp + tp = 1. For corners (0,0,0),
            // (1,0,0), (0,1,0) and p = (1,1,0) this gives (1 - 1 - 0 + 1) / 2 = 0.5, the point
            // (0.5, 0.5, 0).
            sp = clamp01((a11 + b1 - a01 - b0) / denom);
            tp = 1.0f - sp;
        }
    }
    return t0 + sp * e0 + tp * e1;
}

std::vector<int> findNearestTriangles(const std::vector<ObjTriangle>& triangles, const glm::vec3& p)
{
    std::vector<int> result;
    if (triangles.empty())
        return result;

    std::vector<float> values(triangles.size());
    bool haveMin = false;
    float minimum = 0.0f;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        float best = glm::distance(p, triangles[i].positions[0]);
        for (int c = 1; c < 3; ++c) {
            const float d = glm::distance(p, triangles[i].positions[c]);
            // A NaN in best would win every comparison by default, so a later corner replaces it.
            if (d < best || std::isnan(best))
                best = d;
        }
        values[i] = best;
        if (!std::isnan(best) && (!haveMin || best < minimum)) {
            minimum = best;
            haveMin = true;
        }
    }
    if (!haveMin)
        return result;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        // Exact equality works because the stored distances are compared, not recomputed;
        // triangles sharing the nearest corner are reported together.
        if (values[i] == minimum)
            result.push_back(static_cast<int>(i));
    }
    return result;
}
