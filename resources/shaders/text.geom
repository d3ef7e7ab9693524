#version 330 core

layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

flat in int vCharacter[];
flat in int vIndex[];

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

    vec2 P = vec2(RenderOrigin.x + float(vIndex[0]) * RenderSize.x * 2.0, RenderOrigin.y);
    vec2 U = vec2(RenderSize.x, 0.0);
    vec2 V = vec2(0.0, RenderSize.y);

    gTexCoord = vec2(S0, T1);
    gl_Position = vec4(P - U - V, 0.0, 1.0);
    EmitVertex();
    gTexCoord = vec2(S1, T1);
    gl_Position = vec4(P + U - V, 0.0, 1.0);
    EmitVertex();
    gTexCoord = vec2(S0, T0);
    gl_Position = vec4(P - U + V, 0.0, 1.0);
    EmitVertex();
    gTexCoord = vec2(S1, T0);
    gl_Position = vec4(P + U + V, 0.0, 1.0);
    EmitVertex();
    EndPrimitive();
}
