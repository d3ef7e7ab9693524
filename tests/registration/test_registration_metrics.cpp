// Similarity metrics: known values, samples outside, threads, interpolation
// kinds at the border, resampling and gradients.
#include "registration/ImageRegistration.h"
#include "registration/Metric.h"
#include "registration/RegistrationParameters.h"
#include "registration/Transform.h"
#include "registration/WorkerThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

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

    // Statistics before any computation are zeros; for a diagonal histogram
    // I2fR of an occupied bin is the reference entropy.
    std::unique_ptr<Metric> mi = metric("MI", 1, "TRI");
    std::ostringstream zeros;
    mi->writeStatistics(zeros);
    const std::string text = zeros.str();
    EXPECT_EQ(text.substr(0, 12), "I1fR = [0,0,");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    const RegistrationImage img = textured(12, 10, 6, 256);
    RigidTransform identity;
    identity.setParameters({0, 0, 0, 0, 0, 0});
    mi->getValue(img, img, identity);
    mi->computeStatistics();
    std::ostringstream stats;
    mi->writeStatistics(stats);
    EXPECT_NE(stats.str().find("I3rF = ["), std::string::npos);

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
