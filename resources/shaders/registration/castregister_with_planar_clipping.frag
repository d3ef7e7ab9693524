#version 330 core

// Fused ray casting of a registration: along each ray the reference volume
// is sampled, the floating volume at the point the inverse registration
// matrix maps it to, both are coloured through their own transfer functions
// and blended with the reference weight.
in vec2 TexCoord;

uniform int width;
uniform int height;
uniform int depth;
uniform int steps_mode;

uniform sampler1D ref_transferfunction;
uniform sampler3D ref_volumetexture;
uniform sampler1D float_transferfunction;
uniform sampler3D float_volumetexture;
uniform sampler2D backface_fbo;
uniform sampler2D frontface_fbo;

uniform mat4 inv_registration_matrix;
uniform vec4 ref_phyDimensions;
uniform vec4 float_phyDimensions;
uniform float noise_threshold;
uniform float blending_factor;
uniform vec4 clipping_plane;

layout(location = 0) out vec4 fragColor;

const vec4 background = vec4(0.5, 0.5, 0.5, 1.0);

vec4 premultiplied(vec4 c)
{
    return vec4(c.rgb * c.a, c.a);
}

void main()
{
    vec3 entry = texture(frontface_fbo, TexCoord).xyz;
    vec3 exit = texture(backface_fbo, TexCoord).xyz;
    if (entry == exit) {
        fragColor = background;
        return;
    }

    vec3 dims = vec3(float(width), float(height), float(depth));
    float rayLength = length((exit - entry) * dims);
    float samples = (steps_mode == 0) ? 2.0 * rayLength : float(steps_mode);
    if (!(samples > 0.0)) {
        fragColor = background;
        return;
    }
    vec3 stepVector = (exit - entry) / samples;
    bool planeActive = any(notEqual(clipping_plane, vec4(0.0)));

    vec3 colour = vec3(0.0);
    float alpha = 0.0;
    bool hit = false;
    for (int i = 0; float(i) < samples; ++i) {
        vec3 p = entry + float(i) * stepVector;
        if (dot(clipping_plane.xyz, p) + clipping_plane.w > 0.0)
            continue;
        float r = texture(ref_volumetexture, p).r;
        if (!hit && r >= noise_threshold)
            hit = true;
        if (!hit)
            continue;

        vec4 refColour = premultiplied(texture(ref_transferfunction, r));
        vec4 q = inv_registration_matrix * vec4(p * ref_phyDimensions.xyz, 1.0);
        vec3 floatPosition = q.xyz / float_phyDimensions.xyz;
        float f = texture(float_volumetexture, floatPosition).r;
        vec4 floatColour = premultiplied(texture(float_transferfunction, f));
        vec4 fused = (1.0 - blending_factor) * floatColour + blending_factor * refColour;

        if (planeActive) {
            fragColor = vec4(fused.rgb, 1.0);
            return;
        }
        colour = (1.0 - alpha) * fused.rgb + alpha * colour;
        alpha = alpha + (1.0 - alpha) * fused.a;
        if (alpha >= 0.8) {
            fragColor = vec4(colour, 1.0);
            return;
        }
    }
    fragColor = alpha == 0.0 ? background : vec4(colour, 1.0);
}
