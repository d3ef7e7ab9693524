// The same image imports alike in every transfer syntax.
#include "ModelTestSupport.h"

#include "samples/DicomFixtureBuilder.h"

#include <gtest/gtest.h>

using namespace fixtures;
using namespace modeltest;

namespace {

// Checks that an image gives the same imported volume whichever transfer syntax stores it. image()
// makes a synthetic spec, which the tests write as a base file or series, import and keep as a
// Snapshot. Each entry of allReencodings() then yields a re-encoded copy of that base, and
// expectSame() compares its import with the reference. The reference comes from the importer too,
// so an error that hits every syntax alike does not show here.
struct Snapshot
{
    std::vector<uint16_t> voxels;
    int dims[3];
    double origin[3], spacing[3], dirCos[9];
    float slope, intercept;
    int umin, umax, shift;
};

Snapshot snapshot(const lumoAcquisition& a)
{
    Snapshot s;
    s.voxels = words(a);
    for (unsigned short i = 0; i < 3; ++i) {
        s.dims[i] = a.getDimensions(i);
        s.origin[i] = a.getOrigin(i);
        s.spacing[i] = a.getPixelSpacing(i);
        // The 3 x 3 cosines are flattened with i as the slower index: (1, 2) lands in entry 5.
        for (unsigned short j = 0; j < 3; ++j)
            s.dirCos[3 * i + j] = a.getDirCos(i, j);
    }
    s.slope = a.getRescaleSlope();
    s.intercept = a.getRescaleIntercept();
    s.umin = a.getUmin();
    s.umax = a.getUmax();
    s.shift = a.getNegativeIntensityShift();
    return s;
}

void expectSame(const Snapshot& a, const Snapshot& b)
{
    // Voxels must match bit for bit, so a lossy re-encoding would fail here.
    EXPECT_EQ(a.voxels, b.voxels);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.dims[i], b.dims[i]);
        EXPECT_DOUBLE_EQ(a.origin[i], b.origin[i]);
        EXPECT_DOUBLE_EQ(a.spacing[i], b.spacing[i]);
    }
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(a.dirCos[i], b.dirCos[i]);
    EXPECT_EQ(a.slope, b.slope);
    EXPECT_EQ(a.intercept, b.intercept);
    EXPECT_EQ(a.umin, b.umin);
    EXPECT_EQ(a.umax, b.umax);
    EXPECT_EQ(a.shift, b.shift);
}

DicomImageSpec image(const std::string& modality, uint16_t pixelRepresentation, uint16_t bitsStored, int seed)
{
    DicomImageSpec s;
    s.modality = modality;
    s.rows = 64;
    s.cols = 64;
    s.pixelRepresentation = pixelRepresentation;
    s.bitsStored = bitsStored;
    // The stored bits fill the low end of the word: 12 bits end at bit 11, which agrees with the
    // mask put on the pixels below.
    s.highBit = bitsStored - 1;
    s.pixels.resize(64 * 64);
    const int range = 1 << (bitsStored - 1);
    for (size_t i = 0; i < s.pixels.size(); ++i) {
        // Signed values run from -(range - 1) to range - 1, unsigned ones from 0 to 2 * range - 2.
        // Signed 12 bits with seed 2: range is 2048, so pixel 0 is 202 - 2047 = -1845, and the
        // mask keeps its low 12 bits, 2251.
        int v = int((i * 37 + seed * 101) % (2 * range - 1)) - (pixelRepresentation ? range - 1 : 0);
        s.pixels[i] = static_cast<uint16_t>(v) & static_cast<uint16_t>((1u << bitsStored) - 1);
    }
    s.rescaleIntercept = "-1024";
    s.rescaleSlope = "1";
    s.position = std::array<double, 3>{ -12.5, 30.25, 7 };
    s.pixelSpacing = std::array<double, 2>{ 0.75, 0.5 };
    return s;
}

} // namespace

TEST(ModelTransferSyntax, SingleFilesImportAlikeInEverySyntax)
{
    struct Case
    {
        const char* name;
        DicomImageSpec spec;
    };
    const Case cases[] = {
        { "ct_signed16", image("CT", 1, 16, 1) },
        { "ct_signed12", image("CT", 1, 12, 2) },
        { "mr_unsigned12", image("MR", 0, 12, 3) },
        { "pt_unsigned16", image("PT", 0, 16, 4) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratchDir(std::string("syntax_") + c.name);
        const std::string base = dir + "/explicit_little.dcm";
        writeImage(base, c.spec);
        const Snapshot reference = snapshot(*importScalar(base));
        for (Syntax syntax : allReencodings()) {
            SCOPED_TRACE(syntaxName(syntax));
            const std::string path = dir + "/" + syntaxName(syntax) + ".dcm";
            reencode(base, path, syntax);
            expectSame(snapshot(*importScalar(path)), reference);
        }
    }
}

TEST(ModelTransferSyntax, FoldersImportAlikeInEverySyntax)
{
    const std::string dir = scratchDir("syntax_folder");
    std::vector<DicomImageSpec> specs;
    for (int i = 0; i < 3; ++i) {
        // The seed differs per slice, so slices stacked in another order would change the voxels.
        DicomImageSpec s = image("CT", 1, 16, i);
        s.position = std::array<double, 3>{ 0, 0, 3.0 * i };
        s.instanceNumber = i + 1;
        specs.push_back(s);
    }
    const std::vector<std::string> files = writeSeries(dir + "/base", specs);
    const Snapshot reference = snapshot(*importScalar(dir + "/base"));
    for (Syntax syntax : allReencodings()) {
        SCOPED_TRACE(syntaxName(syntax));
        // The import takes a whole folder, so each syntax gets one of its own.
        const std::string folder = scratchDir(std::string("syntax_folder_") + syntaxName(syntax));
        for (size_t i = 0; i < files.size(); ++i)
            reencode(files[i], folder + "/s" + std::to_string(i) + ".dcm", syntax);
        expectSame(snapshot(*importScalar(folder)), reference);
    }
}
