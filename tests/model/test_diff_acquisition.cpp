/*
 * Drives a diffusion record purely in memory, without any DICOM file. Setting dimension 3
 * allocates one slot per volume, so it has to come before buffers, ranges, b-values or gradients
 * are stored. Bad indexes and missing volumes are reported on stderr and answered with zero or
 * null instead of an exception, so the tests compare the captured text. Equalising a volume also
 * selects it and replaces the table held by the record. Scalar wrappers share the samples and that
 * table, and while any wrapper is out the volume count cannot change.
 */
#include "model/lumoAcquisition.h"
#include "model/lumoDiffAcquisition.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the callable and returns what it wrote to stderr. GoogleTest allows one capture per stream
// at a time, so these calls must not be nested within each other.
template <class F>
std::string errOf(F f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// The counterpart for stdout. It uses a separate stream, so a call to it may be combined with a
// stderr capture.
template <class F>
std::string outOf(F f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// A record of `volumes` volumes of x * y * z samples given per volume.
std::unique_ptr<lumoDiffAcquisition> makeRecord(unsigned short x, unsigned short y, unsigned short z,
                                                const std::vector<std::vector<unsigned short>>& volumes)
{
    std::unique_ptr<lumoDiffAcquisition> r(new lumoDiffAcquisition);
    r->setDimensions(0, x);
    r->setDimensions(1, y);
    r->setDimensions(2, z);
    // This allocates the volume slots, so it has to run before the loop stores buffers and ranges
    // in them.
    r->setDimensions(3, static_cast<unsigned short>(volumes.size()));
    r->setBitsAllocated(16);
    // The size is that of one volume in bytes, not of the whole record: 2 x 3 x 1 samples give 12.
    r->setImageBufferSize(x * y * z * 2);
    for (size_t v = 0; v < volumes.size(); ++v) {
        // The record takes ownership of this array and frees it with its volumes, so the helper
        // must not delete it.
        unsigned short* b = new unsigned short[volumes[v].size()];
        // Starting from the opposite extremes lets the first sample set both ends. An empty volume
        // would keep INT_MAX and INT_MIN, the same values a new slot starts with.
        int lo = INT_MAX, hi = INT_MIN;
        for (size_t k = 0; k < volumes[v].size(); ++k) {
            b[k] = volumes[v][k];
            lo = std::min(lo, int(b[k]));
            hi = std::max(hi, int(b[k]));
        }
        r->setImageBuffer(static_cast<unsigned short>(v), b);
        r->setUmin(static_cast<unsigned short>(v), lo);
        r->setUmax(static_cast<unsigned short>(v), hi);
    }
    return r;
}

} // namespace

TEST(DiffAcquisition, StartsEmptyWithTheNextId)
{
    // The id is asked for before the record exists, and asking must not use it up, or the record
    // would get a later one.
    const unsigned short next = lumoAcquisitionAbstract::nextAcquisitionId();
    lumoDiffAcquisition r;
    EXPECT_EQ(static_cast<unsigned short>(r.getId()), next);
    EXPECT_EQ(r.getAcquisitionType(), NO_ACQUISITION);
    EXPECT_EQ(r.getPath(), "");
    EXPECT_EQ(r.getModality(), "");
    // A minimum above the maximum marks an empty range, which the first sample can narrow from
    // either side.
    EXPECT_EQ(r.getUmin(), INT_MAX);
    EXPECT_EQ(r.getUmax(), INT_MIN);
    EXPECT_EQ(r.getThreshold(), 0);
    EXPECT_EQ(r.getVolumeIndex(), 0);
    EXPECT_EQ(r.getEqualizationTable(), nullptr);
    EXPECT_EQ(r.getNonZeroMask(), nullptr);
    EXPECT_EQ(r.getCurrentImageBuffer(), nullptr);
}

TEST(DiffAcquisition, GeometryIndexErrors)
{
    lumoDiffAcquisition r;
    // These valid entries are set first so that the end of the test can show that the rejected
    // calls did not change them.
    r.setDimensions(2, 7);
    r.setPixelSpacing(1, 0.5);
    r.setOrigin(2, -3.0);
    r.setDirCos(2, 1, 0.25);
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // A start value other than 0 makes the zero returned by a failed getter visible.
    double got = 1.0;
    // Dimensions accept the indexes 0 to 3, while spacing, origin and both direction indexes
    // accept 0 to 2. Most cases use the first index past the end, and 65535 is the largest an
    // unsigned short can hold.
    const Case cases[] = {
        { [&] { got = r.getDimensions(4); }, "lumoDiffAcquisition::getDimensions -> Index out of range! Value = 4\n" },
        { [&] { r.setDimensions(5, 9); }, "lumoDiffAcquisition::setDimensions -> Index out of range! Value = 5\n" },
        { [&] { got = r.getPixelSpacing(3); }, "lumoDiffAcquisition::getPixelSpacing -> Index out of range! Value = 3\n" },
        { [&] { r.setPixelSpacing(3, 1); }, "lumoDiffAcquisition::setPixelSpacing -> Index out of range! Value = 3\n" },
        { [&] { got = r.getOrigin(3); }, "lumoDiffAcquisition::getOrigin -> Index out of range! Value = 3\n" },
        { [&] { r.setOrigin(65535, 1); }, "lumoDiffAcquisition::setOrigin -> Index out of range! Value = 65535\n" },
        { [&] { got = r.getDirCos(3, 0); }, "lumoDiffAcquisition::getDirCos -> Index out of range! Value = [3][0]\n" },
        { [&] { r.setDirCos(0, 3, 1); }, "lumoDiffAcquisition::setDirCos -> Index out of range! Value = [0][3]\n" },
    };
    for (const Case& c : cases) {
        got = 1.0;
        const std::string err = errOf(c.call);
        EXPECT_EQ(err, c.message);
        // Only the getters' messages contain "get". The setters leave the variable at 1, so the
        // check for 0 must skip them.
        if (err.find("get") != std::string::npos) {
            EXPECT_EQ(got, 0.0) << c.message;
        }
    }
    EXPECT_EQ(r.getDimensions(2), 7);
    EXPECT_EQ(r.getPixelSpacing(1), 0.5);
    EXPECT_EQ(r.getOrigin(2), -3.0);
    EXPECT_EQ(r.getDirCos(2, 1), 0.25);
}

TEST(DiffAcquisition, PerVolumeAccessorsWithoutVolumes)
{
    lumoDiffAcquisition r;
    unsigned short* buffer = nullptr;
    // It starts at 1 so that the zero from the range getters can be told from a variable that was
    // never assigned.
    int value = 1;
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        { [&] { buffer = r.getImageBuffer(0); }, "lumoDiffAcquisition::getImageBuffer -> Diffusion volumes buffer not allocated!\n" },
        { [&] { r.setImageBuffer(0, nullptr); }, "lumoDiffAcquisition::setImageBuffer -> Diffusion volumes buffer not allocated!\n" },
        { [&] { value = r.getUmin(0); }, "lumoDiffAcquisition::getUmin -> Diffusion volumes buffer not allocated!\n" },
        { [&] { r.setUmin(0, 1); }, "lumoDiffAcquisition::setUmin -> Diffusion volumes buffer not allocated!\n" },
        { [&] { value = r.getUmax(0); }, "lumoDiffAcquisition::getUmax -> Diffusion volumes buffer not allocated!\n" },
        { [&] { r.setUmax(0, 1); }, "lumoDiffAcquisition::setUmax-> Diffusion volumes buffer not allocated!\n" },
        { [&] { r.setVolumeIndex(0); }, "lumoDiffAcquisition::setVolumeIndex -> Diffusion volumes buffer not allocated!\n" },
        // Tested by index first: no volume count yet.
        { [&] { r.getBValue(0); }, "lumoDiffAcquisition::getBValue -> Index out of range! Value = 0\n" },
        { [&] { r.setBValue(0, 1); }, "lumoDiffAcquisition::setBValue -> Index out of range! Value = 0\n" },
        { [&] { r.setGradientOrientation(0, 1, 2, 3); }, "lumoDiffAcquisition::setGradientOrientation -> Index out of range! Value = 0\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(errOf(c.call), c.message);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(value, 0);
}

TEST(DiffAcquisition, EmptyVolumeArrayReportsIndexErrors)
{
    lumoDiffAcquisition r;
    // A count of 0 still allocates an array, though an empty one. The same calls that report a
    // missing buffer on a new record therefore report a bad index here.
    r.setDimensions(3, 0);
    EXPECT_EQ(errOf([&] { r.getImageBuffer(0); }), "lumoDiffAcquisition::getImageBuffer -> Index out of range! Value = 0\n");
    EXPECT_EQ(errOf([&] { r.setUmax(2, 5); }), "lumoDiffAcquisition::setUmax -> Index out of range! Value = 2\n");
    EXPECT_EQ(errOf([&] { r.setVolumeIndex(1); }), "lumoDiffAcquisition::setVolumeIndex -> Index out of range! Value = 1\n");
    float x = 1, y = 1, z = 1;
    // This is the largest 32-bit unsigned value, and adding 1 to it would wrap to 0, so a bounds
    // check written that way would let it pass. The three outputs start at 1 to show that a failed
    // call sets them to 0.
    EXPECT_EQ(errOf([&] { r.getGradientOrientation(4294967295u, x, y, z); }),
              "lumoDiffAcquisition::getGradientOrientation -> Index out of range! Value = 4294967295\n");
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
}

TEST(DiffAcquisition, VolumeValuesAndReallocation)
{
    lumoDiffAcquisition r;
    r.setDimensions(3, 2);
    // Each array passes to the record, so nothing is deleted in this test.
    r.setImageBuffer(0, new unsigned short[4]());
    r.setImageBuffer(1, new unsigned short[4]());
    // B-values lose their fraction towards zero: 999.9 becomes 999, and -10.7 becomes -10 where
    // rounding down would give -11.
    r.setBValue(1, 999.9f);
    EXPECT_EQ(r.getBValue(1), 999.0f);
    r.setBValue(0, -10.7f);
    EXPECT_EQ(r.getBValue(0), -10.0f);
    r.setGradientOrientation(1, 0.6f, -0.8f, 0.0f);
    float x, y, z;
    r.getGradientOrientation(1, x, y, z);
    EXPECT_EQ(x, 0.6f);
    EXPECT_EQ(y, -0.8f);
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(r.getUmin(1), INT_MAX);
    EXPECT_EQ(r.getUmax(1), INT_MIN);
    // Moves this volume's maximum off its start value, so that the reset after the second count
    // can be seen.
    r.setUmax(1, 77);
    EXPECT_EQ(errOf([&] { EXPECT_EQ(r.getBValue(2), 0.0f); }), "lumoDiffAcquisition::getBValue -> Index out of range! Value = 2\n");
    EXPECT_EQ(errOf([&] { r.setBValue(2, 5); }), "lumoDiffAcquisition::setBValue -> Index out of range! Value = 2\n");

    // Selecting a volume redirects getCurrentImageBuffer to that volume's own array and copies
    // nothing.
    r.setVolumeIndex(1);
    EXPECT_EQ(r.getVolumeIndex(), 1);
    EXPECT_EQ(r.getCurrentImageBuffer(), r.getImageBuffer(1));

    // A second count frees the old volumes (checked by the leak detector)
    // and starts from creation values.
    r.setDimensions(3, 3);
    // Volume 1 is valid under both counts, yet nothing of it is carried over. Callers have to
    // store buffers, b-values, ranges and gradients again after changing the count.
    EXPECT_EQ(r.getImageBuffer(1), nullptr);
    EXPECT_EQ(r.getBValue(1), 0.0f);
    EXPECT_EQ(r.getUmax(1), INT_MIN);
    r.getGradientOrientation(1, x, y, z);
    EXPECT_EQ(x, 0.0f);
}

TEST(DiffAcquisition, EqualizationTableAndMapping)
{
    // 2 x 2 x 1, bits 2: voxels 0, 0, 1, 3 give the table 0, 1, 1, 3.
    auto r = makeRecord(2, 2, 1, { { 9, 9, 9, 9 }, { 0, 0, 1, 3 } });
    // Replaces the 16 bits set by the helper, which makes 3 the highest output level. Voxel counts
    // up to levels 0 to 3 are 2, 3, 3 and 4. Taking off the two zeros, dividing by the other 2
    // voxels and multiplying by 3 gives 0, 1.5, 1.5 and 3, which agrees with the expected table
    // once the fractions are cut.
    r->setBitsAllocated(2);
    // The caller owns the returned volume, while the table stays with the record.
    std::unique_ptr<unsigned short[]> eq(r->getEqualizedVolume(1));
    ASSERT_TRUE(eq);
    EXPECT_EQ(r->getVolumeIndex(), 1);
    // The table has one entry for each level from 0 to the volume's maximum, so a maximum of 3
    // gives 4. Level 2 has an entry although no voxel uses it.
    ASSERT_EQ(r->getEqualizationTableSize(), 4);
    const unsigned short* t = r->getEqualizationTable();
    EXPECT_EQ(std::vector<unsigned short>(t, t + 4), (std::vector<unsigned short>{ 0, 1, 1, 3 }));
    EXPECT_EQ(std::vector<unsigned short>(eq.get(), eq.get() + 4), (std::vector<unsigned short>{ 0, 0, 1, 3 }));

    // A volume of zeros: a table of one entry.
    auto zeros = makeRecord(2, 1, 1, { { 0, 0 } });
    std::unique_ptr<unsigned short[]> z(zeros->getEqualizedVolume(0));
    ASSERT_TRUE(z);
    EXPECT_EQ(zeros->getEqualizationTableSize(), 1);
    EXPECT_EQ(z[0], 0);

    // No such volume: reported, nothing built.
    const unsigned short* before = r->getEqualizationTable();
    // A non-null start value, never dereferenced, shows that the failed call really returns null.
    unsigned short* none = reinterpret_cast<unsigned short*>(1);
    EXPECT_EQ(errOf([&] { none = r->getEqualizedVolume(2); }),
              "lumoDiffAcquisition::setVolumeIndex -> Index out of range! Value = 2\n");
    EXPECT_EQ(none, nullptr);
    // The index is tested before anything is built, so the earlier table and the selected volume
    // both survive the failed call.
    EXPECT_EQ(r->getEqualizationTable(), before);
    EXPECT_EQ(r->getVolumeIndex(), 1);
}

TEST(DiffAcquisition, ScalarWrapperBorrowsVolume)
{
    auto r = makeRecord(2, 3, 1, { { 1, 2, 3, 4, 5, 6 }, { 10, 20, 30, 40, 50, 60 } });
    r->setPath("/data/dwi.dcm");
    r->setModality("MRI-DIFFUSION ");
    r->setAcquisitionType(DIFF_MRI_ACQUISITION);
    r->setOrigin(0, 4.5);
    r->setPixelSpacing(2, 2.5);
    r->setDirCos(1, 1, 1.0);
    r->setBitsStored(12);
    r->setHighBit(11);
    r->setThreshold(17);
    // Equalising before the wrapper is made gives it a table to share. The volume's maximum is 60,
    // hence the 61 entries expected below.
    std::unique_ptr<unsigned short[]> eq(r->getEqualizedVolume(1));

    // The wrapper takes over the geometry, id, path and bit layout of the whole record, but the
    // sample range of the chosen volume alone. Its type becomes that of a scalar MRI.
    lumoAcquisition* w = r->toScalarAcquisition(1);
    EXPECT_EQ(w->getAcquisitionType(), MRI_T1_T2_ACQUISITION);
    EXPECT_EQ(w->getId(), r->getId());
    EXPECT_EQ(w->getPath(), "/data/dwi.dcm");
    EXPECT_EQ(w->getModality(), "MRI-DIFFUSION ");
    EXPECT_EQ(w->getDimensions(0), 2);
    EXPECT_EQ(w->getDimensions(1), 3);
    EXPECT_EQ(w->getDimensions(2), 1);
    EXPECT_EQ(w->getOrigin(0), 4.5);
    EXPECT_EQ(w->getPixelSpacing(2), 2.5);
    EXPECT_EQ(w->getDirCos(1, 1), 1.0);
    EXPECT_EQ(w->getBitsAllocated(), 16);
    EXPECT_EQ(w->getBitsStored(), 12);
    EXPECT_EQ(w->getHighBit(), 11);
    EXPECT_EQ(w->getImageBufferSize(), 12);
    EXPECT_EQ(w->getUmin(), 10);
    EXPECT_EQ(w->getUmax(), 60);
    EXPECT_EQ(w->getThreshold(), 17);
    EXPECT_EQ(w->getEqualizationTable(), r->getEqualizationTable());
    EXPECT_EQ(w->getEqualizationTableSize(), 61);
    ASSERT_EQ(w->getImageBuffer(), r->getImageBuffer(1));
    // A write through the wrapper shows up in the record because both point to the same array.
    // Anything that edits a wrapper's samples edits the diffusion volume.
    w->getImageBuffer()[0] = 11;
    EXPECT_EQ(r->getImageBuffer(1)[0], 11);

    // A later equalisation replaces the table: every wrapper follows it.
    lumoAcquisition* second = r->toScalarAcquisition(0);
    std::unique_ptr<unsigned short[]> eq0(r->getEqualizedVolume(0));
    for (lumoAcquisition* a : { w, second }) {
        EXPECT_EQ(a->getEqualizationTable(), r->getEqualizationTable());
        // Volume 0 has a maximum of 6, so the new table has 7 entries. It also reaches the wrapper
        // of volume 1, since the table belongs to the record and not to one volume.
        EXPECT_EQ(a->getEqualizationTableSize(), 7);
    }
    // The volumes stay while wrappers borrow them.
    testing::internal::CaptureStderr();
    r->setDimensions(3, 5);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("setDimensions -> The volumes are borrowed by 2"),
              std::string::npos);
    // The refused call leaves both the count and the buffers as they were, so the wrapper's
    // pointer stays valid.
    EXPECT_EQ(r->getDimensions(3), 2);
    EXPECT_EQ(w->getImageBuffer(), r->getImageBuffer(1));

    // Releasing frees the wrappers, not the record's samples (ASan checks).
    r->releaseScalarAcquisition(w);
    r->releaseScalarAcquisition(second);
    r->releaseScalarAcquisition(nullptr);
    EXPECT_EQ(r->getScalarWrapperCount(), 0u);
    EXPECT_EQ(r->getImageBuffer(1)[0], 11);
    // With the count of wrappers back at 0 the same kind of call is accepted again.
    r->setDimensions(3, 1);
    EXPECT_EQ(r->getDimensions(3), 1);
}

TEST(DiffAcquisition, Dump)
{
    // Each volume needs 2 x 3 x 4 = 24 samples to match its dimensions.
    auto r = makeRecord(2, 3, 4, { std::vector<unsigned short>(24, 1), std::vector<unsigned short>(24, 2) });
    r->setPath("/p/dwi.dcm");
    r->setModality("MRI-DIFFUSION ");
    r->setAcquisitionType(DIFF_MRI_ACQUISITION);
    r->setOrigin(0, -1.5);
    r->setPixelSpacing(0, 0.9375);
    r->setPixelSpacing(1, 0.9375);
    r->setPixelSpacing(2, 2);
    r->setDirCos(0, 0, 1);
    r->setDirCos(1, 1, 1);
    r->setDirCos(2, 2, 1);
    r->setSamplesPerPixel(1);
    r->setBitsStored(12);
    r->setHighBit(11);
    r->setRescaleSlope(1.5f);
    r->setRescaleIntercept(-2);
    // Without a volume index these set the range of the record itself, which is kept apart from
    // the range of each volume. The dump prints this pair.
    r->setUmin(1);
    r->setUmax(2);
    // The base class block is nested inside the outer one, and each closing row of stars is as
    // long as its own title line: 86 for the base class and 78 for the record. The dimensions end
    // with the volume count.
    const std::string expected =
        "*********************** lumoDiffAcquisition Attributes ***********************\n"
        "************************* lumoAcquisitionAbstract Attributes *************************\n"
        "Acquisition path: /p/dwi.dcm\n"
        "Modality: MRI-DIFFUSION \n" +
        std::string(86, '*') +
        "\n"
        "Dimensions: (2,3,4,2)\n"
        "Origin: (-1.5,0,0)\n"
        "Spacing: (0.9375,0.9375,2)\n"
        "Samples per pixel: 1\n"
        "Bits Allocated: 16\n"
        "Bits Stored: 12\n"
        "High Bit: 11\n"
        "X: (1,0,0)\n"
        "Y: (0,1,0)\n"
        "Z: (0,0,1)\n"
        "Rescale Slope: 1.5\n"
        "Rescale Intercept: -2\n"
        "umin : 1; umax : 2\n" +
        std::string(78, '*') + "\n";
    EXPECT_EQ(outOf([&] { r->printAttributes(); }), expected);
}

TEST(DiffAcquisition, UnusedHelpers)
{
    auto r = makeRecord(2, 2, 1, { { 100, 100, 0, 50 }, { 50, 100, 7, 0 } });
    r->setBValue(1, 1000);
    // The mask holds 1 for every sample above zero and 0 elsewhere, so 50, 100, 7, 0 gives 1, 1,
    // 1, 0. Passing null, as done further down, removes the mask again.
    r->createNonZeroMask(r->getImageBuffer(1));
    ASSERT_NE(r->getNonZeroMask(), nullptr);
    EXPECT_EQ(std::vector<unsigned char>(r->getNonZeroMask(), r->getNonZeroMask() + 4),
              (std::vector<unsigned char>{ 1, 1, 1, 0 }));
    r->createNonZeroMask(nullptr);
    EXPECT_EQ(r->getNonZeroMask(), nullptr);

    unsigned short maximum = 0;
    std::unique_ptr<unsigned short[]> adc;
    // Voxel 0 falls from 100 to 50, and -1000 x ln(0.5) = 693.1 is cut to 693. Voxel 1 does not
    // change, so its logarithm is 0. Voxels 2 and 3 have a zero in one of the two volumes, where
    // the ratio or its logarithm has no finite value, and they get 0. The caller owns the returned
    // map, and the largest entry comes back through the second argument.
    const std::string out = outOf([&] { adc.reset(r->computeADC(0, maximum)); });
    ASSERT_TRUE(adc);
    EXPECT_EQ(out.rfind("inicio adc\n", 0), 0u);
    EXPECT_EQ(adc[0], 693); // -1000 * ln(0.5)
    EXPECT_EQ(adc[1], 0);
    EXPECT_EQ(adc[2], 0);
    EXPECT_EQ(adc[3], 0);
    EXPECT_EQ(maximum, 693);

    // The voxel pointer refers to the selected volume, so the index has to be set first. In a row
    // length of 2, voxel (1,1,0) is sample 1 + 1 x 2 = 3, which lies 6 bytes into the buffer.
    r->setVolumeIndex(1);
    EXPECT_EQ(r->getVoxelPointer(1, 1, 0, 2), reinterpret_cast<unsigned char*>(r->getImageBuffer(1) + 3));
}
