#version 330 core
#extension GL_ARB_shading_language_420pack : enable

// Front-to-back ray casting between the entry and exit points of the proxy
// box, with noise thresholds, an optional clipping plane (the cut surface is
// shown opaque) and an optional transparent layer below the surface the ray
// meets.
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
// No density outside the thresholds has any opacity: the first hit then
// changes nothing, and the leaps by opacity hold from the ray's start.
uniform bool opacityDecides;

layout(location = 0) out vec4 fragColor;

const vec4 background = vec4(0.5, 0.5, 0.5, 1.0);

vec3 start;
vec3 stepVector;
vec3 voxelsPerBrick;
vec3 brickExtent;
vec3 inverseStep;
bvec3 moving;
bvec3 forward;
float steps;
float stepLength;
int surfaceIndex;

vec3 samplePosition(int i)
{
    return start + float(i) * stepVector;
}

// Whether sample i lies on the kept side of the clipping plane.
bool kept(int i)
{
    return !(dot(clipping_plane.xyz, samplePosition(i)) + clipping_plane.w > 0.0);
}

// The leap from the brick of sample i, and in `last` the index of the last
// sample inside the cube of bricks within leap - 1 of it (all empty), or
// inside the brick alone when the leap is 0; the leap after the hit or
// before it.
float brickLeap(int i, bool afterHit, out int last)
{
    vec3 first = samplePosition(i);
    ivec3 brick = clamp(ivec3(floor(first * voxelsPerBrick)), ivec3(0), brickCount - 1);
    float leap = afterHit ? texelFetch(leapsAfterHit, brick, 0).x : texelFetch(leapsBeforeHit, brick, 0).x;
    float reach = max(leap - 1.0, 0.0);
    vec3 bound = mix(vec3(brick) - reach, vec3(brick + 1) + reach, forward);
    vec3 exits = mix(vec3(1.0e30), (bound * brickExtent - start) * inverseStep, moving);
    float exitIndex = min(exits.x, min(exits.y, exits.z));
    last = max(i, int(min(floor(exitIndex), steps)));
    return leap;
}

// Whether sample i, of the given opacity, lies in the transparent layer of
// deeper tissue: from the surface, the first sample of some opacity the ray
// shows, down to depthDistance below it (texture units along the ray).
// Samples before the surface have no opacity, and leaps pass only such
// samples, so neither moves the surface.
bool inTransparentLayer(int i, float opacity)
{
    if (!enableRemoveFromDepth)
        return false;
    if (surfaceIndex < 0) {
        if (!(opacity > 0.0))
            return false;
        surfaceIndex = i;
    }
    return float(i - surfaceIndex) * stepLength < depthDistance;
}

void main()
{
    start = texture(frontface_fbo, TexCoord).xyz;
    vec3 end = texture(backface_fbo, TexCoord).xyz;
    if (start == end) {
        fragColor = background;
        return;
    }

    vec3 dims = vec3(float(width), float(height), float(depth));
    float rayLength = length((end - start) * dims);
    steps = (steps_mode == 0) ? 2.0 * rayLength : float(steps_mode);
    if (!(steps > 0.0)) {
        fragColor = background;
        return;
    }
    stepVector = (end - start) / steps;
    stepLength = length(stepVector);
    surfaceIndex = -1;
    bool planeActive = any(notEqual(clipping_plane, vec4(0.0)));

    voxelsPerBrick = dims / brickSize;
    brickExtent = brickSize / dims;
    moving = notEqual(stepVector, vec3(0.0));
    forward = greaterThan(stepVector, vec3(0.0));
    inverseStep = 1.0 / mix(vec3(1.0), stepVector, moving);

    // Samples first .. limit - 1 are walked. The clipping plane becomes
    // bounds of the ray, set once: the kept side of a plane is an interval
    // of the ray, its ends put right with the test of single samples.
    int count = int(ceil(steps));
    int first = 0;
    int limit = count;
    if (planeActive) {
        float f0 = dot(clipping_plane.xyz, start) + clipping_plane.w;
        float df = dot(clipping_plane.xyz, stepVector);
        if (df < 0.0)
            first = int(clamp(ceil(f0 / -df), 0.0, float(count)));
        else if (df > 0.0)
            limit = int(clamp(floor(-f0 / df) + 1.0, 0.0, float(count)));
        else if (f0 > 0.0)
            limit = 0;
        if (first > 0 && kept(first - 1))
            --first;
        if (first < limit && !kept(first))
            ++first;
        if (limit < count && kept(limit))
            ++limit;
        if (limit > first && !kept(limit - 1))
            --limit;
    }

    // From the first hit on every sample is used, whatever its density.
    // Colour holds the opacity-weighted sum, alpha the accumulated opacity; a
    // sample of zero opacity leaves both unchanged, and a ray that gathers no
    // opacity shows the background. The result is unpremultiplied.
    vec3 color = vec3(0.0);
    float alpha = 0.0;
    int i = first;
    if (!(opacityDecides && skipEmptySpace && !planeActive)) {
        // Before the first hit only the thresholds decide: the first sample
        // within them is the hit.
        bool hit = false;
        float density = 0.0;
        while (i < limit && !hit) {
            int segmentEnd = limit;
            if (skipEmptySpace) {
                // Leaps over empty bricks in a loop of their own: the sample loop
                // is not entered for them.
                int last;
                float leap;
                do {
                    leap = brickLeap(i, false, last);
                    if (leap > 0.0)
                        i = last + 1;
                } while (leap > 0.0 && i < limit);
                segmentEnd = min(last + 1, limit);
            }
            for (; i < segmentEnd; ++i) {
                density = texture(volumetexture, samplePosition(i)).r;
                if (density >= lowerNoiseThreshold && density <= upperNoiseThreshold) {
                    hit = true;
                    break;
                }
            }
        }
        if (!hit) {
            fragColor = background;
            return;
        }
        vec4 tf = texture(transferfunction, density);
        if (planeActive) {
            fragColor = vec4(tf.rgb, 1.0);
            return;
        }

        if (!inTransparentLayer(i, tf.a)) {
            alpha = tf.a;
            color = tf.rgb * alpha;
        }
        ++i;
        if (alpha >= 0.99 && i < limit) {
            fragColor = vec4(color / alpha, 1.0);
            return;
        }
    }

    // One loop for leaps and samples, so that rays of one group of pixels
    // that leap and rays that sample go on side by side.
    int last = skipEmptySpace ? i - 1 : limit - 1;
    while (i < limit) {
        if (i > last) {
            if (brickLeap(i, true, last) > 0.0) {
                i = last + 1; // samples of zero opacity
                continue;
            }
        }
        vec4 s = texture(transferfunction, texture(volumetexture, samplePosition(i)).r);
        if (inTransparentLayer(i, s.a)) {
            ++i;
            continue;
        }
        float weight = (1.0 - alpha) * s.a;
        color += s.rgb * weight;
        alpha += weight;
        if (alpha >= 0.99) {
            // The ray ends here; the last sample of the ray keeps its alpha.
            if (i + 1 < limit) {
                fragColor = vec4(color / alpha, 1.0);
                return;
            }
            break;
        }
        ++i;
    }

    if (alpha == 0.0)
        fragColor = background;
    else
        fragColor = vec4(color / alpha, alpha);
}
