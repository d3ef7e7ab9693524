#version 330 core

in vec4 boxColor;

layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = boxColor;
}
