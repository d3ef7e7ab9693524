/*
 * Registers a floating volume rigidly onto a reference one by moving a transform until a metric is
 * highest. setParameters builds the metric, the optimiser and the transforms; setImages must
 * follow it, as it loads and orients the volumes, sets the rotation centre on those transforms and
 * prepares the metric. run may first search many starts on coarse images, then goes through the
 * pyramid levels, where the optimiser calls back into costFunction, and lastly lets the search's
 * other optima compete with the result. The current level's images and m_transform are shared
 * state: progress reports, matrices and the written records read whatever pose m_transform points
 * at.
 */
#include "registration/ImageRegistration.h"

#include "registration/Metric.h"
#include "registration/Newuoa.h"
#include "registration/RegistrationListener.h"
#include "registration/RegistrationParameters.h"
#include "registration/Transform.h"
#include "utilities/lumoAtomicFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>
#include <stdexcept>

using cimg_library::CImg;

namespace {

const char kAxes[] = "xyz";
// The metric samples the floating voxels within this distance (mm) of its
// foreground.
const double kNearMargin = 12.0;

// Widens 8 or 16 bit unsigned samples to the int voxels used here. A zero dimension gives an empty
// image, which setImages later rejects; null samples or another bit depth leave an image of zeros,
// which it rejects as a single intensity.
void loadImage(RegistrationImage &destination, std::uint16_t bits,
               const std::uint16_t *dimensions, const double *spacing, const void *samples)
{
    for (int a = 0; a < 3; ++a)
        destination.spacing[a] = spacing[a];
    if (dimensions[0] == 0 || dimensions[1] == 0 || dimensions[2] == 0) {
        destination.image.assign();
        return;
    }
    destination.image.assign(dimensions[0], dimensions[1], dimensions[2], 1, 0);
    if (!samples)
        return;
    const std::size_t count = destination.image.size();
    int *out = destination.image.data();
    if (bits == 8) {
        const unsigned char *in = static_cast<const unsigned char *>(samples);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = in[i];
    } else if (bits == 16) {
        const std::uint16_t *in = static_cast<const std::uint16_t *>(samples);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = in[i];
    }
}

// Row-major 4 x 4 product a b. The sum is built in a local array, so out may be the same array as
// a or b; getForwardMatrix chains its products in place that way.
void multiply(const double *a, const double *b, double *out)
{
    double r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double v = 0.0;
            for (int k = 0; k < 4; ++k)
                v += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = v;
        }
    std::memcpy(out, r, sizeof r);
}

void invert(const double *m, double *out)
{
    CImg<double> M(4, 4);
    // CImg takes the column first, so row r, column c of the row-major array is M(c, r).
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            M(c, r) = m[4 * r + c];
    M.invert();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * r + c] = M(c, r);
}

} // namespace

// Finds which floating axis lies closest to each reference axis. Trying whole permutations instead
// of the best partner for each axis keeps perm a true permutation for oblique scans, where two
// axes could pick the same partner. With reference rows equal to the identity and floating rows
// (0,1,0), (-1,0,0), (0,0,1), the order {1,0,2} scores 3, so perm is 1, 0, 2; dot(0,1) is -1, so
// only flip[0] is set.
void matchFloatingAxes(const double *referenceCosines, const double *floatingCosines, int perm[3],
                       bool flip[3])
{
    static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                     {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    auto dot = [&](int i, int j) {
        double v = 0.0;
        for (int k = 0; k < 3; ++k)
            v += referenceCosines[3 * i + k] * floatingCosines[3 * j + k];
        return v;
    };
    int best = 0;
    double bestScore = -1.0;
    for (int o = 0; o < 6; ++o) {
        double score = 0.0;
        for (int i = 0; i < 3; ++i)
            score += std::fabs(dot(i, orders[o][i]));
        // The margin keeps the earlier order when two score the same up to rounding. The
        // unpermuted order stands first, so a volume turned by exactly 45 degrees is not permuted
        // on noise.
        if (score > bestScore + 1e-12) {
            bestScore = score;
            best = o;
        }
    }
    for (int i = 0; i < 3; ++i) {
        perm[i] = orders[best][i];
        flip[i] = dot(i, perm[i]) < 0.0;
    }
}

// Thins the image in the slice plane by taking each factor-th voxel, with no averaging, and keeps
// every slice. With factor 4, 513 x 513 x 100 voxels of 0.5 mm become 128 x 128 x 100 of 2 mm; the
// remainder of the division is dropped. Voxel 0 stays voxel 0, so index times spacing still gives
// the same position in mm.
void makeLevelImage(const RegistrationImage &source, RegistrationImage &destination, int factor)
{
    if (factor <= 1) {
        destination.image = source.image;
        for (int a = 0; a < 3; ++a)
            destination.spacing[a] = source.spacing[a];
        return;
    }
    const CImg<int> &src = source.image;
    const int w = src.width() / factor, h = src.height() / factor, d = src.depth();
    // A plane smaller than the factor yields an empty image; checkLevels refuses such factors
    // before setImages builds the first level.
    if (w <= 0 || h <= 0 || d <= 0) {
        destination.image.assign();
    } else {
        destination.image.assign(w, h, d, 1);
        cimg_forXYZ(destination.image, x, y, z) destination.image(x, y, z) =
            src(x * factor, y * factor, z);
    }
    // New voxel i is old voxel i f: the spacing grows by f.
    destination.spacing[0] = source.spacing[0] * factor;
    destination.spacing[1] = source.spacing[1] * factor;
    destination.spacing[2] = source.spacing[2];
}

// Averages the volume down to about the given voxel size, with its own whole factor on each axis.
// Unlike makeLevelImage it also reduces the slices, and it smooths, so the coarse images of the
// search keep the shape of the anatomy.
void makeSearchImage(const RegistrationImage &source, RegistrationImage &destination, double spacing)
{
    const CImg<int> &src = source.image;
    const int n[3] = {src.width(), src.height(), src.depth()};
    int f[3], m[3];
    for (int a = 0; a < 3; ++a) {
        // The factor that comes nearest, the smaller one on a tie.
        f[a] = std::max(1, static_cast<int>(std::ceil(spacing / source.spacing[a] - 0.5 - 1e-9)));
        // New voxels are centred on old voxels 0, f, 2f and so on, as far as they fit: 10 voxels
        // with factor 3 give (10 - 1) / 3 + 1 = 4, centred on 0, 3, 6 and 9. The centre used below
        // therefore lies inside the volume, and the origin does not move.
        m[a] = n[a] > 0 ? (n[a] - 1) / f[a] + 1 : 0;
        destination.spacing[a] = source.spacing[a] * f[a];
    }
    if (src.is_empty()) {
        destination.image.assign();
        return;
    }
    // Separable means: along x, then y, then z. An even factor weighs the
    // two end voxels of its window by one half, so the window stays centred.
    std::vector<float> current(src.data(), src.data() + src.size());
    int size[3] = {n[0], n[1], n[2]};
    for (int a = 0; a < 3; ++a) {
        if (f[a] == 1)
            continue;
        // Factor 3 gives offsets -1 to 1 with weight 1 each; factor 4 gives -2 to 2 with weights
        // 0.5, 1, 1, 1, 0.5. The weights add up to the factor in both cases.
        const int h = f[a] / 2;
        const bool even = f[a] % 2 == 0;
        int next[3] = {size[0], size[1], size[2]};
        // Only the axis of this pass shrinks. Axes already done have their new size in both
        // buffers, so the strides of input and output have to be worked out again for each pass.
        next[a] = m[a];
        std::vector<float> out(static_cast<std::size_t>(next[0]) * next[1] * next[2]);
        const std::size_t stride[3] = {1, static_cast<std::size_t>(size[0]),
                                       static_cast<std::size_t>(size[0]) * size[1]};
        const std::size_t outStride[3] = {1, static_cast<std::size_t>(next[0]),
                                          static_cast<std::size_t>(next[0]) * next[1]};
        for (int k = 0; k < next[2]; ++k)
            for (int j = 0; j < next[1]; ++j)
                for (int i = 0; i < next[0]; ++i) {
                    int p[3] = {i, j, k};
                    const int centre = p[a] * f[a];
                    double sum = 0.0, weight = 0.0;
                    for (int d = -h; d <= h; ++d) {
                        // Past the border the end voxel is repeated, so windows at the edge keep
                        // their full weight and do not darken.
                        const int q = std::min(std::max(centre + d, 0), size[a] - 1);
                        const double w = even && (d == -h || d == h) ? 0.5 : 1.0;
                        p[a] = q;
                        sum += w * current[p[0] * stride[0] + p[1] * stride[1] + p[2] * stride[2]];
                        weight += w;
                    }
                    out[i * outStride[0] + j * outStride[1] + k * outStride[2]] = static_cast<float>(sum / weight);
                }
        current.swap(out);
        size[a] = m[a];
    }
    // Rounded to int only after the last pass; rounding after each axis would add up its errors.
    destination.image.assign(m[0], m[1], m[2], 1);
    int *out = destination.image.data();
    for (std::size_t i = 0; i < current.size(); ++i)
        out[i] = static_cast<int>(std::lround(current[i]));
}

ImageRegistration::ImageRegistration(const RegistrationParameters &parameters)
{
    setParameters(parameters);
}

ImageRegistration::ImageRegistration() { setParameters(RegistrationParameters()); }

// The object owns the metric, the optimiser, the listed transforms and the search transform.
// m_transform only points at one of them and must not be deleted itself.
ImageRegistration::~ImageRegistration()
{
    delete m_metric;
    delete m_optimizer;
    m_transform = nullptr;
    for (auto it = m_transforms.rbegin(); it != m_transforms.rend(); ++it)
        delete *it;
    delete m_searchTransform;
}

// Replaces the metric, the optimiser and all transforms. The new transforms have not been given
// m_center and the new metric has seen neither images nor mask, so setImages has to be called
// again before a run.
void ImageRegistration::setParameters(const RegistrationParameters &parameters)
{
    m_centroidPreAlignment = parameters.getCentroidPreAlignment();
    m_startSearch = parameters.getStartSearch();
    // Zero, a negative value or NaN falls back to 6 mm; makeSearchImage needs a positive spacing
    // to get a usable factor.
    m_searchSpacing = parameters.getSearchSpacing() > 0.0 ? parameters.getSearchSpacing() : 6.0;
    if (!m_searchTransform)
        m_searchTransform = new RigidTransform();
    m_verbose = parameters.getVerbose() ? 1 : 0;
    m_logFileName = parameters.getLogFileName();
    m_outputFileName = parameters.getOutputFileName();
    m_saveHistories = parameters.getSaveHistories();
    m_writeLogFile = parameters.getWriteLogFile();
    m_writeOutputFile = parameters.getWriteOutputFile();
    m_metricStatistics = parameters.getMetricStatistics();

    m_floatingLevelFactors.clear();
    m_referenceLevelFactors.clear();
    stringToVector(parameters.getFloatingLevelFactors(), m_floatingLevelFactors);
    stringToVector(parameters.getReferenceLevelFactors(), m_referenceLevelFactors);

    // m_transform still points into this list and dangles from here until it is set to the new
    // front below.
    for (auto it = m_transforms.rbegin(); it != m_transforms.rend(); ++it)
        delete *it;
    m_transforms.clear();
    stringToObjects(parameters.getTransformNames(), m_transforms, createTransform);
    if (m_transforms.empty())
        m_transforms.push_back(createTransform("Rigid"));

    delete m_metric;
    m_metric = createMetric(parameters.getMetricName());
    delete m_optimizer;
    // The optimiser is sized from the first transform, so the transform list must be filled, if
    // need be with the default, before this line.
    m_optimizer = createOptimizer(parameters.getOptimizerName(),
                                  m_transforms.front()->getNumberOfParameters());
    m_transform = m_transforms.front();

    m_optimizer->setParameters(parameters);
    m_metric->setParameters(parameters);
    m_transforms.front()->setInitialParameters(parameters);
    // A new setup drops the listener, so it has to be attached after setParameters.
    m_listener = nullptr;
}

// Rearranges the floating voxels so that their axes run nearly along the reference ones, leaving
// the transform only the remaining rotation. The permutation and flips are kept as strings, from
// which getForwardMatrix rebuilds the step; the order, permute first and then flip, must be the
// same in both places.
void ImageRegistration::orientFloatingImage(const double *referenceCosines,
                                            const double *floatingCosines)
{
    int perm[3];
    bool flip[3];
    matchFloatingAxes(referenceCosines, floatingCosines, perm, flip);
    floatingPermuteAxes.clear();
    floatingFlipAxes.clear();
    for (int i = 0; i < 3; ++i) {
        floatingPermuteAxes += kAxes[perm[i]];
        // The letter names the axis after permuting, not the one the volume was delivered with,
        // because mirror runs on the permuted image.
        if (flip[i])
            floatingFlipAxes += kAxes[i];
    }
    CImg<int> &img = m_floatingImage.image;
    for (int a = 0; a < 3; ++a)
        m_floatingDimensions[a] = a == 0 ? img.width() : (a == 1 ? img.height() : img.depth());

    if (floatingPermuteAxes != "xyz") {
        if (m_verbose)
            std::cout << "floatingPermuteAxes = " << floatingPermuteAxes << std::endl;
        const int old[3] = {img.width(), img.height(), img.depth()};
        // With perm 1, 0, 2 a volume of 512 x 400 x 60 becomes 400 x 512 x 60, and out(x, y, z)
        // reads img(y, x, z).
        CImg<int> out(old[perm[0]], old[perm[1]], old[perm[2]], 1, 0);
        // New axis k runs along old axis perm[k].
        cimg_forXYZ(out, x, y, z)
        {
            int o[3];
            o[perm[0]] = x;
            o[perm[1]] = y;
            o[perm[2]] = z;
            out(x, y, z) = img(o[0], o[1], o[2]);
        }
        img.swap(out);
        // Copied first, as writing the permuted spacings in place would overwrite values still to
        // be read.
        double spacing[3] = {m_floatingImage.spacing[0], m_floatingImage.spacing[1],
                             m_floatingImage.spacing[2]};
        for (int k = 0; k < 3; ++k) {
            m_floatingImage.spacing[k] = spacing[perm[k]];
            // Kept apart from the image's own spacing, together with m_floatingDimensions: the
            // metric's preprocessing comes later, and the forward matrix must describe the grid as
            // it was before that.
            m_floatingSpacing[k] = spacing[perm[k]];
        }
        m_floatingDimensions[0] = img.width();
        m_floatingDimensions[1] = img.height();
        m_floatingDimensions[2] = img.depth();
    }
    if (!floatingFlipAxes.empty()) {
        if (m_verbose)
            std::cout << "floatingFlipAxes = " << floatingFlipAxes << std::endl;
        for (char axis : floatingFlipAxes)
            img.mirror(axis);
    }
}

// Verifies every level before any is built, using the same rule as setLevelImages: no reference
// factors means 1, and a list that is too short repeats its last entry. With factor 4 a width of 8
// passes with 2 voxels, while 7 leaves 1 and is refused.
void ImageRegistration::checkLevels() const
{
    if (m_floatingLevelFactors.empty())
        throw std::runtime_error("Registration: the settings name no pyramid level.");
    const std::size_t levels = m_floatingLevelFactors.size();
    for (std::size_t l = 0; l < levels; ++l) {
        const int ff = m_floatingLevelFactors[l];
        const int rf = m_referenceLevelFactors.empty()
                           ? 1
                           : (l < m_referenceLevelFactors.size() ? m_referenceLevelFactors[l]
                                                                 : m_referenceLevelFactors.back());
        if (ff < 1 || rf < 1)
            throw std::runtime_error("Registration: pyramid level factors must be at least 1.");
        const CImg<int> &r = m_referenceImage.image;
        const CImg<int> &f = m_floatingImage.image;
        if (r.width() / rf < 2 || r.height() / rf < 2 || f.width() / ff < 2 ||
            f.height() / ff < 2 || r.depth() < 1 || f.depth() < 1)
            throw std::runtime_error(
                "Registration: the volumes are too small for the image pyramid (each level "
                "needs at least 2 x 2 voxels in a slice).");
    }
}

// Loads both volumes and prepares everything run relies on. The order matters: orientation comes
// before the foregrounds, so these share the axes of the registered image, and the foregrounds
// come before the metric's preprocessing. A throw can leave the new volumes loaded but the rest
// not prepared, so run must not follow a failed call.
void ImageRegistration::setImages(std::uint16_t referenceBits,
                                  const std::uint16_t *referenceDimensions,
                                  const double *referenceSpacing, const double *referenceCosines,
                                  double centerX, double centerY, double centerZ,
                                  const void *referenceVoxels, std::uint16_t floatingBits,
                                  const std::uint16_t *floatingDimensions,
                                  const double *floatingSpacing, const double *floatingCosines,
                                  const void *floatingVoxels)
{
    loadImage(m_referenceImage, referenceBits, referenceDimensions, referenceSpacing,
              referenceVoxels);
    loadImage(m_floatingImage, floatingBits, floatingDimensions, floatingSpacing, floatingVoxels);
    if (m_verbose)
        std::cout << "preprocessando..." << std::endl;
    for (int a = 0; a < 3; ++a) {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // spacings.
        if (!(referenceSpacing[a] > 0.0) || !(floatingSpacing[a] > 0.0))
            throw std::runtime_error("Registration: voxel spacings must be positive.");
        m_floatingSpacing[a] = floatingSpacing[a];
    }
    if (m_referenceImage.image.is_empty() || m_floatingImage.image.is_empty())
        throw std::runtime_error("Registration: a volume has no voxels.");
    if (m_referenceImage.image.min() == m_referenceImage.image.max())
        throw std::runtime_error(
            "Registration: the reference volume holds a single intensity; nothing to register.");
    if (m_floatingImage.image.min() == m_floatingImage.image.max())
        throw std::runtime_error(
            "Registration: the floating volume holds a single intensity; nothing to register.");

    orientFloatingImage(referenceCosines, floatingCosines);

    // The centre arrives as a reference voxel index and is kept in mm from the centre of voxel 0:
    // index 256 at 0.5 mm becomes 128 mm.
    m_center[0] = centerX * referenceSpacing[0];
    m_center[1] = centerY * referenceSpacing[1];
    m_center[2] = centerZ * referenceSpacing[2];
    setRotationCenter(m_center[0], m_center[1], m_center[2]);

    // The foregrounds, for the start at the centres, the search and the
    // overlap after the run.
    m_referenceForeground = findForeground(m_referenceImage, m_referenceForegroundThreshold);
    m_floatingForeground = findForeground(m_floatingImage, m_floatingForegroundThreshold);
    // The metric looks at the floating volume's anatomy and its edge, not at
    // the background far from it: how much of that falls outside the
    // reference would change the metric with the pose.
    if (m_floatingForeground.count > 0)
        m_floatingNear = dilateForeground(m_floatingForeground, kNearMargin);
    else
        m_floatingNear.clear();

    // Checked again for emptiness afterwards, and the level sizes are checked only then, because
    // this step may leave the floating volume smaller.
    m_metric->preprocessImages(m_referenceImage, m_floatingImage);
    if (m_floatingImage.image.is_empty())
        throw std::runtime_error(
            "Registration: the floating volume is too small for its resampling factor.");
    checkLevels();
    // Level 0 is put in place at once, so the level images and the metric's mask match each other
    // before run starts.
    setLevelImages(0);
}

void ImageRegistration::getReferenceCentroid(double *centre) const
{
    for (int a = 0; a < 3; ++a)
        centre[a] = m_referenceForeground.centroid[a];
}

// In mm along the oriented floating axes, that is after the permutation and flips, not along those
// the volume was delivered with.
void ImageRegistration::getFloatingCentroid(double *centre) const
{
    for (int a = 0; a < 3; ++a)
        centre[a] = m_floatingForeground.centroid[a];
}

// Takes mm in the reference volume. The listed transforms and the search transform must share one
// centre, since parameters are copied between them and a rotation means the same motion only about
// the same point.
void ImageRegistration::setRotationCenter(double x, double y, double z)
{
    m_center[0] = x;
    m_center[1] = y;
    m_center[2] = z;
    for (Transform *t : m_transforms)
        t->setCenter(x, y, z);
    if (m_searchTransform)
        m_searchTransform->setCenter(x, y, z);
}

// Keeps the rotation R of the given pre-alignment and replaces its translation by r - R f, so the
// floating centroid f lands on the reference centroid r. With R the identity, r = (100, 100, 50)
// and f = (90, 110, 40), the translation is (10, -10, 10).
void ImageRegistration::alignCentroids(std::vector<double> &preAlignment)
{
    // A missing or short matrix counts as the identity.
    if (preAlignment.size() < 16)
        preAlignment.assign({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const double *r = m_referenceForeground.centroid;
    const double *f = m_floatingForeground.centroid;
    for (int row = 0; row < 3; ++row)
        preAlignment[4 * row + 3] = r[row] - (preAlignment[4 * row] * f[0] + preAlignment[4 * row + 1] * f[1] +
                                              preAlignment[4 * row + 2] * f[2]);
    // The centre moves to the point where the centroids meet, replacing the one setImages was
    // given.
    setRotationCenter(r[0], r[1], r[2]);
}

// Samples the widened floating foreground on the grid of the given image. An empty mask stands for
// no restriction, and callers pass it to the metric as a null pointer.
void ImageRegistration::floatingMask(const RegistrationImage &image, std::vector<std::uint8_t> &mask) const
{
    mask.clear();
    if (m_floatingNear.empty() || image.image.is_empty())
        return;
    const int n[3] = {image.image.width(), image.image.height(), image.image.depth()};
    mask = sampleMask(m_floatingNear, m_floatingForeground, n, image.spacing);
}

// Builds both images of a level and the mask that fits them. These three must change together,
// because the mask has one entry for each voxel of the level's floating image.
void ImageRegistration::setLevelImages(unsigned level)
{
    auto factor = [level](const std::vector<std::int32_t> &list) {
        if (list.empty())
            return 1;
        // A list shorter than the number of levels repeats its last factor: with factors 4 and 2,
        // level 2 again uses 2.
        return static_cast<int>(level < list.size() ? list[level] : list.back());
    };
    makeLevelImage(m_referenceImage, m_levelReferenceImage, factor(m_referenceLevelFactors));
    makeLevelImage(m_floatingImage, m_levelFloatingImage, factor(m_floatingLevelFactors));
    floatingMask(m_levelFloatingImage, m_levelFloatingMask);
    // The metric is given the address of a member, or null when there is no restriction. The
    // search puts its own mask here, so whoever leaves the search must set the level's mask again.
    m_metric->setFloatingMask(m_levelFloatingMask.empty() ? nullptr : &m_levelFloatingMask);
}

namespace {

// The search: starts turned about each axis and the 180 degree turns (a
// patient entered head first for feet first, or prone for supine), and
// starts shifted on a grid where the floating foreground is smaller than
// the reference one (a partial view, or a poor landmark).
struct Turn
{
    double x, y, z; // degrees
};
// Each entry turns about one axis only; turnName looks for the first component that is not zero.
// The search takes the number of entries from the array, so its budget follows when a turn is
// added.
const Turn kTurns[] = {{30, 0, 0},  {-30, 0, 0},  {0, 30, 0},  {0, -30, 0}, {0, 0, 30},  {0, 0, -30}, {60, 0, 0},
                       {-60, 0, 0}, {0, 60, 0},   {0, -60, 0}, {0, 0, 60},  {0, 0, -60}, {0, 0, 90},  {0, 0, -90},
                       {0, 0, 120}, {0, 0, -120}, {180, 0, 0}, {0, 180, 0}, {0, 0, 180}};
const double kShiftStep = 15.0; // mm between shifted starts
// Odd, so that the grid has the unshifted start in its middle and up to four shifts on either
// side.
const int kShiftsPerAxis = 9;   // at most, on each axis
const int kKeptShifts = 8;      // shifted starts optimised
const int kStartBudget = 50;    // evaluations of each start's optimisation
const int kFinalists = 3;       // best distinct starts optimised further
const int kFinalistBudget = 80;
const double kStartRadius = 8.0; // mm and degrees
const double kFinalistRadius = 3.0;
const double kDistinct = 8.0; // mm apart: two optima, not one
const int kRivalBudget = 60;  // evaluations of each rival on the last level
const double kRivalRadius = 2.0;
// The floating anatomy is sampled by at least this many voxels of the
// search's images where its own voxels allow.
const std::size_t kSearchSamples = 10000;

std::string number(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

std::string turnName(const Turn &t)
{
    const double degrees = t.x != 0 ? t.x : (t.y != 0 ? t.y : t.z);
    const char axis = t.x != 0 ? 'x' : (t.y != 0 ? 'y' : 'z');
    return "the start turned by " + number(degrees) + " degrees about " + axis;
}

} // namespace

// Hands the listener the matrices of whatever m_transform points at, so that pointer decides which
// pose is shown. An exception thrown by update passes through the running optimisation up to run,
// where a RegistrationAbortException ends the work as a cancel.
void ImageRegistration::reportProgress(int percent)
{
    if (!m_listener)
        return;
    getForwardMatrix(m_listener->m_forwardMatrix);
    getInverseMatrix(m_listener->m_inverseMatrix);
    m_listener->m_progress = std::min(std::max(percent, 0), 100);
    m_listener->update();
}

// Evaluates one pose on the search's images and returns the metric itself, higher being better;
// optimizeStart turns the sign for the minimiser. It needs the search images and their mask to be
// in place already.
double ImageRegistration::searchCost(const std::vector<double> &parameters)
{
    m_searchTransform->setParameters(parameters);
    double value = m_metric->getValue(m_searchReferenceImage, m_searchFloatingImage, *m_searchTransform);
    // NaN or infinity counts as 0, so the optimiser and the comparisons get a finite number.
    if (!std::isfinite(value))
        value = 0.0;
    ++m_search.evaluations;
    // The best pose is noted before the listener is called, because a cancel may come out of that
    // call and run then falls back on this record.
    if (m_searchBest.parameters.empty() || value > m_searchBest.metric) {
        m_searchBest.parameters = parameters;
        m_searchBest.metric = value;
    }
    // Progress in the search runs from 0 to m_progressBase: with a base of 40, 500 of 1000
    // evaluations report 20 percent.
    if (m_listener && m_searchBudget > 0)
        reportProgress(static_cast<int>(static_cast<long long>(m_progressBase) *
                                        std::min(m_search.evaluations, m_searchBudget) / m_searchBudget));
    return value;
}

// Runs NEWUOA from the pose in start and writes the end pose and its metric back into it. The 2n +
// 1 interpolation points are 13 for the six rigid parameters. radius is the first step size and
// tolerance the last, both in the parameters' own units, mm and degrees alike.
void ImageRegistration::optimizeStart(SearchStart &start, double radius, double tolerance, int budget)
{
    std::vector<double> x = start.parameters;
    const int n = static_cast<int>(x.size());
    const NewuoaResult result =
        newuoaMinimize(n, 2 * n + 1, x.data(), radius, tolerance, budget, [this](int count, double *point) {
            return -searchCost(std::vector<double>(point, point + count));
        });
    start.parameters = x;
    start.metric = -result.value;
}

// Largest distance, in mm, between where two poses put the corners of the floating foreground's
// box. The difference of two affine maps is greatest at a corner, so no point of the box is
// further apart than this. It turns angles and shifts into one measure: a pure shift by (3, 4, 0)
// gives 5 mm, below kDistinct. The search transform is left holding pose b, so callers must set it
// anew before using it.
double ImageRegistration::poseDistance(const std::vector<double> &a, const std::vector<double> &b) const
{
    std::vector<double> ma, mb;
    m_searchTransform->setParameters(a);
    m_searchTransform->getMatrix(ma);
    m_searchTransform->setParameters(b);
    m_searchTransform->getMatrix(mb);
    const double *lo = m_floatingForeground.lowest, *hi = m_floatingForeground.highest;
    double worst = 0.0;
    for (int c = 0; c < 8; ++c) {
        // The three bits of c choose the low or high end on each axis: c = 5 is high x, low y,
        // high z.
        const double p[3] = {(c & 1) ? hi[0] : lo[0], (c & 2) ? hi[1] : lo[1], (c & 4) ? hi[2] : lo[2]};
        double d2 = 0.0;
        for (int r = 0; r < 3; ++r) {
            double d = 0.0;
            for (int k = 0; k < 3; ++k)
                d += (ma[4 * r + k] - mb[4 * r + k]) * p[k];
            d += ma[4 * r + 3] - mb[4 * r + 3];
            d2 += d * d;
        }
        worst = std::max(worst, std::sqrt(d2));
    }
    return worst;
}

// Tries the plain start, the turned ones and, where there is room, shifted ones, each with a short
// optimisation on coarse images. The best few distinct ends are refined, ranked on the last
// level's images and kept in m_finalists; the winner becomes the pose of the first transform.
// levelWork is the cost of the levels and serves only to share out the progress.
void ImageRegistration::searchStarts(const std::vector<double> &preAlignment, int levelWork)
{
    m_search = RegistrationSearch();
    m_search.run = true;
    m_finalists.clear();
    m_searchBest = SearchStart();
    // Both images at about the same voxel size, no finer than the coarser
    // of the two; finer where the floating anatomy would be too few voxels
    // to tell the poses apart.
    double coarsest = 0.0;
    for (int a = 0; a < 3; ++a)
        coarsest = std::max(coarsest, std::max(m_referenceImage.spacing[a], m_floatingImage.spacing[a]));
    double spacing = std::max(m_searchSpacing, coarsest);
    // Refines from, say, 6 mm to 4 and then 2.67 mm until the floating anatomy has enough voxels.
    // The loop ends at the latest at the coarsest voxel size of the two volumes, where finer
    // sampling would add no detail on that axis.
    for (;;) {
        makeSearchImage(m_floatingImage, m_searchFloatingImage, spacing);
        floatingMask(m_searchFloatingImage, m_searchFloatingMask);
        std::size_t samples = m_searchFloatingImage.image.size();
        if (!m_searchFloatingMask.empty())
            samples = static_cast<std::size_t>(std::count(m_searchFloatingMask.begin(), m_searchFloatingMask.end(), 1));
        if (samples >= kSearchSamples || spacing <= coarsest)
            break;
        spacing = std::max(coarsest, spacing / 1.5);
    }
    makeSearchImage(m_referenceImage, m_searchReferenceImage, spacing);
    // The metric now works with the search's mask; setLevelImages near the end of this method, or
    // the cancel branch of run, puts the level's mask back.
    m_metric->setFloatingMask(m_searchFloatingMask.empty() ? nullptr : &m_searchFloatingMask);
    m_searchTransform->setPreAlignParameters(preAlignment);
    m_searchTransform->copyParameters(m_transforms.front());
    const std::vector<double> base = m_searchTransform->getParameters(); // dx dy thetaz dz thetax thetay

    // Shifts: where the floating foreground, turned onto the reference axes,
    // is shorter than the reference one, its place along that axis is open.
    double range[3], step[3];
    int shifts[3];
    for (int r = 0; r < 3; ++r) {
        double floating = 0.0;
        // Extent of the turned floating box along reference axis r: each side length weighted by
        // the absolute value of its direction cosine.
        for (int c = 0; c < 3; ++c)
            floating +=
                std::fabs(preAlignment[4 * r + c]) * (m_floatingForeground.highest[c] - m_floatingForeground.lowest[c]);
        const double reference = m_referenceForeground.highest[r] - m_referenceForeground.lowest[r];
        // A smaller foreground that starts centred can move by half the difference before it
        // sticks out of the larger one. For 300 mm against 180 mm that is 60 mm to each side; a
        // floating foreground as long or longer leaves 0.
        range[r] = std::max(0.0, 0.5 * (reference - floating));
        // The number of shifts to each side. A range of 40 mm gives 2 of 15 mm; 100 mm would give
        // 6 but is held to 4, and the step then widens to 25 mm so the grid still reaches the
        // ends. Below 15 mm only the centre remains.
        const int half = std::min(static_cast<int>(range[r] / kShiftStep), (kShiftsPerAxis - 1) / 2);
        shifts[r] = 2 * half + 1;
        step[r] = half > 0 ? std::max(kShiftStep, range[r] / ((kShiftsPerAxis - 1) / 2)) : 0.0;
        if (half > 0 && step[r] * half > range[r] + kShiftStep)
            step[r] = range[r] / half;
    }
    // The centre of the grid is left out, being the plain start already.
    const int shiftCount = shifts[0] * shifts[1] * shifts[2] - 1;
    const int turns = static_cast<int>(sizeof kTurns / sizeof kTurns[0]);
    const int kept = shiftCount > 0 ? std::min(kKeptShifts, shiftCount) : 0;
    // Upper estimate of the evaluations, used for progress. With the 19 turns and no shifts it is
    // 20 x 50 + 3 x 80 = 1240; a full 9 x 9 x 9 grid adds 728 single evaluations and 8 x 50 for
    // the kept ones, making 2368.
    m_searchBudget = (1 + turns) * kStartBudget + shiftCount + kept * kStartBudget + kFinalists * kFinalistBudget;
    const double searchWork = static_cast<double>(m_searchBudget) * m_searchFloatingImage.image.size();
    // Work is counted as evaluations times voxels. A search of 24.8 million against levels of 74.4
    // million gets 25 percent of the bar; the line below holds the share between 1 and 60.
    m_progressBase = static_cast<int>(std::lround(100.0 * searchWork / (searchWork + std::max(1, levelWork))));
    m_progressBase = std::min(std::max(m_progressBase, 1), 60);

    Transform *levelTransform = m_transform;
    // Put back after the refinement of the finalists. If a cancel leaves the method before that,
    // run points m_transform at the first level's transform itself.
    m_transform = m_searchTransform; // the listener follows the search
    std::vector<SearchStart> ended;
    {
        SearchStart plain{"the plain start", base};
        ++m_search.starts;
        optimizeStart(plain, kStartRadius, 1.0, kStartBudget);
        ended.push_back(plain);
    }
    for (const Turn &t : kTurns) {
        SearchStart s{turnName(t), base};
        // The indices follow the parameter order noted above: 4, 5 and 2 are the angles about x, y
        // and z. The turn is added to the starting angles, not put in their place.
        s.parameters[4] += t.x;
        s.parameters[5] += t.y;
        s.parameters[2] += t.z;
        ++m_search.starts;
        optimizeStart(s, kStartRadius, 1.0, kStartBudget);
        ended.push_back(s);
    }
    if (shiftCount > 0) {
        std::vector<SearchStart> shifted;
        const int h[3] = {shifts[0] / 2, shifts[1] / 2, shifts[2] / 2};
        for (int k = -h[2]; k <= h[2]; ++k)
            for (int j = -h[1]; j <= h[1]; ++j)
                for (int i = -h[0]; i <= h[0]; ++i) {
                    if (i == 0 && j == 0 && k == 0)
                        continue;
                    const double d[3] = {i * step[0], j * step[1], k * step[2]};
                    SearchStart s{"the start shifted by (" + number(std::round(d[0])) + ", " +
                                      number(std::round(d[1])) + ", " + number(std::round(d[2])) + ") mm",
                                  base};
                    // Parameters 0, 1 and 3 are the shifts along x, y and z; index 2 in between is
                    // an angle. The name carries the shift rounded to whole mm, the pose the exact
                    // one.
                    s.parameters[0] += d[0];
                    s.parameters[1] += d[1];
                    s.parameters[3] += d[2];
                    // A single evaluation each at this stage: optimising the whole grid would cost
                    // 50 times as much, so only the best ones go further.
                    s.metric = searchCost(s.parameters);
                    shifted.push_back(s);
                }
        std::sort(shifted.begin(), shifted.end(),
                  [](const SearchStart &a, const SearchStart &b) { return a.metric > b.metric; });
        int taken = 0;
        for (std::size_t i = 0; i < shifted.size() && taken < kept; ++i) {
            bool distinct = true;
            // Compares with all better-scored shifts, those already optimised at their end poses.
            // Grid neighbours start at least 15 mm apart, so a shift is skipped only when an
            // earlier optimisation has ended within 8 mm of it.
            for (std::size_t j = 0; j < i && distinct; ++j)
                distinct = poseDistance(shifted[i].parameters, shifted[j].parameters) > kDistinct;
            if (!distinct)
                continue;
            ++m_search.starts;
            optimizeStart(shifted[i], kStartRadius, 1.0, kStartBudget);
            ended.push_back(shifted[i]);
            ++taken;
        }
    }

    // The best distinct optima go on with a smaller radius; the best of them
    // is where the levels start.
    std::stable_sort(ended.begin(), ended.end(),
                     [](const SearchStart &a, const SearchStart &b) { return a.metric > b.metric; });
    // Best first, so of several ends in one optimum the highest is kept. The sort is stable, and
    // on equal metrics the plain start, which was entered first, stays ahead.
    for (const SearchStart &s : ended) {
        if (static_cast<int>(m_finalists.size()) >= kFinalists)
            break;
        bool distinct = true;
        for (const SearchStart &f : m_finalists)
            distinct = distinct && poseDistance(s.parameters, f.parameters) > kDistinct;
        if (distinct)
            m_finalists.push_back(s);
    }
    for (SearchStart &f : m_finalists)
        optimizeStart(f, kFinalistRadius, 0.1, kFinalistBudget);
    std::stable_sort(m_finalists.begin(), m_finalists.end(),
                     [](const SearchStart &a, const SearchStart &b) { return a.metric > b.metric; });
    // Starts that went on to the same optimum count once.
    for (std::size_t i = 1; i < m_finalists.size();) {
        // The list is sorted, so the copy with the lower metric goes. After an erase the next
        // finalist sits at index i, which is why i advances only when nothing is removed.
        bool distinct = true;
        for (std::size_t j = 0; j < i && distinct; ++j)
            distinct = poseDistance(m_finalists[i].parameters, m_finalists[j].parameters) > kDistinct;
        if (distinct)
            ++i;
        else
            m_finalists.erase(m_finalists.begin() + static_cast<long>(i));
    }
    m_transform = levelTransform;
    // The levels start from the finalist that scores best on the last
    // level's images, on which the result is judged.
    setLevelImages(static_cast<unsigned>(m_floatingLevelFactors.size() - 1));
    // Values from the coarse images cannot be compared with those of the levels. Each metric is
    // replaced by one from the last level before the finalists are sorted again, which may change
    // their order.
    for (SearchStart &f : m_finalists) {
        m_searchTransform->setParameters(f.parameters);
        const double value = m_metric->getValue(m_levelReferenceImage, m_levelFloatingImage, *m_searchTransform);
        f.metric = std::isfinite(value) ? value : 0.0;
    }
    std::stable_sort(m_finalists.begin(), m_finalists.end(),
                     [](const SearchStart &a, const SearchStart &b) { return a.metric > b.metric; });
    if (!m_finalists.empty()) {
        m_search.best = m_finalists.front().name;
        m_searchTransform->setParameters(m_finalists.front().parameters);
        m_transforms.front()->copyParameters(m_searchTransform);
    }
}

// Runs the optional search, then the levels, each starting from the result of the one before, and
// then the comparison with the search's other optima. A cancel is caught here and leaves the best
// pose known so far in m_transform; other exceptions go on to the caller. The records are written
// after a cancel too, with the status saying so.
void ImageRegistration::run(const std::vector<double> &preAlignment)
{
    m_cancelled = false;
    m_levelEvaluations.clear();
    m_levelSeconds.clear();
    m_search = RegistrationSearch();
    m_finalists.clear();
    m_rival = SearchStart();
    m_progressBase = 0;
    m_progressLevels = 99; // 100 once the run has ended
    const std::size_t levels = m_floatingLevelFactors.size();
    m_levels.assign(levels, RegistrationLevel());
    // NEWUOA makes at least one evaluation.
    double levelWork = 0.0;
    for (std::size_t l = 0; l < levels; ++l) {
        m_levels[l].budget =
            std::max<int>(static_cast<int>(m_optimizer->getMaxCallsOfLevel(static_cast<unsigned>(l))), 1);
        const int f = std::max(1, m_floatingLevelFactors[l]);
        // Levels thin only the slice plane, so an image with factor 4 costs a sixteenth of the
        // full one per evaluation.
        levelWork += static_cast<double>(m_levels[l].budget) * m_floatingImage.image.size() / (f * f);
    }
    m_quality = RegistrationQuality();
    std::size_t current = 0;
    bool searching = false;
    std::vector<double> levelStart;
    // The motion the run starts from, kept for the comparison at the end.
    RigidTransform start;
    // A separate transform, because the search and the levels overwrite the first transform's
    // parameters, while measureQuality needs the motion as it was at the start.
    start.setCenter(m_center[0], m_center[1], m_center[2]);
    start.setPreAlignParameters(preAlignment);
    start.copyParameters(m_transforms.front());
    try {
        if (m_startSearch && levels > 0) {
            searching = true;
            // Capped at 2.0e9 to fit an int; the value only weighs the progress shares.
            searchStarts(preAlignment, static_cast<int>(std::min(levelWork, 2.0e9)));
            searching = false;
            if (m_finalists.size() > 1)
                m_progressLevels = 97; // the rest for the other optima
        }
        for (std::size_t l = 0; l < levels; ++l) {
            current = l;
            if (m_verbose)
                std::cout << ">>>>> iniciando nivel " << l + 1 << " <<<<<" << std::endl;
            // With fewer transforms than levels the last one serves the remaining levels and
            // simply keeps its parameters; otherwise the next transform takes over those of the
            // previous level.
            if (l < m_transforms.size()) {
                m_transform = m_transforms[l];
                if (l > 0)
                    m_transform->copyParameters(m_transforms[l - 1]);
            } else {
                m_transform = m_transforms.back();
            }
            m_transform->setPreAlignParameters(preAlignment);
            setLevelImages(static_cast<unsigned>(l));
            m_optimizer->setLevel(static_cast<unsigned>(l));
            std::vector<double> p = m_transform->getParameters();
            m_transform->setParameters(p); // the pre-alignment holds from here on
            if (l > 0 && !m_finalists.empty()) {
                // A coarse level can leave the search's optimum for a worse
                // one of the finer images: the level starts from the better.
                m_searchTransform->setParameters(m_finalists.front().parameters);
                const double carried = m_metric->getValue(m_levelReferenceImage, m_levelFloatingImage, *m_transform);
                const double searched =
                    m_metric->getValue(m_levelReferenceImage, m_levelFloatingImage, *m_searchTransform);
                // Both values come from this level's images and can be compared directly. On a
                // tie, or when either value is NaN, the pose carried over from the previous level
                // stays.
                if (searched > carried) {
                    m_transform->copyParameters(m_searchTransform);
                    p = m_transform->getParameters();
                }
            }
            // Kept as the pose to return to if this level is cancelled before a point has been
            // recorded.
            levelStart = p;
            const auto begin = std::chrono::steady_clock::now();
            // The entries are added before the optimiser runs so that an interrupted level has its
            // evaluations and time on record too.
            m_levelEvaluations.push_back(0);
            m_levelSeconds.push_back(0.0);
            try {
                m_optimizer->optimize(this, p);
            } catch (...) {
                m_levelEvaluations.back() = m_optimizer->getEvaluations();
                m_levels[l].evaluations = m_optimizer->getEvaluations();
                m_levelSeconds.back() = std::chrono::duration<double>(
                                            std::chrono::steady_clock::now() - begin)
                                            .count();
                // Passed on to the outer handler. The level's ending is still NotRun at this
                // point, which is how that handler recognises the interrupted level and marks it
                // Cancelled.
                throw;
            }
            m_levelEvaluations.back() = m_optimizer->getEvaluations();
            m_levelSeconds.back() =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            m_levels[l].evaluations = m_optimizer->getEvaluations();
            m_levels[l].ending = m_optimizer->getLastEnding();
            // costFunction leaves the last pose it tried in the transform, which need not be the
            // best one, so the optimiser's result has to be set explicitly.
            m_transform->setParameters(p);
            if (m_verbose)
                m_optimizer->printStatistics(std::cout);
        }
        if (m_finalists.size() > 1)
            compareRivals();
        if (m_listener) {
            m_listener->m_progress = 100;
            m_listener->update();
        }
    } catch (const RegistrationAbortException &) {
        m_cancelled = true;
        if (searching) {
            // Cancelled in the search: the best pose it evaluated, on the
            // first level's transform; no level ran.
            m_search.cancelled = true;
            m_metric->setFloatingMask(m_levelFloatingMask.empty() ? nullptr : &m_levelFloatingMask);
            m_transform = m_transforms.front();
            m_transform->setPreAlignParameters(preAlignment);
            if (!m_searchBest.parameters.empty()) {
                m_searchTransform->setParameters(m_searchBest.parameters);
                m_transform->copyParameters(m_searchTransform);
            } else {
                // Nothing was evaluated before the cancel, so the motion the run began with is
                // restored.
                m_transform->copyParameters(&start);
            }
        } else {
            // A cancel after the last level (at the final report) leaves
            // every level as it ended.
            if (current < m_levels.size() && m_levels[current].ending == LevelEnding::NotRun)
                m_levels[current].ending = LevelEnding::Cancelled;
            // The best point recorded on the interrupted level; its start
            // (the previous level's result) when nothing was recorded.
            std::vector<double> best;
            // A cancel during compareRivals also ends up here: the rivals are tried on the search
            // transform and do not enter the optimiser's record, so the last level's best point is
            // what is restored.
            double metric = 0.0;
            if (m_optimizer->getBestRecorded(best, metric))
                m_transform->setParameters(best);
            else if (!levelStart.empty())
                m_transform->setParameters(levelStart);
        }
    }
    if (m_verbose)
        m_transform->print(std::cout);
    if (m_saveHistories)
        m_optimizer->saveHistory();
    if (m_metricStatistics)
        m_metric->computeStatistics();
    // A cancelled run gets no quality figures, and writeRecord then leaves them out.
    if (!m_cancelled)
        measureQuality(start);
    if (m_writeLogFile)
        writeLogFile();
    if (m_writeOutputFile)
        writeOutputFile();
}

// Refines the search's other finalists on the last level's images and lets them compete with the
// levels' result. It works on the search transform and touches m_transform only when a rival wins,
// so the listener sees the result and not the rivals' trial poses.
void ImageRegistration::compareRivals()
{
    // The other optima of the search go on on the last level's images, the
    // ones the result is judged on; the best of all is the result, the best
    // of the others its rival.
    m_searchTransform->copyParameters(m_transform);
    SearchStart result{m_search.best, m_searchTransform->getParameters()};
    result.metric = m_metric->getValue(m_levelReferenceImage, m_levelFloatingImage, *m_searchTransform);
    std::vector<SearchStart> rivals;
    // Finalist 0 is skipped, as the levels started from it. One that lies within 8 mm of the
    // result is the same optimum and would be no rival.
    for (std::size_t i = 1; i < m_finalists.size(); ++i)
        if (poseDistance(m_finalists[i].parameters, result.parameters) > kDistinct)
            rivals.push_back(m_finalists[i]);
    const int budget = kRivalBudget * static_cast<int>(rivals.size());
    int evaluations = 0;
    for (SearchStart &r : rivals) {
        std::vector<double> x = r.parameters;
        const int n = static_cast<int>(x.size());
        const NewuoaResult ended =
            newuoaMinimize(n, 2 * n + 1, x.data(), kRivalRadius, 0.1, kRivalBudget, [&](int count, double *point) {
                // Set again for each evaluation, since the poseDistance calls above left another
                // pose in this transform.
                m_searchTransform->setParameters(std::vector<double>(point, point + count));
                double value = m_metric->getValue(m_levelReferenceImage, m_levelFloatingImage, *m_searchTransform);
                if (!std::isfinite(value))
                    value = 0.0;
                ++evaluations;
                // Fills the gap between the levels and 99 percent: with levels ending at 97 and
                // one rival of 60 evaluations, the 30th reports 97 + 2 x 30 / 60 = 98.
                if (m_listener)
                    reportProgress(m_progressLevels +
                                   (99 - m_progressLevels) * std::min(evaluations, budget) / std::max(budget, 1));
                return -value;
            });
        r.parameters = x;
        r.metric = -ended.value;
    }
    rivals.push_back(result);
    std::stable_sort(rivals.begin(), rivals.end(),
                     [](const SearchStart &a, const SearchStart &b) { return a.metric > b.metric; });
    const SearchStart &best = rivals.front();
    // Strictly greater, so on an equal metric the pose found by the levels is kept.
    if (best.metric > result.metric) {
        m_searchTransform->setParameters(best.parameters);
        m_transform->copyParameters(m_searchTransform);
        m_search.best = best.name;
    }
    // The highest remaining pose more than 8 mm from the best one becomes the rival. When a
    // finalist has won, this can be the levels' own former result. If none is far enough away,
    // m_rival stays empty.
    for (std::size_t i = 1; i < rivals.size(); ++i)
        if (poseDistance(rivals[i].parameters, best.parameters) > kDistinct) {
            m_rival = rivals[i];
            break;
        }
}

// Called by the optimiser with a trial pose. It returns the negated metric, because the optimiser
// minimises, and leaves the pose in m_transform for the progress report. It relies on the images
// and mask set by setLevelImages for the current level.
double ImageRegistration::costFunction(int n, double *p)
{
    std::vector<double> v(p, p + (n > 0 ? n : 0));
    m_transform->setParameters(v);
    double value = m_metric->getValue(m_levelReferenceImage, m_levelFloatingImage, *m_transform);
    if (!std::isfinite(value))
        value = 0.0;
    // Recorded before the report with its true sign: a cancel raised by the listener must still
    // find this point among the recorded ones.
    m_optimizer->recordEvaluation(v, value);
    // The levels share the range from m_progressBase to m_progressLevels: with 25 and 99, an
    // optimiser progress of 50 gives 25 + 74 x 50 / 100 = 62.
    if (m_listener)
        reportProgress(m_progressBase + (m_progressLevels - m_progressBase) * m_optimizer->getProgress() / 100);
    return -value;
}

// Maps a voxel index of the floating volume as delivered to a reference voxel index, row-major,
// for column vectors. Read from the right, the product Sr T Sf Fl P permutes, flips, scales to mm,
// applies the transform and divides by the reference spacing. For permutation yxz and a flip of x
// on 512 voxels, voxel (10, 20, 5) becomes (20, 10, 5) and then (491, 10, 5) before scaling.
void ImageRegistration::getForwardMatrix(double *matrix) const
{
    double P[16] = {0}, Fl[16] = {0}, Sf[16] = {0}, Sr[16] = {0};
    for (int r = 0; r < 3; ++r) {
        const char *axis = std::strchr(kAxes, floatingPermuteAxes.size() > std::size_t(r)
                                                  ? floatingPermuteAxes[r]
                                                  : kAxes[r]);
        // strchr also finds the terminating zero, hence the test of *axis. A letter that is not an
        // axis, like a string that is too short, leaves that axis where it is.
        P[4 * r + (axis && *axis ? axis - kAxes : r)] = 1.0;
        Fl[5 * r] = 1.0;
        Sf[5 * r] = m_floatingSpacing[r];
        Sr[5 * r] = 1.0 / m_referenceImage.spacing[r];
    }
    P[15] = Fl[15] = Sf[15] = Sr[15] = 1.0;
    for (char c : floatingFlipAxes) {
        const char *axis = std::strchr(kAxes, c);
        if (!axis || !*axis)
            continue;
        const int r = static_cast<int>(axis - kAxes);
        Fl[5 * r] = -1.0;
        // Mirrors the index as n - 1 - i, so the first and last voxels change places. The
        // dimension has to be the one after permuting, as the flip acts on permuted axes.
        Fl[4 * r + 3] = m_floatingDimensions[r] - 1.0;
    }
    std::vector<double> T;
    m_transform->getMatrix(T);
    if (T.size() < 16)
        T.assign({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    double M[16];
    multiply(Sr, T.data(), M);
    multiply(M, Sf, M);
    multiply(M, Fl, M);
    multiply(M, P, M);
    std::memcpy(matrix, M, sizeof M);
}

// Maps reference voxel indices back to those of the floating volume as delivered, by inverting the
// full matrix.
void ImageRegistration::getInverseMatrix(double *matrix) const
{
    double M[16];
    getForwardMatrix(M);
    invert(M, matrix);
}

// Writes the transform, the axis changes and how the run went as assignments. withMatrix marks the
// output file, which also gets the matrix, the quality figures and the metric's statistics; the
// log is written without them.
void ImageRegistration::writeRecord(std::ostream &os, bool withMatrix)
{
    // The classic locale fixes the point as the decimal sign, so the numbers read the same
    // whatever the program's global locale is.
    os.imbue(std::locale::classic());
    m_transform->print(os);
    os << "floatingPermuteAxes = '" << floatingPermuteAxes << "'; floatingFlipAxes = '"
       << floatingFlipAxes << "';\n";
    if (withMatrix) {
        double M[16];
        getForwardMatrix(M);
        os << "M_fwd = [";
        for (int i = 0; i < 16; ++i) {
            os << M[i];
            // Semicolons end the rows and commas part the columns; the last element closes the
            // bracket instead.
            if (i == 15)
                os << "];\n";
            else
                os << (i % 4 == 3 ? "; " : ", ");
        }
    }
    m_optimizer->printStatistics(os);
    os << "status = '" << (m_cancelled ? "cancelled" : "completed") << "';\n";
    // How each level ended: on convergence or on its evaluation budget.
    for (std::size_t l = 0; l < m_levels.size(); ++l) {
        const RegistrationLevel &level = m_levels[l];
        os << "level" << l + 1 << " = '" << levelEndingName(level.ending) << "'; evaluations" << l + 1
           << " = " << level.evaluations << "; budget" << l + 1 << " = " << level.budget << ";\n";
    }
    if (m_search.run) {
        os << "search = '" << (m_search.cancelled ? "cancelled" : "completed")
           << "'; searchStarts = " << m_search.starts << "; searchEvaluations = " << m_search.evaluations
           << "; searchBest = '" << m_search.best << "';\n";
    }
    if (withMatrix && m_quality.measured) {
        const RegistrationQuality &q = m_quality;
        os << "overlap = " << q.overlapFraction << "; overlapVolume = " << q.overlap
           << "; referenceForeground = " << q.referenceForeground
           << "; floatingForeground = " << q.floatingForeground << ";\n";
        os << "metricStart = " << q.startMetric << "; metricEnd = " << q.finalMetric << "; result = '"
           << (isDoubtful(q) ? "doubtful" : "sound") << "';\n";
    }
    if (withMatrix)
        m_metric->writeStatistics(os);
}

// Returns the share of the smaller foreground that falls on the other one under the transform, and
// the matching volume. Each sampled voxel centre is taken to mm, moved, and looked up at the
// nearest voxel of the other mask. An empty foreground or an incomplete matrix gives 0 for both.
double ImageRegistration::foregroundOverlap(const Transform &transform, double &overlapVolume) const
{
    overlapVolume = 0.0;
    const RegistrationForeground &r = m_referenceForeground;
    const RegistrationForeground &f = m_floatingForeground;
    if (r.count == 0 || f.count == 0)
        return 0.0;
    std::vector<double> forward;
    transform.getMatrix(forward);
    if (forward.size() < 12)
        return 0.0;
    // Counted in the voxels of the smaller foreground: each of its voxels
    // is looked up in the other one, so the overlap never exceeds it.
    const bool fromFloating = f.volume() <= r.volume();
    const RegistrationForeground &from = fromFloating ? f : r;
    const RegistrationForeground &into = fromFloating ? r : f;
    double T[12];
    if (fromFloating) {
        std::copy(forward.begin(), forward.begin() + 12, T);
    } else {
        // The rigid inverse: reference mm to floating mm.
        for (int i = 0; i < 3; ++i) {
            T[4 * i + 3] = 0.0;
            for (int j = 0; j < 3; ++j) {
                // Transposed rotation, and minus that rotation times the translation. This is the
                // inverse only for a rigid motion; a transform with scale or shear would need a
                // general inversion.
                T[4 * i + j] = forward[4 * j + i];
                T[4 * i + 3] -= forward[4 * j + i] * forward[4 * j + 3];
            }
        }
    }
    const int *n = from.dimensions;
    const int *m = into.dimensions;
    // Every voxel up to a few million samples, else a regular subset.
    const double total = static_cast<double>(from.mask.size());
    // The step that keeps the visited voxels near four million: 512 x 512 x 300 is 78.6 million,
    // the cube root of 19.7 is about 2.7, so each third voxel is taken on each axis. Up to four
    // million voxels the step is 1.
    const int stride = std::max(1, static_cast<int>(std::ceil(std::cbrt(total / 4.0e6))));
    std::size_t inside = 0, hits = 0;
    for (int k = 0; k < n[2]; k += stride)
        for (int j = 0; j < n[1]; j += stride)
            for (int i = 0; i < n[0]; i += stride) {
                if (!from.at(i, j, k))
                    continue;
                ++inside;
                const double px = i * from.spacing[0], py = j * from.spacing[1], pz = k * from.spacing[2];
                const double q[3] = {T[0] * px + T[1] * py + T[2] * pz + T[3], T[4] * px + T[5] * py + T[6] * pz + T[7],
                                     T[8] * px + T[9] * py + T[10] * pz + T[11]};
                int at[3];
                bool in = true;
                for (int a = 0; a < 3 && in; ++a) {
                    // Rounded to the nearest voxel and checked as a double before the conversion,
                    // so a point far outside cannot overflow the int, and NaN fails the range
                    // test.
                    const double x = std::floor(q[a] / into.spacing[a] + 0.5);
                    in = x >= 0.0 && x <= m[a] - 1;
                    at[a] = in ? static_cast<int>(x) : 0;
                }
                if (in && into.at(at[0], at[1], at[2]))
                    ++hits;
            }
    const double fraction = inside > 0 ? static_cast<double>(hits) / inside : 0.0;
    // The share is applied to the whole foreground's volume, so counting only a subset of the
    // voxels does not make the overlap smaller.
    overlapVolume = fraction * from.volume();
    return fraction;
}

// Compares the start motion with the final one and notes the overlap and any rival. It has to run
// while the last level's images and mask are still in place, because the rival's metric was
// measured on them too. The figures are gathered in a local record and stored as a whole at the
// end.
void ImageRegistration::measureQuality(const Transform &start)
{
    RegistrationQuality q;
    q.referenceForeground = m_referenceForeground.volume();
    q.floatingForeground = m_floatingForeground.volume();
    q.overlapFraction = foregroundOverlap(*m_transform, q.overlap);
    q.fromLandmarks = m_landmarkStart;
    // Both values on the images of the level the run ended on.
    q.startMetric = m_metric->getValue(m_levelReferenceImage, m_levelFloatingImage, start);
    if (!m_rival.parameters.empty()) {
        q.rival = true;
        q.rivalMetric = m_rival.metric;
        q.rivalName = m_rival.name;
    }
    q.finalMetric = m_metric->getValue(m_levelReferenceImage, m_levelFloatingImage, *m_transform);
    if (!std::isfinite(q.startMetric))
        q.startMetric = 0.0;
    if (!std::isfinite(q.finalMetric))
        q.finalMetric = 0.0;
    q.measured = true;
    m_quality = q;
}

// The record is put together in memory first, so the file is written in one go. A failure is
// reported on the error stream and not thrown, and the pose remains available from the object.
void ImageRegistration::writeOutputFile()
{
    std::ostringstream out;
    writeRecord(out, true);
    // Replaced only once complete; a link of that name is not written through.
    std::string error;
    if (!lumoWriteFileAtomically(m_outputFileName, out.str(), &error, lumoLinkPolicy::Refuse))
        std::cerr << "nao foi possivel escrever " << m_outputFileName << "\n"
                  << "ImageRegistration::writeOutputFile -> " << error << std::endl;
}

// Appends one record for each run, so earlier ones are kept. As with the output file, failing to
// open the log does not fail the run.
void ImageRegistration::writeLogFile()
{
    std::ofstream out(m_logFileName, std::ios::out | std::ios::app);
    if (!out) {
        std::cerr << "nao foi possivel escrever " << m_logFileName << std::endl;
        return;
    }
    writeRecord(out, false);
}
