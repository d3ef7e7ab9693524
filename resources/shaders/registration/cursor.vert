#version 330 core

// Cursor bars given in normalised device coordinates.
layout(location = 0) in vec3 position;

void main()
{
    gl_Position = vec4(position, 1.0);
}
