/*
 * Scores how well the edges of two images line up at a pair of matching points. setParameters
 * picks the operator and scale, prepare then computes three derivative images for each input, and
 * evaluate samples them once per point pair. The spacings saved by prepare turn millimetre
 * positions into voxel positions, so prepare must be run again after the images, operator or scale
 * change.
 */
#include "registration/GradientAlignmentTerm.h"

#include "registration/RegistrationParameters.h"
#include "registration/WorkerThread.h"

#include <cmath>

using cimg_library::CImg;
using cimg_library::CImgList;

GradientAlignmentTerm::GradientAlignmentTerm()
    : m_referenceGradient(3), m_floatingGradient(3)
{
}

void GradientAlignmentTerm::setParameters(const RegistrationParameters &parameters)
{
    m_scale = parameters.getGradientScale();
    // A name that matches none of the three keeps the current operator, which is Gaussian at
    // first.
    const std::string &name = parameters.getGradientOperator();
    if (name == "central differences")
        m_operator = CentralDifferences;
    else if (name == "deriche")
        m_operator = Deriche;
    else if (name == "gaussian")
        m_operator = Gaussian;
}

void GradientAlignmentTerm::prepare(const RegistrationImage &reference,
                                    const RegistrationImage &floating)
{
    // A disabled term skips the costly gradients, so after enable() prepare has to run before
    // evaluate can use these images.
    if (!m_enabled)
        return;
    const CImgList<double> f = computeGradient(floating, m_operator);
    const CImgList<double> r = computeGradient(reference, m_operator);
    m_floatingGradient.assign(3);
    m_referenceGradient.assign(3);
    for (int a = 0; a < 3; ++a) {
        // Computed in double but stored as float.
        m_floatingGradient[a] = f[a];
        m_referenceGradient[a] = r[a];
        m_floatingSpacing[a] = floating.spacing[a];
        m_referenceSpacing[a] = reference.spacing[a];
    }
}

namespace {

// Five taps at (i - 2) h mm: Gaussian smoothing or its derivative, each
// normalised by the sum of its absolute values.
void gaussianKernels(double h, double s, double smooth[5], double derivative[5])
{
    // With h = 1 and s = 1 the smoothing weights before division are 0.135, 0.607, 1, 0.607,
    // 0.135, with sum 2.484, so the centre becomes 0.403. The derivative taps become 0.154, 0.346,
    // 0, -0.346, -0.154.
    double sumS = 0.0, sumD = 0.0;
    for (int i = 0; i < 5; ++i) {
        const double b = (i - 2) * h;
        const double g = std::exp(-b * b / (2.0 * s * s));
        smooth[i] = g;
        derivative[i] = -b * g / (s * s);
        sumS += std::fabs(smooth[i]);
        sumD += std::fabs(derivative[i]);
    }
    for (int i = 0; i < 5; ++i) {
        smooth[i] = sumS > 0 ? smooth[i] / sumS : 0.0;
        // When h is very large against s, the side taps underflow to 0 and so does sumD; the test
        // then gives a zero kernel instead of NaN.
        derivative[i] = sumD > 0 ? derivative[i] / sumD : 0.0;
    }
}

// True convolution along one axis, centred, zero padded.
CImg<double> convolveAxis(const CImg<double> &src, int axis, const double kernel[5])
{
    CImg<double> dst(src.width(), src.height(), src.depth(), 1, 0.0);
    const int n[3] = {src.width(), src.height(), src.depth()};
    cimg_forXYZ(src, x, y, z)
    {
        int p[3] = {x, y, z};
        // Saved first because the loop overwrites p[axis].
        const int centre = p[axis];
        double sum = 0.0;
        for (int t = 0; t < 5; ++t) {
            // Tap 0, the positive end of the derivative kernel, meets the voxel at centre + 2, so
            // rising intensity gives a positive result.
            const int q = centre + 2 - t; // kernel reversed
            if (q < 0 || q >= n[axis])
                continue;
            p[axis] = q;
            sum += kernel[t] * src(p[0], p[1], p[2]);
        }
        dst(x, y, z) = sum;
    }
    return dst;
}

} // namespace

CImgList<double> GradientAlignmentTerm::computeGradient(const RegistrationImage &image,
                                                        int kind) const
{
    const CImg<int> &img = image.image;
    CImgList<double> out(3, img.width(), img.height(), img.depth(), 1, 0.0);
    // Three empty images come back here; evaluate recognises them and returns 0.
    if (img.is_empty())
        return out;
    const char axes[3] = {'x', 'y', 'z'};
    if (kind == Deriche) {
        for (int a = 0; a < 3; ++a) {
            CImg<float> f(img);
            // The scale is in millimetres but the filter wants voxels: 3.0 at spacing 1.5 gives 2
            // voxels. The argument 1 before the axis asks for the first derivative.
            f.deriche(static_cast<float>(m_scale / image.spacing[a]), 1, axes[a], 1);
            out[a] = f;
        }
    } else if (kind == Gaussian) {
        double smooth[3][5], derivative[3][5];
        for (int a = 0; a < 3; ++a)
            gaussianKernels(image.spacing[a], m_scale, smooth[a], derivative[a]);
        const CImg<double> source(img);
        // Each component filters its own copy and writes just its own slot of out; the source and
        // the kernels are only read, so components do not depend on each other.
        runSliceWorkers(3, 3, [&](int component, int, int) {
            CImg<double> v = source;
            for (int pass = 0; pass < 3; ++pass) {
                // Component 1, for example, is smoothed along x, differentiated along y and
                // smoothed along z.
                v = convolveAxis(v, pass, pass == component ? derivative[pass] : smooth[pass]);
                // The first two passes drop the fraction toward zero (2.7 becomes 2, -2.7 becomes
                // -2), while the last keeps it. Pass order therefore affects the result.
                if (pass < 2)
                    cimg_for(v, p, double) *p = std::trunc(*p);
            }
            out[component] = v;
        });
    } else {
        const int W = img.width(), H = img.height(), D = img.depth();
        cimg_forXYZ(img, x, y, z)
        {
            // A missing neighbour is replaced by the centre value while the factor 0.5 stays. With
            // spacing 2 and values 10, 14 at the left border, x gives (14 - 10) * 0.5 / 2 = 1. An
            // axis one voxel long gives 0.
            const double c = img(x, y, z);
            const double xp = x + 1 < W ? img(x + 1, y, z) : c, xm = x > 0 ? img(x - 1, y, z) : c;
            const double yp = y + 1 < H ? img(x, y + 1, z) : c, ym = y > 0 ? img(x, y - 1, z) : c;
            const double zp = z + 1 < D ? img(x, y, z + 1) : c, zm = z > 0 ? img(x, y, z - 1) : c;
            out[0](x, y, z) = (xp - xm) * 0.5 / image.spacing[0];
            out[1](x, y, z) = (yp - ym) * 0.5 / image.spacing[1];
            out[2](x, y, z) = (zp - zm) * 0.5 / image.spacing[2];
        }
    }
    return out;
}

double GradientAlignmentTerm::evaluate(double px, double py, double pz, double qx, double qy,
                                       double qz) const
{
    if (!m_enabled || m_referenceGradient.size() < 3 || m_floatingGradient.size() < 3 ||
        m_referenceGradient[0].is_empty() || m_floatingGradient[0].is_empty())
        return 0.0;
    double gR[3], gF[3];
    // Q lies in the reference and P in the floating image, so each is divided by its own spacing:
    // 12 mm at 1.5 mm is voxel 8.
    const float rx = static_cast<float>(qx / m_referenceSpacing[0]);
    const float ry = static_cast<float>(qy / m_referenceSpacing[1]);
    const float rz = static_cast<float>(qz / m_referenceSpacing[2]);
    const float fx = static_cast<float>(px / m_floatingSpacing[0]);
    const float fy = static_cast<float>(py / m_floatingSpacing[1]);
    const float fz = static_cast<float>(pz / m_floatingSpacing[2]);
    for (int a = 0; a < 3; ++a) {
        gR[a] = interpolateTrilinear(m_referenceGradient[a], rx, ry, rz);
        gF[a] = interpolateTrilinear(m_floatingGradient[a], fx, fy, fz);
    }
    const double N = std::sqrt(gR[0] * gR[0] + gR[1] * gR[1] + gR[2] * gR[2]);
    const double S = std::sqrt(gF[0] * gF[0] + gF[1] * gF[1] + gF[2] * gF[2]);
    // Written as a negation so that a NaN length also returns 0; it also keeps tiny lengths out of
    // the divisions below.
    if (!(N >= 1e-5 && S >= 1e-5))
        return 0.0;
    const double c = (gR[0] * gF[0] + gR[1] * gF[1] + gR[2] * gF[2]) / N / S;
    // Squaring makes opposite gradients count like parallel ones, so inverted contrast still
    // matches. For gR = (3, 4, 0) and gF = (0, 2, 0), N = 5, S = 2 and c = 0.8, giving 0.64 * 2 =
    // 1.28.
    return c * c * (N < S ? N : S);
}
