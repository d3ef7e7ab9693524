#version 330 core

// Ray casting of a diffusion volume or map between the entry and exit points
// of the proxy box. Samples on the far side of the clipping plane are
// skipped; with a plane set the first sample kept is shown opaque. Rays stop
// once their opacity reaches 0.8; rays that gather nothing show grey.
in vec2 TexCoord;

uniform sampler2D backface_fbo;
uniform sampler2D frontface_fbo;
uniform sampler3D volumetexture;
uniform sampler1D transferfunction;
uniform int width;
uniform int height;
uniform int depth;
uniform int steps_mode;
uniform float noise_threshold;
uniform vec4 clipping_plane;
uniform bool state_noise_threshold;
uniform bool state_cursor3D;

out vec4 fColor;

void main()
{
    vec3 start = texture(frontface_fbo, TexCoord).xyz;
    vec3 end = texture(backface_fbo, TexCoord).xyz;
    if (start == end) {
        fColor = vec4(0.5, 0.5, 0.5, 1.0);
        return;
    }
    float L = length((end - start) * vec3(float(width), float(height), float(depth)));
    float steps = (steps_mode == 0) ? 2.0 * L : float(steps_mode);
    vec3 stepVector = (end - start) / steps;
    bool planeSet = any(notEqual(clipping_plane, vec4(0.0)));

    vec3 color = vec3(0.0);
    float alpha = 0.0;
    float accumulated = 0.0;
    bool first = false;
    for (int i = 0; float(i) < steps; ++i) {
        vec3 p = start + float(i) * stepVector;
        if (dot(clipping_plane.xyz, p) + clipping_plane.w > 0.0)
            continue;
        float density = texture(volumetexture, p).r;
        if (density >= noise_threshold)
            first = true;
        if (!first)
            continue;
        vec4 tf = texture(transferfunction, density);
        if (planeSet) {
            fColor = vec4(tf.rgb, 1.0);
            return;
        }
        if (alpha < 0.8) {
            color = mix(tf.rgb * tf.a, color, alpha);
            accumulated = alpha;
            alpha = alpha + (1.0 - alpha) * tf.a;
        } else {
            fColor = vec4(color, 1.0);
            return;
        }
    }
    fColor = accumulated == 0.0 ? vec4(0.5, 0.5, 0.5, 1.0) : vec4(color, 1.0);
}
