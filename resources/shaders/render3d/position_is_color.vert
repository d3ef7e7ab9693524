#version 330 core

// Proxy box of the ray caster: the colour of a vertex is its texture
// coordinate, so the rasterised faces hold the ray entry or exit points.
layout(location = 0) in vec3 position;

uniform mat4 mvp_matrix;
uniform vec4 scaleFactors;

out vec4 boxColor;

void main()
{
    boxColor = vec4((position + 1.0) * 0.5, 1.0);
    gl_Position = mvp_matrix * (scaleFactors * vec4(position, 1.0));
}
