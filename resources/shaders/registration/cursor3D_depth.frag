#version 330 core

// Depth of the first sample above the threshold along the ray from the box
// face, for the 3D cursor pass.
in vec4 boxColor;

uniform mat4 mvp_matrix;
uniform vec4 scaleFactors;
uniform mat4 viewMatrixInv;
uniform vec2 fparam; // march step, threshold
uniform sampler1D transferfunction;
uniform sampler3D volumetexture;

layout(location = 0) out vec4 fragColor;

void main()
{
    vec3 direction = normalize((viewMatrixInv * vec4(0.0, 0.0, -1.0, 0.0)).xyz);
    vec3 p = boxColor.xyz;
    fragColor = vec4(1.0);
    for (float t = 0.0; t <= 2.0; t += fparam.x) {
        vec3 q = p + t * direction * 0.5;
        if (any(lessThan(q, vec3(0.0))) || any(greaterThan(q, vec3(1.0))))
            break;
        if (texture(transferfunction, texture(volumetexture, q).r).a > fparam.y) {
            vec4 c = mvp_matrix * (scaleFactors * vec4(q * 2.0 - 1.0, 1.0));
            float d = c.z / c.w * 0.5 + 0.5;
            fragColor = vec4(d, d, d, 1.0);
            return;
        }
    }
}
