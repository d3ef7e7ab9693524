#ifndef LUMO_PRIMITIVE_VERTEX_H
#define LUMO_PRIMITIVE_VERTEX_H

#include <cstddef>
#include <glm/glm.hpp>

// The vertex of every overlay shape and of the OBJ reader's meshes:
// 32 bytes, tightly packed floats. Attribute locations: position 0,
// texture coordinate 1, normal 2.
struct lumoPrimitiveVertex
{
    glm::vec3 position;   // byte offset 0
    glm::vec2 texCoord;   // byte offset 12
    glm::vec3 normal;     // byte offset 20
};

static_assert(sizeof(lumoPrimitiveVertex) == 32, "lumoPrimitiveVertex must be 32 bytes");
static_assert(offsetof(lumoPrimitiveVertex, position) == 0, "position at byte 0");
static_assert(offsetof(lumoPrimitiveVertex, texCoord) == 12, "texture coordinate at byte 12");
static_assert(offsetof(lumoPrimitiveVertex, normal) == 20, "normal at byte 20");

#endif
