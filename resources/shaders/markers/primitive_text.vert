#version 330 core

// One point per character: the code and its index in the label go on to the
// geometry shader, which builds the quad in label space.
in int Character;

uniform mat4 MVP;

flat out int vCharacter;
flat out int vIndex;

void main()
{
    vCharacter = Character;
    vIndex = gl_VertexID;
    gl_Position = MVP * vec4(0.0, 0.0, 0.0, 1.0);
}
