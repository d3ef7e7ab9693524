// Known motions between the sample study's CT, MR and a PET made from its
// tissues, on the sample's grids at a reduced voxel size: turns a plain
// start leaves in a local optimum (a roll, a nod, 120 and 180 degrees about
// z, 180 degrees about y), the pairs a plain start registers well, a PET
// 60 mm off and a block from inside the brain started from a landmark 29 mm
// off. Every result ends within 1 mm over the head or is doubtful; the
// search keeps the progress and the cancel going.
#include "RegistrationHead.h"

#include "registration/ImageRegistration.h"
#include "registration/RegistrationListener.h"
#include "registration/RegistrationParameters.h"
#include "registration/RegistrationQuality.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace headtest;

namespace {

// The voxel size of the reduced sample (mm).
const double kVoxel = 3.0;

RegistrationParameters quietParameters()
{
    RegistrationParameters p;
    p.setNumberOfThreads(4);
    p.setWriteOutputFile(false);
    return p;
}

struct Outcome
{
    RegistrationResult result;
    double forward[16];
    HeadError error;
};

Outcome registerPair(const Pair &c, const RegistrationParameters &parameters, RegistrationListener *listener = nullptr)
{
    RegistrationVolume reference = sample(c.referenceGrid, c.referenceContrast, c.referenceMotion, c.referenceBlur,
                                          c.referenceNoise, c.referenceBackground);
    RegistrationVolume floating = sample(c.floatingGrid, c.floatingContrast, c.floatingMotion, c.floatingBlur,
                                         c.floatingNoise, c.floatingBackground);
    const std::vector<std::uint16_t> floatingSamples = samplesOf(floating);
    RegistrationOptions options;
    options.m_parameters = &parameters;
    if (c.landmarks) {
        options.m_landmarksPicked = true;
        std::copy(c.referenceLandmark, c.referenceLandmark + 3, options.m_referenceLandmark);
        std::copy(c.floatingLandmark, c.floatingLandmark + 3, options.m_floatingLandmark);
    }
    Outcome run;
    double inverse[16];
    run.result = Registration().registerVolumes(reference, floating, run.forward, inverse, listener, &options);
    run.error = headError(run.forward, truth(c.referenceGrid, c.referenceMotion, c.floatingGrid, c.floatingMotion),
                          c.floatingGrid, floatingSamples, c.referenceGrid);
    return run;
}

class KnownMotion : public ::testing::TestWithParam<Pair>
{};

TEST_P(KnownMotion, EndsWithin1MmOrIsDoubtful)
{
    std::setlocale(LC_NUMERIC, "C");
    const Pair &c = GetParam();
    const Outcome run = registerPair(c, quietParameters());
    ASSERT_EQ(run.result.status, RegistrationStatus::Completed);
    const RegistrationQuality &q = run.result.quality;
    ASSERT_TRUE(q.measured);
    const bool doubtful = isDoubtful(q);
    std::printf("%-38s %-8s overlap %5.1f%% (%.0f of %.0f / %.0f ml)  metric %.3f from %.3f  head error %.2f / "
                "%.2f mm  %s; %s\n",
                c.name, doubtful ? "doubtful" : "sound", 100.0 * q.overlapFraction, q.overlap / 1000.0,
                q.referenceForeground / 1000.0, q.floatingForeground / 1000.0, q.finalMetric, q.startMetric,
                run.error.max, run.error.mean, describeSearch(run.result.search).c_str(), doubtfulReason(q).c_str());
    if (!doubtful) {
        EXPECT_LE(run.error.max, 1.0) << "called sound " << run.error.max << " mm off";
    }
    if (c.mustBeSound) {
        EXPECT_FALSE(doubtful) << doubtfulReason(q);
    }
    // The overlap is counted in one space: never more than the smaller
    // foreground.
    EXPECT_LE(q.overlap, std::min(q.referenceForeground, q.floatingForeground) + 1e-6);
    EXPECT_TRUE(run.result.search.run);
    EXPECT_GT(run.result.search.starts, 1);
}

Pair pairNamed(const std::string &name)
{
    for (const Pair &p : knownMotionPairs(kVoxel))
        if (name == p.name)
            return p;
    ADD_FAILURE() << "no pair " << name;
    return knownMotionPairs(kVoxel).front();
}

// A result left where it started: no search, no start from the centres,
// one evaluation per level.
RegistrationParameters heldParameters()
{
    RegistrationParameters p = quietParameters();
    p.setStartSearch(false);
    p.setCentroidPreAlignment(false);
    p.setOptimizerMaxCalls("1 1");
    return p;
}

// The PET's foreground is its tissue, not its halo and background noise:
// the CT held 60 mm off it overlaps it too little to pass.
TEST(SearchForeground, PetHeld60MmOffIsFlagged)
{
    std::setlocale(LC_NUMERIC, "C");
    const Outcome run = registerPair(pairNamed("PET / CT 60 mm off"), heldParameters());
    ASSERT_EQ(run.result.status, RegistrationStatus::Completed);
    const RegistrationQuality &q = run.result.quality;
    std::printf("PET / CT held 60 mm off: overlap %.1f%% (%.0f of %.0f / %.0f ml), head error %.1f mm\n",
                100.0 * q.overlapFraction, q.overlap / 1000.0, q.referenceForeground / 1000.0,
                q.floatingForeground / 1000.0, run.error.mean);
    EXPECT_GT(run.error.mean, 50.0);
    EXPECT_TRUE(isDoubtful(q));
    EXPECT_LT(q.overlapFraction, kDoubtfulOverlap);
}

// Without landmarks the run starts with the two foregrounds' centres on
// each other.
TEST(SearchStart, StartsFromTheCentres)
{
    std::setlocale(LC_NUMERIC, "C");
    const Pair c = pairNamed("PET / CT 60 mm off");
    RegistrationParameters p = heldParameters();
    p.setCentroidPreAlignment(true);
    const Outcome run = registerPair(c, p);
    ASSERT_EQ(run.result.status, RegistrationStatus::Completed);
    std::printf("PET / CT 60 mm off from the centres: head error %.1f / %.1f mm\n", run.error.max, run.error.mean);
    EXPECT_LT(run.error.mean, 8.0);
}

// Progress climbs through the search and the levels and reaches 100 only
// at the end; a cancel in the search ends the run with the best pose it
// evaluated, no level run.
class ProgressLog : public RegistrationListener
{
public:
    explicit ProgressLog(int cancelAt = 0) : m_cancelAt(cancelAt) {}
    void update() override
    {
        m_values.push_back(m_progress);
        if (m_cancelAt > 0 && static_cast<int>(m_values.size()) == m_cancelAt)
            throw RegistrationAbortException();
    }
    int m_cancelAt;
    std::vector<int> m_values;
};

TEST(SearchProgress, ClimbsThroughTheSearchAndCancels)
{
    std::setlocale(LC_NUMERIC, "C");
    const Pair c = pairNamed("nod 30 + 10 mm");
    ProgressLog whole;
    const Outcome done = registerPair(c, quietParameters(), &whole);
    ASSERT_EQ(done.result.status, RegistrationStatus::Completed);
    ASSERT_GT(whole.m_values.size(), 100u);
    for (std::size_t i = 1; i < whole.m_values.size(); ++i)
        ASSERT_GE(whole.m_values[i], whole.m_values[i - 1]) << "at update " << i;
    EXPECT_EQ(whole.m_values.back(), 100);
    EXPECT_LT(whole.m_values[whole.m_values.size() - 2], 100);
    // The search takes its share: progress moves before the first level.
    const int evaluations = done.result.search.evaluations;
    ASSERT_GT(evaluations, 100);
    EXPECT_GT(whole.m_values[static_cast<std::size_t>(evaluations) - 1], 0);
    EXPECT_LT(whole.m_values[static_cast<std::size_t>(evaluations) - 1], 90);

    ProgressLog cancel(evaluations / 2);
    const Outcome cancelled = registerPair(c, quietParameters(), &cancel);
    EXPECT_EQ(cancelled.result.status, RegistrationStatus::Cancelled);
    EXPECT_TRUE(cancelled.result.search.cancelled);
    EXPECT_EQ(static_cast<int>(cancel.m_values.size()), evaluations / 2);
    for (const RegistrationLevel &l : cancelled.result.levels)
        EXPECT_EQ(l.ending, LevelEnding::NotRun);
    for (double v : cancelled.forward)
        EXPECT_TRUE(std::isfinite(v));
    // The best pose evaluated so far: nearer the truth than the start.
    std::printf("cancelled in the search: head error %.1f mm (%.1f at the end)\n", cancelled.error.mean,
                done.error.mean);
    EXPECT_LT(cancelled.error.mean, 20.0);
}

INSTANTIATE_TEST_SUITE_P(SampleHead, KnownMotion, ::testing::ValuesIn(knownMotionPairs(kVoxel)),
                         [](const ::testing::TestParamInfo<Pair> &info) {
                             std::string name;
                             for (const char *c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

} // namespace
