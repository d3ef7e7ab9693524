#version 330 core

// Spare fragment stage: the interpolated instance colour, unchanged.

in vec2 vTexCoord;
in vec3 vNormal;
in vec4 vColor;

uniform bool StateTexImage;
uniform sampler2D TextureImage;
uniform bool StateDepthTex;
uniform sampler2D DepthTex;
uniform bool StateDepthTexBack;
uniform sampler2D DepthTexBack;
uniform bool fixedAlpha;

layout(location = 0) out vec4 fcolor;

void main()
{
    fcolor = vColor;
}
