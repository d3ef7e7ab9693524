#version 330 core

layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

flat in int vCharacter[];
flat in int vIndex[];

uniform mat4 MVP;
uniform vec2 CellSize;
uniform vec2 CellOffset;
uniform vec2 RenderSize;
uniform vec2 RenderOrigin;

out vec2 gTexCoord;

void main()
{
    // Characters 32..127 sit in 16 columns, the first row at the bottom of
    // the atlas; anything else maps to the cell after the last one.
    int letter = clamp(vCharacter[0] - 32, 0, 96);
    int row = letter / 16 + 1;
    int column = letter % 16;

    float S0 = CellOffset.x + CellSize.x * float(column);
    float T0 = CellOffset.y + 1.0 - CellSize.y * float(row);
    float S1 = S0 + CellSize.x - CellOffset.x;
    float T1 = T0 + CellSize.y;

    vec4 P = vec4(RenderOrigin.x + float(vIndex[0]) * RenderSize.x * 2.0, RenderOrigin.y, 0.0, 1.0);
    vec4 U = vec4(RenderSize.x, 0.0, 0.0, 0.0);
    vec4 V = vec4(0.0, RenderSize.y, 0.0, 0.0);

    gTexCoord = vec2(S0, T1);
    gl_Position = MVP * (P - U - V);
    EmitVertex();
    gTexCoord = vec2(S1, T1);
    gl_Position = MVP * (P + U - V);
    EmitVertex();
    gTexCoord = vec2(S0, T0);
    gl_Position = MVP * (P - U + V);
    EmitVertex();
    gTexCoord = vec2(S1, T0);
    gl_Position = MVP * (P + U + V);
    EmitVertex();
    EndPrimitive();
}
