#version 330 core

// Window depth of the first sample the view shows (within the noise
// thresholds and not transparent under the transfer function), marching
// from the box exit towards the entry. 1 where the ray meets nothing.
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
uniform mat4 mvp_matrix;

layout(location = 0) out vec4 fragColor;

vec4 windowDepth(vec3 t)
{
    vec4 q = vec4(2.0 * t - 1.0, 1.0) * scaleFactors;
    vec4 c = mvp_matrix * q;
    float d = (c.z + 1.0) * 0.5;
    return vec4(d, d, d, 1.0);
}

void main()
{
    vec3 start = texture(frontface_fbo, TexCoord).xyz;
    vec3 end = texture(backface_fbo, TexCoord).xyz;
    fragColor = vec4(1.0);
    if (start == end)
        return;

    vec3 dims = vec3(float(width), float(height), float(depth));
    float rayLength = length((end - start) * dims);
    float steps = (steps_mode == 0) ? 2.0 * rayLength : float(steps_mode);
    if (!(steps > 0.0))
        return;
    vec3 stepVector = (end - start) / steps;

    for (int i = 0; float(i) < steps; ++i) {
        vec3 position = end - float(i) * stepVector;
        float density = texture(volumetexture, position).r;
        if (density >= lowerNoiseThreshold && density <= upperNoiseThreshold &&
            texture(transferfunction, density).a > 0.0) {
            fragColor = windowDepth(position);
            return;
        }
    }
}
