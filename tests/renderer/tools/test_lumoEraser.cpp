/*
 * Checks an eraser that sets voxels to 0 along rays, given as pairs of entry and exit points in
 * texture coordinates, and under a square footprint projected into the window. Tests fill a volume
 * with nonzero values, carve it, and count or compare the zeros; guard samples behind the buffer
 * reveal writes past its end. The eraser shares its voxels with the Hounsfield filter, so several
 * tests attach both, the filter before the carving, and switch the filter off to bring the voxels
 * back. Drawing the cursor and reading the texture back need a current OpenGL context.
 */
#include "renderer/tools/lumoEraser.h"

#include "renderer/lumoTextureRegistry.h"
#include "renderer/tools/CTHounsfieldUnits.h"
#include "tests/support/lumoTestDraw.h"
#include "tests/renderer/tools/toolsTestVolume.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace {

// Filled with 7, so a 0 shows that a tool has changed the voxel. The guard is a number of extra
// samples behind the last voxel, which guardIntact checks.
ToolsTestVolume fullVolume(int dim, std::size_t guard = 0)
{
    return ToolsTestVolume(dim, dim, dim, [](int, int, int) { return 7; }, guard);
}

// Texture coordinate of a voxel position (x, y, z) in voxel units.
glm::vec4 tex(const ToolsTestVolume& v, float x, float y, float z, float w = 1.0f)
{
    // x = 5.5 is the middle of voxel 5 and x = 5 its near face. A w of 1 marks a point on the box,
    // a w of 0 a ray end that missed it.
    return glm::vec4(x / v.dimX, y / v.dimY, z / v.dimZ, w);
}

std::size_t zeroCount(const ToolsTestVolume& v)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < v.count(); ++i)
        n += v.voxels()[i] == 0;
    return n;
}

TEST(lumoEraserCarving, RayAlongXZeroesExactlyItsVoxels)
{
    struct Case
    {
        // The step is the length over one more than the number of voxels, and one step goes past
        // the exit. 14 -> 10 therefore ends at 9.2 and clears voxel 9 as well; 3.5 -> 4.5 walks in
        // halves and ends at 5.0, in voxel 5.
        float from, to;
        int first, last;
    } cases[] = {
        // The walk takes one step past the exit: 10 -> 14 reaches 14.8.
        {10.0f, 14.0f, 10, 14},
        {14.0f, 10.0f, 9, 14},
        {3.5f, 4.5f, 3, 5},
        {0.0f, 31.9f, 0, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        ToolsTestVolume volume = fullVolume(32);
        lumoEraser eraser;
        eraser.setAcquisition(volume.acquisition.get());
        // Entry and exit at the same index form a ray. The result counts the rays carved, not the
        // voxels.
        const int carved = eraser.eraseAlongRays({tex(volume, c.from, 5.5f, 7.5f)}, {tex(volume, c.to, 5.5f, 7.5f)});
        EXPECT_EQ(carved, 1);
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(volume.at(x, 5, 7), (x >= c.first && x <= c.last) ? 0 : 7) << "x = " << x;
        EXPECT_EQ(zeroCount(volume), static_cast<std::size_t>(c.last - c.first + 1));
        EXPECT_TRUE(lumoTextureRegistry::getInstance()->isPending3D(volume.acquisition->getId(), 0));
    }
}

TEST(lumoEraserCarving, DiagonalRayVisitsEveryVoxelItCrosses)
{
    ToolsTestVolume volume = fullVolume(16);
    lumoEraser eraser;
    eraser.setAcquisition(volume.acquisition.get());
    eraser.eraseAlongRays({tex(volume, 0.5f, 0.5f, 0.5f)}, {tex(volume, 8.5f, 8.5f, 8.5f)});
    // Steps of 1/9 up to t = 10/9 end at 9.39 on each axis.
    for (int i = 0; i <= 9; ++i)
        EXPECT_EQ(volume.at(i, i, i), 0) << i;
    // 9.39 lies in voxel 9, so the next one on the diagonal is kept. The ray passes from voxel to
    // voxel through the corners and leaves side neighbours such as (1, 0, 0) alone.
    EXPECT_EQ(volume.at(10, 10, 10), 7);
    EXPECT_EQ(volume.at(1, 0, 0), 7);
}

TEST(lumoEraserCarving, RaysLeavingTheVolumeNeverWriteOutsideIt)
{
    // Guard samples after the buffer would show any write past the end.
    ToolsTestVolume volume = fullVolume(8, 64);
    lumoEraser eraser;
    eraser.setAcquisition(volume.acquisition.get());
    // In voxel units the first ray runs from x = -4 to 12 at y = 4, z = 4, and the second from z =
    // 8 to 24, just past the last layer 7. The third starts at the far corner and leads away; the
    // fourth runs along the diagonal, from well before the volume to well behind it.
    const std::vector<glm::vec4> entries = {
        glm::vec4(-0.5f, 0.5f, 0.5f, 1.0f), glm::vec4(0.5f, 0.5f, 1.0f, 1.0f), glm::vec4(1.0f, 1.0f, 1.0f, 1.0f),
        glm::vec4(-3.0f, -3.0f, -3.0f, 1.0f)};
    const std::vector<glm::vec4> exits = {
        glm::vec4(1.5f, 0.5f, 0.5f, 1.0f), glm::vec4(0.5f, 0.5f, 3.0f, 1.0f), glm::vec4(2.0f, 2.0f, 2.0f, 1.0f),
        glm::vec4(4.0f, 4.0f, 4.0f, 1.0f)};
    // A ray counts when its ends are valid and apart, even if it clears nothing, so the second and
    // third are counted as well.
    EXPECT_EQ(eraser.eraseAlongRays(entries, exits), 4);
    EXPECT_TRUE(volume.guardIntact());
    // The first ray crosses the whole row y = 4, z = 4.
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(volume.at(x, 4, 4), 0);
    // The second lies wholly beyond z = 8: nothing of it is inside.
    EXPECT_EQ(volume.at(4, 4, 7), 7);
}

// Whether a window point lies in the square x0, y0, x1, y1 (far edges
// excluded) moved back along t * sweep for some t in [0, 1].
bool inSweptSquare(const glm::vec2& p, const glm::vec4& square, const glm::vec2& sweep)
{
    // Narrows the span of t for which the point moved by -t * sweep lies between the edges, one
    // axis after the other; the point is covered when a span remains. With x from 2 to 11, a sweep
    // of 13.3 and q = 20, t starts at 9 / 13.3 = 0.68 and would end at 18 / 13.3 = 1.35, which is
    // cut to 1.
    double from = 0.0, to = 1.0;
    for (int axis = 0; axis < 2; ++axis) {
        const double low = axis == 0 ? square.x : square.y, high = axis == 0 ? square.z : square.w;
        const double d = sweep[axis], q = p[axis];
        // low <= q - t d < high.
        if (d == 0.0) {
            // No movement on this axis: the division below would be by zero, and t stays free as
            // long as the point lies between the edges.
            if (!(q >= low && q < high))
                return false;
            continue;
        }
        const double a = (q - high) / d, b = (q - low) / d;
        // A negative sweep swaps the two quotients, so the smaller one is taken as the start.
        from = std::max(from, std::min(a, b));
        to = std::min(to, std::max(a, b));
    }
    return from <= to;
}

TEST(lumoEraserCarving, FootprintZeroesEveryVoxelWhoseCentreTheSquareCoversInTheBox)
{
    // The square is 9 x 7 window pixels; a voxel (i, j, k) goes when the map
    // puts its centre inside it (the far edges excluded), or inside it swept
    // back along a stroke, and its texture coordinate lies within the box.
    // No rays: the footprint alone erases.
    constexpr int kDim = 24;
    // Turned so that a step along x moves left and up in the window.
    const glm::mat4 turned = glm::rotate(
        glm::rotate(glm::rotate(glm::mat4(1.0f), 2.2f, glm::vec3(0.0f, 0.0f, 1.0f)), 0.5f, glm::vec3(0.0f, 1.0f, 0.0f)),
        0.35f, glm::vec3(1.0f, 0.0f, 0.0f));
    // The scaling is applied first, then the shift: voxel x = 5 lands at 5 x 1.37 - 3.79 = 3.06,
    // inside the square from 2 to 11. At rest the square covers columns 5 .. 10 and rows 8 .. 12
    // over the whole depth, as window z plays no part.
    const glm::mat4 straight = glm::translate(glm::mat4(1.0f), glm::vec3(-3.79f, -9.13f, 0.0f)) *
                               glm::scale(glm::mat4(1.0f), glm::vec3(1.37f, 1.37f, 1.37f));
    const glm::mat4 coarser = glm::translate(glm::mat4(1.0f), glm::vec3(13.61f, -0.37f, 0.0f)) *
                              glm::scale(glm::mat4(1.0f), glm::vec3(0.45f)) * turned;
    struct Case
    {
        const char* view;
        glm::mat4 voxelToWindow;
        // Limits of the box in texture coordinates, both included. With 24 voxels a low x of 0.25
        // cuts off columns 0 .. 5, since (5 + 0.5) / 24 = 0.229.
        glm::vec3 low, high;
        glm::vec2 sweep;
    } cases[] = {
        {"straight, whole box", straight, glm::vec3(0.0f), glm::vec3(1.0f), glm::vec2(0.0f)},
        {"turned, finer than the volume, box cut",
         glm::translate(glm::mat4(1.0f), glm::vec3(40.3f, -17.4f, 0.0f)) *
             glm::scale(glm::mat4(1.0f), glm::vec3(2.1f)) * turned,
         glm::vec3(0.25f, 0.0f, 0.1f), glm::vec3(1.0f, 0.75f, 0.9f), glm::vec2(0.0f)},
        {"turned, coarser than the volume", coarser, glm::vec3(0.0f), glm::vec3(1.0f), glm::vec2(0.0f)},
        {"straight, swept along a slant", straight, glm::vec3(0.0f), glm::vec3(1.0f), glm::vec2(13.3f, 9.6f)},
        {"straight, swept the other way", straight, glm::vec3(0.0f), glm::vec3(1.0f), glm::vec2(8.2f, -5.1f)},
        {"turned, coarser, swept along x", coarser, glm::vec3(0.0f), glm::vec3(1.0f), glm::vec2(-6.0f, 0.0f)},
    };
    const glm::vec4 square(2.0f, 1.0f, 11.0f, 8.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        ToolsTestVolume volume = fullVolume(kDim, 64);
        lumoEraser eraser;
        eraser.setAcquisition(volume.acquisition.get());
        lumoEraserFootprint footprint;
        footprint.voxelToWindow = c.voxelToWindow;
        footprint.window = square;
        footprint.sweep = c.sweep;
        footprint.low = c.low;
        footprint.high = c.high;
        // The result is the number of rays, so it is 0 here although the footprint clears voxels
        // and registers the volume.
        EXPECT_EQ(eraser.eraseAlongRays({}, {}, &footprint), 0);

        std::size_t expected = 0, wrong = 0, beyondSquare = 0;
        for (int z = 0; z < kDim; ++z)
            for (int y = 0; y < kDim; ++y)
                for (int x = 0; x < kDim; ++x) {
                    // Two conventions meet: the texture coordinate of a centre is the index plus a
                    // half, while the window map takes the bare index for the centre.
                    const glm::vec3 t = (glm::vec3(x, y, z) + 0.5f) / float(kDim);
                    const glm::vec4 p = c.voxelToWindow * glm::vec4(x, y, z, 1.0f);
                    const bool inBox =
                        glm::all(glm::greaterThanEqual(t, c.low)) && glm::all(glm::lessThanEqual(t, c.high));
                    const bool under = inBox && inSweptSquare(glm::vec2(p), square, c.sweep);
                    expected += under;
                    // Counted apart, so the check below can tell that a swept case really has
                    // voxels that the resting square does not cover.
                    beyondSquare += under && !inSweptSquare(glm::vec2(p), square, glm::vec2(0.0f));
                    wrong += (volume.at(x, y, z) == 0) != under;
                }
        // Guards against an empty comparison: a view that missed the volume would agree with an
        // untouched buffer.
        EXPECT_GT(expected, 20u);
        if (c.sweep != glm::vec2(0.0f))
            EXPECT_GT(beyondSquare, 20u) << "the sweep adds voxels";
        EXPECT_EQ(wrong, 0u) << "of " << expected << " voxels under the square";
        EXPECT_TRUE(volume.guardIntact());
        EXPECT_TRUE(lumoTextureRegistry::getInstance()->isPending3D(volume.acquisition->getId(), 0));
    }
}

TEST(lumoEraserCarving, MissOrEmptyRayIsSkippedAndTheTextureFollows)
{
    struct Case
    {
        const char* name;
        glm::vec4 entry, exit;
    } skips[] = {
        {"entry off the box", glm::vec4(0.5f, 0.5f, 0.5f, 0.0f), glm::vec4(0.6f, 0.5f, 0.5f, 1.0f)},
        {"exit off the box", glm::vec4(0.5f, 0.5f, 0.5f, 1.0f), glm::vec4(0.6f, 0.5f, 0.5f, 0.0f)},
        {"zero length", glm::vec4(0.5f, 0.5f, 0.5f, 1.0f), glm::vec4(0.5f, 0.5f, 0.5f, 1.0f)},
    };
    for (const Case& c : skips) {
        SCOPED_TRACE(c.name);
        ToolsTestVolume volume = fullVolume(10);
        lumoEraser eraser;
        eraser.setAcquisition(volume.acquisition.get());
        // Rows y = 1 and y = 8 carve; the skipped ray sits between them.
        const std::vector<glm::vec4> entries = {tex(volume, 0.0f, 1.5f, 1.5f), c.entry, tex(volume, 0.0f, 8.5f, 8.5f)};
        const std::vector<glm::vec4> exits = {tex(volume, 9.0f, 1.5f, 1.5f), c.exit, tex(volume, 9.0f, 8.5f, 8.5f)};
        EXPECT_EQ(eraser.eraseAlongRays(entries, exits), 2);
        EXPECT_EQ(volume.at(5, 1, 1), 0);
        EXPECT_EQ(volume.at(5, 8, 8), 0);
        EXPECT_EQ(zeroCount(volume), 20u);
        // Data and display agree: the carved volume is registered again.
        EXPECT_TRUE(lumoTextureRegistry::getInstance()->isPending3D(volume.acquisition->getId(), 0));
    }

    // Nothing carved: nothing to register.
    ToolsTestVolume volume = fullVolume(10);
    lumoEraser eraser;
    eraser.setAcquisition(volume.acquisition.get());
    // An end off the box and a ray without length: neither writes, so the volume is not marked for
    // a new upload.
    EXPECT_EQ(eraser.eraseAlongRays({skips[0].entry, skips[2].entry}, {skips[0].exit, skips[2].exit}), 0);
    EXPECT_EQ(zeroCount(volume), 0u);
    EXPECT_FALSE(lumoTextureRegistry::getInstance()->isPending3D(volume.acquisition->getId(), 0));
}

TEST(lumoEraserCarving, FilterOffBringsCarvedVoxelsBack)
{
    ToolsTestVolume volume = fullVolume(10);
    const std::vector<unsigned short> loaded = volume.snapshot();
    CTHounsfieldUnits filter;
    // Attached before the carving, so that the loaded voxels are kept for it when the eraser first
    // writes.
    filter.setData(volume.acquisition.get());
    lumoEraser eraser;
    eraser.setAcquisition(volume.acquisition.get());
    eraser.eraseAlongRays({tex(volume, 0.0f, 2.5f, 2.5f)}, {tex(volume, 9.0f, 2.5f, 2.5f)});
    EXPECT_EQ(zeroCount(volume), 10u);
    filter.setEnableFilter(false);
    EXPECT_EQ(volume.snapshot(), loaded);
}

// The voxels as loaded are copied by the first tool that changes them, for
// every filter on the volume, and given back after a restore.
TEST(lumoEraserCarving, VoxelsAsLoadedAreCopiedAtTheFirstChangeOnly)
{
    ToolsTestVolume volume = fullVolume(10);
    const std::vector<unsigned short> loaded = volume.snapshot();
    CTHounsfieldUnits first, second;
    first.setData(volume.acquisition.get());
    second.setData(volume.acquisition.get());
    lumoEraser eraser;
    eraser.setAcquisition(volume.acquisition.get());
    auto holding = [&]() { return std::make_pair(first.holdsSavedCopy(), second.holdsSavedCopy()); };
    EXPECT_EQ(holding(), std::make_pair(false, false));
    // Nothing carved, nothing restored: still no copy.
    EXPECT_EQ(eraser.eraseAlongRays({tex(volume, 0.0f, 2.5f, 2.5f, 0.0f)}, {tex(volume, 9.0f, 2.5f, 2.5f)}), 0);
    // Switching off with no copy held has nothing to bring back and must not create one.
    first.setEnableFilter(false);
    EXPECT_EQ(holding(), std::make_pair(false, false));

    eraser.eraseAlongRays({tex(volume, 0.0f, 2.5f, 2.5f)}, {tex(volume, 9.0f, 2.5f, 2.5f)});
    EXPECT_EQ(holding(), std::make_pair(true, true));
    // The second filter was idle and still brings the voxels back.
    second.setEnableFilter(false);
    EXPECT_EQ(volume.snapshot(), loaded);
    // The copy is given up after the restore; the next change takes a new one.
    EXPECT_FALSE(second.holdsSavedCopy());

    // A window changes the voxels as well; the filter restores from a
    // copy taken before it.
    second.setEnableFilter(true);
    second.setIntervalHU(100, 200);
    EXPECT_EQ(zeroCount(volume), volume.count());
    EXPECT_TRUE(second.holdsSavedCopy());
    second.setEnableFilter(false);
    EXPECT_EQ(volume.snapshot(), loaded);
    // A filter that lets go of the volume no longer copies it.
    first.setData(nullptr);
    eraser.eraseAlongRays({tex(volume, 0.0f, 2.5f, 2.5f)}, {tex(volume, 9.0f, 2.5f, 2.5f)});
    EXPECT_FALSE(first.holdsSavedCopy());
    EXPECT_TRUE(second.holdsSavedCopy());
}

TEST(lumoEraserCarving, CleaningAfterCarvingKeepsTheLargerPart)
{
    // A bar of 500 along x (x 0 .. 15, y 4 .. 5, z 4 .. 5) cut at x = 5 by
    // rays along y and z leaves parts of 5 and 10 voxels in length.
    ToolsTestVolume volume(16, 10, 10, [](int, int y, int z) -> unsigned short {
        return (y >= 4 && y <= 5 && z >= 4 && z <= 5) ? 500 : 0;
    });
    CTHounsfieldUnits filter;
    filter.setData(volume.acquisition.get());
    filter.setNoiseThresholdLower(100.0f);
    filter.setNoiseThresholdUpper(1000.0f);
    lumoEraser eraser;
    eraser.setAcquisition(volume.acquisition.get());
    std::vector<glm::vec4> entries, exits;
    // A ray along y at z = 4 and one at z = 5 clear the 2 x 2 cross-section at x = 5. Of the 64
    // voxels of the bar 4 go, leaving parts of 5 x 4 = 20 and 10 x 4 = 40.
    for (float z : {4.5f, 5.5f}) {
        entries.push_back(tex(volume, 5.5f, 0.0f, z));
        exits.push_back(tex(volume, 5.5f, 9.0f, z));
    }
    EXPECT_EQ(eraser.eraseAlongRays(entries, exits), 2);
    EXPECT_EQ(volume.at(5, 4, 4), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    filter.filterSmallObjects();
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Quantidade componentes:3"), std::string::npos) << out;
    EXPECT_NE(out.find("tam:40"), std::string::npos) << out;
    EXPECT_EQ(volume.at(2, 4, 4), 0);
    EXPECT_EQ(volume.at(10, 5, 5), 500);
    // One restore undoes the cleaning and the cut: x = 2 belonged to the smaller part and x = 5 to
    // the cut.
    filter.setEnableFilter(false);
    EXPECT_EQ(volume.at(2, 4, 4), 500);
    EXPECT_EQ(volume.at(5, 4, 4), 500);
}

TEST(lumoEraserSizes, DialogItemsGiveRayCountsAndCursorSizes)
{
    struct Case
    {
        const char* item;
        // The size is twice the number in the item, and a side has 2 x size - 1 rays: 3x gives 6,
        // 11 and 11 x 11 = 121.
        int size, perSide, rays;
    } cases[] = {
        {"1x", 2, 3, 9}, {"2x", 4, 7, 49}, {"3x", 6, 11, 121},
        {"4x", 8, 15, 225}, {"5x", 10, 19, 361}, {"6x", 12, 23, 529},
    };
    ToolsTestVolume volume(20, 40, 10, [](int, int, int) { return 1; });
    lumoEraser eraser;
    EXPECT_EQ(eraser.getEraserSize(), 1);
    EXPECT_EQ(eraser.getRaysPerSide(), 1);
    EXPECT_EQ(eraser.getScale(), 0.0f);
    eraser.setAcquisition(volume.acquisition.get());
    // The scale is 0.5 over the largest of the three dimensions, here 40; before a volume is set
    // it is 0.
    EXPECT_FLOAT_EQ(eraser.getScale(), 0.5f / 40.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const int size = lumoEraser::sizeFromItemText(QString::fromLatin1(c.item));
        EXPECT_EQ(size, c.size);
        eraser.setEraserSize(size);
        EXPECT_EQ(eraser.getRaysPerSide(), c.perSide);
        EXPECT_EQ(eraser.getRaysPerSide() * eraser.getRaysPerSide(), c.rays);
    }
}

TEST(lumoEraserState, DefaultsAndCursorClamp)
{
    lumoEraser eraser;
    EXPECT_FALSE(eraser.getEnableEraser());
    EXPECT_EQ(eraser.getMode(), 1);
    EXPECT_EQ(eraser.getCursorPosition(), glm::vec3(0.0f));
    eraser.setCursorPosition(glm::vec3(0.25f, -0.5f, -3.0f));
    // z is raised to -1 when it lies below, while x and y pass through unchanged.
    EXPECT_EQ(eraser.getCursorPosition(), glm::vec3(0.25f, -0.5f, -1.0f));
    eraser.setCursorPosition(glm::vec3(0.25f, -0.5f, 0.75f));
    EXPECT_EQ(eraser.getCursorPosition(), glm::vec3(0.25f, -0.5f, 0.75f));

    ToolsTestVolume empty(0, 0, 0, [](int, int, int) { return 0; });
    eraser.setAcquisition(empty.acquisition.get());
    // With all dimensions 0 the largest counts as 1, which gives 0.5 and avoids a division by
    // zero.
    EXPECT_FLOAT_EQ(eraser.getScale(), 0.5f);
}

TEST(lumoEraserDraw, DrawsARedSquareAtTheCursorOnlyWhileEnabled)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    lumoTest::RenderTarget target(100, 100);
    ASSERT_TRUE(target.isComplete());
    lumoShaderProgram* program = makeOverlayProgram();
    ToolsTestVolume volume = fullVolume(10);
    {
        // The eraser lives in this inner block so that it is gone before the program it draws with
        // is destroyed, while the context is still current.
        lumoEraser eraser;
        eraser.setShaderProgram(program);
        eraser.initialize();
        eraser.setAcquisition(volume.acquisition.get());
        eraser.setEraserSize(3); // 5 rays a side: a square of 5 window pixels
        eraser.setCursorPosition(glm::vec3(0.5f, 0.5f, 0.0f));

        clearTarget();
        eraser.drawEraser();
        std::vector<std::uint8_t> pixels = target.read();
        EXPECT_TRUE(isBlack(pixels, 100, 75, 75)) << "drawn while disabled";

        eraser.setEnableEraser(true);
        target.bind();
        clearTarget();
        testing::internal::CaptureStdout();
        eraser.drawEraser();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("drawEraser() -> m_enableEraser = true"), std::string::npos);
        pixels = target.read();
        // The cursor projects to pixel (75, 75): the square is pixels 73 to
        // 77 on both axes, whatever the volume's size.
        for (int x = 70; x <= 80; ++x)
            for (int y : {72, 73, 75, 77, 78}) {
                // The rows tested are the edges 73 and 77, their outer neighbours 72 and 78, and
                // the middle, so a square that is one pixel too large or shifted fails.
                const bool inside = x >= 73 && x <= 77 && y >= 73 && y <= 77;
                EXPECT_EQ(isRed(pixels, 100, x, y), inside) << x << ", " << y;
                EXPECT_EQ(isBlack(pixels, 100, x, y), !inside) << x << ", " << y;
            }
        EXPECT_TRUE(isBlack(pixels, 100, 25, 25));
        const StateFlags state = readState();
        EXPECT_FALSE(state.blend);
        EXPECT_FALSE(state.depth);
        EXPECT_FALSE(state.cull);
        EXPECT_TRUE(lumoTest::drainGLErrors().empty());
    }
    destroyProgram(program);
}

} // namespace

TEST(lumoEraserCarving, EightBitVolumeIsCarvedAsBytes)
{
    // An 8-bit record holds one byte a voxel; carving and the texture upload
    // must stay within them.
    const int dim = 8;
    const std::size_t n = static_cast<std::size_t>(dim) * dim * dim;
    auto acquisition = std::make_unique<lumoAcquisition>();
    acquisition->setModality("MR");
    for (int i = 0; i < 3; ++i) {
        acquisition->setDimensions(i, dim);
        acquisition->setPixelSpacing(i, 1.0);
    }
    acquisition->setBitsAllocated(8);
    acquisition->setBitsStored(8);
    // Half as many words as voxels: the byte buffer, with one guard word.
    auto* words = new unsigned short[n / 2 + 1];
    // The same memory seen as bytes: 512 voxels fill words 0 .. 255, and word 256 is the guard
    // that two-byte writes for all voxels would overrun.
    auto* bytes = reinterpret_cast<unsigned char*>(words);
    std::fill(bytes, bytes + n, static_cast<unsigned char>(200));
    words[n / 2] = 0xBEEF;
    acquisition->setImageBuffer(words);
    acquisition->setImageBufferSize(static_cast<int>(n));
    // An identity table, so the texture read back below can be compared with the bytes directly.
    std::vector<unsigned short> table(256);
    for (std::size_t t = 0; t < table.size(); ++t)
        table[t] = static_cast<unsigned short>(t);
    acquisition->setEqualizationTable(table.data());
    acquisition->setEqualizationTableSize(256);

    CTHounsfieldUnits filter;
    filter.setData(acquisition.get());
    lumoEraser eraser;
    eraser.setAcquisition(acquisition.get());
    // Seven voxels long, from the middle of voxel 0 to that of voxel 7; the extra step ends at
    // 8.375, outside, so just the eight voxels of the row are cleared.
    const glm::vec4 from(0.5f / dim, 2.5f / dim, 3.5f / dim, 1.0f), to((dim - 0.5f) / dim, 2.5f / dim, 3.5f / dim, 1.0f);
    EXPECT_EQ(eraser.eraseAlongRays({from}, {to}), 1);
    for (int x = 0; x < dim; ++x)
        EXPECT_EQ(bytes[x + dim * (2 + dim * 3)], 0) << "x = " << x;
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < n; ++i)
        zeros += bytes[i] == 0;
    EXPECT_EQ(zeros, static_cast<std::size_t>(dim));
    EXPECT_EQ(words[n / 2], 0xBEEF) << "written past the byte buffer";

    // The upload is a byte texture of the equalised values.
    ASSERT_TRUE(lumoTest::makeCurrent());
    lumoTextureRegistry* registry = lumoTextureRegistry::getInstance();
    const GLuint texture = registry->getTexture3D(acquisition->getId(), 0);
    ASSERT_NE(texture, 0u);
    // Filled with 1, a value no voxel holds at this point, so bytes that the download leaves out
    // would show.
    std::vector<unsigned char> back(n, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_3D, texture);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_BYTE, back.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(back[i], bytes[i]) << "voxel " << i;

    // The cleaning works on the bytes, and the reset brings the carved
    // voxels back.
    bytes[0] = 201;
    filter.setNoiseThresholdLower(199.5f);
    filter.setNoiseThresholdUpper(200.5f);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    filter.filterSmallObjects();
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // 512 voxels less the 8 carved and the one changed by hand: 503 remain connected.
    EXPECT_NE(out.find("tam:" + std::to_string(n - dim - 1) + "\n"), std::string::npos) << out;
    EXPECT_EQ(bytes[0], 0);
    filter.setEnableFilter(false);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(bytes[i], 200) << "voxel " << i;
    EXPECT_EQ(words[n / 2], 0xBEEF) << "written past the byte buffer";
}
