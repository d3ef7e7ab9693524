/*
 * Builds the spheres and labels of a 3D marker set; setSize changes one sphere and leaves its
 * label's scale as it is.
 */
#include "QMarker/ui/lumoMarkerSet3D.h"

#include "primitives/lumoPrimitiveSphere.h"

void lumoMarkerSet3D::initialize()
{
    m_labelOffset = glm::vec3(0.5f * m_radius, 0.0f, 0.0f);
    m_shape->makeSphere(12, 12);
    m_shape->initialize();
    initializeLabels();
}

lumoMarker lumoMarkerSet3D::getMarker(int index) const
{
    return validIndex(index) ? m_markers[index] : lumoMarker();
}

void lumoMarkerSet3D::setSize(int index, float size)
{
    m_shape->setSize(static_cast<uint32_t>(index), size);
}
