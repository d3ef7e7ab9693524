// Import of single DICOM files: errors, modality choice and the conversion
// of the samples of each modality.
#include "ModelTestSupport.h"

#include "model/lumoDicomReader.h"
#include "samples/DicomFixtureBuilder.h"

#include <gtest/gtest.h>

using namespace fixtures;
using namespace modeltest;

namespace {

// Takes rows before columns and fills in what the tests vary most; the other fields keep their
// DicomImageSpec defaults until a test overrides them. Tests that set raw pixelBytes pass an empty
// pixel list here.
DicomImageSpec slice(const std::string& modality, std::vector<uint16_t> pixels, uint16_t rows, uint16_t cols)
{
    DicomImageSpec s;
    s.modality = modality;
    s.rows = rows;
    s.cols = cols;
    s.pixels = std::move(pixels);
    return s;
}

// Stores each value as its 16-bit two's complement pattern, so -1 becomes 0xFFFF and -2000 becomes
// 0xF830. The pattern alone does not mark the data as signed: the tests also set
// pixelRepresentation to 1.
std::vector<uint16_t> signedWords(std::initializer_list<int> values)
{
    std::vector<uint16_t> v;
    for (int x : values)
        v.push_back(static_cast<uint16_t>(static_cast<int16_t>(x)));
    return v;
}

} // namespace

// Gives each input one defect and compares the whole message, prefix included, so the table also
// fixes which stage refuses it: reading the file, choosing a processor by modality, or processing
// the samples.
TEST(ModelImportErrors, BadInputEndsWithAClearRuntimeError)
{
    const std::string dir = scratchDir("import_errors");
    DicomImageSpec ok = slice("CT", ramp(16, 0), 4, 4);
    // This intact file must exist before the truncation below, which measures it and copies its
    // first half.
    writeImage(dir + "/ok.dcm", ok);

    writeGarbage(dir + "/garbage.bin", 3000);
    writeText(dir + "/head.obj", "v 0 0 0\nv 1 0 0\nf 1 2 1\n");
    truncateFile(dir + "/ok.dcm", dir + "/truncated.dcm", fileSize(dir + "/ok.dcm") / 2);
    writeNonImage(dir + "/report.dcm");

    DicomImageSpec us = slice("US", ramp(16, 0), 4, 4);
    writeImage(dir + "/us.dcm", us);
    DicomImageSpec none = slice("CT", ramp(16, 0), 4, 4);
    // Drops the attribute altogether, so the expected message has nothing between the colon and
    // the exclamation mark. The lowercase "ct" file below shows that the modality match is
    // case-sensitive.
    none.modality.reset();
    writeImage(dir + "/nomodality.dcm", none);
    DicomImageSpec lower = slice("ct", ramp(16, 0), 4, 4);
    writeImage(dir + "/lower.dcm", lower);
    DicomImageSpec noSeries = slice("CT", ramp(16, 0), 4, 4);
    noSeries.seriesUID.reset();
    writeImage(dir + "/noseries.dcm", noSeries);
    // The copy already lacks the series UID, so changing the modality alone sends the same defect
    // to the MR processor. The two processors name different methods in their messages
    // (processFile and processDicomFile), and the table expects each one's own.
    DicomImageSpec noSeriesMR = noSeries;
    noSeriesMR.modality = "MR";
    writeImage(dir + "/noseries_mr.dcm", noSeriesMR);
    DicomImageSpec bad = slice("CT", ramp(64 * 64, 0), 64, 64);
    writeUndecodable(dir + "/undecodable.dcm", bad);
    DicomImageSpec badPT = bad;
    badPT.modality = "PT";
    writeUndecodable(dir + "/undecodable_pt.dcm", badPT);
    // The pixel list stays empty because the data come as bytes: 4 x 4 pixels of 3 samples make 48
    // bytes, the right length for this image. The refusal therefore comes from the sample count
    // and not from missing data.
    DicomImageSpec rgb = slice("CT", {}, 4, 4);
    rgb.samplesPerPixel = 3;
    rgb.bitsAllocated = 8;
    rgb.bitsStored = 8;
    rgb.highBit = 7;
    rgb.photometric = "RGB";
    rgb.pixelBytes.assign(4 * 4 * 3, 7);
    // Planar Configuration 0 (colour by pixel), which DICOM requires once an image has more than
    // one sample per pixel.
    rgb.extra.push_back({ 0x0028, 0x0006, "US", "0" });
    writeImage(dir + "/rgb.dcm", rgb);
    DicomImageSpec shortData = slice("CT", {}, 4, 4);
    shortData.pixelBytes.assign(20, 1); // too short for 4x4 16-bit samples
    writeImage(dir + "/short.dcm", shortData);
    // Four samples of 32 bits need 2 x 2 x 4 = 16 bytes, exactly what is supplied, so unlike the
    // short file above this one is refused for its sample width.
    DicomImageSpec floatData = slice("CT", {}, 2, 2);
    floatData.bitsAllocated = 32;
    floatData.bitsStored = 32;
    floatData.highBit = 31;
    floatData.pixelBytes.assign(16, 0);
    writeImage(dir + "/bits32.dcm", floatData);

    // GDCM cannot parse an MR image with an intercept but no slope.
    DicomImageSpec mrNoSlope = slice("MR", ramp(16, 0), 4, 4);
    mrNoSlope.rescaleIntercept = "-100";
    writeImage(dir + "/mr_noslope.dcm", mrNoSlope);

    // Built by hand because the result of the next call is dropped, so both must name the same
    // directory. It has to exist: a missing path would give the "does not exist" message instead
    // of "No DICOM image found".
    const std::string empty = dir + "/empty";
    scratchDir("import_errors/empty");
    // Kept apart from the first directory, which holds readable DICOM files; here the import must
    // find nothing but .obj files.
    const std::string objOnly = scratchDir("import_errors_objonly");
    writeText(objOnly + "/head.obj", "v 0 0 0\n");
    writeText(objOnly + "/cortex.obj", "v 0 0 0\n");

    struct Case
    {
        std::string path;
        std::string text;
    };
    // The first two paths are deliberately not created. The empty path leaves two blanks in a row
    // in its message, where the name would stand.
    const Case cases[] = {
        { dir + "/missing.dcm", "lumoDicomReader::importDicomImage -> The file " + dir + "/missing.dcm does not exist on the system!" },
        { dir + "/nofolder/", "lumoDicomReader::importDicomImage -> The file " + dir + "/nofolder/ does not exist on the system!" },
        { "", "lumoDicomReader::importDicomImage -> The file  does not exist on the system!" },
        { dir + "/garbage.bin", "lumoDicomReader::importDicomImage -> Failed to read: " + dir + "/garbage.bin" },
        { dir + "/head.obj", "lumoDicomReader::importDicomImage -> Failed to read: " + dir + "/head.obj" },
        { dir + "/truncated.dcm", "lumoDicomReader::importDicomImage -> Failed to read: " + dir + "/truncated.dcm" },
        { dir + "/report.dcm", "lumoDicomReader::importDicomImage -> Failed to read: " + dir + "/report.dcm" },
        { dir + "/mr_noslope.dcm", "lumoDicomReader::importDicomImage -> Failed to read: " + dir + "/mr_noslope.dcm" },
        { dir + "/us.dcm", "lumoDicomReader::createDicomProcessor -> Can't handle this modality: US!" },
        { dir + "/nomodality.dcm", "lumoDicomReader::createDicomProcessor -> Can't handle this modality: !" },
        { dir + "/lower.dcm", "lumoDicomReader::createDicomProcessor -> Can't handle this modality: ct!" },
        { dir + "/noseries.dcm", "lumoCTDicomProcessor::processFile -> Series Instance UID attribute not found!" },
        { dir + "/noseries_mr.dcm", "lumoMRIDicomProcessor::processDicomFile -> Series Instance UID attribute not found!" },
        { dir + "/undecodable.dcm", "lumoCTDicomProcessor::processFile -> Can't process Pixel Data!" },
        { dir + "/undecodable_pt.dcm", "lumoPETDicomProcessor::processFile -> Can't process Pixel Data!" },
        { dir + "/rgb.dcm", "lumoCTDicomProcessor::processFile -> Only images of one sample per pixel are supported (this one has 3)!" },
        { dir + "/short.dcm", "lumoCTDicomProcessor::processFile -> Can't process Pixel Data!" },
        { dir + "/bits32.dcm", "lumoCTDicomProcessor::processFile -> Can't process Pixel Data!" },
        { empty, "lumoDicomReader::importDicomImage -> No DICOM image found in the directory " + empty + "!" },
        { objOnly, "lumoDicomReader::importDicomImage -> No DICOM image found in the directory " + objOnly + "!" },
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one changed message does not hide the
    // others; the trace tells which path failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(importError(c.path), c.text);
    }
}

// Imports the same samples under each modality, so only the modality and the contrast can change
// the acquisition type and the modality text.
TEST(ModelImportModality, ProcessorChosenByModality)
{
    const std::string dir = scratchDir("import_modality");
    struct Case
    {
        std::string modality;
        int type;
        // An absent contrast and an empty one differ: nullopt leaves the text at "MR", while an
        // empty string still adds the hyphen and gives "MR-".
        std::optional<std::string> contrast;
        std::string text;
    };
    const Case cases[] = {
        { "CT", CT_ACQUISITION, std::nullopt, "CT" },
        { "MR", MRI_T1_T2_ACQUISITION, std::nullopt, "MR" },
        { "MR", MRI_T1_T2_ACQUISITION, std::string("T1"), "MR-T1" },
        { "MR", MRI_T1_T2_ACQUISITION, std::string(""), "MR-" },
        { "PT", PET_ACQUISITION, std::nullopt, "PT" },
        { "NM", SPECT_ACQUISITION, std::nullopt, "NM" },
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DicomImageSpec s = slice(c.modality, ramp(16, 10), 4, 4);
        s.acquisitionContrast = c.contrast;
        // The counter gives each case its own file, since "MR" occurs three times and the modality
        // could not serve as a name.
        const std::string path = dir + "/f" + std::to_string(i++) + ".dcm";
        writeImage(path, s);
        std::unique_ptr<lumoAcquisition> a = importScalar(path);
        EXPECT_EQ(a->getAcquisitionType(), c.type);
        EXPECT_EQ(a->getModality(), c.text);
        EXPECT_EQ(a->getPath(), path);
    }
}

// For unsigned CT the samples stay as stored and the shift is the negated intercept, so -1024
// gives 1024 and 1024 gives -1024.
TEST(ModelImportCT, UnsignedSamplesKeepRawValuesAndTheirIntercept)
{
    const std::string dir = scratchDir("import_ct_unsigned");
    struct Case
    {
        const char* intercept;
        int shift;
        float kept;
    };
    const Case cases[] = { { "-1024", 1024, -1024.0f }, { "1024", -1024, 1024.0f }, { "0", 0, 0.0f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intercept);
        // The ramp starts at 100 and rises by 3, so its last sample is 100 + 15 * 3 = 145, the
        // maximum expected below.
        DicomImageSpec s = slice("CT", ramp(16, 100, 3), 4, 4);
        s.rescaleIntercept = c.intercept;
        s.rescaleSlope = "1";
        const std::string path = dir + "/ct.dcm";
        writeImage(path, s);
        std::unique_ptr<lumoAcquisition> a = importScalar(path);
        EXPECT_EQ(words(*a), ramp(16, 100, 3));
        EXPECT_EQ(a->getNegativeIntensityShift(), c.shift);
        EXPECT_FLOAT_EQ(a->getRescaleIntercept(), c.kept);
        EXPECT_EQ(a->getUmin(), 100);
        EXPECT_EQ(a->getUmax(), 145);
        EXPECT_EQ(a->getDimensions(0), 4);
        EXPECT_EQ(a->getDimensions(1), 4);
        EXPECT_EQ(a->getDimensions(2), 0); // one 2-D file
        // The size is in bytes: 16 samples of 2 bytes.
        EXPECT_EQ(a->getImageBufferSize(), 32);
    }
}

// The minimum is subtracted from each sample so that the smallest becomes word 0. With a minimum
// of -2000, -1 becomes 1999, 0 becomes 2000 and 300 becomes 2300.
TEST(ModelImportCT, SignedSamplesAreShiftedByTheirMinimum)
{
    const std::string dir = scratchDir("import_ct_signed");
    DicomImageSpec s = slice("CT", signedWords({ -2000, -1, 0, 5, 300, -2000, 7, 1 }), 2, 4);
    // Without this the same bit patterns would be read as unsigned, -2000 as 63536, and no shift
    // would take place.
    s.pixelRepresentation = 1;
    s.rescaleIntercept = "-1024";
    writeImage(dir + "/neg.dcm", s);
    std::unique_ptr<lumoAcquisition> a = importScalar(dir + "/neg.dcm");
    EXPECT_EQ(words(*a), (std::vector<uint16_t>{ 0, 1999, 2000, 2005, 2300, 0, 2007, 2001 }));
    // Word 0 stands for -2000 stored, -3024 HU.
    EXPECT_FLOAT_EQ(a->getRescaleIntercept(), -3024.0f);
    // The shift joins both parts, 2000 from the samples and 1024 from the intercept, and is the
    // negated new intercept.
    EXPECT_EQ(a->getNegativeIntensityShift(), 3024);
    EXPECT_EQ(a->getUmin(), 0);
    EXPECT_EQ(a->getUmax(), 2300);

    // All non-negative: samples kept, the shift is the intercept's size.
    DicomImageSpec p = slice("CT", signedWords({ 3, 4, 5, 6 }), 2, 2);
    p.pixelRepresentation = 1;
    // The fraction shows that the shift is cut to a whole number and not rounded: 1024.7 gives
    // 1024, not 1025.
    p.rescaleIntercept = "-1024.7";
    writeImage(dir + "/pos.dcm", p);
    a = importScalar(dir + "/pos.dcm");
    EXPECT_EQ(words(*a), (std::vector<uint16_t>{ 3, 4, 5, 6 }));
    EXPECT_EQ(a->getNegativeIntensityShift(), 1024);
    EXPECT_EQ(a->getUmin(), 3);
    EXPECT_EQ(a->getUmax(), 6);
}

// The sign sits in bit 11 here, so a sample must be masked to 12 bits and then sign-extended
// before the minimum is searched. 0xFFFB and 0x0FFB both mask to 0xFFB = 4091, and 4091 - 4096 =
// -5.
TEST(ModelImportCT, SignedDataWithFewerBitsStoredKeepsItsSign)
{
    const std::string dir = scratchDir("import_ct_12bit");
    // 12 bits stored: -5 is 0xFFB; bits above bit 11 hold garbage that must be cleared.
    DicomImageSpec s = slice("CT", { 0xFFFB, 0x0FFB, 0xF010, 0x07FF }, 2, 2);
    s.pixelRepresentation = 1;
    s.bitsStored = 12;
    s.highBit = 11;
    writeImage(dir + "/ct12.dcm", s);
    std::unique_ptr<lumoAcquisition> a = importScalar(dir + "/ct12.dcm");
    // Values -5, -5, 16, 2047, shifted by 5.
    EXPECT_EQ(words(*a), (std::vector<uint16_t>{ 0, 0, 21, 2052 }));
    // The shift is 5 from the samples alone, as this spec sets no intercept. The shifted maximum
    // 2052 lies above the signed 12-bit limit of 2047, so the words must not be masked again after
    // the shift.
    EXPECT_EQ(a->getNegativeIntensityShift(), 5);
    EXPECT_EQ(a->getUmax(), 2052);

    // Unsigned 12-bit: the top four bits are cleared.
    DicomImageSpec u = slice("CT", { 0xF123, 0x0FFF, 0x1000, 0x0001 }, 2, 2);
    // With no sign to extend, masking is all that happens: 0xF123 becomes 0x123, and 0x1000, which
    // has only a bit above the stored range, becomes 0.
    u.bitsStored = 12;
    u.highBit = 11;
    writeImage(dir + "/ct12u.dcm", u);
    a = importScalar(dir + "/ct12u.dcm");
    EXPECT_EQ(words(*a), (std::vector<uint16_t>{ 0x123, 0xFFF, 0, 1 }));
}

TEST(ModelImportRescale, StoredSamplesAreKeptAndTheRescaleGivesTheirValues)
{
    const std::string dir = scratchDir("import_rescale");
    struct Case
    {
        const char* modality;
        const char* slope;
        const char* intercept;
        // The slope the record should report, which differs from the file's only in the last case,
        // where 0 is replaced by 1 so that samples do not all map to the intercept.
        float keptSlope;
    } cases[] = {
        // PET reads the slope again from the file, MR keeps the one read
        // with the other attributes; both keep fractions, none is rescaled
        // into the samples.
        { "PT", "0.5", "2", 0.5f },
        { "MR", "0.5", "2", 0.5f },
        { "MR", "1.5", "-0.5", 1.5f },
        { "NM", "0", "2", 1.0f }, // no slope of its own: 1
    };
    for (const Case& c : cases) {
        // The slope is part of the trace because "MR" alone would not tell two of the cases apart.
        SCOPED_TRACE(std::string(c.modality) + " " + c.slope);
        DicomImageSpec s = slice(c.modality, { 10, 20, 30, 41 }, 2, 2);
        s.rescaleSlope = c.slope;
        s.rescaleIntercept = c.intercept;
        writeImage(dir + "/f.dcm", s);
        std::unique_ptr<lumoAcquisition> a = importScalar(dir + "/f.dcm");
        EXPECT_EQ(words(*a), (std::vector<uint16_t>{ 10, 20, 30, 41 }));
        EXPECT_FLOAT_EQ(a->getRescaleSlope(), c.keptSlope);
        EXPECT_FLOAT_EQ(a->getRescaleIntercept(), std::stof(c.intercept));
        // The rescale is applied on request and not stored: word 41 gives 41 * 0.5 + 2 = 22.5 in
        // the first two cases, 61 for MR with slope 1.5, and 43 for NM.
        EXPECT_FLOAT_EQ(a->getRealValue(41), 41 * c.keptSlope + std::stof(c.intercept));
        // Unlike CT, a non-zero intercept sets no shift for these modalities.
        EXPECT_EQ(a->getNegativeIntensityShift(), 0);
        EXPECT_EQ(a->getUmin(), 10);
        EXPECT_EQ(a->getUmax(), 41);
    }
}

// The minimum is -80, so 80 is added to each sample and -100 becomes 0 - 180 = -180 as the
// intercept. Word 0 then still means -80 - 100 = -180, and word 180 means 100 - 100 = 0.
TEST(ModelImportRescale, NegativeSamplesAreShiftedIntoTheWordRange)
{
    const std::string dir = scratchDir("import_negative");
    // Signed MR, PET and SPECT: each stored word lies in 0..umax, and the
    // intercept moves with it.
    for (const char* modality : { "MR", "PT", "NM" }) {
        SCOPED_TRACE(modality);
        DicomImageSpec s = slice(modality, signedWords({ -80, 100, 0, 20 }), 2, 2);
        s.pixelRepresentation = 1;
        s.rescaleSlope = "1";
        s.rescaleIntercept = "-100";
        const std::string path = dir + "/" + modality + ".dcm";
        writeImage(path, s);
        std::unique_ptr<lumoAcquisition> a = importScalar(path);
        EXPECT_EQ(words(*a), (std::vector<uint16_t>{ 0, 180, 80, 100 }));
        EXPECT_EQ(a->getUmin(), 0);
        EXPECT_EQ(a->getUmax(), 180);
        EXPECT_FLOAT_EQ(a->getRealValue(0), -180.0f);
        EXPECT_FLOAT_EQ(a->getRealValue(180), 0.0f);
    }
}

// Uses the full unsigned range with slope 3. The largest real value, 3 * 65535 = 196605, does not
// fit in a 16-bit word, so writing rescaled values back into the samples would lose data.
TEST(ModelImportRescale, LargeSlopesKeepEveryStoredSample)
{
    const std::string dir = scratchDir("import_large_slope");
    DicomImageSpec s = slice("PT", { 0, 1000, 30000, 65535 }, 2, 2);
    s.rescaleSlope = "3";
    writeImage(dir + "/pt.dcm", s);
    std::unique_ptr<lumoAcquisition> a = importScalar(dir + "/pt.dcm");
    EXPECT_EQ(words(*a), (std::vector<uint16_t>{ 0, 1000, 30000, 65535 }));
    EXPECT_EQ(a->getUmax(), 65535);
    EXPECT_FLOAT_EQ(a->getRealValue(a->getUmax()), 196605.0f);
}

// Eight-bit samples stay one byte each and are not widened to words. The odd count matters: the
// buffer must hold the 9 samples without the pad byte that makes the file's Pixel Data even.
TEST(ModelImportEightBit, BytesAreKeptWithTheirRescale)
{
    const std::string dir = scratchDir("import_8bit");
    DicomImageSpec s = slice("CT", {}, 3, 3); // 9 bytes: the Pixel Data is padded to 10
    s.bitsAllocated = 8;
    s.bitsStored = 8;
    s.highBit = 7;
    s.pixelBytes = { 1, 2, 3, 4, 5, 6, 7, 8, 250 };
    s.rescaleIntercept = "-10";
    s.rescaleSlope = "2";
    writeImage(dir + "/ct8.dcm", s);
    // Declared outside the lambda so that the record outlives the capture and can be checked
    // afterwards.
    std::unique_ptr<lumoAcquisition> a;
    const std::string err = captureStderr([&] { a = importScalar(dir + "/ct8.dcm"); });
    // This line on stderr shows that the import went through the 8-bit branch.
    EXPECT_TRUE(hasLine(err, "case: UINT8/INT8")) << err;
    // An ASSERT, because the lines below read 9 bytes straight from the buffer and a shorter one
    // would be read past its end.
    ASSERT_EQ(a->getImageBufferSize(), 9);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(a->getImageBuffer());
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 9), s.pixelBytes);
    EXPECT_EQ(a->getUmin(), 1);
    EXPECT_EQ(a->getUmax(), 250);
    // The smallest byte gives 2 * 1 - 10 = -8 and the largest, below, 2 * 250 - 10 = 490.
    EXPECT_FLOAT_EQ(a->getRealValue(a->getUmin()), 2 * 1 - 10);
    EXPECT_FLOAT_EQ(a->getRealValue(a->getUmax()), 2 * 250 - 10);
    EXPECT_EQ(a->getBitsAllocated(), 8);
}

// The birth date is cut by position: four characters of year, two of month, the rest day, then
// written as day/month/year.
TEST(ModelImportTexts, PatientAndStudyTextsAreRead)
{
    const std::string dir = scratchDir("import_texts");
    struct Case
    {
        std::optional<std::string> birth;
        std::string text;
    };
    // Short dates are formatted as far as they go, never failing the import.
    const Case cases[] = {
        { std::string("19700131"), "31/01/1970" }, { std::string("1970013"), "3/01/1970" },
        { std::string("197001"), "/01/1970" },     { std::string("19700"), "/0/1970" },
        { std::string("1970"), "//1970" },         { std::string("197"), "//197" },
        { std::string("1"), "//1" },               { std::string(""), "" },
        { std::nullopt, "" },
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.birth.value_or("<absent>"));
        DicomImageSpec s = slice("CT", ramp(4, 0), 2, 2);
        s.birthDate = c.birth;
        s.institution = "Clinic";
        s.modelName = "Scanner 9";
        s.seriesDescription = "Head";
        s.studyDescription = "Study";
        s.patientID = "PID7";
        const std::string path = dir + "/t" + std::to_string(i++) + ".dcm";
        writeImage(path, s);
        std::unique_ptr<lumoAcquisition> a = importScalar(path);
        EXPECT_EQ(a->getPatientBirthDate(), c.text);
        EXPECT_EQ(a->getInstitutionName(), "Clinic");
        EXPECT_EQ(a->getManufacturerModelName(), "Scanner 9"); // stored with a pad blank
        EXPECT_EQ(a->getSeriesDescription(), "Head");
        EXPECT_EQ(a->getStudyDescription(), "Study");
        EXPECT_EQ(a->getPatientID(), "PID7");
    }
}

// Texts are read without the DICOM padding (trailing blanks, or NULs that
// some writers use), whatever their length; blanks inside a text stay.
TEST(ModelImportTexts, PaddingIsTrimmedFromEveryText)
{
    const std::string dir = scratchDir("import_padding");
    struct Case
    {
        const char* name;
        std::string stored; // as the file holds it (even length)
        std::string read;
    };
    // Strings with a NUL inside need an explicit length, because construction from a plain literal
    // would stop at the NUL and drop the padding under test.
    const Case cases[] = {
        { "odd length, blank pad", "NIBANAT ", "NIBANAT" },
        { "NUL pad", std::string("NIBANAT\0", 8), "NIBANAT" },
        { "several pad characters", std::string("AB \0  ", 6), "AB" },
        { "blanks inside", "Dr  Who ", "Dr  Who" },
        { "only padding", "  ", "" },
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DicomImageSpec s = slice("MR", ramp(4, 0), 2, 2);
        // The patient ID is written through the extra elements below, so the regular field must go
        // or the tag would be set from two places.
        s.patientID.reset();
        // Writes the same padded text to the patient ID, institution, model name, series
        // description, study description and acquisition contrast, so one case covers the trimming
        // of all six.
        s.extra = { ExtraElement{ 0x0010, 0x0020, "LO", c.stored, false },
                    ExtraElement{ 0x0008, 0x0080, "LO", c.stored, false },
                    ExtraElement{ 0x0008, 0x1090, "LO", c.stored, false },
                    ExtraElement{ 0x0008, 0x103E, "LO", c.stored, false },
                    ExtraElement{ 0x0008, 0x1030, "LO", c.stored, false },
                    ExtraElement{ 0x0008, 0x9209, "CS", c.stored, false } };
        const std::string path = dir + "/p" + std::to_string(i++) + ".dcm";
        writeImage(path, s);
        std::unique_ptr<lumoAcquisition> a = importScalar(path);
        // Stops the test here, since the checks below dereference the record.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->getPatientID(), c.read);
        EXPECT_EQ(a->getInstitutionName(), c.read);
        EXPECT_EQ(a->getManufacturerModelName(), c.read);
        EXPECT_EQ(a->getSeriesDescription(), c.read);
        EXPECT_EQ(a->getStudyDescription(), c.read);
        // The contrast is trimmed before it is joined on, so a contrast of nothing but padding
        // ends as "MR-", just as an empty one does.
        EXPECT_EQ(a->getModality(), "MR-" + c.read);
    }
}

TEST(ModelImportDumps, MrFilePrintsRecordAndDicomInfo)
{
    const std::string dir = scratchDir("import_dumps");
    DicomImageSpec s = slice("MR", ramp(16, 1), 4, 4);
    s.acquisitionContrast = "T1";
    s.seriesDescription = "Brain";
    s.sliceLocation = 12.5;
    s.position = std::array<double, 3>{ -10.5, 20, 30 };
    // DICOM gives the row spacing first, then the column spacing. The dump prints x first, so 0.5
    // and 0.7 appear swapped, as (0.7,0.5,1).
    s.pixelSpacing = std::array<double, 2>{ 0.5, 0.7 };
    writeImage(dir + "/mr.dcm", s);
    std::unique_ptr<lumoAcquisition> a;
    const std::string out = captureStdout([&] { a = importScalar(dir + "/mr.dcm"); });
    const std::string stars25(25, '*');
    EXPECT_TRUE(hasLine(out, "The file " + dir + "/mr.dcm is being processed...")) << out;
    // The order of this list is part of the check. The trailing blank after MONOCHROME2 belongs to
    // the expected text and must not be trimmed.
    const std::string lines[] = {
        stars25 + " lumoAcquisition Attributes " + stars25,
        stars25 + " lumoAcquisitionAbstract Attributes " + stars25,
        "Acquisition path: " + dir + "/mr.dcm",
        "Type: MRI_T1_T2_ACQUISITION",
        "Modality: MR-T1",
        std::string(86, '*'),
        "Dimensions: (4,4,0)",
        "Origin: (-10.5,20,30)",
        "Spacing: (0.7,0.5,1)",
        "Samples per pixel: 1",
        "Bits Allocated: 16",
        "Bits Stored: 16",
        "High Bit: 15",
        "X: (1,0,0)",
        "Y: (0,1,0)",
        "Z: (0,0,1)",
        "Rescale Slope: 1",
        "Rescale Intercept: 0",
        "umin : 1; umax : 16",
        std::string(78, '*'),
        stars25 + " Dicom Info " + stars25,
        "Acquisition Contrast: T1",
        "Serie Description: Brain", // stored with a pad blank
        "Modality Name: MR",
        "Patient Name: Test^Patient",
        "Patient Code: PID001",
        "Location :  12.5",
        "Number Of Dimensions: 2",
        "Pixel Representation: 0",
        "Scalar Type: 4, UINT16",
        "PhotometricInterpretation: MONOCHROME2 ",
        std::string(62, '*'),
        "Reorient the samples in LPS-reference ...",
        "code = 6",
    };
    // The search for each line begins after the previous match, which enforces the order yet
    // allows other output in between. The added newline pins the end of a line but not its start.
    // After a miss the position stays put, so later lines are still looked for.
    size_t at = 0;
    for (const std::string& l : lines) {
        const size_t found = out.find(l + "\n", at);
        EXPECT_NE(found, std::string::npos) << "missing in order: " << l << "\n" << out;
        if (found != std::string::npos)
            at = found + l.size();
    }

    // A CT file is neither printed nor reoriented.
    DicomImageSpec ct = slice("CT", ramp(4, 0), 2, 2);
    writeImage(dir + "/ct.dcm", ct);
    // Compares the whole output and not single lines, so one extra print during a CT import makes
    // this fail.
    const std::string ctOut = captureStdout([&] { a = importScalar(dir + "/ct.dcm"); });
    EXPECT_EQ(ctOut, "The file " + dir + "/ct.dcm is being processed...\n");
}

TEST(ModelImportGeometry, SingleSliceGeometryAndReorientation)
{
    const std::string dir = scratchDir("import_geometry");
    // A sagittal MR slice: rows along y, columns along -z.
    DicomImageSpec s = slice("MR", ramp(6, 0), 2, 3);
    s.orientation = std::array<double, 6>{ 0, 1, 0, 0, 0, -1 };
    s.position = std::array<double, 3>{ 30, -5, 7 };
    writeImage(dir + "/sag.dcm", s);
    std::unique_ptr<lumoAcquisition> a = importScalar(dir + "/sag.dcm");
    // Rows Y is mirrored (rows swapped), then the axes are permuted to PSL;
    // depth 0 moves to the new x axis.
    EXPECT_EQ(a->getDimensions(0), 0);
    // The width of 3 ran along patient y and the height of 2 along z, so they land at index 1 and
    // 2.
    EXPECT_EQ(a->getDimensions(1), 3);
    EXPECT_EQ(a->getDimensions(2), 2);
    EXPECT_DOUBLE_EQ(a->getOrigin(0), 30);
    EXPECT_DOUBLE_EQ(a->getDirCos(0, 0), 1);
    EXPECT_DOUBLE_EQ(a->getDirCos(1, 1), 1);
    EXPECT_DOUBLE_EQ(a->getDirCos(2, 2), 1);

    // A CT file is not reoriented at all.
    s.modality = "CT";
    // Only the modality differs from the first file, so the untouched geometry and sample order
    // below come from the CT path itself.
    writeImage(dir + "/sag_ct.dcm", s);
    a = importScalar(dir + "/sag_ct.dcm");
    EXPECT_EQ(a->getDimensions(0), 3);
    // Axis 1, component 2 is the -1 given as the z part of the column direction; in the MR record
    // that mirroring was undone.
    EXPECT_DOUBLE_EQ(a->getDirCos(1, 2), -1);
    EXPECT_EQ(words(*a), ramp(6, 0));
}

// Three frames of 2 x 2 make 12 samples in one buffer, and the third dimension is the frame count,
// where a single 2-D file reports 0.
TEST(ModelImportMultiFrame, ThreeDimensionalFileUsesTheImageGeometry)
{
    const std::string dir = scratchDir("import_multiframe");
    DicomImageSpec s = slice("CT", ramp(2 * 2 * 3, 0), 2, 2);
    s.frames = 3;
    s.writeNumberOfFrames = true;
    writeImage(dir + "/mf.dcm", s);
    std::unique_ptr<lumoAcquisition> a = importScalar(dir + "/mf.dcm");
    EXPECT_EQ(a->getDimensions(2), 3);
    EXPECT_EQ(words(*a), ramp(12, 0));
    // The spec sets no distance between frames, so only a lower bound is checked: the slice
    // spacing must not come out as zero or negative.
    EXPECT_GE(a->getPixelSpacing(2), 0.0001);
}

TEST(ModelImportModality, DiffusionFilesGoToTheDiffusionProcessor)
{
    const std::string dir = scratchDir("import_diffusion");
    DicomDiffusionSpec spec = makeDiffusionSpec(2, 2);
    writeDiffusion(dir + "/dwi.dcm", spec);
    // Held through the abstract type, since the diffusion import is not fetched with importScalar,
    // which yields the scalar lumoAcquisition.
    std::unique_ptr<lumoAcquisitionAbstract> record(importAcquisition(dir + "/dwi.dcm"));
    EXPECT_EQ(record->getAcquisitionType(), DIFF_MRI_ACQUISITION);

    // The same file with another contrast is an ordinary MR volume.
    spec.image.acquisitionContrast = "T2";
    writeDiffusion(dir + "/t2.dcm", spec);
    std::unique_ptr<lumoAcquisition> mr = importScalar(dir + "/t2.dcm");
    EXPECT_EQ(mr->getAcquisitionType(), MRI_T1_T2_ACQUISITION);
    EXPECT_EQ(mr->getModality(), "MR-T2");
}

// Cuts one image in five encodings at many lengths and asks only for some error text, because the
// stage that notices the damage changes with the place of the cut.
TEST(ModelImportErrors, FilesCutAnywhereFailCleanly)
{
    // GDCM stops the process on many of these cuts; the import must not.
    const std::string dir = scratchDir("import_cuts");
    DicomImageSpec s = slice("CT", ramp(64 * 64, 0), 64, 64);
    s.pixelRepresentation = 1;
    writeImage(dir + "/base.dcm", s);
    std::vector<std::string> files = { dir + "/base.dcm" };
    for (Syntax syntax : { Syntax::ImplicitLittle, Syntax::ExplicitBig, Syntax::RLE, Syntax::JPEGLossless }) {
        // The new path must be pushed first, as the next line uses files.back() as its target.
        // Each variant is encoded anew from base.dcm, not from the one before it.
        files.push_back(dir + "/" + syntaxName(syntax) + ".dcm");
        reencode(dir + "/base.dcm", files.back(), syntax);
    }
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const size_t size = fileSize(f);
        const std::string cut = dir + "/cut.dcm";
        // Steps of 7 bytes up to about 1200 probe the header closely, at odd and even offsets
        // alike; after that steps of 997 keep the run short in the pixel data. The first cut is an
        // empty file, and the full length is left out because that file would import.
        for (size_t n = 0; n < size; n += (n < 1200 ? 7 : 997)) {
            truncateFile(f, cut, n);
            const std::string text = importError(cut);
            // An empty text means that the import succeeded. ASSERT ends the test at the first
            // such cut, and the message gives its length so that it can be reproduced.
            ASSERT_FALSE(text.empty()) << "cut at " << n << " imported";
        }
    }
}
