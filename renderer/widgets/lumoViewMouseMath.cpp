/*
 * Computes the quaternion and matrix steps for the view widgets' mouse tools. The functions keep
 * no state: callers own the accumulated quaternion and matrices, pass in drag distances and
 * multiply the returned matrices themselves. A false result means the step must not be applied.
 */
#include "renderer/widgets/lumoViewMouseMath.h"

#include <cmath>
#include <limits>

namespace lumoViewMouse {

float roundPixel(float v) { return std::floor(v + 0.5f); }

glm::mat4 rotationMatrix(const glm::quat &q)
{
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    glm::mat4 m(1.0f);
    // glm stores columns, so m[0] is the first column. A quarter turn about z (w = z = 0.7071)
    // gives (0, 1, 0) here, which sends x to y.
    m[0] = glm::vec4(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f);
    m[1] = glm::vec4(2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f);
    m[2] = glm::vec4(2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f);
    m[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    return m;
}

namespace {

bool applyStep(const glm::vec3 &axis, glm::quat &current, const glm::quat &previous)
{
    // No direction: no step (nudging w without normalising would shear the view).
    (void)previous;
    if (!std::isfinite(axis.x) || !std::isfinite(axis.y) || !std::isfinite(axis.z))
        return false;
    const glm::quat step(kCosHalfStep, kSinHalfStep * axis.x, kSinHalfStep * axis.y, kSinHalfStep * axis.z);
    // Multiplying on the left turns about the fixed screen axes, not the object's own. Normalising
    // stops rounding errors from building up, which rotationMatrix would show as scaling.
    current = glm::normalize(step * current);
    return true;
}

// NaN fails the finite test in applyStep, so passing it means "no step".
const float kNoAxis = std::numeric_limits<float>::quiet_NaN();

} // namespace

bool rotationStep3D(float dx, float dy, glm::quat &current, const glm::quat &previous)
{
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0f))
        return applyStep(glm::vec3(kNoAxis), current, previous);
    // The axis is perpendicular to the drag: (3, 4) has length 5 and gives (0.8, 0.6, 0). Length
    // affects only the direction's scale, not the angle.
    glm::vec3 axis(dy / length, dx / length, 0.0f);
    axis = glm::normalize(axis);
    return applyStep(axis, current, previous);
}

bool rotationStep2D(float dx, glm::quat &current, const glm::quat &previous)
{
    if (dx == 0.0f || !std::isfinite(dx))
        return applyStep(glm::vec3(kNoAxis), current, previous);
    return applyStep(glm::vec3(0.0f, 0.0f, dx > 0.0f ? 1.0f : -1.0f), current, previous);
}

glm::mat4 translationStep3D(float dx, float dy) { return translationStep(dx / 100.0f, -dy / 100.0f); }

bool zoomFactor3D(float dy, float &factor)
{
    factor = dy / 500.0f + 1.0f;
    // A factor of 0 would collapse the view: only positive factors zoom.
    return factor > 0.0f;
}

bool zoomFactor2D(float uy, float anchorY, float &factor)
{
    // A distance of 2 gives 1.5; -4 gives 0 and is refused. The factor is written either way, so
    // check the result first.
    factor = 0.25f * (uy - anchorY) + 1.0f;
    return factor > 0.0f;
}

glm::mat4 scaleStep(float factor)
{
    glm::mat4 m(1.0f);
    m[0][0] = factor;
    m[1][1] = factor;
    m[2][2] = factor;
    return m;
}

glm::mat4 translationStep(float x, float y)
{
    glm::mat4 m(1.0f);
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = 0.0f;
    m[3][3] = 1.0f;
    return m;
}

} // namespace lumoViewMouse
