// What a registration run leaves behind, without OpenGL: the report's name,
// text and safe writing, noise thresholds, the published matrices, the
// landmark and the column clearing of the background masking.

#include "render3dTestVolume.h"

#include "renderer/render/lumoRegistrationResult.h"
#include "tests/support/lumoTestGL.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace R = lumoRegistrationResult;

namespace {

// Row-major like the matrices below, but symmetric, so it reads the same in either storage order.
// It stands in where a test needs some matrix and its values do not matter.
const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Binary mode keeps each CR LF pair as written, so texts can be compared byte for byte. A file
// that cannot be opened gives an empty string, which then fails a comparison with a non-empty
// text.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only joins the path: neither the file nor any folder in the name is created, which the test of a
// missing folder relies on.
std::string scratch(const std::string &name) { return lumoTest::scratchDir() + "/" + name; }

} // namespace

TEST(RegistrationReport, FileNameKeepsTheReportInTheWorkingFolder)
{
    // Path separators, characters such as : * ? " < > | and control characters each become one
    // underscore, while dots stay. So "../etc/x" turns into ".._etc_x", a plain name without a
    // separator that cannot lead out of the folder. An empty id simply drops out of the name.
    struct Case
    {
        const char *id, *ref, *flt, *expected;
    } cases[] = {
        {"SAMPLE01", "CT", "MR", "SAMPLE01CTMR.reg"},
        {"", "CT", "MR", "CTMR.reg"},
        {"../etc/x", "CT", "MR", ".._etc_xCTMR.reg"},
        {"a\\b:c*d?e\"f<g>h|i", "CT", "PT", "a_b_c_d_e_f_g_h_iCTPT.reg"},
        {"tab\tnl\n", "MR", "MR", "tab_nl_MRMR.reg"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(R::reportFileName(c.id, c.ref, c.flt), c.expected) << c.id;
    // The joined name would have 400 + 2 + 2 + 4 = 408 characters. It must be cut to 255, the
    // usual limit for one file name, and the cut has to spare the extension, which fills positions
    // 251 to 254.
    const std::string longName = R::reportFileName(std::string(400, 'x'), "CT", "MR");
    EXPECT_EQ(longName.size(), 255u);
    EXPECT_EQ(longName.substr(251), ".reg");
}

TEST(RegistrationReport, NumbersUseTheStreamDefaultFormat)
{
    // The default format keeps six significant digits and drops trailing zeros. It turns to an
    // exponent below 0.0001 or from a million upwards, so 0.0001 stays plain while 1234567 becomes
    // 1.23457e+06.
    const struct
    {
        double value;
        const char *text;
    } cases[] = {{1.0, "1"}, {0.5, "0.5"}, {0.0000001, "1e-07"}, {-12.345678, "-12.3457"}, {1234567.0, "1.23457e+06"},
                 {0.0001, "0.0001"}};
    for (const auto &c : cases)
        EXPECT_EQ(R::formatNumber(c.value), c.text);
}

TEST(RegistrationReport, FourteenCrLfLinesThenTheCancelAndTheLevels)
{
    // Row-major: the translation sits at indices 3, 7 and 11, the end of each of the first three
    // rows. The tiny value at 11 shows that matrix entries follow the number format tested above.
    double forward[16] = {1, 0, 0, 2.5, 0, 1, 0, 0, 0, 0, 1, 0.0000001, 0, 0, 0, 1};
    const std::string text = R::reportText("P1", "CT", "MR", 12, -3, forward, kIdentity, false);
    // The text is compared exactly, including the space after each "Transformation:" and the blank
    // lines. The sign of the second threshold must survive as well.
    const std::string expected = "P1:CT and MR\r\n\r\nThresholds: 12 and -3\r\nAffine Transformation: \r\n"
                                 "1 0 0 2.5\r\n0 1 0 0\r\n0 0 1 1e-07\r\n0 0 0 1\r\n\r\nInverse Transformation: \r\n"
                                 "1 0 0 0\r\n0 1 0 0\r\n0 0 1 0\r\n0 0 0 1\r\n";
    EXPECT_EQ(text, expected);
    const std::string cancelled = R::reportText("", "CT", "MR", 0, 0, kIdentity, kIdentity, true);
    // Searching backwards from position 0 can match only there, so this is a test for a prefix.
    // With an empty id the first line begins with the colon.
    EXPECT_EQ(cancelled.rfind(":CT and MR\r\n", 0), 0u);
    std::istringstream lines(cancelled);
    std::string line;
    std::string last;
    int count = 0;
    // getline splits at the line feed and leaves the carriage return at the end of the line, so
    // the last line is searched for a word below and not compared whole. The final CR LF adds no
    // extra empty line: 14 lines plus the cancel line give 15.
    while (std::getline(lines, line)) {
        ++count;
        last = line;
    }
    EXPECT_EQ(count, 15);
    EXPECT_NE(last.find("cancelled"), std::string::npos);

    // One line per level after the matrices (and after the cancel line).
    std::vector<RegistrationLevel> levels(2);
    // The fields are the ending, the evaluations used and the budget. A level that used its whole
    // budget prints one number, the other endings here that ran print "used of budget".
    levels[0] = {LevelEnding::BudgetUsed, 300, 300};
    levels[1] = {LevelEnding::Converged, 154, 200};
    EXPECT_EQ(R::reportText("P1", "CT", "MR", 12, -3, forward, kIdentity, false, levels),
              expected + "Level 1 used its whole evaluation budget (300 evaluations).\r\n"
                         "Level 2 converged after 154 of 200 evaluations.\r\n");
    levels[0] = {LevelEnding::Cancelled, 12, 300};
    levels[1] = {LevelEnding::NotRun, 0, 200};
    const std::string partial = R::reportText("P1", "CT", "MR", 12, -3, forward, kIdentity, true, levels);
    // The call has the same leading arguments as the one behind the expected text, so cutting off
    // that length leaves just what the cancel and the levels add.
    EXPECT_EQ(partial.substr(expected.size()),
              "The registration was cancelled: these are the matrices reached so far.\r\n"
              "Level 1 was cancelled after 12 of 300 evaluations.\r\nLevel 2 was not run.\r\n");
}

// After the levels: the overlap of the foregrounds and the metric against
// its start, the best other optimum, and why the result is doubtful when it
// is; the search's line before the levels'.
TEST(RegistrationReport, OverlapMetricAndADoubtfulResult)
{
    // The report without any optional part. Each expectation below is this text plus the lines
    // that its own input adds.
    const std::string matrices = R::reportText("P1", "CT", "MR", 12, -3, kIdentity, kIdentity, false);
    // Begins with a space because it continues the line that gives the reason for the doubt. It
    // also brings that line's CR LF, which is why the doubtful cases below end without one.
    const char *const landmarks = " A run without landmarks ends the same way. Pick both landmarks (the same point "
                                  "on each volume), then press Register.\r\n";
    // The cases sit on both sides of each limit. An overlap of 0.85 passes and 0.84 does not; an
    // end metric equal to the start passes and a lower one does not; a rival of 1.2 against 1.5
    // passes and 1.499 does not. The rival's own line shows 1.499, but the sentence of doubt
    // rounds more coarsely and reads "1.5 against 1.5".
    const struct
    {
        double fraction, start, end, rival;
        const char *lines;
        bool doubtful;
    } cases[] = {
        {0.85, 0.9, 1.7, 0.0,
         "Foreground overlap: 85% of the smaller foreground (850 ml of 2000 ml and 1000 ml).\r\n"
         "Metric: 1.7 at the end, 0.9 at the start.\r\n",
         false},
        {0.84, 0.3, 0.6, 0.0,
         "Foreground overlap: 84% of the smaller foreground (840 ml of 2000 ml and 1000 ml).\r\n"
         "Metric: 0.6 at the end, 0.3 at the start.\r\n"
         "The result is doubtful: the foregrounds overlap by only 84% of the smaller one (under 85%).",
         true},
        {0.97, 0.5, 0.5, 0.0,
         "Foreground overlap: 97% of the smaller foreground (970 ml of 2000 ml and 1000 ml).\r\n"
         "Metric: 0.5 at the end, 0.5 at the start.\r\n",
         false},
        {0.97, 0.6, 0.5, 0.0,
         "Foreground overlap: 97% of the smaller foreground (970 ml of 2000 ml and 1000 ml).\r\n"
         "Metric: 0.5 at the end, 0.6 at the start.\r\n"
         "The result is doubtful: the metric (0.5) is lower than at the start (0.6).",
         true},
        {0.97, 0.4, 1.5, 1.2,
         "Foreground overlap: 97% of the smaller foreground (970 ml of 2000 ml and 1000 ml).\r\n"
         "Metric: 1.5 at the end, 0.4 at the start.\r\n"
         "The best other optimum, from the start turned by 180 degrees about z, scores 1.2.\r\n",
         false},
        {0.97, 0.4, 1.5, 1.499,
         "Foreground overlap: 97% of the smaller foreground (970 ml of 2000 ml and 1000 ml).\r\n"
         "Metric: 1.5 at the end, 0.4 at the start.\r\n"
         "The best other optimum, from the start turned by 180 degrees about z, scores 1.499.\r\n"
         "The result is doubtful: another optimum scores almost as high (1.5 against 1.5).",
         true},
    };
    for (const auto &c : cases) {
        RegistrationQuality q;
        q.measured = true;
        // Volumes are in cubic millimetres and printed in millilitres, a thousand to one: 2.0e6
        // becomes 2000 ml. The floating foreground is the smaller one, so the fraction refers to
        // it: 0.85 of 1.0e6 is 850 ml.
        q.referenceForeground = 2.0e6;
        q.floatingForeground = 1.0e6;
        q.overlap = c.fraction * 1.0e6;
        q.overlapFraction = c.fraction;
        q.startMetric = c.start;
        q.finalMetric = c.end;
        // A rival of 0 in the table means that there is none. The name below is set in every case,
        // so the flag alone must keep the rival's line out of the report.
        q.rival = c.rival > 0.0;
        q.rivalMetric = c.rival;
        q.rivalName = "the start turned by 180 degrees about z";
        EXPECT_EQ(R::reportText("P1", "CT", "MR", 12, -3, kIdentity, kIdentity, false, {}, q),
                  matrices + c.lines + (c.doubtful ? landmarks : ""));
    }
    // Nothing measured (a cancelled run): no such lines.
    EXPECT_EQ(R::reportText("P1", "CT", "MR", 12, -3, kIdentity, kIdentity, false, {}, RegistrationQuality()),
              matrices);
    RegistrationSearch search;
    search.run = true;
    search.starts = 28;
    search.evaluations = 1677;
    search.best = "the start shifted by (-15, 0, 30) mm";
    RegistrationLevel level;
    level.ending = LevelEnding::Converged;
    level.evaluations = 138;
    level.budget = 300;
    // The unmeasured quality adds no lines, which leaves the search line and the level line, in
    // this order although the levels come first in the argument list.
    EXPECT_EQ(
        R::reportText("P1", "CT", "MR", 12, -3, kIdentity, kIdentity, false, {level}, RegistrationQuality(), search),
        matrices + "The search tried 28 starts in 1677 evaluations; the best came from the start shifted by (-15, "
                   "0, 30) mm.\r\nLevel 1 converged after 138 of 300 evaluations.\r\n");
}

// One function says how a run ended: the status line starts with the
// volumes' roles and stays short, the tooltip holds the whole account, and
// a doubtful result asks for landmarks.
TEST(RegistrationReport, EndOfRunTextFromTheOutcome)
{
    // Passed through as it stands: each status checked below must begin with exactly this text.
    const std::string roles = "Reference: CT (tab 1), floating: MR (tab 2)";
    lumoRegistrationOutcome sound;
    sound.kind = lumoRegistrationOutcome::Completed;
    sound.reportPath = "P1CTMR.reg";
    sound.search.run = true;
    sound.search.starts = 20;
    sound.search.evaluations = 1000;
    sound.search.best = "the plain start";
    RegistrationLevel level;
    level.ending = LevelEnding::Converged;
    level.evaluations = 90;
    level.budget = 300;
    sound.levels = {level};
    sound.quality.measured = true;
    sound.quality.referenceForeground = 2.0e6;
    sound.quality.floatingForeground = 1.9e6;
    sound.quality.overlapFraction = 0.98;
    sound.quality.overlap = 0.98 * 1.9e6;
    sound.quality.startMetric = 0.41;
    sound.quality.finalMetric = 1.34;
    R::EndOfRunText t = R::endOfRunText(sound, roles);
    // The status leaves out the search, the levels and the report path, which appear only in the
    // details.
    EXPECT_EQ(t.status, roles + ". Registration finished: foreground overlap 98% of the smaller volume; metric "
                                "1.34 (0.41 at the start).");
    // The details repeat the status as their first line. Lines are parted by a bare line feed
    // here, not by CR LF as in the report file, and the last one has no line end.
    EXPECT_EQ(t.details, t.status +
                             "\nThe search tried 20 starts in 1000 evaluations; the best came from the plain "
                             "start.\nLevel 1 converged after 90 of 300 evaluations.\nForeground overlap 98% of the "
                             "smaller volume; metric 1.34 (0.41 at the start).\nThe report: P1CTMR.reg.");
    EXPECT_TRUE(t.alert.empty());

    lumoRegistrationOutcome doubtful = sound;
    // Only the fraction changes. The overlap volume copied from the sound result stays as it was,
    // so the 32% and the verdict must come from the fraction.
    doubtful.quality.overlapFraction = 0.32;
    t = R::endOfRunText(doubtful, roles);
    // The status gives the reason and the advice. The sentence that a run without landmarks ends
    // the same way is left to the alert.
    EXPECT_EQ(t.status, roles + ". Registration doubtful: the foregrounds overlap by only 32% of the smaller one "
                                "(under 85%). Pick both landmarks (the same point on each volume), then press "
                                "Register.");
    EXPECT_EQ(t.details.rfind(t.status + "\n", 0), 0u) << t.details;
    EXPECT_NE(t.alert.find("A run without landmarks ends the same way. Pick both landmarks"), std::string::npos);

    lumoRegistrationOutcome cancelled;
    // No quality was measured for this outcome, so there is nothing to call doubtful and no alert
    // is raised.
    cancelled.kind = lumoRegistrationOutcome::Cancelled;
    cancelled.levels = {level};
    t = R::endOfRunText(cancelled, roles);
    EXPECT_EQ(t.status, roles + ". Registration cancelled: the \"Reg\" tab holds a partial result. Press Register "
                                "to run it again.");
    EXPECT_TRUE(t.alert.empty());

    lumoRegistrationOutcome failed;
    failed.kind = lumoRegistrationOutcome::Failed;
    failed.error = "Two volumes are needed for a registration.";
    t = R::endOfRunText(failed, roles);
    EXPECT_EQ(t.status, roles + ". Registration failed: no registration was made.");
    // The cause given in the error appears only in the details. With no levels, search or report
    // path set, no further line follows it.
    EXPECT_EQ(t.details, t.status + "\nTwo volumes are needed for a registration.");
}

TEST(RegistrationReport, WritesOnlyRegularFilesAndReplacesThem)
{
    std::string error;
    const std::string path = scratch("report.reg");
    // Longer than the second text, so that writing over it without shortening the file would leave
    // a tail and fail the comparison.
    ASSERT_TRUE(R::writeReportFile(path, "a much longer first text\r\n", error)) << error;
    // The old report is replaced whole: another name of it keeps the old text.
    const std::string kept = scratch("kept.reg");
    ::unlink(kept.c_str());
    // A hard link gives the same file a second name. Writing into the existing file would change
    // the text under both names, so the old text can survive here only if the writer puts a new
    // file in place of the old one. A link left by an earlier run would make this call fail, hence
    // the unlink before it.
    ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);
    ASSERT_TRUE(R::writeReportFile(path, "second\r\n", error)) << error;
    EXPECT_EQ(readFile(path), "second\r\n");
    EXPECT_EQ(readFile(kept), "a much longer first text\r\n");

    // A link, a folder and a pipe are refused; the link's target is untouched.
    const std::string target = scratch("target.txt");
    ASSERT_TRUE(R::writeReportFile(target, "keep", error));
    const std::string link = scratch("link.reg");
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // Following the symbolic link would overwrite its target, so a refusal alone is not enough:
    // the target's content is read back as well.
    EXPECT_FALSE(R::writeReportFile(link, "x", error));
    EXPECT_EQ(readFile(target), "keep");
    const std::string folder = scratch("folder.reg");
    ::mkdir(folder.c_str(), 0755);
    EXPECT_FALSE(R::writeReportFile(folder, "x", error));
    const std::string fifo = scratch("fifo.reg");
    ::unlink(fifo.c_str());
    // Opening a pipe for writing normally blocks until a reader appears, and there is none here. A
    // writer that opened it in the plain way before checking its kind would hang this test, not
    // fail it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_FALSE(R::writeReportFile(fifo, "x", error));
    EXPECT_FALSE(R::writeReportFile("/dev/null", "x", error));
    // The folder "missing" is not made by this test, so the writer has to report failure when the
    // parent folder does not exist.
    EXPECT_FALSE(R::writeReportFile(scratch("missing/dir.reg"), "x", error));
}

TEST(RegistrationNoise, TableEntryOfTheThresholdKeptInsideTheTable)
{
    Render3DTestVolume v(2, 2, 2, [](int, int, int) { return 100; });
    lumoAcquisition *a = v.get();
    // 101 entries make 100 the last valid index. The two entries set below are the ones that the
    // thresholds must reach.
    a->setEqualizationTableSize(101);
    v.table[40] = 65535;
    v.table[100] = 32767;
    // Entries are scaled by 65535, so 65535 gives 1. A threshold behaves as its low 16 bits, then
    // is held to the last index: 65536 + 40 reads entry 40, while 5000 and -1 (65535 in 16 bits)
    // both read entry 100.
    const struct
    {
        int threshold;
        float expected;
    } cases[] = {{40, 1.0f}, {100, 32767.0f / 65535.0f}, {5000, 32767.0f / 65535.0f}, {65536 + 40, 1.0f}, {-1, 32767.0f / 65535.0f}};
    for (const auto &c : cases) {
        a->setThreshold(c.threshold);
        EXPECT_FLOAT_EQ(R::noiseThreshold(a), c.expected) << c.threshold;
    }
    // Without a table the result is 0, not a read through a null pointer.
    a->setEqualizationTable(nullptr);
    EXPECT_EQ(R::noiseThreshold(a), 0.0f);
}

TEST(RegistrationMatrices, PublishedMapsFollowTheForwardMatrix)
{
    // Floating voxel (i, j, k) lies at reference voxel (i + 4, j, k) / 2.
    const double forward[16] = {0.5, 0, 0, 2, 0, 0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1};
    const double inverse[16] = {2, 0, 0, -4, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    const glm::ivec3 nRef(10, 20, 40);
    // With these spacings the reference measures 20 x 20 x 40 mm. Dividing by the longest side
    // gives the scale (0.5, 0.5, 1) expected below.
    const glm::dvec3 sRef(2.0, 1.0, 1.0);
    const glm::ivec3 nFlt(20, 40, 80);
    const R::Published p = R::publish(forward, inverse, nRef, sRef, nFlt);

    EXPECT_FLOAT_EQ(p.forward[3][0], 2.0f); // column-major: translation in the last column
    EXPECT_FLOAT_EQ(p.inverse[3][0], -4.0f);
    EXPECT_FLOAT_EQ(p.referenceScale.x, 0.5f);
    EXPECT_FLOAT_EQ(p.referenceScale.z, 1.0f);

    // Texture map: reference texture t -> floating texture (2 t n_ref - (4, 0, 0)) / n_flt.
    const glm::vec4 t(0.25f, 0.5f, 0.75f, 1.0f);
    // In x: 0.25 of 10 voxels is reference voxel 2.5, the inverse makes it 2 * 2.5 - 4 = 1, and 1
    // of 20 floating voxels is 0.05. In y and z the voxel counts double just as the matrix does,
    // so the texture coordinate stays unchanged.
    const glm::vec4 f = p.textureMap * t;
    EXPECT_NEAR(f.x, (2.0f * 0.25f * 10.0f - 4.0f) / 20.0f, 1e-6f);
    EXPECT_NEAR(f.y, 0.5f, 1e-6f);
    EXPECT_NEAR(f.z, 0.75f, 1e-6f);

    // Cube map: the floating cube corner (1, 1, 1) is floating voxel n_flt,
    // reference voxel (12, 20, 40): model (2 * 12 * 2 / 40 - 0.5, ...).
    const glm::vec4 c = p.cubeMap * glm::vec4(1.0f, 1.0f, 1.0f, 1.0f);
    // Voxel 12 lies at 24 mm, and 2 * 24 / 40 - 0.5 = 0.7. That is beyond the reference's own face
    // at 0.5, because the shift of 2 voxels, or 4 mm, pushes the floating volume out by 0.2.
    EXPECT_NEAR(c.x, 2.0f * 12.0f * 2.0f / 40.0f - 0.5f, 1e-5f);
    EXPECT_NEAR(c.y, 2.0f * 20.0f / 40.0f - 0.5f, 1e-5f);
    EXPECT_NEAR(c.z, 2.0f * 40.0f / 40.0f - 1.0f, 1e-5f);
    const glm::vec4 back = p.inverseCubeMap * c;
    EXPECT_NEAR(back.x, 1.0f, 1e-5f);
    EXPECT_NEAR(back.z, 1.0f, 1e-5f);
}

TEST(RegistrationMatrices, BuiltInEntriesNeedTheExactTexts)
{
    // The table is shared by the whole process. It has to be empty at the start, or an older entry
    // could answer the lookups below.
    ASSERT_TRUE(R::builtInTable().empty());
    R::BuiltIn entry{"ID7", {}, {}};
    R::builtInTable().push_back(entry);
    // All three texts must match whole and in the same case: a shortened "MR", a lower-case
    // "mr-t1" or another id finds nothing.
    EXPECT_NE(R::findBuiltIn("MR-T1", "PT", "ID7"), nullptr);
    EXPECT_EQ(R::findBuiltIn("MR", "PT", "ID7"), nullptr);
    EXPECT_EQ(R::findBuiltIn("mr-t1", "PT", "ID7"), nullptr);
    EXPECT_EQ(R::findBuiltIn("MR-T1", "PT", "ID8"), nullptr);
    // Empties the shared table for tests that run later. The checks above go on after a failure,
    // so this line is reached even then.
    R::builtInTable().clear();
}

TEST(RegistrationLandmark, CursorMapsOntoEachAxisExtent)
{
    // The sample CT: 32 x 32 x 24 voxels of 6 x 6 x 7 mm (192 x 192 x 168 mm).
    Render3DTestVolume ct(32, 32, 24, [](int, int, int) { return 1; }, 6.0, 6.0, 7.0);
    Render3DTestVolume mr(256, 256, 128, [](int, int, int) { return 1; }, 0.5, 0.5, 1.0);
    // The cursor runs on each axis from minus to plus that side's share of the longest side. For
    // the CT's z this is 168 / 192 = 0.875, so 0.875 is the far face at 168 mm and 0 is the middle
    // at 84 mm. Treating all axes as running from -1 to 1 would place the z landmark short of the
    // face.
    const struct
    {
        const Render3DTestVolume *volume;
        glm::vec3 cursor, mm;
    } cases[] = {
        {&ct, {1.0f, 1.0f, 0.875f}, {192.0f, 192.0f, 168.0f}},
        {&ct, {-1.0f, -1.0f, -0.875f}, {0.0f, 0.0f, 0.0f}},
        {&ct, {0.0f, 0.0f, 0.0f}, {96.0f, 96.0f, 84.0f}},
        {&mr, {0.0f, 0.0f, 0.0f}, {64.0f, 64.0f, 64.0f}},
        {&mr, {1.0f, 1.0f, 1.0f}, {128.0f, 128.0f, 128.0f}},
    };
    for (const auto &c : cases) {
        const glm::vec3 l = R::landmarkFromCursor(c.cursor, c.volume->get());
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(l[k], c.mm[k], 1e-3f) << k;
    }
}

TEST(RegistrationMasking, CountsClearColumnsFromTheirFaces)
{
    // Three different sizes, so that a mix-up of two axes shows as a wrong voxel.
    const glm::ivec3 n(3, 4, 5);
    // The voxel order of the volume: x runs fastest, then y, then z.
    auto index = [&](int x, int y, int z) { return (z * n.y + y) * n.x + x; };
    // Pass 1 looks along z, so its count image is x by y; passes 2 and 3 look along y, with images
    // x by z. In the second case i = 0 is mirrored to x = 3 - 1 - 0 = 2, j = 2 is z, and a count
    // of 2 clears y = 3 and then y = 2.
    struct Case
    {
        int pass;
        int width, height;
        int i, j, count;
        std::vector<glm::ivec3> cleared;
    } cases[] = {
        {1, 3, 4, 0, 1, 2, {{2, 1, 0}, {2, 1, 1}}},          // mirrored x, from z = 0
        {2, 3, 5, 0, 2, 2, {{2, 3, 2}, {2, 2, 2}}},          // mirrored x, from the far y face
        {3, 3, 5, 1, 4, 1, {{1, 0, 4}}},                    // from y = 0
        {1, 3, 4, 1, 0, 99, {{1, 0, 0}, {1, 0, 1}, {1, 0, 2}, {1, 0, 3}, {1, 0, 4}}}, // capped at D
    };
    for (const Case &c : cases) {
        // Filled with a value other than 0, so every zero found afterwards was written by the
        // clearing.
        std::vector<unsigned short> copy(static_cast<size_t>(n.x * n.y * n.z), 7);
        std::vector<int> counts(static_cast<size_t>(c.width * c.height), 0);
        // One pixel gets a count and the others stay at 0, so their columns must be left
        // untouched.
        counts[static_cast<size_t>(c.j * c.width + c.i)] = c.count;
        R::clearColumns(copy.data(), n, c.pass, counts);
        size_t zeros = 0;
        for (unsigned short v : copy)
            zeros += v == 0;
        // The number of zeros and the positions checked below work together: if both agree, no
        // voxel outside the listed ones was cleared.
        EXPECT_EQ(zeros, c.cleared.size()) << "pass " << c.pass;
        for (const glm::ivec3 &v : c.cleared)
            EXPECT_EQ(copy[static_cast<size_t>(index(v.x, v.y, v.z))], 0) << c.pass << " " << v.x << v.y << v.z;
    }
    // The depth is a fraction of the voxels along the ray, cut down to a whole number and capped
    // at their count: 0.26 of 10 is 2.6 and gives 2, and a depth of 2 gives no more than 24. A
    // negative depth must not give a positive count.
    EXPECT_EQ(R::depthCount(1.0f, 24), 24);
    EXPECT_EQ(R::depthCount(2.0f, 24), 24);
    EXPECT_EQ(R::depthCount(0.26f, 10), 2);
    EXPECT_LE(R::depthCount(-0.5f, 10), 0);
}
