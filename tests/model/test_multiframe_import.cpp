// Multi-frame (enhanced) CT and MR files: their frames are the slices of one
// series, opened as the classic series of the same slices is.
#include "ModelTestSupport.h"

#include "model/lumoDiffAcquisition.h"
#include "samples/DicomFixtureBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <filesystem>
#include <sstream>

using namespace fixtures;
using namespace modeltest;

namespace {

// Outcome of one import. The record stays null when the import throws, so a caller has to look at
// error before it dereferences record. The gaps are kept as text so that two imports can be
// compared with one string equality.
struct Imported
{
    std::string error;
    std::unique_ptr<lumoAcquisitionAbstract> record;
    std::string gaps; // after:distance/expected of each
};

// Runs the import with its console output swallowed and turns a std::runtime_error into text, so
// that a refusal can be compared like any other result. An exception of another type is not turned
// into text and goes on to the caller.
Imported importWithGaps(const std::string& path)
{
    Imported r;
    std::vector<lumoSliceGap> gaps;
    // The capture starts before the try block and ends after the catch, so it is closed on success
    // and on refusal alike. GoogleTest allows one stdout capture at a time, and one left open
    // would break the next import.
    testing::internal::CaptureStdout();
    try {
        // The raw pointer returned goes straight into the unique_ptr, which deletes it with the
        // Imported. The gaps come back through the second argument.
        r.record.reset(importAcquisition(path, &gaps));
    } catch (const std::runtime_error& e) {
        r.error = e.what();
    }
    testing::internal::GetCapturedStdout();
    for (const lumoSliceGap& g : gaps) {
        char text[64];
        // A gap with after 2, distance 4 and expected 2 becomes "2:4.00/2.00;". Two decimals mean
        // that differences well below 0.01 do not make two gap lists unequal.
        std::snprintf(text, sizeof text, "%u:%.2f/%.2f;", g.after, g.distance, g.expected);
        r.gaps += text;
    }
    return r;
}

// The geometry, pixel format, values and texts of a record, exactly (the
// path aside).
template <class A> void common(std::ostringstream& o, const A& a)
{
    // Hexfloat prints a floating-point value without rounding, so equal text means equal values,
    // and even 0 and -0 come out different. The setting stays on the stream, so it also covers
    // what geometry() appends after this function returns.
    o << std::hexfloat << a.getAcquisitionType() << '|' << a.getModality() << '|';
    for (unsigned short i = 0; i < 3; ++i) {
        o << a.getDimensions(i) << ',' << a.getPixelSpacing(i) << ',' << a.getOrigin(i) << '|';
        for (unsigned short j = 0; j < 3; ++j)
            o << a.getDirCos(i, j) << ',';
    }
    o << '|' << a.getBitsAllocated() << ',' << a.getPixelRepresentation() << '|' << a.getRescaleSlope() << ','
      << a.getRescaleIntercept() << '|' << a.getUmin() << ',' << a.getUmax() << '|' << a.getSeriesDescription() << '|'
      << a.getPatientID();
}

// Writes a record as one line of text whose equality stands for equal geometry. The record's class
// picks the branch; a record of neither class yields an empty string.
std::string geometry(const lumoAcquisitionAbstract& record)
{
    std::ostringstream o;
    if (const auto* a = dynamic_cast<const lumoAcquisition*>(&record)) {
        common(o, *a);
        o << '|' << a->getNegativeIntensityShift() << '|' << a->getSliceTilt();
    } else if (const auto* d = dynamic_cast<const lumoDiffAcquisition*>(&record)) {
        common(o, *d);
        // The fourth dimension counts the volumes, and each adds its b-value and gradient in
        // stored order. Two records with the same volumes in another order therefore differ here.
        for (unsigned short v = 0; v < d->getDimensions(3); ++v) {
            float g[3];
            d->getGradientOrientation(v, g[0], g[1], g[2]);
            o << "|b " << d->getBValue(v) << " g " << g[0] << ',' << g[1] << ',' << g[2];
        }
    }
    return o.str();
}

// Flattens the samples of either record class into one byte vector, in storage order, so that
// 8-bit and 16-bit images are compared in the same way.
std::vector<uint8_t> bytes(const lumoAcquisitionAbstract& record)
{
    std::vector<uint8_t> out;
    // The count n is in bytes, not in words: the pointer is cast to bytes before n is added to it.
    auto add = [&out](const unsigned short* words, size_t n) {
        const auto* b = reinterpret_cast<const uint8_t*>(words);
        out.insert(out.end(), b, b + n);
    };
    // The size_t cast on the first factor makes the whole product size_t, so large dimensions do
    // not overflow an int. A plain volume uses its own sample size, while a diffusion record is
    // read as 2 bytes per sample and its volumes are joined one after the other.
    if (const auto* a = dynamic_cast<const lumoAcquisition*>(&record))
        add(a->getImageBuffer(),
            size_t(a->getDimensions(0)) * a->getDimensions(1) * a->getDimensions(2) * a->getBytesPerSample());
    else if (const auto* d = dynamic_cast<const lumoDiffAcquisition*>(&record))
        for (unsigned short v = 0; v < d->getDimensions(3); ++v)
            add(d->getImageBuffer(v), size_t(d->getDimensions(0)) * d->getDimensions(1) * d->getDimensions(2) * 2);
    return out;
}

// Five slices of 3 columns x 4 rows (samples: slice x 100 + pixel), slice i
// at first + i x step along `along`.
std::vector<DicomImageSpec> stack(const std::string& modality, const std::array<double, 6>& orientation,
                                  const std::array<double, 3>& first, const std::array<double, 3>& along,
                                  const std::vector<double>& at)
{
    // The number of slices follows from the length of `at`; each has 4 rows and 3 columns, unequal
    // so that swapped dimensions would show.
    std::vector<DicomImageSpec> specs = makeSeries(modality, static_cast<int>(at.size()), 4, 3);
    for (size_t i = 0; i < at.size(); ++i) {
        DicomImageSpec& s = specs[i];
        s.orientation = orientation;
        // The entries of `at` are distances in mm, not indices, which lets a case leave out,
        // repeat or shuffle slices. With first {0, 10, 0}, along y and at {4, 0, 2, 6, 8}, the
        // slices lie at y = 14, 10, 12, 16 and 18.
        s.position = std::array<double, 3>{first[0] + at[i] * along[0], first[1] + at[i] * along[1],
                                           first[2] + at[i] * along[2]};
        // Slice Location is left out so that it cannot contradict the position just set.
        s.sliceLocation.reset();
        // Row and column spacing differ, so a reader that swaps the two gives another geometry.
        s.pixelSpacing = std::array<double, 2>{0.5, 0.75};
        // The thickness equals the 1.5 mm step of `even` but not the 2 mm steps of `back` and
        // `six`, so in those cases thickness and slice distance are not interchangeable.
        s.sliceThickness = 1.5;
        s.seriesDescription = "volume";
        if (modality == "CT") {
            s.rescaleIntercept = "-1024";
            s.rescaleSlope = "1";
        }
    }
    return specs;
}

// Works on its own copy, taken by value, and returns it, so it can wrap a stack() call inside the
// table of cases.
std::vector<DicomImageSpec> eightBit(std::vector<DicomImageSpec> specs)
{
    for (DicomImageSpec& s : specs) {
        s.bitsAllocated = s.bitsStored = 8;
        // The high bit is counted from 0, so it is one less than the 8 bits stored.
        s.highBit = 7;
    }
    return specs;
}

} // namespace

// Each file holds the slices of a classic series as frames, as scanners
// write them: the record, its samples and the uneven steps told are those of
// the classic series, whichever way the frames run, whatever the sign of
// their positions, with the macros shared or per frame, with rescale values
// of their own, in implicit VR with sequences of explicit length. A file
// that no series could be is refused, saying what is wrong with it.
TEST(ModelMultiFrame, FramesOpenAsTheClassicSeriesOfTheSameSlicesOrAreRefused)
{
    // The first three numbers are the direction along a row, the last three the direction down a
    // column. Their cross product is the slice normal: +z for axial, -z for axialUp, -x for
    // sagittal and +y for coronal. Sagittal frames that step towards +x therefore run against
    // their normal.
    const std::array<double, 6> axial{1, 0, 0, 0, 1, 0}, axialUp{1, 0, 0, 0, -1, 0}, sagittal{0, 1, 0, 0, 0, -1},
        coronal{1, 0, 0, 0, 0, -1};
    const std::array<double, 3> x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    // Distances in mm along the stacking axis: `even` goes forward by 1.5, `back` goes backward by
    // 2, and `six` goes forward by 2 for the cases that need six frames.
    const std::vector<double> even{0, 1.5, 3, 4.5, 6}, back{0, -2, -4, -6, -8}, six{0, 2, 4, 6, 8, 10};
    MultiFrameLayout shared, perFrame, stated, ownRescale, twoStacks;
    perFrame.sharedOrientation = perFrame.sharedMeasures = perFrame.sharedRescale = false;
    // The stated spacing agrees with the 1.5 mm step of `even`, the list it is used with.
    stated.spacingBetweenSlices = 1.5;
    ownRescale.sharedRescale = false;
    // One ID for each of six frames: the first three form one stack, the last three another.
    twoStacks.stackIDs = {"1", "1", "1", "2", "2", "2"};
    MultiFrameLayout beyondDouble;
    // The position is given as text because a double cannot hold 1e400. The empty first entry
    // leaves frame 1 with its ordinary position, so the refusal is expected to name frame 2.
    beyondDouble.positionTexts = {"", "0\\0\\1e400"};
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();

    // Slices of `slices` changed by `change` (slice index, slice).
    auto changed = [](std::vector<DicomImageSpec> slices, const std::function<void(size_t, DicomImageSpec&)>& change) {
        // The slices were passed by value, so a change made here touches no other case.
        for (size_t i = 0; i < slices.size(); ++i)
            change(i, slices[i]);
        return slices;
    };
    // Puts all six frames at the same position p. Every frame is then wrong in the same way, and
    // the expected message names the first.
    auto at = [&](const std::array<double, 3>& p) {
        return changed(stack("CT", axial, {0, 0, 0}, z, six), [p](size_t, DicomImageSpec& s) { s.position = p; });
    };
    auto spacing = [&](double v) {
        return changed(stack("CT", axial, {0, 0, 0}, z, six), [v](size_t, DicomImageSpec& s) {
            s.pixelSpacing = std::array<double, 2>{v, v};
        });
    };
    // Gives the first slice a Number of Frames of the case's choosing while the pixel data still
    // comes from six slices, so the stated count and the data disagree.
    auto frameCount = [&](const std::string& count) {
        return changed(stack("CT", axial, {0, 0, 0}, z, six), [count](size_t i, DicomImageSpec& s) {
            if (i == 0)
                s.extra.push_back({0x0028, 0x0008, "IS", count});
        });
    };
    // Frames 4 to 6 get the given rescale values, while frames 1 to 3 keep the slope 1 and
    // intercept -1024 from stack(). The lambda copies only the pointers, which is enough because
    // the callers pass string literals.
    auto ctRescale = [&](const char* slope, const char* intercept) {
        return changed(stack("CT", axial, {0, 0, 0}, z, six), [=](size_t i, DicomImageSpec& s) {
            if (i >= 3) {
                s.rescaleSlope = slope;
                s.rescaleIntercept = intercept;
            }
        });
    };
    // Frames 1, 3 and 5 have slope 1 and frames 2, 4 and 6 slope 0.5, so neighbouring slices never
    // share a step.
    auto petRescale = changed(stack("PT", axial, {0, 0, 0}, z, six), [](size_t i, DicomImageSpec& s) {
        s.rescaleSlope = i % 2 ? "0.5" : "1";
        s.rescaleIntercept = "0";
    });
    // MR frames stored head to feet (the upper ones first), each with rescale
    // values of its own.
    auto mrRescale = [&](const std::function<void(size_t, DicomImageSpec&)>& rescale) {
        // The positions run z = 10, 8, 6, 4, 2, 0, so the frames with index below 3 are the upper
        // ones.
        return changed(stack("MR", axial, {0, 0, 10}, z, {0, -2, -4, -6, -8, -10}), rescale);
    };
    // A file of its own and its twin (the same content in another form).
    typedef std::function<std::string(const std::string& dir)> Write; // returns the twin's path
    // The flag is captured by value because the returned Write runs later, in the loop over the
    // cases, when this call has long ended.
    auto diffusion = [](bool explicitLengths) {
        return Write([explicitLengths](const std::string& dir) {
            DicomDiffusionSpec d = makeDiffusionSpec(3, 4, 3, 2);
            // A unit vector (0.36 + 0.64 = 1) with unequal components and a negative one, so that
            // a lost sign or swapped axes in one of the two forms would show in geometry().
            d.perVolume[2].gradient = std::array<double, 3>{0.6, 0.0, -0.8};
            d.frameOrder = volumeByVolumeOrder(3, 4);
            // The twin is written first because the file under test is made from it. It lies
            // outside the "file" folder, which must hold just the one file.
            writeDiffusion(dir + "/twin.dcm", d);
            if (explicitLengths)
                writeExplicitLengths(dir + "/twin.dcm", dir + "/file/frames.dcm", true);
            else
                reencode(dir + "/twin.dcm", dir + "/file/frames.dcm", Syntax::ImplicitLittle);
            return dir + "/twin.dcm";
        });
    };
    // Captures by reference: the orientation, axis and layout it uses are locals of the test and
    // still exist when the loop calls it. The intermediate explicit.dcm is kept out of the "file"
    // folder, since importing that folder would otherwise find two files.
    auto implicitCT = Write([&](const std::string& dir) {
        const std::vector<DicomImageSpec> slices = stack("CT", coronal, {0, 10, 0}, y, {4, 0, 2, 6, 8});
        writeSeries(dir + "/classic", slices);
        writeMultiFrame(dir + "/explicit.dcm", slices, perFrame);
        writeExplicitLengths(dir + "/explicit.dcm", dir + "/file/frames.dcm", true);
        return dir + "/classic";
    });

    // A row takes one of two forms: slices with a layout, from which the loop writes both files,
    // or a Write that makes its own, with slices and layout left empty. A row with a refusal is
    // compared by its message and needs no readable twin.
    struct Case
    {
        // The defaults let a row stop after its layout, which then means: no refusal expected,
        // files written by the loop, folder import tested too.
        Case(std::string n, std::vector<DicomImageSpec> s, MultiFrameLayout l, std::string r = "", Write w = {},
             bool f = true)
            : name(std::move(n)), slices(std::move(s)), layout(l), refusal(std::move(r)), write(std::move(w)), folder(f)
        {}
        std::string name;
        std::vector<DicomImageSpec> slices; // in the order of the frames
        MultiFrameLayout layout;
        std::string refusal; // the sentence the import ends with instead
        Write write;         // a file and twin of its own
        bool folder;         // the folder that holds the file opens as the file
    };
    // The messages are put together as kPosition, the offending value, then the rule. kPosition
    // ends with the opening quote and each rule starts with the closing one, so a row supplies
    // just the value, as in "0\\inf\\0".
    const std::string kPosition = "Image Position (Patient) (0020,0032) \"";
    const std::string kPositionRule = "\": a position is three finite numbers of at most 1000000 mm!";
    const std::string kSpacingRule = "\": a pixel spacing is two numbers above 0.0001 mm and at most 10000 mm!";
    // Rows without a refusal must match their twin. The one with a missing frame, at 0, 2, 4, 8,
    // 10, 12, steps 4 mm once where the other steps are 2, and the one with a repeated frame has
    // two slices at 0. The refused rows follow, with frames numbered from 1 in their messages.
    const Case cases[] = {
        {"sagittal MR, frames right to left", stack("MR", sagittal, {-30, 0, 0}, x, even), shared},
        {"sagittal MR, right to left, Spacing Between Slices", stack("MR", sagittal, {-30, 0, 0}, x, even), stated},
        {"sagittal MR, left to right", stack("MR", sagittal, {36, 0, 0}, x, back), perFrame},
        {"axial CT, head to feet", stack("CT", axial, {0, 0, 60}, z, back), shared},
        {"axial CT, rows to the front, below z = 0", stack("CT", axialUp, {0, 0, -1}, z, back), perFrame},
        {"axial MR, rows to the front, below z = 0", stack("MR", axialUp, {0, 0, -1}, z, back), shared},
        {"axial MR, rows to the front, above z = 0", stack("MR", axialUp, {0, 0, 59}, z, back), shared},
        {"coronal CT, frames out of order", stack("CT", coronal, {0, 10, 0}, y, {4, 0, 2, 6, 8}), perFrame},
        {"8-bit coronal MR, frames out of order", eightBit(stack("MR", coronal, {0, -10, 0}, y, {6, 2, 0, 8, 4})),
         shared},
        {"axial CT, one frame missing", stack("CT", axial, {0, 0, 0}, z, {0, 2, 4, 8, 10, 12}), shared},
        {"axial MR, first frame repeated", stack("MR", axial, {0, 0, 0}, z, {0, 0, 2, 4, 6}), shared},
        {"one frame, as a single image", stack("CT", axialUp, {3, 4, 5}, z, {0}), shared},
        // Rescale values of each frame's own, put on one common step.
        {"CT, upper frames at slope 2", ctRescale("2", "-1024"), ownRescale},
        {"CT, upper frames at intercept -1000", ctRescale("1", "-1000"), ownRescale},
        {"PET, every other frame at slope 0.5", petRescale, ownRescale},
        {"MR, upper frames at slope 2",
         mrRescale([](size_t i, DicomImageSpec& s) { s.rescaleSlope = i < 3 ? "2" : "1"; }), ownRescale},
        {"MR, an intercept of each frame's own", mrRescale([](size_t i, DicomImageSpec& s) {
             s.rescaleSlope = "1";
             // The index is cast to int because -100 times an unsigned size_t would wrap round.
             // The six intercepts are 50, -50, -150, -250, -350 and -450.
             s.rescaleIntercept = std::to_string(-100 * int(i) + 50);
         }),
         ownRescale},
        {"implicit VR CT, sequences of explicit length", {}, {}, "", implicitCT},
        {"implicit VR diffusion MR, sequences of explicit length", {}, {}, "", diffusion(true), false},
        {"implicit VR diffusion MR, delimited sequences", {}, {}, "", diffusion(false), false},
        {"no frame with a position: the Pixel Measures kept",
         changed(stack("CT", axial, {0, 0, 0}, z, even), [](size_t, DicomImageSpec& s) { s.position.reset(); }),
         shared},
        // Geometry no scanner gives.
        {"every frame at a NaN position", at({nan, 0, 0}), shared,
         "Frame 1 has " + kPosition + "nan\\0\\0" + kPositionRule},
        {"every frame at an infinite position", at({0, inf, 0}), shared,
         "Frame 1 has " + kPosition + "0\\inf\\0" + kPositionRule},
        {"every frame at 1e308", at({0, 0, 1e308}), shared,
         "Frame 1 has " + kPosition + "0\\0\\1e+308" + kPositionRule},
        {"frames 1e307 apart", stack("CT", axial, {0, 0, 0}, z, {0, 1e307, 2e307}), shared,
         "Frame 2 has " + kPosition + "0\\0\\1e+307" + kPositionRule},
        {"a position beyond a double", stack("CT", axial, {0, 0, 0}, z, six), beyondDouble,
         "Frame 2 has " + kPosition + "0\\0\\1e400" + kPositionRule},
        {"one frame at a NaN position",
         changed(stack("CT", axial, {0, 0, 0}, z, six),
                 [nan](size_t i, DicomImageSpec& s) {
                     // Index 3 is frame 4 in the message. Its x and z keep the values of the
                     // stack, 0 and 3 x 2 = 6, so y alone is at fault.
                     if (i == 3)
                         s.position = std::array<double, 3>{0, nan, 6};
                 }),
         shared, "Frame 4 has " + kPosition + "0\\nan\\6" + kPositionRule},
        {"Pixel Spacing NaN", spacing(nan), shared, "Frame 1 has Pixel Spacing (0028,0030) \"nan\\nan" + kSpacingRule},
        {"Pixel Spacing infinite", spacing(inf), shared,
         "Frame 1 has Pixel Spacing (0028,0030) \"inf\\inf" + kSpacingRule},
        {"Pixel Spacing 0", spacing(0), shared, "Frame 1 has Pixel Spacing (0028,0030) \"0\\0" + kSpacingRule},
        {"Pixel Spacing 1e-300", spacing(1e-300), shared,
         "Frame 1 has Pixel Spacing (0028,0030) \"1e-300\\1e-300" + kSpacingRule},
        {"Pixel Spacing 1e30", spacing(1e30), perFrame,
         "Frame 1 has Pixel Spacing (0028,0030) \"1e+30\\1e+30" + kSpacingRule},
        {"pixel spacing differing between frames",
         changed(stack("CT", axial, {0, 0, 0}, z, six),
                 [](size_t i, DicomImageSpec& s) {
                     // Frame 1 alone has the other spacing, so the first pair that differs, and
                     // the one the message names, is frames 1 and 2.
                     s.pixelSpacing = i == 0 ? std::array<double, 2>{1, 1} : std::array<double, 2>{0.5, 0.5};
                 }),
         perFrame,
         "The frames differ in pixel spacing: 1\\1 mm in frame 1, 0.5\\0.5 mm in frame 2: a volume has one pixel "
         "spacing!"},
        {"one frame without a position",
         changed(stack("CT", axial, {0, 0, 0}, z, six),
                 [](size_t i, DicomImageSpec& s) {
                     if (i == 2)
                         s.position.reset();
                 }),
         shared, "Frame 3 of 6 has no Plane Position Sequence (0020,9113): where it lies in the volume is unknown!"},
        {"the last frames without a position",
         changed(stack("CT", axial, {0, 0, 0}, z, six),
                 [](size_t i, DicomImageSpec& s) {
                     // Three frames in a row lack a position, which calls for the plural message
                     // with a range, unlike the single frame of the case before.
                     if (i >= 3)
                         s.position.reset();
                 }),
         shared,
         "Frames 4 to 6 of 6 have no Plane Position Sequence (0020,9113): where they lie in the volume is "
         "unknown!"},
        {"Number of Frames 0", frameCount("0"), shared,
         "Number of Frames (0028,0008) is \"0\", but the Pixel Data holds 6 frames!"},
        {"Number of Frames -5", frameCount("-5"), shared,
         "Number of Frames (0028,0008) is \"-5\", but the Pixel Data holds 6 frames!"},
        {"Number of Frames abc", frameCount("abc"), shared,
         "Number of Frames (0028,0008) is \"abc\", but the Pixel Data holds 6 frames!"},
        {"Number of Frames 3 for 6", frameCount("3"), shared,
         "Number of Frames (0028,0008) is \"3\", but the Pixel Data holds 6 frames!"},
        {"Number of Frames 12 for 6", frameCount("12"), shared,
         "Number of Frames (0028,0008) is \"12\", but the Pixel Data holds 6 frames!"},
        {"two stacks at the same positions", stack("CT", axial, {0, 0, 0}, z, {0, 2, 4, 0, 2, 4}), twoStacks,
         "The frames belong to 2 stacks (Stack ID \"1\" and \"2\"): a volume is read from one stack!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratchDir("multiframe_twins");
        // Made before anything is written, because the Write functions and the loop put frames.dcm
        // straight into this folder.
        std::filesystem::create_directories(dir + "/file");
        std::string twin;
        // A std::function tests false when empty, which is how a row without files of its own is
        // told apart.
        if (c.write) {
            twin = c.write(dir);
        } else {
            const std::vector<std::string> classic = writeSeries(dir + "/classic", c.slices);
            writeMultiFrame(dir + "/file/frames.dcm", c.slices, c.layout);
            // For a single slice the twin is the classic file itself, because importing a folder
            // of one file gives a volume rather than a single image.
            twin = c.slices.size() == 1 ? classic.front() : dir + "/classic";
        }
        // The twin of a refused case is not imported; the empty Imported has no error and so
        // passes the check below.
        const Imported expected = c.refusal.empty() ? importWithGaps(twin) : Imported();
        // Fatal on purpose: without a twin record the comparisons below would dereference null.
        ASSERT_EQ(expected.error, "");
        // The file, and the folder that holds it.
        for (const std::string& path : {dir + "/file/frames.dcm", dir + "/file"}) {
            SCOPED_TRACE(path);
            if (!c.folder && path == dir + "/file")
                continue;
            const Imported frames = importWithGaps(path);
            if (!c.refusal.empty()) {
                // The sentence must follow " -> ", which separates it from the name of the
                // reporting function. That name is left open here.
                EXPECT_NE(frames.error.find(" -> " + c.refusal), std::string::npos) << frames.error;
                // Checks that nothing follows the sentence by comparing the tail of the error.
                // With 120 characters of error and 80 of refusal the tail starts at 40. Should the
                // error be the shorter one, the max makes the start 0; a plain unsigned
                // subtraction would wrap and substr would throw.
                EXPECT_EQ(frames.error.substr(std::max(frames.error.size(), c.refusal.size()) - c.refusal.size()),
                          c.refusal);
                continue;
            }
            if (!frames.error.empty()) {
                // Recorded as a failure without leaving the test, so the remaining paths and cases
                // still run; the null record is skipped.
                ADD_FAILURE() << frames.error;
                continue;
            }
            if (c.slices.size() == 1 && path == dir + "/file") {
                // A folder of one file is a volume of one slice.
                const Imported folder = importWithGaps(dir + "/classic");
                // Compared with the classic folder rather than with `expected`, which was read
                // from the single file.
                EXPECT_EQ(geometry(*frames.record), geometry(*folder.record));
                continue;
            }
            EXPECT_EQ(geometry(*frames.record), geometry(*expected.record));
            // The plain == reports that the samples differ without listing them.
            EXPECT_TRUE(bytes(*frames.record) == bytes(*expected.record));
            EXPECT_EQ(frames.gaps, expected.gaps);
        }
    }
}

// What no classic series of the same slices could be is refused: frames in
// more than one plane (a localiser), and several multi-frame files of one
// series, whose frames would be taken for one slice each.
TEST(ModelMultiFrame, FilesThatAreNoOneStackAreRefused)
{
    const std::string dir = scratchDir("multiframe_refused");
    std::vector<DicomImageSpec> planes = stack("MR", {1, 0, 0, 0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 2, 4});
    // The middle frame is turned to sagittal while its neighbours stay axial, as in a localiser.
    planes[1].orientation = std::array<double, 6>{0, 1, 0, 0, 0, -1};
    MultiFrameLayout perFrame;
    // Needed for the case: one shared orientation could not describe planes that differ.
    perFrame.sharedOrientation = false;
    writeMultiFrame(dir + "/localiser.dcm", planes, perFrame);
    // The whole message is compared here, with the function name, which the table above leaves
    // open.
    EXPECT_EQ(importWithGaps(dir + "/localiser.dcm").error,
              "lumoMRIDicomProcessor::processDicomFile -> The frames of this file lie in more than one plane!");

    // Four evenly spaced slices, split below into two files of two frames. Together they would
    // make a sound volume, so the refusal is about the split and not the geometry.
    const std::vector<DicomImageSpec> slices = stack("CT", {1, 0, 0, 0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 2, 4, 6});
    std::filesystem::create_directories(dir + "/two");
    writeMultiFrame(dir + "/two/a.dcm", {slices[0], slices[1]});
    writeMultiFrame(dir + "/two/b.dcm", {slices[2], slices[3]});
    EXPECT_EQ(importWithGaps(dir + "/two").error,
              "lumoDicomProcessor::processDirectory -> The file " + dir +
                  "/two/a.dcm holds 2 frames: a series of several files can only be read from files of one frame "
                  "each!");
    // The same when no key tells the files apart (no position at the top
    // level, one Instance Number): the file is named, never a sorting rule.
    std::vector<DicomImageSpec> untold = slices;
    for (DicomImageSpec& s : untold)
        s.instanceNumber = 1;
    std::filesystem::create_directories(dir + "/untold");
    // The file written first is b.dcm, and the two hold different numbers of frames, so the
    // expected message, a.dcm with 3 frames, tells which file was picked and that the count is its
    // own.
    writeMultiFrame(dir + "/untold/b.dcm", {untold[0], untold[1]});
    writeMultiFrame(dir + "/untold/a.dcm", {untold[2], untold[3], untold[1]});
    EXPECT_EQ(importWithGaps(dir + "/untold").error,
              "lumoDicomProcessor::processDirectory -> The file " + dir +
                  "/untold/a.dcm holds 3 frames: a series of several files can only be read from files of one "
                  "frame each!");
}
