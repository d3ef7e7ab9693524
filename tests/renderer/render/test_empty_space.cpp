// Brick ranges and the opacity-range table of the ray caster's empty-space
// skipping, on small hand-made volumes and tables.

#include "renderer/render/lumoEmptySpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int B = lumoEmptySpace::kBrickSize;

} // namespace

TEST(EmptySpace, BrickRangesCoverTheFilterFootprintAndTheBorder)
{
    // (2B + 4) x (2B + 1) x 3B voxels of 100 (3 x 3 x 3 bricks, the last
    // ones partial on x and y), one voxel of 900 at (B, B - 1, 3B / 2): first
    // voxel of x brick 1, last of y brick 0, inside z brick 1.
    const glm::ivec3 dims(2 * B + 4, 2 * B + 1, 3 * B);
    std::vector<std::uint16_t> voxels(static_cast<size_t>(dims.x) * dims.y * dims.z, 100);
    voxels[(static_cast<size_t>(3 * B / 2) * dims.y + (B - 1)) * dims.x + B] = 900;
    const std::vector<glm::vec2> ranges = lumoEmptySpace::brickRanges(voxels.data(), dims, 1.0f);
    ASSERT_EQ(lumoEmptySpace::brickCount(dims), glm::ivec3(3, 3, 3));
    ASSERT_EQ(ranges.size(), 27u);
    auto range = [&](int x, int y, int z) { return ranges[(static_cast<size_t>(z) * 3 + y) * 3 + x]; };

    struct Case
    {
        glm::ivec3 brick;
        glm::vec2 want;
    };
    const Case cases[] = {
        {{1, 0, 1}, {0.0f, 900.0f}},   // holds the voxel; touches the border at y = -1
        {{0, 0, 1}, {0.0f, 900.0f}},   // voxel B is one beyond its last voxel B - 1
        {{1, 1, 1}, {100.0f, 900.0f}}, // voxel row B - 1 is one before its first row B: no border
        {{2, 0, 1}, {0.0f, 100.0f}},   // voxel B is not within 2B - 1 .. 3B; border at x = 2B + 4
        {{1, 1, 0}, {0.0f, 100.0f}},   // z -1 .. B does not reach 3B / 2
        {{1, 1, 2}, {0.0f, 100.0f}},   // z 2B - 1 .. 3B: the border beyond 3B - 1
    };
    for (const Case &c : cases) {
        const glm::vec2 r = range(c.brick.x, c.brick.y, c.brick.z);
        EXPECT_FLOAT_EQ(r.x, c.want.x) << c.brick.x << c.brick.y << c.brick.z;
        EXPECT_FLOAT_EQ(r.y, c.want.y) << c.brick.x << c.brick.y << c.brick.z;
    }

    // Scaling and the other sample types.
    std::vector<std::uint8_t> bytes(static_cast<size_t>(B) * B * B, 51);
    const std::vector<glm::vec2> one = lumoEmptySpace::brickRanges(bytes.data(), glm::ivec3(B), 1.0f / 255.0f);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FLOAT_EQ(one[0].x, 0.0f);
    EXPECT_FLOAT_EQ(one[0].y, 0.2f);
    std::vector<float> floats(static_cast<size_t>(3) * 3 * 3, -0.5f);
    const std::vector<glm::vec2> negative = lumoEmptySpace::brickRanges(floats.data(), glm::ivec3(3), 1.0f);
    ASSERT_EQ(negative.size(), 1u);
    EXPECT_FLOAT_EQ(negative[0].x, -0.5f);
    EXPECT_FLOAT_EQ(negative[0].y, 0.0f);
    EXPECT_TRUE(lumoEmptySpace::brickRanges(floats.data(), glm::ivec3(0, 3, 3), 1.0f).empty());
}

TEST(EmptySpace, RangeTableMarksEveryRangeTouchingAnOpaqueEntry)
{
    // 16 entries, only entry 5 opaque. Entry e is filtered into densities
    // (e - 0.5) / 16 to (e + 1.5) / 16, i.e. bins 72..103 of 256.
    std::vector<float> opacities(16, 0.0f);
    opacities[5] = 0.25f;
    const std::vector<std::uint8_t> table = lumoEmptySpace::rangeOpacityTable(opacities);
    ASSERT_EQ(table.size(), 256u * 256u);
    auto opaque = [&](int lo, int hi) { return table[static_cast<size_t>(hi) * 256 + lo] != 0; };
    struct Case
    {
        int lo, hi;
        bool want;
    };
    const Case cases[] = {
        {0, 71, false},  {72, 72, true},  {103, 103, true}, {104, 255, false},
        {0, 255, true},  {60, 80, true},  {100, 120, true}, {90, 90, true},
        {120, 100, false}, // an empty range (lo above hi)
    };
    for (const Case &c : cases)
        EXPECT_EQ(opaque(c.lo, c.hi), c.want) << c.lo << ".." << c.hi;

    // Clamped at the ends: an opaque last entry covers the top bins.
    std::vector<float> top(256, 0.0f);
    top[255] = 1.0f;
    const std::vector<std::uint8_t> topTable = lumoEmptySpace::rangeOpacityTable(top);
    EXPECT_NE(topTable[static_cast<size_t>(255) * 256 + 255], 0);
    EXPECT_NE(topTable[static_cast<size_t>(254) * 256 + 254], 0);
    EXPECT_EQ(topTable[static_cast<size_t>(253) * 256 + 253], 0);
    // No entries: nothing is opaque.
    const std::vector<std::uint8_t> none = lumoEmptySpace::rangeOpacityTable({});
    EXPECT_EQ(std::count(none.begin(), none.end(), 0), 256 * 256);
}

TEST(EmptySpace, ThresholdsMatterOnlyWhereDensitiesOutsideThemHaveOpacity)
{
    // Only entry 5 of 16 opaque: densities in bins 72..103 of 256
    // (0.281 .. 0.406) have some opacity, all others none.
    std::vector<float> opacities(16, 0.0f);
    opacities[5] = 0.25f;
    const std::vector<std::uint8_t> table = lumoEmptySpace::rangeOpacityTable(opacities);
    struct Case
    {
        float lower, upper;
        bool want;
    };
    const Case cases[] = {
        {0.0f, 1.0f, false},  // nothing outside
        {0.28f, 1.0f, false}, // below 0.28 all transparent
        {0.29f, 1.0f, true},  // 0.281 .. 0.29 is opaque and below
        {0.0f, 0.41f, false}, // above 0.41 all transparent
        {0.0f, 0.40f, true},  // 0.40 .. 0.406 is opaque and above
        {0.2f, 0.5f, false},
        {0.3f, 0.35f, true},  // opaque on both sides
    };
    for (const Case &c : cases)
        EXPECT_EQ(lumoEmptySpace::thresholdsMatter(table, c.lower, c.upper), c.want) << c.lower << ".." << c.upper;
    // Only densities the volume holds count: with none above 0.39 an upper
    // threshold of 0.35 leaves out opaque ones, one of 0.40 does not.
    EXPECT_TRUE(lumoEmptySpace::thresholdsMatter(table, 0.0f, 0.35f, glm::vec2(0.0f, 0.39f)));
    EXPECT_FALSE(lumoEmptySpace::thresholdsMatter(table, 0.0f, 0.40f, glm::vec2(0.0f, 0.39f)));
    EXPECT_FALSE(lumoEmptySpace::thresholdsMatter(table, 0.30f, 1.0f, glm::vec2(0.31f, 1.0f)));
    // Without a table nothing is known.
    EXPECT_TRUE(lumoEmptySpace::thresholdsMatter({}, 0.0f, 1.0f));
}

TEST(EmptySpace, LeapDistancesAreChessboardDistancesToTheNearestFullBrick)
{
    const glm::ivec3 n(7, 5, 4);
    std::vector<bool> empty(static_cast<size_t>(n.x) * n.y * n.z, true);
    auto index = [&](int x, int y, int z) { return (static_cast<size_t>(z) * n.y + y) * n.x + x; };
    empty[index(1, 1, 1)] = false;
    empty[index(6, 4, 3)] = false;
    const std::vector<float> d = lumoEmptySpace::leapDistances(empty, n);
    ASSERT_EQ(d.size(), empty.size());
    for (int z = 0; z < n.z; ++z)
        for (int y = 0; y < n.y; ++y)
            for (int x = 0; x < n.x; ++x) {
                auto chess = [&](int ax, int ay, int az) {
                    return std::max(std::abs(x - ax), std::max(std::abs(y - ay), std::abs(z - az)));
                };
                const int want = std::min(chess(1, 1, 1), chess(6, 4, 3));
                EXPECT_EQ(d[index(x, y, z)], static_cast<float>(want)) << x << "," << y << "," << z;
            }
    // Nothing full: every brick may leap past the whole volume.
    const std::vector<float> none = lumoEmptySpace::leapDistances(std::vector<bool>(8, true), glm::ivec3(2));
    EXPECT_EQ(none, std::vector<float>(8, 6.0f));
    EXPECT_EQ(lumoEmptySpace::leapDistances(std::vector<bool>(8, false), glm::ivec3(2)),
              std::vector<float>(8, 0.0f));
}
