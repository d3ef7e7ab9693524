#version 330 core

layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

flat in int vCharacter[];
flat in int vIndex[];
flat in int vLabel[];

// Six texels per label from FirstLabel on: the four columns of its MVP
// matrix, its colour, then its character half-size (xy) and the centre of
// its first cell (zw).
uniform samplerBuffer Labels;
uniform int FirstLabel;
uniform vec2 CellSize;
uniform vec2 CellOffset;

out vec2 gTexCoord;
flat out vec4 gColor;

void main()
{
    int base = 6 * (vLabel[0] - FirstLabel);
    vec4 color = texelFetch(Labels, base + 4);
    // A hidden label adds nothing.
    if (color.a <= 0.0)
        return;
    mat4 MVP = mat4(texelFetch(Labels, base), texelFetch(Labels, base + 1), texelFetch(Labels, base + 2),
                    texelFetch(Labels, base + 3));
    vec4 place = texelFetch(Labels, base + 5);
    vec2 RenderSize = place.xy;
    vec2 RenderOrigin = place.zw;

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

    gColor = color;
    gTexCoord = vec2(S0, T1);
    gl_Position = MVP * (P - U - V);
    EmitVertex();
    gColor = color;
    gTexCoord = vec2(S1, T1);
    gl_Position = MVP * (P + U - V);
    EmitVertex();
    gColor = color;
    gTexCoord = vec2(S0, T0);
    gl_Position = MVP * (P - U + V);
    EmitVertex();
    gColor = color;
    gTexCoord = vec2(S1, T0);
    gl_Position = MVP * (P + U + V);
    EmitVertex();
    EndPrimitive();
}
