// The processor framework: slice order, buffer growth, attribute readers,
// the Dicom Info dump and the ownership of unfinished records.
#include "ModelTestSupport.h"

#include "model/lumoCTDicomProcessor.h"
#include "model/lumoDiffAcquisition.h"
#include "model/lumoMRIDicomProcessor.h"
#include "model/lumoPETDicomProcessor.h"
#include "model/lumoSPECTDicomProcessor.h"
#include "samples/DicomFixtureBuilder.h"

#include <gdcmAttribute.h>

#include <gtest/gtest.h>

using namespace fixtures;
using namespace modeltest;

namespace {

// Builds an in-memory data set that holds just the elements passed in. An argument left as nullopt
// leaves its tag out altogether instead of writing an empty value, and the sorting cases rely on
// that difference.
gdcm::DataSet dataSet(std::optional<double> trigger, std::optional<std::string> position,
                      std::optional<double> location, std::optional<int> instance)
{
    gdcm::DataSet ds;
    auto put = [&ds](uint16_t g, uint16_t e, gdcm::VR vr, std::string v) {
        // DICOM values have an even length, so odd text gets a trailing space: the position 0\0\5
        // has 5 characters and is stored as 6 bytes.
        if (v.size() % 2)
            v += ' ';
        gdcm::DataElement de(gdcm::Tag(g, e));
        de.SetVR(vr);
        de.SetByteValue(v.data(), static_cast<uint32_t>(v.size()));
        ds.Insert(de);
    };
    if (trigger)
        put(0x0018, 0x1060, gdcm::VR::DS, std::to_string(*trigger));
    if (position)
        put(0x0020, 0x0032, gdcm::VR::DS, *position);
    if (location)
        put(0x0020, 0x1041, gdcm::VR::DS, std::to_string(*location));
    if (instance)
        put(0x0020, 0x0013, gdcm::VR::IS, std::to_string(*instance));
    return ds;
}

// A CT processor with `path` open as its current file.
struct OpenFile
{
    // Opening the file here lets a test call single readers without a full processDicomImage run.
    // The readers get the record by pointer, so it stays apart from whatever record the processor
    // builds for itself.
    explicit OpenFile(const std::string& path) : processor(path) { processor.createGDCMDicomReader(path); }
    lumoCTDicomProcessor processor;
    lumoAcquisition record;
};

} // namespace

// Checks the precedence of the sort keys: trigger time, then position along the axis that differs
// most, then slice location, then instance number. A key that ties, or that one side lacks, passes
// the decision on to the next.
TEST(ModelDicomProcessor, SortFuncComparesOnlyKeysBothHold)
{
    const auto none = std::nullopt;
    struct Case
    {
        const char* name;
        gdcm::DataSet a, b;
        bool before;
    };
    // In "dominant y" the positions differ by 1 in x and by 3 in y, so y decides and 1 < 4 puts a
    // first, although x alone would say the opposite. In "no dominant axis" x and y both differ by
    // 1, so the location decides: 3 is not before 2. Where one side lacks the trigger, the z
    // positions 1 and 2 decide.
    const Case cases[] = {
        { "trigger", dataSet(1.0, none, none, none), dataSet(2.0, none, none, none), true },
        { "trigger equal, position z", dataSet(1.0, "0\\0\\5", none, none), dataSet(1.0, "0\\0\\2", none, none), false },
        { "dominant y", dataSet(none, "9\\1\\0", none, none), dataSet(none, "8\\4\\0", none, none), true },
        { "no dominant axis", dataSet(none, "0\\0\\0", 3.0, none), dataSet(none, "1\\1\\0", 2.0, none), false },
        { "instance", dataSet(none, none, none, 10), dataSet(none, none, none, 9), false },
        { "a lacks the trigger", dataSet(none, "0\\0\\1", none, none), dataSet(5.0, "0\\0\\2", none, none), true },
        { "b lacks the trigger", dataSet(5.0, "0\\0\\2", none, none), dataSet(none, "0\\0\\1", none, none), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lumoDicomProcessor::sortFunc(c.a, c.b), c.before);
    }
    // Strict: swapping the arguments of a decided pair gives the other answer.
    EXPECT_FALSE(lumoDicomProcessor::sortFunc(cases[0].b, cases[0].a));
    // Position, location and instance all tie here, and the trigger is absent. Two sets that no
    // key can tell apart raise an exception rather than compare as equivalent, so callers must
    // expect a throw on duplicate slices.
    const gdcm::DataSet same = dataSet(none, "0\\0\\0", 1.0, 3);
    try {
        lumoDicomProcessor::sortFunc(same, same);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "lumoDicomProcessor::sortFunc -> There is no other sorting rule! ");
    }
    // A key held by one side only counts as no key, in either argument order. The instance number
    // 3 therefore cannot decide against an empty set.
    const gdcm::DataSet onlyA = dataSet(none, none, none, 3), empty = dataSet(none, none, none, none);
    EXPECT_THROW(lumoDicomProcessor::sortFunc(onlyA, empty), std::runtime_error);
    EXPECT_THROW(lumoDicomProcessor::sortFunc(empty, onlyA), std::runtime_error);
}

TEST(ModelDicomProcessor, ReallocBufferKeepsTheOldBytes)
{
    const std::string dir = scratchDir("processor_realloc");
    DicomImageSpec s;
    s.pixels = ramp(16, 0);
    writeImage(dir + "/ct.dcm", s);
    OpenFile f(dir + "/ct.dcm");
    // reallocBuffer picks its element type from the scalar type, so the pixel format has to be
    // read before the buffer is grown.
    f.processor.readPixelFormat(&f.record);
    ASSERT_EQ(f.processor.getScalarType(), gdcm::PixelFormat::UINT16);
    unsigned short* old = new unsigned short[5]{ 1, 2, 3, 4, 5 };
    // Both sizes are in bytes: 10 bytes are the 5 old words, and 15 bytes hold 7 whole words. Only
    // the first 5 are compared, as nothing is expected of the added ones. After a successful call
    // the old pointer must no longer be used or freed by the caller.
    unsigned short* grown = f.processor.reallocBuffer(old, 10, 15); // 7 words
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::vector<unsigned short>(grown, grown + 5), (std::vector<unsigned short>{ 1, 2, 3, 4, 5 }));
    delete[] grown;

    // Unsupported scalar types give null and leave the old array alone.
    DicomImageSpec wide = s;
    wide.bitsAllocated = 32;
    wide.bitsStored = 32;
    wide.highBit = 31;
    // The 16-bit samples are cleared so that the raw bytes supply the pixel data: 16 pixels of 4
    // bytes make 64.
    wide.pixels.clear();
    wide.pixelBytes.assign(64, 0);
    writeImage(dir + "/ct32.dcm", wide);
    OpenFile g(dir + "/ct32.dcm");
    g.processor.readPixelFormat(&g.record);
    unsigned short* keep = new unsigned short[2]();
    EXPECT_EQ(g.processor.reallocBuffer(keep, 4, 8), nullptr);
    // A null result leaves ownership with the caller, so the array still has to be freed here.
    delete[] keep;
}

// Each case writes one file, runs all the readers on a fresh record and then checks the attributes
// it is about. The fallbacks show as plain defaults: slope 1, intercept 0, origin 0 and identity
// direction cosines.
TEST(ModelDicomProcessor, AttributeReadersFallBackAsDescribed)
{
    const std::string dir = scratchDir("processor_readers");
    struct Case
    {
        const char* name;
        DicomImageSpec spec;
        std::function<void(lumoAcquisition&)> check;
    };
    std::vector<Case> cases;
    {
        // The spec is copied into each case but keeps its changes from one case to the next, so
        // the intercept of -1024 stays in force until the last case empties it.
        DicomImageSpec s;
        s.rescaleSlope = "0.5";
        s.rescaleIntercept = "-1024";
        cases.push_back({ "slope below 1", s, [](lumoAcquisition& a) {
                             EXPECT_FLOAT_EQ(a.getRescaleSlope(), 0.5f);
                             EXPECT_FLOAT_EQ(a.getRescaleIntercept(), -1024.0f);
                         } });
        // Of a slope with several values the first one counts, so 1.5\2 reads as 1.5.
        s.rescaleSlope = "1.5\\2";
        cases.push_back({ "slope with two values", s, [](lumoAcquisition& a) { EXPECT_FLOAT_EQ(a.getRescaleSlope(), 1.5f); } });
        // A slope that is not positive is replaced by 1, the same result as for text that holds no
        // number.
        s.rescaleSlope = "-1";
        cases.push_back({ "negative slope", s, [](lumoAcquisition& a) { EXPECT_FLOAT_EQ(a.getRescaleSlope(), 1.0f); } });
        s.rescaleSlope = "abc";
        cases.push_back({ "slope without a number", s, [](lumoAcquisition& a) { EXPECT_FLOAT_EQ(a.getRescaleSlope(), 1.0f); } });
        // Slope and intercept fall back separately: an empty intercept becomes 0 while the valid
        // slope of 2.5 is kept.
        s.rescaleSlope = "2.5";
        s.rescaleIntercept = "";
        cases.push_back({ "empty intercept", s, [](lumoAcquisition& a) {
                             EXPECT_FLOAT_EQ(a.getRescaleSlope(), 2.5f);
                             EXPECT_FLOAT_EQ(a.getRescaleIntercept(), 0.0f);
                         } });
    }
    {
        DicomImageSpec s;
        // DICOM gives the spacing between rows first and between columns second, so the record has
        // them swapped: x gets 0.7 and y gets 0.5. The cast is needed because the value passes
        // through a float, which cannot hold 0.7 exactly but does hold 0.5. Without a slice
        // distance z becomes 1.
        s.pixelSpacing = std::array<double, 2>{ 0.5, 0.7 };
        cases.push_back({ "pixel spacing", s, [](lumoAcquisition& a) {
                             EXPECT_DOUBLE_EQ(a.getPixelSpacing(0), static_cast<float>(0.7));
                             EXPECT_DOUBLE_EQ(a.getPixelSpacing(1), 0.5);
                             EXPECT_DOUBLE_EQ(a.getPixelSpacing(2), 1.0);
                         } });
    }
    {
        DicomImageSpec s;
        // The third direction is the cross product of the row and column directions: (1,0,0) x
        // (0,0,-1) = (0,1,0). A reader that swapped the factors would give -1 in y.
        s.orientation = std::array<double, 6>{ 1, 0, 0, 0, 0, -1 };
        cases.push_back({ "orientation", s, [](lumoAcquisition& a) {
                             EXPECT_DOUBLE_EQ(a.getDirCos(2, 0), 0);
                             EXPECT_DOUBLE_EQ(a.getDirCos(2, 1), 1);
                             EXPECT_DOUBLE_EQ(a.getDirCos(2, 2), 0);
                         } });
        s.orientation.reset();
        cases.push_back({ "no orientation: the image's", s, [](lumoAcquisition& a) {
                             EXPECT_DOUBLE_EQ(a.getDirCos(0, 0), 1);
                             EXPECT_DOUBLE_EQ(a.getDirCos(1, 1), 1);
                             EXPECT_DOUBLE_EQ(a.getDirCos(2, 2), 1);
                         } });
    }
    {
        DicomImageSpec s;
        // The values cover a fraction, a negative number and one written with an exponent, so 3e2
        // has to arrive as 300.
        s.position = std::array<double, 3>{ 1.5, -2, 3e2 };
        cases.push_back({ "position", s, [](lumoAcquisition& a) {
                             EXPECT_DOUBLE_EQ(a.getOrigin(0), 1.5);
                             EXPECT_DOUBLE_EQ(a.getOrigin(1), -2);
                             EXPECT_DOUBLE_EQ(a.getOrigin(2), 300);
                         } });
        s.position.reset();
        cases.push_back({ "no position", s, [](lumoAcquisition& a) {
                             EXPECT_DOUBLE_EQ(a.getOrigin(0), 0);
                             EXPECT_DOUBLE_EQ(a.getOrigin(2), 0);
                         } });
    }
    int i = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.spec.pixels.empty())
            c.spec.pixels = ramp(16, 0);
        // Every case has a file name of its own, so no case can read what an earlier one wrote.
        const std::string path = dir + "/r" + std::to_string(i++) + ".dcm";
        writeImage(path, c.spec);
        OpenFile f(path);
        f.processor.readOrigin(&f.record);
        f.processor.readDirCos(&f.record);
        f.processor.readPixelSpacing(&f.record);
        f.processor.readPixelFormat(&f.record);
        f.processor.readRescaleParameters(&f.record);
        c.check(f.record);
    }
    // The image's spacing between frames that run against the normal is
    // negative: its size is the spacing.
    writeMultiFrame(dir + "/against.dcm", makeSeries("CT", 3, 4, 4, 0.0, -1.5));
    OpenFile f(dir + "/against.dcm");
    f.processor.readPixelSpacing(&f.record);
    EXPECT_DOUBLE_EQ(f.record.getPixelSpacing(2), 1.5);
}

// The same readers take a diffusion record as well as a scalar one, since they work through the
// base type. Here they write to the record without any diffusion volumes having been allocated.
TEST(ModelDicomProcessor, AttributeReadersFillTheDiffusionRecord)
{
    const std::string dir = scratchDir("processor_readers_diff");
    DicomImageSpec s;
    s.pixels = ramp(16, 0);
    s.rescaleSlope = "2";
    s.rescaleIntercept = "-5";
    s.position = std::array<double, 3>{ 4, 5, 6 };
    writeImage(dir + "/a.dcm", s);
    OpenFile f(dir + "/a.dcm");
    lumoDiffAcquisition diff;
    f.processor.readOrigin(&diff);
    f.processor.readDirCos(&diff);
    f.processor.readPixelFormat(&diff);
    f.processor.readRescaleParameters(&diff);
    EXPECT_FLOAT_EQ(diff.getRescaleSlope(), 2.0f);
}

TEST(ModelDicomProcessor, DicomInfoWithoutOptionalElements)
{
    const std::string dir = scratchDir("processor_info");
    DicomImageSpec s;
    s.pixels = ramp(16, 0);
    // Without a patient name and ID the dump leaves their lines out instead of printing empty
    // ones. The signed pixel representation turns the 16-bit type into INT16, which GDCM numbers
    // 5.
    s.patientName.reset();
    s.patientID.reset();
    s.pixelRepresentation = 1;
    writeImage(dir + "/a.dcm", s);
    OpenFile f(dir + "/a.dcm");
    f.processor.readPixelFormat(&f.record);
    // The last line of stars is as wide as the title: 25 + 12 for " Dicom Info " + 25 = 62. The
    // space after MONOCHROME2 is the DICOM padding of an 11-character value and belongs to the
    // expected text.
    const std::string stars25(25, '*');
    EXPECT_EQ(captureStdout([&] { f.processor.printDicomInfo(); }),
              stars25 + " Dicom Info " + stars25 +
                  "\nModality Name: CT\nNumber Of Dimensions: 2\nPixel Representation: 1\n"
                  "Scalar Type: 5, INT16\nPhotometricInterpretation: MONOCHROME2 \n" +
                  std::string(62, '*') + "\n");
}

TEST(ModelDicomProcessor, FailedRunsFreeTheRecordAndSuccessfulOnesHandItOver)
{
    const std::string dir = scratchDir("processor_ownership");
    DicomImageSpec s;
    s.pixels = ramp(16, 0);
    s.sopClassUID = "1.2.840.10008.5.1.4.1.1.66"; // raw data: GDCM reads no image from it
    writeImage(dir + "/raw.dcm", s);
    {
        lumoCTDicomProcessor p(dir + "/raw.dcm");
        try {
            p.processDicomImage();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "lumoDicomProcessor::createGDCMDicomReader -> Failed to read: " + dir + "/raw.dcm");
        }
        // After the failure the processor can still be queried: it holds no half-filled record and
        // does not count as processed.
        EXPECT_EQ(p.getAcquisition(), nullptr);
        EXPECT_FALSE(p.isProcessed());
    }
    s.sopClassUID.clear();
    writeImage(dir + "/ct.dcm", s);
    // The pointer is declared outside the block so that it outlives the processor. Reading and
    // deleting the record afterwards works only if the processor's destructor leaves it alone, so
    // the caller has to free it.
    lumoAcquisition* record = nullptr;
    {
        lumoCTDicomProcessor p(dir + "/ct.dcm");
        p.processDicomImage();
        EXPECT_TRUE(p.isProcessed());
        record = p.getAcquisition();
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getDimensions(0), 4);
    delete record;

    // A folder processor whose series assembly fails leaves nothing behind.
    const std::string empty = scratchDir("processor_ownership_empty");
    // The folder exists but holds no DICOM file. Constructing the processor on it succeeds, and
    // the error comes only from processDicomImage.
    writeText(empty + "/note.txt", "x");
    lumoMRIDicomProcessor p(empty);
    EXPECT_THROW(p.processDicomImage(), std::runtime_error);
    EXPECT_EQ(p.getAcquisition(), nullptr);
}

TEST(ModelDicomProcessor, ModalityTestsAreExact)
{
    const std::string dir = scratchDir("processor_modality");
    struct Case
    {
        std::optional<std::string> modality;
        bool ct, mr, pt, nm;
    };
    // At most one test may answer true for a modality. Lower case "mr" does not count as MR, and
    // an empty or absent element matches none of the four.
    const Case cases[] = { { std::string("CT"), true, false, false, false },
                           { std::string("MR"), false, true, false, false },
                           { std::string("PT"), false, false, true, false },
                           { std::string("NM"), false, false, false, true },
                           { std::string("mr"), false, false, false, false },
                           { std::string(""), false, false, false, false },
                           { std::nullopt, false, false, false, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modality.value_or("<absent>"));
        DicomImageSpec s;
        s.pixels = ramp(16, 0);
        s.modality = c.modality;
        writeImage(dir + "/m.dcm", s);
        // The file is overwritten on every turn, so a new reader is needed to see the new
        // modality. The tests take a reader that has already read its file, hence the assertion on
        // Read.
        gdcm::ImageReader r;
        r.SetFileName((dir + "/m.dcm").c_str());
        ASSERT_TRUE(r.Read());
        EXPECT_EQ(lumoCTDicomProcessor::isCT(&r), c.ct);
        EXPECT_EQ(lumoMRIDicomProcessor::isMRI(&r), c.mr);
        EXPECT_EQ(lumoPETDicomProcessor::isPET(&r), c.pt);
        EXPECT_EQ(lumoSPECTDicomProcessor::isSPECT(&r), c.nm);
    }
}
