// Registration accuracy and time on phantom pairs under a known motion
// (2, -1.5 and 6 degrees about x, y and z, (4, -3, 2) mm): 96 x 96 x 48
// voxels of 1 x 1 x 2 mm. For every metric and setting: the corner-point
// error of the result, the error of each motion parameter, the evaluations
// per level and the wall time.
//
// Arguments (all optional, in any order):
//   MI NMI ECC NCC      metrics to run (default all four)
//   --phantom head|ramp head: zero background; ramp: an intensity ramp under
//                       six ellipsoids (default ramp)
//   --band              floating voxels whose scene point lies outside the
//                       reference field of view are 0, as in a resampled pair
//   --setting NAME      run only this setting (default all)
//   --threads N         NumberOfThreads (default 12)
//   --motions [VOXEL]   instead: the table of known motions on the sample
//                       study's head at VOXEL mm (default 1; the engine test
//                       runs it at 3): each pair's verdict, overlap, metric
//                       (and the best other optimum's), error over the head,
//                       time, level endings and the search's best start;
//                       --setting NAME keeps the pairs whose name holds NAME
#include "tests/registration/RegistrationHead.h"
#include "tests/registration/RegistrationPhantom.h"

#include "registration/ImageRegistration.h"
#include "registration/RegistrationParameters.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

using namespace regtest;

namespace {

struct Setting
{
    const char *name;
    const char *what;
    void (*apply)(RegistrationParameters &);
    bool startAtTruth;
};

void oneLevel(RegistrationParameters &p, const char *radius, const char *calls)
{
    p.setFloatingLevelFactors("1");
    p.setReferenceLevelFactors("1");
    p.setTransformNames("Rigid");
    p.setOptimizerRadii(radius);
    p.setOptimizerMaxCalls(calls);
}

const Setting kSettings[] = {
    {"default", "the built-in settings", [](RegistrationParameters &) {}, false},
    {"tri", "trilinear histogram", [](RegistrationParameters &p) { p.setHistogramInterpolation("TRI"); },
     false},
    {"rigid0", "rigid transform on level 0 too",
     [](RegistrationParameters &p) { p.setTransformNames("Rigid Rigid"); }, false},
    {"tri-1level", "trilinear, one full level, radius 2, 2000 evaluations",
     [](RegistrationParameters &p) {
         p.setHistogramInterpolation("TRI");
         oneLevel(p, "2", "2000");
     },
     false},
    {"pvi-1level", "PVI, one full level, radius 2, 2000 evaluations",
     [](RegistrationParameters &p) { oneLevel(p, "2", "2000"); }, false},
    {"optimum-pvi", "PVI, one full level, started at the truth, radius 0.5",
     [](RegistrationParameters &p) { oneLevel(p, "0.5", "400"); }, true},
    {"optimum-tri", "trilinear, one full level, started at the truth, radius 0.5",
     [](RegistrationParameters &p) {
         p.setHistogramInterpolation("TRI");
         oneLevel(p, "0.5", "400");
     },
     true},
    {"optimum-l0", "trilinear, level 0 images only (x, y halved), started at the truth",
     [](RegistrationParameters &p) {
         p.setHistogramInterpolation("TRI");
         oneLevel(p, "0.5", "400");
         p.setFloatingLevelFactors("2");
         p.setReferenceLevelFactors("2");
     },
     true},
};

// The truth as parameters of a rigid transform about the given centre (mm).
std::vector<double> truthAbout(const RigidTransform &motion, const double centre[3])
{
    RigidTransform t;
    t.setCenter(centre[0], centre[1], centre[2]);
    std::vector<double> matrix, p;
    motion.getMatrix(matrix);
    t.setMatrix(matrix);
    t.getParameters(p);
    return p;
}

// Zero where the floating voxel's scene point falls outside the reference
// grid (the band a resampled floating volume carries).
void zeroBand(const Grid &g, const RigidTransform &motion, std::vector<std::uint16_t> &voxels)
{
    std::size_t n = 0;
    for (int k = 0; k < g.dims[2]; ++k)
        for (int j = 0; j < g.dims[1]; ++j)
            for (int i = 0; i < g.dims[0]; ++i, ++n) {
                double q[3];
                motion.transformPoint(i * g.spacing[0], j * g.spacing[1], k * g.spacing[2], q[0],
                                      q[1], q[2]);
                for (int a = 0; a < 3; ++a) {
                    const double index = q[a] / g.spacing[a];
                    if (index < -0.5 || index > g.dims[a] - 0.5)
                        voxels[n] = 0;
                }
            }
}

// The known-motion table on the sample's head at `voxel` mm: each pair's
// verdict, overlap, metric, error over the head and time.
int runMotions(double voxel, int threads, const std::string &only)
{
    std::printf("bench_registration --motions: the sample head at %.2f mm, NumberOfThreads %d\n", voxel, threads);
    std::printf("%-34s %-8s %8s %8s %8s %8s %9s %9s %7s\n", "pair", "verdict", "overlap", "metric", "rival", "start",
                "max mm", "mean mm", "time s");
    for (const headtest::Pair &c : headtest::knownMotionPairs(voxel)) {
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos)
            continue;
        RegistrationVolume reference = headtest::sample(c.referenceGrid, c.referenceContrast, c.referenceMotion,
                                                        c.referenceBlur, c.referenceNoise, c.referenceBackground);
        RegistrationVolume floating = headtest::sample(c.floatingGrid, c.floatingContrast, c.floatingMotion,
                                                       c.floatingBlur, c.floatingNoise, c.floatingBackground);
        const std::vector<std::uint16_t> floatingSamples = headtest::samplesOf(floating);
        RegistrationParameters parameters;
        parameters.setNumberOfThreads(threads);
        parameters.setWriteOutputFile(false);
        RegistrationOptions options;
        options.m_parameters = &parameters;
        if (c.landmarks) {
            options.m_landmarksPicked = true;
            std::copy(c.referenceLandmark, c.referenceLandmark + 3, options.m_referenceLandmark);
            std::copy(c.floatingLandmark, c.floatingLandmark + 3, options.m_floatingLandmark);
        }
        double forward[16], inverse[16];
        const auto begin = std::chrono::steady_clock::now();
        const RegistrationResult result =
            Registration().registerVolumes(reference, floating, forward, inverse, nullptr, &options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const headtest::HeadError error = headtest::headError(
            forward, headtest::truth(c.referenceGrid, c.referenceMotion, c.floatingGrid, c.floatingMotion),
            c.floatingGrid, floatingSamples, c.referenceGrid, static_cast<int>(3.0 * c.floatingBackground));
        const RegistrationQuality &q = result.quality;
        std::string levels;
        for (const RegistrationLevel &l : result.levels)
            levels += std::string(levelEndingName(l.ending)) + " " + std::to_string(l.evaluations) + "; ";
        std::printf("%-34s %-8s %7.1f%% %8.4f %8.4f %8.3f %9.2f %9.2f %7.2f  %s %s%s\n", c.name,
                    isDoubtful(q) ? "doubtful" : "sound", 100.0 * q.overlapFraction, q.finalMetric,
                    q.rival ? q.rivalMetric : 0.0, q.startMetric, error.max, error.mean, seconds, levels.c_str(),
                    result.search.best.c_str(), isDoubtful(q) ? (": " + doubtfulReason(q)).c_str() : "");
        std::fflush(stdout);
    }
    return 0;
}

// Says what is wrong, the usage and the settings, on the error stream.
int usage(const char *fault)
{
    std::fprintf(stderr,
                 "bench_registration: %s\n"
                 "usage: bench_registration [MI] [NMI] [ECC] [NCC] [--phantom head|ramp] [--band] "
                 "[--setting NAME] [--threads N] [--motions [VOXEL]]\nsettings:\n",
                 fault);
    for (const Setting &s : kSettings)
        std::fprintf(stderr, "  %-12s %s\n", s.name, s.what);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::setlocale(LC_NUMERIC, "C");
    std::vector<std::string> metrics;
    std::string phantomName = "ramp", only;
    bool band = false;
    int threads = 12;
    double motionsVoxel = 0.0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--motions")
            motionsVoxel = i + 1 < argc && std::atof(argv[i + 1]) > 0.0 ? std::atof(argv[++i]) : 1.0;
        else if (a == "--phantom" && i + 1 < argc)
            phantomName = argv[++i];
        else if (a == "--band")
            band = true;
        else if (a == "--setting" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (a == "MI" || a == "NMI" || a == "ECC" || a == "NCC")
            metrics.push_back(a);
        else
            return usage(("unknown argument \"" + a + "\"").c_str());
    }
    if (motionsVoxel > 0.0)
        return runMotions(motionsVoxel, threads, only);
    if (phantomName != "head" && phantomName != "ramp")
        return usage(("unknown phantom \"" + phantomName + "\"").c_str());
    if (!only.empty() &&
        std::none_of(std::begin(kSettings), std::end(kSettings), [&only](const Setting &s) { return only == s.name; }))
        return usage(("unknown setting \"" + only + "\"").c_str());
    if (metrics.empty())
        metrics = {"MI", "NMI", "ECC", "NCC"};
    const PhantomFunction phantom = phantomName == "head" ? phantomValue : rampPhantomValue;

    const Grid grid = {{96, 96, 48}, {1.0, 1.0, 2.0}};
    const RigidTransform motion = truthTransform(grid);
    const std::vector<std::uint16_t> ref = sampleVolume(grid, nullptr, nullptr, phantom);
    std::vector<std::uint16_t> flo = sampleVolume(grid, &motion, nullptr, phantom);
    if (band)
        zeroBand(grid, motion, flo);

    std::printf("bench_registration: phantom %s%s, 96 x 96 x 48 voxels of (1, 1, 2) mm, "
                "NumberOfThreads %d, hardware threads %u\n",
                phantomName.c_str(), band ? " with a zero band" : "", threads,
                std::thread::hardware_concurrency());
    std::printf("motion: thetax 2, thetay -1.5, thetaz 6 deg; (4, -3, 2) mm\n");
    std::printf("%-6s %-12s %9s %7s  %-34s %s\n", "metric", "setting", "corner mm", "time s",
                "parameter error dx dy thz dz thx thy", "evaluations per level");
    for (const std::string &metric : metrics)
        for (const Setting &s : kSettings) {
            if (!only.empty() && only != s.name)
                continue;
            RegistrationVolume reference = storeVolume(grid, ref, kAxial);
            RegistrationVolume floating = storeVolume(grid, flo, kAxial);
            RegistrationParameters parameters;
            parameters.setMetricName(metric);
            parameters.setNumberOfThreads(threads);
            parameters.setVerbose(false);
            parameters.setWriteOutputFile(false);
            s.apply(parameters);

            Registration driver;
            double c[3], f[3];
            driver.getCentroid(reference, c[0], c[1], c[2]);
            driver.getCentroid(floating, f[0], f[1], f[2]);
            const double centre[3] = {c[0] * grid.spacing[0], c[1] * grid.spacing[1],
                                      c[2] * grid.spacing[2]};
            const std::vector<double> truth = truthAbout(motion, centre);
            if (s.startAtTruth) {
                char text[256];
                std::snprintf(text, sizeof text, "%.9f %.9f %.9f %.9f %.9f %.9f", truth[0],
                              truth[1], truth[2], truth[3], truth[4], truth[5]);
                parameters.setInitialParameters(text);
            }
            std::vector<double> initial(16, 0.0);
            driver.getDirectionRotation(reference, floating, initial.data());

            const auto begin = std::chrono::steady_clock::now();
            ImageRegistration run(parameters);
            run.setImages(16, reference.m_dimensions, reference.m_spacing, reference.m_dirCos,
                          c[0], c[1], c[2], reference.m_voxelCopy, 16, floating.m_dimensions,
                          floating.m_spacing, floating.m_dirCos, floating.m_voxelCopy);
            run.run(initial);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            double forward[16];
            run.getForwardMatrix(forward);
            std::vector<double> found(6, 0.0);
            if (auto *rigid = dynamic_cast<RigidTransform *>(run.getTransform())) {
                RigidTransform all;
                all.copyParameters(rigid);
                all.getParameters(found);
            }
            std::string errors, evaluations;
            char item[32];
            for (int i = 0; i < 6; ++i) {
                std::snprintf(item, sizeof item, "%6.3f", found[i] - truth[i]);
                errors += item;
            }
            for (int e : run.getLevelEvaluations())
                evaluations += std::to_string(e) + " ";
            std::printf("%-6s %-12s %9.4f %7.2f  %-34s %s\n", metric.c_str(), s.name,
                        cornerError(forward, truthVoxelMatrix(grid, motion), floating, grid.spacing),
                        seconds, errors.c_str(), evaluations.c_str());
            std::fflush(stdout);
            delete[] reference.m_voxelCopy;
            delete[] floating.m_voxelCopy;
        }
    std::printf("settings:\n");
    for (const Setting &s : kSettings)
        std::printf("  %-12s %s\n", s.name, s.what);
    return 0;
}
