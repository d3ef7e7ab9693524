#ifndef LUMO_PRIMITIVE_RECTANGLE_H
#define LUMO_PRIMITIVE_RECTANGLE_H

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "primitives/lumoQuadShape.h"

// Instanced square of side 2 in the XY plane with a width and a height per
// instance (thin bars), drawn as one instanced triangle fan (points in mode
// 2). The matrix of instance i is
//   modelView * gT * gR * gS * T * R * S * height * width.
// Order: setShaderProgram (optional; else the primitive object pair),
// addRectanglesDefaultForAll with the final count, setters, initialize
// (uploads everything once), then per frame bindProgram ... render ...
// releaseProgram. The instance count must not change after initialize.
// Texture units from the first unit b: colours b, matrices b + 1, front depth
// b + 2, back depth b + 3, image b + 4.
class lumoPrimitiveRectangle : public lumoQuadFanShape<uint32_t, std::vector>
{
public:
    lumoPrimitiveRectangle();
    ~lumoPrimitiveRectangle();
    lumoPrimitiveRectangle(const lumoPrimitiveRectangle&) = delete;
    lumoPrimitiveRectangle& operator=(const lumoPrimitiveRectangle&) = delete;

    void addRectanglesDefaultForAll(uint16_t count, float width, float height, const glm::vec4& color);
    void addInstance(float width, float height, const glm::vec4& color);
    void makeRectangle();

    void setWidth(uint32_t index, float w);
    void setWidthForAll(float w);
    void setHeight(uint32_t index, float h);
    void setHeightForAll(float h);

private:
    glm::mat4 applyFactors(const glm::mat4& local, int i) const override
    {
        return local * m_heights[size_t(i)] * m_widths[size_t(i)];
    }

    std::vector<glm::mat4> m_widths;
    std::vector<glm::mat4> m_heights;
};

#endif
