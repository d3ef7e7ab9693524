// Start-up mesh self-test: "e1Out.txt" and the console lines, with and
// without "cabeca.obj".
#include "app/lumoMeshSelfTest.h"
#include "primitives/lumoObjLoader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Takes LUMO_TEST_TMP as the base when it is set and not empty, otherwise the system's temporary
// folder. The named folder is emptied on every call, so callers may reuse a name but must not
// expect files from an earlier call to survive.
std::string scratch(const std::string& name)
{
    const char* env = std::getenv("LUMO_TEST_TMP");
    fs::path dir = fs::path(env && *env ? env : fs::temp_directory_path().string()) / name;
    // Leftovers would change results: a "cabeca.obj" from an earlier run would make the "no mesh
    // file" case load, and creating a symbolic link fails where one already stands. A link found
    // here is removed itself; its target is not followed.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

void write(const std::string& path, const std::string& text)
{
    // Binary mode keeps the "\r\n" line ends of the OBJ text as they are. The temporary stream
    // closes at the end of this statement, so the file is complete when the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a comparison
// with empty text cannot tell the two apart.
std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* const kFailureLine = "Failed to Load File. May have failed to find it or it was not an .obj file.\n";

// One triangle in the z = 0 plane under the test point, with a material.
const char* const kTriangleObj = "mtllib cabeca.mtl\r\n"
                                 "o tri\r\n"
                                 "v 0 0 0\r\n"
                                 "v 1 0 0\r\n"
                                 "v 0 1 0.0000001\r\n"
                                 "vt 0 0\r\nvt 1 0\r\nvt 0.5 1\r\n"
                                 "vn 0 0 1\r\n"
                                 "usemtl skin\r\n"
                                 "f 1/1/1 2/2/1 3/3/1\r\n";
// The maps have different file names and most numbers differ, so a value reported under the wrong
// label shows up in the comparison with kTriangleReport.
const char* const kTriangleMtl = "newmtl skin\n"
                                 "Ka 0.1 0.2 0.3\nKd 0.5 0.25 0.125\nKs 1 1 1\n"
                                 "Ns 10\nNi 1.5\nd 0.5\nillum 2\n"
                                 "map_Ka a.bmp\nmap_Kd d.bmp\nmap_Ks s.bmp\nmap_Ns n.bmp\nmap_d alpha.bmp\n"
                                 "map_bump bump.bmp\n";

// Numbers here are in the stream's short form: the z of 0.0000001 appears as 1e-07, while the
// console's vec3 form rounds it to 0.000000. The text stops after the closest point heading; the
// case appends the point itself.
const char* const kTriangleReport = "Mesh 0: tri\n"
                                    "Vertices:\n"
                                    "V0: P(0, 0, 0) N(0, 0, 1) TC(0, 0)\n"
                                    "V1: P(1, 0, 0) N(0, 0, 1) TC(1, 0)\n"
                                    "V2: P(0, 1, 1e-07) N(0, 0, 1) TC(0.5, 1)\n"
                                    "Indices:\n"
                                    "T0: 0, 1, 2\n"
                                    "Material: skin\n"
                                    "Ambient Color: 0.1, 0.2, 0.3\n"
                                    "Diffuse Color: 0.5, 0.25, 0.125\n"
                                    "Specular Color: 1, 1, 1\n"
                                    "Specular Exponent: 10\n"
                                    "Optical Density: 1.5\n"
                                    "Dissolve: 0.5\n"
                                    "Illumination: 2\n"
                                    "Ambient Texture Map: a.bmp\n"
                                    "Diffuse Texture Map: d.bmp\n"
                                    "Specular Texture Map: s.bmp\n"
                                    "Alpha Texture Map: alpha.bmp\n"
                                    "Bump Map: bump.bmp\n"
                                    "\n"
                                    "***closetPointOn triangle ***\n";

} // namespace

TEST(AppSelfTest, ReportsAsTables)
{
    // One run of the self-test: the input files to create, then the expected return value, report
    // and console lines.
    struct Case {
        const char* name;
        const char* obj;          // null: no "cabeca.obj"
        const char* mtl;          // null: no "cabeca.mtl"
        bool loaded;
        // Left empty, the report is only required to begin with "Mesh 0: "; otherwise it must
        // match in full.
        std::string report;       // expected "e1Out.txt"
        std::vector<std::string> console; // lines expected in the console output, in order
    };
    // The test point is (0.56, 0.03, 0.73). Over the single triangle it drops to (0.56, 0.03, 0),
    // which is inside because 0.56 + 0.03 is below 1. In the pair, the first triangle lies in the
    // plane z = 1, 0.27 away; the second lies in y = 0 and starts at x = 1, about 0.44 away. The
    // pair's expected normal (0, 1, 0) is the file's "vn", not the perpendicular of the first
    // triangle's plane.
    const std::vector<Case> cases = {
        { "no mesh file", nullptr, nullptr, false, kFailureLine, { "loadout is not ok!" } },
        { "not an OBJ file", "garbage \x01\x02\n", nullptr, false, kFailureLine, { "loadout is not ok!" } },
        { "one triangle under the point", kTriangleObj, kTriangleMtl, true,
          std::string(kTriangleReport) + "vec3(0.560000, 0.030000, 0.000000)\n",
          { "loadout is ok!", "size_id: 1", "id triangles shared: 0",
            "vertice_compartido: vec3(0.000000, 0.000000, 0.000000)", "id nearest triangles to point: 0",
            "id nearest triangles to point (using vertex): 0", "", "id near triangle to point: 0", "",
            "id near triangle to point: 0", "Point inside triangle: vec3(0.560000, 0.030000, 0.000000)", "",
            "id near triangle to point: 0", "Point inside triangle: vec3(0.560000, 0.030000, 0.000000)",
            "Normal Vector triangle: vec3(0.000000, 0.000000, 1.000000)",
            "Vertices of the triangle: vec3(0.000000, 0.000000, 0.000000)",
            "Vertices of the triangle: vec3(1.000000, 0.000000, 0.000000)",
            "Vertices of the triangle: vec3(0.000000, 1.000000, 0.000000)" } },
        // Both triangles share the corner nearest to the point; the first
        // lies nearer by its surface.
        { "two triangles sharing the nearest corner",
          "o pair\nv 1 0 1\nv 0 0 1\nv 1 1 1\nv 1 0 0\nv 2 0 0\nvn 0 1 0\n"
          "f 1//1 2//1 3//1\nf 1//1 4//1 5//1\n",
          nullptr, true, "", { "loadout is ok!", "size_id: 2", "id triangles shared: 0", "id triangles shared: 1",
                                "id nearest triangles to point: 0", "id nearest triangles to point: 1",
                                "id nearest triangles to point (using vertex): 0",
                                "id nearest triangles to point (using vertex): 1", "", "id near triangle to point: 0",
                                "", "id near triangle to point: 0",
                                "Point inside triangle: vec3(0.560000, 0.030000, 1.000000)", "",
                                "id near triangle to point: 0",
                                "Point inside triangle: vec3(0.560000, 0.030000, 1.000000)",
                                "Normal Vector triangle: vec3(0.000000, 1.000000, 0.000000)" } },
        // Far from the origin the triple product of the inside test is
        // dominated by rounding and exceeds its tolerance.
        { "inside test fails on a huge triangle", "o big\nv 10000 0 0\nv 0 10000 0\nv 0 0 10000\nf 1 2 3\n", nullptr,
          true, "", { "loadout is ok!", "size_id: 1" } },
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratch("self_test");
        if (c.obj)
            write(dir + "/cabeca.obj", c.obj);
        if (c.mtl)
            write(dir + "/cabeca.mtl", c.mtl);
        // An old report is replaced, never appended to.
        write(dir + "/e1Out.txt", "old report\n");

        // The self-test gets bare file names, so it has to run inside the case's folder. The old
        // folder is restored before the checks, because a failing ASSERT leaves the test at once
        // and would otherwise leave later tests in the wrong place.
        const fs::path previous = fs::current_path();
        fs::current_path(dir);
        ObjLoader loader;
        std::ostringstream console;
        const bool loaded = runMeshSelfTest(loader, "cabeca.obj", "e1Out.txt", console);
        fs::current_path(previous);

        EXPECT_EQ(loaded, c.loaded);
        const std::string report = read(dir + "/e1Out.txt");
        if (!c.report.empty()) {
            EXPECT_EQ(report, c.report);
        } else {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // "starts with" test; the same form is used for the console labels below.
            EXPECT_EQ(report.rfind("Mesh 0: ", 0), 0u) << report;
        }
        if (std::string(c.name).find("huge") != std::string::npos) {
            // When the inside test rejects the projected point, the expected point in the report
            // is the zero vector.
            EXPECT_NE(report.find("***closetPointOn triangle ***\nvec3(0.000000, 0.000000, 0.000000)\n"),
                      std::string::npos)
                << report;
        }

        std::vector<std::string> lines;
        std::istringstream in(console.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // The expected lines form a prefix of the output, except the shared
        // corner texts of the pair, which are checked by their labels.
        ASSERT_GE(lines.size(), c.console.size()) << console.str();
        // Index of the next console line to compare. It moves separately from the expected lines,
        // since some output lines are skipped.
        size_t at = 0;
        for (const std::string& expected : c.console) {
            // Corner lines are skipped only when the expected line is not one itself. In the pair
            // case, any that follow "id triangles shared: 0" are passed over to reach "id
            // triangles shared: 1"; in the single triangle case the corner line is expected and so
            // compared in full.
            while (at < lines.size() && lines[at].rfind("vertice_compartido: ", 0) == 0 &&
                   expected.rfind("vertice_compartido: ", 0) != 0)
                ++at;
            // Skipping can run to the end of the output even though the size check above passed,
            // so the index is checked before it is used. Output after the last expected line is
            // not compared.
            ASSERT_LT(at, lines.size()) << console.str();
            EXPECT_EQ(lines[at], expected) << console.str();
            ++at;
        }
    }
}

TEST(AppSelfTest, ReportFileThatCannotBeWrittenIsLostQuietly)
{
    const std::string dir = scratch("self_test_unwritable");
    // Only the OBJ is written, although it names "cabeca.mtl": a missing material file does not
    // make the load fail.
    write(dir + "/cabeca.obj", kTriangleObj);
    fs::create_directories(dir + "/e1Out.txt"); // a folder in the file's place
    ObjLoader loader;
    std::ostringstream console;
    // The return value tells whether the mesh was loaded, not whether the report was written, so
    // it is true here.
    EXPECT_TRUE(runMeshSelfTest(loader, dir + "/cabeca.obj", dir + "/e1Out.txt", console));
    EXPECT_EQ(console.str().rfind("loadout is ok!\n", 0), 0u);
    EXPECT_TRUE(fs::is_directory(dir + "/e1Out.txt"));
}

// "e1Out.txt" has a fixed name in the working folder: a symbolic link of that
// name is not written through, whether the mesh reads or not; the link's
// target stays as it was and the standard error stream says why.
TEST(AppSelfTest, AReportLinkIsNotWrittenThrough)
{
    // Both outcomes write a report, the mesh listing or the failure line, so the link has to be
    // refused in each.
    for (const bool meshPresent : {true, false}) {
        SCOPED_TRACE(meshPresent ? "cabeca.obj read" : "cabeca.obj missing");
        const std::string dir = scratch("self_test_link");
        if (meshPresent)
            write(dir + "/cabeca.obj", kTriangleObj);
        write(dir + "/elsewhere.txt", "kept\n");
        fs::create_symlink(dir + "/elsewhere.txt", dir + "/e1Out.txt");
        ObjLoader loader;
        std::ostringstream console;
        // Each capture must be ended by GetCapturedStderr before the next begins. Only an EXPECT
        // stands between the two, so a failed check cannot leave the capture open for the next
        // round.
        testing::internal::CaptureStderr();
        EXPECT_EQ(runMeshSelfTest(loader, dir + "/cabeca.obj", dir + "/e1Out.txt", console), meshPresent);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read(dir + "/elsewhere.txt"), "kept\n");
        // The link must also still be a link: replacing it with a regular file would leave the
        // target unchanged too, but would fail here.
        EXPECT_TRUE(fs::is_symlink(dir + "/e1Out.txt"));
        EXPECT_NE(err.find("is a symbolic link and is not written through"), std::string::npos) << err;
    }
}

TEST(AppSelfTest, TextFormOfPoints)
{
    EXPECT_EQ(vec3Text(glm::vec3(0.0f)), "vec3(0.000000, 0.000000, 0.000000)");
    EXPECT_EQ(vec3Text(glm::vec3(0.56f, -0.03f, 1234.5f)), "vec3(0.560000, -0.030000, 1234.500000)");
    // The expected points in the table above depend on this value; changing it means working out
    // their coordinates again.
    EXPECT_EQ(meshSelfTestPoint(), glm::vec3(0.56f, 0.03f, 0.73f));
}
