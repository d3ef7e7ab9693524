// Loaded-data manager: equalisation tables, the default transfer function,
// texture registrations (read back from the GL textures), renderer sets and
// failed loads, on small synthetic volumes.
#include "model/lumoAcquisition.h"
#include "model/lumoDiffAcquisition.h"
#include "model/lumoHistogramEqualization.h"
#include "renderer/lumoTextureRegistry.h"
#include "renderer/lumoTransferFunctionTable.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/render/lumoRenderFactory.h"
#include "renderer/render/lumoRenderRegistration2D.h"
#include "renderer/render/lumoRenderRegistration3D.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/lumoDataManager.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A hand-made volume record. 8-bit samples are stored as bytes in a buffer
// of exactly ceil(n / 2) words, so that a 16-bit read of n samples overruns it.
std::unique_ptr<lumoAcquisition> makeVolume(int dx, int dy, int dz, int bits, const std::vector<unsigned>& samples,
                                            int umax)
{
    auto a = std::make_unique<lumoAcquisition>();
    a->setAcquisitionType(CT_ACQUISITION);
    a->setDimensions(0, static_cast<unsigned short>(dx));
    a->setDimensions(1, static_cast<unsigned short>(dy));
    a->setDimensions(2, static_cast<unsigned short>(dz));
    for (unsigned short i = 0; i < 3; ++i)
        a->setPixelSpacing(i, 1.0);
    a->setBitsAllocated(static_cast<unsigned short>(bits));
    a->setBitsStored(static_cast<unsigned short>(bits));
    a->setUmax(umax);
    // The record's buffer size is in bytes, so 8-bit data reports n and wider data 2 * n. Three
    // 8-bit samples take 2 words (4 bytes) but report 3.
    const size_t n = samples.size();
    if (bits == 8) {
        // The trailing parentheses zero the array. With an odd count the last word has one byte
        // that no sample fills, and it stays 0 rather than random.
        auto* buffer = new unsigned short[(n + 1) / 2]();
        auto* bytes = reinterpret_cast<unsigned char*>(buffer);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<unsigned char>(samples[i]);
        a->setImageBuffer(buffer);
        a->setImageBufferSize(static_cast<int>(n));
    } else {
        // Every depth other than 8 gets a full word per sample, including the 2-bit worked
        // example. The array comes from new[], so a test that drops it from the record must use
        // delete[] and clear the pointer itself.
        auto* buffer = new unsigned short[n];
        for (size_t i = 0; i < n; ++i)
            buffer[i] = static_cast<unsigned short>(samples[i]);
        a->setImageBuffer(buffer);
        a->setImageBufferSize(static_cast<int>(2 * n));
    }
    return a;
}

// Runs f and returns the message of the std::runtime_error it throws, or an empty string when it
// returns normally. Exceptions of other types are not caught here, so they escape and fail the
// calling test.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The 3D texture of (id, 0), uploaded now, read back.
template <class T>
std::vector<T> readVolumeTexture(short id, size_t n, GLenum type)
{
    std::vector<T> out(n, 0);
    // Asking the registry for the texture is what triggers a pending upload, so a GL context must
    // be current and the record's samples must still be alive. A test that checks the pending
    // state has to do so before calling this.
    GLuint texture = lumoTextureRegistry::getInstance()->getTexture3D(id, 0);
    // ASSERT_NE can't be used in a function that returns a value, so a missing texture is recorded
    // as a failure and the zero-filled vector goes back to the caller.
    EXPECT_NE(texture, 0u);
    if (!texture)
        return out;
    glBindTexture(GL_TEXTURE_3D, texture);
    // The GL default alignment of 4 pads each row: a row of 6 one-byte texels would be written as
    // 8 bytes, shifting the later rows and running past the end of out.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The call writes the whole texture without knowing the vector's length, so n must equal the
    // texel count and type must match the size of T.
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, type, out.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return out;
}

// The 1D texture of (id, 1), uploaded now, read back as RGBA bytes.
std::vector<unsigned char> readTransferTexture(short id, int width)
{
    // Four bytes per texel, so width must be the entry count of the registered table. A
    // one-channel table shows its value in the red byte, at index 4 * i.
    std::vector<unsigned char> out(static_cast<size_t>(width) * 4, 0);
    GLuint texture = lumoTextureRegistry::getInstance()->getTexture1D(id, 1);
    EXPECT_NE(texture, 0u);
    if (!texture)
        return out;
    glBindTexture(GL_TEXTURE_1D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_1D, 0);
    return out;
}

// Series of nz slices (rows x cols), sample of slice z, pixel p: value(z, p).
std::string writeVolumeSeries(const std::string& name, const std::string& modality, int rows, int cols, int nz,
                              int bits, const std::function<unsigned(int, int)>& value,
                              const char* intercept = nullptr)
{
    // The samples are written to disk as real DICOM files, so tests using this helper go through
    // the manager's whole load path and not just its renderer set-up.
    const std::string dir = fixtures::scratchDir(name);
    std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries(modality, nz, rows, cols);
    for (int z = 0; z < nz; ++z) {
        fixtures::DicomImageSpec& s = specs[static_cast<size_t>(z)];
        s.bitsAllocated = s.bitsStored = static_cast<uint16_t>(bits);
        // The samples sit in the low bits of their cell, so the high bit is one less than the
        // depth: 7 for 8-bit data, 15 for 16-bit.
        s.highBit = static_cast<uint16_t>(bits - 1);
        s.pixels.assign(static_cast<size_t>(rows) * cols, 0);
        for (int p = 0; p < rows * cols; ++p)
            s.pixels[static_cast<size_t>(p)] = static_cast<uint16_t>(value(z, p));
        // Without an intercept the spec's own rescale values stay. With "-1024" and slope 1, a
        // stored 2024 means 1000 HU.
        if (intercept) {
            s.rescaleIntercept = std::string(intercept);
            s.rescaleSlope = std::string("1");
        }
    }
    fixtures::writeSeries(dir, specs);
    return dir;
}

} // namespace

// ---------------------------------------------------------------------------
// Equalisation table

TEST(AppDataManagerEqualization, TablesOfSmallVolumes)
{
    struct Case {
        const char* name;
        int dims[3];
        int bits;
        std::vector<unsigned> samples;
        int umax;
        // Left empty where only the equalised voxels are checked; the comparison of the whole
        // table is then skipped.
        std::vector<unsigned short> table;      // expected table (umax + 1 entries, or more)
        std::vector<unsigned short> equalized;  // expected equalised voxels
    };
    // The expected values follow (c - c0) / (n - c0) * (2^bits - 1), cut to an integer, where c
    // counts samples up to a value and c0 counts those equal to the smallest. For 0, 0, 1, 3 in 2
    // bits, c is 2, 3, 3, 4 and c0 is 2, giving 0, 1 (from 1.5), 1, 3. A constant volume makes n -
    // c0 zero and must yield all zeros, not a division by zero.
    const std::vector<Case> cases = {
        { "worked example", { 2, 2, 1 }, 2, { 0, 0, 1, 3 }, 3, { 0, 1, 1, 3 }, { 0, 0, 1, 3 } },
        { "constant volume", { 2, 2, 2 }, 16, std::vector<unsigned>(8, 500), 500, std::vector<unsigned short>(501, 0),
          std::vector<unsigned short>(8, 0) },
        { "8-bit bytes", { 2, 2, 1 }, 8, { 10, 10, 20, 30 }, 30, {}, { 0, 0, 127, 255 } },
        { "8-bit odd count", { 3, 1, 1 }, 8, { 0, 255, 128 }, 255, {}, { 0, 255, 127 } },
        // umax in rescaled units below the stored bytes: the table still
        // reaches every stored sample.
        { "8-bit, umax below the samples", { 2, 1, 1 }, 8, { 100, 200 }, -824, {}, { 0, 255 } },
        { "16-bit sample above umax", { 2, 1, 1 }, 16, { 0, 9 }, 3, {}, { 0, 65535 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto volume = makeVolume(c.dims[0], c.dims[1], c.dims[2], c.bits, c.samples, c.umax);
        size_t entries = 0;
        unsigned short* table = lumoBuildEqualizationTable(volume.get(), entries);
        ASSERT_NE(table, nullptr);
        // umax can be negative after rescaling, as with -824 here, and casting that straight to
        // unsigned would give a huge number. Clamped to 0 first, the samples 100 and 200 decide:
        // largest is 200 and the table has 201 entries.
        unsigned largest = static_cast<unsigned>(std::max(c.umax, 0));
        for (unsigned s : c.samples)
            largest = std::max(largest, s);
        EXPECT_EQ(entries, largest + 1);
        if (!c.table.empty()) {
            ASSERT_EQ(entries, c.table.size());
            EXPECT_EQ(std::vector<unsigned short>(table, table + entries), c.table);
        }
        volume->setEqualizationTable(table);
        volume->setEqualizationTableSize(static_cast<unsigned short>(entries));
        // The result is a new array owned by the caller, with one 16-bit word per voxel even for
        // 8-bit volumes. That is why it can be compared word by word with the expected list.
        unsigned short* eq = lumoDataManager::getInstance()->applyEqualization(volume.get(), table);
        EXPECT_EQ(std::vector<unsigned short>(eq, eq + c.samples.size()), c.equalized);
        delete[] eq;
        delete[] table;
    }
}

TEST(AppDataManagerEqualization, ModelRoutineOnEdgeInputs)
{
    // The routine itself: the worked example, one value everywhere, no voxel.
    struct Case {
        const char* name;
        int dims[3];
        std::vector<unsigned short> voxels;
        int bits;
        unsigned umax;
        std::vector<unsigned short> table;
    };
    // In the gap case, 0 lies below the smallest sample and maps to 0; 2 and 3 never occur and
    // keep the count of 1, also 0; 4 completes the count, so 4, 5 and 6 reach the 3-bit maximum of
    // 7. The case without voxels passes a null pointer and still expects a zeroed table of umax +
    // 1 entries.
    const std::vector<Case> cases = {
        { "worked example", { 2, 2, 1 }, { 0, 0, 1, 3 }, 2, 3, { 0, 1, 1, 3 } },
        { "all 500", { 2, 2, 2 }, std::vector<unsigned short>(8, 500), 16, 500, std::vector<unsigned short>(501, 0) },
        { "all 0", { 1, 1, 1 }, { 0 }, 16, 0, { 0 } },
        { "no voxel", { 0, 2, 2 }, {}, 8, 4, { 0, 0, 0, 0, 0 } },
        { "gap between values", { 4, 1, 1 }, { 1, 1, 4, 4 }, 3, 6, { 0, 0, 0, 0, 7, 7, 7 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned short* table = nullptr;
        // The routine allocates the array and hands it back through the last argument, so each
        // case starts from a null pointer and frees the result.
        histogramEqualization(c.dims[0], c.dims[1], c.dims[2], c.voxels.empty() ? nullptr : c.voxels.data(), c.bits,
                              c.umax, table);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(std::vector<unsigned short>(table, table + c.umax + 1), c.table);
        delete[] table;
    }
}

TEST(AppDataManagerEqualization, RecordsThatCannotHoldTheirVoxelsAreRefused)
{
    // Three ways to fall short: a zero dimension, a 4 x 4 slice that needs 32 bytes but has 16,
    // and a record with matching dimensions but a null buffer.
    auto empty = makeVolume(0, 4, 4, 16, {}, 0);
    auto shortBuffer = makeVolume(4, 4, 1, 16, std::vector<unsigned>(8, 1), 1); // 8 of 16 samples
    auto noBuffer = makeVolume(2, 2, 1, 16, { 1, 2, 3, 4 }, 4);
    delete[] noBuffer->getImageBuffer();
    noBuffer->setImageBuffer(nullptr);
    lumoDataManager* m = lumoDataManager::getInstance();
    const int before = m->getDataSetCount();
    for (lumoAcquisition* a : { empty.get(), shortBuffer.get(), noBuffer.get() }) {
        // The delete matters only if the call returns instead of throwing: an unexpected dataset
        // is then freed and the empty message fails the next check.
        const std::string error = errorOf([&] { delete m->createRenderers(a); });
        EXPECT_NE(error.find("lumoDataManager::createRenderers -> "), std::string::npos) << error;
        // A refusal must come before any state is set. A table left in the record, or an upload
        // left pending under its id, would outlive the failed call.
        EXPECT_EQ(a->getEqualizationTable(), nullptr);
        EXPECT_FALSE(lumoTextureRegistry::getInstance()->isPending3D(a->getId(), 0));
        EXPECT_FALSE(lumoTextureRegistry::getInstance()->isPending1D(a->getId(), 1));
    }
    EXPECT_EQ(m->getDataSetCount(), before);
}

// ---------------------------------------------------------------------------
// Default transfer function

TEST(AppDataManagerTransferFunction, DefaultRampHas256Entries)
{
    for (unsigned short bits : { 8, 12, 16 }) {
        SCOPED_TRACE(bits);
        std::unique_ptr<lumoTransferFunctionTable> tf(lumoDataManager::createDefaultTransferFunction(bits));
        ASSERT_NE(tf->getData(), nullptr);
        EXPECT_EQ(tf->getSize(), 256);
        EXPECT_EQ(tf->getTag(), 3);
        // The ramp is 255 * i / 256 in integers: entry 1 gives 0, entry 2 gives 510 / 256 = 1,
        // entry 128 gives 127 and entry 255 gives 254. The value 255 is never reached, and the
        // table is the same for every bit depth.
        const struct {
            int entry;
            int value;
        } points[] = { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 128, 127 }, { 255, 254 } };
        for (const auto& p : points)
            EXPECT_EQ(tf->getData()[p.entry], p.value) << "entry " << p.entry;
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(tf->getData()[i], 255 * i / 256) << i;
    }
}

// ---------------------------------------------------------------------------
// Loading volumes

TEST(AppDataManagerLoad, CTSeriesGivesFourRenderersTexturesAndTable)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    // 8 x 8 x 4, HU rescale: soft tissue 40 HU with a bright 1000 HU block.
    const int rows = 8, cols = 8, nz = 4;
    // Stored 1064 is 40 HU and 2024 is 1000 HU. The bright block covers slices 1 and 2 and columns
    // 2 to 4 over all 8 rows, so 48 of the 256 voxels hold the larger value.
    const std::string dir = writeVolumeSeries(
        "ct_series", "CT", rows, cols, nz, 16,
        [&](int z, int p) { return (z >= 1 && z <= 2 && p % cols >= 2 && p % cols < 5) ? 2024u : 1064u; }, "-1024");

    lumoDataManager* m = lumoDataManager::getInstance();
    // The manager is a singleton that keeps datasets from earlier tests in the same process.
    // Counts are therefore taken relative to this value, which is also the index the new dataset
    // will get.
    const int before = m->getDataSetCount();
    ASSERT_TRUE(m->loadVolume(dir));
    ASSERT_EQ(m->getDataSetCount(), before + 1);
    lumoDataSet* ds = m->getDataSet(before);
    ASSERT_NE(ds, nullptr);
    auto* a = dynamic_cast<lumoAcquisition*>(ds->getAcquisition());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getAcquisitionType(), CT_ACQUISITION);
    const size_t n = size_t(rows) * cols * nz;
    ASSERT_EQ(size_t(a->getDimensions(0)) * a->getDimensions(1) * a->getDimensions(2), n);

    // Renderers: 3D, sagittal, coronal, axial, all on the volume and the table.
    const struct {
        // The -1 for the 3D renderer is a filler: orientation is compared only for renderers that
        // cast to the 2D type. The order of the rows is the order the list must have.
        int kind;
        int orientation;
    } expected[] = { { 1, -1 }, { 3, LUMO_SAGITTAL }, { 2, LUMO_CORONAL }, { 4, LUMO_AXIAL } };
    ASSERT_EQ(ds->getRenderers().size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        lumoAbstractRender* r = ds->getRenderers()[i];
        EXPECT_EQ(r->getRendererKind(), expected[i].kind);
        EXPECT_EQ(r->getAcquisition(), a);
        if (auto* r2 = dynamic_cast<lumoRender2D*>(r)) {
            EXPECT_EQ(r2->getOrientation(), expected[i].orientation);
            EXPECT_EQ(r2->getTransferFunction(), ds->getTransferFunction());
        } else {
            // Whatever isn't a 2D renderer must be the 3D one, and it may only stand first in the
            // list.
            EXPECT_NE(dynamic_cast<lumoRender3D*>(r), nullptr);
            EXPECT_EQ(i, 0);
        }
    }
    // The factory keeps its own static list of 3D renderers, separate from the dataset's list, and
    // the new one must appear in both.
    const auto& list3D = lumoRenderFactory::renderers3D;
    EXPECT_NE(std::find(list3D.begin(), list3D.end(), ds->getRenderers()[0]), list3D.end());

    // Equalisation table in the record: umax + 1 entries, smallest value 0,
    // largest 65535.
    ASSERT_NE(a->getEqualizationTable(), nullptr);
    EXPECT_EQ(a->getEqualizationTableSize(), a->getUmax() + 1);
    const unsigned short* words = a->getImageBuffer();
    const unsigned short lo = *std::min_element(words, words + n), hi = *std::max_element(words, words + n);
    // Only two values occur in this volume, so they land on the two ends of the 16-bit range.
    EXPECT_EQ(a->getEqualizationTable()[lo], 0);
    EXPECT_EQ(a->getEqualizationTable()[hi], 65535);

    // Registrations: both pending until a view asks; then the uploaded
    // volume is the equalised copy and the transfer function the ramp.
    lumoTextureRegistry* reg = lumoTextureRegistry::getInstance();
    EXPECT_TRUE(reg->isPending3D(a->getId(), 0));
    EXPECT_TRUE(reg->isPending1D(a->getId(), 1));
    // The expected voxels are computed before the texture is read, through the same table the
    // record holds, so the comparison shows that the upload used the equalised copy and not the
    // raw samples.
    unsigned short* eq = m->applyEqualization(a, a->getEqualizationTable());
    const std::vector<unsigned short> expectedVoxels(eq, eq + n);
    delete[] eq;
    EXPECT_EQ(readVolumeTexture<unsigned short>(a->getId(), n, GL_UNSIGNED_SHORT), expectedVoxels);
    EXPECT_FALSE(reg->isPending3D(a->getId(), 0));
    const std::vector<unsigned char> tf = readTransferTexture(a->getId(), 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(tf[size_t(i) * 4], 255 * i / 256) << i;
    // The record keeps its own unequalised samples.
    EXPECT_EQ(*std::max_element(a->getImageBuffer(), a->getImageBuffer() + n), hi);
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

TEST(AppDataManagerLoad, EightBitVolumeKeepsItsBytes)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    const int rows = 4, cols = 6, nz = 3; // 72 bytes: a 16-bit read would need 144
    // With p up to 23 and z up to 2, the slices hold 0 to 23, 40 to 63 and 80 to 103. No value
    // repeats and they rise in storage order, which the strict comparison of neighbours relies on.
    const std::string dir =
        writeVolumeSeries("mr8_series", "MR", rows, cols, nz, 8, [](int z, int p) { return unsigned(z * 40 + p); });

    lumoDataManager* m = lumoDataManager::getInstance();
    const int before = m->getDataSetCount();
    ASSERT_TRUE(m->loadVolume(dir));
    ASSERT_EQ(m->getDataSetCount(), before + 1);
    auto* a = dynamic_cast<lumoAcquisition*>(m->getDataSet(before)->getAcquisition());
    ASSERT_NE(a, nullptr);
    // This has to stop the test on failure, because the cast to bytes below is valid only for
    // 8-bit storage.
    ASSERT_EQ(a->getBitsAllocated(), 8);
    const size_t n = size_t(rows) * cols * nz;
    const auto* bytes = reinterpret_cast<const unsigned char*>(a->getImageBuffer());
    std::vector<unsigned> stored(bytes, bytes + n);
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(stored[i], unsigned((i / (rows * cols)) * 40 + i % (rows * cols))) << i;

    // Every sample is distinct: the equalised values rise strictly and the
    // brightest reaches 255; the texture holds them as bytes.
    std::vector<unsigned char> texture = readVolumeTexture<unsigned char>(a->getId(), n, GL_UNSIGNED_BYTE);
    EXPECT_EQ(texture[0], 0);
    EXPECT_EQ(texture[n - 1], 255);
    // 72 distinct samples spread over 0 to 255 lie about 3.6 apart, so cutting to integers can't
    // make two neighbours equal.
    for (size_t i = 1; i < n; ++i)
        ASSERT_GT(texture[i], texture[i - 1]) << i;
    const unsigned short* table = a->getEqualizationTable();
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(texture[i], table[stored[i]]) << i;
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

// The volume's texture is made from the record's samples when it is first
// asked for: a dataset freed before then leaves no upload behind that would
// read the freed samples.
TEST(AppDataManagerLoad, AFreedDataSetLeavesNoPendingVolumeTexture)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    auto volume = makeVolume(3, 2, 2, 16, { 5, 1, 9, 9, 2, 7, 3, 3, 8, 0, 4, 6 }, 9);
    // The id is read while the record is certain to exist; after the dataset is deleted, only this
    // copy can be used to query the registry.
    const short id = volume->getId();
    // release() gives up the test's ownership, so the record is freed with the dataset and must
    // not be touched or deleted separately afterwards.
    lumoDataSet* ds = lumoDataManager::getInstance()->createRenderers(volume.release());
    lumoTextureRegistry* reg = lumoTextureRegistry::getInstance();
    EXPECT_TRUE(reg->isPending3D(id, 0));
    delete ds;
    EXPECT_FALSE(reg->isPending3D(id, 0));
    // Asking for the texture now must yield 0. If the registration had survived, this call would
    // start an upload from freed memory.
    EXPECT_EQ(reg->getTexture3D(id, 0), 0u);
    // The registry is shared by all tests in the process, so anything still held under this id is
    // dropped here.
    reg->removeTextures(id);
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

TEST(AppDataManagerLoad, FailedLoadsThrowAndKeepNothing)
{
    const std::string dir = fixtures::scratchDir("bad_inputs");
    fixtures::DicomImageSpec ok;
    ok.pixels.assign(16, 7);
    fixtures::writeImage(dir + "/ok.dcm", ok);
    fixtures::truncateFile(dir + "/ok.dcm", dir + "/truncated.dcm", 100);
    fixtures::writeNonImage(dir + "/report.dcm");
    fixtures::writeGarbage(dir + "/garbage.dcm", 2000);
    // This file is a copy of the readable one with only the modality changed, so its refusal rests
    // on the modality and not on damaged data.
    fixtures::DicomImageSpec us = ok;
    us.modality = std::string("US");
    fixtures::writeImage(dir + "/us.dcm", us);

    lumoDataManager* m = lumoDataManager::getInstance();
    const int before = m->getDataSetCount();
    // Reading the next id doesn't consume it, so this marks the first id a failed load could have
    // taken.
    const short nextId = static_cast<short>(lumoAcquisitionAbstract::nextAcquisitionId());
    for (const char* name : { "/missing.dcm", "/missing_folder", "/truncated.dcm", "/report.dcm", "/garbage.dcm",
                              "/us.dcm" }) {
        SCOPED_TRACE(name);
        const std::string error = errorOf([&] { m->loadVolume(dir + name); });
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(m->getDataSetCount(), before);
    }
    // Six loads were tried and eight ids are checked, which leaves room even if each failed load
    // used up an id before it threw.
    for (short id = nextId; id < static_cast<short>(nextId + 8); ++id) {
        EXPECT_FALSE(lumoTextureRegistry::getInstance()->isPending3D(id, 0));
        EXPECT_FALSE(lumoTextureRegistry::getInstance()->isPending1D(id, 1));
    }
}

TEST(AppDataManagerLoad, DiffusionRecords)
{
    lumoDataManager* m = lumoDataManager::getInstance();
    const int before = m->getDataSetCount();

    // A diffusion record without volumes is refused with a clear error.
    lumoDiffAcquisition empty;
    empty.setAcquisitionType(DIFF_MRI_ACQUISITION);
    // The dimensions are valid on purpose, so that the lack of volumes is the reason for the
    // refusal.
    empty.setDimensions(0, 4);
    empty.setDimensions(1, 4);
    empty.setDimensions(2, 2);
    const std::string error = errorOf([&] { delete m->createDiffusionRenderers(&empty); });
    EXPECT_NE(error.find("lumoDataManager::createDiffusionRenderers -> "), std::string::npos) << error;
    EXPECT_FALSE(lumoTextureRegistry::getInstance()->isPending1D(empty.getId(), 1));

    // A diffusion file: kinds 9, 3, 2, 4 where the diffusion renderers are
    // built, else a clear error and nothing kept.
    const std::string dir = fixtures::scratchDir("diffusion");
    fixtures::writeDiffusion(dir + "/dwi.dcm", fixtures::makeDiffusionSpec(2, 2));
    // The factory returns null when this renderer isn't built in, so the probe decides which of
    // the two outcomes the test expects.
    std::unique_ptr<lumoAbstractRender> probe(lumoRenderFactory::createRenderer(LUMO_RENDERER_DIFFUSION_3D_GL_330_CORE));
    if (probe) {
        // The factory also puts new 3D renderers on its static list. The probe is taken off at
        // once, since it is destroyed at the end of the test and the list would keep a dangling
        // pointer.
        auto& list = lumoRenderFactory::renderers3D;
        list.erase(std::remove(list.begin(), list.end(), probe.get()), list.end());
        ASSERT_TRUE(m->loadVolume(dir + "/dwi.dcm"));
        ASSERT_EQ(m->getDataSetCount(), before + 1);
        const QList<lumoAbstractRender*>& r = m->getDataSet(before)->getRenderers();
        ASSERT_EQ(r.size(), 4);
        // Only the first kind differs from a scalar volume, 9 in place of 1; the three slice
        // renderers come in the same order.
        const int kinds[] = { 9, 3, 2, 4 };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r[i]->getRendererKind(), kinds[i]);
    } else {
        const std::string e = errorOf([&] { m->loadVolume(dir + "/dwi.dcm"); });
        EXPECT_NE(e.find("not available"), std::string::npos) << e;
        EXPECT_EQ(m->getDataSetCount(), before);
    }
}

// ---------------------------------------------------------------------------
// Transfer-function replacement and registration sets

TEST(AppDataManagerTransferFunction, ReplacementIsRegisteredAndBadIndicesIgnored)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    const std::string dir =
        writeVolumeSeries("tf_series", "CT", 4, 4, 2, 16, [](int z, int p) { return unsigned(z * 16 + p); });
    lumoDataManager* m = lumoDataManager::getInstance();
    const int index = m->getDataSetCount();
    ASSERT_TRUE(m->loadVolume(dir));
    lumoDataSet* ds = m->getDataSet(index);
    const short id = ds->getAcquisition()->getId();
    lumoTransferFunctionTable* original = ds->getTransferFunction();

    // Indices outside the list: ignored (the handed-over tables are freed).
    for (int bad : { -1, index + 1, 1000 }) {
        m->setTransferFunction(bad, new lumoTransferFunctionTable(new unsigned char[16](), 4, 1));
        EXPECT_EQ(ds->getTransferFunction(), original);
    }

    // An RGBA table of 4 entries replaces the ramp and is uploaded next.
    auto* rgba = new unsigned char[16];
    // The bytes run 0, 10, 20 up to 150, all different, so a swapped channel or a shifted entry
    // would show up in the read-back.
    for (int i = 0; i < 16; ++i)
        rgba[i] = static_cast<unsigned char>(i * 10);
    auto* table = new lumoTransferFunctionTable(rgba, 4, 1);
    m->setTransferFunction(index, table);
    EXPECT_EQ(ds->getTransferFunction(), table);
    // Replacing the table must register a new upload, or views would keep drawing with the old
    // one. The slice renderers must also point to the new table, as they hold their own pointer to
    // it.
    EXPECT_TRUE(lumoTextureRegistry::getInstance()->isPending1D(id, 1));
    for (lumoAbstractRender* r : ds->getRenderers()) {
        if (auto* r2 = dynamic_cast<lumoRender2D*>(r)) {
            EXPECT_EQ(r2->getTransferFunction(), table);
        }
    }
    EXPECT_EQ(readTransferTexture(id, 4), std::vector<unsigned char>(rgba, rgba + 16));
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

TEST(AppDataManagerRegistration, RegistrationSetOfTwoScalarVolumes)
{
    lumoDataManager* m = lumoDataManager::getInstance();
    // Two scalar volumes of its own, after whatever the other cases loaded.
    for (const char* name : { "reg_a", "reg_b" })
        ASSERT_TRUE(m->loadVolume(
            writeVolumeSeries(name, "CT", 4, 4, 2, 16, [](int z, int p) { return unsigned(z + p); })));
    const int count = m->getDataSetCount();
    // New datasets go to the end of the list, so the two volumes just loaded are its last two.
    const int ref = count - 2, flo = count - 1;
    // The same dataset twice, or an index without a dataset: nothing made.
    EXPECT_EQ(m->createRegistrationRenderers(ref, ref, nullptr, nullptr), nullptr);
    EXPECT_EQ(m->createRegistrationRenderers(ref, count + 5, nullptr, nullptr), nullptr);
    EXPECT_EQ(m->getDataSetCount(), count);

    // The reference's 3D view, shown and clipped: the run starts from its box.
    ASSERT_TRUE(lumoTest::makeCurrent());
    // value(0) returns null for an empty list instead of reading out of range, so the assertion
    // below covers both a missing renderer and one of the wrong type.
    auto* reference3D = dynamic_cast<lumoRender3D*>(m->getDataSet(ref)->getRenderers().value(0));
    ASSERT_NE(reference3D, nullptr);
    if (!reference3D->isInitialized()) {
        // Anything initialize() prints is captured and discarded to keep it out of the test log.
        testing::internal::CaptureStdout();
        reference3D->initialize();
        testing::internal::GetCapturedStdout();
    }
    // The six values are all different, so two sides mixed up on the way to the registration
    // renderer would be noticed. They must be set before the registration set is made, because its
    // box is taken from this renderer.
    reference3D->setClippingValues(-0.5f, 1.0f, -1.0f, 0.5f, 0.75f, -0.25f);

    RegistrationOptions options;
    options.m_landmarksPicked = true;
    lumoDataSet* set = m->createRegistrationRenderers(ref, flo, nullptr, &options);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(m->getDataSetCount(), count + 1);
    EXPECT_EQ(m->getDataSet(count), set);
    ASSERT_EQ(set->getRenderers().size(), 4);
    const int kinds[4] = { 5, 7, 6, 8 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(set->getRenderers()[i]->getRendererKind(), kinds[i]);
    // The static casts here and for the axial view rely on the kinds checked above: 5 for the 3D
    // renderer, 8 for the last slice renderer.
    auto* r3 = static_cast<lumoRenderRegistration3D*>(set->getRenderers()[0]);
    EXPECT_EQ(r3->getAcquisition(), m->getScalarAcquisition(ref));
    EXPECT_EQ(r3->getFloatingAcquisition(), m->getScalarAcquisition(flo));
    EXPECT_TRUE(r3->getRegistrationOptions().m_landmarksPicked);
    const lumoClipBox seeded = r3->getReferenceClipBox(), clipped = reference3D->getClipBox();
    // Two sides of the source box are checked against the literal values first. Otherwise the loop
    // below could pass by comparing two untouched default boxes.
    EXPECT_FLOAT_EQ(clipped.xLeft, -0.5f);
    EXPECT_FLOAT_EQ(clipped.zFront, -0.25f);
    // Pointers to members let one loop compare all six sides of the two boxes.
    for (auto side : { &lumoClipBox::xLeft, &lumoClipBox::xRight, &lumoClipBox::yBottom, &lumoClipBox::yTop,
                       &lumoClipBox::zBack, &lumoClipBox::zFront })
        EXPECT_FLOAT_EQ(seeded.*side, clipped.*side);
    auto* axial = static_cast<lumoRenderRegistration2D*>(set->getRenderers()[3]);
    EXPECT_EQ(axial->getOrientation(), 0);
    EXPECT_EQ(axial->getFloatingAcquisition(), m->getScalarAcquisition(flo));
    // A registration set holds no volume of its own.
    EXPECT_EQ(m->getScalarAcquisition(count), nullptr);
}

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
}
