// Volume records: ids, checked accessors, texts, dumps and ownership.
#include "ModelTestSupport.h"

#include "model/lumoAcquisition.h"

#include <gtest/gtest.h>

using namespace modeltest;

// Both classes draw from the same counter, one id for each construction. nextAcquisitionId() only
// looks at the next id without using it up, since the first record still receives that value.
TEST(ModelAcquisition, IdsComeFromOneWrappingCounter)
{
    const unsigned short first = lumoAcquisitionAbstract::nextAcquisitionId();
    lumoAcquisition a;
    lumoAcquisitionAbstract b;
    // Compared as unsigned short because the counter wraps there: if first is 65535, first + 1 is
    // the int 65536, which the cast turns into 0.
    EXPECT_EQ(static_cast<unsigned short>(a.getId()), first);
    EXPECT_EQ(static_cast<unsigned short>(b.getId()), static_cast<unsigned short>(first + 1));
    // 65534 temporaries after a and b make 65536 constructions, the full range, so the next record
    // gets the id of a again.
    for (int i = 0; i < 65536 - 2; ++i)
        lumoAcquisitionAbstract();
    lumoAcquisitionAbstract again;
    EXPECT_EQ(again.getId(), a.getId()); // 65536 constructions later
    // An id set by hand is stored as it is, negative values included.
    again.setId(-3);
    EXPECT_EQ(again.getId(), -3);
}

// A bad index must be reported on stderr without touching the record. The three values set first
// are read again after all the calls to show that no setter wrote elsewhere.
TEST(ModelAcquisition, BadIndicesPrintAndChangeNothing)
{
    lumoAcquisition a;
    a.setDimensions(0, 5);
    a.setOrigin(1, 2.5);
    a.setDirCos(2, 2, 1.0);
    struct Case
    {
        std::function<void()> call;
        std::string line;
    };
    unsigned short us = 0;
    double d = 0.0;
    // Each line names the method and the index it was given, as a pair for the direction cosines.
    // Indices 0 to 2 are valid; the cases try 3, the first bad one, and values up to 65535, the
    // largest unsigned short.
    const Case cases[] = {
        { [&] { us = a.getDimensions(3); }, "lumoAcquisition::getDimensions -> Index out of range! Value = 3" },
        { [&] { a.setDimensions(4, 9); }, "lumoAcquisition::setDimensions -> Index out of range! Value = 4" },
        { [&] { d = a.getPixelSpacing(3); }, "lumoAcquisition::getPixelSpacing -> Index out of range! Value = 3" },
        { [&] { a.setPixelSpacing(7, 9); }, "lumoAcquisition::setPixelSpacing -> Index out of range! Value = 7" },
        { [&] { d = a.getOrigin(65535); }, "lumoAcquisition::getOrigin -> Index out of range! Value = 65535" },
        { [&] { a.setOrigin(5, 9); }, "lumoAcquisition::setOrigin -> Index out of range! Value = 5" },
        { [&] { d = a.getDirCos(1, 3); }, "lumoAcquisition::getDirCos -> Index out of range! Value = [1][3]" },
        { [&] { a.setDirCos(3, 0, 9); }, "lumoAcquisition::setDirCos -> Index out of range! Value = [3][0]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The whole output is compared, so an extra line would fail the test as well.
        EXPECT_EQ(captureStderr(c.call), c.line + "\n");
        (void)us;
        (void)d;
    }
    EXPECT_EQ(a.getDimensions(0), 5);
    EXPECT_DOUBLE_EQ(a.getOrigin(1), 2.5);
    EXPECT_DOUBLE_EQ(a.getDirCos(2, 2), 1.0);
    // Getters return 0 for a bad index. The captured text is thrown away, since its wording was
    // checked above.
    testing::internal::CaptureStderr();
    EXPECT_EQ(a.getDimensions(3), 0);
    EXPECT_EQ(a.getDirCos(1, 3), 0.0);
    EXPECT_EQ(a.getOrigin(9), 0.0);
    testing::internal::GetCapturedStderr();
}

TEST(ModelAcquisition, TextsAreCopiesAndUnsetReadsEmpty)
{
    lumoAcquisition a;
    EXPECT_EQ(a.getPatientID(), "");
    EXPECT_EQ(a.getStudyDescription(), "");
    a.setPatientID("P1");
    // A second set replaces the first text; nothing is appended.
    a.setPatientID("P2");
    EXPECT_EQ(a.getPatientID(), "P2");
    a.setInstitutionName("");
    EXPECT_EQ(a.getInstitutionName(), "");
    a.setManufacturerModelName("M");
    a.setSeriesDescription("S");
    a.setPatientBirthDate("31/01/1970");
    a.setStudyDescription("T");
    // Joining four fields in one comparison also shows that none of them was stored under
    // another's name.
    EXPECT_EQ(a.getManufacturerModelName() + a.getSeriesDescription() + a.getPatientBirthDate() +
                  a.getStudyDescription(),
              "MS31/01/1970T");
}

// Compares complete dumps, so a change of wording, order or spacing in printAttributes() must be
// repeated here.
TEST(ModelAcquisition, DumpsHaveTheirLines)
{
    const std::string stars25(25, '*');
    struct Case
    {
        int type;
        const char* typeLine;
    };
    // The last two types print no type line at all, which nullptr stands for.
    const Case cases[] = { { NO_ACQUISITION, "Type: NO_ACQUISITION" },
                           { MRI_T1_T2_ACQUISITION, "Type: MRI_T1_T2_ACQUISITION" },
                           { PET_ACQUISITION, "Type: PET_ACQUISITION" },
                           { SPECT_ACQUISITION, "Type: SPECT_ACQUISITION" },
                           { CT_ACQUISITION, nullptr },
                           { DIFF_MRI_ACQUISITION, nullptr } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        lumoAcquisitionAbstract base;
        base.setPath("/data/ct");
        base.setModality("CT");
        base.setAcquisitionType(c.type);
        // The closing row is as long as the heading: two runs of 25 stars and 36 characters of
        // text make 86.
        std::string expected = stars25 + " lumoAcquisitionAbstract Attributes " + stars25 + "\n" +
                               "Acquisition path: /data/ct\n" + (c.typeLine ? std::string(c.typeLine) + "\n" : "") +
                               "Modality: CT\n" + std::string(86, '*') + "\n";
        EXPECT_EQ(captureStdout([&] { base.printAttributes(); }), expected);
    }

    lumoAcquisition a;
    a.setPath("/p");
    a.setModality("MR-T1");
    a.setAcquisitionType(MRI_T1_T2_ACQUISITION);
    a.setDimensions(0, 512);
    a.setDimensions(1, 512);
    a.setDimensions(2, 120);
    a.setOrigin(0, -125.5);
    // Numbers are printed with six significant digits, so this value shows as 0.123457 and 1e7 as
    // 1e+07.
    a.setOrigin(1, 0.123456789);
    a.setOrigin(2, 1e7);
    a.setPixelSpacing(0, 0.5);
    a.setPixelSpacing(1, 0.5);
    a.setPixelSpacing(2, 1.25);
    a.setSamplesPerPixel(1);
    a.setBitsAllocated(16);
    a.setBitsStored(12);
    a.setHighBit(11);
    for (unsigned short r = 0; r < 3; ++r)
        for (unsigned short c = 0; c < 3; ++c)
            a.setDirCos(r, c, r == c ? 1.0 : 0.0);
    a.setRescaleSlope(1.5f);
    a.setRescaleIntercept(-1024.0f);
    a.setUmin(-3);
    a.setUmax(4095);
    // The dump of the derived class holds the complete dump of its base, closing stars included,
    // between its own heading and its own lines. Its closing row has 78 stars, again the length of
    // its heading.
    const std::string expected = stars25 + " lumoAcquisition Attributes " + stars25 + "\n" + stars25 +
                                 " lumoAcquisitionAbstract Attributes " + stars25 + "\n" +
                                 "Acquisition path: /p\nType: MRI_T1_T2_ACQUISITION\nModality: MR-T1\n" +
                                 std::string(86, '*') + "\n" +
                                 "Dimensions: (512,512,120)\n"
                                 "Origin: (-125.5,0.123457,1e+07)\n"
                                 "Spacing: (0.5,0.5,1.25)\n"
                                 "Samples per pixel: 1\n"
                                 "Bits Allocated: 16\n"
                                 "Bits Stored: 12\n"
                                 "High Bit: 11\n"
                                 "X: (1,0,0)\nY: (0,1,0)\nZ: (0,0,1)\n"
                                 "Rescale Slope: 1.5\n"
                                 "Rescale Intercept: -1024\n"
                                 "umin : -3; umax : 4095\n" +
                                 std::string(78, '*') + "\n";
    EXPECT_EQ(captureStdout([&] { a.printAttributes(); }), expected);
}

// The record frees its image and secondary buffers when it is destroyed, but the equalization
// table stays with the caller, who may share it.
TEST(ModelAcquisition, OwnsItsBuffersButNotTheTable)
{
    unsigned short* table = new unsigned short[16]();
    unsigned short* first = new unsigned short[8]();
    {
        lumoAcquisition a;
        a.setImageBuffer(first);
        EXPECT_EQ(a.getImageData(), first);
        // The setter does not free the array it replaces. Until the next line the record still
        // points to freed memory, so the replacement has to follow at once.
        delete[] a.getImageBuffer(); // replaced: the caller frees the old array
        a.setImageBuffer(new unsigned short[4]());
        a.setSecondaryBuffer(new unsigned short[4]());
        a.setEqualizationTable(table);
        a.setEqualizationTableSize(16);
        // Two names for one pointer: neither getter makes a copy.
        EXPECT_EQ(a.getSecondaryImageBuffer(), a.getSecondaryBuffer());
    }
    // The record is gone by now. Had it freed the table, this write and the delete[] below would
    // touch freed memory.
    table[15] = 7; // still allocated
    EXPECT_EQ(table[15], 7);
    delete[] table;
}

// As many decimals as tell neighbouring stored values apart, for slopes as
// the record keeps them (floats: 0.01 is 0.0099999998).
TEST(ModelAcquisition, ValueDecimalsFollowTheSlopeAsWritten)
{
    // The number of decimals is -log10 of the slope's size, rounded up: 0.025 gives 1.6 and so 2.
    // It stays between 0 and 6, which 2.5 and 1e-9 show. As a float, 0.01 lies just under 0.01,
    // and plain rounding up would give 3. The sign does not matter, and a slope of 0, which has no
    // logarithm, gives 0.
    const struct
    {
        float slope;
        int decimals;
    } cases[] = {
        {1.0f, 0},   {2.5f, 0},    {0.5f, 1},    {0.1f, 1},   {0.05f, 2}, {0.025f, 2}, {0.01f, 2},
        {0.001f, 3}, {0.0004f, 4}, {0.0001f, 4}, {-0.01f, 2}, {1e-9f, 6}, {0.0f, 0},
    };
    for (const auto& c : cases) {
        lumoAcquisition a;
        a.setRescaleSlope(c.slope);
        EXPECT_EQ(a.getValueScale().decimals(), c.decimals) << "slope " << c.slope;
    }
}
