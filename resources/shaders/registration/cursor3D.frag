#version 330 core

// 3D cursor segments, faint where the volume surface lies in front of them.
in vec4 clipPosition;

uniform sampler2D depthmap;

layout(location = 0) out vec4 fragColor;

void main()
{
    vec3 ndc = clipPosition.xyz / clipPosition.w;
    float surface = texture(depthmap, ndc.xy * 0.5 + 0.5).r;
    float hidden = (ndc.z * 0.5 + 0.5) > surface ? 1.0 : 0.0;
    fragColor = vec4(1.0, 0.0, 0.0, 1.0 - 0.7 * hidden);
}
