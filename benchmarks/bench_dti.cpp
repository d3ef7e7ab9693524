// Tensor fit and FA map of a 64 x 64 x 30 diffusion set of 33 volumes
// (one b = 0, 32 directions, b = 1000, Rician noise of 1% of S0), with one
// worker thread and with one per core. Run in a fresh process.
#include "model/dti_fit/DTIEstimator.h"
#include "tests/model/dti_fit/dtiPhantom.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

int main()
{
    using namespace dtiphantom;
    const int cols = 64, rows = 64, slices = 30;
    Layout layout;
    const std::vector<Encoding> enc = encodings(layout);
    // The fixed seed makes repeated runs of one build fit the same data.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<Eigen::Matrix3d> tensors;
    for (int i = 0; i < cols * rows * slices; ++i) {
        // The diffusivity along the main axis runs from 0.8e-3 to 1.8e-3 and the one across it
        // from 0.2e-3 to 0.8e-3, so the main axis is not the smaller one.
        const double along = 0.8e-3 + 1.0e-3 * uniform(rng);
        const double across = 0.2e-3 + 0.6e-3 * uniform(rng);
        tensors.push_back(tensor(along, across, Vec3(uniform(rng) - 0.5, uniform(rng) - 0.5, uniform(rng) - 0.5)));
    }
    std::normal_distribution<double> gauss(0.0, 0.01 * layout.s0);
    // Indexed by volume first, then by voxel.
    std::vector<std::vector<uint16_t>> data(enc.size(), std::vector<uint16_t>(tensors.size()));
    for (size_t v = 0; v < enc.size(); ++v)
        for (size_t i = 0; i < tensors.size(); ++i) {
            const double s = signal(layout.s0, enc[v], tensors[i]);
            // Independent Gaussian noise on a real and an imaginary part, followed by the
            // magnitude, gives the Rician distribution.
            const double re = s + gauss(rng), im = gauss(rng);
            // Adding 0.5 makes the truncating cast round to nearest. The cap comes before the cast
            // because converting an out-of-range double to an integer is undefined.
            data[v][i] = static_cast<uint16_t>(std::min(65535.0, std::sqrt(re * re + im * im) + 0.5));
        }
    std::unique_ptr<lumoDiffAcquisition> record = makeRecord(enc, data, cols, rows, slices);

    const unsigned cores = std::thread::hardware_concurrency();
    std::vector<float> reference;
    // The single-thread run has to come first, as it fills the reference; 0 then selects one
    // worker per core.
    for (int threads : {1, 0}) {
        DTIEstimator estimator;
        estimator.setThreadCount(threads);
        std::ostringstream sink;
        // Output through std::cout is held in memory so that terminal speed does not enter the
        // times. The old buffer goes back before sink is destroyed and before the early return.
        std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = estimator.init(record.get());
        const auto t1 = std::chrono::steady_clock::now();
        // The returned array is owned here and freed at the end of each pass.
        std::unique_ptr<float[]> fa(estimator.getFractionalAnisotropyVolume());
        const auto t2 = std::chrono::steady_clock::now();
        std::cout.rdbuf(old);
        if (!ok) {
            std::cerr << "fit refused: " << estimator.getErrorMessage() << std::endl;
            return 1;
        }
        // The maps are compared for exact equality, without a tolerance, so a difference in the
        // last bit counts. It shows in the printed row only and leaves the exit code at 0.
        bool same = true;
        if (reference.empty())
            reference.assign(fa.get(), fa.get() + estimator.getVoxelCount());
        else
            for (unsigned i = 0; i < estimator.getVoxelCount(); ++i)
                same = same && reference[i] == fa[i];
        std::printf("threads %-2u fit %.3f s  FA map %.4f s  capped voxels %u%s\n", threads ? threads : cores,
                    std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
                    estimator.getCappedVoxelCount(), threads ? "" : (same ? "  (same FA as 1 thread)" : "  (FA DIFFERS)"));
    }
    return 0;
}
