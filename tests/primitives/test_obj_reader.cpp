/*
 * Checks what the OBJ reader makes of well-formed or merely odd files: how lines become meshes,
 * vertices and triangles, which names and materials the meshes get, and what is printed as
 * progress. Most tests run a table of small texts through a scratch file and a new loader, then
 * compare the public lists. Two tests reuse one loader to show what a later load replaces and what
 * it keeps. The last one calls the line-cutting helpers directly, without a loader.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "objTestFiles.h"
#include "primitives/lumoObjLoader.h"
#include "primitives/lumoObjText.h"

namespace
{
const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
// The corners run around the square in order, so "f 1 2 3 4" is a plain convex quad.
const std::string kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

struct MeshExpectation
{
    std::string name;
    std::size_t vertexCount;
    std::vector<uint32_t> indices;
};

struct ReaderCase
{
    const char* label;
    std::string obj;
    std::vector<MeshExpectation> meshes;
    // Counts the vertex records of the whole load, which can be more than the listed meshes hold.
    // When "f 1 2" ends the file, its two records stay here although their mesh is dropped: 3 + 2
    // = 5.
    std::size_t loadedVertexCount;
};

// Each triangle record repeats the data of its three corners, and corner c of triangle t is found
// through index 3 * t + c. The ASSERT leaves only this helper, and at() throws instead of reading
// outside the list.
void expectTriangleRecordsMatch(const ObjMesh& mesh)
{
    ASSERT_EQ(mesh.triangles.size() * 3, mesh.indices.size());
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        for (int c = 0; c < 3; ++c) {
            const ObjVertex& v = mesh.vertices.at(mesh.indices[3 * t + c]);
            EXPECT_EQ(mesh.triangles[t].positions[c], v.position);
            EXPECT_EQ(mesh.triangles[t].normals[c], v.normal);
            EXPECT_EQ(mesh.triangles[t].texCoords[c], v.texCoord);
        }
    }
}
}

TEST(ObjReader, MeshesSplitsAndTriangulation)
{
    // Each face reference adds its own vertex record, so "f 3 2 1" also gives indices 0, 1, 2 and
    // nothing is shared between faces. A polygon loses its first remaining corner each time: the
    // quad gives 0 1 3, then 1 2 3. When usemtl splits an object, the part closed first is named
    // A_2 and the part still open at the end keeps A. Records of a face too short to triangulate
    // stay in the open mesh, so the next face starts at index 2.
    const ReaderCase cases[] = {
        {"triangle", kTriangle + "f 1 2 3\n", {{"", 3, {0, 1, 2}}}, 3},
        {"negative indices", kTriangle + "f -3 -2 -1\n", {{"", 3, {0, 1, 2}}}, 3},
        {"quad", kSquare + "f 1 2 3 4\n", {{"", 4, {0, 1, 3, 1, 2, 3}}}, 4},
        {"convex pentagon",
         "v 1 0 0\nv 0.309 0.951 0\nv -0.809 0.588 0\nv -0.809 -0.588 0\nv 0.309 -0.951 0\nf 1 2 3 4 5\n",
         {{"", 5, {0, 1, 4, 1, 2, 4, 2, 3, 4}}},
         5},
        {"convex hexagon",
         "v 2 0 0\nv 1 1.7 0\nv -1 1.7 0\nv -2 0 0\nv -1 -1.7 0\nv 1 -1.7 0\nf 1 2 3 4 5 6\n",
         {{"", 6, {0, 1, 5, 1, 2, 5, 2, 3, 5, 3, 4, 5}}},
         6},
        {"usemtl splits", "o A\n" + kTriangle + "f 1 2 3\nusemtl m2\nf 1 2 3\n", {{"A_2", 3, {0, 1, 2}}, {"A", 3, {0, 1, 2}}}, 6},
        {"two objects", "o A\n" + kTriangle + "f 1 2 3\no B\nf 3 2 1\n", {{"A", 3, {0, 1, 2}}, {"B", 3, {0, 1, 2}}}, 6},
        {"empty g name", "g\n" + kTriangle + "f 1 2 3\n", {{"", 3, {0, 1, 2}}}, 3},
        {"gx names unnamed", "gx\n" + kTriangle + "f 1 2 3\n", {{"unnamed", 3, {0, 1, 2}}}, 3},
        {"gx after content takes its tail", "g a\n" + kTriangle + "f 1 2 3\ngx b\nf 1 2 3\n",
         {{"a", 3, {0, 1, 2}}, {"b", 3, {0, 1, 2}}}, 6},
        {"empty object renamed", "o A\no B\n" + kTriangle + "f 1 2 3\n", {{"B", 3, {0, 1, 2}}}, 3},
        {"tabs and indented keywords", "o\tTabbed  \n" + kTriangle + "  f 1 2 3\n", {{"Tabbed", 3, {0, 1, 2}}}, 3},
        {"CRLF line ends", "o A\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n", {{"A", 3, {0, 1, 2}}}, 3},
        {"last line without line feed", kTriangle + "f 1 2 3", {{"", 3, {0, 1, 2}}}, 3},
        {"doubled blank in a face line", kTriangle + "f 1  2 3\n", {{"", 3, {0, 1, 2}}}, 3},
        {"ignored lines", "# comment\n\ns off\n" + kTriangle + "l 1 2\nvp 1 2\nf 1 2 3\n", {{"", 3, {0, 1, 2}}}, 3},
        {"short face keeps its records for the next mesh", "o A\n" + kTriangle + "f 1 2\no B\nf 1 2 3\n",
         {{"B", 5, {2, 3, 4}}}, 5},
        {"mesh without indices is dropped at the end", "o A\n" + kTriangle + "f 1 2 3\no B\nf 1 2\n",
         {{"A", 3, {0, 1, 2}}}, 5},
        {"reference of four parts makes no record", kSquare + "f 1/1/1/1 2 3 4\n", {{"", 3, {0, 1, 2}}}, 3},
    };

    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = writeScratchFile("case.obj", c.obj);
        ObjLoader loader;
        testing::internal::CaptureStdout();
        const bool ok = loader.loadFile(path);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok);
        ASSERT_EQ(loader.loadedMeshes.size(), c.meshes.size());
        for (std::size_t m = 0; m < c.meshes.size(); ++m) {
            const ObjMesh& mesh = loader.loadedMeshes[m];
            EXPECT_EQ(mesh.meshName, c.meshes[m].name);
            EXPECT_EQ(mesh.vertices.size(), c.meshes[m].vertexCount);
            EXPECT_EQ(mesh.indices, c.meshes[m].indices);
            expectTriangleRecordsMatch(mesh);
        }
        EXPECT_EQ(loader.loadedVertices.size(), c.loadedVertexCount);
    }
}

TEST(ObjReader, LoadedIndicesCountInAllVertices)
{
    // The first mesh holds four vertices, so the second one's 0, 1, 2 become 4, 5, 6 in
    // loadedIndices while its own list still starts at 0.
    const std::string path = writeScratchFile("two.obj", "o A\n" + kSquare + "f 1 2 3 4\no B\nf 1 2 3\n");
    ObjLoader loader;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(loader.loadFile(path));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(loader.loadedVertices.size(), 7u);
    EXPECT_EQ(loader.loadedIndices, (std::vector<uint32_t>{0, 1, 3, 1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(loader.loadedMeshes.size(), 2u);
    EXPECT_EQ(loader.loadedMeshes[1].indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(loader.loadedMeshes[1].vertices[2].position, glm::vec3(1, 1, 0));
}

TEST(ObjReader, ReferenceForms)
{
    const std::string data = kTriangle
                             + "vt 0.1 0.2\nvt 0.3 0.4\nvt 0.5 0.6\n"
                               "vn 0 0 1\nvn 0 1 0\nvn 1 0 0\n";
    // With these positions the cross product is (-1, 0, 0) x (-1, 1, 0) = (0, 0, -1). None of the
    // normals in the file has this value, so the test can tell a computed normal from one that was
    // read.
    const glm::vec3 faceNormal(0, 0, -1);   // cross(P0 - P1, P2 - P1)
    const glm::vec2 zero(0, 0);
    const glm::vec2 tc[3] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}};
    const glm::vec3 vn[3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};

    struct FormCase
    {
        const char* face;
        bool texCoords;
        // True only if all three references name a normal; a single gap makes the whole face use
        // the computed one.
        bool fileNormals;
    };
    const FormCase cases[] = {
        {"f 1 2 3", false, false},
        {"f 1/1 2/2 3/3", true, false},
        {"f 1//1 2//2 3//3", false, true},
        {"f 1/1/1 2/2/2 3/3/3", true, true},
        {"f -3/-3/-3 -2/-2/-2 -1/-1/-1", true, true},
        {"f 1/1/1 2/2 3/3/3", true, false},   // one reference without normal: face normal for all
        {"f 1/ 2/ 3/", false, false},         // a trailing slash is the form v
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.face);
        const std::string path = writeScratchFile("forms.obj", data + c.face + "\n");
        ObjLoader loader;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(loader.loadFile(path));
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(loader.loadedMeshes.size(), 1u);
        const ObjMesh& mesh = loader.loadedMeshes[0];
        ASSERT_EQ(mesh.vertices.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(mesh.vertices[i].texCoord, c.texCoords ? tc[i] : zero);
            EXPECT_EQ(mesh.vertices[i].normal, c.fileNormals ? vn[i] : faceNormal);
        }
        EXPECT_EQ(mesh.vertices[1].position, glm::vec3(1, 0, 0));
    }
}

TEST(ObjReader, QuadTriangleRecordsNameTheirCorners)
{
    const std::string path = writeScratchFile(
        "quad.obj", kSquare + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1 4/4/1\n");
    ObjLoader loader;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(loader.loadFile(path));
    testing::internal::GetCapturedStdout();
    const ObjMesh& mesh = loader.loadedMeshes.at(0);
    ASSERT_EQ(mesh.triangles.size(), 2u);
    // The quad is cut into corners 0 1 3 and 1 2 3. Place 2 of the first triangle is therefore
    // corner 3, at (0, 1, 0), and places 0 and 1 of the second are corners 1 and 2. A record
    // filled in face order would fail here.
    EXPECT_EQ(mesh.triangles[0].positions[2], glm::vec3(0, 1, 0));
    EXPECT_EQ(mesh.triangles[1].positions[0], glm::vec3(1, 0, 0));
    EXPECT_EQ(mesh.triangles[1].texCoords[1], glm::vec2(1, 1));
    EXPECT_EQ(mesh.triangles[1].normals[2], glm::vec3(0, 0, 1));
}

TEST(ObjReader, ProgressLine)
{
    const std::string tri = kTriangle + "f 1 2 3\n";
    std::string many = "o A\n";
    // With the o line and the face this makes 1003 lines, enough for one progress step of 1000
    // lines but not for two. The face joins three equal positions, and the load still succeeds.
    for (int i = 0; i < 1001; ++i)
        many += "v 0 0 0\n";
    many += "f 1 2 3\n";

    struct ProgressCase
    {
        const char* label;
        std::string obj;
        // The exact text on stdout. Each update starts with a carriage return so that it
        // overwrites the one before on a console, and the line feed comes once, at the end. The
        // counts are those at the time of printing, so the line for usemtl still shows no
        // triangles.
        std::string expected;
    };
    const ProgressCase cases[] = {
        {"no name: only the final line end", tri, "\n"},
        {"after the mesh start",
         "o A\n" + tri,
         "\r- A\t| vertices > 0\t| texcoords > 0\t| normals > 0\t| triangles > 0\n"},
        {"after usemtl, with the material",
         "o A\n" + kTriangle + "usemtl m\nf 1 2 3\nf 1 2 3\n",
         "\r- A\t| vertices > 0\t| texcoords > 0\t| normals > 0\t| triangles > 0"
         "\r- A\t| vertices > 3\t| texcoords > 0\t| normals > 0\t| triangles > 0\t| material: m\n"},
        {"every 1000 lines",
         many,
         "\r- A\t| vertices > 0\t| texcoords > 0\t| normals > 0\t| triangles > 0"
         "\r- A\t| vertices > 1000\t| texcoords > 0\t| normals > 0\t| triangles > 0\n"},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = writeScratchFile("progress.obj", c.obj);
        ObjLoader loader;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(loader.loadFile(path));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    }
}

TEST(ObjReader, PathsAndEmptyResults)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(scratchFolder());
    writeScratchFile("a.obj", kTriangle + "f 1 2 3\n");
    writeScratchFile("model.OBJ", kTriangle + "f 1 2 3\n");
    writeScratchFile(".obj", kTriangle + "f 1 2 3\n");
    writeScratchFile("points.obj", kTriangle);

    ObjLoader loader;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(loader.loadFile("a.obj"));
    const std::size_t vertices = loader.loadedVertices.size();
    // The ending must be lower case, and a bare ".obj" is refused too, unlike ".mtl" in the
    // material reader.
    EXPECT_FALSE(loader.loadFile("model.OBJ"));
    EXPECT_FALSE(loader.loadFile(".obj"));
    EXPECT_FALSE(loader.loadFile("missing.obj"));
    EXPECT_FALSE(loader.loadFile(""));
    std::filesystem::create_directories("folder.obj");
    EXPECT_FALSE(loader.loadFile("folder.obj"));
    // Refused paths leave the earlier load in place.
    EXPECT_EQ(loader.loadedMeshes.size(), 1u);
    EXPECT_EQ(loader.loadedVertices.size(), vertices);
    // A file of positions only reaches none of the lists.
    EXPECT_FALSE(loader.loadFile("points.obj"));
    // Unlike a refused path, this file was opened and read, so the results of the earlier load are
    // gone.
    EXPECT_TRUE(loader.loadedMeshes.empty());
    EXPECT_TRUE(loader.loadedVertices.empty());
    testing::internal::GetCapturedStdout();
    std::filesystem::current_path(previous);
}

TEST(ObjReader, MaterialsAssignedByPosition)
{
    writeScratchFile("mats.mtl", "newmtl m1\nKd 1 0 0\nnewmtl m2\nKd 0 1 0\n");
    // The usemtl between the two faces closes a mesh, so each case gives two: A_2 for the first
    // face and A for the second.
    const std::string body = kTriangle + "f 1 2 3\nusemtl m2\nf 1 2 3\n";

    struct MaterialCase
    {
        const char* label;
        std::string obj;
        std::vector<std::string> materials;   // per mesh, "" = default
    };
    // Materials are matched by name after the file has been read, which is why a library named on
    // the last line still serves both meshes. A name that is not found, or a library that is
    // missing, leaves the default material and does not fail the load.
    const MaterialCase cases[] = {
        {"usemtl before the first faces", "mtllib mats.mtl\no A\nusemtl m1\n" + body, {"m1", "m2"}},
        // Faces read before the only usemtl keep the default material.
        {"only one usemtl", "mtllib mats.mtl\no A\n" + body, {"", "m2"}},
        {"unknown name", "mtllib mats.mtl\no A\nusemtl nope\n" + body, {"", "m2"}},
        {"missing library", "mtllib none.mtl\no A\nusemtl m1\n" + body, {"", ""}},
        {"library named after its use", "o A\nusemtl m1\n" + body + "mtllib mats.mtl\n", {"m1", "m2"}},
    };
    for (const MaterialCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = writeScratchFile("withmats.obj", c.obj);
        ObjLoader loader;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(loader.loadFile(path));
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(loader.loadedMeshes.size(), 2u);
        EXPECT_EQ(loader.loadedMeshes[0].meshName, "A_2");
        EXPECT_EQ(loader.loadedMeshes[1].meshName, "A");
        for (std::size_t m = 0; m < 2; ++m) {
            EXPECT_EQ(loader.loadedMeshes[m].material.name, c.materials[m]);
            if (c.materials[m] == "m1") {
                EXPECT_EQ(loader.loadedMeshes[m].material.Kd, glm::vec3(1, 0, 0));
            }
            if (c.materials[m].empty()) {
                EXPECT_EQ(loader.loadedMeshes[m].material.Kd, glm::vec3(0, 0, 0));
            }
        }
    }
}

TEST(ObjReader, MaterialFolderAndRepeatedLoads)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(scratchFolder());
    std::filesystem::create_directories("sub");
    writeScratchFile("sub/lib.mtl", "newmtl skin\nKd 0.5 0.5 0.5\n");
    // The library is named without a folder and is looked up beside the OBJ file, in sub, not in
    // the working directory.
    writeScratchFile("sub/head.obj", "mtllib lib.mtl\nusemtl skin\n" + kTriangle + "f 1 2 3\n");

    ObjLoader loader;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(loader.loadFile("sub/head.obj"));
    EXPECT_EQ(loader.loadedMeshes.at(0).material.Kd, glm::vec3(0.5f));

    // The library changes, but the loader's first copy of "skin" wins.
    writeScratchFile("sub/lib.mtl", "newmtl skin\nKd 1 1 1\n");
    // A second load replaces the meshes but adds to the materials, so the list then holds two
    // entries named "skin", with Kd 0.5 and 1.0. The lookup takes the first match.
    ASSERT_TRUE(loader.loadFile("sub/head.obj"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(loader.loadedMaterials.size(), 2u);
    EXPECT_EQ(loader.loadedMaterials[1].Kd, glm::vec3(1.0f));
    EXPECT_EQ(loader.loadedMeshes.at(0).material.Kd, glm::vec3(0.5f));
    std::filesystem::current_path(previous);
}

TEST(ObjReader, LineWords)
{
    struct WordCase
    {
        std::string line, first, rest;
    };
    // tail returns the text after the first word with the blanks and tabs at both ends removed,
    // while those inside "skin tone" stay. A line of blanks gives two empty strings.
    const WordCase words[] = {
        {"v 1 2 3", "v", "1 2 3"},
        {" \tusemtl  skin tone \t", "usemtl", "skin tone"},
        {"g", "g", ""},
        {"g \t ", "g", ""},
        {" \t ", "", ""},
        {"", "", ""},
    };
    for (const WordCase& c : words) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(objText::firstToken(c.line), c.first);
        EXPECT_EQ(objText::tail(c.line), c.rest);
    }

    struct SplitCase
    {
        std::string text;
        char separator;
        std::vector<std::string> pieces;
    };
    // A leading or doubled separator gives an empty piece, but a trailing one does not, which is
    // why "1/" in a face is read like "1". Empty text gives no pieces at all, not one empty piece.
    const SplitCase splits[] = {
        {"1  2", ' ', {"1", "", "2"}},
        {"a/", '/', {"a"}},
        {"/a", '/', {"", "a"}},
        {"a//b", '/', {"a", "", "b"}},
        {"1/2/3", '/', {"1", "2", "3"}},
        {"", '/', {}},
    };
    // The same vector serves all cases and starts filled, so the comparison fails if split adds to
    // the old content and does not replace it.
    std::vector<std::string> pieces = {"left over"};
    for (const SplitCase& c : splits) {
        SCOPED_TRACE(c.text);
        objText::split(c.text, pieces, c.separator);
        EXPECT_EQ(pieces, c.pieces);
    }
}
