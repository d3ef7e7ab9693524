// Similarity metrics: known values, samples outside, threads, interpolation
// kinds at the border, resampling and gradients.
#include "registration/ImageRegistration.h"
#include "registration/Metric.h"
#include "registration/RegistrationParameters.h"
#include "registration/Transform.h"
#include "registration/WorkerThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using cimg_library::CImg;

namespace {

RegistrationImage textured(int w, int h, int d, int bins)
{
    RegistrationImage img;
    img.image.assign(w, h, d, 1);
    cimg_forXYZ(img.image, x, y, z) img.image(x, y, z) = (x * 7 + y * 13 + z * 29 + x * y) % bins;
    return img;
}

std::unique_ptr<Metric> metric(const char *name, int threads, const char *kind = "PVI")
{
    RegistrationParameters p;
    p.setMetricName(name);
    p.setNumberOfThreads(threads);
    p.setHistogramInterpolation(kind);
    p.setFloatingSampling(1.0);
    std::unique_ptr<Metric> m(createMetric(name));
    m->setParameters(p);
    return m;
}

double entropyOf(const RegistrationImage &img, int bins)
{
    std::vector<double> h(bins, 0.0);
    cimg_for(img.image, p, int) h[*p] += 1.0;
    double e = 0.0;
    for (double v : h)
        if (v > 0) {
            const double p = v / img.image.size();
            e -= p * std::log2(p);
        }
    return e;
}

// The six vectors of writeStatistics, in their order (I1fR, I1rF, I2fR,
// I2rF, I3fR, I3rF), each line "NAME = [v,v,...];".
std::vector<std::vector<double>> statisticsRows(const std::string &text)
{
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t open = line.find('['), close = line.find("];");
        if (open == std::string::npos || close == std::string::npos)
            return {};
        std::vector<double> row;
        std::istringstream values(line.substr(open + 1, close - open - 1));
        std::string item;
        while (std::getline(values, item, ','))
            row.push_back(std::stod(item));
        rows.push_back(row);
    }
    return rows;
}

// MI of floating against reference under the identity (trilinear, one
// thread), then the statistics of that histogram.
std::vector<std::vector<double>> statisticsOf(const RegistrationImage &reference,
                                              const RegistrationImage &floating, double &mi)
{
    RigidTransform identity;
    identity.setParameters({0, 0, 0, 0, 0, 0});
    std::unique_ptr<Metric> m = metric("MI", 1, "TRI");
    mi = m->getValue(reference, floating, identity);
    m->computeStatistics();
    std::ostringstream text;
    m->writeStatistics(text);
    return statisticsRows(text.str());
}

TEST(RegistrationMetrics, IdenticalImagesAndSamplesOutside)
{
    const RegistrationImage img = textured(12, 10, 6, 256);
    RigidTransform identity;
    identity.setParameters({0, 0, 0, 0, 0, 0});
    RigidTransform away;
    away.setParameters({500, 0, 0, 0, 0, 0});
    struct Case
    {
        const char *name, *kind;
        double identical;
    };
    const double h = entropyOf(img, 256);
    for (const Case &c : {Case{"NMI", "PVI", 2.0}, Case{"NMI", "TRI", 2.0}, Case{"ECC", "PVI", 1.0},
                          Case{"ECC", "TRI", 1.0}, Case{"MI", "TRI", h}, Case{"NCC", "PVI", 1.0}}) {
        std::unique_ptr<Metric> m = metric(c.name, 1, c.kind);
        EXPECT_NEAR(m->getValue(img, img, identity), c.identical, 1e-9) << c.name << c.kind;
        const double outside = m->getValue(img, img, away);
        EXPECT_EQ(outside, 0.0) << c.name;
    }
    // MI is rounded down to a multiple of 1e-10.
    const double mi = metric("MI", 1, "TRI")->getValue(img, img, identity);
    EXPECT_DOUBLE_EQ(mi, std::floor(mi * 1e10) / 1e10);
    // Zero entropy (one intensity everywhere) gives 0, never NaN.
    RegistrationImage flat = img;
    flat.image.fill(0);
    for (const char *name : {"MI", "NMI", "ECC", "NCC"})
        EXPECT_EQ(metric(name, 2)->getValue(flat, flat, identity), 0.0) << name;
}

TEST(RegistrationMetrics, OneAndTwelveThreadsGiveTheSameHistogram)
{
    const RegistrationImage ref = textured(20, 18, 40, 256);
    const RegistrationImage flo = textured(20, 18, 40, 256);
    RigidTransform t;
    t.setCenter(10, 9, 20);
    t.setParameters({0.3, -0.7, 4, 0.2, 1, -2});
    for (const char *kind : {"PVI", "TRI", "HPV"}) {
        std::unique_ptr<Metric> one = metric("MI", 1, kind), twelve = metric("MI", 12, kind);
        const double a = one->getValue(ref, flo, t), b = twelve->getValue(ref, flo, t);
        EXPECT_NEAR(a, b, 1e-9) << kind;
        const CImg<double> &ha = one->getJointHistogram(), &hb = twelve->getJointHistogram();
        ASSERT_EQ(ha.size(), hb.size());
        for (std::size_t i = 0; i < ha.size(); ++i)
            ASSERT_NEAR(ha[i], hb[i], 1e-9) << kind;
        // Threads that cannot start leave the result unchanged.
        setWorkerThreadStartLimit(3);
        EXPECT_NEAR(metric("MI", 12, kind)->getValue(ref, flo, t), a, 1e-9);
        setWorkerThreadStartLimit(-1);
    }
    EXPECT_NEAR(metric("NCC", 1)->getValue(ref, flo, t), metric("NCC", 12)->getValue(ref, flo, t),
                1e-12);
    EXPECT_NEAR(metric("NCC", 0)->getValue(ref, flo, t), metric("NCC", -1)->getValue(ref, flo, t),
                1e-12);
}

// A histogram of many sparse cells: more than 10^5 voxels, a few thousand
// of them each in a cell of its own (probability below 10^-5). Entropies
// taken from the whole histogram keep the metrics within their bounds and
// below the value of the compact histogram of two identical images.
TEST(RegistrationMetrics, SparseCellsCountInTheEntropies)
{
    RegistrationImage ref, flo;
    ref.image.assign(64, 64, 32, 1);
    flo.image.assign(64, 64, 32, 1);
    cimg_forXYZ(ref.image, x, y, z)
    {
        const int i = x + 64 * y;
        ref.image(x, y, z) = z > 0 ? x / 8 + 8 * (y / 16) : i / 224;
        flo.image(x, y, z) = z > 0 ? ref.image(x, y, z) : 32 + i % 224; // slice 0: one cell each
    }
    RigidTransform identity;
    identity.setParameters({0, 0, 0, 0, 0, 0});
    for (const char *name : {"MI", "NMI", "ECC"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<Metric> m = metric(name, 2, "TRI");
        const double value = m->getValue(ref, flo, identity);
        // Entropies of the histogram the metric built.
        const CImg<double> &h = m->getJointHistogram();
        const double total = h.sum();
        std::vector<double> pf(h.width(), 0.0), pr(h.height(), 0.0);
        double hj = 0.0;
        int sparse = 0;
        cimg_forXY(h, a, r)
        {
            const double p = h(a, r) / total;
            pf[a] += p;
            pr[r] += p;
            if (p > 0) {
                hj -= p * std::log2(p);
                sparse += p < 1e-5;
            }
        }
        ASSERT_EQ(sparse, 4096);
        double hf = 0.0, hr = 0.0;
        for (double p : pf)
            hf -= p > 0 ? p * std::log2(p) : 0.0;
        for (double p : pr)
            hr -= p > 0 ? p * std::log2(p) : 0.0;
        const double expected = std::string(name) == "MI"    ? hf + hr - hj
                                : std::string(name) == "NMI" ? (hf + hr) / hj
                                                             : 2.0 * (hf + hr - hj) / (hf + hr);
        EXPECT_NEAR(value, expected, 1e-6);
        const double identical = metric(name, 2, "TRI")->getValue(ref, ref, identity);
        EXPECT_LT(value, identical);
        if (std::string(name) == "NMI") {
            EXPECT_LT(value, 2.0);
        }
        if (std::string(name) == "ECC") {
            EXPECT_LT(value, 1.0);
        }
    }
}

// One floating voxel sampled at a chosen reference position.
double sampleWeight(const char *kind, double x, double z, int value = 5)
{
    RegistrationImage ref;
    ref.image.assign(4, 4, 3, 1, 0);
    cimg_forXYZ(ref.image, i, j, k) ref.image(i, j, k) = i + 4 * k; // distinct per x and z
    RegistrationImage flo;
    flo.image.assign(1, 1, 1, 1, value);
    RigidTransform t;
    t.setParameters({x, 1.0, 0, z, 0, 0});
    std::unique_ptr<Metric> m = metric("MI", 1, kind);
    m->getValue(ref, flo, t);
    return m->getJointHistogram().sum();
}

TEST(RegistrationMetrics, BorderSamplesByInterpolationKind)
{
    struct Case
    {
        const char *kind;
        double x, z, total;
    };
    const Case cases[] = {
        {"PVI", 3.0, 0.0, 0.0},  // the last column is not used
        {"TRI", 3.0, 0.0, 1.0},  // but trilinear uses it
        {"PVI", 1.5, 2.0, 1.0},  // last slice: only the lower neighbours, full weight
        {"PVI", 2.5, 1.0, 0.0},  // beyond WR - 2
        {"PVI", 1.5, 0.5, 1.0},
        {"HPV", 1.5, 1.0, 1.0},  // inside: the raised-cosine taps sum to 1
        {"HPV", -0.5, 1.0, 0.0}, // negative coordinate: not used
        {"TRI", 3.2, 0.0, 0.0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(sampleWeight(c.kind, c.x, c.z), c.total, 1e-12) << c.kind << " " << c.x;

    // HPV on a voxel spreads over three slices with 1/4, 1/2, 1/4.
    RegistrationImage ref;
    ref.image.assign(2, 2, 5, 1, 0);
    cimg_forXYZ(ref.image, i, j, k) ref.image(i, j, k) = k;
    RegistrationImage flo;
    flo.image.assign(1, 1, 1, 1, 0);
    RigidTransform t;
    t.setParameters({0, 0, 0, 2, 0, 0});
    std::unique_ptr<Metric> m = metric("MI", 1, "HPV");
    m->getValue(ref, flo, t);
    const CImg<double> &h = m->getJointHistogram();
    EXPECT_NEAR(h(0, 1), 0.25, 1e-12);
    EXPECT_NEAR(h(0, 2), 0.5, 1e-12);
    EXPECT_NEAR(h(0, 3), 0.25, 1e-12);
}

TEST(RegistrationMetrics, ResamplingAndLevelsKeepPositions)
{
    // A ramp whose value is the physical x position (mm x 10).
    RegistrationImage ramp;
    ramp.image.assign(100, 100, 40, 1);
    ramp.spacing[0] = ramp.spacing[1] = ramp.spacing[2] = 1.0;
    cimg_forXYZ(ramp.image, x, y, z) ramp.image(x, y, z) = 10 * x + 1000 * z;
    RegistrationImage half = ramp;
    resampleImage(half, 0.5);
    ASSERT_EQ(half.image.width(), 50);
    ASSERT_EQ(half.image.depth(), 20);
    EXPECT_DOUBLE_EQ(half.spacing[0], 99.0 / 49.0);
    EXPECT_DOUBLE_EQ(half.spacing[2], 39.0 / 19.0);
    for (int i : {0, 17, 49})
        EXPECT_NEAR(half.image(i, 3, 0) / 10.0, i * half.spacing[0], 0.1) << i;
    for (int k : {0, 7, 19})
        EXPECT_NEAR(half.image(0, 0, k) / 1000.0, k * half.spacing[2], 0.01) << k;
    RegistrationImage same = ramp;
    resampleImage(same, 1.0);
    EXPECT_TRUE(same.image == ramp.image);

    for (int factor : {2, 3}) {
        RegistrationImage level;
        makeLevelImage(ramp, level, factor);
        EXPECT_EQ(level.image.width(), 100 / factor);
        EXPECT_EQ(level.image.depth(), 40);
        for (int i = 0; i < level.image.width(); ++i)
            ASSERT_NEAR(level.image(i, 0, 0) / 10.0, i * level.spacing[0], 1e-9) << factor;
    }
    RegistrationImage constant = ramp;
    constant.image.fill(9);
    rescaleToBins(constant, 256);
    EXPECT_EQ(constant.image.max(), 0);
    RegistrationImage bins = ramp;
    rescaleToBins(bins, 256);
    EXPECT_EQ(bins.image.min(), 0);
    EXPECT_EQ(bins.image.max(), 255);
}

TEST(RegistrationMetrics, GradientsAndStatistics)
{
    RegistrationParameters p;
    p.setGradientTerm(true);
    p.setGradientOperator("central differences");
    GradientAlignmentTerm term;
    term.setParameters(p);
    RegistrationImage ramp;
    ramp.image.assign(6, 3, 2, 1);
    ramp.spacing[0] = 0.5;
    cimg_forXYZ(ramp.image, x, y, z) ramp.image(x, y, z) = 2 * x;
    const cimg_library::CImgList<double> g = term.computeGradient(ramp, 0);
    EXPECT_DOUBLE_EQ(g[0](2, 1, 0), 4.0);
    EXPECT_DOUBLE_EQ(g[0](0, 1, 0), 2.0);
    EXPECT_DOUBLE_EQ(g[0](5, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(g[1](2, 1, 0), 0.0);
    p.setGradientOperator("Gaussian"); // case differs: the kind stays
    term.setParameters(p);
    EXPECT_EQ(term.getOperator(), 0);
    RegistrationImage zero = ramp;
    zero.image.fill(0);
    for (int kind : {0, 1, 2}) {
        const cimg_library::CImgList<double> z = term.computeGradient(zero, kind);
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(z[a].max(), 0.0);
    }

    // Statistics before any computation: six lines of zeros.
    std::unique_ptr<Metric> mi = metric("MI", 1, "TRI");
    std::ostringstream zeros;
    mi->writeStatistics(zeros);
    for (const std::vector<double> &row : statisticsRows(zeros.str())) {
        ASSERT_EQ(row.size(), 256u);
        EXPECT_EQ(*std::max_element(row.begin(), row.end()), 0.0);
    }
}

TEST(RegistrationMetrics, StatisticsOfKnownHistograms)
{
    RigidTransform identity;
    identity.setParameters({0, 0, 0, 0, 0, 0});

    // Identical images: a diagonal histogram. For an occupied bin a the
    // information I1 is -log2 p(a); I2 (entropy minus conditional entropy)
    // is the image entropy H for every bin; I3 averages I2 of the matching
    // bins, so H for occupied bins and 0 for empty ones.
    const RegistrationImage img = textured(12, 10, 6, 64);
    std::vector<double> p(256, 0.0);
    cimg_for(img.image, v, int) p[*v] += 1.0 / img.image.size();
    const double h = entropyOf(img, 256);
    std::unique_ptr<Metric> mi = metric("MI", 1, "TRI");
    mi->getValue(img, img, identity);
    mi->computeStatistics();
    std::ostringstream diagonal;
    mi->writeStatistics(diagonal);
    const std::vector<std::vector<double>> rows = statisticsRows(diagonal.str());
    ASSERT_EQ(rows.size(), 6u);
    int occupied = 0;
    for (int a = 0; a < 256; ++a) {
        const bool used = p[a] > 0;
        occupied += used;
        for (int side = 0; side < 2; ++side) { // fR rows, then rF rows
            SCOPED_TRACE(testing::Message() << "bin " << a << " side " << side);
            EXPECT_NEAR(rows[0 + side][a], used ? -std::log2(p[a]) : 0.0, 1e-4);
            EXPECT_NEAR(rows[2 + side][a], h, 1e-4);
            EXPECT_NEAR(rows[4 + side][a], used ? h : 0.0, 1e-4);
        }
    }
    EXPECT_GT(occupied, 20);
    // A second computation adds to the vectors.
    mi->computeStatistics();
    std::ostringstream twice;
    mi->writeStatistics(twice);
    const std::vector<std::vector<double>> doubled = statisticsRows(twice.str());
    for (int r = 0; r < 6; ++r)
        for (int a : {0, 7, 63})
            EXPECT_NEAR(doubled[r][a], 2 * rows[r][a], 1e-4) << r << " " << a;

    // The floating image determines the reference (values 0, 1, 2 with
    // probabilities 1/4, 1/4, 1/2; reference 0 for floating 0 and 1, else 1).
    // I2fR = H(R) - H(R | a) = 1 for every floating bin; I2rF = H(F) - H(F | r)
    // is 0.5 and 1.5; I3fR averages I2rF over the matching reference bins.
    RegistrationImage many, few;
    many.image.assign(4, 2, 1, 1);
    few.image.assign(4, 2, 1, 1);
    cimg_forXYZ(many.image, x, y, z)
    {
        many.image(x, y, z) = std::min(x, 2);
        few.image(x, y, z) = x < 2 ? 0 : 1;
    }
    double value = 0.0;
    const std::vector<std::vector<double>> d = statisticsOf(few, many, value);
    EXPECT_NEAR(value, 1.0, 1e-9);
    ASSERT_EQ(d.size(), 6u);
    const double expected[6][3] = {{1, 1, 1},      {1, 1, 0}, {1, 1, 1},
                                   {0.5, 1.5, 1.5}, {0.5, 0.5, 1.5}, {1, 1, 0}};
    for (int r = 0; r < 6; ++r)
        for (int bin = 0; bin < 3; ++bin)
            EXPECT_NEAR(d[r][bin], expected[r][bin], 1e-9) << r << " " << bin;

    // Independent images (one varies along x only, the other along y only):
    // no bin tells anything about the other image, so I1 and I3 are 0, and
    // I2 is 0 for occupied bins (the other image's entropy, 1 bit, for empty
    // ones).
    RegistrationImage alongX, alongY;
    alongX.image.assign(8, 8, 2, 1);
    alongY.image.assign(8, 8, 2, 1);
    cimg_forXYZ(alongX.image, x, y, z)
    {
        alongX.image(x, y, z) = 3 * (x % 2);
        alongY.image(x, y, z) = 5 * (y % 2);
    }
    const std::vector<std::vector<double>> independentRows = statisticsOf(alongX, alongY, value);
    EXPECT_NEAR(value, 0.0, 1e-9);
    ASSERT_EQ(independentRows.size(), 6u);
    for (int r = 0; r < 6; ++r)
        for (int bin = 0; bin < 256; ++bin) {
            // fR rows are indexed by floating bins (0, 5), rF rows by
            // reference bins (0, 3).
            const bool used = bin == 0 || bin == (r % 2 == 0 ? 5 : 3);
            const double expected = r / 2 == 1 && !used ? 1.0 : 0.0;
            ASSERT_NEAR(independentRows[r][bin], expected, 1e-9) << r << " " << bin;
        }
}

TEST(RegistrationMetrics, GradientTermValue)
{
    RigidTransform identity;
    identity.setParameters({0, 0, 0, 0, 0, 0});
    // The gradient term on: identical images give a positive value.
    RegistrationParameters withGradient;
    withGradient.setGradientTerm(true);
    withGradient.setFloatingSampling(1.0);
    withGradient.setNumberOfThreads(3);
    MIMetric m;
    m.setParameters(withGradient);
    RegistrationImage a = textured(16, 16, 8, 256), b = a;
    m.preprocessImages(a, b);
    EXPECT_GT(m.getValue(a, b, identity), 0.0);
}

} // namespace
