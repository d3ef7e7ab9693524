#version 330 core

// One point per character: the code and its index in the line go on to the
// geometry shader, which builds the quad.
in int Character;

flat out int vCharacter;
flat out int vIndex;

void main()
{
    vCharacter = Character;
    vIndex = gl_VertexID;
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
