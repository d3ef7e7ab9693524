/*
 * Checks the two functions that build transfer function tables, and the class that holds such a
 * table, against entries worked out by hand. The ramp function prints its scaled nodes, so its
 * calls run between a start and an end of stdout capture, and the printed text is checked as well.
 * Tables come back through reference arguments as new[] arrays, which the caller must free or hand
 * to a table object.
 */
#include "renderer/lumoTransferFunctionTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Frees its array at scope end, so pass it by reference: a copy would delete the same table twice.
// The starting -1 and null show up in the checks if a call sets nothing.
struct Ramp
{
    int size = -1;
    unsigned char *table = nullptr;
    std::string printed;
    ~Ramp() { delete[] table; }
};

void makeRamp(Ramp &r, int kind, int node1, int node2, unsigned short bits)
{
    CaptureStdout();
    createTransferFunctionRamp(kind, node1, node2, r.size, r.table, bits);
    r.printed = GetCapturedStdout();
}

} // namespace

TEST(TransferFunctionRamp, FullWindowIsTheSameForEveryBitDepth)
{
    // Nodes are scaled by 256 / 2^bits, so a full window ends at 256 whatever the depth. At 16
    // bits the upper node is 65536, which an unsigned short could not carry.
    for (unsigned short bits = 1; bits <= 16; ++bits) {
        Ramp r;
        makeRamp(r, 4, 0, 1 << bits, bits);
        ASSERT_EQ(r.size, 256);
        ASSERT_NE(r.table, nullptr);
        EXPECT_EQ(r.printed, "node1 = 0, node2 = 256\n");
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(r.table[i], i * 255 / 256) << "bits " << bits << " entry " << i;
        // The window ends one past the last entry, so the ramp stops short of 255: 255 * 255 / 256
        // truncates to 254.
        EXPECT_EQ(r.table[255], 254);
    }
}

TEST(TransferFunctionRamp, WindowInsideTheRange)
{
    Ramp r;
    makeRamp(r, 4, 1024, 2048, 12);
    EXPECT_EQ(r.printed, "node1 = 64, node2 = 128\n") << "the scaled nodes are printed";
    ASSERT_EQ(r.size, 256);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(r.table[i], 0);
    EXPECT_EQ(r.table[64], 0);
    // One step into a window 64 entries wide: 1 / 64 * 255 = 3.98, truncated to 3.
    EXPECT_EQ(r.table[65], 3);
    EXPECT_EQ(r.table[127], 251);
    for (int i = 128; i < 256; ++i)
        EXPECT_EQ(r.table[i], 0) << "values above the window map to 0";

    Ramp flat;
    // Both nodes scale to 125, leaving a window of zero width.
    makeRamp(flat, 4, 500, 500, 10);
    ASSERT_EQ(flat.size, 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(flat.table[i], 0);
}

TEST(TransferFunctionRamp, NodesOutsideTheTableAreClamped)
{
    // node2 above 2^bits, node1 below 0: the ramp stays inside its 256 entries.
    Ramp high;
    makeRamp(high, 4, 128, 1000, 8);
    ASSERT_EQ(high.size, 256);
    EXPECT_EQ(high.printed, "node1 = 128, node2 = 1000\n");
    EXPECT_EQ(high.table[127], 0);
    EXPECT_EQ(high.table[128], 0);
    // The slope runs to the clamped node 256, giving 253; with the printed 1000 it would be 127 /
    // 872 * 255, about 37.
    EXPECT_EQ(high.table[255], static_cast<int>(127 / 128.0 * 255.0));

    Ramp low;
    makeRamp(low, 4, -100, 64, 8);
    ASSERT_EQ(low.size, 256);
    EXPECT_EQ(low.table[0], 0);
    EXPECT_EQ(low.table[63], static_cast<int>(63 / 64.0 * 255.0));
    EXPECT_EQ(low.table[64], 0);
}

TEST(TransferFunctionRamp, OtherKindsLeaveTheOutputsAlone)
{
    for (int kind : {0, 1, 3, 5, -1}) {
        int size = 17;
        unsigned char sentinel = 0;
        // A stack address stands in for a table, so a replaced pointer is noticed; it must not be
        // deleted.
        unsigned char *table = &sentinel;
        CaptureStdout();
        createTransferFunctionRamp(kind, 0, 256, size, table, 8);
        EXPECT_EQ(GetCapturedStdout(), "");
        EXPECT_EQ(size, 17);
        EXPECT_EQ(table, &sentinel);
    }
}

TEST(TransferFunctionCurve, Shapes)
{
    struct Case { int kind; int expected[4]; };
    // The range 10 to 12 gives four entries at x = 0, 1/3, 2/3 and 1. Kinds 1, 2 and 3 are x, its
    // square and its cube; kind 0 is log10(1 + 9x).
    const Case cases[] = {
        {1, {0, 85, 170, 255}},
        {2, {0, static_cast<int>(1 / 9.0 * 255), static_cast<int>(4 / 9.0 * 255), 255}},
        {3, {0, static_cast<int>(1 / 27.0 * 255), static_cast<int>(8 / 27.0 * 255), 255}},
        {0, {0, static_cast<int>(std::log10(4.0) * 255), static_cast<int>(std::log10(7.0) * 255), 255}},
    };
    for (const Case &c : cases) {
        int size = 0;
        unsigned char *table = nullptr;
        createTransferFunctionCurve(c.kind, 10, 12, size, table);
        ASSERT_EQ(size, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(table[i], c.expected[i], 1) << "kind " << c.kind << " entry " << i;
        delete[] table;
    }
    int size = 5;
    unsigned char *table = nullptr;
    createTransferFunctionCurve(4, 0, 10, size, table);
    createTransferFunctionCurve(1, 10, 0, size, table); // empty range
    EXPECT_EQ(size, 5);
    EXPECT_EQ(table, nullptr);
}

TEST(TransferFunctionTable, OwnsItsData)
{
    lumoTransferFunctionTable empty;
    EXPECT_EQ(empty.getData(), nullptr);
    EXPECT_EQ(empty.getSize(), 0);
    EXPECT_EQ(empty.getTag(), 1);

    int size = 0;
    unsigned char *ramp = nullptr;
    CaptureStdout();
    createTransferFunctionRamp(4, 0, 4096, size, ramp, 12);
    GetCapturedStdout();
    auto *table = new lumoTransferFunctionTable(ramp, static_cast<unsigned short>(size), 3);
    EXPECT_EQ(table->getData(), ramp);
    EXPECT_EQ(table->getSize(), 256);
    EXPECT_EQ(table->getTag(), 3);

    // setData swaps the pointer only; the caller keeps the old array.
    auto *edited = new unsigned char[4096 * 4]();
    table->setData(edited);
    table->setSize(4096);
    table->setTag(2);
    EXPECT_EQ(table->getData(), edited);
    EXPECT_EQ(table->getSize(), 4096);
    EXPECT_EQ(ramp[255], 254) << "old array still valid";
    delete[] ramp;
    delete table; // frees `edited`
}
