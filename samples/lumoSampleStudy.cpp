#include "samples/lumoSampleStudy.h"

#include "tests/fixtures/DicomFixtureBuilder.h"

#include <cmath>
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
void writeSurface(const fs::path& path, const std::string& name, const double semi[3], double folds)
{
    const int stacks = 16, slices = 24;
    const double scale = 96.0; // half the CT volume's longest extent, mm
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
          << bump * semi[2] * uz / scale << "\n";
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

} // namespace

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

std::vector<std::string> write(const std::string& folder)
{
    const fs::path root(folder);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (!fs::is_directory(root))
        throw std::runtime_error("lumoSampleStudy::write -> Cannot create the folder " + folder);
    std::vector<std::string> written;
    if (!present(root / "CT")) {
        writeCT(root / "CT");
        written.push_back("CT");
    }
    if (!present(root / "MR")) {
        writeMR(root / "MR");
        written.push_back("MR");
    }
    const double head[3] = { kHead[0] * 1.03, kHead[1] * 1.03, kHead[2] * 1.03 };
    if (!present(root / "head.obj")) {
        writeSurface(root / "head.obj", "head", head, 0.0);
        written.push_back("head.obj");
    }
    const double cortex[3] = { kHead[0] * 0.8, kHead[1] * 0.8, kHead[2] * 0.8 };
    if (!present(root / "cortex.obj")) {
        writeSurface(root / "cortex.obj", "cortex", cortex, 0.04);
        written.push_back("cortex.obj");
    }
    // The marker dialog reads the surfaces from the folder that is opened:
    // the CT folder holds them too (written with it, or when missing there).
    const bool ctWritten = !written.empty() && written.front() == "CT";
    if (!present(root / "CT" / "head.obj")) {
        writeSurface(root / "CT" / "head.obj", "head", head, 0.0);
        if (!ctWritten)
            written.push_back("CT/head.obj");
    }
    if (!present(root / "CT" / "cortex.obj")) {
        writeSurface(root / "CT" / "cortex.obj", "cortex", cortex, 0.04);
        if (!ctWritten)
            written.push_back("CT/cortex.obj");
    }
    return written;
}

} // namespace lumoSampleStudy
