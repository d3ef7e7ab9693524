#ifndef LUMO_TESTS_REGISTRATION_PHANTOM_H
#define LUMO_TESTS_REGISTRATION_PHANTOM_H

// A smooth analytic head-like phantom and a known rigid motion, sampled as a
// reference volume and as a moved floating volume, stored in any axis order;
// and the corner-point error of a registration result.
#include "registration/Registration.h"
#include "registration/Transform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace regtest {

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

inline Matrix4 diagonal(double a, double b, double c)
{
    return {a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, 0, 0, 0, 1};
}

// Phantom value at u mm from the volume centre; half is half the field of
// view, so the shape scales with the volume. Compartments (skull, brain,
// ventricles, lesions) of constant intensity with smooth edges (a logistic
// profile of 3 mm scale).
inline double phantomValue(double ux, double uy, double uz, double half)
{
    const double edge = 3.0; // mm
    auto inside = [edge](double distance) { return 1.0 / (1.0 + std::exp(distance / edge)); };
    auto ellipsoid = [&](double cx, double cy, double cz, double rx, double ry, double rz) {
        const double dx = (ux / half - cx) / rx, dy = (uy / half - cy) / ry,
                     dz = (uz / half - cz) / rz;
        const double re = std::sqrt(dx * dx + dy * dy + dz * dz);
        return inside((re - 1.0) * std::min(rx, std::min(ry, rz)) * half);
    };
    const double head = ellipsoid(0, 0, 0, 0.82, 0.7, 0.78);
    const double brain = ellipsoid(0, 0.02, 0.01, 0.72, 0.6, 0.68);
    double v = 900.0 * head - 450.0 * brain;
    v -= 300.0 * (ellipsoid(0.12, 0.05, 0.05, 0.08, 0.25, 0.12) +
                  ellipsoid(-0.12, 0.05, 0.05, 0.08, 0.25, 0.12));
    struct Lesion
    {
        double x, y, z, r, value;
    };
    static const Lesion lesions[] = {{0.3, -0.2, 0.1, 0.2, 250},   {-0.3, 0.25, -0.2, 0.16, -200},
                                     {0.1, 0.4, -0.3, 0.1, 750},   {-0.25, -0.35, 0.3, 0.14, 150},
                                     {0.35, 0.3, 0.3, 0.09, 500},  {-0.05, -0.1, -0.45, 0.12, 350}};
    // A long tilted bar and a wedge of bright tissue break every symmetry.
    v += 400.0 * ellipsoid(-0.2, -0.05, 0.15, 0.38, 0.07, 0.09) * (ux / half > -0.45 ? 1.0 : 0.0);
    v += 300.0 * head * inside((0.55 - (0.8 * ux + 0.6 * uy) / half) * half);
    for (const Lesion &l : lesions)
        v += l.value * ellipsoid(l.x, l.y, l.z, l.r, l.r, l.r);
    return std::min(2000.0, std::max(0.0, v));
}

// A scene on a non-zero background: an intensity ramp across the whole field
// of view and six ellipsoids of different intensities (sharp edges, 1 mm
// logistic profile), placed and tilted so that no symmetry is left. The ramp
// moves with the scene.
inline double rampPhantomValue(double ux, double uy, double uz, double half)
{
    const double x = ux / half, y = uy / half, z = uz / half;
    double v = 400.0 + 150.0 * x + 100.0 * y + 60.0 * z;
    struct Ellipsoid
    {
        double cx, cy, cz, rx, ry, rz, tilt, value;
    };
    static const Ellipsoid ellipsoids[] = {
        {0.0, 0.0, 0.0, 0.75, 0.6, 0.65, 0.3, 1400},  {0.25, -0.15, 0.1, 0.25, 0.15, 0.2, 0.8, 900},
        {-0.3, 0.2, -0.2, 0.18, 0.3, 0.15, -0.5, 1800}, {0.1, 0.35, 0.3, 0.12, 0.1, 0.18, 0.2, 600},
        {-0.2, -0.3, 0.25, 0.2, 0.12, 0.1, 1.1, 2200}, {0.4, 0.1, -0.35, 0.1, 0.16, 0.12, -0.9, 1100}};
    for (const Ellipsoid &e : ellipsoids) {
        // Tilted about z, then about x by half the angle.
        const double c = std::cos(e.tilt), s = std::sin(e.tilt);
        const double px = x - e.cx, py = y - e.cy, pz = z - e.cz;
        const double ax = c * px + s * py, ay0 = -s * px + c * py;
        const double c2 = std::cos(0.5 * e.tilt), s2 = std::sin(0.5 * e.tilt);
        const double ay = c2 * ay0 + s2 * pz, az = -s2 * ay0 + c2 * pz;
        const double re = std::sqrt((ax / e.rx) * (ax / e.rx) + (ay / e.ry) * (ay / e.ry) +
                                    (az / e.rz) * (az / e.rz));
        const double distance = (re - 1.0) * std::min(e.rx, std::min(e.ry, e.rz)) * half; // mm
        const double in = 1.0 / (1.0 + std::exp(distance / 1.0));
        v = v * (1.0 - in) + e.value * in;
    }
    return std::min(4000.0, std::max(0.0, v));
}

using PhantomFunction = double (*)(double, double, double, double);

struct Grid
{
    int dims[3];
    double spacing[3];
};

// The known motion: floating mm -> reference mm, about the reference centre.
inline RigidTransform truthTransform(const Grid &g, double dx = 4, double dy = -3, double dz = 2,
                                     double thetaz = 6, double thetax = 2, double thetay = -1.5)
{
    RigidTransform t;
    t.setCenter((g.dims[0] - 1) * 0.5 * g.spacing[0], (g.dims[1] - 1) * 0.5 * g.spacing[1],
                (g.dims[2] - 1) * 0.5 * g.spacing[2]);
    t.setParameters({dx, dy, thetaz, dz, thetax, thetay});
    return t;
}

// Canonical (axial) voxels, x fastest; a floating volume when motion is set.
inline std::vector<std::uint16_t> sampleVolume(const Grid &g, const RigidTransform *motion,
                                               const std::function<int(int)> &remap = nullptr,
                                               PhantomFunction phantom = phantomValue)
{
    std::vector<std::uint16_t> v(static_cast<std::size_t>(g.dims[0]) * g.dims[1] * g.dims[2]);
    const double c[3] = {(g.dims[0] - 1) * 0.5 * g.spacing[0], (g.dims[1] - 1) * 0.5 * g.spacing[1],
                         (g.dims[2] - 1) * 0.5 * g.spacing[2]};
    const double half = 0.5 * g.dims[0] * g.spacing[0];
    std::size_t n = 0;
    for (int k = 0; k < g.dims[2]; ++k)
        for (int j = 0; j < g.dims[1]; ++j)
            for (int i = 0; i < g.dims[0]; ++i) {
                // Mean over the voxel (2 x 2 x 3 points), as a scanner's
                // partial volume would give.
                double sum = 0.0;
                for (int sz = -1; sz <= 1; ++sz)
                    for (int sy = -1; sy <= 1; sy += 2)
                        for (int sx = -1; sx <= 1; sx += 2) {
                            double p[3] = {(i + 0.25 * sx) * g.spacing[0], (j + 0.25 * sy) * g.spacing[1],
                                           (k + sz / 3.0) * g.spacing[2]};
                            if (motion)
                                motion->transformPoint(p[0], p[1], p[2], p[0], p[1], p[2]);
                            sum += phantom(p[0] - c[0], p[1] - c[1], p[2] - c[2], half);
                        }
                int value = static_cast<int>(sum / 12.0);
                if (remap)
                    value = remap(value);
                v[n++] = static_cast<std::uint16_t>(value);
            }
    return v;
}

// How a volume is stored: stored axis a runs along canonical axis axis[a],
// mirrored when mirror[a]. Canonical axes are the patient axes.
struct Storage
{
    int axis[3];
    bool mirror[3];
};

const Storage kAxial = {{0, 1, 2}, {false, false, false}};

// Stored voxel index -> canonical voxel index.
inline Matrix4 storedToCanonical(const Grid &canonical, const Storage &s)
{
    Matrix4 m{};
    m[15] = 1.0;
    for (int a = 0; a < 3; ++a) {
        const int c = s.axis[a];
        m[4 * c + a] = s.mirror[a] ? -1.0 : 1.0;
        m[4 * c + 3] = s.mirror[a] ? canonical.dims[c] - 1.0 : 0.0;
    }
    return m;
}

// A RegistrationVolume (with its own voxel copy) of canonical voxels stored
// the given way.
inline RegistrationVolume storeVolume(const Grid &canonical, const std::vector<std::uint16_t> &voxels,
                                      const Storage &s)
{
    RegistrationVolume v;
    int dims[3];
    for (int a = 0; a < 3; ++a) {
        dims[a] = canonical.dims[s.axis[a]];
        v.m_dimensions[a] = static_cast<std::uint16_t>(dims[a]);
        v.m_spacing[a] = canonical.spacing[s.axis[a]];
        for (int k = 0; k < 3; ++k)
            v.m_dirCos[3 * a + k] = k == s.axis[a] ? (s.mirror[a] ? -1.0 : 1.0) : 0.0;
    }
    const std::size_t count = voxels.size();
    v.m_voxelCopy = new std::uint16_t[count];
    std::size_t n = 0;
    for (int k = 0; k < dims[2]; ++k)
        for (int j = 0; j < dims[1]; ++j)
            for (int i = 0; i < dims[0]; ++i) {
                const int st[3] = {i, j, k};
                int c[3];
                for (int a = 0; a < 3; ++a)
                    c[s.axis[a]] = s.mirror[a] ? dims[a] - 1 - st[a] : st[a];
                v.m_voxelCopy[n++] =
                    voxels[(static_cast<std::size_t>(c[2]) * canonical.dims[1] + c[1]) * canonical.dims[0] + c[0]];
            }
    return v;
}

// Canonical floating voxel index -> canonical reference voxel index.
inline Matrix4 truthVoxelMatrix(const Grid &g, const RigidTransform &motion)
{
    std::vector<double> t;
    motion.getMatrix(t);
    Matrix4 T;
    std::copy(t.begin(), t.end(), T.begin());
    return multiply(multiply(diagonal(1 / g.spacing[0], 1 / g.spacing[1], 1 / g.spacing[2]), T),
                    diagonal(g.spacing[0], g.spacing[1], g.spacing[2]));
}

// Largest distance (reference mm) over the floating volume's eight corners
// between the found and the true voxel mapping.
inline double cornerError(const double *found, const Matrix4 &truth, const RegistrationVolume &floating,
                          const double *referenceSpacing)
{
    double worst = 0.0;
    for (int c = 0; c < 8; ++c) {
        const double p[4] = {(c & 1) ? floating.m_dimensions[0] - 1.0 : 0.0,
                             (c & 2) ? floating.m_dimensions[1] - 1.0 : 0.0,
                             (c & 4) ? floating.m_dimensions[2] - 1.0 : 0.0, 1.0};
        double d2 = 0.0;
        for (int r = 0; r < 3; ++r) {
            double a = 0.0, b = 0.0;
            for (int k = 0; k < 4; ++k) {
                a += found[4 * r + k] * p[k];
                b += truth[4 * r + k] * p[k];
            }
            const double mm = (a - b) * referenceSpacing[r];
            d2 += mm * mm;
        }
        worst = std::max(worst, std::sqrt(d2));
    }
    return worst;
}

// Floating intensities through a non-monotonic, one-to-one table.
inline int zigzag(int v)
{
    if (v < 300)
        return 1200 + v;
    if (v < 700)
        return 1100 - (v - 300);
    return v - 700;
}

} // namespace regtest

#endif // LUMO_TESTS_REGISTRATION_PHANTOM_H
