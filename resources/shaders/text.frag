#version 330 core

in vec2 gTexCoord;

uniform sampler2D Sampler;
uniform vec4 TextColor;

out vec4 FragColor;

void main()
{
    // The atlas's red channel is the glyph coverage.
    FragColor = vec4(TextColor.rgb, texture(Sampler, gTexCoord).r * TextColor.a);
}
