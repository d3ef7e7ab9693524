#version 330 core

// Box of the background depth passes: positions in [0, s], corners in {0, 1}.
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 texCoord0;

uniform mat4 viewMatrix;
uniform mat4 projMatrix;

out vec3 corner;

void main()
{
    corner = texCoord0;
    gl_Position = projMatrix * viewMatrix * vec4(position, 1.0);
}
