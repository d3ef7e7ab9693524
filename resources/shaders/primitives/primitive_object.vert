#version 330 core

// Instanced overlay shapes: the instance's model-view matrix (four columns)
// and colour come from buffer textures indexed by the instance number.

layout(location = 0) in vec3 verCoord;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec3 normal;

uniform mat4 ProjectionMatrix;
uniform samplerBuffer modelViewMatrixTexture;
uniform samplerBuffer colorTexture;

out vec2 vTexCoord;
out vec3 vNormal;
out vec4 vColor;

void main()
{
    int i = gl_InstanceID;
    mat4 modelView = mat4(texelFetch(modelViewMatrixTexture, 4 * i),
                          texelFetch(modelViewMatrixTexture, 4 * i + 1),
                          texelFetch(modelViewMatrixTexture, 4 * i + 2),
                          texelFetch(modelViewMatrixTexture, 4 * i + 3));
    gl_Position = ProjectionMatrix * (modelView * vec4(verCoord, 1.0));
    vColor = texelFetch(colorTexture, i);
    vTexCoord = texCoord;
    vNormal = normal;
}
