#version 330 core

// One point per character: its code, its place in its label and the label
// go on to the geometry shader, which builds the quad in label space.
in int Character;
in int Index;
in int Label;

flat out int vCharacter;
flat out int vIndex;
flat out int vLabel;

void main()
{
    vCharacter = Character;
    vIndex = Index;
    vLabel = Label;
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
