#ifndef LUMO_TEST_RAYCAST_FORMER_SHADER_H
#define LUMO_TEST_RAYCAST_FORMER_SHADER_H

// The ray-cast fragment shader as it was before the clipping plane became
// ray bounds and the samples before and after the first hit got loops of
// their own (a plane and threshold test per sample), with the transparent
// layer of deeper tissue as the current one takes it. Frames drawn with it
// are the reference the current shader must match.
namespace raycastFormerShader
{
inline const char *source()
{
    return R"glsl(
#version 330 core
#extension GL_ARB_shading_language_420pack : enable

// The former ray-cast shader.
in vec2 TexCoord;

uniform int width;
uniform int height;
uniform int depth;
uniform int steps_mode;

uniform sampler1D transferfunction;
uniform sampler3D volumetexture;
uniform sampler2D backface_fbo;
uniform sampler2D frontface_fbo;

uniform vec4 scaleFactors;
uniform float lowerNoiseThreshold;
uniform float upperNoiseThreshold;
uniform bool enableRemoveFromDepth;
uniform float depthDistance;
uniform vec4 clipping_plane;

// Empty-space skipping: per brick of brickSize^3 voxels how many bricks a
// ray may leap from it (chessboard distance to the nearest brick that adds to
// the ray), one map after the first hit and one before it. The unit is
// fixed where the language allows it, so that a caller that knows nothing
// of it still draws (the sampler never shares a unit with another type).
uniform bool skipEmptySpace;
#ifdef GL_ARB_shading_language_420pack
layout(binding = 4) uniform sampler3D leapsAfterHit;
layout(binding = 5) uniform sampler3D leapsBeforeHit;
#else
uniform sampler3D leapsAfterHit;
uniform sampler3D leapsBeforeHit;
#endif
uniform ivec3 brickCount;
uniform float brickSize;

layout(location = 0) out vec4 fragColor;

const vec4 background = vec4(0.5, 0.5, 0.5, 1.0);

void main()
{
    vec3 start = texture(frontface_fbo, TexCoord).xyz;
    vec3 end = texture(backface_fbo, TexCoord).xyz;
    if (start == end) {
        fragColor = background;
        return;
    }

    vec3 dims = vec3(float(width), float(height), float(depth));
    float rayLength = length((end - start) * dims);
    float steps = (steps_mode == 0) ? 2.0 * rayLength : float(steps_mode);
    if (!(steps > 0.0)) {
        fragColor = background;
        return;
    }
    vec3 stepVector = (end - start) / steps;
    float stepLength = length(stepVector);
    bool planeActive = any(notEqual(clipping_plane, vec4(0.0)));

    // Front-to-back compositing with opacity-weighted colours: colour holds
    // the premultiplied sum, alpha the accumulated opacity. A sample of zero
    // opacity leaves both unchanged. The result is shown unpremultiplied.
    vec3 color = vec3(0.0);
    float alpha = 0.0;
    bool composited = false;
    bool hit = false;
    int surfaceIndex = -1;

    // The ray is walked in segments: the samples inside one brick at a time
    // when skipping (a brick with nothing to add is stepped over whole), else
    // one segment of all samples.
    vec3 voxelsPerBrick = dims / brickSize;
    vec3 brickExtent = brickSize / dims;
    bvec3 moving = notEqual(stepVector, vec3(0.0));
    vec3 safeStep = mix(vec3(1.0), stepVector, moving);
    int i = 0;
    if (planeActive) {
        // Samples on the cut-away side of the plane are skipped: start at
        // the last one the plane surely cuts away (the per-sample test below
        // decides from there on).
        float f0 = dot(clipping_plane.xyz, start) + clipping_plane.w;
        float df = dot(clipping_plane.xyz, stepVector);
        const float planeMargin = 1.0e-5;
        if (df < 0.0)
            i = int(clamp(floor((f0 - planeMargin) / -df), 0.0, steps + 1.0));
        else if (f0 > planeMargin)
            i = int(steps) + 1; // the whole ray is cut away
    }
    while (float(i) < steps) {
        float segmentEnd = steps;
        if (skipEmptySpace) {
            vec3 first = start + float(i) * stepVector;
            ivec3 brick = clamp(ivec3(floor(first * voxelsPerBrick)), ivec3(0), brickCount - 1);
            float leap = hit ? texelFetch(leapsAfterHit, brick, 0).x : texelFetch(leapsBeforeHit, brick, 0).x;
            // Leave the cube of bricks within leap - 1 of this one (all
            // empty), or this brick alone when it is not empty.
            float reach = max(leap - 1.0, 0.0);
            vec3 bound = mix(vec3(brick) - reach, vec3(brick + 1) + reach, greaterThan(stepVector, vec3(0.0)));
            vec3 exits = mix(vec3(1.0e30), (bound * brickExtent - start) / safeStep, moving);
            float exitIndex = min(exits.x, min(exits.y, exits.z));
            // Index of the last sample inside the cube.
            int last = max(i, int(min(floor(exitIndex), steps)));
            if (leap > 0.0) {
                if (hit)
                    composited = true; // samples of zero opacity
                i = last + 1;
                continue;
            }
            segmentEnd = min(float(last + 1), steps);
        }

        for (; float(i) < segmentEnd; ++i) {
            vec3 position = start + float(i) * stepVector;
            if (dot(clipping_plane.xyz, position) + clipping_plane.w > 0.0)
                continue;

            float density = texture(volumetexture, position).r;
            // The first hit changes which bricks are empty: look again after it.
            bool firstHit = !hit && density >= lowerNoiseThreshold && density <= upperNoiseThreshold;
            if (firstHit)
                hit = true;
            if (!hit)
                continue;

            vec4 tf = texture(transferfunction, density);
            if (planeActive) {
                fragColor = vec4(tf.rgb, 1.0);
                return;
            }
            if (enableRemoveFromDepth) {
                // Nothing is kept of the layer below the surface, the first
                // sample of some opacity.
                if (surfaceIndex < 0 && tf.a > 0.0)
                    surfaceIndex = i;
                if (surfaceIndex >= 0 && float(i - surfaceIndex) * stepLength < depthDistance)
                    continue;
            }
            float weight = (1.0 - alpha) * tf.a;
            color += tf.rgb * weight;
            alpha += weight;
            composited = true;
            if (alpha >= 0.99 && float(i + 1) < steps) {
                fragColor = vec4(color / alpha, 1.0);
                return;
            }
            if (firstHit && skipEmptySpace) {
                ++i;
                break;
            }
        }
    }

    if (alpha == 0.0 || !composited)
        fragColor = background;
    else
        fragColor = vec4(color / alpha, alpha);
}
)glsl";
}
} // namespace raycastFormerShader

#endif
