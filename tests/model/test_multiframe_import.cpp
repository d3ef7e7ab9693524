// Multi-frame (enhanced) CT and MR files: their frames are the slices of one
// series, opened as the classic series of the same slices is.
#include "ModelTestSupport.h"

#include "samples/DicomFixtureBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

using namespace fixtures;
using namespace modeltest;

namespace {

struct Imported
{
    std::string error;
    std::unique_ptr<lumoAcquisition> record;
    std::string gaps; // after:distance/expected of each
};

Imported importWithGaps(const std::string& path)
{
    Imported r;
    std::vector<lumoSliceGap> gaps;
    try {
        std::unique_ptr<lumoAcquisitionAbstract> a(importAcquisition(path, &gaps));
        r.record.reset(dynamic_cast<lumoAcquisition*>(a.release()));
    } catch (const std::runtime_error& e) {
        r.error = e.what();
    }
    for (const lumoSliceGap& g : gaps) {
        char text[64];
        std::snprintf(text, sizeof text, "%u:%.2f/%.2f;", g.after, g.distance, g.expected);
        r.gaps += text;
    }
    return r;
}

// The geometry, pixel format, values and texts of a record, exactly (the
// path aside).
std::string geometry(const lumoAcquisition& a)
{
    std::ostringstream o;
    o << std::hexfloat << a.getAcquisitionType() << '|' << a.getModality() << '|';
    for (unsigned short i = 0; i < 3; ++i) {
        o << a.getDimensions(i) << ',' << a.getPixelSpacing(i) << ',' << a.getOrigin(i) << '|';
        for (unsigned short j = 0; j < 3; ++j)
            o << a.getDirCos(i, j) << ',';
    }
    o << '|' << a.getBitsAllocated() << ',' << a.getPixelRepresentation() << '|' << a.getRescaleSlope() << ','
      << a.getRescaleIntercept() << ',' << a.getNegativeIntensityShift() << '|' << a.getUmin() << ',' << a.getUmax()
      << '|' << a.getSliceTilt() << '|' << a.getSeriesDescription() << '|' << a.getPatientID();
    return o.str();
}

std::vector<uint8_t> bytes(const lumoAcquisition& a)
{
    const auto* b = reinterpret_cast<const uint8_t*>(a.getImageBuffer());
    const size_t n = size_t(a.getDimensions(0)) * a.getDimensions(1) * a.getDimensions(2) * a.getBytesPerSample();
    return std::vector<uint8_t>(b, b + n);
}

// Five slices of 3 columns x 4 rows (samples: slice x 100 + pixel), slice i
// at first + i x step along `along`.
std::vector<DicomImageSpec> stack(const std::string& modality, const std::array<double, 6>& orientation,
                                  const std::array<double, 3>& first, const std::array<double, 3>& along,
                                  const std::vector<double>& at)
{
    std::vector<DicomImageSpec> specs = makeSeries(modality, static_cast<int>(at.size()), 4, 3);
    for (size_t i = 0; i < at.size(); ++i) {
        DicomImageSpec& s = specs[i];
        s.orientation = orientation;
        s.position = std::array<double, 3>{first[0] + at[i] * along[0], first[1] + at[i] * along[1],
                                           first[2] + at[i] * along[2]};
        s.sliceLocation.reset();
        s.pixelSpacing = std::array<double, 2>{0.5, 0.75};
        s.sliceThickness = 1.5;
        s.seriesDescription = "volume";
        if (modality == "CT") {
            s.rescaleIntercept = "-1024";
            s.rescaleSlope = "1";
        }
    }
    return specs;
}

std::vector<DicomImageSpec> eightBit(std::vector<DicomImageSpec> specs)
{
    for (DicomImageSpec& s : specs) {
        s.bitsAllocated = s.bitsStored = 8;
        s.highBit = 7;
    }
    return specs;
}

} // namespace

// Each file holds the slices of a classic series as frames, as scanners
// write them: the record, its samples and the uneven steps told are those of
// the classic series, whichever way the frames run, whatever the sign of
// their positions, with the macros shared or per frame.
TEST(ModelMultiFrame, FramesOpenAsTheClassicSeriesOfTheSameSlices)
{
    const std::array<double, 6> axial{1, 0, 0, 0, 1, 0}, axialUp{1, 0, 0, 0, -1, 0}, sagittal{0, 1, 0, 0, 0, -1},
        coronal{1, 0, 0, 0, 0, -1};
    const std::array<double, 3> x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    const std::vector<double> even{0, 1.5, 3, 4.5, 6}, back{0, -2, -4, -6, -8};
    MultiFrameLayout shared, perFrame, stated;
    perFrame.sharedOrientation = perFrame.sharedMeasures = perFrame.sharedRescale = false;
    stated.spacingBetweenSlices = 1.5;
    struct Case
    {
        const char* name;
        std::vector<DicomImageSpec> slices; // in the order of the frames
        MultiFrameLayout layout;
    };
    const Case cases[] = {
        {"sagittal MR, frames right to left", stack("MR", sagittal, {-30, 0, 0}, x, even), shared},
        {"sagittal MR, right to left, Spacing Between Slices", stack("MR", sagittal, {-30, 0, 0}, x, even), stated},
        {"sagittal MR, left to right", stack("MR", sagittal, {36, 0, 0}, x, back), perFrame},
        {"axial CT, head to feet", stack("CT", axial, {0, 0, 60}, z, back), shared},
        {"axial CT, rows to the front, below z = 0", stack("CT", axialUp, {0, 0, -1}, z, back), perFrame},
        {"axial MR, rows to the front, below z = 0", stack("MR", axialUp, {0, 0, -1}, z, back), shared},
        {"axial MR, rows to the front, above z = 0", stack("MR", axialUp, {0, 0, 59}, z, back), shared},
        {"coronal CT, frames out of order", stack("CT", coronal, {0, 10, 0}, y, {4, 0, 2, 6, 8}), perFrame},
        {"8-bit coronal MR, frames out of order", eightBit(stack("MR", coronal, {0, -10, 0}, y, {6, 2, 0, 8, 4})),
         shared},
        {"axial CT, one frame missing", stack("CT", axial, {0, 0, 0}, z, {0, 2, 4, 8, 10, 12}), shared},
        {"axial MR, first frame repeated", stack("MR", axial, {0, 0, 0}, z, {0, 0, 2, 4, 6}), shared},
        {"one frame", stack("CT", axialUp, {3, 4, 5}, z, {0}), shared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratchDir("multiframe_twins");
        writeSeries(dir + "/classic", c.slices);
        std::filesystem::create_directories(dir + "/file");
        writeMultiFrame(dir + "/file/frames.dcm", c.slices, c.layout);
        const Imported classic = importWithGaps(dir + "/classic");
        ASSERT_EQ(classic.error, "");
        // The file, and the folder that holds it.
        for (const std::string& path : {dir + "/file/frames.dcm", dir + "/file"}) {
            SCOPED_TRACE(path);
            const Imported frames = importWithGaps(path);
            ASSERT_EQ(frames.error, "");
            EXPECT_EQ(geometry(*frames.record), geometry(*classic.record));
            EXPECT_TRUE(bytes(*frames.record) == bytes(*classic.record));
            EXPECT_EQ(frames.gaps, classic.gaps);
        }
    }
}

// What no classic series of the same slices could be is refused: frames in
// more than one plane (a localiser), and several multi-frame files of one
// series, whose frames would be taken for one slice each.
TEST(ModelMultiFrame, FilesThatAreNoOneStackAreRefused)
{
    const std::string dir = scratchDir("multiframe_refused");
    std::vector<DicomImageSpec> planes = stack("MR", {1, 0, 0, 0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 2, 4});
    planes[1].orientation = std::array<double, 6>{0, 1, 0, 0, 0, -1};
    MultiFrameLayout perFrame;
    perFrame.sharedOrientation = false;
    writeMultiFrame(dir + "/localiser.dcm", planes, perFrame);
    EXPECT_EQ(importWithGaps(dir + "/localiser.dcm").error,
              "lumoMRIDicomProcessor::processDicomFile -> The frames of this file lie in more than one plane!");

    const std::vector<DicomImageSpec> slices = stack("CT", {1, 0, 0, 0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 2, 4, 6});
    std::filesystem::create_directories(dir + "/two");
    writeMultiFrame(dir + "/two/a.dcm", {slices[0], slices[1]});
    writeMultiFrame(dir + "/two/b.dcm", {slices[2], slices[3]});
    EXPECT_EQ(importWithGaps(dir + "/two").error,
              "lumoDicomProcessor::processDirectory -> The file " + dir +
                  "/two/a.dcm holds 2 frames: a series of several files can only be read from files of one frame "
                  "each!");
}
