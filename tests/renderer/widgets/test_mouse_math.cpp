// Mouse-tool steps of the view widgets without OpenGL.

#include "renderer/widgets/lumoViewMouseMath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lumoViewMouse;

namespace {

// Angle (degrees) and axis of a unit quaternion.
float angleOf(const glm::quat &q) { return 2.0f * std::acos(std::min(1.0f, q.w)) * 180.0f / 3.14159265f; }

} // namespace

// Halves go towards positive infinity, not away from zero: -2.5 becomes -2, where std::round would
// give -3.
TEST(ViewMouseMath, RoundPixelTakesHalvesUpward)
{
    const float cases[][2] = {{2.5f, 3.0f}, {-2.5f, -2.0f}, {2.49f, 2.0f}, {-2.51f, -3.0f}, {7.0f, 7.0f}};
    for (const auto &c : cases)
        EXPECT_EQ(roundPixel(c[0]), c[1]) << c[0];
}

// The axis is (dy, dx, 0) scaled to unit length, so a drag of (3, 4) turns about (0.8, 0.6, 0).
// Drag length has no effect on the angle: 10 and 100 pixels both give 3 degrees.
TEST(ViewMouseMath, RotationStep3DTurnsThreeDegreesPerEvent)
{
    struct Case { float dx, dy; glm::vec3 axis; };
    const Case cases[] = {
        {10, 0, {0, 1, 0}}, {100, 0, {0, 1, 0}}, {0, -7, {-1, 0, 0}}, {3, 4, {0.8f, 0.6f, 0}},
    };
    for (const Case &c : cases) {
        glm::quat q(1, 0, 0, 0);
        ASSERT_TRUE(rotationStep3D(c.dx, c.dy, q, glm::quat(1, 0, 0, 0)));
        EXPECT_NEAR(angleOf(q), 3.0f, 1e-3f) << c.dx << "," << c.dy;
        const glm::vec3 axis = glm::normalize(glm::vec3(q.x, q.y, q.z));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(axis[i], c.axis[i], 1e-5f);
    }
    // Steps accumulate with the step on the left.
    glm::quat q(1, 0, 0, 0);
    // The same quaternion is passed as output and as previous rotation, so the step must finish
    // reading one before writing the other. Thirty steps of 3 degrees make 90.
    for (int i = 0; i < 30; ++i)
        rotationStep3D(5, 0, q, q);
    EXPECT_NEAR(angleOf(glm::normalize(q)), 90.0f, 0.05f);
}

TEST(ViewMouseMath, ZeroLengthDragMakesNoStep)
{
    const glm::quat previous(0.9f, 0.1f, 0.2f, 0.3f);
    const glm::quat start(0.5f, 0.5f, 0.5f, 0.5f);
    glm::quat q = start;
    // The start value differs from the previous rotation, which shows that a refused step leaves
    // the output untouched instead of copying the previous one into it.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(rotationStep3D(0, 0, q, previous));
        EXPECT_EQ(q, start);
    }
    // The 2D step ignores vertical motion.
    q = glm::quat(1, 0, 0, 0);
    EXPECT_FALSE(rotationStep2D(0.0f, q, glm::quat(1, 0, 0, 0)));
    EXPECT_EQ(q, glm::quat(1, 0, 0, 0));
    // Steps keep the quaternion unit length.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(rotationStep3D(3.0f, 7.0f, q, q));
    EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);

    q = glm::quat(1, 0, 0, 0);
    // Only the sign of the drag counts here: 40 pixels to the left give one full step with
    // negative z.
    ASSERT_TRUE(rotationStep2D(-40.0f, q, q));
    EXPECT_FLOAT_EQ(q.z, -kSinHalfStep);
    EXPECT_FLOAT_EQ(q.w, kCosHalfStep);
}

TEST(ViewMouseMath, RotationMatrixOfAQuarterTurnAboutZ)
{
    // A quaternion holds the cosine and sine of half the angle, and both are sqrt(0.5) at 45
    // degrees, which makes a 90 degree turn.
    const float h = std::sqrt(0.5f);
    const glm::mat4 m = rotationMatrix(glm::quat(h, 0, 0, h));
    const glm::vec4 x = m * glm::vec4(1, 0, 0, 1);
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(x.y, 1.0f, 1e-6f);
    EXPECT_EQ(m[3], glm::vec4(0, 0, 0, 1));
}

TEST(ViewMouseMath, TranslationAndZoomSteps)
{
    // One pixel moves 0.01 units, and y changes sign because widget y grows downward: -50 becomes
    // +0.5.
    const glm::mat4 t = translationStep3D(100, -50);
    EXPECT_FLOAT_EQ(t[3][0], 1.0f);
    EXPECT_FLOAT_EQ(t[3][1], 0.5f);
    EXPECT_FLOAT_EQ(t[3][2], 0.0f);

    float f = 0.0f;
    // The factor is 1 + dy / 500, so 50 gives 1.1, -499 gives 0.002 and -600 would give -0.2. Zero
    // would collapse the volume and a negative factor would mirror it.
    EXPECT_TRUE(zoomFactor3D(50, f));
    EXPECT_FLOAT_EQ(f, 1.1f);
    EXPECT_FALSE(zoomFactor3D(-500, f));  // a factor of exactly 0 is refused
    EXPECT_TRUE(zoomFactor3D(-499, f));
    EXPECT_GT(f, 0.0f);
    EXPECT_FALSE(zoomFactor3D(-600, f));

    // With the second argument at 0 the factor is 1 + first / 4: 0.4 gives 1.1, -3.9 gives 0.025
    // and -4 reaches the refused 0.
    EXPECT_TRUE(zoomFactor2D(0.4f, 0.0f, f));
    EXPECT_NEAR(f, 1.1f, 1e-6f);
    EXPECT_FALSE(zoomFactor2D(-4.0f, 0.0f, f));
    EXPECT_FALSE(zoomFactor2D(-5.0f, 0.0f, f));
    EXPECT_TRUE(zoomFactor2D(-3.9f, 0.0f, f));

    const glm::mat4 s = scaleStep(1.5f);
    EXPECT_EQ(s[0][0], 1.5f);
    EXPECT_EQ(s[1][1], 1.5f);
    EXPECT_EQ(s[2][2], 1.5f);
    // The w term stays 1, since scaling it as well would cancel the zoom in the homogeneous
    // divide.
    EXPECT_EQ(s[3][3], 1.0f);
}
