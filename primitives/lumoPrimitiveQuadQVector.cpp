/*
 * Gives the Qt-container quad its constructor and destructor; lumoQuadShape does everything else.
 */
#include "primitives/lumoPrimitiveQuadQVector.h"

lumoPrimitiveQuadQVector::lumoPrimitiveQuadQVector() = default;

lumoPrimitiveQuadQVector::~lumoPrimitiveQuadQVector() = default;
