#version 330 core

// Fused slice: the reference colour at the texture coordinate, the floating
// colour where the inverse registration matrix puts that point, mixed with
// the reference weight.
in vec3 vTexCoord;

uniform sampler1D ref_transferfunction;
uniform sampler3D ref_volumetexture;
uniform sampler1D float_transferfunction;
uniform sampler3D float_volumetexture;
uniform vec4 ref_phyDimensions;
uniform vec4 float_phyDimensions;
uniform float blending_factor;
uniform mat4 inv_registration_matrix;

layout(location = 0) out vec4 fragColor;

void main()
{
    float r = texture(ref_volumetexture, vTexCoord).r;
    vec4 refColour = vec4(texture(ref_transferfunction, r).rgb, 1.0);
    vec4 p = vec4(ref_phyDimensions.xyz * vTexCoord, 1.0);
    vec4 q = (inv_registration_matrix * p) / vec4(float_phyDimensions.xyz, 1.0);
    vec4 floatColour = texture(float_transferfunction, texture(float_volumetexture, q.xyz).r);
    fragColor = vec4(mix(floatColour, refColour, blending_factor).rgb, 1.0);
}
