#ifndef LUMO_PRIMITIVE_QUAD_QVECTOR_H
#define LUMO_PRIMITIVE_QUAD_QVECTOR_H

#include <QList>
#include <QVector>

#include "primitives/lumoQuadShape.h"

// The quad (lumoPrimitiveQuad) on Qt containers; instance count and indices
// are signed. Adding instances builds the geometry but does not upload it:
// add before initialize, or call updateGeometryBuffers once after the first
// add. Texture units from the first unit b: colours b, matrices b + 1, front
// depth b + 2, back depth b + 3, image b + 4.
class lumoPrimitiveQuadQVector : public lumoQuadShape<int, QList, QVector, false>
{
public:
    lumoPrimitiveQuadQVector();
    ~lumoPrimitiveQuadQVector();
    lumoPrimitiveQuadQVector(const lumoPrimitiveQuadQVector&) = delete;
    lumoPrimitiveQuadQVector& operator=(const lumoPrimitiveQuadQVector&) = delete;
};

#endif
