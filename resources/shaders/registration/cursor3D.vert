#version 330 core

// Segments of the 3D cursor.
layout(location = 0) in vec3 position;

uniform mat4 mvp_matrix;

out vec4 clipPosition;

void main()
{
    clipPosition = mvp_matrix * vec4(position, 1.0);
    gl_Position = clipPosition;
}
