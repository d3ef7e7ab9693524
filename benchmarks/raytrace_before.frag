#version 330 core

// The ray-cast shader as it was before opacity-weighted compositing and
// empty-space skipping: the baseline that bench_render3d measures against.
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

    vec4 color = vec4(0.0);
    float alpha = 0.0;
    float accumulated = 0.0;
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
        if (alpha >= 0.99) {
            fragColor = vec4(color.rgb, 1.0);
            return;
        }
        if (enableRemoveFromDepth) {
            dStep += fraction;
            if (dStep < depthDistance) {
                alpha = 0.001;
                color.a = 0.001;
                color.rgb = tf.rgb * 0.999 + color.rgb * 0.001;
                accumulated = 0.0;
                continue;
            }
        }
        color.rgb = tf.rgb * (1.0 - alpha) + color.rgb * alpha;
        color.a = tf.a * (1.0 - color.a) + color.a;
        alpha = color.a;
        accumulated += alpha;
    }

    if (alpha == 0.0 || accumulated == 0.0)
        fragColor = background;
    else
        fragColor = color;
}
