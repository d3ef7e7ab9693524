#ifndef LUMO_PRIMITIVE_SPHERE_H
#define LUMO_PRIMITIVE_SPHERE_H

#include <cstdint>

#include <QList>
#include <glm/glm.hpp>

#include "primitives/lumoInstancedMarkers.h"

// Many spheres of radius 1 drawn in one instanced GL_TRIANGLES call, each
// instance with its own colour, size, transforms and visibility flag
// (a hidden instance is drawn with alpha 0). Units from the first unit b:
// visibility b, colours b + 1, matrices b + 2, depth textures b + 3 and
// b + 4, texture image b + 5.
//
// Order: construct, setShaderProgram, makeSphere, initialize, then any
// sequence of additions, setters and removals; per frame bindProgram,
// setFirstTextureUnit, setMatrices, render, releaseProgram.
class lumoPrimitiveSphere : public lumoInstancedMarkers
{
public:
    lumoPrimitiveSphere();
    ~lumoPrimitiveSphere();
    lumoPrimitiveSphere(const lumoPrimitiveSphere&) = delete;
    lumoPrimitiveSphere& operator=(const lumoPrimitiveSphere&) = delete;

    // Builds stacks x slices vertices and 6 (stacks - 1)(slices - 1)
    // indices and marks the geometry built; uploads nothing. Fewer than 2
    // stacks or slices, or counts beyond 16 bits, give no geometry and a
    // message.
    void makeSphere(uint16_t stacks, uint16_t slices);
    // As addInstance, after building (and uploading, once initialised) the
    // geometry when none is built yet; stacks and slices are ignored after.
    void addSphere(float size, uint16_t stacks, uint16_t slices, const glm::vec4& color);
    // Replaces all instances by `count` shown ones.
    void addSpheresDefaultForAll(uint16_t count, float size, uint16_t stacks, uint16_t slices,
                                 const glm::vec4& color);

    int getNumTextureImages() const { return numTextureImages(); }
    bool getStateTextureImage() const { return stateTexImage(); }
};

#endif
