#version 330 core

// Plane lines of the slice views.

in vec3 position;

uniform mat4 mvp_matrix;

void main()
{
    gl_Position = mvp_matrix * vec4(position, 1.0);
}
