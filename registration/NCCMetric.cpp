/*
 * Sums products of floating and reference voxel values over the floating grid and turns them into
 * one correlation value. setParameters comes before preprocessImages, which scales both images
 * with the bin counts; without it the default of 256 applies. getValue takes the voxel values as
 * they stand, splits the floating slices among workers that each keep three private sums, and
 * merges these after the workers have run.
 */
#include "registration/Metric.h"

#include "registration/RegistrationParameters.h"
#include "registration/Transform.h"
#include "registration/WorkerThread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

void NCCMetric::setParameters(const RegistrationParameters &parameters)
{
    m_referenceBins = std::max(1, parameters.getReferenceBins());
    m_floatingBins = std::max(1, parameters.getFloatingBins());
    m_numberOfThreads = parameters.getNumberOfThreads();
}

void NCCMetric::preprocessImages(RegistrationImage &reference, RegistrationImage &floating)
{
    rescaleToBins(reference, m_referenceBins);
    rescaleToBins(floating, m_floatingBins);
}

double NCCMetric::getValue(const RegistrationImage &reference, const RegistrationImage &floating,
                           const Transform &transform)
{
    const cimg_library::CImg<int> &R = reference.image;
    const cimg_library::CImg<int> &F = floating.image;
    if (R.is_empty() || F.is_empty())
        return 0.0;
    const int threads = std::max(1, static_cast<int>(m_numberOfThreads));
    // One triple of sums per slice range; index selects the worker's own triple, so workers share
    // no accumulator.
    const int workers = static_cast<int>(splitSlices(F.depth(), threads).size());
    std::vector<double> sums(3 * static_cast<std::size_t>(workers), 0.0);
    const int WR = R.width(), HR = R.height(), DR = R.depth();
    const std::uint8_t *mask = floatingMaskFor(F.size());
    runSliceWorkers(F.depth(), threads, [&](int index, int first, int last) {
        double sfr = 0.0, srr = 0.0, sff = 0.0;
        for (int k = first; k <= last; ++k)
            for (int j = 0; j < F.height(); ++j)
                for (int i = 0; i < F.width(); ++i) {
                    if (mask && !mask[(static_cast<std::size_t>(k) * F.height() + j) * F.width() + i])
                        continue;
                    double qx, qy, qz;
                    transform.transformPoint(i * floating.spacing[0], j * floating.spacing[1],
                                             k * floating.spacing[2], qx, qy, qz);
                    const double x = qx / reference.spacing[0], y = qy / reference.spacing[1],
                                 z = qz / reference.spacing[2];
                    // Written as a negated conjunction so that a NaN coordinate also fails and the
                    // voxel is skipped.
                    if (!(x >= 0 && x <= WR - 1 && y >= 0 && y <= HR - 1 && z >= 0 && z <= DR - 1))
                        continue;
                    // The interpolated value is truncated to an integer before the products: 7.9
                    // counts as 7.
                    const std::int64_t r = static_cast<std::int64_t>(interpolateTrilinear(
                        R, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
                    const std::int64_t f = F(i, j, k);
                    sfr += static_cast<double>(f * r);
                    srr += static_cast<double>(r * r);
                    sff += static_cast<double>(f * f);
                }
        // Each worker adds up in locals and stores once, at the end of its range.
        sums[3 * index] = sfr;
        sums[3 * index + 1] = srr;
        sums[3 * index + 2] = sff;
    });
    double sfr = 0.0, srr = 0.0, sff = 0.0;
    for (int w = 0; w < workers; ++w) {
        sfr += sums[3 * w];
        srr += sums[3 * w + 1];
        sff += sums[3 * w + 2];
    }
    const double denominator = std::sqrt(srr * sff);
    // Catches no overlap, an all-zero image and a NaN denominator alike, before the division.
    if (!(denominator > 0.0))
        return 0.0;
    const double value = sfr / denominator;
    return std::isfinite(value) ? value : 0.0;
}
