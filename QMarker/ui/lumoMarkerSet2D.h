#ifndef LUMO_MARKER_SET_2D_H
#define LUMO_MARKER_SET_2D_H

#include "QMarker/ui/lumoMarkerSetBase.h"

#include <glm/glm.hpp>

class lumoPrimitiveDisc;

// Markers of one 2D view: discs of 12 triangles lying in the view's plane
// with their labels. Positions are held in the view's axes.
class lumoMarkerSet2D : public lumoMarkerSetBase<lumoPrimitiveDisc>
{
public:
    lumoMarkerSet2D() = default;

    // Needs the current GL context.
    void initialize();

    // Disc size of one marker; its label takes the same scale.
    void setSize(int index, float size);

    // A volume-space position in the axes of the view of this orientation
    // (0 axial, 1 sagittal, 2 coronal); neurological order mirrors the
    // view's first axis.
    static glm::vec3 toViewAxes(const glm::vec3& position, int orientation, int voxelOrder);

    // Point of the current slices from the sagittal, coronal and axial
    // slice fractions and the volume's scale factors:
    // ((2 fS - 1) sx, (2 fC - 1) sy, (2 fA - 1) sz).
    static glm::vec3 slicePoint(float fractionSagittal, float fractionCoronal, float fractionAxial,
                                const glm::vec3& scaleFactors);
    // The slice plane of a view through that point: sagittal x = p.x,
    // coronal y = -p.y, axial z = p.z.
    static glm::vec4 slicePlane(const glm::vec3& slicePoint, int orientation);
    // Radius of the circle in which a marker's sphere of the given radius
    // cuts the view's slice plane; 0 when it does not cut it.
    static float sliceSectionSize(const glm::vec3& position, float radius, const glm::vec3& slicePoint,
                                  int orientation);
};

#endif
