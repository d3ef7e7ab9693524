/*
 * Checks two parts of lumoControl: the mapping between texture coordinates in 0..1 and device
 * coordinates in -1..1, and the point recorder, whose flag and count are static and so must be put
 * back at the end of the test.
 */
#include "renderer/lumoControl.h"

#include <gtest/gtest.h>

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
    // The recorder is full by now, so the refused point must leave the count at
    // kMaxRecordedPoints.
    EXPECT_FALSE(lumoControl::recordPoint(0, 0));
    EXPECT_EQ(lumoControl::m_size_points, lumoControl::kMaxRecordedPoints);
    EXPECT_EQ(lumoControl::m_points[5], glm::ivec2(5, -5));
    lumoControl::m_recordPoints = false;
    lumoControl::m_size_points = 0;
}
