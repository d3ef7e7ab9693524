/*
 * Feeds one disc of separate triangles to the instanced marker base; the first add call builds the
 * geometry, and later ones ignore n.
 */
#include "primitives/lumoPrimitiveDisc.h"

#include <iostream>

lumoPrimitiveDisc::lumoPrimitiveDisc() : lumoInstancedMarkers(":/primitive_object_vert", ":/primitive_object_frag") {}

lumoPrimitiveDisc::~lumoPrimitiveDisc() = default;

void lumoPrimitiveDisc::makeDisc(uint16_t n)
{
    // Each segment takes three vertices: 21845 * 3 = 65535 is the last count that fits 16 bits.
    if (n > 21845)
        std::cerr << "lumoPrimitiveDisc::makeDisc -> Too many segments: " << n << std::endl;
    setGeometry(lumoDiscGeometry(n));
}

void lumoPrimitiveDisc::addDisc(float size, uint16_t n, const glm::vec4& color)
{
    if (!geometryMade()) {
        makeDisc(n);
        updateGeometryBuffers();
    }
    addInstance(size, color);
}

void lumoPrimitiveDisc::addDiscsDefaultForAll(uint16_t count, float size, uint16_t n, const glm::vec4& color)
{
    if (!geometryMade()) {
        makeDisc(n);
        updateGeometryBuffers();
    }
    replaceAll(count, size, color);
}
