/*
 * Separates the object in an image from its background and provides mask operations on the result.
 * findForeground smooths the voxels, takes a cut from their histogram through otsuThreshold, and
 * records the mask with its centroid and extent in mm. dilateForeground widens such a mask by a
 * margin, and sampleMask carries a mask over to a grid of other dimensions and spacing. All voxel
 * arrays are stored x fastest, then y, then z, and spacings must be positive because they are
 * divided by.
 */
#include "registration/RegistrationForeground.h"

#include <algorithm>
#include <cmath>

namespace {

// Half-width of the averaging box, mm.
const double kSmoothing = 3.0;
const int kBins = 256;

// Running mean along one axis over 2 h + 1 samples, clamped at the ends.
void boxMean(std::vector<float> &v, const int n[3], int axis, int h)
{
    if (h <= 0 || n[axis] <= 1)
        return;
    const std::size_t stride =
        axis == 0 ? 1 : (axis == 1 ? static_cast<std::size_t>(n[0]) : static_cast<std::size_t>(n[0]) * n[1]);
    const int length = n[axis];
    const std::size_t lines = v.size() / static_cast<std::size_t>(length);
    std::vector<float> line(static_cast<std::size_t>(length));
    std::vector<double> prefix(static_cast<std::size_t>(length) + 1);
    for (std::size_t l = 0; l < lines; ++l) {
        // The first sample of line l: lines run over the other two axes.
        std::size_t first;
        if (axis == 0)
            first = l * static_cast<std::size_t>(length);
        else if (axis == 1)
            first = (l / n[0]) * static_cast<std::size_t>(n[0]) * n[1] + l % n[0];
        else
            first = l;
        // prefix[i] is the sum of the first i samples, so samples a to b add up to prefix[b + 1] -
        // prefix[a] and the cost does not grow with h.
        prefix[0] = 0.0;
        for (int i = 0; i < length; ++i)
            prefix[i + 1] = prefix[i] + v[first + i * stride];
        for (int i = 0; i < length; ++i) {
            // The window shrinks at the ends and the divisor with it. For h = 2, sample 0 of a
            // long line is the mean of samples 0 to 2, so borders are not darkened.
            const int a = std::max(0, i - h), b = std::min(length - 1, i + h);
            line[i] = static_cast<float>((prefix[b + 1] - prefix[a]) / (b - a + 1));
        }
        for (int i = 0; i < length; ++i)
            v[first + i * stride] = line[i];
    }
}

} // namespace

// Otsu's method: picks the split with the largest variance between the two classes. Returns the
// first bin of the upper class, or 0 when the histogram is empty or has a single filled bin.
int otsuThreshold(const std::vector<double> &histogram)
{
    const int bins = static_cast<int>(histogram.size());
    double total = 0.0, sum = 0.0;
    for (int b = 0; b < bins; ++b) {
        total += histogram[b];
        sum += b * histogram[b];
    }
    if (!(total > 0.0))
        return 0;
    double below = 0.0, belowSum = 0.0, best = -1.0;
    int threshold = 0;
    for (int b = 0; b + 1 < bins; ++b) {
        below += histogram[b];
        belowSum += b * histogram[b];
        const double above = total - below;
        // A split with an empty side has no mean there and would divide by zero.
        if (!(below > 0.0) || !(above > 0.0))
            continue;
        const double d = belowSum / below - (sum - belowSum) / above;
        // The between-class variance up to a factor that is the same for every split, so the
        // maximum stays in place.
        const double between = below * above * d * d;
        // Strictly greater, so the lowest of equal splits wins: the counts 4, 0, 0, 4 score 144 at
        // all three splits and give 1.
        if (between > best) {
            best = between;
            threshold = b + 1;
        }
    }
    return threshold;
}

RegistrationForeground findForeground(const RegistrationImage &image, int lowerThreshold)
{
    RegistrationForeground f;
    const cimg_library::CImg<int> &img = image.image;
    const int n[3] = {img.width(), img.height(), img.depth()};
    for (int a = 0; a < 3; ++a) {
        f.dimensions[a] = n[a];
        f.spacing[a] = image.spacing[a];
    }
    const std::size_t count = img.size();
    f.mask.assign(count, 0);
    if (count == 0)
        return f;

    std::vector<float> smooth(img.data(), img.data() + count);
    // The half-width is rounded down to whole voxels: 3 of them at 0.9 mm, none at 5 mm, where
    // boxMean leaves the axis as it is.
    for (int a = 0; a < 3; ++a)
        boxMean(smooth, n, a, static_cast<int>(std::floor(kSmoothing / image.spacing[a])));

    const auto range = std::minmax_element(smooth.begin(), smooth.end());
    const double lo = *range.first, hi = *range.second;
    // In a uniform image the cut stays at the one value present, so every voxel passes it and
    // lowerThreshold alone decides between all and nothing.
    double cut = lo;
    if (hi > lo) {
        std::vector<double> histogram(kBins, 0.0);
        // Scaling by kBins - 1 puts the highest value into the last bin instead of one past it.
        // For values from 0 to 510 the scale is 0.5, and a threshold bin of 51 becomes a cut of
        // 102.
        const double scale = (kBins - 1) / (hi - lo);
        for (float v : smooth)
            histogram[static_cast<int>((v - lo) * scale)] += 1.0;
        cut = lo + otsuThreshold(histogram) / scale;
    }
    // The smallest integer that meets both limits. The tiny addition makes the lower threshold
    // exclusive: 120 gives 121.
    f.threshold = static_cast<int>(std::ceil(std::max(cut, static_cast<double>(lowerThreshold) + 1e-9)));

    double sum[3] = {0.0, 0.0, 0.0};
    // Start values outside the grid on either side, so the first foreground voxel replaces both.
    int low[3] = {n[0], n[1], n[2]}, high[3] = {-1, -1, -1};
    std::size_t at = 0;
    for (int k = 0; k < n[2]; ++k)
        for (int j = 0; j < n[1]; ++j)
            for (int i = 0; i < n[0]; ++i, ++at) {
                // Tests the smoothed value against the unrounded cut, not f.threshold: with a cut
                // of 101.2 a voxel of 101.5 is foreground although f.threshold is 102.
                if (!(smooth[at] >= cut) || !(smooth[at] > lowerThreshold))
                    continue;
                f.mask[at] = 1;
                ++f.count;
                const int p[3] = {i, j, k};
                for (int a = 0; a < 3; ++a) {
                    sum[a] += p[a];
                    low[a] = std::min(low[a], p[a]);
                    high[a] = std::max(high[a], p[a]);
                }
            }
    // Positions are in mm from the centre of the first voxel. Without foreground the volume's
    // centre and far end are used, and lowest is left untouched.
    for (int a = 0; a < 3; ++a) {
        if (f.count > 0) {
            f.centroid[a] = sum[a] / static_cast<double>(f.count) * f.spacing[a];
            f.lowest[a] = low[a] * f.spacing[a];
            f.highest[a] = high[a] * f.spacing[a];
        } else {
            f.centroid[a] = 0.5 * (n[a] - 1) * f.spacing[a];
            f.highest[a] = (n[a] - 1) * f.spacing[a];
        }
    }
    return f;
}

// Widens one axis after another, each pass working on the result of the one before, so a single
// voxel grows into a box and not a ball. f itself is not changed.
std::vector<std::uint8_t> dilateForeground(const RegistrationForeground &f, double margin)
{
    const int *n = f.dimensions;
    std::vector<std::uint8_t> out = f.mask;
    std::vector<int> prefix;
    std::vector<std::uint8_t> line;
    for (int axis = 0; axis < 3; ++axis) {
        // Rounded up, so the margin is at least reached: 4 mm at a spacing of 3 mm gives 2 voxels.
        const int h = static_cast<int>(std::ceil(margin / f.spacing[axis]));
        const int length = n[axis];
        if (h <= 0 || length <= 1)
            continue;
        const std::size_t stride =
            axis == 0 ? 1 : (axis == 1 ? static_cast<std::size_t>(n[0]) : static_cast<std::size_t>(n[0]) * n[1]);
        const std::size_t lines = out.size() / static_cast<std::size_t>(length);
        prefix.assign(static_cast<std::size_t>(length) + 1, 0);
        line.assign(static_cast<std::size_t>(length), 0);
        for (std::size_t l = 0; l < lines; ++l) {
            std::size_t first;
            if (axis == 0)
                first = l * static_cast<std::size_t>(length);
            else if (axis == 1)
                first = (l / n[0]) * static_cast<std::size_t>(n[0]) * n[1] + l % n[0];
            else
                first = l;
            for (int i = 0; i < length; ++i)
                prefix[i + 1] = prefix[i] + (out[first + i * stride] ? 1 : 0);
            if (prefix[length] == 0)
                continue;
            for (int i = 0; i < length; ++i) {
                const int a = std::max(0, i - h), b = std::min(length - 1, i + h);
                // The prefix counts differ exactly when a set voxel lies within h of i.
                line[i] = prefix[b + 1] > prefix[a] ? 1 : 0;
            }
            for (int i = 0; i < length; ++i)
                out[first + i * stride] = line[i];
        }
    }
    return out;
}

// Nearest-neighbour lookup that takes the first voxels of both grids as coincident. The mask may
// differ from grid.mask, for instance a dilated one, but needs the same size; otherwise, or when
// it is empty, the output is all zero.
std::vector<std::uint8_t> sampleMask(const std::vector<std::uint8_t> &mask, const RegistrationForeground &grid,
                                     const int dimensions[3], const double spacing[3])
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(dimensions[0]) * dimensions[1] * dimensions[2], 0);
    if (mask.size() != grid.mask.size() || mask.empty())
        return out;
    std::vector<int> index[3];
    for (int a = 0; a < 3; ++a) {
        index[a].resize(static_cast<std::size_t>(dimensions[a]));
        for (int i = 0; i < dimensions[a]; ++i) {
            // Voxel 5 at 2 mm lies at 10 mm, which on a 3 mm grid is 3.33 and picks index 3.
            // Positions past the end of the grid take its last voxel.
            const long v = std::lround(i * spacing[a] / grid.spacing[a]);
            index[a][i] = static_cast<int>(std::min<long>(std::max<long>(v, 0), grid.dimensions[a] - 1));
        }
    }
    std::size_t at = 0;
    for (int k = 0; k < dimensions[2]; ++k)
        for (int j = 0; j < dimensions[1]; ++j) {
            const std::size_t row =
                (static_cast<std::size_t>(index[2][k]) * grid.dimensions[1] + index[1][j]) * grid.dimensions[0];
            for (int i = 0; i < dimensions[0]; ++i)
                out[at++] = mask[row + index[0][i]];
        }
    return out;
}
