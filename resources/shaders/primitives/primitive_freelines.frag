#version 330 core

// Base colour, optional image colour, then the volume's depth textures:
// with the front depth only, hidden behind the front surface; with both,
// blue and faint behind the back surface, tinted inside the volume, opaque
// in front of it.


in vec2 vTexCoord;
in vec3 vNormal;
uniform vec4 Color;
uniform bool StateTexImage;
uniform sampler2D TextureImage;
uniform bool StateDepthTex;
uniform sampler2D DepthTex;
uniform bool StateDepthTexBack;
uniform sampler2D DepthTexBack;
uniform bool fixedAlpha;

layout(location = 0) out vec4 fcolor;

void main()
{
    vec4 base = Color;
    vec3 rgb = base.rgb;
    float alpha = base.a;

    if (StateTexImage)
        rgb = texture(TextureImage, vTexCoord).rgb;

    float z = gl_FragCoord.z;
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    if (StateDepthTex && !StateDepthTexBack) {
        float d = texelFetch(DepthTex, pixel, 0).r;
        if (d < z - 0.000001)
            alpha = 0.0;
    }
    if (StateDepthTex && StateDepthTexBack) {
        float d = texelFetch(DepthTex, pixel, 0).r;
        float e = texelFetch(DepthTexBack, pixel, 0).r;
        float w = e - d;
        if (e < z - 0.00001) {
            alpha = 0.1;
            rgb = vec3(0.0, 0.0, 1.0);
        } else if (d < z + 0.00001) {
            // Fades with the depth inside the surface; at z = d the ratio
            // has no finite value, so it is held to 0..1.
            float den = 20.0 * (z - d);
            alpha = den > 0.0 ? clamp(w / den, 0.0, 1.0) : 1.0;
            rgb = vec3(0.0, 1.0, 0.0);
        } else {
            alpha = 1.0;
        }
    }

    if (fixedAlpha)
        alpha = 1.0;

    fcolor = vec4(rgb, alpha);
}
