#ifndef LUMO_PRIMITIVE_DISC_H
#define LUMO_PRIMITIVE_DISC_H

#include <cstdint>

#include <QList>
#include <glm/glm.hpp>

#include "primitives/lumoInstancedMarkers.h"

// Many flat discs of radius 1 in the XY plane drawn in one instanced
// GL_TRIANGLES call: the sphere's instances, flags, units and operations
// with a disc of n separate triangles as geometry.
class lumoPrimitiveDisc : public lumoInstancedMarkers
{
public:
    lumoPrimitiveDisc();
    ~lumoPrimitiveDisc();
    lumoPrimitiveDisc(const lumoPrimitiveDisc&) = delete;
    lumoPrimitiveDisc& operator=(const lumoPrimitiveDisc&) = delete;

    // Builds 3n vertices and indices (n triangles) and marks the geometry
    // built; uploads nothing. n above 21845 gives no geometry and a message.
    void makeDisc(uint16_t n);
    void addDisc(float size, uint16_t n, const glm::vec4& color);
    void addDiscsDefaultForAll(uint16_t count, float size, uint16_t n, const glm::vec4& color);

    int getNumTextureImages() const { return numTextureImages(); }
    bool getStateTextureImage() const { return stateTexImage(); }
};

#endif
