// The sample study: written once, read back as a CT and an MR volume by the
// data manager, and its two surfaces as closed meshes.
#include "model/lumoAcquisition.h"
#include "primitives/lumoObjLoader.h"
#include "samples/lumoSampleStudy.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/lumoDataManager.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <functional>
#include <filesystem>
#include <map>
#include <utility>

namespace fs = std::filesystem;

TEST(AppSampleStudy, WrittenOnceAndLoadable)
{
    const fs::path dir = fs::path(lumoTest::scratchDir()) / "sample-study";
    fs::remove_all(dir);
    const std::vector<std::string> all = { "CT", "MR", "head.obj", "cortex.obj" };
    EXPECT_EQ(lumoSampleStudy::write(dir.string()), all);
    const auto ctTime = fs::last_write_time(dir / "CT" / "img0000.dcm");
    // Present parts are kept; a missing one is written again.
    fs::remove(dir / "cortex.obj");
    EXPECT_EQ(lumoSampleStudy::write(dir.string()), std::vector<std::string>{ "cortex.obj" });
    EXPECT_TRUE(lumoSampleStudy::write(dir.string()).empty());
    // The opened CT folder holds the surfaces too.
    fs::remove(dir / "CT" / "head.obj");
    EXPECT_EQ(lumoSampleStudy::write(dir.string()), std::vector<std::string>{ "CT/head.obj" });
    EXPECT_TRUE(fs::is_regular_file(dir / "CT" / "cortex.obj"));
    EXPECT_EQ(fs::last_write_time(dir / "CT" / "img0000.dcm"), ctTime);

    ASSERT_TRUE(lumoTest::makeCurrent());
    lumoDataManager* m = lumoDataManager::getInstance();
    const struct {
        const char* folder;
        int type;
        size_t voxels;
    } volumes[] = { { "CT", CT_ACQUISITION, 32u * 32u * 24u }, { "MR", MRI_T1_T2_ACQUISITION, 32u * 32u * 20u } };
    for (const auto& v : volumes) {
        SCOPED_TRACE(v.folder);
        const int index = m->getDataSetCount();
        ASSERT_TRUE(m->loadVolume((dir / v.folder).string()));
        auto* a = dynamic_cast<lumoAcquisition*>(m->getDataSet(index)->getAcquisition());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->getAcquisitionType(), v.type);
        EXPECT_EQ(size_t(a->getDimensions(0)) * a->getDimensions(1) * a->getDimensions(2), v.voxels);
        EXPECT_EQ(a->getPatientID(), "SAMPLE01");
        EXPECT_EQ(m->getDataSet(index)->getRenderers().size(), 4);
        // Several tissues: the volume is not flat.
        const unsigned short* w = a->getImageBuffer();
        std::vector<unsigned short> values(w, w + v.voxels);
        std::sort(values.begin(), values.end());
        EXPECT_GE(std::unique(values.begin(), values.end()) - values.begin(), 4);
    }

    // Closed surfaces: every edge is shared by exactly two triangles; the
    // cortex lies inside the head, both within the model cube.
    float extent[2] = { 0, 0 };
    int n = 0;
    for (const char* name : { "head.obj", "cortex.obj" }) {
        SCOPED_TRACE(name);
        ObjLoader loader;
        ASSERT_TRUE(loader.loadFile((dir / name).string()));
        ASSERT_EQ(loader.loadedMeshes.size(), 1u);
        const ObjMesh& mesh = loader.loadedMeshes[0];
        ASSERT_FALSE(mesh.triangles.empty());
        std::map<std::pair<std::array<float, 3>, std::array<float, 3>>, int> edges;
        for (const ObjTriangle& t : mesh.triangles)
            for (int e = 0; e < 3; ++e) {
                const glm::vec3 a = t.positions[e], b = t.positions[(e + 1) % 3];
                std::array<float, 3> pa{ a.x, a.y, a.z }, pb{ b.x, b.y, b.z };
                if (pb < pa)
                    std::swap(pa, pb);
                ++edges[{ pa, pb }];
            }
        for (const auto& e : edges)
            ASSERT_EQ(e.second, 2);
        for (const ObjVertex& v : mesh.vertices) {
            ASSERT_LE(std::fabs(v.position.x), 1.0f);
            ASSERT_LE(std::fabs(v.position.y), 1.0f);
            ASSERT_LE(std::fabs(v.position.z), 1.0f);
            extent[n] = std::max(extent[n], std::fabs(v.position.y));
        }
        ++n;
    }
    EXPECT_LT(extent[1], extent[0]);
}

TEST(AppSampleStudy, PhantomValues)
{
    const struct {
        double x, y, z;
        int hu;
    } points[] = { { 0, 0, 0, 40 }, { 90, 90, 80, -1000 }, { 25, -20, 10, 1500 }, { -30, 25, 0, 300 },
                   { 0, 0, 68, 700 } };
    for (const auto& p : points)
        EXPECT_EQ(lumoSampleStudy::ctValueAt(p.x, p.y, p.z), p.hu) << p.x << " " << p.y << " " << p.z;
    EXPECT_EQ(lumoSampleStudy::mrValueAt(0, 0, 0), 700);
    EXPECT_EQ(lumoSampleStudy::mrValueAt(25, -20, 10), 1000);
    EXPECT_EQ(lumoSampleStudy::mrValueAt(90, 90, 80), 0);
}

TEST(AppSampleStudy, RealisticHeadHasItsLayersFromScalpToVentricles)
{
    // Down the vertical axis from the top: scalp, outer table, diploe; deep
    // inside white matter and the ventricles.
    const struct {
        const char* tissue;
        double x, y, z;
        int hu, mr;
    } points[] = {
        { "air", 0, 0, 130, -1000, 0 },    { "scalp", 0, 0, 84, 45, 520 },
        { "outer table", 0, 0, 78.9, 1450, 40 }, { "diploe", 0, 0, 75.8, 650, 560 },
        { "white matter", 30, 20, 52, 27, 640 }, { "lateral ventricle", 12, -8, 26, 5, 100 },
        { "third ventricle", 0, 0, 12, 5, 100 },  { "neck", 0, 8, -75, 45, 520 },
        { "below the neck", 0, 8, -85, -1000, 0 },
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.tissue);
        EXPECT_EQ(lumoSampleStudy::realisticCtValueAt(p.x, p.y, p.z), p.hu);
        EXPECT_EQ(lumoSampleStudy::realisticMrValueAt(p.x, p.y, p.z), p.mr);
    }
}

TEST(AppSampleStudy, RealisticHeadLiesWholeInsideBothVolumes)
{
    // Voxel centres of the two volumes, mm: CT 256 x 256 x 180, MR 176
    // sagittal slices of 256 x 256; the outer two voxels of each face are
    // air in both.
    const struct {
        const char* name;
        int n[3];
        std::function<int(double, double, double)> value;
        int air;
    } volumes[] = {
        { "CT", { 256, 256, 180 }, lumoSampleStudy::realisticCtValueAt, -1000 },
        { "MR", { 176, 256, 256 }, lumoSampleStudy::realisticMrValueAt, 0 },
    };
    for (const auto& v : volumes) {
        SCOPED_TRACE(v.name);
        int notAir = 0;
        auto centre = [&](int axis, int i) { return -0.5 * v.n[axis] + i + 0.5; };
        for (int k = 0; k < v.n[2]; ++k)
            for (int j = 0; j < v.n[1]; ++j)
                for (int i = 0; i < v.n[0]; ++i) {
                    const bool border = std::min({ i, j, k, v.n[0] - 1 - i, v.n[1] - 1 - j, v.n[2] - 1 - k }) < 2;
                    if (border && v.value(centre(0, i), centre(1, j), centre(2, k)) != v.air)
                        ++notAir;
                }
        EXPECT_EQ(notAir, 0);
    }

    // From the middle of the brain every way out crosses the skull's two
    // tables and the scalp before the air (or the neck): no cut shows bone
    // or brain to the air.
    const double pi = 3.14159265358979323846;
    int open = 0;
    for (int a = 0; a <= 12; ++a)
        for (int b = 0; b < 24; ++b) {
            const double theta = pi * a / 12.0, phi = 2.0 * pi * b / 24.0;
            const double d[3] = { std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta) };
            int tables = 0, previous = 0;
            bool scalp = false;
            for (double t = 0.0; t < 200.0; t += 0.25) {
                const int hu = lumoSampleStudy::realisticCtValueAt(t * d[0], t * d[1], 12.0 + t * d[2]);
                if (hu == 1450 && previous != 1450)
                    ++tables;
                if (hu == 45 && tables == 2)
                    scalp = true;
                if (hu == -1000)
                    break;
                previous = hu;
            }
            if (tables != 2 || !scalp)
                ++open;
        }
    EXPECT_EQ(open, 0);
}

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
}
