#include "samples/lumoSampleStudy.h"

#include "samples/DicomFixtureBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumoSampleStudy {

namespace {

namespace fs = std::filesystem;

const char* const kStudyUID = "1.2.826.0.1.3680043.9.7539.900";
const char* const kCTSeriesUID = "1.2.826.0.1.3680043.9.7539.901";
const char* const kMRSeriesUID = "1.2.826.0.1.3680043.9.7539.902";

// Head: ellipsoid with these semi-axes (mm), a shell of the outer 8 %.
const double kHead[3] = { 75.0, 90.0, 70.0 };
const double kShell = 0.92;
// Bright sphere and cylinder (along z) inside the head.
const double kSphereCentre[3] = { 25.0, -20.0, 10.0 };
const double kSphereRadius = 20.0;
const double kCylinderAxis[2] = { -30.0, 25.0 };
const double kCylinderRadius = 10.0;

// Region of the phantom: 0 air, 1 soft tissue, 2 shell, 3 sphere, 4 cylinder.
int regionAt(double x, double y, double z)
{
    const double r = std::sqrt((x / kHead[0]) * (x / kHead[0]) + (y / kHead[1]) * (y / kHead[1]) +
                               (z / kHead[2]) * (z / kHead[2]));
    if (r > 1.0)
        return 0;
    if (r > kShell)
        return 2;
    const double dx = x - kSphereCentre[0], dy = y - kSphereCentre[1], dz = z - kSphereCentre[2];
    if (dx * dx + dy * dy + dz * dz <= kSphereRadius * kSphereRadius)
        return 3;
    const double cx = x - kCylinderAxis[0], cy = y - kCylinderAxis[1];
    if (cx * cx + cy * cy <= kCylinderRadius * kCylinderRadius && std::fabs(z) < 0.8 * kHead[2])
        return 4;
    return 1;
}

fixtures::DicomImageSpec commonSpec(const std::string& modality, const std::string& series)
{
    fixtures::DicomImageSpec s;
    s.modality = modality;
    s.seriesUID = series;
    s.studyUID = std::string(kStudyUID);
    s.patientName = std::string("Sample^Phantom");
    s.patientID = std::string("SAMPLE01");
    s.birthDate = std::string("19700101");
    s.institution = std::string("Lumo sample study");
    s.studyDescription = std::string("Head phantom");
    s.rows = 32;
    s.cols = 32;
    return s;
}

bool present(const fs::path& p)
{
    std::error_code ec;
    if (fs::is_directory(p, ec))
        return !fs::is_empty(p, ec);
    return fs::exists(p, ec);
}

void writeCT(const fs::path& folder)
{
    const int nx = 32, ny = 32, nz = 24;
    const double sx = 6.0, sy = 6.0, sz = 7.0;
    std::vector<fixtures::DicomImageSpec> specs;
    for (int k = 0; k < nz; ++k) {
        fixtures::DicomImageSpec s = commonSpec("CT", kCTSeriesUID);
        s.imageType = std::string("ORIGINAL\\PRIMARY\\AXIAL");
        s.seriesDescription = std::string("CT head phantom");
        s.orientation = std::array<double, 6>{ 1, 0, 0, 0, 1, 0 };
        s.pixelSpacing = std::array<double, 2>{ sy, sx };
        s.sliceThickness = sz;
        const double z = -0.5 * nz * sz + (k + 0.5) * sz;
        s.position = std::array<double, 3>{ -0.5 * nx * sx + 0.5 * sx, -0.5 * ny * sy + 0.5 * sy, z };
        s.sliceLocation = z;
        s.instanceNumber = k + 1;
        s.rescaleIntercept = std::string("-1024");
        s.rescaleSlope = std::string("1");
        s.pixels.resize(static_cast<size_t>(nx) * ny);
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const double x = (*s.position)[0] + i * sx, y = (*s.position)[1] + j * sy;
                s.pixels[static_cast<size_t>(j) * nx + i] = static_cast<uint16_t>(ctValueAt(x, y, z) + 1024);
            }
        specs.push_back(s);
    }
    fixtures::writeSeries(folder.string(), specs);
}

void writeMR(const fs::path& folder)
{
    // Sagittal: rows run along +y (anterior to posterior), columns down -z;
    // slices along x.
    const int nSlices = 20, rows = 32, cols = 32;
    const double sSlice = 8.0, sRow = 5.0, sCol = 6.0;
    std::vector<fixtures::DicomImageSpec> specs;
    for (int k = 0; k < nSlices; ++k) {
        fixtures::DicomImageSpec s = commonSpec("MR", kMRSeriesUID);
        s.rows = static_cast<uint16_t>(rows);
        s.cols = static_cast<uint16_t>(cols);
        s.imageType = std::string("ORIGINAL\\PRIMARY\\M\\ND");
        s.seriesDescription = std::string("MR head phantom, sagittal");
        s.orientation = std::array<double, 6>{ 0, 1, 0, 0, 0, -1 };
        s.pixelSpacing = std::array<double, 2>{ sRow, sCol };
        s.sliceThickness = sSlice;
        const double x = -0.5 * nSlices * sSlice + (k + 0.5) * sSlice;
        const double y0 = -0.5 * cols * sCol + 0.5 * sCol, z0 = 0.5 * rows * sRow - 0.5 * sRow;
        s.position = std::array<double, 3>{ x, y0, z0 };
        s.sliceLocation = x;
        s.instanceNumber = k + 1;
        s.pixels.resize(static_cast<size_t>(rows) * cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                s.pixels[static_cast<size_t>(r) * cols + c] =
                    static_cast<uint16_t>(mrValueAt(x, y0 + c * sCol, z0 - r * sRow));
        specs.push_back(s);
    }
    fixtures::writeSeries(folder.string(), specs);
}

// Closed latitude-longitude surface r(theta, phi) * (a, b, c) with normals
// of the scaled sphere; model coordinates of the CT volume.
// scale: half the CT volume's longest extent, mm.
void writeSurface(const fs::path& path, const std::string& name, const double semi[3], double folds,
                  double scale = 96.0, double centreZ = 0.0)
{
    const int stacks = 16, slices = 24;
    const double pi = 3.14159265358979323846;
    std::ostringstream o;
    o.imbue(std::locale::classic());
    o << "# " << name << " surface of the Lumo sample study (model coordinates)\n";
    o << "o " << name << "\n";
    // Poles first, then the rings.
    auto vertex = [&](double theta, double phi) {
        const double bump = 1.0 + folds * std::sin(6.0 * theta) * std::sin(8.0 * phi);
        const double ux = std::sin(theta) * std::cos(phi), uy = std::sin(theta) * std::sin(phi), uz = std::cos(theta);
        o << "v " << bump * semi[0] * ux / scale << " " << bump * semi[1] * uy / scale << " "
          << (bump * semi[2] * uz + centreZ) / scale << "\n";
        double n[3] = { ux / semi[0], uy / semi[1], uz / semi[2] };
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        o << "vn " << n[0] / len << " " << n[1] / len << " " << n[2] / len << "\n";
    };
    vertex(0.0, 0.0);
    for (int i = 1; i < stacks; ++i)
        for (int j = 0; j < slices; ++j)
            vertex(pi * i / stacks, 2.0 * pi * j / slices);
    vertex(pi, 0.0);
    const int south = 2 + (stacks - 1) * slices;
    auto ring = [&](int i, int j) { return 2 + (i - 1) * slices + (j % slices); };
    auto face = [&](int a, int b, int c) { o << "f " << a << "//" << a << " " << b << "//" << b << " " << c << "//" << c << "\n"; };
    for (int j = 0; j < slices; ++j)
        face(1, ring(1, j), ring(1, j + 1));
    for (int i = 1; i < stacks - 1; ++i)
        for (int j = 0; j < slices; ++j) {
            face(ring(i, j), ring(i + 1, j), ring(i + 1, j + 1));
            face(ring(i, j), ring(i + 1, j + 1), ring(i, j + 1));
        }
    for (int j = 0; j < slices; ++j)
        face(ring(stacks - 1, j), south, ring(stacks - 1, j + 1));

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << o.str();
    if (!out)
        throw std::runtime_error("lumoSampleStudy::write -> Cannot write " + path.string());
}


// The realistic phantom: a head of 1 mm voxels with scalp, fat, a skull of
// two tables round the diploe, a CSF gap, folded grey matter over white
// matter and two lateral ventricles.
enum class Tissue { Air, Scalp, Fat, Cortical, Diploe, Csf, Grey, White, Ventricle };

// Outer surface of the head, mm, an ellipsoid centred kRealHeadCentre above
// the volume's centre: it lies whole inside both volumes (CT 256 x 256 x 180,
// MR 176 x 256 x 256 mm) with air on every side.
const double kRealHead[3] = { 74.0, 94.0, 74.0 };
const double kRealHeadCentre = 12.0;
// A short neck stub below it: an elliptic cylinder of soft tissue (semi-axes
// in x and y, centre in y) ending kNeckEnd above the volume's bottom.
const double kNeck[2] = { 36.0, 42.0 };
const double kNeckCentreY = 8.0;
const double kNeckEnd = -80.0;

// Normalised ellipsoid radius of p for semi-axes a, and depth below that
// surface in mm (approximately, along the mean semi-axis).
double ellipsoidRadius(double x, double y, double z, const double a[3])
{
    return std::sqrt((x / a[0]) * (x / a[0]) + (y / a[1]) * (y / a[1]) + (z / a[2]) * (z / a[2]));
}

Tissue realisticTissueAt(double x, double y, double worldZ)
{
    // Head coordinates: the origin at the head's centre.
    const double z = worldZ - kRealHeadCentre;
    const double mean = (kRealHead[0] + kRealHead[1] + kRealHead[2]) / 3.0;
    const double r = ellipsoidRadius(x, y, z, kRealHead);
    if (r > 1.0) {
        // The neck stub under the skull base, cut off flat.
        const double nx = x / kNeck[0], ny = (y - kNeckCentreY) / kNeck[1];
        if (z < 0.0 && worldZ >= kNeckEnd && nx * nx + ny * ny <= 1.0)
            return Tissue::Scalp;
        return Tissue::Air;
    }
    // Every layer goes all round the head: the skull base closes it below.
    const double depth = (1.0 - r) * mean;
    if (depth < 4.0)
        return Tissue::Scalp;
    if (depth < 6.0)
        return Tissue::Fat;
    if (depth < 8.0)
        return Tissue::Cortical;
    if (depth < 11.5)
        return Tissue::Diploe;
    if (depth < 13.5)
        return Tissue::Cortical;
    if (depth < 15.5)
        return Tissue::Csf;

    // Lateral ventricles: two bent ellipsoids beside the midline, and the
    // thin third ventricle between them.
    for (double side : { -1.0, 1.0 }) {
        const double vx = x - side * (9.0 + 0.08 * (y + 10.0));
        const double vy = y + 8.0;
        const double vz = z - 14.0 + 0.002 * vy * vy;
        const double v[3] = { 5.0 + 0.03 * std::fabs(vy), 30.0, 8.0 };
        if (ellipsoidRadius(vx, vy, vz, v) < 1.0)
            return Tissue::Ventricle;
    }
    const double third[3] = { 1.6, 13.0, 9.0 };
    if (ellipsoidRadius(x, y + 5.0, z - 2.0, third) < 1.0)
        return Tissue::Ventricle;

    // Sulci: a folded band of grey matter 3-6 mm deep under the CSF.
    const double folds = std::sin(0.35 * x + 0.9 * std::sin(0.11 * y)) * std::sin(0.3 * y + 0.7 * std::sin(0.13 * z)) *
                         std::sin(0.33 * z + 0.8 * std::sin(0.12 * x));
    const double greyDepth = 15.5 + 4.5 + 3.0 * folds;
    if (depth < greyDepth) {
        if (folds > 0.55 && depth < 15.5 + 6.0 * (folds - 0.55) / 0.45)
            return Tissue::Csf;
        return Tissue::Grey;
    }
    // Deep grey nuclei beside the third ventricle.
    for (double side : { -1.0, 1.0 }) {
        const double n[3] = { 9.0, 14.0, 10.0 };
        if (ellipsoidRadius(x - side * 16.0, y + 2.0, z - 2.0, n) < 1.0)
            return Tissue::Grey;
    }
    return Tissue::White;
}

// Small deterministic noise, -n .. n, so that the images do not look drawn.
int noise(int i, int j, int k, int n)
{
    uint32_t h = static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u ^
                 static_cast<uint32_t>(k) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<int>(h % static_cast<uint32_t>(2 * n + 1)) - n;
}

int realisticCt(Tissue t)
{
    switch (t) {
    case Tissue::Scalp: return 45;
    case Tissue::Fat: return -95;
    case Tissue::Cortical: return 1450;
    case Tissue::Diploe: return 650;
    case Tissue::Csf: return 8;
    case Tissue::Grey: return 40;
    case Tissue::White: return 27;
    case Tissue::Ventricle: return 5;
    default: return -1000;
    }
}

// T1-like contrast: fat and white matter bright, CSF and bone dark.
int realisticMr(Tissue t)
{
    switch (t) {
    case Tissue::Scalp: return 520;
    case Tissue::Fat: return 900;
    case Tissue::Cortical: return 40;
    case Tissue::Diploe: return 560;
    case Tissue::Csf: return 120;
    case Tissue::Grey: return 430;
    case Tissue::White: return 640;
    case Tissue::Ventricle: return 100;
    default: return 0;
    }
}

void writeRealisticCT(const fs::path& folder)
{
    const int n = 256, slices = 180;
    fs::create_directories(folder);
    for (int k = 0; k < slices; ++k) {
        fixtures::DicomImageSpec s = commonSpec("CT", kCTSeriesUID);
        s.rows = static_cast<uint16_t>(n);
        s.cols = static_cast<uint16_t>(n);
        s.imageType = std::string("ORIGINAL\\PRIMARY\\AXIAL");
        s.seriesDescription = std::string("CT head phantom");
        s.orientation = std::array<double, 6>{ 1, 0, 0, 0, 1, 0 };
        s.pixelSpacing = std::array<double, 2>{ 1.0, 1.0 };
        s.sliceThickness = 1.0;
        const double z = -0.5 * slices + k + 0.5;
        s.position = std::array<double, 3>{ -0.5 * n + 0.5, -0.5 * n + 0.5, z };
        s.sliceLocation = z;
        s.instanceNumber = k + 1;
        s.rescaleIntercept = std::string("-1024");
        s.rescaleSlope = std::string("1");
        s.pixels.resize(static_cast<size_t>(n) * n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const double x = (*s.position)[0] + i, y = (*s.position)[1] + j;
                const Tissue t = realisticTissueAt(x, y, z);
                const int hu = realisticCt(t) + (t == Tissue::Air ? 0 : noise(i, j, k, 2));
                s.pixels[static_cast<size_t>(j) * n + i] = static_cast<uint16_t>(std::max(0, hu + 1024));
            }
        char name[32];
        std::snprintf(name, sizeof name, "ct%04d.dcm", k + 1);
        fixtures::writeSeries(folder.string(), { s }, { name });
    }
}

void writeRealisticMR(const fs::path& folder)
{
    // Sagittal as the small study's MR: columns along +y, rows down -z,
    // slices along x.
    const int n = 256, slices = 176;
    fs::create_directories(folder);
    for (int k = 0; k < slices; ++k) {
        fixtures::DicomImageSpec s = commonSpec("MR", kMRSeriesUID);
        s.rows = static_cast<uint16_t>(n);
        s.cols = static_cast<uint16_t>(n);
        s.imageType = std::string("ORIGINAL\\PRIMARY\\M\\ND");
        s.seriesDescription = std::string("MR head phantom, sagittal");
        s.orientation = std::array<double, 6>{ 0, 1, 0, 0, 0, -1 };
        s.pixelSpacing = std::array<double, 2>{ 1.0, 1.0 };
        s.sliceThickness = 1.0;
        const double x = -0.5 * slices + k + 0.5;
        const double y0 = -0.5 * n + 0.5, z0 = 0.5 * n - 0.5;
        s.position = std::array<double, 3>{ x, y0, z0 };
        s.sliceLocation = x;
        s.instanceNumber = k + 1;
        s.pixels.resize(static_cast<size_t>(n) * n);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                const Tissue t = realisticTissueAt(x, y0 + c, z0 - r);
                const int v = realisticMr(t) + (t == Tissue::Air ? 0 : noise(k, c, r, 8));
                s.pixels[static_cast<size_t>(r) * n + c] = static_cast<uint16_t>(std::max(0, v));
            }
        char name[32];
        std::snprintf(name, sizeof name, "mr%04d.dcm", k + 1);
        fixtures::writeSeries(folder.string(), { s }, { name });
    }
}

} // namespace

int realisticCtValueAt(double x, double y, double z)
{
    return realisticCt(realisticTissueAt(x, y, z));
}

int realisticMrValueAt(double x, double y, double z)
{
    return realisticMr(realisticTissueAt(x, y, z));
}

int ctValueAt(double x, double y, double z)
{
    switch (regionAt(x, y, z)) {
    case 1: return 40;
    case 2: return 700;
    case 3: return 1500;
    case 4: return 300;
    default: return -1000;
    }
}

int mrValueAt(double x, double y, double z)
{
    switch (regionAt(x, y, z)) {
    case 1: {
        // Brighter towards the centre, so that the tissue shows some shading.
        const double r = std::sqrt((x / kHead[0]) * (x / kHead[0]) + (y / kHead[1]) * (y / kHead[1]) +
                                   (z / kHead[2]) * (z / kHead[2]));
        return 450 + static_cast<int>(250.0 * (1.0 - r / kShell));
    }
    case 2: return 150;
    case 3: return 1000;
    case 4: return 300;
    default: return 0;
    }
}

std::vector<std::string> write(const std::string& folder, Detail detail)
{
    const fs::path root(folder);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (!fs::is_directory(root))
        throw std::runtime_error("lumoSampleStudy::write -> Cannot create the folder " + folder);
    const bool realistic = detail == Detail::Realistic;
    std::vector<std::string> written;
    if (!present(root / "CT")) {
        if (realistic)
            writeRealisticCT(root / "CT");
        else
            writeCT(root / "CT");
        written.push_back("CT");
    }
    if (!present(root / "MR")) {
        if (realistic)
            writeRealisticMR(root / "MR");
        else
            writeMR(root / "MR");
        written.push_back("MR");
    }
    const double* semi = realistic ? kRealHead : kHead;
    const double scale = realistic ? 128.0 : 96.0;
    const double centreZ = realistic ? kRealHeadCentre : 0.0;
    // The realistic head's surface lies on its skin; the phantom's a little
    // outside its shell.
    const double headGrow = realistic ? 1.0 : 1.03;
    const double head[3] = { semi[0] * headGrow, semi[1] * headGrow, semi[2] * headGrow };
    const double cortexShrink = realistic ? 0.82 : 0.8;
    const double cortex[3] = { semi[0] * cortexShrink, semi[1] * cortexShrink, semi[2] * cortexShrink };
    auto writeHead = [&](const fs::path& path) { writeSurface(path, "head", head, 0.0, scale, centreZ); };
    auto writeCortex = [&](const fs::path& path) { writeSurface(path, "cortex", cortex, 0.04, scale, centreZ); };
    if (!present(root / "head.obj")) {
        writeHead(root / "head.obj");
        written.push_back("head.obj");
    }
    if (!present(root / "cortex.obj")) {
        writeCortex(root / "cortex.obj");
        written.push_back("cortex.obj");
    }
    // The marker dialog reads the surfaces from the folder that is opened:
    // the CT folder holds them too (written with it, or when missing there).
    const bool ctWritten = !written.empty() && written.front() == "CT";
    if (!present(root / "CT" / "head.obj")) {
        writeHead(root / "CT" / "head.obj");
        if (!ctWritten)
            written.push_back("CT/head.obj");
    }
    if (!present(root / "CT" / "cortex.obj")) {
        writeCortex(root / "CT" / "cortex.obj");
        if (!ctWritten)
            written.push_back("CT/cortex.obj");
    }
    return written;
}

} // namespace lumoSampleStudy
