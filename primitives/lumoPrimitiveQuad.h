#ifndef LUMO_PRIMITIVE_QUAD_H
#define LUMO_PRIMITIVE_QUAD_H

#include <cstdint>
#include <vector>

#include "primitives/lumoQuadShape.h"

// Instanced square of side 2 in the XY plane, drawn as one instanced triangle
// fan (or points in mode 2). Each instance has its own colour, size (s, s, 1)
// and transforms; the matrix of instance i is
//   modelView * gT * gR * gS * T * R * S * size.
// Order: setShaderProgram, initialize, addQuadsDefaultForAll/addInstance
// (they upload), then per frame bindProgram ... render ... releaseProgram.
// Texture units from the first unit b: colours b, matrices b + 1, front depth
// b + 2, back depth b + 3, image b + 4.
class lumoPrimitiveQuad : public lumoQuadShape<uint32_t, std::vector, std::vector, true>
{
public:
    lumoPrimitiveQuad();
    ~lumoPrimitiveQuad();
    lumoPrimitiveQuad(const lumoPrimitiveQuad&) = delete;
    lumoPrimitiveQuad& operator=(const lumoPrimitiveQuad&) = delete;
};

#endif
