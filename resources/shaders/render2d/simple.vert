#version 330 core

// Slice quad: model position and 3D texture coordinate into the volume.

in vec3 position;
in vec3 texCoord;

uniform mat4 mvp_matrix;
uniform vec4 scaleFactors;

out vec3 vTexCoord;

void main()
{
    vTexCoord = texCoord;
    gl_Position = mvp_matrix * vec4(position, 1.0);
}
