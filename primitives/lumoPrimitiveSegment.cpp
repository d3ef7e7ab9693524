/*
 * Supplies the two-point geometry and the per-instance values of the segment. Both add methods
 * pass the base class a geometry callback and a callback that fills colours and sizes, so the
 * instance bookkeeping stays in the base.
 */
#include "primitives/lumoPrimitiveSegment.h"

#include "primitives/lumoPrimitiveGeometry.h"

lumoPrimitiveSegment::lumoPrimitiveSegment() : lumoSizedInstances(":/geometry_vert", ":/geometry_frag") {}

lumoPrimitiveSegment::~lumoPrimitiveSegment() = default;

void lumoPrimitiveSegment::makeSegment()
{
    assignGeometry(lumoMakeSegmentGeometry());
}

void lumoPrimitiveSegment::addSegmentsDefaultForAll(uint16_t count, float size, const glm::vec4& color)
{
    replaceInstances(count, [this] { makeSegment(); }, [&] { resetColorsAndSizes(color, size); });
}

void lumoPrimitiveSegment::addInstance(float size, const glm::vec4& color)
{
    appendInstance([this] { makeSegment(); }, [&] { addColorAndSize(color, size); });
}
