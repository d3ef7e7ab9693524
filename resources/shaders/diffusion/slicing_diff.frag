#version 330 core

// Slice of a diffusion volume or map: the density looked up in the transfer
// function, opaque.

in vec3 vTexCoord;

uniform sampler3D volumetexture;
uniform sampler1D transferfunction;

layout(location = 0) out vec4 color;

void main()
{
    float density = texture(volumetexture, vTexCoord).r;
    color = vec4(texture(transferfunction, density).rgb, 1.0);
}
