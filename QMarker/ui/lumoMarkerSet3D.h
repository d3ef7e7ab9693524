#ifndef LUMO_MARKER_SET_3D_H
#define LUMO_MARKER_SET_3D_H

#include "QMarker/ui/lumoMarkerSetBase.h"

class lumoPrimitiveSphere;

// Markers of a 3D view: spheres of the set's radius with their labels.
class lumoMarkerSet3D : public lumoMarkerSetBase<lumoPrimitiveSphere>
{
public:
    lumoMarkerSet3D() = default;

    // Needs the current GL context.
    void initialize();

    lumoMarker getMarker(int index) const;
    using lumoMarkerSetBase<lumoPrimitiveSphere>::getMarker;

    // Size of one sphere.
    void setSize(int index, float size);
};

#endif
