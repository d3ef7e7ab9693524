// The values a volume stands for: every imported record keeps stored levels
// and a scale, and a level's value (level x slope + intercept of the record)
// is the file's stored sample x its Rescale Slope + its Rescale Intercept,
// for every modality, signed or not, whatever the slope and intercept.
#include "ModelTestSupport.h"

#include "samples/DicomFixtureBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace fixtures;
using namespace modeltest;

namespace {

// Values agree up to float rounding of the scale.
void expectValue(double shown, double expected)
{
    // The fixed part covers values near 0, and the relative part grows with the value: 80000 may
    // be off by about 0.08. At a slope of 0.001 the fixed part is a tenth of one level, so a value
    // one level off still fails for small values.
    EXPECT_NEAR(shown, expected, 1e-4 + 1e-6 * std::fabs(expected));
}

// Every voxel's value, the range and the distinct levels of an imported
// record against the file's stored samples and rescale.
void expectValuesOf(const lumoAcquisition& a, const std::vector<int>& stored, double slope, double intercept)
{
    // Values are compared instead of raw words, because a record may store its levels shifted from
    // the file's samples, as it must for negative ones. The size check below has to come first,
    // since the loop indexes both lists with the same i.
    const std::vector<uint16_t> w = words(a);
    ASSERT_EQ(w.size(), stored.size());
    for (size_t i = 0; i < w.size(); ++i) {
        SCOPED_TRACE("voxel " + std::to_string(i));
        expectValue(a.getRealValue(w[i]), stored[i] * slope + intercept);
    }
    // The smaller and the larger product are picked after scaling, because a negative slope would
    // turn the lowest stored sample into the highest value.
    const auto range = std::minmax_element(stored.begin(), stored.end());
    expectValue(a.getRealValue(a.getUmin()), std::min(*range.first * slope, *range.second * slope) + intercept);
    expectValue(a.getRealValue(a.getUmax()), std::max(*range.first * slope, *range.second * slope) + intercept);
    // Equal counts of distinct numbers mean that no two different samples were merged into one
    // level and none was split.
    EXPECT_EQ(std::set<uint16_t>(w.begin(), w.end()).size(), std::set<int>(stored.begin(), stored.end()).size());
}

// Negative samples become their 16-bit two's complement pattern, as a signed file stores them:
// -2000 turns into 63536.
std::vector<uint16_t> asWords(const std::vector<int>& values)
{
    std::vector<uint16_t> v;
    for (int x : values)
        v.push_back(static_cast<uint16_t>(x));
    return v;
}

} // namespace

// Runs 4 modalities x 2 signs x 4 slopes x 2 intercepts, which makes 64 files, through the full
// import and holds each of them to the same formula.
TEST(ModelValues, EveryModalitySignAndRescaleShowsStoredTimesSlopePlusIntercept)
{
    const std::string dir = scratchDir("values_table");
    // The 40000 lies above 32767, so reading unsigned data as signed would show up as a negative
    // value. The signed list below has samples on both sides of 0 for the opposite mistake.
    const std::vector<int> unsignedSamples = { 0, 1, 999, 1000, 2900, 40000 };
    const std::vector<int> signedSamples = { -2000, -1, 0, 5, 3000, 4024 };
    int file = 0;
    for (const char* modality : { "CT", "PT", "MR", "NM" })
        for (int pixelRepresentation : { 0, 1 })
            for (const char* slope : { "0.001", "0.5", "1", "2" })
                for (const char* intercept : { "0", "-1024" }) {
                    SCOPED_TRACE(std::string(modality) + (pixelRepresentation ? " signed" : " unsigned") +
                                 " slope " + slope + " intercept " + intercept);
                    const std::vector<int>& stored = pixelRepresentation ? signedSamples : unsignedSamples;
                    DicomImageSpec s;
                    s.modality = std::string(modality);
                    // Two rows of three columns match the six samples in either list.
                    s.rows = 2;
                    s.cols = 3;
                    s.pixelRepresentation = static_cast<uint16_t>(pixelRepresentation);
                    s.pixels = asWords(stored);
                    s.rescaleSlope = std::string(slope);
                    s.rescaleIntercept = std::string(intercept);
                    const std::string path = dir + "/f" + std::to_string(file++) + ".dcm";
                    writeImage(path, s);
                    std::unique_ptr<lumoAcquisition> a;
                    captureStdout([&] { a = importScalar(path); });
                    // The slope is rounded to float first because the record keeps it as one. For
                    // 0.001 this differs slightly from the double, whereas both intercepts are
                    // exact in either type.
                    expectValuesOf(*a, stored, static_cast<float>(std::stod(slope)), std::stod(intercept));
                    // CT: the shift counts the levels below value 0.
                    if (std::string(modality) == "CT")
                        EXPECT_NEAR(a->getNegativeIntensityShift(), -a->getRescaleIntercept() / a->getRescaleSlope(), 1.0);
                    else
                        EXPECT_EQ(a->getNegativeIntensityShift(), 0);
                }
}

TEST(ModelValues, FoldersKeepEverySliceDistinctAndTheirValues)
{
    struct Case
    {
        const char* name;
        const char* modality;
        int pixelRepresentation;
        int first, step, last; // slice i holds first + i * step, the last slice `last`
        const char* slope;
        const char* intercept;
        // These are worked out by hand from the stored ends, for instance -300 x 2 - 1024 = -1624
        // and 460 x 2 - 1024 = -104.
        double low, high; // values of the range
    } cases[] = {
        // Stored 1000 ... 2900, values 1.0 ... 2.9.
        { "PET of slope 0.001", "PT", 0, 1000, 100, 2900, "0.001", "0", 1.0, 2.9 },
        // Stored 50 ... 600, values 25 ... 300.
        { "SPECT of slope 0.5", "NM", 0, 50, 29, 600, "0.5", "0", 25.0, 300.0 },
        // Stored -2000 ... 4024, Hounsfield units -3024 ... 3000.
        { "signed CT of intercept -1024", "CT", 1, -2000, 300, 4024, "1", "-1024", -3024.0, 3000.0 },
        { "unsigned CT of intercept -1024", "CT", 0, 0, 300, 6000, "1", "-1024", -1024.0, 4976.0 },
        { "signed MR of slope 2", "MR", 1, -300, 40, 460, "2", "-1024", -1624.0, -104.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratchDir(std::string("values_folder_") + c.modality);
        // Each of the 20 slices is a single voxel, so voxel i of the volume is slice i, and a
        // wrong slice order fails as a wrong value.
        std::vector<DicomImageSpec> specs = makeSeries(c.modality, 20, 1, 1);
        std::vector<int> stored;
        for (int i = 0; i < 20; ++i) {
            // The last slice breaks the even steps to reach the wanted end. For SPECT, slice 18
            // holds 50 + 18 x 29 = 572 and slice 19 holds 600.
            stored.push_back(i < 19 ? c.first + i * c.step : c.last);
            specs[i].pixels = asWords({ stored.back() });
            specs[i].pixelRepresentation = static_cast<uint16_t>(c.pixelRepresentation);
            specs[i].rescaleSlope = std::string(c.slope);
            specs[i].rescaleIntercept = std::string(c.intercept);
        }
        writeSeries(dir, specs);
        std::unique_ptr<lumoAcquisition> a;
        captureStdout([&] { a = importScalar(dir); });
        ASSERT_EQ(a->getDimensions(2), 20);
        expectValuesOf(*a, stored, static_cast<float>(std::stod(c.slope)), std::stod(c.intercept));
        // The range is checked a second time against the literal numbers of the table, which do
        // not depend on the formula used in expectValuesOf.
        expectValue(a->getRealValue(a->getUmin()), c.low);
        expectValue(a->getRealValue(a->getUmax()), c.high);
    }
}

TEST(ModelValues, SlicesOfTheirOwnRescaleShareOneScale)
{
    // Slices scaled each to its own slope and intercept, as PET and MR
    // scanners write them: every voxel keeps its value to within half the
    // common step, the finest slope, whatever the modality.
    for (const char* modality : {"PT", "MR", "NM", "CT"}) {
        SCOPED_TRACE(modality);
        const std::string dir = scratchDir(std::string("values_own_slopes_") + modality);
        std::vector<DicomImageSpec> specs = makeSeries(modality, 6, 1, 2);
        std::vector<double> values;
        for (int i = 0; i < 6; ++i) {
            // Odd slices have twice the slope of even ones, and slice 5 also has an intercept. The
            // lowest value is 1035 x 0.002 - 1.5 = 0.57 in slice 5, and the highest is 29999 x
            // 0.002 = 59.998 in slice 1. At the common step of 0.001 that range spans 59428 steps,
            // which still fits 16 bits.
            const double slope = i % 2 ? 0.002 : 0.001;
            const double intercept = i == 5 ? -1.5 : 0.0;
            specs[i].pixels = asWords({1000 + 7 * i, 30000 - i});
            specs[i].rescaleSlope = std::to_string(slope);
            specs[i].rescaleIntercept = std::to_string(intercept);
            // The values are collected slice by slice in file order, the order in which the
            // volume's words are compared with them.
            for (uint16_t p : specs[i].pixels)
                values.push_back(p * slope + intercept);
        }
        writeSeries(dir, specs);
        std::unique_ptr<lumoAcquisition> a;
        captureStdout([&] { a = importScalar(dir); });
        const std::vector<uint16_t> w = words(*a);
        ASSERT_EQ(w.size(), values.size());
        // The common slope has to be the finest one in the series. With 0.002, neighbouring
        // samples of the even slices would fall onto the same level.
        EXPECT_NEAR(a->getRescaleSlope(), 0.001, 1e-9);
        for (size_t i = 0; i < w.size(); ++i)
            EXPECT_NEAR(a->getRealValue(w[i]), values[i], 0.0005 + 1e-6 * std::fabs(values[i])) << i;
        // The ends of the range are held to a tighter bound than the voxels, about 0.0001 to
        // 0.00016 instead of half a step.
        expectValue(a->getRealValue(a->getUmin()), *std::min_element(values.begin(), values.end()));
        expectValue(a->getRealValue(a->getUmax()), *std::max_element(values.begin(), values.end()));
    }
}

TEST(ModelValues, EightBitSamplesKeepTheirOrderAndValues)
{
    const std::string dir = scratchDir("values_8bit");
    struct Case
    {
        uint16_t pixelRepresentation;
        std::vector<uint8_t> bytes;
        std::vector<int> values; // the bytes as the file means them
    } cases[] = {
        { 0, { 1, 2, 3, 250 }, { 1, 2, 3, 250 } },
        { 1, { 0xFB, 0x00, 0x7F, 0x80 }, { -5, 0, 127, -128 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelRepresentation);
        DicomImageSpec s;
        s.modality = std::string("CT");
        s.rows = 2;
        s.cols = 2;
        s.bitsAllocated = 8;
        s.bitsStored = 8;
        s.highBit = 7;
        s.pixelRepresentation = c.pixelRepresentation;
        s.pixelBytes = c.bytes;
        s.rescaleSlope = std::string("2");
        s.rescaleIntercept = std::string("-10");
        writeImage(dir + "/ct8.dcm", s);
        std::unique_ptr<lumoAcquisition> a;
        captureStderr([&] { captureStdout([&] { a = importScalar(dir + "/ct8.dcm"); }); });
        // An 8-bit record keeps one byte per voxel behind a pointer to 16-bit words. Without the
        // cast each read would join two neighbouring voxels.
        const unsigned char* levels = reinterpret_cast<const unsigned char*>(a->getImageBuffer());
        for (size_t i = 0; i < c.values.size(); ++i)
            expectValue(a->getRealValue(levels[i]), 2.0 * c.values[i] - 10.0);
        // The range is taken from the meant values, not from the raw bytes. For the signed case it
        // runs from 2 x -128 - 10 = -266 to 2 x 127 - 10 = 244.
        const auto range = std::minmax_element(c.values.begin(), c.values.end());
        expectValue(a->getRealValue(a->getUmin()), 2.0 * *range.first - 10.0);
        expectValue(a->getRealValue(a->getUmax()), 2.0 * *range.second - 10.0);
    }
}
