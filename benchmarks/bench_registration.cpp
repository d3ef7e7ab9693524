// The default MI registration of the full-size phantom (96 x 96 x 48 voxels
// of 1 x 1 x 2 mm) under a known motion: wall time per level and in total,
// evaluations per level, threads and the corner-point error. Arguments: the
// metric (default MI) and the histogram interpolation (default PVI).
#include "tests/registration/RegistrationPhantom.h"

#include "registration/ImageRegistration.h"
#include "registration/RegistrationParameters.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace regtest;

int main(int argc, char **argv)
{
    std::setlocale(LC_NUMERIC, "C");
    const char *metric = argc > 1 ? argv[1] : "MI";
    const char *interpolation = argc > 2 ? argv[2] : "PVI";
    const Grid grid = {{96, 96, 48}, {1.0, 1.0, 2.0}};
    const RigidTransform motion = truthTransform(grid);
    const std::vector<std::uint16_t> ref = sampleVolume(grid, nullptr);
    const std::vector<std::uint16_t> flo = sampleVolume(grid, &motion);
    RegistrationVolume reference = storeVolume(grid, ref, kAxial);
    RegistrationVolume floating = storeVolume(grid, flo, kAxial);

    RegistrationParameters parameters;
    parameters.setMetricName(metric);
    parameters.setHistogramInterpolation(interpolation);
    parameters.setVerbose(false);
    parameters.setWriteOutputFile(false);
    Registration driver;
    double rx, ry, rz, fx, fy, fz;
    driver.getCentroid(reference, rx, ry, rz);
    driver.getCentroid(floating, fx, fy, fz);
    std::vector<double> initial(16, 0.0);
    driver.getDirectionRotation(reference, floating, initial.data());

    const auto begin = std::chrono::steady_clock::now();
    ImageRegistration run(parameters);
    run.setImages(16, reference.m_dimensions, reference.m_spacing, reference.m_dirCos, rx, ry, rz,
                  reference.m_voxelCopy, 16, floating.m_dimensions, floating.m_spacing,
                  floating.m_dirCos, floating.m_voxelCopy);
    const auto prepared = std::chrono::steady_clock::now();
    run.run(initial);
    const auto end = std::chrono::steady_clock::now();
    double forward[16];
    run.getForwardMatrix(forward);

    std::printf("bench_registration: metric %s (%s), phantom 96 x 96 x 48 at (1, 1, 2) mm\n",
                metric, interpolation);
    std::printf("worker threads (NumberOfThreads): %d, hardware threads: %u\n",
                parameters.getNumberOfThreads(), std::thread::hardware_concurrency());
    std::printf("preparation: %.3f s\n", std::chrono::duration<double>(prepared - begin).count());
    for (std::size_t l = 0; l < run.getLevelEvaluations().size(); ++l)
        std::printf("level %zu: %.3f s, %d evaluations\n", l, run.getLevelSeconds()[l],
                    run.getLevelEvaluations()[l]);
    std::printf("total: %.3f s (aim <= 3 s on 8 cores)\n",
                std::chrono::duration<double>(end - begin).count());
    std::printf("corner error: %.4f mm (aim <= 0.1 mm)\n",
                cornerError(forward, truthVoxelMatrix(grid, motion), floating, grid.spacing));
    delete[] reference.m_voxelCopy;
    delete[] floating.m_voxelCopy;
    return 0;
}
