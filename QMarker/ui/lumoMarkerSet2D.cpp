/*
 * Sets up the disc markers of one slice view and does the geometry of its slice plane. The static
 * functions build on each other: slicePoint turns slice fractions into a point, slicePlane lays
 * the view's plane through such a point, and sliceSectionSize measures a marker's sphere against
 * that plane.
 */
#include "QMarker/ui/lumoMarkerSet2D.h"

#include "QMarker/ui/QTextRenderer.h"
#include "primitives/lumoPrimitiveDisc.h"
#include "renderer/lumoRenderHelpers.h"

void lumoMarkerSet2D::initialize()
{
    m_labelOffset = glm::vec3(0.5f * m_radius, 0.0f, 0.0f);
    m_shape->makeDisc(12);
    m_shape->initialize();
    initializeLabels();
}

void lumoMarkerSet2D::setSize(int index, float size)
{
    m_shape->setSize(static_cast<uint32_t>(index), size);
    m_labels->setScale(index, glm::vec3(size));
}

glm::vec3 lumoMarkerSet2D::toViewAxes(const glm::vec3& position, int orientation, int voxelOrder)
{
    return permuteByOrientation(position, orientation, voxelOrder == 1);
}

glm::vec3 lumoMarkerSet2D::slicePoint(float fractionSagittal, float fractionCoronal, float fractionAxial,
                                      const glm::vec3& scaleFactors)
{
    // Maps fractions from 0 to 1 onto -scale to +scale: 0.5 gives 0, and 0.75 with a scale of 0.8
    // gives 0.4.
    return glm::vec3((2.0f * fractionSagittal - 1.0f) * scaleFactors.x,
                     (2.0f * fractionCoronal - 1.0f) * scaleFactors.y,
                     (2.0f * fractionAxial - 1.0f) * scaleFactors.z);
}

glm::vec4 lumoMarkerSet2D::slicePlane(const glm::vec3& point, int orientation)
{
    glm::vec3 through = point;
    // Coronal planes take y with its sign turned: point.y = 0.3 puts the plane through y = -0.3.
    if (orientation == 2)
        through.y = -point.y;
    return slicePlaneThroughPoint(through, orientation);
}

float lumoMarkerSet2D::sliceSectionSize(const glm::vec3& position, float radius, const glm::vec3& point,
                                        int orientation)
{
    return sphereSectionRadius(slicePlane(point, orientation), position, radius);
}
