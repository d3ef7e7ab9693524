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
//   --elastix N         instead: N rounds of this engine (MI, defaults)
//                       and the elastix program (Debian's elastix: Euler
//                       transform, Mattes mutual information, two levels)
//                       on the phantom pair, in turn (the order swapped every
//                       round): corner error and time of each, the medians
//                       and their ratio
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
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace regtest;

namespace {

// One row of the settings table. apply is a plain function pointer, so its lambdas cannot capture
// anything. startAtTruth makes main pass the known motion as the initial parameters, which shows
// where the metric's optimum lies apart from how well the search finds it.
struct Setting
{
    const char *name;
    const char *what;
    void (*apply)(RegistrationParameters &);
    bool startAtTruth;
};

// Reduces the run to a single level at factor 1 with a rigid transform. The level-wise strings are
// replaced together so that each describes the same single level; radius and calls are passed on
// as text.
void oneLevel(RegistrationParameters &p, const char *radius, const char *calls)
{
    p.setFloatingLevelFactors("1");
    p.setReferenceLevelFactors("1");
    p.setTransformNames("Rigid");
    p.setOptimizerRadii(radius);
    p.setOptimizerMaxCalls(calls);
}

// --setting must equal one of these names exactly. The entries run in this order for each metric,
// and a setting changes only what its lambda sets; the rest keeps the values that main or the
// parameter class gave it.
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
         // Has to come after oneLevel, which sets both factors to "1".
         p.setFloatingLevelFactors("2");
         p.setReferenceLevelFactors("2");
     },
     true},
};

// The truth as parameters of a rigid transform about the given centre (mm).
std::vector<double> truthAbout(const RigidTransform &motion, const double centre[3])
{
    // The translation of a rigid motion depends on the centre of rotation, while its angles do
    // not. Handing the motion's matrix to a transform with another centre gives the same motion in
    // parameters that can be compared with a result about that centre.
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
    // n follows the storage order, with i running fastest, then j, then k. It is advanced in the
    // innermost loop header, so it stays in step with the voxel whether or not that voxel is
    // zeroed.
    std::size_t n = 0;
    for (int k = 0; k < g.dims[2]; ++k)
        for (int j = 0; j < g.dims[1]; ++j)
            for (int i = 0; i < g.dims[0]; ++i, ++n) {
                double q[3];
                motion.transformPoint(i * g.spacing[0], j * g.spacing[1], k * g.spacing[2], q[0],
                                      q[1], q[2]);
                for (int a = 0; a < 3; ++a) {
                    const double index = q[a] / g.spacing[a];
                    // A voxel reaches half a step to either side of its centre, so 96 voxels cover
                    // the indices -0.5 to 95.5. On the 2 mm axis with 48 slices, a point at 95.5
                    // mm has index 47.75, beyond 47.5, and the voxel becomes 0.
                    if (index < -0.5 || index > g.dims[a] - 0.5)
                        voxels[n] = 0;
                }
            }
}

// MetaImage header and raw samples of a 16-bit volume (origin 0).
bool writeMetaImage(const std::string &stem, const Grid &g, const std::vector<std::uint16_t> &voxels)
{
    // The header names its data file without the folder, since MetaImage looks for it beside the
    // header: the stem "dir/reference" yields "reference.raw". A stem without a slash is used
    // whole, because npos + 1 is 0.
    std::ofstream header(stem + ".mhd");
    header << "ObjectType = Image\nNDims = 3\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
           << "DimSize = " << g.dims[0] << ' ' << g.dims[1] << ' ' << g.dims[2] << "\nElementSpacing = " << g.spacing[0]
           << ' ' << g.spacing[1] << ' ' << g.spacing[2]
           << "\nOffset = 0 0 0\nElementType = MET_USHORT\nElementDataFile = "
           << stem.substr(stem.find_last_of('/') + 1) << ".raw\n";
    std::ofstream raw(stem + ".raw", std::ios::binary);
    // The samples are written as they lie in memory, while the header declares least significant
    // byte first, so the two agree on a little-endian machine.
    raw.write(reinterpret_cast<const char *>(voxels.data()),
              static_cast<std::streamsize>(voxels.size() * sizeof(std::uint16_t)));
    return header.good() && raw.good();
}

// Written unchanged to parameters.txt. The Euler transform matters to runElastix, which accepts
// exactly six parameters and a centre of three coordinates and builds its matrix in that
// transform's rotation order. Without a result image, the timed run does not include resampling
// the floating volume.
const char *const kElastixParameters = R"((FixedInternalImagePixelType "float")
(MovingInternalImagePixelType "float")
(FixedImageDimension 3)
(MovingImageDimension 3)
(Registration "MultiResolutionRegistration")
(FixedImagePyramid "FixedSmoothingImagePyramid")
(MovingImagePyramid "MovingSmoothingImagePyramid")
(NumberOfResolutions 2)
(Interpolator "BSplineInterpolator")
(BSplineInterpolationOrder 1)
(ResampleInterpolator "FinalBSplineInterpolator")
(FinalBSplineInterpolationOrder 3)
(Resampler "DefaultResampler")
(Metric "AdvancedMattesMutualInformation")
(NumberOfHistogramBins 32)
(Optimizer "AdaptiveStochasticGradientDescent")
(MaximumNumberOfIterations 250)
(ImageSampler "RandomCoordinate")
(NumberOfSpatialSamples 2048)
(NewSamplesEveryIteration "true")
(Transform "EulerTransform")
(AutomaticScalesEstimation "true")
(AutomaticTransformInitialization "true")
(AutomaticTransformInitializationMethod "CenterOfGravity")
(HowToCombineTransforms "Compose")
(DefaultPixelValue 0)
(WriteResultImage "false")
)";

// The values of "(Name v1 v2 ...)" in an elastix transform file.
std::vector<double> elastixValues(const std::string &text, const std::string &name)
{
    std::vector<double> values;
    // The bracket before and the blank after make the whole name match, so a longer name with the
    // same beginning is not taken. An absent name gives an empty list, which the caller rejects by
    // its size.
    const std::size_t at = text.find("(" + name + " ");
    if (at == std::string::npos)
        return values;
    // The values start after the bracket, the name and one blank, and end before the closing
    // bracket. For "(Size 96 96 48)" the name has 4 characters, so the text starts at 6, has 14 -
    // 0 - 4 - 2 = 8 characters and is "96 96 48".
    std::istringstream in(text.substr(at + name.size() + 2, text.find(')', at) - at - name.size() - 2));
    // Reads numbers with a decimal point whatever the global C++ locale is.
    in.imbue(std::locale::classic());
    double v;
    while (in >> v)
        values.push_back(v);
    return values;
}

// Runs elastix on the pair in folder; the forward voxel matrix (floating
// voxel to reference voxel) from its Euler transform (reference mm to
// floating mm: R (x - c) + c + t, R = Rz Rx Ry). False when it failed.
bool runElastix(const std::string &folder, const Grid &g, int threads, double *forward, double &seconds)
{
    const std::string out = folder + "/out";
    ::mkdir(out.c_str(), 0755);
    // Removes the transform of an earlier round; otherwise a run that wrote nothing could be read
    // as if it had succeeded.
    std::remove((out + "/TransformParameters.0.txt").c_str());
    const std::string command = "elastix -f " + folder + "/reference.mhd -m " + folder + "/floating.mhd -p " + folder +
                                "/parameters.txt -out " + out + " -threads " + std::to_string(threads) + " > " +
                                folder + "/elastix.log 2>&1";
    const auto begin = std::chrono::steady_clock::now();
    // Waits for the program to end, so the time covers its start, the reading of both images and
    // the writing of its output as well as the registration.
    const int status = std::system(command.c_str());
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::ifstream in(out + "/TransformParameters.0.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<double> p = elastixValues(text.str(), "TransformParameters");
    const std::vector<double> c = elastixValues(text.str(), "CenterOfRotationPoint");
    if (status != 0 || p.size() != 6 || c.size() != 3)
        return false;
    // The first three parameters are the angles in radians about x, y and z; the last three are
    // the translation in mm.
    const double cx = std::cos(p[0]), sx = std::sin(p[0]), cy = std::cos(p[1]), sy = std::sin(p[1]),
                 cz = std::cos(p[2]), sz = std::sin(p[2]);
    const Matrix4 rx = {1, 0, 0, 0, 0, cx, -sx, 0, 0, sx, cx, 0, 0, 0, 0, 1};
    const Matrix4 ry = {cy, 0, sy, 0, 0, 1, 0, 0, -sy, 0, cy, 0, 0, 0, 0, 1};
    const Matrix4 rz = {cz, -sz, 0, 0, sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Matrix4 t = multiply(rz, multiply(rx, ry));
    for (int r = 0; r < 3; ++r) {
        double rc = 0.0;
        for (int k = 0; k < 3; ++k)
            rc += t[4 * r + k] * c[k];
        // Writes R (x - c) + c + t as one matrix, whose last column is c - R c + t. Without
        // rotation R c equals c, and only the translation is left.
        t[4 * r + 3] = c[r] - rc + p[3 + r];
    }
    // Its rigid inverse, floating mm to reference mm, between the voxel grids.
    Matrix4 inverse{};
    // For a rigid matrix the inverse is the transposed rotation with -R^T t as its last column, so
    // no general inversion is needed. The subtraction relies on inverse having been zeroed at its
    // declaration.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            inverse[4 * i + j] = t[4 * j + i];
        for (int j = 0; j < 3; ++j)
            inverse[4 * i + 3] -= t[4 * j + i] * t[4 * j + 3];
    }
    inverse[15] = 1.0;
    // Read from right to left: floating voxel to mm, floating mm to reference mm, mm to reference
    // voxel. A pure shift of 4 mm along z becomes 2 slices at 2 mm spacing. Both volumes share g,
    // so one spacing serves both sides.
    const Matrix4 m = multiply(multiply(diagonal(1 / g.spacing[0], 1 / g.spacing[1], 1 / g.spacing[2]), inverse),
                               diagonal(g.spacing[0], g.spacing[1], g.spacing[2]));
    std::copy(m.begin(), m.end(), forward);
    return true;
}

// Takes its argument by value because it sorts it; the caller's list keeps its order. 3, 1, 2
// gives 2, while 4, 1, 3, 2 gives the mean of the middle pair, 2.5. An empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : (v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]));
}

// This engine against elastix on the phantom pair, in turn.
int runElastixComparison(int rounds, int threads, const Grid &grid, const RigidTransform &motion,
                         const std::vector<std::uint16_t> &ref, const std::vector<std::uint16_t> &flo)
{
    // A relative path: the folder is made in the current directory and stays there after the run,
    // with the images, the parameter file and the log of the last elastix run.
    const std::string folder = "bench_registration_elastix";
    ::mkdir(folder.c_str(), 0755);
    if (!writeMetaImage(folder + "/reference", grid, ref) || !writeMetaImage(folder + "/floating", grid, flo)) {
        std::fprintf(stderr, "bench_registration: cannot write %s\n", folder.c_str());
        return 1;
    }
    std::ofstream(folder + "/parameters.txt") << kElastixParameters;
    std::printf("bench_registration --elastix: %d rounds, NumberOfThreads %d (elastix -threads %d)\n", rounds, threads,
                threads);
    std::printf("%-5s %-8s %9s %7s\n", "round", "program", "corner mm", "time s");
    std::vector<double> ours, theirs, ourError, theirError;
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 2; ++k) {
            // Alternates which program goes first, so that drifts such as a warming processor or
            // filled caches do not favour one side. With r = 0 lumo runs first, with r = 1 elastix
            // does.
            const bool lumo = (r + k) % 2 == 0;
            double forward[16], seconds = 0.0;
            RegistrationVolume reference = storeVolume(grid, ref, kAxial);
            RegistrationVolume floating = storeVolume(grid, flo, kAxial);
            bool ok = true;
            if (lumo) {
                RegistrationParameters parameters;
                parameters.setMetricName("MI");
                parameters.setNumberOfThreads(threads);
                parameters.setVerbose(false);
                parameters.setWriteOutputFile(false);
                RegistrationOptions options;
                options.m_parameters = &parameters;
                double inverse[16];
                // Times only registerVolumes on volumes already in memory, whereas the elastix
                // time includes its program start and file access. The ratio of the medians should
                // be read with that in mind.
                const auto begin = std::chrono::steady_clock::now();
                ok = Registration().registerVolumes(reference, floating, forward, inverse, nullptr, &options).status ==
                     RegistrationStatus::Completed;
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            } else {
                ok = runElastix(folder, grid, threads, forward, seconds);
            }
            // forward is read only after a success, since a failed run may have left it unset; -1
            // marks the failure in the table.
            const double error =
                ok ? cornerError(forward, truthVoxelMatrix(grid, motion), floating, grid.spacing) : -1.0;
            std::printf("%-5d %-8s %9.3f %7.2f%s\n", r + 1, lumo ? "lumo" : "elastix", error, seconds,
                        ok ? "" : "  (failed)");
            std::fflush(stdout);
            (lumo ? ours : theirs).push_back(seconds);
            (lumo ? ourError : theirError).push_back(error);
            // The voxel copies made by storeVolume belong to the caller, so both are released in
            // each pass, including the elastix pass, which uses the floating volume only for the
            // corner error.
            delete[] reference.m_voxelCopy;
            delete[] floating.m_voxelCopy;
        }
    std::printf("median corner error: lumo %.3f mm, elastix %.3f mm\n", median(ourError), median(theirError));
    std::printf("median seconds: lumo %.2f, elastix %.2f, lumo / elastix %.2f\n", median(ours), median(theirs),
                median(ours) / median(theirs));
    return 0;
}

// The known-motion table on the sample's head at `voxel` mm: each pair's
// verdict, overlap, metric, error over the head and time.
int runMotions(double voxel, int threads, const std::string &only)
{
    std::printf("bench_registration --motions: the sample head at %.2f mm, NumberOfThreads %d\n", voxel, threads);
    std::printf("%-34s %-8s %8s %8s %8s %8s %9s %9s %7s\n", "pair", "verdict", "overlap", "metric", "rival", "start",
                "max mm", "mean mm", "time s");
    for (const headtest::Pair &c : headtest::knownMotionPairs(voxel)) {
        // Matches any part of the pair's name, unlike the metric runs, where --setting must be an
        // exact name. An empty filter keeps every pair.
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos)
            continue;
        RegistrationVolume reference = headtest::sample(c.referenceGrid, c.referenceContrast, c.referenceMotion,
                                                        c.referenceBlur, c.referenceNoise, c.referenceBackground);
        RegistrationVolume floating = headtest::sample(c.floatingGrid, c.floatingContrast, c.floatingMotion,
                                                       c.floatingBlur, c.floatingNoise, c.floatingBackground);
        const std::vector<std::uint16_t> floatingSamples = headtest::samplesOf(floating);
        // No metric is set here, so the table shows the parameter class's own default, as it does
        // for the settings not named below.
        RegistrationParameters parameters;
        parameters.setNumberOfThreads(threads);
        parameters.setWriteOutputFile(false);
        RegistrationOptions options;
        options.m_parameters = &parameters;
        // Only pairs that carry landmarks pass them on. The flag and both points are set together,
        // three coordinates each.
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
        // The true matrix is built from both motions and both grids, since either volume of a pair
        // may be moved. The last argument is a threshold of three times the floating background,
        // cut to a whole number: a background of 10 gives 30.
        const headtest::HeadError error = headtest::headError(
            forward, headtest::truth(c.referenceGrid, c.referenceMotion, c.floatingGrid, c.floatingMotion),
            c.floatingGrid, floatingSamples, c.referenceGrid, static_cast<int>(3.0 * c.floatingBackground));
        const RegistrationQuality &q = result.quality;
        std::string levels;
        for (const RegistrationLevel &l : result.levels)
            levels += std::string(levelEndingName(l.ending)) + " " + std::to_string(l.evaluations) + "; ";
        // A rival of 0 in the table stands for no other optimum, as rivalMetric is read only when
        // rival is set. The reason for a doubtful verdict follows the search's best start at the
        // end of the row.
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
    // Returns 2 so that main can end with the result of this call, distinct from the 1 used when
    // files cannot be written.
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
    // atof and the printf family follow this locale. The starting parameters in particular are
    // passed as text and need a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    std::vector<std::string> metrics;
    std::string phantomName = "ramp", only;
    bool band = false;
    int threads = 12;
    double motionsVoxel = 0.0;
    int elastixRounds = 0;
    // An option that needs a value matches only if another argument follows. A last "--threads"
    // without a number therefore falls through to the final branch and is reported as unknown.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--motions")
            motionsVoxel = i + 1 < argc && std::atof(argv[i + 1]) > 0.0 ? std::atof(argv[++i]) : 1.0;
        else if (a == "--elastix" && i + 1 < argc)
            elastixRounds = std::atoi(argv[++i]);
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
    // Comes before the checks of phantom and setting, because in this mode the text after
    // --setting is part of a pair's name and need not occur in kSettings.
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
    // Both volumes sample the same phantom function, the reference without a motion and the
    // floating one through the known motion, so the true answer is exact and does not come from
    // resampling a volume.
    const std::vector<std::uint16_t> ref = sampleVolume(grid, nullptr, nullptr, phantom);
    std::vector<std::uint16_t> flo = sampleVolume(grid, &motion, nullptr, phantom);
    // Applied before the elastix branch, so that both programs see the same band in the
    // comparison.
    if (band)
        zeroBand(grid, motion, flo);
    if (elastixRounds > 0)
        return runElastixComparison(elastixRounds, threads, grid, motion, ref, flo);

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
            // Fresh volumes for each run, so that no run can see what an earlier one did to its
            // input. Their voxel copies are released at the end of the loop body.
            RegistrationVolume reference = storeVolume(grid, ref, kAxial);
            RegistrationVolume floating = storeVolume(grid, flo, kAxial);
            RegistrationParameters parameters;
            parameters.setMetricName(metric);
            parameters.setNumberOfThreads(threads);
            parameters.setVerbose(false);
            parameters.setWriteOutputFile(false);
            // Applied after the common values, so a setting can override any of them.
            s.apply(parameters);

            Registration driver;
            double c[3], f[3];
            driver.getCentroid(reference, c[0], c[1], c[2]);
            driver.getCentroid(floating, f[0], f[1], f[2]);
            // The centroid comes in voxel units and is scaled to mm for truthAbout: a z of 23.5
            // slices at 2 mm becomes 47 mm. The same centroid c goes to setImages below, so the
            // true and the found parameters refer to one centre.
            const double centre[3] = {c[0] * grid.spacing[0], c[1] * grid.spacing[1],
                                      c[2] * grid.spacing[2]};
            const std::vector<double> truth = truthAbout(motion, centre);
            if (s.startAtTruth) {
                char text[256];
                std::snprintf(text, sizeof text, "%.9f %.9f %.9f %.9f %.9f %.9f", truth[0],
                              truth[1], truth[2], truth[3], truth[4], truth[5]);
                // Has to happen after the setting was applied and before the ImageRegistration is
                // built from these parameters.
                parameters.setInitialParameters(text);
            }
            std::vector<double> initial(16, 0.0);
            driver.getDirectionRotation(reference, floating, initial.data());

            // The clock starts after the volumes, the centroids and the direction matrix are
            // ready, and covers the setup of the images as well as the run itself.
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
            // The zeros stand if the final transform is not a RigidTransform; the error columns
            // then show the truth with its sign reversed.
            std::vector<double> found(6, 0.0);
            if (auto *rigid = dynamic_cast<RigidTransform *>(run.getTransform())) {
                // Copying into a plain RigidTransform yields the parameters in the same layout
                // that truthAbout returns, so the two lists can be subtracted entry by entry.
                RigidTransform all;
                all.copyParameters(rigid);
                all.getParameters(found);
            }
            std::string errors, evaluations;
            char item[32];
            for (int i = 0; i < 6; ++i) {
                // The entries follow the order in the table's heading, dx dy thz dz thx thy, so
                // the third is an angle and the fourth the z shift. The width of 6 leaves a blank
                // before small values: 0.0123 prints as " 0.012".
                std::snprintf(item, sizeof item, "%6.3f", found[i] - truth[i]);
                errors += item;
            }
            for (int e : run.getLevelEvaluations())
                evaluations += std::to_string(e) + " ";
            std::printf("%-6s %-12s %9.4f %7.2f  %-34s %s\n", metric.c_str(), s.name,
                        cornerError(forward, truthVoxelMatrix(grid, motion), floating, grid.spacing),
                        seconds, errors.c_str(), evaluations.c_str());
            // Shows each row as soon as its run ends, even when the output goes to a file or a
            // pipe.
            std::fflush(stdout);
            delete[] reference.m_voxelCopy;
            delete[] floating.m_voxelCopy;
        }
    std::printf("settings:\n");
    for (const Setting &s : kSettings)
        std::printf("  %-12s %s\n", s.name, s.what);
    return 0;
}
