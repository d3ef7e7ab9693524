#version 330 core
#extension GL_ARB_shading_language_420pack : enable

// Front-to-back ray casting between the entry and exit points of the proxy
// box, with noise thresholds, an optional clipping plane (the cut surface is
// shown opaque) and an optional transparent leading part of the ray.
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

// Empty-space skipping: per brick of brickSize^3 voxels the range of
// densities its samples can take, and per range of density bins (lo, hi)
// whether the transfer function gives any opacity in it.
uniform bool skipEmptySpace;
// Their units are fixed where the language allows it, so that a caller
// that knows nothing of them still draws (their samplers never share a unit
// with another type).
#ifdef GL_ARB_shading_language_420pack
layout(binding = 4) uniform sampler3D brickRanges;
layout(binding = 5) uniform sampler2D rangeOpacity;
#else
uniform sampler3D brickRanges;
uniform sampler2D rangeOpacity;
#endif
uniform ivec3 brickCount;
uniform float brickSize;

layout(location = 0) out vec4 fragColor;

const vec4 background = vec4(0.5, 0.5, 0.5, 1.0);
// Margin against rounding in the filtered densities.
const float rangeMargin = 1.0e-4;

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
    float fraction = 1.0 / steps;
    bool planeActive = any(notEqual(clipping_plane, vec4(0.0)));

    // Front-to-back compositing with opacity-weighted colours: colour holds
    // the premultiplied sum, alpha the accumulated opacity. A sample of zero
    // opacity leaves both unchanged. The result is shown unpremultiplied.
    vec3 color = vec3(0.0);
    float alpha = 0.0;
    bool composited = false;
    bool hit = false;
    float dStep = 0.0;

    // The brick the last sample lay in, and whether it is empty before the
    // first hit (no density within the thresholds) and after it (no opacity).
    ivec3 brick = ivec3(-1);
    bool emptyBeforeHit = false;
    bool emptyAfterHit = false;
    vec3 voxelsPerBrick = dims / brickSize;

    int i = 0;
    while (float(i) < steps) {
        vec3 position = start + float(i) * stepVector;
        if (skipEmptySpace) {
            ivec3 b = clamp(ivec3(floor(position * voxelsPerBrick)), ivec3(0), brickCount - 1);
            if (b != brick) {
                brick = b;
                vec2 range = texelFetch(brickRanges, b, 0).rg;
                emptyBeforeHit = range.y < lowerNoiseThreshold - rangeMargin
                    || range.x > upperNoiseThreshold + rangeMargin;
                ivec2 bins = clamp(ivec2(floor((range + vec2(-rangeMargin, rangeMargin)) * 256.0)),
                                   ivec2(0), ivec2(255));
                emptyAfterHit = texelFetch(rangeOpacity, bins, 0).r == 0.0;
            }
            bool leading = enableRemoveFromDepth && dStep < depthDistance;
            if (hit ? (emptyAfterHit && !leading) : emptyBeforeHit) {
                // Step to the first sample beyond the brick.
                vec3 lo = vec3(brick) / voxelsPerBrick;
                vec3 hi = vec3(brick + 1) / voxelsPerBrick;
                float exitIndex = 1.0e30;
                for (int axis = 0; axis < 3; ++axis) {
                    float d = stepVector[axis];
                    if (d > 0.0)
                        exitIndex = min(exitIndex, (hi[axis] - start[axis]) / d);
                    else if (d < 0.0)
                        exitIndex = min(exitIndex, (lo[axis] - start[axis]) / d);
                }
                if (hit)
                    composited = true;
                i = max(i + 1, int(min(floor(exitIndex), steps)) + 1);
                continue;
            }
        }
        ++i;
        if (dot(clipping_plane.xyz, position) + clipping_plane.w > 0.0)
            continue;

        float density = texture(volumetexture, position).r;
        if (!hit && density >= lowerNoiseThreshold && density <= upperNoiseThreshold)
            hit = true;
        if (!hit)
            continue;

        vec4 tf = texture(transferfunction, density);
        if (planeActive) {
            fragColor = vec4(tf.rgb, 1.0);
            return;
        }
        if (enableRemoveFromDepth) {
            dStep += fraction;
            if (dStep < depthDistance) {
                // Transparent leading part: almost nothing is kept of it.
                alpha = 0.001;
                color = tf.rgb * 0.001;
                composited = false;
                continue;
            }
        }
        float weight = (1.0 - alpha) * tf.a;
        color += tf.rgb * weight;
        alpha += weight;
        composited = true;
        if (alpha >= 0.99 && float(i) < steps) {
            fragColor = vec4(color / alpha, 1.0);
            return;
        }
    }

    if (alpha == 0.0 || !composited)
        fragColor = background;
    else
        fragColor = vec4(color / alpha, alpha);
}
