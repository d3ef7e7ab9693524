// Import of folders: slice order, series choice, spacing and the volume's
// global value shift.
#include "ModelTestSupport.h"

#include "model/lumoDicomProcessor.h"
#include "samples/DicomFixtureBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

using namespace fixtures;
using namespace modeltest;

namespace {

// Expected words of makeSeries slice i (rows x cols), in slice order.
std::vector<uint16_t> seriesWords(const std::vector<int>& order, size_t perSlice)
{
    // Sample p of file i is i * 100 + p, so the hundreds name the file and the rest the place in
    // the slice. Order {1, 2, 0} with 4 samples per slice gives 100..103, 200..203, 0..3. This
    // stays unambiguous while a slice has at most 100 samples.
    std::vector<uint16_t> v;
    for (int i : order)
        for (size_t p = 0; p < perSlice; ++p)
            v.push_back(static_cast<uint16_t>(i * 100 + p));
    return v;
}

// File indices 0 to n - 1, the order expected where files were written in slice order. For n = 0
// the result is empty.
std::vector<int> upTo(int n)
{
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

} // namespace

TEST(ModelSeriesAssembly, ShuffledNamesBesideMeshesImportInSliceOrder)
{
    // The slices are 4 rows by 3 columns, 12 samples each, and start at z = -20 in steps of 2.5.
    // The checks below read the same numbers back as dimensions (3, 4, 40), origin and spacing.
    const std::string dir = scratchDir("series_shuffled");
    const int n = 40;
    std::vector<DicomImageSpec> specs = makeSeries("CT", n, 4, 3, -20.0, 2.5);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back("slice" + std::to_string(i) + ".dcm");
    // A fixed seed repeats the same shuffle from run to run with a given standard library. File i
    // gets names[i], so name order says nothing about slice order and the positions have to
    // restore it.
    std::mt19937 rng(7);
    std::shuffle(names.begin(), names.end(), rng);
    writeSeries(dir, specs, names);
    // Meshes lie beside the data, one of them first in name order.
    writeText(dir + "/cortex.obj", "v 0 0 0\n");
    writeText(dir + "/head.obj", "v 0 0 0\n");
    writeText(dir + "/.hidden", "x");
    writeGarbage(dir + "/zz.raw", 1000);

    std::unique_ptr<lumoAcquisition> a;
    // The lambda writes to a pointer declared outside it, so the volume outlives the capture and
    // both the printed text and the record can be checked.
    const std::string out = captureStdout([&] { a = importScalar(dir); });
    EXPECT_EQ(a->getAcquisitionType(), CT_ACQUISITION);
    EXPECT_EQ(a->getPath(), dir);
    EXPECT_EQ(a->getDimensions(0), 3);
    EXPECT_EQ(a->getDimensions(1), 4);
    EXPECT_EQ(a->getDimensions(2), n);
    // Bytes, not samples: 40 slices * 12 samples * 2 bytes = 960.
    EXPECT_EQ(a->getImageBufferSize(), n * 12 * 2);
    EXPECT_EQ(words(*a), seriesWords(upTo(n), 12));
    EXPECT_DOUBLE_EQ(a->getPixelSpacing(2), 2.5);
    EXPECT_DOUBLE_EQ(a->getOrigin(2), -20.0);
    EXPECT_TRUE(hasLine(out, "The directory " + dir + " is being processed...")) << out;
    EXPECT_TRUE(hasLine(out, "Sorter:"));
    // The count covers listed files, not accepted images: 40 slices plus cortex.obj, head.obj and
    // zz.raw make 43. None of those three ends the import or adds a slice.
    EXPECT_TRUE(hasLine(out, "number of files:" + std::to_string(n + 3))) << out; // ".hidden" is not listed
    EXPECT_TRUE(hasLine(out, "There are 1 different volume data"));
    EXPECT_TRUE(hasLine(out, "Serie: 1.2.826.0.1.3680043.9.7539.1"));
    EXPECT_TRUE(hasLine(out, "Reorient the samples in LPS-reference ..."));
    EXPECT_TRUE(hasLine(out, "Dimensions: (3,4,40)")) << out;
}

// Each case sets up the sort keys so that one of them has to decide. The expected order is {1, 2,
// 0} in each case, which is neither the file order nor its reverse, so an import that did not
// sort, or sorted backwards, would fail.
TEST(ModelSeriesAssembly, SortKeysInTurn)
{
    struct Case
    {
        const char* name;
        // In the optional keys an empty list means that no file holds the key, and a nullopt entry
        // that this one file lacks it. Positions are given for each file.
        std::vector<std::optional<double>> trigger;
        std::vector<std::array<double, 3>> position;
        std::vector<std::optional<double>> location;
        std::vector<std::optional<int>> instance;
        std::vector<int> expected; // file indices in volume order
    };
    // In the first case the positions 0, 5, 9 would give 0, 1, 2, while the times 3, 1, 2 give 1,
    // 2, 0. In the "tie" case positions and locations disagree in the same way, so the result
    // shows which key was used.
    const Case cases[] = {
        // Trigger Time first, whatever the positions say.
        { "trigger", { 3.0, 1.0, 2.0 }, { { 0, 0, 0 }, { 0, 0, 5 }, { 0, 0, 9 } }, {}, {}, { 1, 2, 0 } },
        // Dominant axis x of the position.
        { "xaxis", {}, { { 4, 0, 0 }, { -2, 0.1, 0 }, { 1, 0.2, 0 } }, {}, {}, { 1, 2, 0 } },
        // Equal steps in x and y: no dominant axis, Slice Location decides.
        { "tie", {}, { { 0, 0, 0 }, { 1, 1, 0 }, { 2, 2, 0 } }, { 5.0, 1.0, 3.0 }, {}, { 1, 2, 0 } },
        // Same position, no location: Instance Number.
        { "instance", {}, { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } }, {}, { 9, 2, 4 }, { 1, 2, 0 } },
        // A key only one file holds is not used: positions decide.
        { "halfkey", { 1.0, std::nullopt, std::nullopt }, { { 0, 0, 6 }, { 0, 0, 2 }, { 0, 0, 4 } }, {}, {}, { 1, 2, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratchDir(std::string("series_keys_") + c.name);
        std::vector<DicomImageSpec> specs = makeSeries("CT", 3, 2, 2);
        // Each key is assigned even when its list is empty. The nullopt clears whatever makeSeries
        // may have put there, which could otherwise settle the order in place of the key under
        // test.
        for (size_t i = 0; i < 3; ++i) {
            specs[i].position = c.position[i];
            specs[i].triggerTime = i < c.trigger.size() ? c.trigger[i] : std::nullopt;
            specs[i].sliceLocation = i < c.location.size() ? c.location[i] : std::nullopt;
            specs[i].instanceNumber = i < c.instance.size() ? c.instance[i] : std::nullopt;
        }
        writeSeries(dir, specs);
        std::unique_ptr<lumoAcquisition> a = importScalar(dir);
        // Order {1, 2, 0} with 2 x 2 slices expects 100..103, 200..203, 0..3.
        EXPECT_EQ(words(*a), seriesWords(c.expected, 4));
    }
}

// When position, Slice Location and Instance Number all leave two files equal, the import must end
// with an error and not pick an arbitrary order.
TEST(ModelSeriesAssembly, SlicesNoKeyTellsApartFail)
{
    const std::string dir = scratchDir("series_same");
    std::vector<DicomImageSpec> specs = makeSeries("CT", 2, 2, 2);
    for (DicomImageSpec& s : specs) {
        // Both files get the same position and the same Instance Number, and lose their Slice
        // Location, so each key in the chain is used up in turn.
        s.position = std::array<double, 3>{ 0, 0, 1 };
        s.sliceLocation.reset();
        s.instanceNumber = 3;
    }
    writeSeries(dir, specs);
    EXPECT_EQ(importError(dir), "lumoDicomProcessor::sortFunc -> There is no other sorting rule! ");
    // Instance Number in one file only: no rule either.
    specs[1].instanceNumber.reset();
    // One file now has Instance Number 3 and the other none. A key has to be present in both files
    // to compare them, so the message is the same as for equal numbers.
    writeSeries(dir, specs);
    EXPECT_EQ(importError(dir), "lumoDicomProcessor::sortFunc -> There is no other sorting rule! ");
}

TEST(ModelSeriesAssembly, OnlyTheSmallestSeriesIsRead)
{
    struct Case
    {
        std::string first, second, chosen;
    };
    // Whole values compared: "1.2.3.1" does not take the files of "1.2.3.10".
    const Case cases[] = { { "1.2.3.1", "1.2.3.10", "1.2.3.1" }, { "1.2.3.10", "1.2.3.9", "1.2.3.10" } };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const std::string dir = scratchDir("series_two_" + std::to_string(k++));
        std::vector<DicomImageSpec> specs = makeSeries("CT", 6, 2, 2);
        // Files 0, 2, 4 get the chosen UID whether it stands in first or in second, and files 1,
        // 3, 5 get the other one. The expected words below rely on this.
        for (int i = 0; i < 6; ++i)
            specs[i].seriesUID = (i % 2 == 0) == (c.chosen == c.first) ? c.first : c.second;
        writeSeries(dir, specs);
        std::unique_ptr<lumoAcquisition> a;
        const std::string out = captureStdout([&] { a = importScalar(dir); });
        EXPECT_TRUE(hasLine(out, "There are 2 different volume data")) << out;
        EXPECT_TRUE(hasLine(out, "Serie: " + c.chosen)) << out;
        EXPECT_EQ(a->getDimensions(2), 3);
        // Only the samples of files 0, 2 and 4 may appear. They lie two steps of 2.0 apart, so the
        // spacing is 4.0; counting the skipped files as neighbours would give 2.0.
        EXPECT_EQ(words(*a), seriesWords({ 0, 2, 4 }, 4));
        EXPECT_DOUBLE_EQ(a->getPixelSpacing(2), 4.0);
    }
}

// Two reconstructions of one scan in one folder: the same positions and
// instance numbers 1 to 4 in each. Only the chosen series is put in slice
// order; two of its own files at one position are still refused.
TEST(ModelSeriesAssembly, TwoSeriesAtTheSamePositionsAreSortedApart)
{
    const std::string dir = scratchDir("series_same_positions");
    std::vector<DicomImageSpec> specs = makeSeries("CT", 4, 2, 2);
    std::vector<DicomImageSpec> bone = makeSeries("CT", 4, 2, 2);
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        specs[i].seriesUID = "1.2.3.10";
        bone[i].seriesUID = "1.2.3.9";
        // The offset of 5000 marks the samples of the second series. One slice taken from it would
        // show as 5000 or more where the chosen series stays below 400.
        for (uint16_t& w : bone[i].pixels)
            w = static_cast<uint16_t>(w + 5000);
        specs.push_back(bone[i]);
    }
    // Names that mix the two series.
    for (int i = 0; i < 8; ++i)
        names.push_back("im" + std::to_string((i % 4) * 2 + i / 4) + ".dcm");
    // Entries 0 to 3 of specs get the even numbers im0, im2, im4, im6 and entries 4 to 7 the odd
    // ones, so im0 and im1 are the first slices of the two series and the names alternate between
    // them.
    writeSeries(dir, specs, names);
    std::unique_ptr<lumoAcquisition> a;
    const std::string out = captureStdout([&] { a = importScalar(dir); });
    EXPECT_TRUE(hasLine(out, "There are 2 different volume data")) << out;
    EXPECT_TRUE(hasLine(out, "Serie: 1.2.3.10")) << out;
    EXPECT_EQ(a->getDimensions(2), 4);
    EXPECT_EQ(words(*a), seriesWords(upTo(4), 4));
    EXPECT_DOUBLE_EQ(a->getPixelSpacing(2), 2.0);

    // A second file of the chosen series at slice 2's position.
    DicomImageSpec twin = specs[2];
    // The twin is a full copy of slice 2, with its series UID, position and instance number. It
    // therefore joins the chosen series and no key separates the pair.
    writeImage(dir + "/twin.dcm", twin);
    EXPECT_EQ(importError(dir), "lumoDicomProcessor::sortFunc -> There is no other sorting rule! ");
}

TEST(ModelSeriesAssembly, FilesWithoutSeriesUidJoinTheChosenSeries)
{
    const std::string dir = scratchDir("series_nouid");
    std::vector<DicomImageSpec> specs = makeSeries("CT", 3, 2, 2);
    // Only the last file loses its UID. The other two still name a series, and the file without
    // one is counted as its third slice.
    specs[2].seriesUID.reset();
    writeSeries(dir, specs);
    std::unique_ptr<lumoAcquisition> a = importScalar(dir);
    EXPECT_EQ(a->getDimensions(2), 3);

    // No file holds a Series Instance UID: no series to read.
    for (DicomImageSpec& s : specs)
        s.seriesUID.reset();
    // The second part uses a folder of its own, so no file with a UID from the first part can
    // supply a series.
    const std::string none = scratchDir("series_nouid_all");
    writeSeries(none, specs);
    EXPECT_EQ(importError(none), "lumoDicomProcessor::processDirectory -> No image series found in the directory " +
                                     none + "!");
}

TEST(ModelSeriesAssembly, BadMembersEndTheImport)
{
    {
        // A PET file among CT slices, in another series.
        const std::string dir = scratchDir("series_other_modality");
        // The modality is checked over the whole folder, not just the series to be read. "1.2.9"
        // sorts after the UID "1.2.826..." of the CT files, so the PET file would not have been
        // chosen, yet it still ends the import.
        std::vector<DicomImageSpec> specs = makeSeries("CT", 3, 2, 2);
        specs[1].modality = "PT";
        specs[1].seriesUID = "1.2.9";
        writeSeries(dir, specs);
        EXPECT_EQ(importError(dir),
                  "lumoDicomProcessor::processDirectory -> A file of modality PT was found in this directory!");
    }
    {
        // Slices of one shape, one of them of two frames: the rule is told,
        // not the sizes.
        const std::string dir = scratchDir("series_sizes");
        std::vector<DicomImageSpec> specs = makeSeries("CT", 3, 2, 2);
        // Two frames of 2 x 2 need 8 samples, hence the ramp of 8. Rows and columns still match
        // the other files, so the frame count alone makes this member unfit.
        specs[2].frames = 2;
        specs[2].writeNumberOfFrames = true;
        specs[2].pixels = ramp(8, 0);
        const std::vector<std::string> files = writeSeries(dir, specs);
        EXPECT_EQ(importError(dir), "lumoDicomProcessor::processDirectory -> The file " + files[2] +
                                        " holds 2 frames: a series of several files can only be read from files "
                                        "of one frame each!");
    }
    {
        const std::string dir = scratchDir("series_undecodable");
        std::vector<DicomImageSpec> specs = makeSeries("CT", 3, 64, 64);
        const std::vector<std::string> files = writeSeries(dir, specs);
        // The good folder is written first and then file 1 is replaced under its own name, so the
        // broken file sits between two readable slices and the message must name that path.
        writeUndecodable(files[1], specs[1]);
        EXPECT_EQ(importError(dir),
                  "lumoDicomProcessor::processDirectory -> Can't process Pixel Data from de the file " + files[1]);
    }
    {
        const std::string dir = scratchDir("series_truncated");
        std::vector<DicomImageSpec> specs = makeSeries("CT", 3, 2, 2);
        const std::vector<std::string> files = writeSeries(dir, specs);
        // Takes the last five bytes off file 1 in place. The other files stay whole, so the
        // message has to point to this one.
        truncateFile(files[1], files[1], fileSize(files[1]) - 5);
        EXPECT_EQ(importError(dir), "lumoDicomProcessor::processDirectory -> The file " + files[1] + " is truncated!");
    }
    {
        const std::string dir = scratchDir("series_report");
        std::vector<DicomImageSpec> specs = makeSeries("CT", 2, 2, 2);
        writeSeries(dir, specs);
        // The UID is the DICOM storage class of Basic Text SR, a report and not an image. Unlike
        // the meshes and raw data that an import passes over, a DICOM file that holds no image
        // ends it.
        writeNonImage(dir + "/report.dcm", "1.2.840.10008.5.1.4.1.1.88.11", "CT");
        EXPECT_EQ(importError(dir), "lumoDicomProcessor::processDirectory -> validateMediaStorageIsImage failed!");
    }
}

// A member of the same byte length but another shape or sample format would
// be laid out on the first file's grid: the import names it and how it
// differs.
TEST(ModelSeriesAssembly, MembersOfAnotherShapeOrSampleFormatEndTheImport)
{
    struct Case
    {
        // In each case, change turns a valid spec of 2 rows x 3 columns, 16 bits, unsigned into
        // one that differs, and difference is the end of the message after the file name.
        const char* name;
        std::function<void(DicomImageSpec&)> change;
        const char* difference;
    };
    const Case cases[] = {
        {"shape",
         [](DicomImageSpec& s) {
             // 3 x 2 holds the same 6 samples as 2 x 3, so a check of the byte length alone would
             // let this file through with its rows cut at the wrong places.
             s.rows = 3;
             s.cols = 2;
         },
         " is 3 rows x 2 columns where the first file is 2 rows x 3 columns!"},
        {"bits",
         [](DicomImageSpec& s) {
             // 2 rows x 6 columns of 8 bits take 12 bytes, as do 2 x 3 of 16 bits. Both shape and
             // bit depth differ here, and the expected text shows that the shape is reported
             // first.
             s.bitsAllocated = 8;
             s.bitsStored = 8;
             s.highBit = 7;
             s.cols = 6;
             s.pixels = ramp(12, 0);
         },
         " is 2 rows x 6 columns where the first file is 2 rows x 3 columns!"},
        {"bits alone",
         [](DicomImageSpec& s) {
             // With rows and columns left alone, the shape check passes and the bit depth is what
             // the message names.
             s.bitsAllocated = 8;
             s.bitsStored = 8;
             s.highBit = 7;
         },
         " has 8 bits allocated where the first file has 16!"},
        {"signed", [](DicomImageSpec& s) { s.pixelRepresentation = 1; },
         " holds signed samples where the first file holds unsigned ones!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratchDir(std::string("series_format_") + c.name);
        std::vector<DicomImageSpec> specs = makeSeries("CT", 4, 2, 3);
        // Files 2 and 3 are both changed in the same way, but the error must name file 2, the
        // first one in slice order that differs from the first file.
        c.change(specs[2]);
        c.change(specs[3]);
        const std::vector<std::string> files = writeSeries(dir, specs);
        EXPECT_EQ(importError(dir), "lumoDicomProcessor::processDirectory -> The file " + files[2] + c.difference);
    }
}

// The slices of a gantry-tilted CT lie along the table, not along their
// normal: the tilt is kept with the volume, measured from the positions.
// Gantry/Detector Tilt alone shears nothing: slices stacked along their
// normal have no tilt, whatever the files state.
TEST(ModelSeriesAssembly, TiltedSlicesAreMeasuredFromTheirPositions)
{
    struct Case
    {
        const char* name;
        double planeTilt;   // degrees the image plane is turned about x
        bool stackAlongZ;   // positions along the table (else along the normal)
        const char* stated; // Gantry/Detector Tilt, or null
        // Degrees between the slice normal and the line through the positions. In "sheared" the
        // plane is turned by 20 and the stack runs along z, giving 20. In "oblique, stated" the
        // stack follows the normal, so the stated 12 counts for nothing and 0 is expected.
        double expected;
    };
    const Case cases[] = {
        {"sheared", 20.0, true, "20", 20.0},         {"sheared unstated", 15.0, true, nullptr, 15.0},
        {"stated only", 0.0, true, "-12.5", 0.0},    {"oblique, not sheared", 20.0, false, nullptr, 0.0},
        {"oblique, stated", 12.0, false, "12", 0.0}, {"stated zero", 0.0, true, "0.0", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratchDir(std::string("series_tilt_") + c.name);
        const double t = c.planeTilt * M_PI / 180.0;
        // The cross product of the row direction (1, 0, 0) and the column direction (0, cos t, sin
        // t) set below. If the orientation is changed, this vector has to change with it, or the
        // unsheared cases become sheared.
        const std::array<double, 3> normal{0.0, -std::sin(t), std::cos(t)};
        std::vector<DicomImageSpec> specs = makeSeries("CT", 5, 3, 3);
        for (int i = 0; i < 5; ++i) {
            specs[i].orientation = std::array<double, 6>{1, 0, 0, 0, std::cos(t), std::sin(t)};
            const double step = 2.0 * i;
            // Both branches step by 2.0 per slice. Along z each step leaves the normal by the
            // angle t; along the normal there is no sideways part, so the tilt is 0 however
            // oblique the plane is.
            specs[i].position = c.stackAlongZ ? std::array<double, 3>{0, 0, step}
                                              : std::array<double, 3>{0, step * normal[1], step * normal[2]};
            // A null leaves the tag out of the file altogether, which is a different case from a
            // stated "0.0".
            if (c.stated)
                specs[i].extra.push_back({0x0018, 0x1120, "DS", c.stated});
        }
        writeSeries(dir, specs);
        std::unique_ptr<lumoAcquisition> a = importScalar(dir);
        EXPECT_NEAR(a->getSliceTilt(), c.expected, 0.01);
        EXPECT_EQ(a->getDimensions(2), 5);
    }
}

// The slice spacing is the usual step of the series: a repeated or a
// missing slice, first or elsewhere, never decides it, is named as what it
// is, and never gives a spacing of 0. The slices stay in position order
// (the hundreds of each sample tell its file), whichever way row Z points.
TEST(ModelSeriesAssembly, SpacingIsTheUsualStepWhereSlicesRepeatOrAreMissing)
{
    struct Case
    {
        const char* name;
        std::array<double, 6> orientation;
        std::vector<double> at; // position of file i along the stacking axis
        double spacing;
        std::string gaps; // after:distance of each
    };
    // For sagittal the cross product of row (0, 1, 0) and column (0, 0, -1) is (-1, 0, 0): the
    // normal points to -x while the files are sorted by rising x. These cases therefore also show
    // that the order does not follow the normal.
    const std::array<double, 6> axial{1, 0, 0, 0, 1, 0}, sagittal{0, 1, 0, 0, 0, -1};
    // In "two missing in the middle" the steps are 2, 2, 4, 2, 4, 2. The usual one is 2, and the
    // wider ones follow slices 2 and 4, hence "2:4.00;4:4.00;". Two files at one position have no
    // step but 0, and the expected spacing is then 1.0.
    const Case cases[] = {
        {"first slice repeated", axial, {0, 0, 2, 4, 6, 8, 10}, 2.0, "0:0.00;"},
        {"middle slice repeated", axial, {0, 2, 4, 4, 6, 8}, 2.0, "2:0.00;"},
        {"second slice missing", axial, {0, 4, 6, 8, 10}, 2.0, "0:4.00;"},
        {"two missing in the middle", axial, {0, 2, 4, 8, 10, 14, 16}, 2.0, "2:4.00;4:4.00;"},
        {"sagittal, first repeated, x > 0", sagittal, {20, 20, 22, 24, 26}, 2.0, "0:0.00;"},
        {"sagittal, first repeated, x < 0", sagittal, {-26, -26, -24, -22, -20}, 2.0, "0:0.00;"},
        {"only two, at one position", axial, {5, 5}, 1.0, "0:0.00;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder name and differ in file count, seven files in the first and
        // six in the second. This needs scratchDir to hand the folder back empty, or old slices
        // would be counted.
        const std::string dir = scratchDir("series_usual_step");
        const int n = static_cast<int>(c.at.size());
        std::vector<DicomImageSpec> specs = makeSeries("MR", n, 2, 2);
        const bool across = c.orientation == sagittal;
        for (int i = 0; i < n; ++i) {
            specs[i].orientation = c.orientation;
            specs[i].position = across ? std::array<double, 3>{c.at[i], 0, 0} : std::array<double, 3>{0, 0, c.at[i]};
            // Without a Slice Location, files at the same position are told apart by Instance
            // Number, so a repeated slice is sorted after its twin instead of ending in the
            // sorting error.
            specs[i].sliceLocation.reset();
        }
        writeSeries(dir, specs);
        std::vector<lumoSliceGap> gaps;
        std::unique_ptr<lumoAcquisitionAbstract> record(importAcquisition(dir, &gaps));
        const auto* a = dynamic_cast<const lumoAcquisition*>(record.get());
        ASSERT_NE(a, nullptr);
        std::string told;
        // The gaps are joined in the order reported, so one string comparison checks their number,
        // their places and their distances to two decimals.
        for (const lumoSliceGap& g : gaps) {
            char text[64];
            std::snprintf(text, sizeof text, "%u:%.2f;", g.after, g.distance);
            told += text;
            EXPECT_DOUBLE_EQ(g.expected, c.spacing);
        }
        EXPECT_EQ(told, c.gaps);
        const unsigned short slices = across ? 0 : 2; // the axis the files are stacked along, in LPS
        EXPECT_DOUBLE_EQ(a->getPixelSpacing(slices), c.spacing);
        EXPECT_EQ(a->getDimensions(slices), n);
        // Ones along the diagonal mean that each volume axis runs in the positive direction, so
        // index 0 along the stack is the lowest position for axial and sagittal alike.
        for (unsigned short r = 0; r < 3; ++r)
            EXPECT_DOUBLE_EQ(a->getDirCos(r, r), 1.0) << r;
        const std::vector<uint16_t> w = words(*a);
        // Distance in the buffer between the samples of neighbouring files. Axial slices of 2 x 2
        // follow each other every 4 samples. Sagittal files are stacked along x, the fastest axis,
        // so neighbours lie side by side. Dividing by 100 then gives the file number.
        const size_t step = across ? 1 : 4;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(w[size_t(i) * step] / 100, i) << i;
    }
}

TEST(ModelSeriesAssembly, WholeVolumeIsShiftedByItsGlobalMinimum)
{
    struct Case
    {
        const char* modality;
        uint16_t pixelRepresentation;
        const char* intercept;
        int shift; // CT only
    };
    // Slice 0 reaches -1000, slice 1 reaches -1024: every slice moves by 1024.
    const Case cases[] = { { "CT", 1, "0", 1024 }, { "PT", 1, "0", 0 }, { "MR", 1, "0", 0 }, { "NM", 1, "0", 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modality);
        const std::string dir = scratchDir(std::string("series_shift_") + c.modality);
        std::vector<DicomImageSpec> specs = makeSeries(c.modality, 2, 1, 2);
        // The cast keeps the two's complement bits: -1000 is stored as 64536 and -1024 as 64512.
        // They read as negative again because the Pixel Representation below is 1.
        specs[0].pixels = { static_cast<uint16_t>(-1000), 10 };
        specs[1].pixels = { static_cast<uint16_t>(-1024), 20 };
        for (DicomImageSpec& s : specs) {
            s.pixelRepresentation = c.pixelRepresentation;
            s.rescaleIntercept = c.intercept;
            s.rescaleSlope = "1";
        }
        writeSeries(dir, specs);
        std::unique_ptr<lumoAcquisition> a = importScalar(dir);
        // With the shift of 1024: -1000 + 1024 = 24, 10 + 1024 = 1034, -1024 + 1024 = 0, 20 + 1024
        // = 1044. Shifting each slice by its own minimum would turn the first pair into 0 and 1010
        // and lose the relation between slices.
        EXPECT_EQ(words(*a), (std::vector<uint16_t>{ 24, 1034, 0, 1044 }));
        EXPECT_EQ(a->getUmin(), 0);
        EXPECT_EQ(a->getUmax(), 1044);
        // The samples move by the same amount for the four modalities, but the record reports the
        // shift for CT and 0 for the others.
        EXPECT_EQ(a->getNegativeIntensityShift(), c.shift);
    }
}

TEST(ModelSeriesAssembly, CtUnsignedFolderKeepsItsIntercept)
{
    const std::string dir = scratchDir("series_ct_intercept");
    std::vector<DicomImageSpec> specs = makeSeries("CT", 3, 2, 2);
    // The samples are unsigned and start at 0, so nothing needs to move. The words stay as
    // written, and the reported shift of 1024 is the intercept with its sign turned, not a change
    // made to the samples.
    for (DicomImageSpec& s : specs)
        s.rescaleIntercept = "-1024";
    writeSeries(dir, specs);
    std::unique_ptr<lumoAcquisition> a;
    const std::string out = captureStdout([&] { a = importScalar(dir); });
    EXPECT_EQ(words(*a), seriesWords(upTo(3), 4));
    EXPECT_EQ(a->getNegativeIntensityShift(), 1024);
    EXPECT_FLOAT_EQ(a->getRescaleIntercept(), -1024.0f);
    EXPECT_TRUE(hasLine(out, "Rescale Intercept: -1024")) << out;
}

TEST(ModelSeriesAssembly, SagittalFolderIsReorientedToLps)
{
    const std::string dir = scratchDir("series_sagittal");
    // Slices along -x (origin x > 0), rows along y, columns along -z.
    std::vector<DicomImageSpec> specs = makeSeries("MR", 3, 2, 2);
    for (int i = 0; i < 3; ++i) {
        specs[i].orientation = std::array<double, 6>{ 0, 1, 0, 0, 0, -1 };
        // The positions are x = 30, 28, 26 for files 0, 1, 2, so sorting by rising x reverses the
        // file order and puts the origin at 26.
        specs[i].position = std::array<double, 3>{ 30.0 - 2 * i, 0, 0 };
        specs[i].sliceLocation.reset();
    }
    writeSeries(dir, specs);
    std::unique_ptr<lumoAcquisition> a;
    const std::string out = captureStdout([&] { a = importScalar(dir); });
    EXPECT_TRUE(hasLine(out, "code = 24")) << out;
    EXPECT_TRUE(hasLine(out, "PSL"));
    EXPECT_EQ(a->getDimensions(0), 3);
    EXPECT_EQ(a->getDimensions(1), 2);
    EXPECT_EQ(a->getDimensions(2), 2);
    // Sorted by x ascending (file 2 first, at the origin); row Z follows that
    // order (+x), so no slice is mirrored back. The rows of each slice are
    // (row Y points to -z). New (i, j, k) = file 2 - i, column j, row 1 - k:
    // index 0 lies at the origin, as the direction cosines say.
    EXPECT_DOUBLE_EQ(a->getDirCos(0, 0), 1);
    EXPECT_DOUBLE_EQ(a->getDirCos(1, 1), 1);
    EXPECT_DOUBLE_EQ(a->getDirCos(2, 2), 1);
    EXPECT_DOUBLE_EQ(a->getPixelSpacing(0), 2.0);
    EXPECT_DOUBLE_EQ(a->getOrigin(0), 26.0);
    std::vector<uint16_t> expected(12);
    // Index (0, 0, 0) expects file 2, column 0, row 1: 200 + 0 + 2 = 202. The last index (2, 1, 1)
    // expects file 0, column 1, row 0: 1. The buffer runs fastest over x, then y, then z, as i + 3
    // * (j + 2 * k) says.
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i)
                expected[i + 3 * (j + 2 * k)] = static_cast<uint16_t>((2 - i) * 100 + j + 2 * (1 - k));
    EXPECT_EQ(words(*a), expected);
}

namespace {

// Every field of a scalar record, exactly.
std::string recordFields(const lumoAcquisition& a)
{
    // Two records are compared through this text. hexfloat writes floating-point values without
    // rounding, so a difference in the last bit shows, and the separators keep neighbouring fields
    // from running together. A field added to the record has to be added here to be compared.
    std::ostringstream o;
    o << std::hexfloat << a.getAcquisitionType() << '|' << a.getPath() << '|' << a.getModality() << '|';
    for (unsigned short i = 0; i < 3; ++i) {
        o << a.getDimensions(i) << ',' << a.getPixelSpacing(i) << ',' << a.getOrigin(i) << '|';
        for (unsigned short j = 0; j < 3; ++j)
            o << a.getDirCos(i, j) << ',';
    }
    o << '|' << a.getPixelRepresentation() << ',' << a.getSamplesPerPixel() << ',' << a.getBitsAllocated() << ','
      << a.getBitsStored() << ',' << a.getHighBit() << '|' << a.getRescaleSlope() << ',' << a.getRescaleIntercept()
      << '|' << a.getImageBufferSize() << ',' << a.getUmin() << ',' << a.getUmax() << ',' << a.getThreshold() << ','
      << a.getNegativeIntensityShift() << ',' << a.getSliceTilt();
    for (const std::string& t : {a.getInstitutionName(), a.getManufacturerModelName(), a.getSeriesDescription(),
                                 a.getPatientID(), a.getPatientBirthDate(), a.getStudyDescription()})
        o << '|' << t;
    return o.str();
}

// The import's own lines of an error stream: GDCM's about files read ahead
// of a failing one are left aside.
std::string ownLines(const std::string& text)
{
    std::istringstream in(text);
    std::string line, own;
    // rfind with position 0 tests whether the line starts with the prefix. Lines that begin
    // otherwise are dropped, because how many files have been read when one fails may differ
    // between the two ways of reading.
    while (std::getline(in, line))
        if (line.rfind("lumo", 0) == 0 || line.rfind("case:", 0) == 0 || line.rfind("entro en", 0) == 0)
            own += line + "\n";
    return own;
}

// What an import in this process ends with.
struct Outcome
{
    // Empty when the import succeeds. When it fails, this holds the message and the fields,
    // samples and gaps below stay empty.
    std::string error;
    std::string fields;
    std::vector<uint8_t> samples;
    std::string gaps;
    std::string errorStream;
};

// Runs one import with the members read at once or in turn and gathers its results as plain
// values, so two runs on one folder can be compared after their records are gone.
Outcome importWith(const std::string& dir, bool parallel)
{
    // The setting is static and outlives the call. The destructor puts it back to true on the way
    // out, also when an exception passes through, so later tests do not go on reading in turn.
    struct Road
    {
        explicit Road(bool parallel) { lumoDicomProcessor::setMembersInParallel(parallel); }
        ~Road() { lumoDicomProcessor::setMembersInParallel(true); }
    } road(parallel);
    Outcome out;
    // ASSERT_NE returns from the function it stands in, which must return void. Inside this lambda
    // that works; directly in importWith, which returns an Outcome, it would not compile. The
    // returns leave the lambda alone, and out still goes back to the caller.
    out.errorStream = captureStderr([&] {
        std::vector<lumoSliceGap> gaps;
        std::unique_ptr<lumoAcquisitionAbstract> record;
        try {
            // The import hands over a raw pointer, which the unique_ptr owns from here on. If it
            // throws, record stays null and there is nothing to free.
            record.reset(importAcquisitionInProcess(dir, &gaps));
        } catch (const std::runtime_error& e) {
            out.error = e.what();
            return;
        }
        const auto* a = dynamic_cast<const lumoAcquisition*>(record.get());
        ASSERT_NE(a, nullptr);
        out.fields = recordFields(*a);
        const auto* bytes = reinterpret_cast<const uint8_t*>(a->getImageBuffer());
        // The samples are copied because the record and its buffer go away when the lambda ends. A
        // negative size is taken as 0, so the end of the range cannot lie before its start.
        out.samples.assign(bytes, bytes + std::max(a->getImageBufferSize(), 0));
        for (const lumoSliceGap& g : gaps)
            out.gaps += std::to_string(g.after) + ":" + std::to_string(g.distance) + ";";
    });
    return out;
}

} // namespace

// The members after the first are read several at once: the volume, the
// record and the error an import ends with are those of reading them one
// after another, the error naming the first failing file in slice order.
TEST(ModelSeriesAssembly, MembersReadAtOnceGiveWhatReadingThemInTurnGives)
{
    // hardware_concurrency may also return 0 when the number of cores is not known, and the test
    // is skipped then too.
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: the members are read in turn";
    const int n = 14;
    // Samples of file i that differ from file to file, some of them
    // negative when signed.
    auto varied = [](DicomImageSpec& s, int i, int lowest, int range) {
        // With lowest -1024 and range 3000, sample 1 of file 2 is -1024 + (37 + 2018) % 3000 - 6 =
        // 1025. The file number enters twice, so slices swapped or read into the wrong place
        // change the volume.
        s.pixels.resize(size_t(s.rows) * s.cols);
        for (size_t p = 0; p < s.pixels.size(); ++p)
            s.pixels[p] = static_cast<uint16_t>(lowest + int((p * 37 + size_t(i) * 1009) % size_t(range)) - i * 3);
    };
    auto series = [&](const std::string& modality, uint16_t size, uint16_t pixelRepresentation, uint16_t bits,
                      int lowest, int range) {
        std::vector<DicomImageSpec> specs = makeSeries(modality, n, size, size, -7.5, 1.25);
        for (int i = 0; i < n; ++i) {
            DicomImageSpec& s = specs[i];
            s.pixelRepresentation = pixelRepresentation;
            // Stored bits above 8 need 16 allocated, so the 12-bit case is 12 in 16. The high bit
            // is the last stored one, 11 for 12 bits.
            s.bitsAllocated = bits > 8 ? 16 : 8;
            s.bitsStored = bits;
            s.highBit = bits - 1;
            varied(s, i, lowest, range);
            // Text fields with content, so that recordFields compares more than empty strings for
            // them.
            s.seriesDescription = "parallel";
            s.institution = "Clinic";
        }
        return specs;
    };
    struct Case
    {
        const char* name;
        // A function and not a list, so the specs of a case are built when the loop reaches it.
        // The lambdas hold ctRescaled and series by reference, so both have to be declared before
        // the cases and in a scope that outlives them.
        std::function<std::vector<DicomImageSpec>()> specs;
        // Changes once the files are written (files in slice order).
        std::function<void(const std::string& dir, const std::vector<std::string>& files)> after;
        bool fails;
        std::vector<std::string> shuffledNames;
    };
    auto ctRescaled = [&] {
        std::vector<DicomImageSpec> specs = series("CT", 8, 1, 16, -1024, 3000);
        for (DicomImageSpec& s : specs) {
            s.rescaleIntercept = "-1024";
            s.rescaleSlope = "1";
        }
        return specs;
    };
    // Multiplying by 5 modulo 14 visits each number once (0, 5, 10, 1, 6, ...), as 5 and 14 share
    // no factor. If n became a multiple of 5, names would repeat and files would overwrite each
    // other.
    std::vector<std::string> shuffled;
    for (int i = 0; i < n; ++i)
        shuffled.push_back("s" + std::to_string((i * 5) % n) + ".dcm");
    std::vector<Case> cases = {
        {"int16 CT, one scale", ctRescaled, nullptr, false, {}},
        {"int16 CT, files of their own scale, one without",
         [&] {
             std::vector<DicomImageSpec> specs = ctRescaled();
             // File 7 has no scale and depends on file 6, so a parallel import must pass the
             // values on in slice order and not take those of whichever file was finished last.
             specs[6].rescaleSlope = "2";
             specs[6].rescaleIntercept = "-2000";
             // Takes the values of the file before it.
             specs[7].rescaleSlope.reset();
             specs[7].rescaleIntercept.reset();
             specs[11].rescaleSlope = "0.5";
             return specs;
         },
         nullptr,
         false,
         {}},
        {"12-bit signed CT beside a file of another series and shape",
         [&] {
             // Signed 12-bit samples reach from -2048 to 2047. The lowest possible here is -2000 -
             // 13 * 3 = -2039 and the highest 1999, so the values fit.
             std::vector<DicomImageSpec> specs = series("CT", 8, 1, 12, -2000, 4000);
             // This UID ends in 9 where the others end in 1, so it sorts later and is not chosen.
             // File 5 may then have 3 rows of 8, 24 samples, without ending the import.
             specs[5].seriesUID = "1.2.826.0.1.3680043.9.7539.9";
             specs[5].rows = 3;
             specs[5].pixels = ramp(24, 5);
             return specs;
         },
         nullptr,
         false,
         {}},
        {"uint16 MR", [&] { return series("MR", 8, 0, 16, 100, 60000); }, nullptr, false, {}},
        {"uint16 PET of fractional slopes",
         [&] {
             std::vector<DicomImageSpec> specs = series("PT", 8, 0, 16, 0, 30000);
             // The slopes run from "0.001000" to "0.014000", one per slice, since to_string writes
             // six decimals.
             for (int i = 0; i < n; ++i)
                 specs[i].rescaleSlope = std::to_string(0.001 * (i + 1));
             return specs;
         },
         nullptr,
         false,
         {}},
        {"8-bit CT",
         [&] {
             std::vector<DicomImageSpec> specs = series("CT", 8, 0, 8, 0, 256);
             // Intercepts from 0 down to -130, a different one for each file.
             for (int i = 0; i < n; ++i)
                 specs[i].rescaleIntercept = std::to_string(-10 * i);
             return specs;
         },
         nullptr,
         false,
         {}},
        {"files out of name order", ctRescaled, nullptr, false, shuffled},
        {"another shape in the middle, an undecodable file after it",
         [&] {
             std::vector<DicomImageSpec> specs = ctRescaled();
             // 16 x 4 is 64 samples like 8 x 8, so the shape differs and the byte length does not.
             specs[6].cols = 4;
             specs[6].rows = 16;
             specs[6].pixels = ramp(64, 0);
             return specs;
         },
         [&](const std::string&, const std::vector<std::string>& files) {
             // File 10 may be tried before file 6 has been checked when several are read at once.
             // The error must still be the one about file 6.
             DicomImageSpec s = ctRescaled()[10];
             writeUndecodable(files[10], s);
         },
         true,
         {}},
        {"undecodable files in the middle",
         ctRescaled,
         [&](const std::string&, const std::vector<std::string>& files) {
             const std::vector<DicomImageSpec> specs = ctRescaled();
             // Two files fail for the same reason. Whichever is reached first, the message has to
             // name file 5.
             writeUndecodable(files[5], specs[5]);
             writeUndecodable(files[9], specs[9]);
         },
         true,
         {}},
        {"a file of two frames in the middle",
         [&] {
             std::vector<DicomImageSpec> specs = ctRescaled();
             specs[8].frames = 2;
             // Two frames of 8 x 8 make the 128 samples below.
             specs[8].writeNumberOfFrames = true;
             specs[8].pixels = ramp(128, 0);
             return specs;
         },
         nullptr,
         true,
         {}},
        {"a file of another modality in the middle",
         [&] {
             std::vector<DicomImageSpec> specs = ctRescaled();
             specs[4].modality = "PT";
             // The PET file is put in a series that is not chosen, so the error comes from the
             // check of the folder and has to be the same both ways.
             specs[4].seriesUID = "1.2.826.0.1.3680043.9.7539.9";
             return specs;
         },
         nullptr,
         true,
         {}},
        {"a truncated file in the middle",
         ctRescaled,
         [](const std::string&, const std::vector<std::string>& files) {
             truncateFile(files[7], files[7], fileSize(files[7]) - 5);
         },
         true,
         {}},
        {"a member without pixel data in the middle",
         [&] {
             std::vector<DicomImageSpec> specs = ctRescaled();
             specs[6].writePixelData = false;
             return specs;
         },
         nullptr,
         true,
         {}},
    };
    // Decoded by GDCM on several threads.
    for (Syntax syntax : allReencodings())
        cases.push_back({syntaxName(syntax), [&] { return series("CT", 64, 1, 16, -1024, 3000); },
                         [syntax](const std::string&, const std::vector<std::string>& files) {
                             // Rewrites each file in place. The lambda holds syntax by value
                             // because it runs in the loop below, after the loop variable it was
                             // made from is gone.
                             for (const std::string& f : files)
                                 reencode(f, f, syntax);
                         },
                         false,
                         {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratchDir("series_at_once");
        const std::vector<std::string> files = writeSeries(dir, c.specs(), c.shuffledNames);
        // A case given nullptr has an empty function, which tests false. Calling it would throw.
        if (c.after)
            c.after(dir, files);
        // Both runs read the same folder, since the path is one of the fields compared. Reading in
        // turn gives the reference for the other run.
        const Outcome inTurn = importWith(dir, false);
        const Outcome atOnce = importWith(dir, true);
        EXPECT_EQ(atOnce.error, inTurn.error);
        // Equal errors alone do not suffice: both runs could fail alike in a case that should
        // succeed, or succeed in one that should fail.
        EXPECT_EQ(atOnce.error.empty(), !c.fails) << atOnce.error;
        EXPECT_EQ(atOnce.fields, inTurn.fields);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the buffers, which hold 14 *
        // 64 * 64 * 2 = 114688 bytes in the re-encoded cases.
        EXPECT_TRUE(atOnce.samples == inTurn.samples);
        EXPECT_EQ(atOnce.gaps, inTurn.gaps);
        EXPECT_EQ(ownLines(atOnce.errorStream), ownLines(inTurn.errorStream));
        // Two empty buffers would also compare equal, so samples must be there when the import
        // succeeds and absent when it fails.
        EXPECT_EQ(atOnce.samples.empty(), c.fails);
    }
}
