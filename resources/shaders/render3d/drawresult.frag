#version 330 core

in vec2 TexCoord;

uniform sampler2D raycast_fbo;

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = texture(raycast_fbo, TexCoord);
}
