#ifndef LUMO_TEST_RAYCAST_REFERENCE_H
#define LUMO_TEST_RAYCAST_REFERENCE_H

// CPU reference of the ray-cast and depth-map passes: the same marching,
// thresholds and front-to-back compositing, over a small volume and a
// transfer function sampled as the GPU does (linear, clamp to edge).

#include <glm/glm.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

namespace raycastReference {

struct Volume
{
    int width = 0, height = 0, depth = 0;
    std::vector<std::uint16_t> voxels; // x fastest

    float texel(int x, int y, int z) const
    {
        x = std::min(std::max(x, 0), width - 1);
        y = std::min(std::max(y, 0), height - 1);
        z = std::min(std::max(z, 0), depth - 1);
        return voxels[(static_cast<size_t>(z) * height + y) * width + x] / 65535.0f;
    }

    // Trilinear sample at a texture coordinate.
    float sample(const glm::vec3 &t) const
    {
        const glm::vec3 u = t * glm::vec3(width, height, depth) - 0.5f;
        const glm::vec3 f = glm::floor(u);
        const glm::vec3 w = u - f;
        const int x = static_cast<int>(f.x), y = static_cast<int>(f.y), z = static_cast<int>(f.z);
        float result = 0.0f;
        for (int dz = 0; dz < 2; ++dz)
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const float weight = (dx ? w.x : 1.0f - w.x) * (dy ? w.y : 1.0f - w.y) * (dz ? w.z : 1.0f - w.z);
                    result += weight * texel(x + dx, y + dy, z + dz);
                }
        return result;
    }
};

struct TransferFunction
{
    std::vector<std::uint8_t> rgba; // 4 bytes per entry

    int size() const { return static_cast<int>(rgba.size() / 4); }

    glm::vec4 entry(int i) const
    {
        i = std::min(std::max(i, 0), size() - 1);
        const std::uint8_t *p = &rgba[static_cast<size_t>(i) * 4];
        return glm::vec4(p[0], p[1], p[2], p[3]) / 255.0f;
    }

    glm::vec4 sample(float d) const
    {
        const float u = d * static_cast<float>(size()) - 0.5f;
        const float f = std::floor(u);
        const float w = u - f;
        const int i = static_cast<int>(f);
        return entry(i) * (1.0f - w) + entry(i + 1) * w;
    }
};

struct Settings
{
    int stepsMode = 0;
    float lower = 0.0f;
    float upper = 1.0f;
    bool removeFromDepth = false;
    float depthDistance = 0.0f;
    glm::vec4 plane{0.0f};
    glm::vec4 scaleFactors{1.0f};
    glm::mat4 mvp{1.0f};
};

struct RayResult
{
    glm::vec4 color{0.5f, 0.5f, 0.5f, 1.0f};
    int samplesTaken = 0;     // samples marched (not skipped by the plane)
    int samplesComposited = 0; // samples blended into the colour
    bool cutOff = false;       // ended at accumulated opacity 0.99
    bool planeExit = false;    // ended opaque on the clipping plane
};

inline float sampleCount(const glm::vec3 &start, const glm::vec3 &end, const Volume &v, int stepsMode)
{
    const float length = glm::length((end - start) * glm::vec3(v.width, v.height, v.depth));
    return stepsMode == 0 ? 2.0f * length : static_cast<float>(stepsMode);
}

inline RayResult raycast(const glm::vec3 &start, const glm::vec3 &end, const Volume &v, const TransferFunction &tf,
                         const Settings &s)
{
    RayResult r;
    if (start == end)
        return r;
    const float steps = sampleCount(start, end, v, s.stepsMode);
    if (!(steps > 0.0f))
        return r;
    const glm::vec3 step = (end - start) / steps;
    const float stepLength = glm::length(step);
    const bool planeActive = s.plane != glm::vec4(0.0f);
    // Opacity-weighted front-to-back compositing (premultiplied sum), shown
    // unpremultiplied; a ray that gathers no opacity shows the background.
    glm::vec3 color(0.0f);
    float alpha = 0.0f;
    bool hit = false;
    int surface = -1; // the first sample of some opacity after the hit
    for (int i = 0; static_cast<float>(i) < steps; ++i) {
        const glm::vec3 p = start + static_cast<float>(i) * step;
        if (glm::dot(glm::vec3(s.plane), p) + s.plane.w > 0.0f)
            continue;
        ++r.samplesTaken;
        const float density = v.sample(p);
        if (!hit && density >= s.lower && density <= s.upper)
            hit = true;
        if (!hit)
            continue;
        const glm::vec4 c = tf.sample(density);
        if (planeActive) {
            r.color = glm::vec4(glm::vec3(c), 1.0f);
            r.planeExit = true;
            return r;
        }
        if (s.removeFromDepth) {
            // The layer below the surface, depthDistance deep along the ray.
            if (surface < 0 && c.a > 0.0f)
                surface = i;
            if (surface >= 0 && static_cast<float>(i - surface) * stepLength < s.depthDistance)
                continue;
        }
        const float weight = (1.0f - alpha) * c.a;
        color += glm::vec3(c) * weight;
        alpha += weight;
        ++r.samplesComposited;
        if (alpha >= 0.99f && static_cast<float>(i + 1) < steps) {
            r.color = glm::vec4(color / alpha, 1.0f);
            r.cutOff = true;
            return r;
        }
    }
    if (alpha == 0.0f)
        r.color = glm::vec4(0.5f, 0.5f, 0.5f, 1.0f);
    else
        r.color = glm::vec4(color / alpha, alpha);
    return r;
}

inline float windowDepth(const glm::vec3 &t, const Settings &s)
{
    const glm::vec4 q = glm::vec4(2.0f * t - 1.0f, 1.0f) * s.scaleFactors;
    const glm::vec4 c = s.mvp * q;
    return (c.z + 1.0f) * 0.5f;
}

// First sample within the thresholds and of some opacity, from the entry
// (front) or the exit (back); 1 when there is none.
inline float depthMap(const glm::vec3 &start, const glm::vec3 &end, const Volume &v, const TransferFunction &tf,
                      const Settings &s, bool back)
{
    if (start == end)
        return 1.0f;
    const float steps = sampleCount(start, end, v, s.stepsMode);
    if (!(steps > 0.0f))
        return 1.0f;
    const glm::vec3 step = (end - start) / steps;
    for (int i = 0; static_cast<float>(i) < steps; ++i) {
        const glm::vec3 p = back ? end - static_cast<float>(i) * step : start + static_cast<float>(i) * step;
        if (!back && glm::dot(glm::vec3(s.plane), p) + s.plane.w > 0.0f)
            continue;
        const float density = v.sample(p);
        if (density >= s.lower && density <= s.upper && tf.sample(density).a > 0.0f)
            return windowDepth(p, s);
    }
    return 1.0f;
}

// The diffusion program: no density thresholds (every sample counts), mixing
// by the opacity gathered so far, a stop once that opacity reaches 0.8 and an
// opaque result; with a plane set the first sample kept is shown opaque.
inline glm::vec4 raycastDiffusion(const glm::vec3 &start, const glm::vec3 &end, const Volume &v,
                                  const TransferFunction &tf, int stepsMode, const glm::vec4 &plane)
{
    const glm::vec4 grey(0.5f, 0.5f, 0.5f, 1.0f);
    if (start == end)
        return grey;
    const float steps = sampleCount(start, end, v, stepsMode);
    const glm::vec3 step = (end - start) / steps;
    const bool planeActive = plane != glm::vec4(0.0f);
    glm::vec3 color(0.0f);
    float alpha = 0.0f, accumulated = 0.0f;
    for (int i = 0; static_cast<float>(i) < steps; ++i) {
        const glm::vec3 p = start + static_cast<float>(i) * step;
        if (glm::dot(glm::vec3(plane), p) + plane.w > 0.0f)
            continue;
        const glm::vec4 c = tf.sample(v.sample(p));
        if (planeActive)
            return glm::vec4(glm::vec3(c), 1.0f);
        if (alpha >= 0.8f)
            return glm::vec4(color, 1.0f);
        color = glm::vec3(c) * c.a * (1.0f - alpha) + color * alpha;
        accumulated = alpha;
        alpha += (1.0f - alpha) * c.a;
    }
    return accumulated == 0.0f ? grey : glm::vec4(color, 1.0f);
}

} // namespace raycastReference

#endif
