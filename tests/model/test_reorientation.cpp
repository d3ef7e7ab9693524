// Reorientation of volumes into the LPS axis order.
#include "ModelTestSupport.h"

#include "model/lumoReorientation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace modeltest;

namespace {

// A volume whose sample (x, y, z) holds 100 * z + 10 * y + x.
std::unique_ptr<lumoAcquisition> volume(int dx, int dy, int dz, const double rows[3][3], double originAxisValue = 1.0,
                                        int bits = 16)
{
    // With x and y below 10 a value can be read digit by digit: 112 is the sample at z = 1, y = 1,
    // x = 2. A moved sample thus tells where it came from.
    auto a = std::make_unique<lumoAcquisition>();
    a->setDimensions(0, dx);
    a->setDimensions(1, dy);
    a->setDimensions(2, dz);
    a->setBitsAllocated(bits);
    for (unsigned short r = 0; r < 3; ++r) {
        // All three origin components get the same value, so a test sets the sign seen along the
        // slice axis whichever patient axis that is.
        a->setOrigin(r, originAxisValue);
        for (unsigned short c = 0; c < 3; ++c)
            a->setDirCos(r, c, rows[r][c]);
    }
    a->setPixelSpacing(0, 0.7);
    a->setPixelSpacing(1, 0.7);
    // The slice spacing differs from the 0.7 in the plane, so a spacing that moves with its axis
    // can be recognised.
    a->setPixelSpacing(2, 1.2);
    // A depth of 0 stands for a single 2-D image, which still has one slice of samples.
    const int n = dx * dy * (dz ? dz : 1);
    const int bytes = bits == 8 ? n : 2 * n;
    // Allocated in words: the byte count is rounded up, with one word to spare. An 8-bit volume of
    // 3 x 2 x 2 has 12 bytes and gets 7 words. The parentheses set them to zero.
    unsigned short* buffer = new unsigned short[(bytes + 1) / 2 + 1]();
    unsigned char* b8 = reinterpret_cast<unsigned char*>(buffer);
    for (int z = 0; z < (dz ? dz : 1); ++z)
        for (int y = 0; y < dy; ++y)
            for (int x = 0; x < dx; ++x) {
                // x runs fastest, then y, then z. In a 3 x 2 x 2 volume, sample (2, 1, 1) is at 2
                // + 3 * (1 + 2 * 1) = 11, the last of 12.
                const int i = x + dx * (y + dy * z);
                if (bits == 8)
                    b8[i] = static_cast<unsigned char>(100 * z + 10 * y + x);
                else
                    buffer[i] = static_cast<unsigned short>(100 * z + 10 * y + x);
            }
    a->setImageBuffer(buffer);
    // The size is in bytes, not samples: 24 for a 16-bit volume of 3 x 2 x 2.
    a->setImageBufferSize(bytes);
    return a;
}

// Uses the volume's current dimensions, so after a permutation the coordinates are those of the
// new axes.
int sampleAt(const lumoAcquisition& a, int x, int y, int z)
{
    const int i = x + a.getDimensions(0) * (y + a.getDimensions(1) * z);
    if (a.getBitsAllocated() == 8)
        return reinterpret_cast<const unsigned char*>(a.getImageBuffer())[i];
    return a.getImageBuffer()[i];
}

// Runs the reorientation, expects it to report success and returns what it printed, so that a test
// can check the log as well as the volume.
std::string reorient(lumoAcquisition* a)
{
    bool ok = false;
    const std::string out = captureStdout([&] { ok = reorientVolumeToLPS(a); });
    EXPECT_TRUE(ok);
    return out;
}

} // namespace

TEST(ModelReorientation, VolumeInOrderIsLeftAlone)
{
    const double rows[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    auto a = volume(3, 2, 2, rows);
    // The code is 16 * a + 4 * b + c, where a, b and c are the patient axes (0 to 2) that the
    // three rows follow. In order this is 16 * 0 + 4 * 1 + 2 = 6.
    EXPECT_EQ(reorient(a.get()), "Reorient the samples in LPS-reference ...\ncode = 6\n");
    EXPECT_EQ(sampleAt(*a, 2, 1, 1), 112);
    EXPECT_DOUBLE_EQ(a->getPixelSpacing(0), 0.7); // full precision kept
}

TEST(ModelReorientation, MirrorsFlipRowsAndSamples)
{
    {
        const double rows[3][3] = { { -1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
        auto a = volume(3, 2, 2, rows);
        // The code stays 6 although row X points the other way: it depends on the axis a row
        // follows, not on its sign.
        EXPECT_EQ(reorient(a.get()), "Reorient the samples in LPS-reference ...\ncode = 6\n");
        // Column 0 now holds what was column 2, hence 112 from old (2, 1, 1).
        EXPECT_EQ(sampleAt(*a, 0, 1, 1), 112);
        EXPECT_EQ(sampleAt(*a, 2, 0, 0), 0);
        EXPECT_DOUBLE_EQ(a->getDirCos(0, 0), 1);
        // Flipping a row negates its zeros too. The sign bit has to be tested because -0 compares
        // equal to 0.
        EXPECT_TRUE(std::signbit(a->getDirCos(0, 1))); // -0
    }
    {
        const double rows[3][3] = { { 1, 0, 0 }, { 0, -1, 0 }, { 0, 0, 1 } };
        auto a = volume(3, 3, 1, rows);
        reorient(a.get());
        // New row 0 is old row 2, so x = 1 gives 21; the middle row of three stays in place and
        // keeps 11.
        EXPECT_EQ(sampleAt(*a, 1, 0, 0), 21);
        EXPECT_EQ(sampleAt(*a, 1, 1, 0), 11);
    }
    struct ZCase
    {
        double origin;
        bool mirrored;
    };
    // Row Z is mirrored only when the origin lies on the positive side.
    for (ZCase c : { ZCase{ 5.0, true }, ZCase{ 0.0, false }, ZCase{ -5.0, false } }) {
        SCOPED_TRACE(c.origin);
        const double rows[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, -1 } };
        auto a = volume(2, 2, 3, rows, c.origin);
        reorient(a.get());
        // With three slices, mirroring brings old slice 2 to the front, so its first sample reads
        // 200. Without it the row also keeps its -1.
        EXPECT_EQ(sampleAt(*a, 0, 0, 0), c.mirrored ? 200 : 0);
        EXPECT_DOUBLE_EQ(a->getDirCos(2, 2), c.mirrored ? 1 : -1);
    }
    {
        // A dimension of 1 along a mirrored axis: the row flips, nothing moves.
        const double rows[3][3] = { { -1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
        auto a = volume(1, 2, 2, rows);
        reorient(a.get());
        EXPECT_DOUBLE_EQ(a->getDirCos(0, 0), 1);
        // Old (0, 1, 1) is 110: with a single column, mirroring x has nothing to exchange.
        EXPECT_EQ(sampleAt(*a, 0, 1, 1), 110);
    }
}

TEST(ModelReorientation, PermutationsFollowTheDominantAxes)
{
    // The label has a letter for each old axis, L for x, P for y and S for z, while source runs
    // the other way, from new axis to old. For PSL, the new x is old axis 2, the new y old axis 0
    // and the new z old axis 1.
    struct Case
    {
        double rows[3][3];
        int code;
        const char* label;
        int source[3]; // old axis of each new axis
    };
    const Case cases[] = {
        { { { 1, 0, 0 }, { 0, 0, 1 }, { 0, 1, 0 } }, 9, "LSP", { 0, 2, 1 } },
        { { { 0, 1, 0 }, { 1, 0, 0 }, { 0, 0, 1 } }, 18, "PLS", { 1, 0, 2 } },
        { { { 0, 1, 0 }, { 0, 0, 1 }, { 1, 0, 0 } }, 24, "PSL", { 2, 0, 1 } },
        { { { 0, 0, 1 }, { 1, 0, 0 }, { 0, 1, 0 } }, 33, "SLP", { 1, 2, 0 } },
        { { { 0, 0, 1 }, { 0, 1, 0 }, { 1, 0, 0 } }, 36, "SPL", { 2, 1, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Three different sizes, so a dimension that ends up on the wrong axis is noticed. PSL
        // turns 4, 3, 2 into 2, 4, 3.
        const int d[3] = { 4, 3, 2 };
        auto a = volume(d[0], d[1], d[2], c.rows);
        const std::string out = reorient(a.get());
        EXPECT_TRUE(hasLine(out, "code = " + std::to_string(c.code))) << out;
        EXPECT_TRUE(hasLine(out, c.label)) << out;
        for (unsigned short k = 0; k < 3; ++k) {
            EXPECT_EQ(a->getDimensions(k), d[c.source[k]]);
            for (unsigned short col = 0; col < 3; ++col)
                EXPECT_DOUBLE_EQ(a->getDirCos(k, col), c.rows[c.source[k]][col]);
        }
        // Every new sample is the old one at the permuted position.
        for (int k = 0; k < a->getDimensions(2); ++k)
            for (int j = 0; j < a->getDimensions(1); ++j)
                for (int i = 0; i < a->getDimensions(0); ++i) {
                    // Maps a new position back to the old one. For PSL, new (1, 3, 2) is old x =
                    // 3, y = 2, z = 1, so 123 is expected there.
                    int old[3];
                    old[c.source[0]] = i;
                    old[c.source[1]] = j;
                    old[c.source[2]] = k;
                    ASSERT_EQ(sampleAt(*a, i, j, k), 100 * old[2] + 10 * old[1] + old[0]);
                }
    }
}

TEST(ModelReorientation, PermutedSpacingIsRoundedToSinglePrecision)
{
    const double rows[3][3] = { { 0, 1, 0 }, { 1, 0, 0 }, { 0, 0, 1 } };
    auto a = volume(2, 2, 2, rows);
    const std::string out = reorient(a.get());
    // Compared exactly, since 0.699999988079071 is 0.7 after a round trip through float. A volume
    // that needs no permutation keeps the double 0.7.
    EXPECT_EQ(a->getPixelSpacing(0), 0.699999988079071);
    EXPECT_EQ(a->getPixelSpacing(2), 1.2000000476837158);
    EXPECT_TRUE(hasLine(out, "reorientX: (1,0,0)")) << out;
    EXPECT_TRUE(hasLine(out, "reorientY: (0,1,0)"));
    EXPECT_TRUE(hasLine(out, "reorientZ: (0,0,1)"));
    // The log shows 0.7 and 1.2, so the rounding can be seen in the stored values but not in this
    // line.
    EXPECT_TRUE(hasLine(out, "reorientSpacings: (0.7,0.7,1.2)"));
    EXPECT_TRUE(hasLine(out, "reorientDims: (2,2,2)"));
}

TEST(ModelReorientation, SagittalStackOfTheExample)
{
    // The rows follow +y, -z and -x, which gives 16 * 1 + 4 * 2 + 0 = 24. The new x comes from the
    // old slices, the new y from the old columns and the new z from the old rows, mirrored.
    const double rows[3][3] = { { 0, 1, 0 }, { 0, 0, -1 }, { -1, 0, 0 } };
    for (double originX : { 30.0, -30.0 }) {
        SCOPED_TRACE(originX);
        auto a = volume(3, 2, 2, rows, originX);
        const std::string out = reorient(a.get());
        EXPECT_TRUE(hasLine(out, "code = 24")) << out;
        EXPECT_EQ(a->getDimensions(0), 2);
        EXPECT_EQ(a->getDimensions(1), 3);
        EXPECT_EQ(a->getDimensions(2), 2);
        EXPECT_DOUBLE_EQ(a->getDirCos(1, 1), 1);
        EXPECT_DOUBLE_EQ(a->getDirCos(2, 2), 1);
        // The old slice axis points to -x and is mirrored for a positive origin only, so the sign
        // of the new first row depends on originX.
        EXPECT_DOUBLE_EQ(a->getDirCos(0, 0), originX > 0 ? 1 : -1);
        // New (i, j, k) = old (x j, y mirrored 1 - k, z i or mirrored 1 - i).
        const int oldZ = originX > 0 ? 1 : 0;
        // New (0, 2, 0) is old x = 2 and y = 1 - 0 = 1, with z = 1 when mirrored and 0 when not:
        // 112 or 12.
        EXPECT_EQ(sampleAt(*a, 0, 2, 0), 100 * oldZ + 10 * 1 + 2);
    }
}

TEST(ModelReorientation, TiesAndFlatVolumes)
{
    {
        // (-0.7071, -0.7071, 0) falls to z and is not mirrored.
        const double rows[3][3] = { { -0.7071, -0.7071, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
        auto a = volume(2, 2, 1, rows);
        const std::string out = reorient(a.get());
        EXPECT_TRUE(hasLine(out, "code = 38")) << out; // 16*2 + 4*1 + 2: outside the table
        // Two rows claim z, so no permutation matches; the row keeps its values and the samples
        // stay put.
        EXPECT_DOUBLE_EQ(a->getDirCos(0, 0), -0.7071);
        EXPECT_EQ(sampleAt(*a, 1, 1, 0), 11);
        EXPECT_EQ(a->getDimensions(0), 2); // left unpermuted
    }
    {
        // (0.6, 0.1, -0.6) falls to z and is mirrored (third component negative).
        const double rows[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0.6, 0.1, -0.6 } };
        auto a = volume(2, 2, 2, rows, 1.0);
        reorient(a.get());
        // The tie between x and z goes to z, so the code is 6 and no axes are exchanged. The
        // positive origin then allows the mirror, which negates the whole row and turns -0.6 into
        // 0.6.
        EXPECT_DOUBLE_EQ(a->getDirCos(2, 2), 0.6);
        EXPECT_EQ(sampleAt(*a, 0, 0, 0), 100);
    }
    {
        // A single 2-D image (depth 0): mirrors move nothing, a permutation
        // moves the zero depth to the new axis.
        const double rows[3][3] = { { 0, 1, 0 }, { 0, 0, -1 }, { -1, 0, 0 } };
        auto a = volume(3, 2, 0, rows, 10.0);
        reorient(a.get());
        // The old slice axis becomes the new x, so the depth of 0 goes there, and the 3 columns
        // and 2 rows become the new y and z.
        EXPECT_EQ(a->getDimensions(0), 0);
        EXPECT_EQ(a->getDimensions(1), 3);
        EXPECT_EQ(a->getDimensions(2), 2);
    }
}

TEST(ModelReorientation, EightBitSamplesMoveByteByByte)
{
    const double rows[3][3] = { { -1, 0, 0 }, { 0, 0, 1 }, { 0, 1, 0 } };
    // At 8 bits two samples share each word of the buffer, so moving whole words would carry
    // neighbours along.
    auto a = volume(3, 2, 2, rows, 1.0, 8);
    // Combines a mirror with an exchange of y and z: new (0, 0, 0) is old (2, 0, 0) = 2, and new
    // (0, 1, 0) is old (2, 0, 1) = 102.
    reorient(a.get());
    EXPECT_EQ(a->getDimensions(1), 2);
    // New (i, j, k) = old (x mirrored 2 - i, y k, z j).
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(sampleAt(*a, i, j, k), 100 * j + 10 * k + (2 - i));
}
