#ifndef LUMO_PRIMITIVE_SEGMENT_H
#define LUMO_PRIMITIVE_SEGMENT_H

#include <cstdint>

#include <QList>
#include <QVector>

#include <glm/glm.hpp>

#include "primitives/lumoColorMatrixShape.h"

// Instanced pair of points (-1, 1, 0) and (1, 1, 0), always drawn as points.
// Each instance has its own colour, size (s, s, 1) and transforms; the
// matrix of instance i is modelView * gT * gR * gS * T * R * S * size.
// Storage in Qt containers; instance count and indices are signed. Adding
// instances builds the geometry but does not upload it: add before
// initialize, or call updateGeometryBuffers once after the first add.
// Texture units from the first unit b: colours b, matrices b + 1, image
// b + 2 (always texture 0), front depth b + 3, back depth b + 4.
class lumoPrimitiveSegment : public lumoSizedInstances<lumoColorMatrixShape<int, QList, QVector>>
{
public:
    lumoPrimitiveSegment();
    ~lumoPrimitiveSegment();
    lumoPrimitiveSegment(const lumoPrimitiveSegment&) = delete;
    lumoPrimitiveSegment& operator=(const lumoPrimitiveSegment&) = delete;

    void render() { renderUntextured(GL_POINTS); }
    void draw() { drawUntextured(GL_POINTS); }

    void addSegmentsDefaultForAll(uint16_t count, float size, const glm::vec4& color);
    void addInstance(float size, const glm::vec4& color);
    void makeSegment();
};

#endif
