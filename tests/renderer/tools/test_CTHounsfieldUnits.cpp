/*
 * Checks a filter that changes the voxels of an acquisition in place: a Hounsfield window that
 * zeroes what lies outside it, and a cleaning that keeps the largest connected object. A test
 * builds a small volume from a simple formula, attaches the filter with setData, sets a window or
 * thresholds, and reads the same buffer back through the volume. Switching the filter off is
 * expected to bring the loaded voxels back, and a changed volume to be pending in the shared
 * texture registry. The component search also runs on bare masks and is compared with a plain
 * flood fill.
 */
#include "renderer/tools/CTHounsfieldUnits.h"
#include "renderer/tools/lumoLargestComponent.h"

#include "renderer/lumoControl.h"
#include "renderer/lumoTextureRegistry.h"
#include "tests/renderer/tools/toolsTestVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>

namespace {

// 16 x 16 x 16 voxels holding 0 .. 4095 in storage order.
ToolsTestVolume rampVolume()
{
    // The value of a voxel equals its index, so a test can use one number as both: voxel 24, at x
    // = 8, y = 1, z = 0, holds 24.
    return ToolsTestVolume(16, 16, 16, [](int x, int y, int z) {
        return static_cast<unsigned short>(x + 16 * (y + 16 * z));
    });
}

struct WindowCase
{
    // A stored bound follows from stored = (HU - intercept) / slope. With slope 2 and intercept 10
    // the window 21 .. 50 gives 5.5 and 20; 5.5 is taken up to 6, because stored 5 means 20 HU and
    // lies below the window.
    float slope; // the record's scale: HU = stored x slope + intercept
    float intercept;
    int low;
    int high;
    int keptFirst; // stored values kept: [keptFirst, keptLast]
    int keptLast;
};

TEST(CTHounsfieldUnitsWindow, KeepsStoredValuesOfTheWindowOnly)
{
    const WindowCase cases[] = {
        {1.0f, -1024.0f, -1000, 1000, 24, 2024},
        {1.0f, 0.0f, 100, 200, 100, 200},
        {2.0f, 10.0f, 20, 50, 5, 20},
        {2.0f, 10.0f, 21, 50, 6, 20},
        {0.5f, -100.0f, -50, 0, 100, 200},
        {1.0f, -1024.0f, -1024, -1000, 0, 24},
        // A signed CT whose word 0 stands for -3024 HU.
        {1.0f, -3024.0f, -100, 70, 2924, 3094},
        // Bounds outside the stored range are clamped, not wrapped.
        {1.0f, 0.0f, -10, 10, 0, 10},
        {1.0f, 0.0f, -500, -10, 1, 0},
        {1.0f, 0.0f, 4000, 70000, 4000, 4095},
        // A lower bound above the upper one is taken as the same window.
        {1.0f, 0.0f, 200, 100, 100, 200},
        {1.0f, -1024.0f, -900, -1000, 24, 124},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high) + " slope " + std::to_string(c.slope));
        ToolsTestVolume volume = rampVolume();
        volume.acquisition->setRescaleSlope(c.slope);
        volume.acquisition->setRescaleIntercept(c.intercept);
        CTHounsfieldUnits filter;
        filter.setData(volume.acquisition.get());
        filter.setEnableFilter(true);
        filter.setIntervalHU(c.low, c.high);
        for (std::size_t i = 0; i < volume.count(); ++i) {
            const int original = static_cast<int>(i);
            // A voxel outside the window is expected to be 0, which is also the loaded value of
            // voxel 0; that voxel therefore reads 0 whether the window takes it in or not.
            const bool kept = original >= c.keptFirst && original <= c.keptLast;
            ASSERT_EQ(volume.voxels()[i], kept ? original : 0) << "voxel " << i;
        }
    }
}

// Each window is taken from the voxels as loaded: what a narrower window hid
// comes back with a wider one, whatever came before. What another tool took
// away (written as the eraser writes) stays away.
TEST(CTHounsfieldUnitsWindow, EachWindowStartsFromTheVoxelsAsLoadedAndSwitchingOffRestores)
{
    // A step erases first and then applies its window. The kept bounds are stored values, 1024
    // above the HU ones: 0 .. 100 HU keeps 1024 .. 1124.
    struct Step
    {
        int low, high; // window applied (HU)
        int eraseFrom; // stored values erased before it (-1: none)
        int keptFirst, keptLast;
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"narrow then wide", {{0, 100, -1, 1024, 1124}, {-1000, 1000, -1, 24, 2024}}},
        {"wide then narrow", {{-1000, 1000, -1, 24, 2024}, {0, 100, -1, 1024, 1124}}},
        {"the pushed window first", {{100, 101, -1, 1124, 1125}, {100, 150, -1, 1124, 1174}}},
        {"an empty window, then one", {{-3000, -2000, -1, 1, 0}, {-1000, 1000, -1, 24, 2024}}},
        {"erased before any window", {{-1000, 1000, 1500, 24, 2024}, {-1024, 3000, -1, 0, 4024}}},
        {"erased under a window", {{0, 100, 1050, 1024, 1124}, {-1000, 1000, -1, 24, 2024}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolsTestVolume volume = rampVolume();
        volume.acquisition->setRescaleIntercept(-1024.0f);
        // The expected ranges count the offset of 1024 once: 0 HU is stored as 1024 through the
        // intercept, and the shift set here must not move the window further.
        volume.acquisition->setNegativeIntensityShift(1024);
        const std::vector<unsigned short> loaded = volume.snapshot();
        CTHounsfieldUnits filter;
        filter.setData(volume.acquisition.get());
        filter.setEnableFilter(true);
        // Erasures add up over the steps of a case: a voxel erased in the first step is still
        // expected to be 0 in the second, even when the wider window covers it.
        std::vector<bool> erased(volume.count(), false);
        for (const Step& step : c.steps) {
            if (step.eraseFrom >= 0) {
                // Called before the zeros go in, since the restore at the end of the case expects
                // the erased voxels back too and so needs their values from before the write.
                volume.acquisition->prepareSampleWrite();
                for (int i = step.eraseFrom; i < step.eraseFrom + 10; ++i) {
                    volume.voxels()[i] = 0;
                    erased[i] = true;
                }
            }
            filter.setIntervalHU(step.low, step.high);
            for (std::size_t i = 0; i < volume.count(); ++i) {
                const bool kept =
                    !erased[i] && static_cast<int>(i) >= step.keptFirst && static_cast<int>(i) <= step.keptLast;
                ASSERT_EQ(volume.voxels()[i], kept ? loaded[i] : 0)
                    << "voxel " << i << " after [" << step.low << ", " << step.high << "]";
            }
        }
        filter.setEnableFilter(false);
        EXPECT_EQ(volume.snapshot(), loaded);
        // Once restored, a window starts from all the voxels again.
        filter.setEnableFilter(true);
        // -1024 .. 3071 HU is stored 0 .. 4095, the whole ramp. Full equality shows that the
        // earlier erasures are no longer remembered after the restore.
        filter.setIntervalHU(-1024, 3071);
        EXPECT_EQ(volume.snapshot(), loaded);
    }
}

TEST(CTHounsfieldUnitsWindow, RegistersTheEqualisedCopy)
{
    ToolsTestVolume volume = rampVolume();
    // A table that doubles every value shows in the registered copy.
    for (std::size_t t = 0; t < 4096; ++t)
        volume.table[t] = static_cast<unsigned short>(2 * t);
    CTHounsfieldUnits filter;
    filter.setData(volume.acquisition.get());
    const short id = volume.acquisition->getId();
    lumoTextureRegistry* registry = lumoTextureRegistry::getInstance();
    EXPECT_FALSE(registry->isPending3D(id, 0));
    EXPECT_EQ(filter.getEnableFilter(), false);

    filter.setEnableFilter(true);
    filter.setIntervalHU(10, 20);
    EXPECT_TRUE(registry->isPending3D(id, 0));
    const unsigned short* copy = filter.getFilteredVolume();
    ASSERT_NE(copy, nullptr);
    // The copy has a buffer of its own and holds the table values of the windowed voxels: stored
    // 15 gives 30, while stored 30 has been zeroed by the window 10 .. 20 and gives table[0],
    // which is 0.
    ASSERT_NE(copy, volume.voxels());
    for (std::size_t i = 0; i < volume.count(); ++i)
        ASSERT_EQ(copy[i], volume.table[volume.voxels()[i]]);
}

TEST(CTHounsfieldUnitsWindow, IntervalListIsStoredAndApplyUsesOnlyTheWindow)
{
    ToolsTestVolume volume = rampVolume();
    CTHounsfieldUnits filter;
    filter.setData(volume.acquisition.get());
    filter.setEnableFilter(true);
    filter.setIntervalHU(0, 4095);
    // The third member switches an interval on or off: 1 makes 100 .. 200 count, 0 leaves 300 ..
    // 400 out, so 350 is not inside.
    const QList<CTHounsfieldUnits::Interval> intervals = {{100, 200, 1}, {300, 400, 0}};
    filter.setListIntervals(intervals);
    EXPECT_EQ(filter.getListIntervals(), intervals);
    for (std::size_t i = 0; i < volume.count(); ++i)
        ASSERT_EQ(volume.voxels()[i], i);

    struct Probe
    {
        // The intervals are half open: 100 and 199 are inside, 200 is not. The window differs
        // here, as it keeps its upper bound.
        unsigned short value;
        bool inside;
    } probes[] = {{99, false}, {100, true}, {199, true}, {200, false}, {350, false}};
    for (const Probe& p : probes)
        EXPECT_EQ(filter.isInSelectedIntervals(intervals, p.value), p.inside) << p.value;

    // With the intercept at -1024 the probe is converted before it is compared: stored 1124 is 100
    // HU, the first value of the interval. The other direction gives -1000 + 1024 = 24.
    volume.acquisition->setRescaleIntercept(-1024.0f);
    EXPECT_EQ(filter.hounsfieldToStored(-1000.0f), 24);
    EXPECT_TRUE(filter.isInSelectedIntervals(intervals, 1124));
}

TEST(CTHounsfieldUnitsData, SetDataTakesThresholdsFromTheValueRange)
{
    ToolsTestVolume volume(4, 4, 4, [](int x, int, int) { return static_cast<unsigned short>(100 + x); });
    CTHounsfieldUnits filter;
    filter.setData(volume.acquisition.get());
    EXPECT_FLOAT_EQ(filter.getNoiseThresholdLower(), 100.0f);
    EXPECT_FLOAT_EQ(filter.getNoiseThresholdUpper(), 103.0f);
    EXPECT_NE(filter.getFilteredVolume(), nullptr);
}

// Mask cases for the component search, written as voxel lists of 1s.
struct ComponentCase
{
    const char* name;
    int dim;
    std::vector<std::array<int, 3>> ones;
    // Labels count from 1 in scan order (x fastest, then y, then z), so a label of 0 with a size
    // of 0 means that nothing was found.
    std::size_t components;
    std::size_t bestSize;
    std::size_t bestLabel;
    std::vector<std::array<int, 3>> kept;
};

std::vector<std::array<int, 3>> row(int x0, int x1, int y, int z)
{
    std::vector<std::array<int, 3>> r;
    for (int x = x0; x <= x1; ++x)
        r.push_back({x, y, z});
    return r;
}

std::vector<std::array<int, 3>> join(std::vector<std::array<int, 3>> a, const std::vector<std::array<int, 3>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CTHounsfieldUnitsComponents, LabelsAndKeepsTheLargest)
{
    // Equal sizes go to the component met first, hence label 1 for two rows of ten. Voxels that
    // share only an edge or a corner are neighbours, but (2, 2, 2) and (3, 0, 3) are two apart
    // along y and stay separate.
    const ComponentCase cases[] = {
        {"two of ten, first wins", 12, join(row(0, 9, 0, 0), row(0, 9, 5, 5)), 2, 10, 1, row(0, 9, 0, 0)},
        {"larger second wins", 12, join(row(0, 4, 0, 0), row(0, 9, 5, 5)), 2, 10, 2, row(0, 9, 5, 5)},
        {"corner contact joins", 4, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 0, 3}}, 2, 3, 1,
         {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
        {"edge contact joins", 4, {{0, 0, 0}, {1, 1, 0}, {3, 3, 3}}, 2, 2, 1, {{0, 0, 0}, {1, 1, 0}}},
        {"gap of one separates", 6, {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {5, 0, 0}}, 3, 2, 3,
         {{4, 0, 0}, {5, 0, 0}}},
        {"empty mask", 3, {}, 0, 0, 0, {}},
    };
    for (const ComponentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = static_cast<std::size_t>(c.dim) * c.dim * c.dim;
        std::vector<unsigned short> mask(n, 0);
        auto at = [&](const std::array<int, 3>& p) { return p[0] + c.dim * (p[1] + c.dim * p[2]); };
        for (const auto& p : c.ones)
            mask[at(p)] = 1;
        // Start values that no case expects, so an output left unwritten shows, above all for the
        // empty mask, where both must become 0.
        std::size_t bestSize = 99, bestLabel = 99;
        testing::internal::CaptureStdout();
        const std::size_t components =
            CTHounsfieldUnits::keepLargestComponent(mask.data(), 1, c.dim, c.dim, c.dim, &bestSize, &bestLabel);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(components, c.components);
        EXPECT_EQ(bestSize, c.bestSize);
        EXPECT_EQ(bestLabel, c.bestLabel);
        // The printed count is one more than the returned one: two components print as 3. The line
        // break in the searched texts keeps a size of 1 from being found inside 10.
        EXPECT_NE(out.find("Quantidade componentes:" + std::to_string(c.components + 1) + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("label:" + std::to_string(c.bestLabel) + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("tam:" + std::to_string(c.bestSize) + "\n"), std::string::npos) << out;
        std::vector<unsigned short> expected(n, 0);
        for (const auto& p : c.kept)
            expected[at(p)] = 1;
        EXPECT_EQ(mask, expected);
    }
}

TEST(CTHounsfieldUnitsComponents, LargeComponentFillsWithoutDeepRecursion)
{
    // A snake in every slice of a 256 x 256 x 16 block: the even rows are
    // full and each odd row holds one voxel joining its neighbours at
    // alternating ends; the slices touch each other, so the whole is one
    // component of about half a million voxels along long thin paths.
    const int dx = 256, dy = 256, dz = 16;
    std::vector<unsigned short> mask(static_cast<std::size_t>(dx) * dy * dz, 0);
    auto at = [&](int x, int y, int z) { return x + dx * (y + dy * static_cast<std::size_t>(z)); };
    std::size_t expected = 0;
    // Counts on through all slices. A slice has 127 joining voxels, an odd number, so the next
    // slice starts at the opposite end.
    int turn = 0;
    for (int z = 0; z < dz; ++z) {
        for (int y = 0; y < dy; ++y) {
            if (y % 2 == 0) {
                for (int x = 0; x < dx; ++x)
                    mask[at(x, y, z)] = 1;
                expected += dx;
            } else if (y < dy - 1) {
                // The last row is odd and has no row after it to join, so it stays empty. A slice
                // thus holds 128 x 256 + 127 = 32895 voxels, and the sixteen together 526320.
                mask[at(turn % 2 == 0 ? dx - 1 : 0, y, z)] = 1;
                ++expected;
                ++turn;
            }
        }
    }
    std::size_t best = 0;
    testing::internal::CaptureStdout();
    const std::size_t components = CTHounsfieldUnits::keepLargestComponent(mask.data(), 1, dx, dy, dz, &best);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(components, 1u);
    EXPECT_EQ(best, expected);

    std::fill(mask.begin(), mask.end(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CTHounsfieldUnits::keepLargestComponent(mask.data(), 1, dx, dy, dz, &best), 1u);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(best, mask.size());
}

// Plain labelling with the flood fill: components in scan order, the first
// of the largest wins; the mask keeps only that component.
lumoComponentResult referenceKeepLargest(std::vector<unsigned short>& mask, int dx, int dy, int dz)
{
    // 0 means not yet visited, which is why the numbering of components starts at 1.
    std::vector<unsigned int> labels(mask.size(), 0u);
    lumoComponentResult r;
    // Runs along with x, y and z; it is raised in the loop header so that the continue below does
    // not leave it behind.
    std::size_t i = 0;
    for (int z = 0; z < dz; ++z)
        for (int y = 0; y < dy; ++y)
            for (int x = 0; x < dx; ++x, ++i) {
                if (mask[i] == 0 || labels[i] != 0)
                    continue;
                ++r.components;
                const std::size_t size = CTHounsfieldUnits::floodFill(
                    mask.data(), labels, static_cast<unsigned int>(r.components), x, y, z, dx, dy, dz);
                // Strictly larger, so of two equal components the one with the lower label stays
                // the best.
                if (size > r.bestSize) {
                    r.bestSize = size;
                    r.bestLabel = r.components;
                }
            }
    if (r.components > 0)
        for (std::size_t k = 0; k < mask.size(); ++k)
            if (labels[k] != r.bestLabel)
                mask[k] = 0;
    return r;
}

TEST(CTHounsfieldUnitsComponents, RunLabellingMatchesFloodFillForAnyThreadCount)
{
    struct Case
    {
        int dx, dy, dz;
        double density; // near 0.2-0.3 many components meet and split
        unsigned seed;
    } cases[] = {
        {1, 1, 1, 0.5, 1}, {9, 1, 1, 0.5, 2}, {1, 9, 1, 0.5, 3}, {1, 1, 9, 0.5, 4},
        {7, 5, 9, 0.25, 5}, {16, 16, 16, 0.2, 6}, {16, 16, 16, 0.3, 7},
        {23, 17, 13, 0.15, 8}, {31, 3, 40, 0.35, 9}, {12, 12, 12, 0.9, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "x" + std::to_string(c.dy) + "x" + std::to_string(c.dz) + " seed "
                     + std::to_string(c.seed));
        const std::size_t n = static_cast<std::size_t>(c.dx) * c.dy * c.dz;
        std::mt19937 random(c.seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<unsigned short> volume(n);
        // Set voxels get 200 .. 298 (random() % 99 is at most 98) and the rest 0, so thresholds of
        // 100 and 299 separate them with no value on a bound.
        for (unsigned short& v : volume)
            v = unit(random) < c.density ? static_cast<unsigned short>(200 + random() % 99) : 0;

        std::vector<unsigned short> expectedMask(n);
        for (std::size_t i = 0; i < n; ++i)
            expectedMask[i] = (100.0f < volume[i] && volume[i] < 299.0f) ? 1 : 0;
        const lumoComponentResult expected = referenceKeepLargest(expectedMask, c.dx, c.dy, c.dz);
        std::vector<unsigned short> expectedVolume(volume);
        for (std::size_t i = 0; i < n; ++i)
            if (expectedMask[i] == 0)
                expectedVolume[i] = 0;

        for (int threads : {1, 2, 3, 5, 8}) {
            SCOPED_TRACE(threads);
            std::vector<unsigned short> mask(n);
            for (std::size_t i = 0; i < n; ++i)
                mask[i] = (100.0f < volume[i] && volume[i] < 299.0f) ? 1 : 0;
            const lumoComponentResult r =
                lumoKeepLargestComponentEqual(mask.data(), n, 1, c.dx, c.dy, c.dz, threads);
            EXPECT_EQ(r.components, expected.components);
            EXPECT_EQ(r.bestSize, expected.bestSize);
            EXPECT_EQ(r.bestLabel, expected.bestLabel);
            EXPECT_EQ(mask, expectedMask);

            std::vector<unsigned short> cleaned(volume);
            const lumoComponentResult b =
                lumoKeepLargestComponentBetween(cleaned.data(), n, 100.0f, 299.0f, c.dx, c.dy, c.dz, threads);
            EXPECT_EQ(b.bestSize, expected.bestSize);
            EXPECT_EQ(cleaned, expectedVolume);

            std::vector<uint8_t> bytes(n);
            // Halved to fit a byte: 200 .. 298 become 100 .. 149, inside 50 .. 149.5, and 0 stays
            // outside. The same voxels pass, so the same component must remain.
            for (std::size_t i = 0; i < n; ++i)
                bytes[i] = static_cast<uint8_t>(volume[i] / 2);
            lumoKeepLargestComponentBetween(bytes.data(), n, 50.0f, 149.5f, c.dx, c.dy, c.dz, threads);
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(bytes[i], static_cast<uint8_t>(expectedVolume[i] / 2)) << i;
        }
    }
}

TEST(CTHounsfieldUnitsComponents, ThresholdsBelongToTheObjectAndAShortBufferEndsTheVolume)
{
    // Values 0..9 along x: [2.5, 7] keeps 3..7; [-1, 1e9] keeps 0..9 (0
    // stays 0 either way); NaN keeps nothing and clears everything.
    struct Case
    {
        // Both bounds belong to the range and need not be whole: 2.0 .. 6.5 keeps 2 .. 6, 9 .. 9
        // keeps the single 9, and 7.5 .. 7.6 lies between two stored values and clears the row.
        float lower, upper;
        int keptFirst, keptLast;
    } cases[] = {{2.5f, 7.0f, 3, 7}, {2.0f, 6.5f, 2, 6}, {-1.0f, 1e9f, 1, 9}, {std::nanf(""), 5.0f, 1, 0},
                 {9.0f, 9.0f, 9, 9}, {7.5f, 7.6f, 1, 0}, {65535.0f, 70000.0f, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lower) + ".." + std::to_string(c.upper));
        std::vector<unsigned short> v = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        lumoKeepLargestComponentBetween(v.data(), v.size(), c.lower, c.upper, 10, 1, 1);
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(v[x], x >= c.keptFirst && x <= c.keptLast ? x : 0) << x;
    }
    // Two rows of 1s, the buffer ends after the first 6 samples: only they
    // are read and written, so the kept run is 0..5.
    std::vector<unsigned short> mask(8, 1);
    // The samples behind the end differ from the searched 1, so a pass that went on over the full
    // 4 x 2 x 1 volume would turn them into 0.
    mask[6] = mask[7] = 7;
    const lumoComponentResult r = lumoKeepLargestComponentEqual(mask.data(), 6, 1, 4, 2, 1);
    EXPECT_EQ(r.bestSize, 6u);
    EXPECT_EQ(mask, (std::vector<unsigned short>{1, 1, 1, 1, 1, 1, 7, 7}));
}

TEST(CTHounsfieldUnitsCleaning, KeepsLargestObjectFromThresholdToThreshold)
{
    // Background 0, a 3x3x3 cube of 500 with a block of 1000 (the volume's
    // largest value) touching it, and single voxels of 500 and 1000 apart.
    ToolsTestVolume volume(10, 10, 10, [](int x, int y, int z) -> unsigned short {
        if (x >= 1 && x <= 3 && y >= 1 && y <= 3 && z >= 1 && z <= 3)
            return 500;
        // The 27 voxels of the cube and the 2 of this block make the expected size of 29.
        if (x == 4 && y >= 2 && y <= 3 && z == 2)
            return 1000;
        if (x == 8 && y == 8 && z == 8)
            return 500;
        if (x == 9 && y == 0 && z == 0)
            return 1000;
        return 0;
    });
    CTHounsfieldUnits filter;
    filter.setData(volume.acquisition.get());
    // setData takes 0 .. 1000 as thresholds here; raising the lower one to 100 takes the
    // background out, which would otherwise join all voxels into one object.
    filter.setNoiseThresholdLower(100.0f);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    filter.filterSmallObjects();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("m_data->getThreshold(): 0"), std::string::npos) << err;
    EXPECT_NE(out.find("tam:29"), std::string::npos) << out;
    EXPECT_EQ(volume.at(2, 2, 2), 500);
    // At the upper threshold (the default, the largest value) and touching
    // the cube: part of the object.
    EXPECT_EQ(volume.at(4, 2, 2), 1000);
    EXPECT_EQ(volume.at(4, 3, 2), 1000);
    // Apart from it: gone, whatever the value.
    EXPECT_EQ(volume.at(8, 8, 8), 0);
    EXPECT_EQ(volume.at(9, 0, 0), 0);
    EXPECT_TRUE(lumoTextureRegistry::getInstance()->isPending3D(volume.acquisition->getId(), 0));

    // The voxels were saved before the cleaning changed them, so switching off gives the removed
    // ones back although this test never switched the filter on.
    filter.setEnableFilter(false);
    EXPECT_EQ(volume.at(8, 8, 8), 500);
    EXPECT_EQ(volume.at(9, 0, 0), 1000);
}

TEST(CTHounsfieldUnitsCleaning, DefaultThresholdsKeepTheExtremeValues)
{
    // With the volume's smallest and largest values as thresholds every
    // voxel lies in the one object.
    ToolsTestVolume volume(4, 4, 4, [](int x, int, int) { return static_cast<unsigned short>(10 * (x + 1)); });
    // The values are 10, 20, 30 and 40 by column. The thresholds 10 .. 40 include both ends, so
    // the cleaning has nothing to remove.
    const std::vector<unsigned short> loaded = volume.snapshot();
    CTHounsfieldUnits filter;
    filter.setData(volume.acquisition.get());
    testing::internal::CaptureStdout();
    filter.filterSmallObjects();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(volume.snapshot(), loaded);
}

TEST(CTHounsfieldUnitsMeasure, DistanceOnlyWhenMeasureIsUsed)
{
    ToolsTestVolume volume(10, 10, 10, [](int, int, int) { return 0; });
    CTHounsfieldUnits filter;
    filter.setData(volume.acquisition.get());
    // The end points are static members of lumoControl and not the filter's own. They lie 2 apart,
    // and the distance expected for this volume is 1.
    lumoControl::m_measureFirstPoint = glm::vec3(-1.0f, 0.0f, 0.0f);
    lumoControl::m_measureLastPoint = glm::vec3(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(filter.getMeasuredDistance(), 0.0f);
    filter.setUseMeasure(true);
    EXPECT_FLOAT_EQ(filter.getMeasuredDistance(), 1.0f);
    filter.setUseMeasure(false);
    EXPECT_EQ(filter.getMeasuredDistance(), 0.0f);
}

TEST(CTHounsfieldUnitsData, ShortBufferIsNeverOverrun)
{
    // A buffer holding fewer samples than the dimensions (byte samples) is
    // only worked on as far as it reaches; nothing is registered.
    ToolsTestVolume volume(8, 8, 8, [](int x, int, int) { return static_cast<unsigned short>(x); });
    // The size is in bytes: 512 bytes hold 256 of the 512 two-byte samples, which is z = 0 .. 3.
    volume.acquisition->setImageBufferSize(static_cast<int>(volume.count()));
    CTHounsfieldUnits filter;
    filter.setData(volume.acquisition.get());
    filter.setEnableFilter(true);
    filter.setIntervalHU(3, 5);
    EXPECT_EQ(volume.at(2, 0, 0), 0);
    EXPECT_EQ(volume.at(4, 0, 0), 4);
    // The last voxel holds 7, outside 3 .. 5; it would be 0 had the window gone past the held
    // samples.
    EXPECT_EQ(volume.voxels()[volume.count() - 1], 7); // beyond the held half
    EXPECT_FALSE(lumoTextureRegistry::getInstance()->isPending3D(volume.acquisition->getId(), 0));
    filter.setEnableFilter(false);
    EXPECT_EQ(volume.at(2, 0, 0), 2);
}

} // namespace
