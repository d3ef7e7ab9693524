/*
 * Feeds the OBJ and MTL readers broken, degenerate, random and oversized input. The tests check
 * that a load ends, that an error is told on one stderr line, and that what the loader keeps has
 * indices within its vertex lists. loadFile is the usual way in; triangulateVertices and
 * loadMaterials are also called directly to reach cases it would not pass on. Both output streams
 * are captured where messages are compared, so progress text on stdout cannot mix with errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "objTestFiles.h"
#include "primitives/lumoObjLoader.h"
#include "tests/support/lumoHostileFiles.h"

namespace
{
const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// Also meant for loaders whose load failed, since meshes closed before the error may be kept.
// Indices of a mesh count within that mesh, while loadedIndices counts within loadedVertices, so
// each is held against its own list.
void expectSoundIndices(const ObjLoader& loader)
{
    for (const ObjMesh& mesh : loader.loadedMeshes) {
        EXPECT_EQ(mesh.indices.size() % 3, 0u);
        EXPECT_EQ(mesh.triangles.size() * 3, mesh.indices.size());
        for (uint32_t i : mesh.indices)
            EXPECT_LT(i, mesh.vertices.size());
    }
    for (uint32_t i : loader.loadedIndices)
        EXPECT_LT(i, loader.loadedVertices.size());
}
}

TEST(ObjFaults, MalformedInputGivesOneErrorLineAndFalse)
{
    struct FaultCase
    {
        const char* label;
        std::string obj;
        int line;
    };
    const FaultCase cases[] = {
        {"face index 0", kTriangle + "f 0 1 2\n", 4},
        {"face index beyond the positions", kTriangle + "f 1 2 4\n", 4},
        {"negative index beyond the positions", kTriangle + "f -4 1 2\n", 4},
        {"face before any position", "f 1 2 3\n", 1},
        {"texture coordinate beyond", kTriangle + "vt 0 0\nf 1/2 2/1 3/1\n", 5},
        {"normal beyond", kTriangle + "vn 0 0 1\nf 1//2 2//1 3//1\n", 5},
        {"texture coordinate without any", kTriangle + "f 1/1/1 2/1/1 3/1/1\n", 4},
        {"face index out of int range", kTriangle + "f 99999999999 1 2\n", 4},
        {"face index not a number", kTriangle + "f x 2 3\n", 4},
        {"empty position part", kTriangle + "f /1 2 3\n", 4},
        {"texture index not a number", kTriangle + "vt 0 0\nf 1/x 2/1 3/1\n", 5},
        {"short v line", "v 1 2\n", 1},
        {"short vt line", kTriangle + "vt 1\n", 4},
        {"short vn line", kTriangle + "vn 1 2\n", 4},
        {"v without numbers", "v\n", 1},
        {"number that does not parse", "v abc 0 0\n", 1},
        {"doubled blank in a v line", "v 1  2 3\n", 1},
        {"NaN position", "v nan 0 0\n", 1},
        {"infinite position", "v 0 inf 0\n", 1},
        {"float out of range", "v 1e39 0 0\n", 1},
        {"float too small", kTriangle + "vt 1e-50 0\n", 4},
        {"error after a closed mesh", "o A\n" + kTriangle + "f 1 2 3\no B\nv 1 x 2\n", 7},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = writeScratchFile("fault.obj", c.obj);
        ObjLoader loader;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = loader.loadFile(path);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_EQ(countLines(err), 1) << err;
        // The line number is part of the compared prefix; the wording after it is left open.
        const std::string prefix = "Error reading OBJ file '" + path + "', line " + std::to_string(c.line) + ": ";
        EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
        // The console's progress line is finished before the error.
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n');
        expectSoundIndices(loader);
    }
}

TEST(ObjFaults, NonFiniteOrDegeneratePolygonsEndTheTriangulation)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The corners go straight to triangulateVertices because loadFile refuses nan and inf in a v
    // line, so such values could not get there through a file.
    auto polygon = [](std::vector<glm::vec3> points) {
        std::vector<ObjVertex> vertices;
        for (const glm::vec3& p : points)
            vertices.push_back(ObjVertex{p, glm::vec2(0), glm::vec3(0)});
        return vertices;
    };
    const std::vector<std::vector<ObjVertex>> polygons = {
        polygon({{0, 0, 0}, {1, 0, 0}, {nan, 1, 0}, {1, 2, 0}, {0, 1, 0}}),
        polygon({{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}}),
        polygon({{0, 0, 0}, {inf, 0, 0}, {1, 1, 0}, {0, inf, 0}, {-1, 0, 0}}),
        polygon({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}),
        polygon({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}),
        polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}),
    };
    ObjLoader loader;
    for (std::size_t k = 0; k < polygons.size(); ++k) {
        SCOPED_TRACE(k);
        std::vector<uint32_t> indices;
        loader.triangulateVertices(indices, polygons[k]);
        EXPECT_EQ(indices.size() % 3, 0u);
        // Cutting a polygon of n corners gives at most n - 2 triangles: five corners allow 9
        // indices and six allow 12. Fewer are accepted, as a degenerate polygon may end the work
        // early.
        EXPECT_LE(indices.size(), 3 * (polygons[k].size() - 2));
        for (uint32_t i : indices)
            EXPECT_LT(i, polygons[k].size());
    }
}

TEST(ObjFaults, RepeatedPositionsKeepIndicesInTriples)
{
    // The faces return to their first corner, repeat a corner later on, and use a single position
    // four times. How many triangles come out is left open; only the consistency of the lists is
    // checked.
    const std::string path = writeScratchFile("repeat.obj", kTriangle + "v 1 1 0\nf 1 2 3 1\nf 1 2 4 3 2\nf 2 2 2 2\n");
    ObjLoader loader;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(loader.loadFile(path));
    testing::internal::GetCapturedStdout();
    expectSoundIndices(loader);
}

namespace
{
int countWarnings(const std::string& err)
{
    int n = 0;
    for (std::size_t at = err.find("lies outside the OBJ file's folder"); at != std::string::npos;
         at = err.find("lies outside the OBJ file's folder", at + 1))
        ++n;
    return n;
}
}

// Random lines made of OBJ words and numbers: every load ends, and whatever
// it keeps is consistent.
TEST(ObjFaults, RandomTextNeverReadsOutOfBounds)
{
    const char* words[] = {"v", "vt", "vn", "f", "o", "g", "gx", "usemtl", "mtllib", "s", "#", ""};
    const char* pieces[] = {"0",   "1",    "-1",  "2",   "3",     "-2", "1.5", "abc", "",     "nan", "1e39",
                            "0.25", "7",   "//",  "/",   "1/2/3", "-1//2", "3/", "/1", "1/1/1/1", "2/-1", "x.mtl"};
    uint32_t state = 12345u;
    // A linear congruential generator with a fixed start, so each run makes the same texts. The
    // unsigned product wraps by definition, and the shift drops the low bits, which repeat after
    // short periods. The result lies in 0 to n - 1, so n must not be 0.
    auto random = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    for (int file = 0; file < 300; ++file) {
        std::string text;
        const uint32_t lines = 1 + random(25);
        for (uint32_t l = 0; l < lines; ++l) {
            text += words[random(sizeof(words) / sizeof(words[0]))];
            const uint32_t count = random(7);
            for (uint32_t p = 0; p < count; ++p) {
                text += random(5) == 0 ? "  " : " ";
                text += pieces[random(sizeof(pieces) / sizeof(pieces[0]))];
            }
            text += random(4) == 0 ? "\r\n" : "\n";
        }
        SCOPED_TRACE(text);
        const std::string path = writeScratchFile("random.obj", text);
        ObjLoader loader;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = loader.loadFile(path);
        const std::string err = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        // Warnings (a library outside the folder) leave the load going; an
        // error ends it with one line.
        std::size_t errors = 0;
        for (std::size_t at = err.find("Error reading OBJ file"); at != std::string::npos;
             at = err.find("Error reading OBJ file", at + 1))
            ++errors;
        EXPECT_LE(errors, 1u) << err;
        // Each line on stderr has to be either the one error or a folder warning, so a message of
        // any other kind makes the counts differ.
        EXPECT_EQ(countLines(err), static_cast<int>(errors) + countWarnings(err)) << err;
        // Only this direction is checked, since a file that yields no mesh also returns false.
        if (errors > 0) {
            EXPECT_FALSE(ok);
        }
        expectSoundIndices(loader);
    }
}

// Huge, endless-line and garbage files as OBJ and MTL files: a file beyond
// the size bound is refused before anything is read (the loader keeps what
// it had), a line beyond the line bound ends the load, and each says which
// bound it broke on one error line.
TEST(ObjFaults, HostileFilesAreRefusedWithTheBoundTheyBreak)
{
    typedef lumoTest::HostileFile F;
    struct Expected {
        bool result;
        const char* error;  // the error line after the file's name; null: none
    };
    // RandomBytes has no entry here, and the loop looks for that before it calls at(), which would
    // throw for a missing kind.
    const std::map<F::Kind, Expected> obj = {
        {F::SparseNoLineFeed, {false, "The file is too large: 1.2 GB; the limit is 128 MB."}},
        {F::GiantLine, {false, "Line 1 is longer than 1048576 characters."}},
        {F::ThreeGigabytes, {false, "The file is too large: 3 GB; the limit is 128 MB."}},
    };
    const std::map<F::Kind, Expected> mtl = {
        {F::SparseNoLineFeed, {false, "The file is too large: 1.2 GB; the limit is 16 MB."}},
        {F::GiantLine, {false, "Line 1 is longer than 65536 characters."}},
        {F::RandomBytes, {true, nullptr}},
        {F::ThreeGigabytes, {false, "The file is too large: 3 GB; the limit is 16 MB."}},
    };
    // A good file is loaded first in each round, so there is a mesh whose survival can be checked
    // after the refusal.
    const std::string triangle = writeScratchFile("kept.obj", kTriangle + "f 1 2 3\n");
    for (const char* suffix : {".obj", ".mtl"}) {
        const bool isObj = std::string(suffix) == ".obj";
        for (const F& f : lumoTest::makeHostileFiles(scratchFolder() + "/hostile", suffix, 2 * 1024 * 1024)) {
            SCOPED_TRACE(std::string(f.name) + suffix);
            ObjLoader loader;
            testing::internal::CaptureStdout();
            ASSERT_TRUE(loader.loadFile(triangle));
            const std::size_t materials = loader.loadedMaterials.size();
            // The capture starts after the good load, so err holds only what the hostile file
            // caused.
            testing::internal::CaptureStderr();
            const bool ok = isObj ? loader.loadFile(f.path) : loader.loadMaterials(f.path);
            const std::string err = testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();
            expectSoundIndices(loader);
            const auto& table = isObj ? obj : mtl;
            if (table.count(f.kind) == 0) {
                // Random bytes read as an OBJ file: whatever it is, no crash.
                EXPECT_FALSE(ok);
                continue;
            }
            const Expected& e = table.at(f.kind);
            EXPECT_EQ(ok, e.result);
            if (e.error == nullptr) {
                EXPECT_EQ(err, "");
                continue;
            }
            EXPECT_EQ(err, std::string("Error reading ") + (isObj ? "OBJ" : "MTL") + " file '" + f.path +
                               "': " + e.error + "\n");
            // The size is refused before anything is read, so the earlier mesh must still be
            // there. An overlong line is found only once reading has begun, and for it the mesh is
            // not checked.
            if (f.kind != F::GiantLine) {
                ASSERT_EQ(loader.loadedMeshes.size(), 1u);
                EXPECT_EQ(loader.loadedMeshes[0].triangles.size(), 1u);
            }
            EXPECT_EQ(loader.loadedMaterials.size(), materials);
        }
    }
}
