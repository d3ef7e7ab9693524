#version 330 core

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

    for (int i = 0; float(i) < steps; ++i) {
        vec3 position = start + float(i) * stepVector;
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
        if (alpha >= 0.99 && float(i + 1) < steps) {
            fragColor = vec4(color / alpha, 1.0);
            return;
        }
    }

    if (alpha == 0.0 || !composited)
        fragColor = background;
    else
        fragColor = vec4(color / alpha, alpha);
}
