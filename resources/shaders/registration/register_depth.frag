#version 330 core

// Depth of the first sample above the noise threshold along the viewing
// direction, written to all three channels; (1, 1, 1) when the ray finds none.
in vec3 corner;

uniform mat4 viewMatrix;
uniform mat4 projMatrix;
uniform mat4 viewMatrixInv;
uniform vec2 fparam; // march step, noise threshold
uniform vec4 scaleFactors;
uniform sampler3D VOLUME;

layout(location = 0) out vec4 fragColor;

void main()
{
    vec3 s = scaleFactors.xyz;
    vec3 start = corner * s;
    vec3 direction = normalize((viewMatrixInv * vec4(0.0, 0.0, -1.0, 0.0)).xyz);
    fragColor = vec4(1.0);
    for (float t = 0.0; t <= 1.0; t += fparam.x) {
        vec3 p = start + t * direction;
        vec3 q = p / s;
        if (all(greaterThanEqual(q, vec3(0.0))) && all(lessThanEqual(q, vec3(1.0))) &&
            texture(VOLUME, q).r > fparam.y) {
            float d = ((projMatrix * viewMatrix * vec4(p, 1.0)).z + 1.0) * 0.5;
            fragColor = vec4(d, d, d, 1.0);
            return;
        }
    }
}
