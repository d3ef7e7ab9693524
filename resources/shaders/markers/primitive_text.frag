#version 330 core

in vec2 gTexCoord;
flat in vec4 gColor;

uniform sampler2D Sampler;
uniform bool StateDepthTex;
uniform sampler2D DepthTex;
// Declared for the renderer's set-up; the label is not tested against it.
uniform bool StateDepthTexBack;
uniform sampler2D DepthTexBack;

out vec4 FragColor;

void main()
{
    float alpha = gColor.a;
    if (StateDepthTex) {
        // Hidden where the volume's front surface lies in front of the label.
        float depth = texelFetch(DepthTex, ivec2(gl_FragCoord.xy), 0).r;
        if (depth < gl_FragCoord.z - 0.000001)
            alpha = 0.0;
    }
    // The atlas's red channel is the glyph coverage.
    FragColor = vec4(gColor.rgb, texture(Sampler, gTexCoord).r * alpha);
}
