/*
 * Tests the import of diffusion MRI DICOM files from end to end. Most tests fill a
 * DicomDiffusionSpec, change a few of its members, write it to a scratch folder and read it back
 * through runImport, which returns the record or the error text together with the captured console
 * output. The samples encode their own frame and pixel number, so a misplaced frame shows up as a
 * wrong value. Two imports that must agree are compared with expectSameRecord. A few tests go
 * through importAcquisition instead, or call single processor operations without a full import.
 */
#include "model/lumoDicomReader.h"
#include "model/lumoDiffAcquisition.h"
#include "model/lumoDiffMRIDicomProcessor.h"
#include "samples/DicomFixtureBuilder.h"

#include <gdcmImageReader.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace fixtures;

namespace {

// Outcome of one import. On a caught runtime_error the record stays null, so tests check error
// with an ASSERT before they dereference record.
struct Import {
    std::unique_ptr<lumoDiffAcquisition> record;
    std::string error; // text of the runtime_error, "" on success
    std::string out;
    std::string err;
};

// Runs the processor directly in the test process, with both output streams captured. Only
// std::runtime_error becomes text in error; an exception of another type leaves the function.
// gtest allows one capturer per stream at a time, so this must not be called while a test is
// capturing stdout or stderr itself.
Import runImport(const std::string& path)
{
    Import r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        lumoDiffMRIDicomProcessor p(path);
        p.processDicomImage();
        // Takes ownership of the record, which has to outlive the processor destroyed at the end
        // of this block. When processDicomImage throws, this line is not reached and record stays
        // null.
        r.record.reset(p.getAcquisition());
    } catch (const std::runtime_error& e) {
        r.error = e.what();
    }
    // Both captures are ended after the try block, on success and on a caught error alike; a
    // capture left open would make the next runImport abort.
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Sample written by makeDiffusionSpec for volume v, slice s, pixel p.
unsigned short sampleOf(int volumes, int v, int s, int p)
{
    // The frame number is s * volumes + v, since the default layout stores all volumes of slice 0,
    // then all of slice 1. With 3 volumes, slice 1 of volume 2 is frame 5, and its pixel 19 is 5 *
    // 100 + 19 = 519. Large frame numbers wrap in the cast to 16 bits: frame 1319, pixel 5 gives
    // 131905 - 131072 = 833.
    return static_cast<unsigned short>((s * volumes + v) * 100 + p);
}

// Copies one volume, x fastest, then y, then slice, so that vectors can be compared whole. A null
// buffer gives an empty vector, which fails a comparison with real samples instead of crashing.
std::vector<unsigned short> volumeOf(const lumoDiffAcquisition& a, unsigned short v)
{
    // The first factor is widened to size_t so that the whole product is computed in that type.
    const size_t n = size_t(a.getDimensions(0)) * a.getDimensions(1) * a.getDimensions(2);
    const unsigned short* b = a.getImageBuffer(v);
    return b ? std::vector<unsigned short>(b, b + n) : std::vector<unsigned short>();
}

// Packs the three output arguments into an array, so that one EXPECT_EQ compares the whole
// direction. Components are compared exactly, without a tolerance.
std::array<float, 3> gradientOf(const lumoDiffAcquisition& a, unsigned int v)
{
    std::array<float, 3> g{};
    a.getGradientOrientation(v, g[0], g[1], g[2]);
    return g;
}

// Prefix of the errors raised while the content of an opened file is processed. Errors from
// opening the file carry another prefix, see UnreadableFilesEndWithAnError.
const std::string kError = "lumoDiffMRIDicomProcessor::processDicomFile -> ";

// Everything an import puts into a record, for comparing two imports.
void expectSameRecord(const lumoDiffAcquisition& a, const lumoDiffAcquisition& b)
{
    // The sizes come first and with ASSERT: they set the volume loop below and the number of
    // samples volumeOf copies. A failed ASSERT leaves only this helper, not the calling test.
    for (unsigned short i = 0; i < 4; ++i)
        ASSERT_EQ(a.getDimensions(i), b.getDimensions(i)) << "dimension " << i;
    for (unsigned short i = 0; i < 3; ++i) {
        // Exact equality is meant here and below: both records describe the same data, so no
        // rounding difference is accepted.
        EXPECT_EQ(a.getOrigin(i), b.getOrigin(i)) << "origin " << i;
        EXPECT_EQ(a.getPixelSpacing(i), b.getPixelSpacing(i)) << "spacing " << i;
        for (unsigned short c = 0; c < 3; ++c)
            EXPECT_EQ(a.getDirCos(i, c), b.getDirCos(i, c)) << i << c;
    }
    for (unsigned short v = 0; v < a.getDimensions(3); ++v) {
        EXPECT_EQ(volumeOf(a, v), volumeOf(b, v)) << "volume " << v;
        EXPECT_EQ(a.getBValue(v), b.getBValue(v)) << "volume " << v;
        EXPECT_EQ(gradientOf(a, v), gradientOf(b, v)) << "volume " << v;
        EXPECT_EQ(a.getUmin(v), b.getUmin(v)) << "volume " << v;
        EXPECT_EQ(a.getUmax(v), b.getUmax(v)) << "volume " << v;
    }
    // Without an argument the getters give the range over the whole record, as opposed to the
    // per-volume range compared in the loop.
    EXPECT_EQ(a.getUmin(), b.getUmin());
    EXPECT_EQ(a.getUmax(), b.getUmax());
}

} // namespace

// Baseline case: 3 volumes, 2 slices, 4 rows and 5 columns, with identity orientation so that
// nothing is moved. Rows and columns differ so that swapped dimensions would be noticed.
TEST(DiffImport, ReadsVolumesEncodingsAndGeometry)
{
    const std::string dir = scratchDir("basic");
    DicomDiffusionSpec d = makeDiffusionSpec(3, 2, 4, 5);
    // A fraction of .9 tells truncation from rounding: the record must hold 700, not 701.
    d.perVolume[2].bValue = 700.9;
    d.perVolume[2].gradient = std::array<double, 3>{ 0.6, 0.8, 0.0 };
    d.origin = { -10.0, 20.0, 5.0 };
    // DICOM order is row spacing, then column spacing, so 0.5 is the y spacing and 0.75 the x
    // spacing.
    d.pixelSpacing = { 0.5, 0.75 };
    writeDiffusion(dir + "/dwi.dcm", d);

    Import r = runImport(dir + "/dwi.dcm");
    ASSERT_EQ(r.error, "");
    ASSERT_TRUE(r.record);
    const lumoDiffAcquisition& a = *r.record;
    EXPECT_EQ(a.getAcquisitionType(), DIFF_MRI_ACQUISITION);
    EXPECT_EQ(a.getPath(), dir + "/dwi.dcm");
    EXPECT_EQ(a.getModality(), "MRI-DIFFUSION"); // the contrast's pad blank is not shown
    EXPECT_EQ(a.getDimensions(0), 5);
    EXPECT_EQ(a.getDimensions(1), 4);
    EXPECT_EQ(a.getDimensions(2), 2);
    EXPECT_EQ(a.getDimensions(3), 3);
    // Bytes of one volume, not of the whole record: 5 * 4 * 2 samples of 2 bytes are 80, and the 3
    // volumes do not enter.
    EXPECT_EQ(a.getImageBufferSize(), 5 * 4 * 2 * 2);
    // GDCM finds no spacing in a multi-volume enhanced file (frames share
    // positions) and gives 1, 1, 1: x and y come from the Pixel Measures
    // Sequence (row 0.5, column 0.75), z from Slice Thickness.
    EXPECT_DOUBLE_EQ(a.getPixelSpacing(0), 0.75);
    EXPECT_DOUBLE_EQ(a.getPixelSpacing(1), 0.5);
    EXPECT_DOUBLE_EQ(a.getPixelSpacing(2), 2.0);
    EXPECT_DOUBLE_EQ(a.getOrigin(0), -10.0);
    EXPECT_DOUBLE_EQ(a.getOrigin(1), 20.0);
    EXPECT_DOUBLE_EQ(a.getOrigin(2), 5.0);
    EXPECT_EQ(a.getBitsAllocated(), 16);
    EXPECT_EQ(a.getBitsStored(), 16);
    EXPECT_EQ(a.getHighBit(), 15);
    EXPECT_EQ(a.getSamplesPerPixel(), 1);
    EXPECT_EQ(a.getPixelRepresentation(), 0);
    EXPECT_EQ(a.getRescaleSlope(), 1.0f);
    EXPECT_EQ(a.getRescaleIntercept(), 0.0f);
    for (unsigned short r0 = 0; r0 < 3; ++r0)
        for (unsigned short c = 0; c < 3; ++c)
            EXPECT_EQ(a.getDirCos(r0, c), r0 == c ? 1.0 : 0.0) << r0 << c;

    // Frame f holds slice f / 3 of volume f % 3.
    for (unsigned short v = 0; v < 3; ++v) {
        // Builds the volume in buffer order. Volume 1 takes frames 1 and 4, so it expects 100 to
        // 119 followed by 400 to 419.
        std::vector<unsigned short> expected;
        for (int s = 0; s < 2; ++s)
            for (int p = 0; p < 20; ++p)
                expected.push_back(sampleOf(3, v, s, p));
        EXPECT_EQ(volumeOf(a, v), expected) << "volume " << v;
        // Samples grow with slice and pixel, so the minimum is the first sample of the first slice
        // and the maximum the last of the last slice: 200 and 519 for volume 2.
        EXPECT_EQ(a.getUmin(v), sampleOf(3, v, 0, 0));
        EXPECT_EQ(a.getUmax(v), sampleOf(3, v, 1, 19));
    }
    EXPECT_EQ(volumeOf(a, 1)[20], 400); // slice 1 of volume 1 is frame 4
    EXPECT_EQ(a.getUmin(), 0);
    EXPECT_EQ(a.getUmax(), 519);

    EXPECT_EQ(a.getBValue(0), 0.0f);
    EXPECT_EQ(a.getBValue(1), 1000.0f);
    EXPECT_EQ(a.getBValue(2), 700.0f);
    EXPECT_EQ(gradientOf(a, 0), (std::array<float, 3>{ 0, 0, 0 }));
    EXPECT_EQ(gradientOf(a, 1), (std::array<float, 3>{ 1, 0, 0 }));
    EXPECT_EQ(gradientOf(a, 2), (std::array<float, 3>{ 0.6f, 0.8f, 0 }));

    // Dump, Dicom Info, and one reorientation line: already in order.
    EXPECT_TRUE(contains(r.out, "Dimensions: (5,4,2,3)\n"));
    EXPECT_TRUE(contains(r.out, "Acquisition Contrast: DIFFUSION\n"));
    // A volume already in order is reported for index 0 only; the other volumes get a line when
    // samples really have to be moved, as in the permuted and mirrored tests.
    EXPECT_TRUE(contains(r.out, "lumoDiffMRIDicomProcessor::reorientVolumes -> Reorient volume 0\n"));
    EXPECT_FALSE(contains(r.out, "Reorient volume 1"));
}

// Stored order must not influence the record. Volumes 1 and 4 share b-value 1000 and gradient x,
// so the weighting alone cannot tell them apart. The orders that scramble such repeats therefore
// store temporal positions too; plain volume-by-volume order is also tried without them.
TEST(DiffImport, FramesArePlacedByStackPositionAndEncodingWhateverTheirOrder)
{
    // 33 volumes (b 0, then b 1000 along x, y, z in turn: each direction
    // comes back eleven times) of 2, 6 and 40 slices, each as the same
    // file with its frames stored in another order.
    const std::string dir = scratchDir("frame_order");
    // One way to store the frames. order returns, for each stored place, the layout frame s *
    // volumes + v that goes there; temporal says whether temporal positions are written as well.
    struct Order
    {
        const char* name;
        std::function<std::vector<int>(int volumes, int slices)> order;
        bool temporal;
    };
    const Order orders[] = {
        {"volume by volume", volumeByVolumeOrder, false},
        {"volume by volume, temporal positions", volumeByVolumeOrder, true},
        {"slices from the top, volumes backwards, temporal positions",
         [](int volumes, int slices) {
             std::vector<int> order;
             for (int s = slices - 1; s >= 0; --s)
                 for (int v = volumes - 1; v >= 0; --v)
                     order.push_back(s * volumes + v);
             return order;
         },
         true},
        {"shuffled, temporal positions",
         [](int volumes, int slices) {
             std::vector<int> order(size_t(volumes * slices));
             for (size_t i = 0; i < order.size(); ++i)
                 order[i] = int((i * 7919) % order.size()); // 7919 is prime: a permutation
             return order;
         },
         true},
    };
    for (int slices : {2, 6, 40}) {
        DicomDiffusionSpec d = makeDiffusionSpec(33, slices, 2, 3);
        d.origin = {-4.0, 7.0, 12.0};
        // The reference is written without a frameOrder of its own, so it uses the default layout,
        // slice by slice with all volumes of a slice together.
        writeDiffusion(dir + "/reference.dcm", d);
        Import reference = runImport(dir + "/reference.dcm");
        ASSERT_EQ(reference.error, "") << slices;
        for (const Order& o : orders) {
            SCOPED_TRACE(std::to_string(slices) + " slices, " + o.name);
            // Starts from a fresh copy of the reference spec, so one order leaves nothing behind
            // for the next.
            DicomDiffusionSpec stored = d;
            stored.frameOrder = o.order(33, slices);
            stored.temporalPositions = o.temporal;
            writeDiffusion(dir + "/stored.dcm", stored);
            Import r = runImport(dir + "/stored.dcm");
            ASSERT_EQ(r.error, "");
            expectSameRecord(*r.record, *reference.record);
        }
        // The reference is also checked against known values, since otherwise two imports wrong in
        // the same way would pass. Volume 4 is the second one along x: the directions run x, y, z
        // from volume 1 on.
        EXPECT_EQ(reference.record->getOrigin(2), 12.0);
        EXPECT_EQ(volumeOf(*reference.record, 32).back(), sampleOf(33, 32, slices - 1, 5));
        EXPECT_EQ(gradientOf(*reference.record, 4), (std::array<float, 3>{1, 0, 0}));
    }
}

// Checks the full message, because it must name the weighting and the slices at fault. Numbers in
// the messages count from 1, whereas the indices used to build the cases count from 0.
TEST(DiffImport, FramesThatDoNotFormWholeVolumesAreRefusedNamingWhatIsMissing)
{
    // 3 volumes (b 0; b 1000 along x; along y) of 3 slices, stored volume
    // by volume; layout frame s * 3 + v is slice s + 1 of volume v.
    const std::string dir = scratchDir("frame_gaps");
    // Layout number of slice s of volume v, both from 0. The stored place of the same frame,
    // volume by volume, is v * 3 + s, which is the index used on frameOrder in the cases.
    auto frame = [](int v, int s) { return s * 3 + v; };
    struct Case
    {
        const char* name;
        std::function<void(DicomDiffusionSpec&)> change;
        std::string error;
    };
    // In the first case place 7, slice 2 of the y volume, gets that volume's slice 1 again. The y
    // volume then lacks slice 2, and the spare slice 1 opens a second y volume that lacks slices 2
    // and 3. In the second case place 8 gets slice 3 of the x volume, so y lacks slice 3 and a
    // second x volume holds nothing but slice 3.
    const std::vector<Case> cases = {
        {"a stack position missing", [&](DicomDiffusionSpec& d) { d.frameOrder[3 * 2 + 1] = frame(2, 0); },
         kError + "The frames do not form 3 whole volumes of 3 slices: b-value 1000, gradient (0, 1, 0) has no "
                  "slice 2; b-value 1000, gradient (0, 1, 0) (volume 2 of it) has no slices 2, 3!"},
        {"a weighting missing", [&](DicomDiffusionSpec& d) { d.frameOrder[3 * 2 + 2] = frame(1, 2); },
         kError + "The frames do not form 3 whole volumes of 3 slices: b-value 1000, gradient (0, 1, 0) has no "
                  "slice 3; b-value 1000, gradient (1, 0, 0) (volume 2 of it) has no slices 1, 2!"},
        {"a stack position beyond the slices",
         [](DicomDiffusionSpec& d) {
             d.frames = 10; // the tenth frame is not read
             // Layout frame 9 is slice 3 of volume 0 counted from 0, so the sixth stored frame
             // carries stack position 4 in a file of 3 slices. Ten frames over 3 slices still give
             // 3 volumes.
             d.frameOrder = {0, 3, 6, 1, 4, 9, 2, 5, 8, 7};
         },
         kError + "Frame 6 has In-Stack Position Number 4; the file has 3 slices!"},
        {"stored volume by volume without stack positions", [](DicomDiffusionSpec& d) { d.stackPositions = false; },
         kError + "The frames do not form whole volumes: frame 4, slice 2 of volume 1, has b-value 1000, gradient "
                  "(1, 0, 0) where its slice 1 has b-value 0, and no In-Stack Position Number places the frames "
                  "otherwise!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DicomDiffusionSpec d = makeDiffusionSpec(3, 3, 2, 2);
        // Set before change runs, because the cases edit single entries of this order or replace
        // it.
        d.frameOrder = volumeByVolumeOrder(3, 3);
        c.change(d);
        writeDiffusion(dir + "/dwi.dcm", d);
        Import r = runImport(dir + "/dwi.dcm");
        EXPECT_EQ(r.error, c.error);
        EXPECT_FALSE(r.record);
    }
}

// The same content is imported in both encodings and must give equal records. The gradient of the
// last volume lies in the deepest sequence, so a nesting level ended too early or too late would
// show in it.
TEST(DiffImport, NestedSequencesOfExplicitLengthReadAsDelimitedOnes)
{
    // Archives often store every sequence and item with its length: the
    // per-frame groups nest three deep (frame, diffusion, gradient).
    const std::string dir = scratchDir("explicit_lengths");
    DicomDiffusionSpec d = makeDiffusionSpec(4, 3, 3, 2);
    d.perVolume[3].gradient = std::array<double, 3>{0.6, 0.0, -0.8};
    writeDiffusion(dir + "/delimited.dcm", d);
    writeExplicitLengths(dir + "/delimited.dcm", dir + "/lengths.dcm");
    std::unique_ptr<lumoAcquisitionAbstract> records[2];
    testing::internal::CaptureStdout();
    // A failure is caught here so that the stdout capture below is always ended; the records left
    // null are then caught by the ASSERT_NE checks.
    try {
        // Through the reading child, as the program imports.
        records[0].reset(importAcquisition(dir + "/delimited.dcm"));
        records[1].reset(importAcquisition(dir + "/lengths.dcm"));
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    testing::internal::GetCapturedStdout();
    auto* delimited = dynamic_cast<lumoDiffAcquisition*>(records[0].get());
    auto* lengths = dynamic_cast<lumoDiffAcquisition*>(records[1].get());
    ASSERT_NE(delimited, nullptr);
    ASSERT_NE(lengths, nullptr);
    EXPECT_EQ(lengths->getDimensions(3), 4);
    expectSameRecord(*lengths, *delimited);
}

// The volume count is the integer quotient of frames and slices: 131 / 2 gives 65 and 3 / 4 gives
// 0. A count of zero is a valid result, not an error, and the slice count is still recorded.
TEST(DiffImport, VolumeCountIsFramesOverSlices)
{
    const std::string dir = scratchDir("counts");
    struct Case {
        int frames, slices, volumesInFile;
        unsigned short volumes;
    };
    const Case cases[] = {
        { 130, 2, 65, 65 },
        { 131, 2, 65, 65 }, // the last frame is ignored
        { 3, 4, 1, 0 },     // fewer frames than slices: no volume
        { 1, 1, 1, 0 },     // a single frame reads as a 2-D image
    };
    for (const Case& c : cases) {
        DicomDiffusionSpec d = makeDiffusionSpec(c.volumesInFile, c.slices, 2, 2);
        // Set after the spec is built, so that the number of frames can differ from volumesInFile
        // * slices.
        d.frames = c.frames;
        const std::string path = dir + "/f" + std::to_string(c.frames) + ".dcm";
        writeDiffusion(path, d);
        Import r = runImport(path);
        ASSERT_EQ(r.error, "") << c.frames;
        EXPECT_EQ(r.record->getDimensions(2), c.slices) << c.frames;
        EXPECT_EQ(r.record->getDimensions(3), c.volumes) << c.frames;
        if (c.volumes == 65) {
            // Volume 64 is the last of 65: its slices are frames 64 and 1 * 65 + 64 = 129, hence
            // samples from 6400 and from 12900.
            EXPECT_EQ(volumeOf(*r.record, 64), (std::vector<unsigned short>{ 6400, 6401, 6402, 6403, 12900, 12901,
                                                                             12902, 12903 }));
        }
    }
}

TEST(DiffImport, HighBitsAboveBitsStoredAreCleared)
{
    const std::string dir = scratchDir("mask");
    DicomDiffusionSpec d = makeDiffusionSpec(1, 2, 2, 2);
    d.image.bitsStored = 12;
    d.image.highBit = 11;
    // 16 bytes are the 8 samples of 2 slices of 2 by 2. The first two bytes are little endian
    // 0xF234, which keeps its low 12 bits as 0x234; the others go from 0xFFFF to 4095.
    d.image.pixelBytes.assign(16, 0xFF);
    d.image.pixelBytes[0] = 0x34;
    d.image.pixelBytes[1] = 0xF2;
    writeDiffusion(dir + "/m.dcm", d);
    Import r = runImport(dir + "/m.dcm");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(volumeOf(*r.record, 0), (std::vector<unsigned short>{ 0x234, 4095, 4095, 4095, 4095, 4095, 4095, 4095 }));
    EXPECT_EQ(r.record->getUmax(), 4095);
}

// The stored words -1 and -32768 must come back with the same bits, as 0xFFFF and 0x8000. The
// range is taken over the unsigned words too, so the maximum is 65535 and not 2.
TEST(DiffImport, SignedSamplesAreKeptAsUnsignedWords)
{
    const std::string dir = scratchDir("signed");
    DicomDiffusionSpec d = makeDiffusionSpec(1, 2, 1, 2);
    d.image.pixelRepresentation = 1;
    d.image.pixels = { 0xFFFF, 1, 0x8000, 2 };
    writeDiffusion(dir + "/s.dcm", d);
    Import r = runImport(dir + "/s.dcm");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.record->getPixelRepresentation(), 1);
    EXPECT_EQ(volumeOf(*r.record, 0), (std::vector<unsigned short>{ 0xFFFF, 1, 0x8000, 2 }));
    EXPECT_EQ(r.record->getUmax(), 65535);
}

// Rows and columns trade places, so the 3 by 2 plane becomes 2 by 3. The slice normal is the cross
// product of row and column direction, (0,1,0) x (1,0,0) = (0,0,-1), which is where the -1 in the
// last row of cosines comes from. It changes the sign of the gradient's z component but leaves the
// slice order alone.
TEST(DiffImport, PermutedOrientationReordersEveryVolumeAndItsGradient)
{
    const std::string dir = scratchDir("permuted");
    // Rows along world y, columns along world x: new x is the old y.
    DicomDiffusionSpec d = makeDiffusionSpec(3, 2, 2, 3);
    d.orientation = { 0, 1, 0, 1, 0, 0 };
    // The trailing blank pads the value to the even length DICOM requires.
    d.perVolume[0].directionality = std::string("DIRECTIONAL ");
    d.perVolume[0].gradientSequence = true;
    d.perVolume[0].gradient = std::array<double, 3>{ 0.3, 0.4, 0.5 }; // b 0: left alone
    d.perVolume[1].gradient = std::array<double, 3>{ 0.6, 0.8, 0.5 };
    // An isotropic volume has no single direction, so its gradient is expected as zero further
    // down although its b-value is not 0.
    d.perVolume[2].directionality = std::string("ISOTROPIC ");
    writeDiffusion(dir + "/p.dcm", d);

    Import r = runImport(dir + "/p.dcm");
    ASSERT_EQ(r.error, "");
    const lumoDiffAcquisition& a = *r.record;
    EXPECT_EQ(a.getDimensions(0), 2);
    EXPECT_EQ(a.getDimensions(1), 3);
    EXPECT_EQ(a.getDimensions(2), 2);
    const double rows[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, -1 } };
    for (unsigned short i = 0; i < 3; ++i)
        for (unsigned short c = 0; c < 3; ++c)
            EXPECT_EQ(a.getDirCos(i, c), rows[i][c]) << i << c;
    for (unsigned short v = 0; v < 3; ++v) {
        // new (i, j, k) = old (x = j, y = i, k); old plane is 3 wide, 2 high.
        std::vector<unsigned short> expected;
        // For volume 1 and slice 0 this gives 100, 103, 101, 104, 102, 105: the old columns are
        // read one after the other.
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 2; ++i)
                    expected.push_back(sampleOf(3, v, k, j + 3 * i));
        EXPECT_EQ(volumeOf(a, v), expected) << "volume " << v;
    }
    for (int v = 0; v < 3; ++v)
        EXPECT_TRUE(contains(r.out, "Reorient volume " + std::to_string(v) + "\n")) << v;
    EXPECT_EQ(gradientOf(a, 0), (std::array<float, 3>{ 0.3f, 0.4f, 0.5f }));
    // The components are the products of the reoriented cosine rows with (0.6, 0.8, 0.5); the last
    // row (0,0,-1) turns 0.5 into -0.5.
    EXPECT_EQ(gradientOf(a, 1), (std::array<float, 3>{ 0.6f, 0.8f, -0.5f }));
    EXPECT_EQ(gradientOf(a, 2), (std::array<float, 3>{ 0, 0, 0 }));
}

// Only the x axis runs backwards: the samples of a row are reversed, so slice 0 of volume 1 reads
// 102, 101, 100. The normal (-1,0,0) x (0,1,0) is (0,0,-1), which again flips the z component of
// the gradient.
TEST(DiffImport, MirroredRowsAreMirroredInEveryVolume)
{
    const std::string dir = scratchDir("mirrored");
    DicomDiffusionSpec d = makeDiffusionSpec(2, 2, 1, 3);
    d.orientation = { -1, 0, 0, 0, 1, 0 };
    d.perVolume[1].gradient = std::array<double, 3>{ 0.6, 0.0, 0.8 };
    writeDiffusion(dir + "/m.dcm", d);
    Import r = runImport(dir + "/m.dcm");
    ASSERT_EQ(r.error, "");
    const lumoDiffAcquisition& a = *r.record;
    EXPECT_EQ(a.getDirCos(0, 0), 1.0);
    EXPECT_EQ(a.getDirCos(2, 2), -1.0); // not mirrored: the carrier's origin is 0
    for (unsigned short v = 0; v < 2; ++v) {
        std::vector<unsigned short> expected;
        for (int s = 0; s < 2; ++s)
            for (int p = 2; p >= 0; --p)
                expected.push_back(sampleOf(2, v, s, p));
        EXPECT_EQ(volumeOf(a, v), expected) << "volume " << v;
    }
    EXPECT_TRUE(contains(r.out, "Reorient volume 1\n"));
    // Rows after reorientation: (1, -0, -0), (0, 1, 0), (0, 0, -1).
    EXPECT_EQ(gradientOf(a, 1), (std::array<float, 3>{ 0.6f, 0, -0.8f }));
}

// Calls reorientGradients on a record filled by hand, without a file. A gradient is multiplied by
// the cosine rows: with the first two rows swapped, (0.1, 0.2, 0.3) becomes (0.2, 0.1, 0.3).
TEST(DiffImport, GradientsFollowTheDirectionCosines)
{
    struct Case {
        double rows[3][3];
        std::array<float, 3> expected;
    };
    const Case cases[] = {
        { { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }, { 0.1f, 0.2f, 0.3f } },
        { { { 0, 1, 0 }, { 1, 0, 0 }, { 0, 0, 1 } }, { 0.2f, 0.1f, 0.3f } },
    };
    for (const Case& c : cases) {
        lumoDiffMRIDicomProcessor p("/nonexistent");
        p.createAcquisition();
        lumoDiffAcquisition* a = p.getAcquisition();
        // Index 3 is the number of volumes, which bounds the work of reorientGradients.
        a->setDimensions(3, 3);
        for (unsigned short i = 0; i < 3; ++i)
            for (unsigned short j = 0; j < 3; ++j)
                a->setDirCos(i, j, c.rows[i][j]);
        // Volume 0 gets no b-value and counts as b 0, so its gradient must stay as it is. Volume 2
        // has a b-value but no gradient and must stay zero.
        a->setBValue(1, 1000);
        a->setBValue(2, 1000);
        a->setGradientOrientation(0, 0.1f, 0.2f, 0.3f); // b 0
        a->setGradientOrientation(1, 0.1f, 0.2f, 0.3f);
        // The result counts all three volumes, including the two whose gradient does not change.
        EXPECT_EQ(p.reorientGradients(), 3);
        EXPECT_EQ(gradientOf(*a, 0), (std::array<float, 3>{ 0.1f, 0.2f, 0.3f }));
        EXPECT_EQ(gradientOf(*a, 1), c.expected);
        EXPECT_EQ(gradientOf(*a, 2), (std::array<float, 3>{ 0, 0, 0 }));
    }
}

// Each case spoils one thing in a file of 2 volumes with 2 slices of 2 by 2, which is 4 frames and
// 32 bytes of samples. Frame 2 in the messages counts from 1 and is the first slice of volume 1,
// the volume the cases damage.
TEST(DiffImport, FaultyFilesEndWithAClearError)
{
    const std::string dir = scratchDir("faults");
    struct Case {
        const char* name;
        std::function<void(DicomDiffusionSpec&)> change;
        std::string error;
        // Text expected somewhere in the stderr output; an empty string means stderr is not
        // checked.
        std::string stderrLine;
    };
    // A slice count that is absent and one that is present but empty give different errors: not
    // found, and invalid with the text in quotes. Zero must be refused as well, since the frames
    // are divided by this count.
    const std::vector<Case> cases = {
        {"nouid",
         [](DicomDiffusionSpec& d) {
             d.image.remove.push_back({0x0020, 0x000E});
         },
         kError + "Series Instance UID attribute not found!", ""},
        {"8bit",
         [](DicomDiffusionSpec& d) {
             d.image.bitsAllocated = 8;
             d.image.bitsStored = 8;
             d.image.highBit = 7;
         },
         kError + "Can't process Pixel Data!", ""},
        {"noslices", [](DicomDiffusionSpec& d) { d.sliceCountDefault = false; }, kError + "Number of slices not found!",
         "Number of slices not found!\n"},
        {"zeroslices", [](DicomDiffusionSpec& d) { d.sliceCount = std::string("0"); },
         kError + "Invalid number of slices: \"0\"!", ""},
        {"emptyslices", [](DicomDiffusionSpec& d) { d.sliceCount = std::string(""); },
         kError + "Invalid number of slices: \"\"!", ""},
        {"textslices", [](DicomDiffusionSpec& d) { d.sliceCount = std::string("AB"); },
         kError + "Invalid number of slices: \"AB\"!", ""},
        {"noperframe", [](DicomDiffusionSpec& d) { d.perFrameGroups = false; },
         kError + "Per-frame Functional Groups Sequence not found!",
         "Per-frame Functional Groups Sequence not found\n"},
        {"perframenotsequence",
         [](DicomDiffusionSpec& d) {
             d.perFrameGroups = false;
             // The tag of the per-frame groups is present here, but as plain text, so finding the
             // tag alone must not be enough.
             d.image.extra.push_back({0x5200, 0x9230, "LO", "junk"});
         },
         kError + "Per-frame Functional Groups Sequence not found!", ""},
        {"fewitems", [](DicomDiffusionSpec& d) { d.perFrameItems = 1; },
         kError + "Per-frame Functional Groups Sequence holds 1 items for 4 frames!", ""},
        {"nodiffusion", [](DicomDiffusionSpec& d) { d.perVolume[1].diffusionSequence = false; },
         kError + "MR Diffusion Sequence not found in frame 2!", ""},
        {"nobvalue", [](DicomDiffusionSpec& d) { d.perVolume[1].bValue.reset(); },
         kError + "Diffusion b-value not found in frame 2!", ""},
        {"nogradient", [](DicomDiffusionSpec& d) { d.perVolume[1].gradient.reset(); },
         kError + "Diffusion Gradient Orientation not found in frame 2!", ""},
        {"nogradientsequence", [](DicomDiffusionSpec& d) { d.perVolume[1].gradientSequence = false; },
         kError + "Diffusion Gradient Orientation not found in frame 2!", ""},
        {"shortpixels",
         [](DicomDiffusionSpec& d) {
             d.image.pixelBytes.assign(2 * 2 * 4 * 2 - 2, 1); // one sample short
         },
         kError + "Pixel Data too short: 30 bytes for 32 needed!", ""},
    };
    for (const Case& c : cases) {
        DicomDiffusionSpec d = makeDiffusionSpec(2, 2, 2, 2);
        c.change(d);
        const std::string path = dir + "/" + c.name + ".dcm";
        writeDiffusion(path, d);
        Import r = runImport(path);
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_FALSE(r.record) << c.name;
        if (!c.stderrLine.empty()) {
            EXPECT_TRUE(contains(r.err, c.stderrLine)) << c.name << ": " << r.err;
        }
    }
}

// Both files fail while they are being opened, before their content is processed, so the message
// comes from createGDCMDicomReader and ends with the full path.
TEST(DiffImport, UnreadableFilesEndWithAnError)
{
    const std::string dir = scratchDir("unreadable");
    writeDiffusion(dir + "/rows0.dcm", makeDiffusionSpec(2, 2, 0, 3)); // empty frames
    writeGarbage(dir + "/garbage.dcm", 300);
    for (const char* name : { "/rows0.dcm", "/garbage.dcm" }) {
        Import r = runImport(dir + name);
        EXPECT_EQ(r.error, "lumoDicomProcessor::createGDCMDicomReader -> Failed to read: " + dir + name);
        EXPECT_FALSE(r.record);
    }
}

// Only the compressed fragments are damaged, so the file still opens. The failure appears when the
// samples are decoded, hence the processing prefix and not "Failed to read".
TEST(DiffImport, UndecodablePixelDataEndsWithAnError)
{
    const std::string dir = scratchDir("undecodable");
    writeDiffusion(dir + "/plain.dcm", makeDiffusionSpec(2, 2, 4, 4));
    reencode(dir + "/plain.dcm", dir + "/rle.dcm", Syntax::RLE);
    breakEncapsulatedPixelData(dir + "/rle.dcm");
    Import r = runImport(dir + "/rle.dcm");
    EXPECT_EQ(r.error, kError + "Pixel Data could not be decoded!");
    EXPECT_FALSE(r.record);
}

// Samples, b-values and gradients must survive each re-encoding exactly, so a codec that loses
// even one bit fails the test.
TEST(DiffImport, EveryTransferSyntaxGivesTheSameRecord)
{
    const std::string dir = scratchDir("syntaxes");
    DicomDiffusionSpec d = makeDiffusionSpec(2, 2, 64, 64);
    d.perVolume[1].gradient = std::array<double, 3>{ 0.6, -0.8, 0.0 };
    d.perVolume[1].bValue = 800.5;
    d.image.bitsStored = 12;
    d.image.highBit = 11;
    // Replaces the usual frame-numbered samples with values below 4096, which fit the 12 stored
    // bits, so clearing the high bits changes nothing. As 37 is odd and a frame has 64 * 64 = 4096
    // pixels, each 12-bit value occurs in it.
    for (size_t i = 0; i < d.image.pixels.size(); ++i)
        d.image.pixels[i] = static_cast<unsigned short>((i * 37) % 4096);
    writeDiffusion(dir + "/src.dcm", d);
    Import ref = runImport(dir + "/src.dcm");
    ASSERT_EQ(ref.error, "");
    for (Syntax s : allReencodings()) {
        const std::string path = dir + "/" + syntaxName(s) + ".dcm";
        reencode(dir + "/src.dcm", path, s);
        Import r = runImport(path);
        ASSERT_EQ(r.error, "") << syntaxName(s);
        for (unsigned short v = 0; v < 2; ++v) {
            EXPECT_EQ(volumeOf(*r.record, v), volumeOf(*ref.record, v)) << syntaxName(s) << " volume " << v;
            EXPECT_EQ(r.record->getBValue(v), ref.record->getBValue(v)) << syntaxName(s);
            EXPECT_EQ(gradientOf(*r.record, v), gradientOf(*ref.record, v)) << syntaxName(s);
        }
        // Checked against a fixed number as well, since the comparison with ref alone would accept
        // the same mistake in both imports; 800.5 is cut to 800.
        EXPECT_EQ(r.record->getBValue(1), 800.0f) << syntaxName(s);
    }
}

TEST(DiffImport, SliceCountReadUnderImplicitVR)
{
    // Under implicit VR GDCM gives the private slice count no text, whatever
    // the private creator: its bytes are read, text or binary, as in
    // explicit VR.
    const std::string dir = scratchDir("implicit");
    // IS stores the count as text and SL as binary. Implicit VR files do not record which one was
    // used, so both must lead to the same slice count, with either creator.
    for (const char* vr : {"IS", "SL"}) {
        for (const char* creator : {"Philips Imaging DD 001", "LUMO TEST PRIVATE"}) {
            DicomDiffusionSpec d = makeDiffusionSpec(2, 2, 2, 2);
            d.privateCreator = std::string(creator);
            d.sliceCountVR = vr;
            writeDiffusion(dir + "/explicit.dcm", d);
            Import expected = runImport(dir + "/explicit.dcm");
            ASSERT_EQ(expected.error, "") << creator;
            reencode(dir + "/explicit.dcm", dir + "/implicit.dcm", Syntax::ImplicitLittle);
            Import r = runImport(dir + "/implicit.dcm");
            ASSERT_EQ(r.error, "") << creator << " " << vr;
            expectSameRecord(*r.record, *expected.record);
        }
    }
}

// isDiffMRI must see both the modality MR and a diffusion contrast; a file that has only one of
// them, or lacks either element, is not selected.
TEST(DiffImport, SelectionByModalityAndContrast)
{
    const std::string dir = scratchDir("select");
    struct Case {
        std::optional<std::string> modality;
        std::optional<ExtraElement> contrast;
        bool expected;
    };
    const Case cases[] = {
        { std::string("MR"), ExtraElement{ 0x0008, 0x9209, "CS", "DIFFUSION ", true }, true },
        { std::string("MR"), ExtraElement{ 0x0008, 0x9209, "CS", "DIFFUSION", false }, false },
        { std::string("MR"), ExtraElement{ 0x0008, 0x9209, "CS", "T1", true }, false },
        { std::string("MR"), ExtraElement{ 0x0008, 0x9209, "CS", "", true }, false },
        { std::string("MR"), std::nullopt, false },
        { std::string("CT"), ExtraElement{ 0x0008, 0x9209, "CS", "DIFFUSION ", true }, false },
        { std::nullopt, ExtraElement{ 0x0008, 0x9209, "CS", "DIFFUSION ", true }, false },
    };
    // Only makes the file names distinct.
    int i = 0;
    for (const Case& c : cases) {
        DicomImageSpec s;
        s.modality = c.modality;
        if (c.contrast)
            s.extra.push_back(*c.contrast);
        const std::string path = dir + "/s" + std::to_string(i++) + ".dcm";
        writeImage(path, s);
        gdcm::ImageReader reader;
        reader.SetFileName(path.c_str());
        // The selection looks at elements of a file already read, so Read has to succeed first.
        ASSERT_TRUE(reader.Read());
        EXPECT_EQ(lumoDiffMRIDicomProcessor::isDiffMRI(&reader), c.expected) << path;
    }
    // A null reader is answered with false, so callers need no check of their own.
    EXPECT_FALSE(lumoDiffMRIDicomProcessor::isDiffMRI(nullptr));
}

// Covers the states around an import: a folder as path, calls before a file is open, and a file
// closed without being processed.
TEST(DiffImport, ProcessorOperationsOutsideTheImport)
{
    const std::string dir = scratchDir("ops");
    writeDiffusion(dir + "/dwi.dcm", makeDiffusionSpec(2, 2, 2, 2));

    // A folder is not read: the record stays as created.
    Import folder = runImport(dir);
    ASSERT_EQ(folder.error, "");
    EXPECT_EQ(folder.record->getAcquisitionType(), DIFF_MRI_ACQUISITION);
    EXPECT_EQ(folder.record->getDimensions(3), 0);
    EXPECT_TRUE(contains(folder.out, "The directory " + dir + " is being processed..."));

    lumoDiffMRIDicomProcessor p(dir + "/dwi.dcm");
    // Deliberately not null, and the length not 0, to show that a failed call resets both outputs.
    // The pointer value is never dereferenced here.
    unsigned short* samples = reinterpret_cast<unsigned short*>(1);
    unsigned int length = 9;
    EXPECT_FALSE(p.processPixelData(samples, length));
    EXPECT_EQ(samples, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(p.validateModality()); // no current file
    // The same query turns from false to true once the file is open, so the reader must be created
    // before the modality is validated.
    p.createGDCMDicomReader(dir + "/dwi.dcm");
    EXPECT_TRUE(p.validateModality());
    p.createAcquisition();
    ASSERT_NE(p.getAcquisition(), nullptr);
    // Unprocessed: closing the file drops the record.
    p.deleteGDCMDicomReader();
    EXPECT_EQ(p.getAcquisition(), nullptr);
}

// The import returns the abstract type and picks the concrete one from the file's content; the
// cast checks that a diffusion file gives a diffusion record. The caller owns the result.
TEST(DiffImport, ReaderHandsOutTheDiffusionRecord)
{
    const std::string dir = scratchDir("reader");
    writeDiffusion(dir + "/dwi.dcm", makeDiffusionSpec(2, 2, 2, 2));
    testing::internal::CaptureStdout();
    std::unique_ptr<lumoAcquisitionAbstract> rec(importAcquisition(dir + "/dwi.dcm"));
    testing::internal::GetCapturedStdout();
    auto* diff = dynamic_cast<lumoDiffAcquisition*>(rec.get());
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(diff->getDimensions(3), 2);
}

// With no spacing at the top level, x and y come from the shared groups; with none in either place
// they are 1. The z spacing stays 2 in all three cases, because it is found separately from the
// in-plane spacing.
TEST(DiffImport, PixelSpacingFallsBackToThePixelMeasures)
{
    struct Case {
        const char* name;
        bool shared;
        bool topLevel;
        double x, y;
    };
    for (const Case& c : { Case{ "shared", true, false, 2.0, 2.5 }, Case{ "top level", false, true, 3.0, 1.5 },
                           Case{ "none", false, false, 1.0, 1.0 } }) {
        const std::string dir = scratchDir("spacing");
        DicomDiffusionSpec d = makeDiffusionSpec(3, 2, 4, 4);
        d.sharedGroups = c.shared;
        // Written as row spacing, then column spacing, which is y before x; the record gives x at
        // index 0.
        d.pixelSpacing = { c.y, c.x };
        d.image.pixelSpacing.reset();
        if (c.topLevel)
            d.image.pixelSpacing = std::array<double, 2>{ c.y, c.x };
        writeDiffusion(dir + "/dwi.dcm", d);
        Import r = runImport(dir + "/dwi.dcm");
        ASSERT_EQ(r.error, "") << c.name;
        EXPECT_DOUBLE_EQ(r.record->getPixelSpacing(0), c.x) << c.name;
        EXPECT_DOUBLE_EQ(r.record->getPixelSpacing(1), c.y) << c.name;
        EXPECT_DOUBLE_EQ(r.record->getPixelSpacing(2), 2.0) << c.name;
    }
}

TEST(DiffImport, SliceSpacingFromTheFunctionalGroupsWhenTheTopLevelLacksIt)
{
    // Where the standard puts the spacing: in the Pixel Measures Sequence of
    // the shared or per-frame functional groups. The top level wins where
    // both hold it.
    struct Case {
        const char* name;
        std::optional<double> topThickness;
        bool shared, perFrame; // Pixel Measures in the shared / per-frame groups
        std::optional<double> groupThickness, groupSpacing;
        double x, y, z;
    } cases[] = {
        { "shared thickness", std::nullopt, true, false, 2.0, std::nullopt, 0.9, 0.8, 2.0 },
        { "shared spacing between slices", std::nullopt, true, false, std::nullopt, 2.5, 0.9, 0.8, 2.5 },
        { "per-frame thickness", std::nullopt, false, true, 3.0, std::nullopt, 0.9, 0.8, 3.0 },
        { "top level first", 4.0, true, false, 2.0, std::nullopt, 0.9, 0.8, 4.0 },
        { "nowhere", std::nullopt, true, false, std::nullopt, std::nullopt, 0.9, 0.8, 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratchDir("group_spacing");
        DicomDiffusionSpec d = makeDiffusionSpec(2, 3, 4, 4);
        d.image.sliceThickness = c.topThickness;
        d.sharedMeasures = c.shared;
        d.perFrameMeasures = c.perFrame;
        d.groupSliceThickness = c.groupThickness;
        d.groupSpacingBetweenSlices = c.groupSpacing;
        d.pixelSpacing = { c.y, c.x };
        writeDiffusion(dir + "/dwi.dcm", d);
        Import r = runImport(dir + "/dwi.dcm");
        ASSERT_EQ(r.error, "");
        EXPECT_DOUBLE_EQ(r.record->getPixelSpacing(0), c.x);
        EXPECT_DOUBLE_EQ(r.record->getPixelSpacing(1), c.y);
        EXPECT_DOUBLE_EQ(r.record->getPixelSpacing(2), c.z);
    }
}

// Follows the texts from the file through the diffusion record into the scalar record made from
// volume 0.
TEST(DiffImport, PatientAndStudyTextsReachTheScalarWrapper)
{
    const std::string dir = scratchDir("diff_texts");
    DicomDiffusionSpec d = makeDiffusionSpec(2, 2, 4, 4);
    // Even lengths: the texts carry no padding.
    d.image.patientID = std::string("DTI-07");
    d.image.birthDate = std::string("19650412");
    d.image.studyDescription = std::string("BRAIN TENSOR");
    d.image.institution = std::string("CLINIC");
    d.image.modelName = std::string("SCANNER1");
    d.image.seriesDescription = std::string("DTI SCAN");
    writeDiffusion(dir + "/dwi.dcm", d);
    // Through the reading child, as the program imports.
    std::unique_ptr<lumoAcquisitionAbstract> record;
    testing::internal::CaptureStdout();
    record.reset(importAcquisition(dir + "/dwi.dcm"));
    testing::internal::GetCapturedStdout();
    auto* diff = dynamic_cast<lumoDiffAcquisition*>(record.get());
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(diff->getModality(), "MRI-DIFFUSION");
    // The wrapper is handed back through releaseScalarAcquisition, not deleted, and while the
    // diffusion record still exists. The checks in between are EXPECT, not ASSERT, so a mismatch
    // does not skip the release.
    lumoAcquisition* wrapper = diff->toScalarAcquisition(0);
    EXPECT_EQ(wrapper->getPatientID(), "DTI-07");
    // The DICOM date is year, month, day; the record shows day/month/year, so 19650412 becomes
    // 12/04/1965.
    EXPECT_EQ(wrapper->getPatientBirthDate(), "12/04/1965");
    EXPECT_EQ(wrapper->getStudyDescription(), "BRAIN TENSOR");
    EXPECT_EQ(wrapper->getInstitutionName(), "CLINIC");
    EXPECT_EQ(wrapper->getManufacturerModelName(), "SCANNER1");
    EXPECT_EQ(wrapper->getSeriesDescription(), "DTI SCAN");
    diff->releaseScalarAcquisition(wrapper);
}
