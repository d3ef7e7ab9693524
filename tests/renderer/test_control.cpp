#include "renderer/lumoControl.h"

#include <gtest/gtest.h>

TEST(Control, StartValues)
{
    const glm::mat4 identity(1.0f);
    const glm::vec3 zero(0.0f);
    EXPECT_EQ(lumoControl::m_cursorPoint, zero);
    EXPECT_EQ(lumoControl::m_axialSliceIndex, 0);
    EXPECT_EQ(lumoControl::m_sliceNumbers[2], 0u);
    EXPECT_EQ(lumoControl::m_voxelOrder, 0);
    EXPECT_EQ(lumoControl::m_lastFocus, -1);
    EXPECT_EQ(lumoControl::m_lastFocus2D, -1);
    EXPECT_FALSE(lumoControl::m_lastPress3D || lumoControl::m_lastPress2D || lumoControl::m_pressed2D ||
                 lumoControl::m_dragged2D);
    EXPECT_EQ(lumoControl::m_clipMin, zero);
    EXPECT_FALSE(lumoControl::m_planeMode || lumoControl::m_movePlane || lumoControl::m_rotatePlane);
    EXPECT_EQ(lumoControl::m_planeNormal, zero);

    // No registration yet: no volume is taken for the floating one.
    EXPECT_EQ(lumoControl::m_registrationFloatingVolumeId, -1);
    EXPECT_EQ(lumoControl::m_registrationReferenceVolumeId, -1);
    EXPECT_EQ(lumoControl::m_last3DVolumeId, -1);
    EXPECT_FALSE(lumoControl::m_registrationDone);
    EXPECT_FALSE(lumoControl::m_stateRegistrationLandmarkSelection);
    for (const glm::mat4 *m : {&lumoControl::m_registrationMatrix, &lumoControl::m_inverseRegistrationMatrix,
                               &lumoControl::m_sliceRegistrationMatrix, &lumoControl::m_clipRegistrationMatrix,
                               &lumoControl::m_volumeRegistrationMatrix, &lumoControl::m_view3DRotationMatrix,
                               &lumoControl::m_view3DTransform, &lumoControl::m_view3DTransform2})
        EXPECT_EQ(*m, identity);
    EXPECT_EQ(lumoControl::m_view3DRotation.w, 1.0f);
    EXPECT_EQ(lumoControl::m_view3DRotation2, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(lumoControl::m_registrationReferenceLandmark, zero);
    EXPECT_TRUE(lumoControl::m_meshCortex.empty());
    EXPECT_TRUE(lumoControl::m_progressText.empty());
    EXPECT_EQ(lumoControl::m_progressValue, 0.0f);
    EXPECT_TRUE(lumoControl::m_renders3D.empty());
    EXPECT_EQ(lumoControl::m_size_points, 0);
}

TEST(Control, CoordinateConversionsRoundTrip)
{
    for (int i = -100; i <= 100; ++i) {
        const float v = i / 100.0f;
        EXPECT_NEAR(lumoControl::texCoordToNdc(lumoControl::ndcToTexCoord(v)), v, 1e-6f);
    }
    const glm::vec3 v = lumoControl::ndcToTexCoord(glm::vec3(-1.0f, 0.0f, 1.0f));
    EXPECT_EQ(v, glm::vec3(0.0f, 0.5f, 1.0f));
    EXPECT_EQ(ndcToTexCoordVec3(glm::vec3(-1.0f, 0.0f, 1.0f)), v);
    EXPECT_EQ(lumoControl::texCoordToNdc(v), glm::vec3(-1.0f, 0.0f, 1.0f));
    EXPECT_EQ(lumoControl::intToString(-42), "-42");
}

TEST(Control, PointRecorderStopsAtItsCapacity)
{
    EXPECT_FALSE(lumoControl::recordPoint(1, 2)) << "off by default";
    EXPECT_EQ(lumoControl::m_size_points, 0);
    lumoControl::m_recordPoints = true;
    for (int i = 0; i < lumoControl::kMaxRecordedPoints; ++i)
        ASSERT_TRUE(lumoControl::recordPoint(i, -i));
    EXPECT_FALSE(lumoControl::recordPoint(0, 0));
    EXPECT_EQ(lumoControl::m_size_points, lumoControl::kMaxRecordedPoints);
    EXPECT_EQ(lumoControl::m_points[5], glm::ivec2(5, -5));
    lumoControl::m_recordPoints = false;
    lumoControl::m_size_points = 0;
}
