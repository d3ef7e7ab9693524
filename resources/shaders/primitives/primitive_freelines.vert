#version 330 core

// Lines and meshes drawn one item at a time with their own matrix.

layout(location = 0) in vec3 verCoord;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec3 normal;

uniform mat4 ProjectionMatrix;
uniform mat4 ModelViewMatrix;

out vec2 vTexCoord;
out vec3 vNormal;

void main()
{
    gl_Position = ProjectionMatrix * (ModelViewMatrix * vec4(verCoord, 1.0));
    vTexCoord = texCoord;
    vNormal = normal;
}
