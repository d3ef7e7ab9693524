/*
 * Keeps the width and height of each bar as two lists of scale matrices beside the colours. The
 * add methods hand the base class one callback that builds the square and one that fills these
 * lists; applyFactors later multiplies both entries into the instance's matrix. The lists must
 * therefore stay as long as the instance count.
 */
#include "primitives/lumoPrimitiveRectangle.h"

namespace
{
glm::mat4 widthMatrix(float w)
{
    // The unscaled square is 2 wide, so w = 0.5 gives a bar 1 unit wide.
    return lumoScaleMatrix(glm::vec3(w, 1.0f, 1.0f));
}

glm::mat4 heightMatrix(float h)
{
    return lumoScaleMatrix(glm::vec3(1.0f, h, 1.0f));
}
}

lumoPrimitiveRectangle::lumoPrimitiveRectangle()
    : lumoQuadFanShape(":/primitive_object_vert", ":/primitive_object_frag")
{
}

lumoPrimitiveRectangle::~lumoPrimitiveRectangle() = default;

void lumoPrimitiveRectangle::makeRectangle()
{
    assignGeometry(lumoMakeQuadGeometry(lumoQuadCorners()));
}

// The buffers are sized only in initialize: the count is final by then.
void lumoPrimitiveRectangle::addRectanglesDefaultForAll(uint16_t count, float width, float height,
                                                        const glm::vec4& color)
{
    replaceInstances(
        count, [this] { makeRectangle(); },
        [&] {
            // Sized from m_numInstances, so the base must have set the new count before it runs
            // this callback.
            m_colors.assign(m_numInstances, color);
            m_widths.assign(m_numInstances, widthMatrix(width));
            m_heights.assign(m_numInstances, heightMatrix(height));
        },
        false);
}

void lumoPrimitiveRectangle::addInstance(float width, float height, const glm::vec4& color)
{
    appendInstance(
        [this] { makeRectangle(); },
        [&] {
            m_colors.push_back(color);
            m_widths.push_back(widthMatrix(width));
            m_heights.push_back(heightMatrix(height));
        },
        false);
}

void lumoPrimitiveRectangle::setWidth(uint32_t index, float w) { setAt(m_widths, index, widthMatrix(w)); }
void lumoPrimitiveRectangle::setWidthForAll(float w) { lumoSetAll(m_widths, m_numInstances, widthMatrix(w)); }
void lumoPrimitiveRectangle::setHeight(uint32_t index, float h) { setAt(m_heights, index, heightMatrix(h)); }
void lumoPrimitiveRectangle::setHeightForAll(float h) { lumoSetAll(m_heights, m_numInstances, heightMatrix(h)); }
