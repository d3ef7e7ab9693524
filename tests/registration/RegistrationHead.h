#ifndef LUMO_TESTS_REGISTRATION_HEAD_H
#define LUMO_TESTS_REGISTRATION_HEAD_H

// The sample study's head (CT, MR and a PET made from its tissues) sampled
// on DICOM-like grids of any voxel size, moved by a known rigid motion, and
// the error of a registration result over the head. Each voxel is the mean
// of 2 x 2 x 2 points, as a scanner's partial volume gives; the air is 0, as
// the background masking leaves it.
#include "registration/Registration.h"
#include "samples/lumoSampleStudy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace headtest {

using Matrix4 = std::array<double, 16>;

inline Matrix4 multiply(const Matrix4 &a, const Matrix4 &b)
{
    Matrix4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r[4 * i + j] += a[4 * i + k] * b[4 * k + j];
    return r;
}

// Rigid inverse (rotation block orthonormal).
inline Matrix4 rigidInverse(const Matrix4 &m)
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

const Matrix4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A turn of `degrees` about patient axis 0 (x, left-right: a nod), 1 (y,
// anterior-posterior: a roll) or 2 (z: the head turned on the table) through
// the patient origin, then a shift (mm).
inline Matrix4 motion(int axis, double degrees, double tx = 0, double ty = 0, double tz = 0)
{
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    Matrix4 m = kIdentity;
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    m[4 * i + i] = c;
    m[4 * i + j] = -s;
    m[4 * j + i] = s;
    m[4 * j + j] = c;
    m[3] = tx;
    m[7] = ty;
    m[11] = tz;
    return m;
}

// A grid: axis a runs along axes[a] (rows) with spacing s[a] from the
// patient position of voxel 0.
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
    // Patient mm -> voxel index.
    Matrix4 fromPatient() const
    {
        const Matrix4 g = toPatient();
        Matrix4 m{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[4 * i + j] = g[4 * j + i] / (s[i] * s[i]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[4 * i + 3] -= m[4 * i + j] * g[4 * j + 3];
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
    // The same field of view in voxels of `voxel` mm.
    Geometry resampled(double voxel) const
    {
        Geometry g = *this;
        for (int a = 0; a < 3; ++a) {
            const double extent = n[a] * s[a];
            g.n[a] = std::max(1, static_cast<int>(std::lround(extent / voxel)));
            g.s[a] = extent / g.n[a];
        }
        // Voxel 0's centre stays at the field's first corner plus half a voxel.
        for (int r = 0; r < 3; ++r) {
            g.origin[r] = origin[r];
            for (int a = 0; a < 3; ++a)
                g.origin[r] += 0.5 * (g.s[a] - s[a]) * axes[3 * a + r];
        }
        return g;
    }
    // Axes turned by the rotation of m about the field's centre.
    Geometry turned(const Matrix4 &m) const
    {
        Geometry t = *this;
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k)
                t.axes[3 * a + k] =
                    m[4 * k] * axes[3 * a] + m[4 * k + 1] * axes[3 * a + 1] + m[4 * k + 2] * axes[3 * a + 2];
        double centre[3] = {0, 0, 0}, turnedCentre[3] = {0, 0, 0};
        for (int r = 0; r < 3; ++r)
            for (int a = 0; a < 3; ++a) {
                centre[r] += 0.5 * (n[a] - 1) * s[a] * axes[3 * a + r];
                turnedCentre[r] += 0.5 * (n[a] - 1) * s[a] * t.axes[3 * a + r];
            }
        for (int r = 0; r < 3; ++r)
            t.origin[r] = origin[r] + centre[r] - turnedCentre[r];
        return t;
    }
};

// The sample study's series at 1 mm: an axial CT of 256 x 256 x 180 and a
// sagittal MR of 176 slices of 256 x 256 (columns along +y, rows down z).
const Geometry kSampleCT = {{256, 256, 180}, {1, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {-127.5, -127.5, -89.5}};
const Geometry kSampleMR = {{256, 256, 176}, {1, 1, 1}, {0, 1, 0, 0, 0, -1, 1, 0, 0}, {-87.5, -127.5, 127.5}};

using Contrast = std::function<double(double, double, double)>;

// Small deterministic noise in [-1, 1].
inline double hashNoise(int i, int j, int k)
{
    std::uint32_t h = static_cast<std::uint32_t>(i) * 73856093u ^ static_cast<std::uint32_t>(j) * 19349663u ^
                      static_cast<std::uint32_t>(k) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (static_cast<double>(h % 2001u) - 1000.0) / 1000.0;
}

// The CT as stored (HU + 1024), the air outside the head at 0.
inline double ct(double x, double y, double z)
{
    const int hu = lumoSampleStudy::realisticCtValueAt(x, y, z);
    return hu <= -1000 ? 0.0 : hu + 1024.0;
}

inline double mr(double x, double y, double z)
{
    return lumoSampleStudy::realisticMrValueAt(x, y, z);
}

// Uptake by tissue: grey matter hot, white matter warm, scalp and bone low.
inline double pet(double x, double y, double z)
{
    switch (lumoSampleStudy::realisticCtValueAt(x, y, z)) {
    case 40: return 1000; // grey matter
    case 27: return 380;  // white matter
    case 45: return 160;  // scalp
    case -95: return 60;  // fat
    case 650: return 110; // diploe
    case 1450: return 70; // cortical bone
    case 8: return 40;    // CSF
    case 5: return 40;    // ventricles
    default: return 0;    // air
    }
}

// A CT of the head on a table with a head holder: a 12 mm plastic table top
// (-150 HU) under the head, a holder of foam (-700 HU) round the back of the
// skull, both at the places where they lie in the moved head's CT.
inline double ctWithTableAndHolder(double x, double y, double z)
{
    const double head = ct(x, y, z);
    if (head > 0.0)
        return head;
    if (y > 104.0 && y < 116.0 && std::fabs(x) < 120.0)
        return -150.0 + 1024.0;
    const double ry = y - 12.0, rz = z - 20.0;
    if (y > 40.0 && y < 104.0 && std::fabs(x) < 90.0 && ry * ry + rz * rz < 100.0 * 100.0 && rz < 60.0)
        return -700.0 + 1024.0;
    return 0.0;
}

struct Sampled
{
    Geometry grid;
    RegistrationVolume volume;
};

// Samples contrast f with the anatomy moved by m (anatomy at p goes to m p)
// on grid g: each voxel is the mean of 2 x 2 x 2 points spread over `blur`
// voxels, plus noise of +-noise in the head and background + noise outside.
inline RegistrationVolume sample(const Geometry &g, const Contrast &f, const Matrix4 &m, double blur = 1.0,
                                 double noise = 0.0, double background = 0.0)
{
    RegistrationVolume v;
    const Matrix4 back = rigidInverse(m);
    const Matrix4 toPatient = g.toPatient();
    std::size_t count = 1;
    for (int a = 0; a < 3; ++a) {
        v.m_dimensions[a] = static_cast<std::uint16_t>(g.n[a]);
        v.m_spacing[a] = g.s[a];
        v.m_origin[a] = g.origin[a];
        count *= static_cast<std::size_t>(g.n[a]);
    }
    std::copy(g.axes, g.axes + 9, v.m_dirCos);
    v.m_voxelCopy = new std::uint16_t[count];
    std::size_t at = 0;
    for (int k = 0; k < g.n[2]; ++k)
        for (int j = 0; j < g.n[1]; ++j)
            for (int i = 0; i < g.n[0]; ++i) {
                double sum = 0.0;
                for (int c = 0; c < 8; ++c) {
                    const double idx[3] = {i + blur * ((c & 1) ? 0.25 : -0.25), j + blur * ((c & 2) ? 0.25 : -0.25),
                                           k + blur * ((c & 4) ? 0.25 : -0.25)};
                    double p[3], q[3];
                    for (int r = 0; r < 3; ++r)
                        p[r] = toPatient[4 * r] * idx[0] + toPatient[4 * r + 1] * idx[1] +
                               toPatient[4 * r + 2] * idx[2] + toPatient[4 * r + 3];
                    for (int r = 0; r < 3; ++r)
                        q[r] = back[4 * r] * p[0] + back[4 * r + 1] * p[1] + back[4 * r + 2] * p[2] + back[4 * r + 3];
                    sum += f(q[0], q[1], q[2]);
                }
                double value = sum / 8.0;
                if (value > 0.0)
                    value += noise * hashNoise(i, j, k);
                else
                    value = background * (1.0 + hashNoise(i, j, k));
                v.m_voxelCopy[at++] = static_cast<std::uint16_t>(std::max(0L, std::lround(value)));
            }
    return v;
}

// The true voxel mapping of a pair: a floating voxel goes to the patient, back
// to the unmoved anatomy, into the reference's moved anatomy and to its voxel.
inline Matrix4 truth(const Geometry &reference, const Matrix4 &referenceMotion, const Geometry &floating,
                     const Matrix4 &floatingMotion)
{
    return multiply(multiply(reference.fromPatient(), referenceMotion),
                    multiply(rigidInverse(floatingMotion), floating.toPatient()));
}

struct HeadError
{
    double max = 0.0;
    double mean = 0.0;
};

// Distance (mm) between where the result and where the truth put the
// floating volume's head voxels (those above `above`).
inline HeadError headError(const double *forward, const Matrix4 &truthMatrix, const Geometry &floating,
                           const std::vector<std::uint16_t> &floatingVoxels, const Geometry &reference, int above = 0)
{
    const Matrix4 toPatient = reference.toPatient();
    HeadError e;
    std::size_t count = 0, at = 0;
    for (int k = 0; k < floating.n[2]; ++k)
        for (int j = 0; j < floating.n[1]; ++j)
            for (int i = 0; i < floating.n[0]; ++i, ++at) {
                if (floatingVoxels[at] <= above)
                    continue;
                const double p[4] = {double(i), double(j), double(k), 1.0};
                double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 4; ++c) {
                        a[r] += forward[4 * r + c] * p[c];
                        b[r] += truthMatrix[4 * r + c] * p[c];
                    }
                double d2 = 0.0;
                for (int r = 0; r < 3; ++r) {
                    double d = 0.0;
                    for (int c = 0; c < 3; ++c)
                        d += toPatient[4 * r + c] * (a[c] - b[c]);
                    d2 += d * d;
                }
                const double d = std::sqrt(d2);
                e.max = std::max(e.max, d);
                e.mean += d;
                ++count;
            }
    if (count > 0)
        e.mean /= static_cast<double>(count);
    return e;
}

// The samples of a volume (before the driver takes its copy over).
inline std::vector<std::uint16_t> samplesOf(const RegistrationVolume &v)
{
    const std::size_t count = static_cast<std::size_t>(v.m_dimensions[0]) * v.m_dimensions[1] * v.m_dimensions[2];
    return std::vector<std::uint16_t>(v.m_voxelCopy, v.m_voxelCopy + count);
}

// A copy of a volume with a voxel copy of its own.
inline RegistrationVolume copyOf(const RegistrationVolume &v)
{
    RegistrationVolume c = v;
    const std::vector<std::uint16_t> samples = samplesOf(v);
    c.m_voxelCopy = new std::uint16_t[samples.size()];
    std::copy(samples.begin(), samples.end(), c.m_voxelCopy);
    return c;
}

// One pair of the known-motion table: the reference and the floating
// volume, each a contrast of the head on a grid with the anatomy moved, and
// optionally a landmark on each (patient mm of the unmoved anatomy).
struct Pair
{
    const char *name;
    Geometry referenceGrid;
    Contrast referenceContrast;
    Matrix4 referenceMotion;
    Geometry floatingGrid;
    Contrast floatingContrast;
    Matrix4 floatingMotion;
    double floatingBlur = 1.0;
    double floatingNoise = 0.0;
    double floatingBackground = 0.0;
    double referenceBlur = 1.0;
    double referenceNoise = 0.0;
    double referenceBackground = 0.0;
    // Whether the result must be sound (a good pair) or may be doubtful.
    bool mustBeSound = true;
    bool landmarks = false;
    double referenceLandmark[3] = {0, 0, 0};
    double floatingLandmark[3] = {0, 0, 0};
};

// The landmark of a patient point of the unmoved anatomy in a volume: mm
// along its voxel axes (index times spacing) where that anatomy lies.
inline void landmarkOf(const Geometry &g, const Matrix4 &motion, const double *point, double *landmark)
{
    const Matrix4 toVoxel = multiply(g.fromPatient(), motion);
    for (int r = 0; r < 3; ++r)
        landmark[r] = (toVoxel[4 * r] * point[0] + toVoxel[4 * r + 1] * point[1] + toVoxel[4 * r + 2] * point[2] +
                       toVoxel[4 * r + 3]) *
                      g.s[r];
}

// The table of known motions on the sample's CT and MR resampled to
// `voxel` mm: the turns that end in a local optimum from a plain start, and
// the pairs a plain start registers well.
inline std::vector<Pair> knownMotionPairs(double voxel)
{
    const Geometry ctGrid = kSampleCT.resampled(voxel);
    const Geometry mrGrid = kSampleMR.resampled(voxel);
    const Geometry petGrid = kSampleCT.resampled(2.0 * voxel);
    auto ctPair = [&](const char *name, const Matrix4 &m, bool mustBeSound) {
        Pair p{name, ctGrid, ct, kIdentity, ctGrid, ct, m};
        p.floatingNoise = 2.0;
        p.mustBeSound = mustBeSound;
        return p;
    };
    std::vector<Pair> pairs = {
        ctPair("roll 20 + 10 mm", motion(1, 20, 6, 0, 8), false),
        ctPair("nod 30 + 10 mm", motion(0, 30, 0, 6, 8), false),
        ctPair("roll 35 + 10 mm", motion(1, 35, 6, 0, 8), false),
        ctPair("nod 45 + 10 mm", motion(0, 45, 0, 6, 8), false),
        ctPair("120 about z", motion(2, 120), false),
        ctPair("180 about z", motion(2, 180), false),
        ctPair("180 about y", motion(1, 180), false),
        ctPair("CT / CT 5", motion(2, 5, 3, -2, 2), true),
        ctPair("CT / CT 10", motion(2, 10, -5, 4, 3), true),
        ctPair("CT / CT 30", motion(2, 30, 6, 5, -4), true),
        ctPair("60 about z", motion(2, 60, 4, -3, 2), true),
        ctPair("90 about z", motion(2, 90, -3, 4, 2), true),
    };
    {
        Pair p{"CT / MR", ctGrid, ct, kIdentity, mrGrid, mr, kIdentity};
        p.floatingNoise = 8.0;
        pairs.push_back(p);
    }
    {
        Pair p{"CT / CT oblique 15", ctGrid, ct, kIdentity, ctGrid.turned(motion(0, 15)), ct, kIdentity};
        p.floatingNoise = 2.0;
        pairs.push_back(p);
    }
    {
        // The PET reference at twice the voxel, blurred, on a noisy background.
        Pair p{"PET / CT", petGrid, pet, kIdentity, ctGrid, ct, motion(2, 3, 3, 2, -2)};
        p.floatingNoise = 2.0;
        p.referenceBlur = 2.0;
        p.referenceNoise = 20.0;
        p.referenceBackground = 15.0;
        pairs.push_back(p);
    }
    {
        const int slices = std::max(2, static_cast<int>(std::lround(60.0 / ctGrid.s[2])));
        Pair p{"CT / CT slab",
               ctGrid,
               ct,
               kIdentity,
               ctGrid.block(0, 0, ctGrid.n[2] / 2 - slices / 2, ctGrid.n[0], ctGrid.n[1], slices),
               ct,
               motion(2, 4, 2, -3, 1)};
        p.floatingNoise = 2.0;
        pairs.push_back(p);
    }
    {
        Pair p{"CT with table and holder / CT 10",
               ctGrid,
               ctWithTableAndHolder,
               kIdentity,
               ctGrid,
               ct,
               motion(2, 10, -4, 3, 2)};
        p.floatingNoise = 2.0;
        pairs.push_back(p);
    }
    {
        // The CT of a head 60 mm to the left of the PET's.
        Pair p{"PET / CT 60 mm off", petGrid, pet, kIdentity, ctGrid, ct, motion(2, 0, 60, 0, 0)};
        p.floatingNoise = 2.0;
        p.referenceBlur = 2.0;
        p.referenceNoise = 20.0;
        p.referenceBackground = 15.0;
        pairs.push_back(p);
    }
    {
        // A 96 x 108 x 70 mm block of the CT at the side of the head (its
        // position kept) onto the MR, and the MR onto such a block.
        const Geometry block = ctGrid.block(
            static_cast<int>(std::lround(140.0 / ctGrid.s[0])), static_cast<int>(std::lround(60.0 / ctGrid.s[1])),
            static_cast<int>(std::lround(60.0 / ctGrid.s[2])), static_cast<int>(std::lround(96.0 / ctGrid.s[0])),
            static_cast<int>(std::lround(108.0 / ctGrid.s[1])), static_cast<int>(std::lround(70.0 / ctGrid.s[2])));
        Pair p{"MR / CT side block", mrGrid, mr, kIdentity, block, ct, motion(2, 5, 3, -2, 2)};
        p.floatingNoise = 2.0;
        p.referenceNoise = 8.0;
        p.mustBeSound = false;
        pairs.push_back(p);
        Pair q{"CT side block / MR", block, ct, kIdentity, mrGrid, mr, motion(2, 5, 3, -2, 2)};
        q.floatingNoise = 8.0;
        q.referenceNoise = 2.0;
        q.mustBeSound = false;
        pairs.push_back(q);
    }
    {
        // A 60 x 60 x 50 mm block from inside the brain of a moved CT, with
        // landmarks on it and on the CT 29 mm apart.
        const Matrix4 m = motion(2, 5, 3, -2, 2);
        const double centre[3] = {0.0, 0.0, 12.0}; // the head's centre
        const int nx = static_cast<int>(std::lround(60.0 / ctGrid.s[0]));
        const int ny = static_cast<int>(std::lround(60.0 / ctGrid.s[1]));
        const int nz = static_cast<int>(std::lround(50.0 / ctGrid.s[2]));
        double at[3];
        landmarkOf(ctGrid, m, centre, at);
        const int from[3] = {static_cast<int>(std::lround(at[0] / ctGrid.s[0])) - nx / 2,
                             static_cast<int>(std::lround(at[1] / ctGrid.s[1])) - ny / 2,
                             static_cast<int>(std::lround(at[2] / ctGrid.s[2])) - nz / 2};
        Pair p{"CT / inner block, landmark 29 mm off",
               ctGrid,
               ct,
               kIdentity,
               ctGrid.block(from[0], from[1], from[2], nx, ny, nz),
               ct,
               m};
        p.floatingNoise = 2.0;
        p.mustBeSound = false;
        p.landmarks = true;
        const double off[3] = {centre[0] + 17.0, centre[1] - 17.0, centre[2] + 17.0};
        landmarkOf(p.referenceGrid, kIdentity, off, p.referenceLandmark);
        landmarkOf(p.floatingGrid, m, centre, p.floatingLandmark);
        pairs.push_back(p);
    }
    return pairs;
}

} // namespace headtest

#endif // LUMO_TESTS_REGISTRATION_HEAD_H
