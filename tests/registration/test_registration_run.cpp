// The run and the driver: orientation of stored volumes, cancel, degenerate
// inputs, output files, 8-bit acquisitions, landmarks and the progress
// dialog listener.
#include "RegistrationPhantom.h"

#include "model/lumoAcquisition.h"
#include "registration/ImageRegistration.h"
#include "registration/RegistrationParameters.h"
#include "registration/ui/RegistrationProgressDialogUpdater.h"
#include "renderer/lumoControl.h"
#include "tests/support/lumoTestDisplay.h"

#include <QApplication>
#include <QProgressDialog>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace regtest;

namespace {

// Runs whole registrations on small phantoms and checks what a caller gets back: matrices, status,
// the ending of each level, output files and errors. A typical test samples the phantom still and
// moved, stores both as volumes, points the options at quickParameters, calls registerVolumes and
// compares the forward matrix with the known motion or reads the output file back. Listeners steer
// some runs by throwing from update(), which the engine takes as a cancel. The driver consumes the
// voxel copies, so volumes are built anew or copied for each run. Files land in the working
// directory.
const Grid kGrid = {{48, 48, 24}, {1.0, 1.0, 2.0}};

// Returns the whole file as one string. A file that cannot be opened gives an empty string, so the
// searches in the tests then fail instead of throwing.
std::string readFile(const std::string &name)
{
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Settings shared by the runs here: the NCC metric, two threads and an output name that the test
// reads back. The rest stays at the defaults, which include two levels with budgets of 300 and 200
// evaluations. The options keep only a pointer, so the returned object must outlive the run.
RegistrationParameters quickParameters(const char *output)
{
    RegistrationParameters p;
    p.setMetricName("NCC");
    p.setNumberOfThreads(2);
    p.setOutputFileName(output);
    return p;
}

// Stored reference and floating (canonical phantom moved by the motion).
struct OrientationCase
{
    const char *name;
    Storage reference;
    Storage floating;
};

class RegistrationOrientation : public ::testing::TestWithParam<OrientationCase>
{
};

TEST_P(RegistrationOrientation, OrientsOnceAndRecoversTheMotion)
{
    // The numeric locale decides the decimal sign in C number formatting and parsing; a locale
    // with a decimal comma would upset the lists and files that hold fractions.
    std::setlocale(LC_NUMERIC, "C");
    const OrientationCase c = GetParam();
    const RigidTransform motion = truthTransform(kGrid);
    RegistrationVolume reference = storeVolume(kGrid, sampleVolume(kGrid, nullptr), c.reference);
    // Only the floating phantom is moved; the reference is sampled without a motion. The storage
    // order then changes how the voxels lie in memory, not the motion to be found.
    RegistrationVolume floating = storeVolume(kGrid, sampleVolume(kGrid, &motion), c.floating);
    const RegistrationParameters p = quickParameters("orientation_output.txt");
    RegistrationOptions options;
    options.m_parameters = &p;
    double forward[16], inverse[16];
    ASSERT_EQ(Registration().registerVolumes(reference, floating, forward, inverse, nullptr, &options).status,
              RegistrationStatus::Completed);
    // Expected: stored floating -> canonical -> moved -> canonical reference -> stored reference.
    const Matrix4 toCanonical = storedToCanonical(kGrid, c.floating);
    const Matrix4 refToCanonical = storedToCanonical(kGrid, c.reference);
    double inv[16];
    {
        // Inverse of a signed permutation with offsets.
        Matrix4 r{};
        // The rotation part is orthonormal, so its transpose is its inverse.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[4 * i + j] = refToCanonical[4 * j + i];
        for (int i = 0; i < 3; ++i) {
            double t = 0;
            // The offset of the inverse is the transposed rotation applied to the old offset,
            // negated. For a mirrored axis of 24 slices, k goes to 23 - k; the inverse offset is
            // -(-1 * 23) = 23, the same mirror again.
            for (int j = 0; j < 3; ++j)
                t -= r[4 * i + j] * refToCanonical[4 * j + 3];
            r[4 * i + 3] = t;
        }
        r[15] = 1;
        std::copy(r.begin(), r.end(), inv);
    }
    Matrix4 canonicalToRef;
    std::copy(inv, inv + 16, canonicalToRef.begin());
    const Matrix4 truth = multiply(multiply(canonicalToRef, truthVoxelMatrix(kGrid, motion)), toCanonical);
    // Uses the stored reference's spacing, not kGrid's: the result is in stored reference voxels,
    // and with a sagittal reference the 2 mm axis is no longer the third.
    const double error = cornerError(forward, truth, floating, reference.m_spacing);
    std::printf("%s: corner error %.4f mm\n", c.name, error);
    EXPECT_LE(error, 0.25);
    // Never a mirror image: the rotation part keeps its handedness.
    const double det = forward[0] * (forward[5] * forward[10] - forward[6] * forward[9]) -
                       forward[1] * (forward[4] * forward[10] - forward[6] * forward[8]) +
                       forward[2] * (forward[4] * forward[9] - forward[5] * forward[8]);
    // The sign is compared with the truth's instead of being required positive, since a stored
    // axis that runs backwards makes the voxel matrix itself negative. With "mirrored z" both
    // determinants must be below 0, and their product is again above 0.
    const double expectedDet = truth[0] * (truth[5] * truth[10] - truth[6] * truth[9]) -
                               truth[1] * (truth[4] * truth[10] - truth[6] * truth[8]) +
                               truth[2] * (truth[4] * truth[9] - truth[5] * truth[8]);
    EXPECT_GT(det * expectedDet, 0.0);
}

// The last case turns the reference instead of the floating volume, so the way back to stored
// reference voxels is tested too.
INSTANTIATE_TEST_SUITE_P(
    StoredAxes, RegistrationOrientation,
    ::testing::Values(OrientationCase{"axial", kAxial, kAxial},
                      OrientationCase{"mirrored z", kAxial, {{0, 1, 2}, {false, false, true}}},
                      OrientationCase{"mirrored x", kAxial, {{0, 1, 2}, {true, false, false}}},
                      OrientationCase{"sagittal", kAxial, {{1, 2, 0}, {false, true, false}}},
                      OrientationCase{"coronal", kAxial, {{0, 2, 1}, {false, true, false}}},
                      OrientationCase{"sagittal reference", {{1, 2, 0}, {false, true, false}}, kAxial}));

// Throws at evaluation k of the level whose progress starts at `from`.
class CancelAt : public RegistrationListener
{
public:
    // k counts from 1, and only updates at a progress of `from` or more count towards it.
    explicit CancelAt(int k, int from = 0) : m_k(k), m_from(from) {}
    // An update at 100 counts as final and does not throw. The progress test stands before the
    // increment, so updates of earlier levels leave m_calls alone. Once k has passed, the counter
    // no longer equals it and later updates go through.
    void update() override
    {
        if (m_progress == 100)
            ++m_finals;
        else if (m_progress >= m_from && ++m_calls == m_k)
            throw RegistrationAbortException();
    }
    int m_k, m_from, m_calls = 0, m_finals = 0;
};

// Uses ImageRegistration directly first, because the optimizer and its histories are reached
// through it, and then the driver for what a caller sees after a cancel.
TEST(RegistrationCancel, ReturnsTheBestRecordedPointMarkedCancelled)
{
    std::setlocale(LC_NUMERIC, "C");
    const RigidTransform motion = truthTransform(kGrid);
    // The run is given bare pointers into these vectors, so they are kept outside the loop and
    // outlive each run.
    const std::vector<std::uint16_t> ref = sampleVolume(kGrid, nullptr);
    const std::vector<std::uint16_t> flo = sampleVolume(kGrid, &motion);
    const std::uint16_t dims[3] = {48, 48, 24};
    const double cosines[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Level 0 during its first model and later; level 1 (progress from 60).
    for (const std::pair<int, int> &k : {std::make_pair(5, 0), std::make_pair(40, 0),
                                        std::make_pair(20, 60)}) {
        RegistrationParameters p = quickParameters("cancel_output.txt");
        p.setVerbose(false);
        p.setStartSearch(false); // a cancel in the levels (the search's is in test_registration_search)
        ImageRegistration run(p);
        CancelAt listener(k.first, k.second);
        run.setListener(&listener);
        // The three numbers after the reference cosines are the middle of the grid in voxels: (48
        // - 1) / 2 = 23.5 and (24 - 1) / 2 = 11.5.
        run.setImages(16, dims, kGrid.spacing, cosines, 23.5, 23.5, 11.5, ref.data(), 16, dims,
                      kGrid.spacing, cosines, flo.data());
        run.run(std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        EXPECT_TRUE(run.isCancelled()) << k.first;
        // Progress 100 stands for a finished run, so a cancelled one must not report it.
        EXPECT_EQ(listener.m_finals, 0) << k.first;
        std::vector<double> best;
        double metric = 0;
        // The optimizer may have been trying a poor point when the cancel came. The transform must
        // therefore hold the best point recorded so far, not the last one tried.
        ASSERT_TRUE(run.getOptimizer()->getBestRecorded(best, metric));
        EXPECT_EQ(run.getTransform()->getParameters(), best) << k.first;
        // Every evaluation of the interrupted level is in the histories.
        const cimg_library::CImg<double> &history = run.getOptimizer()->getMetricHistory();
        // The metric is maximised, so no entry may exceed the recorded best. The number of
        // evaluations bounds the loop to the entries that were filled.
        for (int e = 0; e < run.getOptimizer()->getEvaluations(); ++e)
            EXPECT_LE(history(e, 0), metric);
        const std::string out = readFile("cancel_output.txt");
        EXPECT_NE(out.find("status = 'cancelled';"), std::string::npos);
        // The interrupted level says so; a level the cancel skipped was not run.
        const std::vector<RegistrationLevel> &levels = run.getLevels();
        ASSERT_EQ(levels.size(), 2u);
        if (k.second == 0) {
            EXPECT_EQ(levels[0].ending, LevelEnding::Cancelled);
            // The listener is called once per evaluation, so a throw at call 5 leaves exactly 5
            // evaluations, the interrupted one included.
            EXPECT_EQ(levels[0].evaluations, k.first);
            EXPECT_EQ(levels[1].ending, LevelEnding::NotRun);
            EXPECT_NE(out.find("level1 = 'cancelled'; evaluations1 = " + std::to_string(k.first) + "; budget1 = 300;"),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find("level2 = 'not run'; evaluations2 = 0; budget2 = 200;"), std::string::npos) << out;
        } else {
            // Level 0 came to its own end before the cancel; whether it converged or used up its
            // budget does not matter here.
            EXPECT_NE(levels[0].ending, LevelEnding::Cancelled);
            EXPECT_NE(levels[0].ending, LevelEnding::NotRun);
            EXPECT_EQ(levels[1].ending, LevelEnding::Cancelled);
        }
    }

    // Through the driver: cancelled, the copies freed, matrices filled.
    RegistrationVolume reference = storeVolume(kGrid, ref, kAxial);
    RegistrationVolume floating = storeVolume(kGrid, flo, kAxial);
    const RegistrationParameters p = quickParameters("cancel_output.txt");
    RegistrationOptions options;
    options.m_parameters = &p;
    // Here the search over starts is not switched off, so the 30th update need not fall within a
    // level. The driver must return usable matrices wherever the cancel strikes.
    CancelAt listener(30);
    double forward[16], inverse[16];
    EXPECT_EQ(Registration().registerVolumes(reference, floating, forward, inverse, &listener, &options).status,
              RegistrationStatus::Cancelled);
    EXPECT_EQ(reference.m_voxelCopy, nullptr);
    for (double v : forward)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(RegistrationOutput, FilesHoldTheRecordAndStatus)
{
    std::setlocale(LC_NUMERIC, "C");
    const RigidTransform motion = truthTransform(kGrid);
    for (const char *metric : {"MI", "NCC"}) {
        RegistrationVolume reference = storeVolume(kGrid, sampleVolume(kGrid, nullptr), kAxial);
        RegistrationVolume floating = storeVolume(kGrid, sampleVolume(kGrid, &motion), kAxial);
        RegistrationParameters p = quickParameters("out_test.txt");
        p.setMetricName(metric);
        // Budgets too small to converge make the ending and the counts in the level lines
        // predictable: 20 and 10.
        p.setOptimizerMaxCalls("20 10");
        p.setWriteLogFile(true);
        p.setLogFileName("log_test.txt");
        // The log grows from run to run, so one left from earlier would spoil the count of records
        // below.
        std::remove("log_test.txt");
        RegistrationOptions options;
        options.m_parameters = &p;
        double forward[16], inverse[16];
        for (int run = 0; run < 2; ++run) {
            RegistrationVolume r = reference, f = floating;
            // Each run gets buffers of its own: the driver frees the copies it is given, and a
            // second run on the same pointer would read freed memory. The originals never reach
            // the driver.
            r.m_voxelCopy = new std::uint16_t[48 * 48 * 24];
            f.m_voxelCopy = new std::uint16_t[48 * 48 * 24];
            // The size is in bytes: 48 * 48 * 24 = 55296 voxels of 2 bytes each.
            std::memcpy(r.m_voxelCopy, reference.m_voxelCopy, 48 * 48 * 24 * 2);
            std::memcpy(f.m_voxelCopy, floating.m_voxelCopy, 48 * 48 * 24 * 2);
            Registration().registerVolumes(r, f, forward, inverse, nullptr, &options);
        }
        // These were only copied from, so they are still the test's to free.
        delete[] reference.m_voxelCopy;
        delete[] floating.m_voxelCopy;
        const std::string out = readFile("out_test.txt");
        std::istringstream lines(out);
        std::vector<std::string> l;
        for (std::string s; std::getline(lines, s);)
            l.push_back(s);
        // An assertion that ends the test, because the checks below index the lines directly.
        ASSERT_GE(l.size(), 9u) << out;
        // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
        // The rigid transform of the last level prints three lines, 0 to 2, which puts the axis
        // line at index 3.
        EXPECT_EQ(l[0].rfind("cx = ", 0), 0u);
        EXPECT_EQ(l[3], "floatingPermuteAxes = 'xyz'; floatingFlipAxes = '';");
        EXPECT_EQ(l[4].rfind("M_fwd = [", 0), 0u);
        EXPECT_NE(l[4].find(" 0.000000, 0.000000, 0.000000, 1.000000];"), std::string::npos);
        EXPECT_EQ(l[5].rfind("% iteracoes: ", 0), 0u);
        EXPECT_EQ(l[6], "status = 'completed';");
        // Both levels ran out of their few evaluations.
        EXPECT_EQ(l[7], "level1 = 'budget used'; evaluations1 = 20; budget1 = 20;");
        EXPECT_EQ(l[8], "level2 = 'budget used'; evaluations2 = 10; budget2 = 10;");
        // The search over starts, the overlap of the foregrounds and the
        // metric against its start.
        ASSERT_GE(l.size(), 12u) << out;
        EXPECT_EQ(l[9].rfind("search = 'completed'; searchStarts = ", 0), 0u) << l[9];
        EXPECT_NE(l[9].find("; searchBest = '"), std::string::npos) << l[9];
        EXPECT_EQ(l[10].rfind("overlap = ", 0), 0u) << l[10];
        EXPECT_NE(l[10].find("; referenceForeground = "), std::string::npos) << l[10];
        EXPECT_EQ(l[11].rfind("metricStart = ", 0), 0u) << l[11];
        EXPECT_NE(l[11].find("; result = '"), std::string::npos) << l[11];
        if (std::string(metric) == "NCC") {
            // An NCC record ends with the twelfth line; MI adds six more, hence 18.
            EXPECT_EQ(l.size(), 12u);
        } else {
            ASSERT_EQ(l.size(), 18u);
            EXPECT_EQ(l[12].rfind("I1fR = [", 0), 0u);
        }
        // Two runs: the output holds one record, the log both.
        const std::string log = readFile("log_test.txt");
        std::size_t records = 0;
        for (std::size_t at = log.find("status = "); at != std::string::npos; at = log.find("status = ", at + 1))
            ++records;
        EXPECT_EQ(records, 2u);
        EXPECT_EQ(out.find('\r'), std::string::npos);
    }
}

// Each level says whether it converged or ran out of its budget; the
// driver hands the same on.
TEST(RegistrationOutput, EachLevelSaysHowItEnded)
{
    std::setlocale(LC_NUMERIC, "C");
    const RigidTransform motion = truthTransform(kGrid);
    struct Case
    {
        const char *maxCalls, *radii;
        double tolerance;
        LevelEnding first, second;
    };
    // Radii, budgets and tolerance together settle the ending. The last case mixes them, so an
    // ending copied from one level to the other would show.
    const Case cases[] = {
        // Fewer evaluations than the first model needs.
        {"5 3", "10 2", 1e-6, LevelEnding::BudgetUsed, LevelEnding::BudgetUsed},
        // A small trust region shrinks to its end long before the budget.
        {"300 300", "0.05 0.05", 0.02, LevelEnding::Converged, LevelEnding::Converged},
        {"300 6", "0.05 10", 0.02, LevelEnding::Converged, LevelEnding::BudgetUsed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.maxCalls) + " / " + c.radii);
        RegistrationVolume reference = storeVolume(kGrid, sampleVolume(kGrid, nullptr), kAxial);
        RegistrationVolume floating = storeVolume(kGrid, sampleVolume(kGrid, &motion), kAxial);
        RegistrationParameters p = quickParameters("endings_output.txt");
        p.setOptimizerMaxCalls(c.maxCalls);
        p.setOptimizerRadii(c.radii);
        p.setOptimizerTolerance(c.tolerance);
        RegistrationOptions options;
        options.m_parameters = &p;
        double forward[16], inverse[16];
        const RegistrationResult result =
            Registration().registerVolumes(reference, floating, forward, inverse, nullptr, &options);
        EXPECT_EQ(result.status, RegistrationStatus::Completed);
        ASSERT_EQ(result.levels.size(), 2u);
        // atoi stops at the blank, and the text after the blank gives the second number: "300 6"
        // yields 300 and 6. The text must hold a blank, or strchr returns null.
        const int budgets[2] = {std::atoi(c.maxCalls), std::atoi(std::strchr(c.maxCalls, ' ') + 1)};
        const std::string out = readFile("endings_output.txt");
        for (int l = 0; l < 2; ++l) {
            const RegistrationLevel &level = result.levels[l];
            EXPECT_EQ(level.ending, l == 0 ? c.first : c.second) << "level " << l + 1;
            EXPECT_EQ(level.budget, budgets[l]);
            // The count tells the two endings apart: a level out of budget has used exactly all of
            // it, a converged one has some left.
            if (level.ending == LevelEnding::BudgetUsed)
                EXPECT_EQ(level.evaluations, level.budget);
            else
                EXPECT_LT(level.evaluations, level.budget);
            const std::string n = std::to_string(l + 1);
            // Built from the returned result, so the file and the result must agree to the letter.
            // The first case expects "level1 = 'budget used'; evaluations1 = 5; budget1 = 5;".
            const std::string line = "level" + n + " = '" + levelEndingName(level.ending) + "'; evaluations" + n +
                                     " = " + std::to_string(level.evaluations) + "; budget" + n + " = " +
                                     std::to_string(level.budget) + ";\n";
            EXPECT_NE(out.find(line), std::string::npos) << out;
        }
    }
}

// The output and history files replace the old ones only once complete, and
// never through a symbolic link of their name.
TEST(RegistrationOutput, FilesAreReplacedWholeAndLinksAreRefused)
{
    std::setlocale(LC_NUMERIC, "C");
    // A folder of this test's own: the history files have fixed names.
    const char *tmp = std::getenv("LUMO_TEST_TMP");
    // mkdir makes one level at a time, so the part before the last slash is made first. Its errors
    // are ignored, since the folders may exist from an earlier run; if the folder is really
    // missing, the chdir below fails.
    const std::string folder = std::string(tmp && *tmp ? tmp : "tmp_test_registration_run") + "/replaced";
    ::mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    // Returns to the old working directory on every way out, also when an ASSERT leaves the test
    // early; later tests would otherwise write their files into this folder. It points into
    // `previous`, which is declared before it and so outlives it.
    struct Back
    {
        const char *to;
        ~Back() { (void)::chdir(to); }
    } back{previous};

    const char *const names[] = {"replaced_output.txt", "parameter_history.txt", "metric_history.txt"};
    // A short run on two identical phantoms: only the files matter here, not the motion. The flag
    // adds the two history files to the output file.
    auto runOnce = [](bool histories) {
        RegistrationVolume reference = storeVolume(kGrid, sampleVolume(kGrid, nullptr), kAxial);
        RegistrationVolume floating = storeVolume(kGrid, sampleVolume(kGrid, nullptr), kAxial);
        RegistrationParameters p = quickParameters("replaced_output.txt");
        p.setOptimizerMaxCalls("10 10");
        p.setSaveHistories(histories);
        RegistrationOptions options;
        options.m_parameters = &p;
        double forward[16], inverse[16];
        Registration().registerVolumes(reference, floating, forward, inverse, nullptr, &options);
    };
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the next step.
    auto write = [](const char *name, const char *text) { std::ofstream(name, std::ios::trunc) << text; };

    // A second name of the old file keeps the old text: the file was replaced.
    for (const char *name : names) {
        // Removed first, so that the write creates a fresh file and does not go through a link
        // left by an earlier run.
        std::remove(name);
        write(name, "old\n");
        const std::string keep = std::string("kept_") + name;
        std::remove(keep.c_str());
        // A hard link gives the same file a second name. Writing into the old file would change
        // the text under both names; putting a new file in its place leaves "old" under the kept
        // one.
        ASSERT_EQ(::link(name, keep.c_str()), 0) << name;
    }
    runOnce(true);
    for (const char *name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile((std::string("kept_") + name).c_str()), "old\n");
        EXPECT_NE(readFile(name), "old\n");
        EXPECT_FALSE(readFile(name).empty());
    }

    // A link of the output's name is left alone, and so is its target.
    write("link_target.txt", "target\n");
    // The run above left a real file here, and symlink fails when the name is taken.
    std::remove("replaced_output.txt");
    ASSERT_EQ(::symlink("link_target.txt", "replaced_output.txt"), 0);
    testing::internal::CaptureStderr();
    runOnce(false);
    const std::string err = testing::internal::GetCapturedStderr();
    // An output file that cannot be written is only reported on stderr and the run goes on,
    // whereas a history file that cannot be written throws.
    EXPECT_NE(err.find("nao foi possivel escrever replaced_output.txt\n"), std::string::npos) << err;
    EXPECT_EQ(readFile("link_target.txt"), "target\n");
    struct stat info;
    // lstat looks at the link itself; stat would follow it and describe the target.
    ASSERT_EQ(::lstat("replaced_output.txt", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // Takes the link away so that in the next run only the history file is refused.
    std::remove("replaced_output.txt");

    // So is a history file's: the run reports the file it could not write.
    std::remove("metric_history.txt");
    ASSERT_EQ(::symlink("link_target.txt", "metric_history.txt"), 0);
    EXPECT_THROW(runOnce(true), cimg_library::CImgIOException);
    EXPECT_EQ(readFile("link_target.txt"), "target\n");
    std::remove("metric_history.txt");
}

struct DegenerateCase
{
    const char *name;
    int dims[3];
    int kind; // 0 phantom, 1 all zero, 2 constant
    int threads;
    const char *budget;
    // Whether the driver must refuse the input with a runtime_error; otherwise the run has to
    // finish without throwing.
    bool throws;
};

class RegistrationDegenerate : public ::testing::TestWithParam<DegenerateCase>
{
};

TEST_P(RegistrationDegenerate, NoNaNNoCrashAndAClearError)
{
    const DegenerateCase c = GetParam();
    const Grid g = {{c.dims[0], c.dims[1], c.dims[2]}, {1.0, 1.0, 2.0}};
    const RigidTransform motion = truthTransform(g, 1, 1, 0, 2, 0, 0);
    // Sampled for each kind, then overwritten for the flat ones, so the volume keeps the size of
    // the grid. The reference holds the phantom in each case; only the floating side is flat.
    std::vector<std::uint16_t> flo = sampleVolume(g, &motion);
    if (c.kind == 1)
        std::fill(flo.begin(), flo.end(), 0);
    if (c.kind == 2)
        std::fill(flo.begin(), flo.end(), 77);
    RegistrationVolume reference = storeVolume(g, sampleVolume(g, nullptr), kAxial);
    RegistrationVolume floating = storeVolume(g, flo, kAxial);
    RegistrationParameters p = quickParameters("degenerate_output.txt");
    p.setMetricName("MI");
    p.setNumberOfThreads(c.threads);
    p.setOptimizerMaxCalls(c.budget);
    RegistrationOptions options;
    options.m_parameters = &p;
    // Left unset on purpose of the check below: the driver must fill both matrices with finite
    // numbers even when it throws.
    double forward[16], inverse[16];
    if (c.throws) {
        // Caught by hand instead of with EXPECT_THROW, because the message must also carry the
        // "Registration: " prefix.
        try {
            Registration().registerVolumes(reference, floating, forward, inverse, nullptr, &options);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find("Registration: "), std::string::npos) << e.what();
        }
    } else {
        EXPECT_NO_THROW(
            Registration().registerVolumes(reference, floating, forward, inverse, nullptr, &options));
    }
    // The copy is freed on the error path too.
    EXPECT_EQ(floating.m_voxelCopy, nullptr);
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(std::isfinite(forward[i])) << c.name;
        EXPECT_TRUE(std::isfinite(inverse[i])) << c.name;
    }
}

// A flat floating image and a 3 x 3 x 4 grid are errors. A single slice, thread counts of 0 or -1
// and a budget of no evaluations are not, and must still give finite matrices.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RegistrationDegenerate,
    ::testing::Values(DegenerateCase{"all zero", {16, 16, 8}, 1, 2, "10 10", true},
                      DegenerateCase{"constant", {16, 16, 8}, 2, 2, "10 10", true},
                      DegenerateCase{"one slice", {24, 24, 1}, 0, 2, "30 20", false},
                      DegenerateCase{"two slices", {24, 24, 2}, 0, 2, "30 20", false},
                      DegenerateCase{"threads 0", {16, 16, 8}, 0, 0, "10 10", false},
                      DegenerateCase{"threads -1", {16, 16, 8}, 0, -1, "10 10", false},
                      DegenerateCase{"budget 0", {16, 16, 8}, 0, 2, "0 0", false},
                      DegenerateCase{"too small", {3, 3, 4}, 0, 2, "10 10", true}));

TEST(RegistrationDriver, InitialMatrixCentroidAndLandmarks)
{
    Registration r;
    RegistrationVolume a, b;
    // Each row of three is one stored axis: the first now runs along y, the second along x.
    b.m_dirCos[0] = 0, b.m_dirCos[1] = 1, b.m_dirCos[3] = 1, b.m_dirCos[4] = 0; // x and y swapped
    double m[16];
    r.getDirectionRotation(a, a, m);
    for (int i = 0; i < 16; ++i)
        EXPECT_DOUBLE_EQ(m[i], i % 5 == 0 ? 1.0 : 0.0);
    // The engine reorders the swapped axes, so no rotation is left.
    r.getDirectionRotation(a, b, m);
    for (int i = 0; i < 16; ++i)
        EXPECT_DOUBLE_EQ(m[i], i % 5 == 0 ? 1.0 : 0.0);

    RegistrationVolume v;
    v.m_dimensions[0] = 5, v.m_dimensions[1] = 6, v.m_dimensions[2] = 7;
    std::vector<std::uint16_t> voxels(5 * 6 * 7, 0);
    // Borrowed from the vector, which keeps ownership. This volume may go to getCentroid but not
    // to a call that frees the copy.
    v.m_voxelCopy = voxels.data();
    double x, y, z;
    r.getCentroid(v, x, y, z); // no object: the centre, not 0 / 0
    // The centre is (n - 1) / 2 for sizes 5, 6 and 7: 2, 2.5 and 3, in voxels.
    EXPECT_DOUBLE_EQ(x, 2.0);
    EXPECT_DOUBLE_EQ(y, 2.5);
    EXPECT_DOUBLE_EQ(z, 3.0);
    // x runs fastest, then y, then z: voxel (2, 3, 4) is at (4 * 6 + 3) * 5 + 2 = 137. As the only
    // voxel above 0, it is the centroid by itself.
    voxels[(4 * 6 + 3) * 5 + 2] = 9;
    r.getCentroid(v, x, y, z);
    EXPECT_DOUBLE_EQ(x, 2.0);
    EXPECT_DOUBLE_EQ(y, 3.0);
    EXPECT_DOUBLE_EQ(z, 4.0);
}

// The initial matrix reaches the run as the pre-alignment of every level.
class FirstMatrix : public RegistrationListener
{
public:
    // Keeps the matrix of the first evaluation and cancels at once, since nothing after it is
    // needed. m_seen guards the copy against being overwritten by a further call.
    void update() override
    {
        if (!m_seen)
            std::copy(m_forwardMatrix, m_forwardMatrix + 16, m_first);
        m_seen = true;
        throw RegistrationAbortException();
    }
    bool m_seen = false;
    // Unset until m_seen is true, so that flag is asserted before these values are read.
    double m_first[16];
};

TEST(RegistrationDriver, LandmarksCountOnlyWhenBothWerePicked)
{
    const Grid g = {{24, 24, 12}, {1.0, 1.0, 2.0}};
    struct Case
    {
        bool picked;
        double translation[3]; // mm of the first evaluated point
    };
    // With landmarks, the start is reference minus floating: (10, 20, 30) - (1, 2, 3) = (9, 18,
    // 27). Without them nothing is to be moved, as both volumes hold the same unmoved phantom.
    for (const Case &c : {Case{true, {9, 18, 27}}, Case{false, {0, 0, 0}}}) {
        RegistrationVolume reference = storeVolume(g, sampleVolume(g, nullptr), kAxial);
        RegistrationVolume floating = storeVolume(g, sampleVolume(g, nullptr), kAxial);
        const RegistrationParameters p = quickParameters("landmark_output.txt");
        RegistrationOptions options;
        options.m_parameters = &p;
        options.m_landmarksPicked = c.picked;
        // Both points are filled in either case, so the flag alone decides whether they count.
        const double referenceLandmark[3] = {10, 20, 30}, floatingLandmark[3] = {1, 2, 3};
        std::copy(referenceLandmark, referenceLandmark + 3, options.m_referenceLandmark);
        std::copy(floatingLandmark, floatingLandmark + 3, options.m_floatingLandmark);
        FirstMatrix listener;
        double forward[16], inverse[16];
        Registration().registerVolumes(reference, floating, forward, inverse, &listener, &options);
        ASSERT_TRUE(listener.m_seen);
        // The first evaluation is the start point: the pre-alignment alone.
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(listener.m_first[4 * r + 3] * g.spacing[r], c.translation[r], 1e-9);
    }
}

TEST(RegistrationDriver, EightBitAcquisitionsAreWidenedToSixteenBits)
{
    const Grid g = {{32, 32, 16}, {1.0, 1.0, 2.0}};
    const RigidTransform motion = truthTransform(g, 2, -1, 1, 3, 0, 0);
    // Wraps the voxels in an acquisition with axes along x, y and z. With 8 bits each value is
    // divided by 8 and packed as bytes into the front of the buffer, with 16 it is stored
    // unchanged.
    auto acquisition = [&g](const std::vector<std::uint16_t> &v, unsigned short bits) {
        auto *a = new lumoAcquisition();
        for (unsigned short i = 0; i < 3; ++i) {
            a->setDimensions(i, static_cast<unsigned short>(g.dims[i]));
            a->setPixelSpacing(i, g.spacing[i]);
            for (unsigned short j = 0; j < 3; ++j)
                a->setDirCos(i, j, i == j ? 1.0 : 0.0);
        }
        a->setBitsAllocated(bits);
        const std::size_t n = v.size();
        unsigned short *buffer = new unsigned short[n];
        std::memset(buffer, 0, n * 2);
        if (bits == 8) {
            unsigned char *bytes = reinterpret_cast<unsigned char *>(buffer);
            // A byte holds up to 255, so dividing by 8 fits values up to 2047; anything above
            // would wrap. Eight neighbouring intensities fall together, a coarser image of the
            // same anatomy.
            for (std::size_t i = 0; i < n; ++i)
                bytes[i] = static_cast<unsigned char>(v[i] / 8);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                buffer[i] = v[i];
        }
        a->setImageBuffer(buffer);
        // The size is in bytes, not voxels: for 32 x 32 x 16 it is 16384 with 8 bits and 32768
        // with 16.
        a->setImageBufferSize(static_cast<int>(n * (bits == 8 ? 1 : 2)));
        return std::unique_ptr<lumoAcquisition>(a);
    };
    const std::vector<std::uint16_t> ref = sampleVolume(g, nullptr), flo = sampleVolume(g, &motion);
    const auto r8 = acquisition(ref, 8), f8 = acquisition(flo, 8);
    const auto r16 = acquisition(ref, 16), f16 = acquisition(flo, 16);
    const RegistrationParameters p = quickParameters("eight_bit_output.txt");
    RegistrationOptions options;
    options.m_parameters = &p;
    double fw8[16], fw16[16], inverse[16];
    Registration().registerAcquisitions(r8.get(), f8.get(), fw8, inverse, nullptr, &options);
    Registration().registerAcquisitions(r16.get(), f16.get(), fw16, inverse, nullptr, &options);
    // Carries only the dimensions, which cornerError needs to place the corners; it has no voxels.
    RegistrationVolume fv;
    for (int a = 0; a < 3; ++a)
        fv.m_dimensions[a] = static_cast<std::uint16_t>(g.dims[a]);
    const Matrix4 truth = truthVoxelMatrix(g, motion);
    // Each result is held against the truth, not against the other, because the coarser 8-bit
    // intensities may shift the optimum a little.
    EXPECT_LE(cornerError(fw16, truth, fv, g.spacing), 0.5);
    EXPECT_LE(cornerError(fw8, truth, fv, g.spacing), 0.5);
    EXPECT_THROW(Registration().registerAcquisitions(nullptr, f8.get(), fw8, inverse, nullptr, &options),
                 std::runtime_error);
}

TEST(RegistrationProgressDialog, PublishesProgressAndCancels)
{
    // Qt picks its platform when the application object is built, so without a display the
    // variable must be set before that.
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they are locals declared before it and
    // live longer.
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    std::unique_ptr<lumoTest::DisplayConnection> connecting(new lumoTest::DisplayConnection());
    QApplication app(argc, argv);
    // Needed only while QApplication connects, hence released right after it is built.
    connecting.reset();
    QProgressDialog dialog("Registering", "Cancel", 0, 100);
    RegistrationProgressDialogUpdater updater(&dialog);
    updater.m_progress = 40;
    updater.update();
    EXPECT_EQ(dialog.value(), 40);
    // The dialog counts from 0 to 100, the shared value from 0 to 1: 40 becomes 0.4.
    EXPECT_FLOAT_EQ(lumoControl::m_progressValue, 0.4f);
    EXPECT_FALSE(lumoControl::m_progressText.empty());
    updater.m_progress = 100;
    updater.update();
    EXPECT_FLOAT_EQ(lumoControl::m_progressValue, 1.0f); // the status tick stops
    // Brings the dialog back from its finished state to a value below the maximum, so that the
    // cancel comes in the middle of a run.
    dialog.reset();
    dialog.setValue(10);
    dialog.cancel();
    updater.m_progress = 50;
    // The updater turns the dialog's cancel into the exception that stops a run. The 0.5 checked
    // next shows that the progress is published before the throw.
    EXPECT_THROW(updater.update(), RegistrationAbortException);
    EXPECT_FLOAT_EQ(lumoControl::m_progressValue, 0.5f); // as far as the run got
    EXPECT_STREQ(RegistrationAbortException().what(), "RegistrationAbortException");
}

} // namespace
