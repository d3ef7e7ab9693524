/*
 * Runs the global registration search on small dome-shaped clouds and checks how it ends: at once
 * on a perfect match, with an empty queue, or by refusing to start. configure supplies points,
 * thresholds, domains and grid settings and builds the distance transform last, since the search
 * needs that grid before run. Two tests compare captured standard output, so the wording and
 * number format of the messages are part of what they check.
 */
#include <gtest/gtest.h>

#include "IcpTestSupport.h"
#include "icp/lumoGlobalICP.h"

#include <string>

using namespace icptest;

namespace {

std::vector<lumoICPPoint> domePoints(int n)
{
    const Scene s = makeScene(n, { 1, 0, 0 }, 0, { 0, 0, 0 }, 8);
    return bridgeInterface::toPointArray(s.model);
}

void configure(lumoGlobalICP &search, const std::vector<lumoICPPoint> &model, const std::vector<lumoICPPoint> &data)
{
    search.setModel(model);
    search.setData(data);
    search.setMSEThreshold(0.001f);
    search.setTranslationDomain(-2, -2, -2, 4);
    search.setTrimFraction(0.1f);
    search.distanceTransform().setGridSize(40);
    search.distanceTransform().setExpandFactor(2.0);
    search.buildDistanceTransform();
}

void expectIdentity(const lumoGlobalICP &search)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(search.bestTranslation()(i, 0), 0, 1e-6);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(search.bestRotation()(i, j), i == j ? 1 : 0, 1e-6);
    }
}

TEST(GlobalICP, DataOnTheModelEndsAtTheFirstNode)
{
    const std::vector<lumoICPPoint> model = domePoints(20);
    lumoGlobalICP search;
    configure(search, model, model);
    testing::internal::CaptureStdout();
    EXPECT_EQ(search.run(), 0.0f);
    const std::string out = testing::internal::GetCapturedStdout();
    // Trimming 0.1 of 20 points keeps 18, and 18 times the threshold of 0.001 gives the epsilon of
    // 0.018.
    EXPECT_EQ(out, "Error*: 0 (Init)\nError*: 0, LB: 0, epsilon: 0.018\n");
    EXPECT_EQ(search.statistics().nodesTakenOut, 0u);
    EXPECT_EQ(search.inlierCount(20), 18);
    expectIdentity(search);
}

TEST(GlobalICP, DomainOutsideTheBallOfRotationsEndsWithTheQueueEmpty)
{
    const std::vector<lumoICPPoint> model = domePoints(12);
    std::vector<lumoICPPoint> data = model;
    // Bends the copy so that no rigid motion fits it: the first six points move by -0.15 or 0.25
    // in turn, the others by 0.05. Trimming drops at most two of the twelve, so the error stays
    // above zero.
    for (size_t i = 0; i < data.size(); ++i)
        data[i].z += 0.05f + (i < 6 ? (i % 2 ? 0.2f : -0.2f) : 0.0f);
    lumoGlobalICP search;
    configure(search, model, data);
    search.setMSEThreshold(1e-9f);
    // The corner (4, 4, 4) is about 6.9 from the origin, far beyond the radius pi that holds all
    // rotation vectors.
    search.setRotationDomain(4, 4, 4, 1);
    testing::internal::CaptureStdout();
    search.run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Rotation Queue Empty\nError*: "), std::string::npos) << out;
    EXPECT_NE(out.find(", LB: none\n"), std::string::npos) << out;
    EXPECT_GT(search.bestError(), 0.0f);
    EXPECT_EQ(search.statistics().nodesTakenOut, 1u);
}

// Each step removes one reason to refuse, so the three throws have different causes: no points, no
// grid, nothing left after trimming.
TEST(GlobalICP, RefusesToRunWithoutPointsOrGrid)
{
    lumoGlobalICP search;
    EXPECT_THROW(search.run(), std::logic_error);
    const std::vector<lumoICPPoint> model = domePoints(6);
    search.setModel(model);
    search.setData(model);
    EXPECT_THROW(search.run(), std::logic_error); // no grid yet
    search.distanceTransform().setGridSize(8);
    search.distanceTransform().setExpandFactor(1.5);
    search.buildDistanceTransform();
    search.setTrimFraction(0.9f); // keeps none of 6
    EXPECT_THROW(search.run(), std::logic_error);
}

} // namespace
