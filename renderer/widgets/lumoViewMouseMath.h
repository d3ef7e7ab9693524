#ifndef LUMO_VIEW_MOUSE_MATH_H
#define LUMO_VIEW_MOUSE_MATH_H

#include <Qt>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

// Mouse-tool steps of the view widgets, without OpenGL or widgets.
namespace lumoViewMouse {

// cos 1.5 and sin 1.5 degrees: each rotation step turns by 3 degrees.
constexpr float kCosHalfStep = 0.99965733f;
constexpr float kSinHalfStep = 0.026176948f;

// Nearest whole pixel, halves upward (2.5 -> 3, -2.5 -> -2).
float roundPixel(float v);

// Rotation matrix of a quaternion (w, x, y, z), not normalised first.
glm::mat4 rotationMatrix(const glm::quat &q);

// 3D rotation step for a drag (dx, dy): q = step x current. False, with
// current = previous and w raised by 0.001, for a drag of length 0.
bool rotationStep3D(float dx, float dy, glm::quat &current, const glm::quat &previous);
// 2D rotation step about the screen's z axis by the sign of dx; a drag
// without horizontal motion behaves as a drag of length 0 above.
bool rotationStep2D(float dx, glm::quat &current, const glm::quat &previous);

// 3D translation step: (dx / 100, -dy / 100, 0).
glm::mat4 translationStep3D(float dx, float dy);
// 3D zoom factor dy / 500 + 1; false unless positive (step ignored).
bool zoomFactor3D(float dy, float &factor);
// 2D zoom factor 0.25 (uy - anchor y) + 1; false unless positive.
bool zoomFactor2D(float uy, float anchorY, float &factor);
glm::mat4 scaleStep(float factor);
glm::mat4 translationStep(float x, float y);

// The button that drives the mouse tool: taken from a press when the one
// before is no longer held, dropped once a release leaves it up.
inline Qt::MouseButton toolButtonAfterPress(Qt::MouseButton current, Qt::MouseButton pressed, Qt::MouseButtons held)
{
    return (current != Qt::NoButton && (held & current)) ? current : pressed;
}

inline Qt::MouseButton toolButtonAfterRelease(Qt::MouseButton current, Qt::MouseButtons held)
{
    return (held & current) ? current : Qt::NoButton;
}

// A move steps the tool only while the button that started it is held.
inline bool toolButtonHeld(Qt::MouseButton tool, Qt::MouseButtons held)
{
    return tool != Qt::NoButton && (held & tool);
}

} // namespace lumoViewMouse

#endif // LUMO_VIEW_MOUSE_MATH_H
