/*
 * Builds the sphere mesh on demand and leaves the instances to the base class. One mesh serves
 * every instance, so the add methods build it just when none is made, then add or replace
 * instances.
 */
#include "primitives/lumoPrimitiveSphere.h"

#include <iostream>

lumoPrimitiveSphere::lumoPrimitiveSphere() : lumoInstancedMarkers(":/primitive_sphere_vert", ":/primitive_sphere_frag") {}

lumoPrimitiveSphere::~lumoPrimitiveSphere() = default;

void lumoPrimitiveSphere::makeSphere(uint16_t stacks, uint16_t slices)
{
    // The message does not end the call: setGeometry still runs, so refused counts also replace a
    // mesh built earlier.
    if (!lumoSphereCountsFit(stacks, slices))
        std::cerr << "lumoPrimitiveSphere::makeSphere -> Invalid stacks or slices: " << stacks << " x "
                  << slices << std::endl;
    setGeometry(lumoSphereGeometry(stacks, slices));
}

void lumoPrimitiveSphere::addSphere(float size, uint16_t stacks, uint16_t slices, const glm::vec4& color)
{
    if (!geometryMade()) {
        makeSphere(stacks, slices);
        updateGeometryBuffers();
    }
    addInstance(size, color);
}

void lumoPrimitiveSphere::addSpheresDefaultForAll(uint16_t count, float size, uint16_t stacks, uint16_t slices,
                                                  const glm::vec4& color)
{
    if (!geometryMade()) {
        makeSphere(stacks, slices);
        updateGeometryBuffers();
    }
    replaceAll(count, size, color);
}
