/*
 * Gives the std::vector quad its constructor and destructor; lumoQuadShape does everything else.
 */
#include "primitives/lumoPrimitiveQuad.h"

lumoPrimitiveQuad::lumoPrimitiveQuad() = default;

lumoPrimitiveQuad::~lumoPrimitiveQuad() = default;
