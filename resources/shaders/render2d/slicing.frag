#version 330 core

// Opaque slice: the normalised density looked up in the transfer function.

in vec3 vTexCoord;

uniform sampler3D volumetexture;
uniform sampler1D transferfunction;

layout(location = 0) out vec4 fragColor;

void main()
{
    float density = texture(volumetexture, vTexCoord).r;
    vec4 colour = texture(transferfunction, density);
    fragColor = vec4(colour.rgb, 1.0);
}
