// After a run the engine measures how far the two foregrounds overlap, the
// metric against its start and against the search's other optima; a result
// far off is doubtful. Pairs made from the sample study's phantom with known
// motions and DICOM geometry: 96 x 108 x 70 mm blocks cut from a CT at the
// side of the head (positions kept) that end far off are flagged, as is such
// a block held at a start beside the head; the good pairs are not.
#include "registration/ImageRegistration.h"
#include "registration/Registration.h"
#include "registration/RegistrationParameters.h"
#include "registration/RegistrationQuality.h"
#include "samples/lumoSampleStudy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

using Matrix4 = std::array<double, 16>;

Matrix4 multiply(const Matrix4 &a, const Matrix4 &b)
{
    Matrix4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r[4 * i + j] += a[4 * i + k] * b[4 * k + j];
    return r;
}

// Rigid inverse (rotation block orthonormal).
Matrix4 rigidInverse(const Matrix4 &m)
{
    Matrix4 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[4 * i + j] = m[4 * j + i];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[4 * i + 3] -= r[4 * i + j] * m[4 * j + 3];
    r[15] = 1.0;
    return r;
}

// Rotation about z by a, then about x by b (degrees), then a shift (mm),
// about the phantom's centre (the patient origin).
Matrix4 motion(double a, double b, double tx, double ty, double tz)
{
    const double pi = 3.14159265358979323846;
    const double ca = std::cos(a * pi / 180), sa = std::sin(a * pi / 180);
    const double cb = std::cos(b * pi / 180), sb = std::sin(b * pi / 180);
    const Matrix4 z = {ca, -sa, 0, 0, sa, ca, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Matrix4 x = {1, 0, 0, 0, 0, cb, -sb, 0, 0, sb, cb, 0, 0, 0, 0, 1};
    Matrix4 m = multiply(x, z);
    m[3] = tx;
    m[7] = ty;
    m[11] = tz;
    return m;
}

const Matrix4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A DICOM-like volume: axis a runs along axes[a] (rows) with spacing s[a]
// from the patient position of voxel 0.
struct Geometry
{
    int n[3];
    double s[3];
    double axes[9];
    double origin[3];

    // Voxel index -> patient mm.
    Matrix4 toPatient() const
    {
        Matrix4 m{};
        for (int r = 0; r < 3; ++r) {
            for (int a = 0; a < 3; ++a)
                m[4 * r + a] = axes[3 * a + r] * s[a];
            m[4 * r + 3] = origin[r];
        }
        m[15] = 1.0;
        return m;
    }
    // The block of voxels [from, from + size) of this grid, its position kept.
    Geometry block(int fx, int fy, int fz, int nx, int ny, int nz) const
    {
        Geometry g = *this;
        const int from[3] = {fx, fy, fz};
        g.n[0] = nx;
        g.n[1] = ny;
        g.n[2] = nz;
        for (int r = 0; r < 3; ++r)
            for (int a = 0; a < 3; ++a)
                g.origin[r] += from[a] * s[a] * axes[3 * a + r];
        return g;
    }
};

// The sample study's grids: an axial CT (32 x 32 x 24 at 6 x 6 x 7 mm) and
// a sagittal MR (columns along +y at 6 mm, rows down z at 5 mm, 20 slices
// along x at 8 mm), both centred on the phantom.
const Geometry kCT = {{32, 32, 24}, {6, 6, 7}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {-93, -93, -80.5}};
const Geometry kMR = {{32, 32, 20}, {6, 5, 8}, {0, 1, 0, 0, 0, -1, 1, 0, 0}, {-76, -93, 77.5}};

Geometry tilted(const Geometry &g, double degrees)
{
    // Axes turned about x; the centre stays.
    const Matrix4 r = motion(0, degrees, 0, 0, 0);
    Geometry t = g;
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 3; ++k)
            t.axes[3 * a + k] = r[4 * k] * g.axes[3 * a] + r[4 * k + 1] * g.axes[3 * a + 1] +
                                r[4 * k + 2] * g.axes[3 * a + 2];
    double centre[3] = {0, 0, 0};
    for (int r0 = 0; r0 < 3; ++r0)
        for (int a = 0; a < 3; ++a)
            centre[r0] += 0.5 * (g.n[a] - 1) * g.s[a] * t.axes[3 * a + r0];
    for (int k = 0; k < 3; ++k)
        t.origin[k] = -centre[k];
    return t;
}

using Contrast = std::function<double(double, double, double)>;

// The CT as stored (HU + 1024) with the air outside at 0, as the masking
// leaves it.
double ct(double x, double y, double z)
{
    const int hu = lumoSampleStudy::ctValueAt(x, y, z);
    return hu <= -1000 ? 0.0 : hu + 1024.0;
}

double mr(double x, double y, double z) { return lumoSampleStudy::mrValueAt(x, y, z); }

// Uptake: hot tissue and a hot cylinder, little in bone.
double pet(double x, double y, double z)
{
    switch (lumoSampleStudy::ctValueAt(x, y, z)) {
    case 40: return 900;
    case 700: return 150;
    case 1500: return 80;
    case 300: return 2500;
    default: return 0;
    }
}

// Samples the contrast moved by m (anatomy at p goes to m p) on a grid; each
// voxel the mean of 3 x 3 x 3 points over a cube of `blur` voxels.
RegistrationVolume sample(const Geometry &g, const Contrast &f, const Matrix4 &m, double blur = 1.0)
{
    RegistrationVolume v;
    const Matrix4 back = rigidInverse(m);
    const Matrix4 toPatient = g.toPatient();
    std::size_t count = 1;
    for (int a = 0; a < 3; ++a) {
        v.m_dimensions[a] = static_cast<std::uint16_t>(g.n[a]);
        v.m_spacing[a] = g.s[a];
        v.m_origin[a] = g.origin[a];
        count *= g.n[a];
    }
    std::copy(g.axes, g.axes + 9, v.m_dirCos);
    v.m_voxelCopy = new std::uint16_t[count];
    std::size_t at = 0;
    for (int k = 0; k < g.n[2]; ++k)
        for (int j = 0; j < g.n[1]; ++j)
            for (int i = 0; i < g.n[0]; ++i) {
                double sum = 0.0;
                for (int c = 0; c < 27; ++c) {
                    const double idx[3] = {i + blur * (c % 3 - 1) / 3.0, j + blur * (c / 3 % 3 - 1) / 3.0,
                                           k + blur * (c / 9 - 1) / 3.0};
                    double p[3], q[3];
                    for (int r = 0; r < 3; ++r)
                        p[r] = toPatient[4 * r] * idx[0] + toPatient[4 * r + 1] * idx[1] +
                               toPatient[4 * r + 2] * idx[2] + toPatient[4 * r + 3];
                    for (int r = 0; r < 3; ++r)
                        q[r] = back[4 * r] * p[0] + back[4 * r + 1] * p[1] + back[4 * r + 2] * p[2] + back[4 * r + 3];
                    sum += f(q[0], q[1], q[2]);
                }
                v.m_voxelCopy[at++] = static_cast<std::uint16_t>(std::lround(sum / 27.0));
            }
    return v;
}

struct Pair
{
    const char *name;
    Geometry referenceGrid;
    Contrast referenceContrast;
    Matrix4 referenceMotion;
    Geometry floatingGrid;
    Contrast floatingContrast;
    Matrix4 floatingMotion;
    double floatingBlur;
    bool doubtful;
    // Held where it starts, corner on corner: no search, one evaluation
    // per level.
    bool held = false;
};

std::ostream &operator<<(std::ostream &os, const Pair &p) { return os << p.name; }

// Largest distance (mm) over the floating volume's corners between where
// the result and where the truth put them.
double cornerError(const double *forward, const Matrix4 &truth, const Geometry &floating, const Geometry &reference)
{
    const Matrix4 toPatient = reference.toPatient();
    double worst = 0.0;
    for (int c = 0; c < 8; ++c) {
        const double p[4] = {(c & 1) ? floating.n[0] - 1.0 : 0.0, (c & 2) ? floating.n[1] - 1.0 : 0.0,
                             (c & 4) ? floating.n[2] - 1.0 : 0.0, 1.0};
        double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) {
                a[r] += forward[4 * r + k] * p[k];
                b[r] += truth[4 * r + k] * p[k];
            }
        double d2 = 0.0;
        for (int r = 0; r < 3; ++r) {
            double d = 0.0;
            for (int k = 0; k < 3; ++k)
                d += toPatient[4 * r + k] * (a[k] - b[k]);
            d2 += d * d;
        }
        worst = std::max(worst, std::sqrt(d2));
    }
    return worst;
}

std::string readFile(const std::string &name)
{
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RegistrationQualityTest : public ::testing::TestWithParam<Pair>
{
};

TEST_P(RegistrationQualityTest, FlagsOnlyTheResultsFarOff)
{
    std::setlocale(LC_NUMERIC, "C");
    const Pair &c = GetParam();
    RegistrationVolume reference = sample(c.referenceGrid, c.referenceContrast, c.referenceMotion);
    RegistrationVolume floating = sample(c.floatingGrid, c.floatingContrast, c.floatingMotion, c.floatingBlur);
    RegistrationParameters p;
    p.setNumberOfThreads(3);
    p.setOutputFileName("quality_output.txt");
    if (c.held) {
        p.setStartSearch(false);
        p.setCentroidPreAlignment(false);
        p.setOptimizerMaxCalls("1 1");
    }
    RegistrationOptions options;
    options.m_parameters = &p;
    double forward[16], inverse[16];
    const RegistrationResult result = Registration().registerVolumes(reference, floating, forward, inverse, nullptr,
                                                                     &options);
    ASSERT_EQ(result.status, RegistrationStatus::Completed);
    const RegistrationQuality &q = result.quality;
    ASSERT_TRUE(q.measured);

    // Floating voxel -> patient -> back to the unmoved anatomy -> the
    // reference's moved anatomy -> reference voxel (the grid's inverse
    // takes its spacing out).
    Matrix4 toReference{};
    {
        const Matrix4 g = c.referenceGrid.toPatient();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                toReference[4 * i + j] = g[4 * j + i] / (c.referenceGrid.s[i] * c.referenceGrid.s[i]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                toReference[4 * i + 3] -= toReference[4 * i + j] * g[4 * j + 3];
        toReference[15] = 1.0;
    }
    const Matrix4 truth = multiply(multiply(toReference, c.referenceMotion),
                                   multiply(rigidInverse(c.floatingMotion), c.floatingGrid.toPatient()));
    const double error = cornerError(forward, truth, c.floatingGrid, c.referenceGrid);
    std::printf("%-26s overlap %5.1f%% (%.0f of %.0f / %.0f ml)  metric %.3f from %.3f (other optimum %.3f)  corner "
                "error %.1f mm  %s\n",
                c.name, 100.0 * q.overlapFraction, q.overlap / 1000.0, q.referenceForeground / 1000.0,
                q.floatingForeground / 1000.0, q.finalMetric, q.startMetric, q.rivalMetric, error,
                isDoubtful(q) ? doubtfulReason(q).c_str() : "sound");
    EXPECT_EQ(isDoubtful(q), c.doubtful) << doubtfulReason(q);

    // The output file holds the same figures.
    const std::string out = readFile("quality_output.txt");
    EXPECT_NE(out.find("overlap = "), std::string::npos);
    EXPECT_NE(out.find(std::string("result = '") + (c.doubtful ? "doubtful" : "sound") + "';"), std::string::npos)
        << out;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, RegistrationQualityTest,
    ::testing::Values(
        Pair{"MR / CT block", kMR, mr, kIdentity, kCT.block(14, 7, 7, 16, 18, 10), ct, kIdentity, 1.0, false},
        Pair{"MR / CT block held", kMR, mr, kIdentity, kCT.block(14, 7, 7, 16, 18, 10), ct, kIdentity, 1.0, true, true},
        Pair{"CT moved 5 / CT block", kCT, ct, motion(5, 2, 4, -3, 2), kCT.block(14, 7, 7, 16, 18, 10), ct, kIdentity,
             1.0, true},
        Pair{"sample CT / MR", kCT, ct, kIdentity, kMR, mr, kIdentity, 1.0, false},
        Pair{"CT / CT moved 5", kCT, ct, kIdentity, kCT, ct, motion(5, 2, 4, -3, 2), 1.0, false},
        Pair{"CT / CT moved 10", kCT, ct, kIdentity, kCT, ct, motion(10, 3, -5, 4, 3), 1.0, false},
        Pair{"CT / CT moved 30", kCT, ct, kIdentity, kCT, ct, motion(30, 4, 6, 5, -4), 1.0, false},
        Pair{"CT / CT oblique 15", kCT, ct, kIdentity, tilted(kCT, 15), ct, kIdentity, 1.0, false},
        Pair{"PET / CT",
             {{24, 24, 16}, {8, 8, 10.5}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {-92, -92, -78.75}},
             pet,
             kIdentity,
             kCT,
             ct,
             motion(3, 0, 3, 2, -2),
             1.0,
             false},
        Pair{"CT block / MR", kCT.block(14, 7, 7, 16, 18, 10), ct, kIdentity, kMR, mr, kIdentity, 1.0, true},
        Pair{"CT / CT slab", kCT, ct, kIdentity, kCT.block(0, 0, 9, 32, 32, 6), ct, kIdentity, 1.0, false}),
    [](const ::testing::TestParamInfo<Pair> &info) {
        std::string name;
        for (const char *c = info.param.name; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

} // namespace
