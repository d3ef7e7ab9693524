// Diffusion phantoms of known tensors for the estimator, renderer and
// application tests: gradient sets, tensor signals, in-memory records and
// enhanced MR files written with the fixture builder.
#pragma once

#include "model/lumoDiffAcquisition.h"
#include "samples/DicomFixtureBuilder.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dtiphantom {

using Vec3 = Eigen::Vector3d;

// Six directions of the classic scheme, or n spread over a hemisphere.
inline std::vector<Vec3> gradientSet(int n)
{
    std::vector<Vec3> g;
    if (n == 6) {
        const double s = 1.0 / std::sqrt(2.0);
        g = {Vec3(s, 0, s), Vec3(-s, 0, s), Vec3(0, s, s), Vec3(0, s, -s), Vec3(s, s, 0), Vec3(-s, s, 0)};
        return g;
    }
    for (int i = 0; i < n; ++i) {
        const double z = 1.0 - (i + 0.5) / n;
        const double r = std::sqrt(1.0 - z * z);
        const double phi = 2.39996322972865332 * i;
        g.push_back(Vec3(r * std::cos(phi), r * std::sin(phi), z));
    }
    return g;
}

// Axially symmetric tensor: `along` on the unit axis e, `across` around it.
inline Eigen::Matrix3d tensor(double along, double across, Vec3 e)
{
    e.normalize();
    return across * Eigen::Matrix3d::Identity() + (along - across) * e * e.transpose();
}

inline double fa(const Eigen::Matrix3d& d)
{
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(d);
    const Vec3 l = es.eigenvalues();
    const double s = l.squaredNorm();
    if (!(s > 0))
        return 0;
    const double m = l.mean();
    return std::sqrt(1.5 * (l.array() - m).square().sum() / s);
}

inline Vec3 principal(const Eigen::Matrix3d& d)
{
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(d);
    return es.eigenvectors().col(2);
}

// Angle in degrees between two axes (sign ignored).
inline double axisAngle(const Vec3& a, const Vec3& b)
{
    const double c = std::min(1.0, std::fabs(a.normalized().dot(b.normalized())));
    return std::acos(c) * 180.0 / M_PI;
}

// The phantom's blocks: isotropic, prolate along x, y, z, (1,1,1) and
// (0.3, 0.5, 0.81), and a mild one along y.
inline std::vector<Eigen::Matrix3d> blockTensors()
{
    return {tensor(0.8e-3, 0.8e-3, Vec3(1, 0, 0)),     tensor(1.7e-3, 0.3e-3, Vec3(1, 0, 0)),
            tensor(1.7e-3, 0.3e-3, Vec3(0, 1, 0)),     tensor(1.7e-3, 0.3e-3, Vec3(0, 0, 1)),
            tensor(1.7e-3, 0.3e-3, Vec3(1, 1, 1)),     tensor(1.7e-3, 0.3e-3, Vec3(0.3, 0.5, 0.81)),
            tensor(1.2e-3, 0.6e-3, Vec3(0, 1, 0))};
}

// One encoding of the acquisition.
struct Encoding
{
    double b = 0;
    Vec3 g = Vec3::Zero(); // zero: no direction
};

struct Layout
{
    int directions = 32;
    bool b0Last = false;            // weighted volumes first, then b = 0
    bool trailingNoDirection = false; // one more b > 0 volume without direction
    double b = 1000;
    double s0 = 30000;
    int block = 1;                  // block edge in voxels (x and y)
    int slices = 1;
    bool volumeByVolume = false; // frames stored volume by volume, not slice by slice
};

inline std::vector<Encoding> encodings(const Layout& l)
{
    std::vector<Encoding> e;
    const Encoding reference{0, Vec3::Zero()};
    if (!l.b0Last)
        e.push_back(reference);
    for (const Vec3& g : gradientSet(l.directions))
        e.push_back({l.b, g});
    if (l.b0Last)
        e.push_back(reference);
    if (l.trailingNoDirection)
        e.push_back({l.b, Vec3::Zero()});
    return e;
}

inline uint16_t signal(double s0, const Encoding& e, const Eigen::Matrix3d& d)
{
    // A volume without direction holds the trace-weighted image.
    const double adc = e.g.squaredNorm() > 0 ? e.g.normalized().dot(d * e.g.normalized()) : d.trace() / 3.0;
    return static_cast<uint16_t>(std::lround(std::min(65535.0, s0 * std::exp(-e.b * adc))));
}

// Volume-major samples: samples[v][voxel], x fastest; voxel tensors given.
inline std::vector<std::vector<uint16_t>> samples(const std::vector<Encoding>& enc,
                                                  const std::vector<Eigen::Matrix3d>& voxels, double s0)
{
    std::vector<std::vector<uint16_t>> out(enc.size(), std::vector<uint16_t>(voxels.size()));
    for (size_t v = 0; v < enc.size(); ++v)
        for (size_t i = 0; i < voxels.size(); ++i)
            out[v][i] = signal(s0, enc[v], voxels[i]);
    return out;
}

// Tensor of every voxel of the block layout: block k spans x from
// k * block to (k + 1) * block - 1, all rows (block) and slices.
inline std::vector<Eigen::Matrix3d> layoutTensors(const Layout& l, int& cols, int& rows)
{
    const std::vector<Eigen::Matrix3d> blocks = blockTensors();
    cols = static_cast<int>(blocks.size()) * l.block;
    rows = l.block;
    std::vector<Eigen::Matrix3d> voxels;
    for (int z = 0; z < l.slices; ++z)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                voxels.push_back(blocks[static_cast<size_t>(x / l.block)]);
    return voxels;
}

// An in-memory record of the given samples (volume-major).
inline std::unique_ptr<lumoDiffAcquisition> makeRecord(const std::vector<Encoding>& enc,
                                                       const std::vector<std::vector<uint16_t>>& data, int cols,
                                                       int rows, int slices)
{
    auto r = std::make_unique<lumoDiffAcquisition>();
    r->setAcquisitionType(DIFF_MRI_ACQUISITION);
    r->setDimensions(0, static_cast<unsigned short>(cols));
    r->setDimensions(1, static_cast<unsigned short>(rows));
    r->setDimensions(2, static_cast<unsigned short>(slices));
    r->setDimensions(3, static_cast<unsigned short>(enc.size()));
    r->setBitsAllocated(16);
    r->setBitsStored(16);
    r->setHighBit(15);
    r->setSamplesPerPixel(1);
    for (int i = 0; i < 3; ++i) {
        r->setPixelSpacing(static_cast<unsigned short>(i), 2.0);
        r->setDirCos(static_cast<unsigned short>(i), static_cast<unsigned short>(i), 1.0);
    }
    r->setImageBufferSize(cols * rows * slices * 2);
    int umin = 65535, umax = 0;
    for (size_t v = 0; v < enc.size(); ++v) {
        auto* voxels = new unsigned short[data[v].size()];
        std::copy(data[v].begin(), data[v].end(), voxels);
        const auto [lo, hi] = std::minmax_element(data[v].begin(), data[v].end());
        r->setImageBuffer(static_cast<unsigned short>(v), voxels);
        r->setUmin(static_cast<unsigned short>(v), *lo);
        r->setUmax(static_cast<unsigned short>(v), *hi);
        umin = std::min<int>(umin, *lo);
        umax = std::max<int>(umax, *hi);
        r->setBValue(static_cast<unsigned short>(v), static_cast<float>(enc[v].b));
        r->setGradientOrientation(static_cast<unsigned short>(v), static_cast<float>(enc[v].g.x()),
                                  static_cast<float>(enc[v].g.y()), static_cast<float>(enc[v].g.z()));
    }
    r->setUmin(umin);
    r->setUmax(umax);
    return r;
}

// The block phantom as an enhanced MR diffusion file.
inline void writePhantom(const std::string& path, const Layout& l)
{
    int cols = 0, rows = 0;
    const std::vector<Eigen::Matrix3d> voxels = layoutTensors(l, cols, rows);
    const std::vector<Encoding> enc = encodings(l);
    const auto data = samples(enc, voxels, l.s0);
    const int volumes = static_cast<int>(enc.size());
    fixtures::DicomDiffusionSpec spec = fixtures::makeDiffusionSpec(volumes, l.slices, static_cast<uint16_t>(rows),
                                                                    static_cast<uint16_t>(cols));
    spec.pixelSpacing = {2.0, 2.0};
    spec.image.pixelSpacing = std::array<double, 2>{2.0, 2.0};
    spec.perVolume.clear();
    for (const Encoding& e : enc) {
        fixtures::DiffusionVolume dv;
        dv.bValue = e.b;
        if (e.g.squaredNorm() > 0) {
            dv.gradient = std::array<double, 3>{e.g.x(), e.g.y(), e.g.z()};
        } else {
            dv.directionality = std::string("NONE");
            dv.gradient.reset();
            dv.gradientSequence = false;
        }
        spec.perVolume.push_back(dv);
    }
    const size_t plane = size_t(cols) * rows;
    spec.image.pixels.assign(plane * volumes * l.slices, 0);
    for (int s = 0; s < l.slices; ++s)
        for (int v = 0; v < volumes; ++v)
            for (size_t p = 0; p < plane; ++p)
                spec.image.pixels[(size_t(s) * volumes + v) * plane + p] = data[size_t(v)][size_t(s) * plane + p];
    if (l.volumeByVolume)
        spec.frameOrder = fixtures::volumeByVolumeOrder(volumes, l.slices);
    fixtures::writeDiffusion(path, spec);
}

} // namespace dtiphantom
