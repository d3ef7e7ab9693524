/*
 * Scores how well a floating volume matches a reference under a transform, from a joint histogram
 * of their binned intensities. Parameters must be set first, then the images prepared, because the
 * histogram is indexed directly by voxel values, which have to lie between 0 and the bin count
 * minus one. The getValue methods here share one path: accumulate walks the floating voxels
 * through sampleSlices, on several threads if asked, and turns the counts into joint and marginal
 * probabilities, from which the entropies and the mutual information are read. Those results stay
 * in the object, so an evaluation overwrites the previous one and the statistics describe the
 * latest.
 */
#include "registration/Metric.h"

#include "registration/RegistrationParameters.h"
#include "registration/Transform.h"
#include "registration/WorkerThread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

using cimg_library::CImg;

// The match is exact and case-sensitive, and any other name, an empty one included, gives plain
// mutual information instead of an error. The object comes from new, so the caller has to delete
// it.
Metric *createMetric(const std::string &name)
{
    if (name == "NMI")
        return new NMIMetric();
    if (name == "ECC")
        return new ECCMetric();
    if (name == "NCC")
        return new NCCMetric();
    return new MIMetric();
}

// Maps the image's own range linearly onto 0..bins-1 and truncates, so only the maximum reaches
// the top bin. With values 0 to 100 and 5 bins, 25 becomes 1, 99 becomes 3 (from 3.96) and 100
// becomes 4.
void rescaleToBins(RegistrationImage &image, int bins)
{
    CImg<int> &img = image.image;
    if (img.is_empty())
        return;
    const int lo = img.min(), hi = img.max();
    // A constant image would divide by a zero range below; it goes into bin 0 as a whole.
    if (lo == hi || bins <= 1) {
        img.fill(0);
        return;
    }
    // The difference is taken in double because hi - lo can overflow an int when the range spans
    // both signs.
    const float range = static_cast<float>(static_cast<double>(hi) - lo);
    const float top = static_cast<float>(bins - 1);
    cimg_for(img, p, int) *p = static_cast<int>(static_cast<float>(static_cast<double>(*p) - lo) / range * top);
}

// Changes the grid in place, by trilinear interpolation, while the volume keeps its extent between
// end voxels. Ten voxels of 1 mm at factor 0.5 become five with a step of 9/4 = 2.25, so the last
// one sits at 4 * 2.25 = 9, the old end, and the spacing becomes 2.25 mm.
void resampleImage(RegistrationImage &image, double factor)
{
    CImg<int> &src = image.image;
    if (factor == 1.0 || src.is_empty())
        return;
    const int n[3] = {src.width(), src.height(), src.depth()};
    int m[3];
    for (int a = 0; a < 3; ++a) {
        // An axis keeps at least one voxel (a single slice stays a slice).
        const double size = factor > 0 ? std::max(1.0, std::floor(factor * n[a])) : 0.0;
        // A factor that is zero, negative or NaN, or an axis of 262144 voxels or more, gives size
        // 0. The image is then emptied, which callers have to expect.
        m[a] = size > 0 && size < 65536 * 4.0 ? static_cast<int>(size) : 0;
        if (m[a] == 0) {
            src.assign();
            return;
        }
    }
    // New voxel i sits at old i (n - 1) / (n' - 1): both end voxels stay.
    double step[3];
    for (int a = 0; a < 3; ++a) {
        step[a] = m[a] > 1 ? static_cast<double>(n[a] - 1) / (m[a] - 1) : 0.0;
        image.spacing[a] = m[a] > 1 ? image.spacing[a] * step[a] : image.spacing[a];
    }
    CImg<int> dst(m[0], m[1], m[2], 1, 0);
    cimg_forXYZ(dst, x, y, z)
    {
        // The interpolated value is truncated towards zero, not rounded, as samples stay integers.
        dst(x, y, z) = static_cast<int>(interpolateTrilinear(
            src, static_cast<float>(x * step[0]), static_cast<float>(y * step[1]),
            static_cast<float>(z * step[2])));
    }
    // dst takes the old samples and frees them on return.
    src.swap(dst);
}

// ---------------------------------------------------------------------------
// MIMetric

MIMetric::MIMetric() {}

// Sizes every table for the bin counts, so it has to run before any evaluation and again whenever
// those counts change.
void MIMetric::setParameters(const RegistrationParameters &parameters)
{
    // At least one bin keeps the tables from being empty and the index arithmetic valid.
    m_referenceBins = std::max(1, parameters.getReferenceBins());
    m_floatingBins = std::max(1, parameters.getFloatingBins());
    m_numberOfThreads = parameters.getNumberOfThreads();
    m_useGradient = parameters.getGradientTerm();
    m_floatingSampling = parameters.getFloatingSampling();
    const int W = m_floatingBins, H = m_referenceBins;
    m_jointHistogram.assign(W, H, 1, 1, 0.0);
    m_normalizedHistogram.assign(W, H, 1, 1, 0.0);
    m_floatingMarginal.assign(W, 0.0);
    m_referenceMarginal.assign(H, 0.0);
    // computeStatistics adds to these six tables on each call; zeroing them here starts a new sum.
    I1fR.assign(W, 0.0);
    I2fR.assign(W, 0.0);
    I3fR.assign(W, 0.0);
    I1rF.assign(H, 0.0);
    I2rF.assign(H, 0.0);
    I3rF.assign(H, 0.0);
    if (m_useGradient)
        m_gradient.setParameters(parameters);
    else
        m_gradient.disable();
    const std::string &kind = parameters.getHistogramInterpolation();
    // Any name other than TRI and HPV selects PVI.
    m_histogramInterpolation = kind == "TRI" ? TRI : (kind == "HPV" ? HPV : PVI);
}

// Both images are overwritten: afterwards they hold bin numbers, not intensities.
void MIMetric::preprocessImages(RegistrationImage &reference, RegistrationImage &floating)
{
    // Resampling comes before binning so that it interpolates the original intensities; the bins
    // then span the range of the resampled image.
    if (m_floatingSampling != 1.0)
        resampleImage(floating, m_floatingSampling);
    rescaleToBins(reference, m_referenceBins);
    rescaleToBins(floating, m_floatingBins);
    // Runs last, so the gradient term is given the grid and values that the evaluations will use.
    if (m_useGradient)
        m_gradient.prepare(reference, floating);
}

// Carries each floating voxel of slices first to last (both included) into the reference and adds
// its weight to the cells of its own bin. Cell (a, r) lies at a + W * r, floating bin fastest.
// Results go only to the histogram and sum passed in, so several threads can share the object if
// each brings its own.
void MIMetric::sampleSlices(const RegistrationImage &reference, const RegistrationImage &floating,
                            const Transform &transform, int first, int last, double *histogram,
                            double &gradientSum) const
{
    const CImg<int> &R = reference.image;
    const CImg<int> &F = floating.image;
    const int WR = R.width(), HR = R.height(), DR = R.depth();
    const int W = m_floatingBins;
    const double sxF = floating.spacing[0], syF = floating.spacing[1], szF = floating.spacing[2];
    const double sxR = reference.spacing[0], syR = reference.spacing[1], szR = reference.spacing[2];
    const int kind = m_histogramInterpolation;
    const bool gradient = m_useGradient && m_gradient.isEnabled();
    const double pi = 3.141592653589793;
    double gsum = 0.0;
    if (R.is_empty() || F.is_empty())
        return;
    // Every transform here is affine: its matrix is applied inline, in the
    // same order of operations as transformPoint.
    std::vector<double> matrix;
    transform.getMatrix(matrix);
    // Twelve values are the first three rows of a row-by-row 4x4 matrix. With fewer, each point
    // goes through the slower virtual call instead.
    const bool affine = matrix.size() >= 12;
    const double *m = affine ? matrix.data() : nullptr;
    const int *Rv = R.data();
    const int *Fv = F.data();
    const std::size_t plane = static_cast<std::size_t>(WR) * HR;
    const int FW = F.width(), FH = F.height();
    // A null mask means that every voxel counts; otherwise a zero entry, at the same index as the
    // voxel, skips it.
    const std::uint8_t *mask = floatingMaskFor(F.size());
    for (int k = first; k <= last; ++k)
        for (int j = 0; j < FH; ++j) {
            const std::size_t row = (static_cast<std::size_t>(k) * FH + j) * FW;
            const int *Frow = Fv + row;
            const std::uint8_t *maskRow = mask ? mask + row : nullptr;
            for (int i = 0; i < FW; ++i) {
                if (maskRow && !maskRow[i])
                    continue;
                const double px = i * sxF, py = j * syF, pz = k * szF;
                double qx, qy, qz;
                if (affine) {
                    qx = m[0] * px + m[1] * py + m[2] * pz + m[3];
                    qy = m[4] * px + m[5] * py + m[6] * pz + m[7];
                    qz = m[8] * px + m[9] * py + m[10] * pz + m[11];
                } else {
                    transform.transformPoint(px, py, pz, qx, qy, qz);
                }
                // Transforms work in mm; dividing by the reference spacing gives fractional voxel
                // indices.
                const double x = qx / sxR, y = qy / syR, z = qz / szR;
                const int a = Frow[i];
                bool used = false;
                if (kind == PVI) {
                    // x and y stop at size - 2 because the right and lower neighbours are read
                    // without a check: with WR = 10, x = 8 reads columns 8 and 9, while 8.5 is
                    // rejected. z may reach the last slice, as the loop below leaves out a missing
                    // next slice; a single-slice reference thus works at z = 0.
                    if (x >= 0 && x <= WR - 2 && y >= 0 && y <= HR - 2 && z >= 0 && z <= DR - 1) {
                        used = true;
                        const int x0 = static_cast<int>(x), y0 = static_cast<int>(y),
                                  z0 = static_cast<int>(z);
                        const double fx = x - x0, fy = y - y0, fz = z - z0;
                        const double gx = 1.0 - fx, gy = 1.0 - fy;
                        // Fixes the floating bin, so that adding W * r reaches reference bin r.
                        double *column = histogram + a;
                        const int *r0 = Rv + (static_cast<std::size_t>(z0) * HR + y0) * WR + x0;
                        const int *r1 = r0 + WR;
                        double wz = 1.0 - fz;
                        // Spreads one count over up to eight reference neighbours by trilinear
                        // weight, without making up new intensities. For fx = 0.25, fy = 0.5, fz =
                        // 0 the first slice gets 0.375, 0.125, 0.375 and 0.125, which sum to 1.
                        // The second pass repeats this on the next slice with weight fz; on the
                        // last slice fz is 0, so stopping early loses nothing.
                        for (int t = 0;; ++t) {
                            const double w0 = wz * gy, w1 = wz * fy;
                            column[W * r0[0]] += w0 * gx;
                            column[W * r0[1]] += w0 * fx;
                            column[W * r1[0]] += w1 * gx;
                            column[W * r1[1]] += w1 * fx;
                            if (t == 1 || z0 + 1 >= DR)
                                break;
                            wz = fz;
                            r0 += plane;
                            r1 += plane;
                        }
                    }
                } else if (kind == TRI) {
                    // The whole reference grid is allowed here. The voxel gives one full count to
                    // the bin of the interpolated value, truncated, so it can land in a bin that
                    // none of its neighbours has.
                    if (x >= 0 && x <= WR - 1 && y >= 0 && y <= HR - 1 && z >= 0 && z <= DR - 1) {
                        used = true;
                        const int r = static_cast<int>(interpolateTrilinear(
                            R, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
                        histogram[a + W * r] += 1.0;
                    }
                } else { // HPV
                    // floor, not a cast, decides the range: a cast would turn -0.5 into 0 and let
                    // a point outside the volume in.
                    const double fx0 = std::floor(x), fy0 = std::floor(y), fz0 = std::floor(z);
                    if (fx0 >= 0 && fx0 < WR && fy0 >= 0 && fy0 < HR && fz0 >= 0 && fz0 < DR) {
                        used = true;
                        const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0),
                                  z0 = static_cast<int>(fz0);
                        // Linear weights in x and y, a cosine window over four slices in z. At dz
                        // = -1, 0, 1, 2 it gives 0.25, 0.5, 0.25 and 0, sum 1. Neighbours beyond
                        // the border are dropped without rescaling, so a voxel near an edge adds
                        // less than a full count.
                        for (int t = z0 - 1; t <= z0 + 2; ++t) {
                            if (t < 0 || t >= DR)
                                continue;
                            const double dz = t - z;
                            const double hz =
                                std::fabs(dz) < 2.0 ? (1.0 + std::cos(pi * dz / 2.0)) / 4.0 : 0.0;
                            for (int v = y0; v <= y0 + 1 && v < HR; ++v) {
                                const double wy = 1.0 - std::fabs(v - y);
                                for (int u = x0; u <= x0 + 1 && u < WR; ++u) {
                                    const double wx = 1.0 - std::fabs(u - x);
                                    histogram[a + W * R(u, v, t)] += wx * wy * hz;
                                }
                            }
                        }
                    }
                }
                // Only voxels that fell inside the reference add to the gradient term, which takes
                // both positions in mm.
                if (used && gradient)
                    gsum += m_gradient.evaluate(px, py, pz, qx, qy, qz);
            }
        }
    gradientSum += gsum;
}

// Rebuilds all the tables that the measures read, so it has to precede mutualInformation and
// computeEntropies for each new transform.
void MIMetric::accumulate(const RegistrationImage &reference, const RegistrationImage &floating,
                          const Transform &transform)
{
    const int W = m_floatingBins, H = m_referenceBins;
    if (m_jointHistogram.width() != W || m_jointHistogram.height() != H)
        m_jointHistogram.assign(W, H, 1, 1, 0.0);
    const std::size_t cells = static_cast<std::size_t>(W) * H;
    const int depth = floating.image.depth();
    double gradientSum = 0.0;
    // The serial path writes straight into the joint histogram; an empty floating image also comes
    // here and leaves it at zero.
    if (m_numberOfThreads < 2 || floating.image.is_empty()) {
        m_jointHistogram.fill(0.0);
        if (!floating.image.is_empty())
            sampleSlices(reference, floating, transform, 0, depth - 1, m_jointHistogram.data(),
                         gradientSum);
    } else {
        // The split has to use the same depth and thread count as the run below, since the worker
        // index selects the block of cells it writes.
        const std::size_t workers = splitSlices(depth, m_numberOfThreads).size();
        // Private histograms are kept between evaluations (no page faults).
        std::vector<double> &histograms = m_workerHistograms;
        histograms.assign(cells * workers, 0.0);
        std::vector<double> sums(workers, 0.0);
        // Each worker touches only its own block and its own sum, so no lock is needed.
        runSliceWorkers(depth, m_numberOfThreads, [&](int index, int first, int last) {
            sampleSlices(reference, floating, transform, first, last,
                         histograms.data() + cells * index, sums[index]);
        });
        m_jointHistogram.fill(0.0);
        double *h = m_jointHistogram.data();
        // Adding in worker order, not in order of completion, keeps the floating-point result the
        // same from run to run for a given split.
        for (std::size_t w = 0; w < workers; ++w) {
            const double *src = histograms.data() + cells * w;
            for (std::size_t c = 0; c < cells; ++c)
                h[c] += src[c];
            gradientSum += sums[w];
        }
    }
    const double voxels = static_cast<double>(floating.image.size());
    // Divided by all floating voxels, not just those used, so voxels that are masked out or fall
    // outside the reference count as zero and a small overlap scales the mean down.
    m_gradientMean = voxels > 0 ? gradientSum / voxels : 0.0;

    // Normalised histogram and marginals.
    m_normalizedHistogram.assign(W, H, 1, 1, 0.0);
    m_floatingMarginal.assign(W, 0.0);
    m_referenceMarginal.assign(H, 0.0);
    // The sum of the weights, not the voxel count, is the divisor, because rejected voxels and
    // clipped HPV weights add less than one each. If nothing overlaps, the probabilities stay zero
    // and so do the entropies and the mutual information.
    double total = 0.0;
    const double *h = m_jointHistogram.data();
    for (std::size_t c = 0; c < cells; ++c)
        total += h[c];
    if (total > 0.0) {
        double *p = m_normalizedHistogram.data();
        for (int r = 0; r < H; ++r)
            for (int a = 0; a < W; ++a) {
                const double v = h[a + static_cast<std::size_t>(W) * r] / total;
                p[a + static_cast<std::size_t>(W) * r] = v;
                m_floatingMarginal[a] += v;
                m_referenceMarginal[r] += v;
            }
    }
}

// Every cell and bin of positive probability takes part in the sums below.
// A floor on the probabilities would drop mass from the entropies: a
// histogram spread thinly over many cells (a misalignment) would then look
// more ordered than a compact one, and NMI could exceed 2.
double MIMetric::mutualInformation() const
{
    const int W = m_floatingBins, H = m_referenceBins;
    const double *p = m_normalizedHistogram.data();
    double mi = 0.0;
    for (int r = 0; r < H; ++r) {
        const double pr = m_referenceMarginal[r];
        if (!(pr > 0.0))
            continue;
        for (int a = 0; a < W; ++a) {
            const double pf = m_floatingMarginal[a];
            const double pj = p[a + static_cast<std::size_t>(W) * r];
            // In bits. Two bins that match one to one with probability 0.5 each give 2 * 0.5 *
            // log2(0.5 / 0.5 / 0.5) = 1.
            if (pf > 0.0 && pj > 0.0)
                mi += pj * std::log2(pj / pf / pr);
        }
    }
    return mi;
}

// Result in bits; 0.5, 0.25, 0.25 gives 1.5. Zero entries are skipped because log2(0) is not
// finite while their share tends to 0, so an all-zero table gives 0.
double MIMetric::entropy(const double *p, std::size_t n)
{
    double h = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] > 0.0)
            h -= p[i] * std::log2(p[i]);
    return h;
}

double MIMetric::getValue(const RegistrationImage &reference, const RegistrationImage &floating,
                          const Transform &transform)
{
    accumulate(reference, floating, transform);
    double value = mutualInformation();
    if (m_useGradient)
        value *= m_gradientMean;
    if (!std::isfinite(value))
        return 0.0;
    // Cut downwards to ten decimals, so smaller differences between two transforms mostly vanish.
    // The NMI and ECC values are not cut.
    return std::floor(value * 1e10) / 1e10;
}

// Tells how much each intensity bin says about the other image, from the joint histogram of the
// latest evaluation. The results are added to the running tables, so repeated calls give sums, not
// averages.
void MIMetric::computeStatistics()
{
    const int W = m_floatingBins, H = m_referenceBins;
    if (m_jointHistogram.width() != W || m_jointHistogram.height() != H)
        return;
    const double *h = m_jointHistogram.data();
    auto cell = [h, W](int a, int r) { return h[a + static_cast<std::size_t>(W) * r]; };
    std::vector<double> cF(W, 0.0), cR(H, 0.0);
    for (int r = 0; r < H; ++r)
        for (int a = 0; a < W; ++a) {
            cF[a] += cell(a, r);
            cR[r] += cell(a, r);
        }
    double sumF = 0.0, sumR = 0.0;
    for (double v : cF)
        sumF += v;
    for (double v : cR)
        sumR += v;
    std::vector<double> pF(W, 0.0), pR(H, 0.0);
    for (int a = 0; a < W; ++a)
        pF[a] = sumF > 0 ? cF[a] / sumF : 0.0;
    for (int r = 0; r < H; ++r)
        pR[r] = sumR > 0 ? cR[r] / sumR : 0.0;
    // HR and HF are the entropies of the reference and the floating bins here, whereas HR is an
    // image height in sampleSlices.
    double HR = 0.0, HF = 0.0;
    for (double p : pR)
        if (p > 0)
            HR -= p * std::log2(p);
    for (double p : pF)
        if (p > 0)
            HF -= p * std::log2(p);
    std::vector<double> i2f(W, 0.0), i2r(H, 0.0);
    for (int a = 0; a < W; ++a) {
        if (!(cF[a] > 0))
            continue;
        // i1 is the divergence of the reference bins seen with this floating bin from their
        // overall distribution; hc is minus their entropy. If all samples of bin a fall in one
        // reference bin of probability 0.25, i1 is log2(1 / 0.25) = 2 and hc is 0, so i2f takes
        // the whole of HR.
        double i1 = 0.0, hc = 0.0;
        for (int r = 0; r < H; ++r) {
            const double p = cell(a, r) / cF[a];
            if (p > 0 && pR[r] > 0)
                i1 += p * std::log2(p / pR[r]);
            if (p > 0)
                hc += p * std::log2(p);
        }
        I1fR[a] += i1;
        i2f[a] = HR + hc;
    }
    // The same two measures with the roles of the images exchanged.
    for (int r = 0; r < H; ++r) {
        if (!(cR[r] > 0))
            continue;
        double i1 = 0.0, hc = 0.0;
        for (int a = 0; a < W; ++a) {
            const double p = cell(a, r) / cR[r];
            if (p > 0 && pF[a] > 0)
                i1 += p * std::log2(p / pF[a]);
            if (p > 0)
                hc += p * std::log2(p);
        }
        I1rF[r] += i1;
        i2r[r] = HF + hc;
    }
    // Bins without samples add H(R) (or H(F)) to I2, as the sum over an
    // empty conditional is 0.
    for (int a = 0; a < W; ++a)
        if (!(cF[a] > 0))
            i2f[a] = HR;
    for (int r = 0; r < H; ++r)
        if (!(cR[r] > 0))
            i2r[r] = HF;
    for (int a = 0; a < W; ++a)
        I2fR[a] += i2f[a];
    for (int r = 0; r < H; ++r)
        I2rF[r] += i2r[r];
    // The third measure averages the other image's I2 over the bins that occur together with this
    // one. It needs i2r and i2f complete, hence the separate loops, and uses this call's values,
    // not the running tables.
    for (int a = 0; a < W; ++a) {
        if (!(cF[a] > 0))
            continue;
        double s = 0.0;
        for (int r = 0; r < H; ++r)
            s += cell(a, r) / cF[a] * i2r[r];
        I3fR[a] += s;
    }
    for (int r = 0; r < H; ++r) {
        if (!(cR[r] > 0))
            continue;
        double s = 0.0;
        for (int a = 0; a < W; ++a)
            s += cell(a, r) / cR[r] * i2f[a];
        I3rF[r] += s;
    }
}

// Writes one "name = [v,v,...];" line per table, with no newline after the last, so the caller
// ends the line.
void MIMetric::writeStatistics(std::ostream &os) const
{
    const std::pair<const char *, const std::vector<double> *> rows[6] = {
        {"I1fR", &I1fR}, {"I1rF", &I1rF}, {"I2fR", &I2fR},
        {"I2rF", &I2rF}, {"I3fR", &I3fR}, {"I3rF", &I3rF}};
    char buffer[64];
    for (int i = 0; i < 6; ++i) {
        os << rows[i].first << " = [";
        const std::vector<double> &v = *rows[i].second;
        for (std::size_t k = 0; k < v.size(); ++k) {
            // Formatting with %g gives six significant digits whatever precision the stream is set
            // to.
            std::snprintf(buffer, sizeof buffer, "%g", v[k]);
            if (k)
                os << ',';
            os << buffer;
        }
        os << "];";
        if (i < 5)
            os << '\n';
    }
}

// ---------------------------------------------------------------------------
// NMIMetric, ECCMetric

void NMIMetric::computeEntropies()
{
    m_floatingEntropy = entropy(m_floatingMarginal.data(), m_floatingMarginal.size());
    m_referenceEntropy = entropy(m_referenceMarginal.data(), m_referenceMarginal.size());
    // The joint table is read as one flat list of cells, since entropy does not depend on their
    // order.
    m_jointEntropy = entropy(m_normalizedHistogram.data(), m_normalizedHistogram.size());
}

double NMIMetric::getValue(const RegistrationImage &reference, const RegistrationImage &floating,
                           const Transform &transform)
{
    accumulate(reference, floating, transform);
    computeEntropies();
    if (!(m_jointEntropy > 0.0))
        return 0.0; // all samples in one cell, or none inside the reference
    // Ranges from 1 for independent images to 2 for a one-to-one match of bins, before any
    // gradient factor; the 0 returned above therefore ranks below every real overlap.
    double value = (m_floatingEntropy + m_referenceEntropy) / m_jointEntropy;
    if (m_useGradient)
        value *= m_gradientMean;
    return std::isfinite(value) ? value : 0.0;
}

double ECCMetric::getValue(const RegistrationImage &reference, const RegistrationImage &floating,
                           const Transform &transform)
{
    accumulate(reference, floating, transform);
    computeEntropies();
    const double denominator = m_floatingEntropy + m_referenceEntropy;
    // Both entropies are zero when each image fills a single bin or when no sample fell inside the
    // reference.
    if (!(denominator > 0.0))
        return 0.0;
    // Equals 2 - 2 / NMI, so without the gradient factor it runs from 0 for independent images to
    // 1 for a one-to-one match.
    double value = 2.0 * mutualInformation() / denominator;
    if (m_useGradient)
        value *= m_gradientMean;
    return std::isfinite(value) ? value : 0.0;
}
