// Registration of the phantom under a known motion: corner-point errors of
// the driver's result for every metric, with and without a remapped
// floating intensity table. A 64 x 64 x 32 phantom keeps the run short; the
// full-size phantom is registered by bench_registration.
#include "RegistrationPhantom.h"

#include "registration/RegistrationParameters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

using namespace regtest;

namespace {

struct RecoveryCase
{
    const char *metric;
    bool remapped;
};

// Sub-voxel recovery: the corner error stays below the in-plane voxel size.
const double kVoxel = 1.0; // mm

class RegistrationRecovery : public ::testing::TestWithParam<RecoveryCase>
{
};

TEST_P(RegistrationRecovery, DefaultsRecoverTheKnownMotion)
{
    const RecoveryCase c = GetParam();
    const Grid grid = {{64, 64, 32}, {1.0, 1.0, 2.0}};
    const RigidTransform motion = truthTransform(grid);
    const std::vector<std::uint16_t> ref = sampleVolume(grid, nullptr);
    const std::vector<std::uint16_t> flo =
        sampleVolume(grid, &motion, c.remapped ? std::function<int(int)>(zigzag) : nullptr);
    RegistrationVolume reference = storeVolume(grid, ref, kAxial);
    RegistrationVolume floating = storeVolume(grid, flo, kAxial);

    RegistrationParameters parameters;
    parameters.setMetricName(c.metric);
    parameters.setNumberOfThreads(2);
    parameters.setWriteOutputFile(false);
    RegistrationOptions options;
    options.m_parameters = &parameters;

    double forward[16], inverse[16];
    const auto begin = std::chrono::steady_clock::now();
    const RegistrationStatus status =
        Registration().registerVolumes(reference, floating, forward, inverse, nullptr, &options).status;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(status, RegistrationStatus::Completed);
    EXPECT_EQ(reference.m_voxelCopy, nullptr);
    EXPECT_EQ(floating.m_voxelCopy, nullptr);

    const double error = cornerError(forward, truthVoxelMatrix(grid, motion), floating, grid.spacing);
    std::printf("%s%s: corner error %.4f mm (%.1f s)\n", c.metric, c.remapped ? " remapped" : "",
                error, seconds);
    EXPECT_LE(error, kVoxel);
    // The inverse undoes the forward matrix.
    const Matrix4 product = multiply(Matrix4{forward[0], forward[1], forward[2], forward[3],
                                             forward[4], forward[5], forward[6], forward[7],
                                             forward[8], forward[9], forward[10], forward[11],
                                             forward[12], forward[13], forward[14], forward[15]},
                                     Matrix4{inverse[0], inverse[1], inverse[2], inverse[3],
                                             inverse[4], inverse[5], inverse[6], inverse[7],
                                             inverse[8], inverse[9], inverse[10], inverse[11],
                                             inverse[12], inverse[13], inverse[14], inverse[15]});
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0 : 0.0, 1e-9);
}

// Every metric, with and without a remapped floating intensity table. (With
// partial-volume interpolation, the default, the metric optimum itself lies a
// few tenths of a millimetre off the truth; the next test shows that the
// geometry is not the cause.)
INSTANTIATE_TEST_SUITE_P(Metrics, RegistrationRecovery,
                         ::testing::Values(RecoveryCase{"MI", false},
                                           RecoveryCase{"NMI", false},
                                           RecoveryCase{"ECC", false},
                                           RecoveryCase{"NCC", false},
                                           RecoveryCase{"MI", true},
                                           RecoveryCase{"NMI", true},
                                           RecoveryCase{"ECC", true}));

// Where the metric optimum lies: one full-resolution level started at the
// truth. The geometry of the sampling (floating resampling, level spacings,
// centre, transform) puts the optimum of the histogram metrics at the true
// motion: with trilinear intensity interpolation the optimiser stays within
// 0.1 mm of it, on the head phantom and on a phantom whose background is an
// intensity ramp. (Partial-volume interpolation, the default, moves the
// optimum itself by a few tenths of a millimetre.)
struct ObjectiveCase
{
    const char *metric;
    PhantomFunction phantom;
};

class RegistrationObjective : public ::testing::TestWithParam<ObjectiveCase>
{
};

TEST_P(RegistrationObjective, TrilinearOptimumSitsAtTheTruth)
{
    const ObjectiveCase c = GetParam();
    const Grid grid = {{64, 64, 32}, {1.0, 1.0, 2.0}};
    const RigidTransform motion = truthTransform(grid);
    RegistrationVolume reference =
        storeVolume(grid, sampleVolume(grid, nullptr, nullptr, c.phantom), kAxial);
    RegistrationVolume floating =
        storeVolume(grid, sampleVolume(grid, &motion, nullptr, c.phantom), kAxial);

    // The truth in the driver's frame: rotation about the reference centroid.
    Registration driver;
    double cx, cy, cz;
    driver.getCentroid(reference, cx, cy, cz);
    RigidTransform atCentroid;
    atCentroid.setCenter(cx * grid.spacing[0], cy * grid.spacing[1], cz * grid.spacing[2]);
    std::vector<double> matrix, truth;
    motion.getMatrix(matrix);
    atCentroid.setMatrix(matrix);
    atCentroid.getParameters(truth);
    char start[256];
    std::snprintf(start, sizeof start, "%.9f %.9f %.9f %.9f %.9f %.9f", truth[0], truth[1],
                  truth[2], truth[3], truth[4], truth[5]);

    RegistrationParameters parameters;
    parameters.setMetricName(c.metric);
    parameters.setHistogramInterpolation("TRI");
    parameters.setFloatingLevelFactors("1");
    parameters.setReferenceLevelFactors("1");
    parameters.setTransformNames("Rigid");
    parameters.setInitialParameters(start);
    // Started at the truth, about the driver's centroid: no start at the
    // centres, no search.
    parameters.setCentroidPreAlignment(false);
    parameters.setStartSearch(false);
    parameters.setOptimizerRadii("0.5");
    parameters.setOptimizerMaxCalls("300");
    parameters.setNumberOfThreads(2);
    parameters.setWriteOutputFile(false);
    RegistrationOptions options;
    options.m_parameters = &parameters;

    double forward[16], inverse[16];
    ASSERT_EQ(driver.registerVolumes(reference, floating, forward, inverse, nullptr, &options).status,
              RegistrationStatus::Completed);
    const double error = cornerError(forward, truthVoxelMatrix(grid, motion), floating, grid.spacing);
    std::printf("%s TRI%s optimum: corner error %.4f mm\n", c.metric,
                c.phantom == rampPhantomValue ? " ramp" : "", error);
    EXPECT_LE(error, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Metrics, RegistrationObjective,
    ::testing::Values(ObjectiveCase{"MI", phantomValue},
                      ObjectiveCase{"NMI", phantomValue},
                      ObjectiveCase{"ECC", phantomValue},
                      ObjectiveCase{"MI", rampPhantomValue},
                      ObjectiveCase{"NMI", rampPhantomValue},
                      ObjectiveCase{"ECC", rampPhantomValue}));

} // namespace
