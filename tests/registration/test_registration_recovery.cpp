// Registration of the phantom under a known motion: corner-point errors of
// the driver's result for every metric, with and without a remapped
// floating intensity table. A 64 x 64 x 32 phantom keeps the run short; the
// full-size phantom is registered by bench_registration.
#include "RegistrationPhantom.h"

#include "registration/RegistrationParameters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace regtest;

namespace {

struct RecoveryCase
{
    const char *metric;
    bool remapped;
    double bound; // mm
};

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
        Registration().registerVolumes(reference, floating, forward, inverse, nullptr, &options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(status, RegistrationStatus::Completed);
    EXPECT_EQ(reference.m_voxelCopy, nullptr);
    EXPECT_EQ(floating.m_voxelCopy, nullptr);

    const double error = cornerError(forward, truthVoxelMatrix(grid, motion), floating, grid.spacing);
    std::printf("%s%s: corner error %.4f mm (%.1f s)\n", c.metric, c.remapped ? " remapped" : "",
                error, seconds);
    EXPECT_LE(error, c.bound);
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

INSTANTIATE_TEST_SUITE_P(Metrics, RegistrationRecovery,
                         ::testing::Values(RecoveryCase{"MI", false, 0.25},
                                           RecoveryCase{"NMI", false, 2.5},
                                           RecoveryCase{"ECC", false, 0.5},
                                           RecoveryCase{"NCC", false, 0.25},
                                           RecoveryCase{"MI", true, 0.5},
                                           RecoveryCase{"NMI", true, 2.5},
                                           RecoveryCase{"ECC", true, 0.4}));

} // namespace
