/*
 * Checks how material libraries are read, both directly through loadMaterials and by way of an
 * mtllib line in an OBJ file given to loadFile. The tests write their input as scratch files, run
 * a loader and compare the materials, the return value or the text on stderr. Output is captured
 * from before a load until after it. A bad or refused library fails or is skipped on its own,
 * while the mesh load that names it goes on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "objTestFiles.h"
#include "primitives/lumoObjLoader.h"

namespace
{
// The loader lives only for this call, so each case starts with an empty material list and gets a
// copy of the result. ok may stay null when the return value is not needed.
std::vector<ObjMaterial> readMaterials(const std::string& text, bool* ok = nullptr)
{
    const std::string path = writeScratchFile("case.mtl", text);
    ObjLoader loader;
    const bool result = loader.loadMaterials(path);
    if (ok)
        *ok = result;
    return loader.loadedMaterials;
}
}

TEST(MtlReader, Names)
{
    struct NameCase
    {
        std::string text;
        std::vector<std::string> names;
    };
    // A bare keyword gives the name "none", while a keyword followed only by blanks gives an empty
    // name. Blanks, tabs and the carriage return around a name are dropped, but the blank inside
    // "a b" stays. The NEWMTL line is skipped, which leaves the same unnamed material as an empty
    // file.
    const NameCase cases[] = {
        {"newmtl\n", {"none"}},
        {" newmtl\n", {"none"}},
        {"newmtl x\n", {"x"}},
        {"newmtl  \n", {""}},
        {"newmtl \tskin  \r\n", {"skin"}},
        {"newmtl a b\n", {"a b"}},
        {"newmtl a\nnewmtl b\n", {"a", "b"}},
        {"NEWMTL a\n", {""}},   // keywords are case-sensitive
        {"", {""}},             // an empty file still adds one material
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = false;
        const std::vector<ObjMaterial> materials = readMaterials(c.text, &ok);
        EXPECT_TRUE(ok);
        ASSERT_EQ(materials.size(), c.names.size());
        for (std::size_t i = 0; i < materials.size(); ++i)
            EXPECT_EQ(materials[i].name, c.names[i]);
    }
}

TEST(MtlReader, AllKeysOfTwoSections)
{
    const std::vector<ObjMaterial> materials = readMaterials(
        "# exported\n"
        "newmtl first\n"
        "Ka 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7 0.8 0.9\n"
        "Ns 10 20\nNi 1.5\nd 0.5\nillum 2\n"
        "map_Ka ka.png\nmap_Kd -s 1 1 1 -o 0 0 0 diffuse map.png\nmap_Ks ks.png\n"
        "map_Ns ns.png\nmap_d alpha.png\nbump b1.png\n"
        "newmtl second\n"
        "Kd 1 1 1\n"
        "map_bump b2.png\nmap_Bump b3.png\n");
    ASSERT_EQ(materials.size(), 2u);
    const ObjMaterial& a = materials[0];
    EXPECT_EQ(a.name, "first");
    EXPECT_EQ(a.Ka, glm::vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(a.Kd, glm::vec3(0.4f, 0.5f, 0.6f));
    EXPECT_EQ(a.Ks, glm::vec3(0.7f, 0.8f, 0.9f));
    // The line was "Ns 10 20": a single-number key takes its first number and lets the second go,
    // whereas a colour with a surplus number is dropped whole.
    EXPECT_EQ(a.Ns, 10.0f);
    EXPECT_EQ(a.Ni, 1.5f);
    EXPECT_EQ(a.d, 0.5f);
    EXPECT_EQ(a.illum, 2);
    EXPECT_EQ(a.map_Ka, "ka.png");
    EXPECT_EQ(a.map_Kd, "-s 1 1 1 -o 0 0 0 diffuse map.png");
    EXPECT_EQ(a.map_Ks, "ks.png");
    EXPECT_EQ(a.map_Ns, "ns.png");
    EXPECT_EQ(a.map_d, "alpha.png");
    EXPECT_EQ(a.map_bump, "b1.png");

    // The second section starts from the defaults.
    const ObjMaterial& b = materials[1];
    EXPECT_EQ(b.name, "second");
    EXPECT_EQ(b.Ka, glm::vec3(0.0f));
    EXPECT_EQ(b.Kd, glm::vec3(1.0f));
    EXPECT_EQ(b.Ns, 0.0f);
    EXPECT_EQ(b.d, 0.0f);
    EXPECT_EQ(b.illum, 0);
    EXPECT_EQ(b.map_Kd, "");
    EXPECT_EQ(b.map_bump, "b3.png");
}

TEST(MtlReader, DefaultsAndIgnoredLines)
{
    struct ValueCase
    {
        const char* label;
        std::string text;
        glm::vec3 kd;
        std::string name;
    };
    // A colour line needs exactly three pieces, or it is skipped without failing the load. Pieces
    // are cut at each single blank, so "1 0  1" gives "1", "0", "" and "1", which is four. Values
    // read before the first newmtl stay with the material which that line then names, so one
    // material results.
    const ValueCase cases[] = {
        {"no newmtl", "Kd 1 0 0\n", {1, 0, 0}, ""},
        {"values before the first newmtl", "Kd 1 0 0\nnewmtl a\n", {1, 0, 0}, "a"},
        {"two values", "newmtl a\nKd 1 0\n", {0, 0, 0}, "a"},
        {"four values", "newmtl a\nKd 1 0 0 1\n", {0, 0, 0}, "a"},
        {"doubled blank", "newmtl a\nKd 1 0  1\n", {0, 0, 0}, "a"},
        {"keyword case", "newmtl a\nkd 1 1 1\n", {0, 0, 0}, "a"},
        {"last one wins", "newmtl a\nKd 1 1 1\nKd 0 0 1\n", {0, 0, 1}, "a"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.label);
        bool ok = false;
        const std::vector<ObjMaterial> materials = readMaterials(c.text, &ok);
        EXPECT_TRUE(ok);
        ASSERT_EQ(materials.size(), 1u);
        EXPECT_EQ(materials[0].name, c.name);
        EXPECT_EQ(materials[0].Kd, c.kd);
    }
}

TEST(MtlReader, Paths)
{
    // The working directory belongs to the whole process, so it must be put back for later tests.
    // The checks in between are EXPECT, which do not leave the function early.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(scratchFolder());
    writeScratchFile("x.MTL", "newmtl a\n");
    writeScratchFile("mtl", "newmtl a\n");
    writeScratchFile(".mtl", "newmtl a\n");

    ObjLoader loader;
    EXPECT_FALSE(loader.loadMaterials("x.MTL"));
    EXPECT_FALSE(loader.loadMaterials("mtl"));
    EXPECT_FALSE(loader.loadMaterials("missing.mtl"));
    EXPECT_TRUE(loader.loadedMaterials.empty());
    EXPECT_TRUE(loader.loadMaterials(".mtl"));   // four characters are tested like any other path
    EXPECT_EQ(loader.loadedMaterials.size(), 1u);
    std::filesystem::current_path(previous);
}

TEST(MtlReader, MalformedNumbersGiveOneErrorLine)
{
    struct BadCase
    {
        std::string badLine;
    };
    // 1e39 is above the largest float, about 3.4e38, and 99999999999 does not fit a 32-bit int.
    // "Ka 1  2" is cut into "1", "" and "2": three pieces pass the count, and then the empty one
    // fails as a number.
    const BadCase cases[] = {{"Ns abc"}, {"Ni"}, {"d 1e39"}, {"illum x"}, {"illum 99999999999"}, {"Kd 1 x 0"}, {"Ka 1  2"}};
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.badLine);
        // The bad line comes fourth, inside the open material b. newmtl c follows it to show that
        // reading stops there, since c must not appear in the list.
        const std::string path = writeScratchFile("bad.mtl", "newmtl a\nKd 1 0 0\nnewmtl b\n" + c.badLine + "\nnewmtl c\n");
        ObjLoader loader;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(loader.loadMaterials(path));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(countLines(err), 1) << err;
        EXPECT_EQ(err.rfind("Error reading MTL file '" + path + "', line 4: ", 0), 0u) << err;
        // The material finished before the bad line stays; the current one is lost.
        ASSERT_EQ(loader.loadedMaterials.size(), 1u);
        EXPECT_EQ(loader.loadedMaterials[0].name, "a");
        EXPECT_EQ(loader.loadedMaterials[0].Kd, glm::vec3(1, 0, 0));
    }
}

TEST(MtlReader, BadLibraryLeavesTheMeshLoadGoing)
{
    // The library fails on its second line while m is still open, so m never reaches the material
    // list. usemtl m then finds nothing and the mesh keeps the unnamed default.
    writeScratchFile("broken.mtl", "newmtl m\nNs ten\n");
    const std::string path =
        writeScratchFile("broken.obj", "mtllib broken.mtl\nusemtl m\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ObjLoader loader;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loader.loadFile(path));
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(countLines(err), 1) << err;
    EXPECT_NE(err.find("broken.mtl"), std::string::npos);
    ASSERT_EQ(loader.loadedMeshes.size(), 1u);
    EXPECT_EQ(loader.loadedMeshes[0].material.name, "");
}

// A library path is taken relative to the OBJ file's folder and read only
// while it stays inside that folder, links resolved; others are refused
// with a message.
TEST(MtlReader, LibraryPathMustStayInsideTheObjFolder)
{
    namespace fs = std::filesystem;
    const fs::path inner = fs::path(scratchFolder()) / "inner";
    // create_symlink throws when its path already exists, so anything left by an earlier run is
    // removed first.
    fs::remove_all(inner);
    fs::create_directories(inner / "sub");
    writeScratchFile("outside.mtl", "newmtl outside\nNs 7\n");
    std::ofstream(inner / "sub" / "s.mtl") << "newmtl beside\nNs 3\n";
    // link.mtl and up sit inside the folder but lead out of it, so a check of the path text alone
    // would accept them. good.mtl stays inside, as its relative target is resolved from the folder
    // that holds the link.
    fs::create_symlink(fs::absolute(fs::path(scratchFolder()) / "outside.mtl"), inner / "link.mtl");
    fs::create_directory_symlink(fs::absolute(fs::path(scratchFolder())), inner / "up");
    fs::create_symlink("sub/s.mtl", inner / "good.mtl");

    // Three outcomes are told apart: the library is read, it is refused with a message, or it is
    // not found and nothing is said. On POSIX systems a backslash is an ordinary file name
    // character, so sub\s.mtl is merely not found.
    struct Case
    {
        std::string ref;
        const char* material; // the material read, or nullptr for none
        bool refused;         // a message names the library
    } cases[] = {
        {"sub/s.mtl", "beside", false},
        {"./sub/../sub/s.mtl", "beside", false},
        {"good.mtl", "beside", false},
        {"../outside.mtl", nullptr, true},
        {"sub/../../outside.mtl", nullptr, true},
        {"link.mtl", nullptr, true},
        {"up/outside.mtl", nullptr, true},
        // An absolute name is put after the folder like any other; no such file.
        {fs::absolute(fs::path(scratchFolder()) / "outside.mtl").string(), nullptr, false},
        {"sub\\s.mtl", nullptr, false},
    };
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        std::ofstream(inner / "m.obj", std::ios::trunc) << "mtllib " << c.ref << "\nusemtl beside\n" << triangle;
        ObjLoader loader;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(loader.loadFile((inner / "m.obj").string()));
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.material) {
            ASSERT_EQ(loader.loadedMaterials.size(), 1u);
            EXPECT_EQ(loader.loadedMaterials[0].name, c.material);
            ASSERT_EQ(loader.loadedMeshes.size(), 1u);
            EXPECT_EQ(loader.loadedMeshes[0].material.name, c.material);
        } else {
            EXPECT_TRUE(loader.loadedMaterials.empty());
        }
        if (c.refused)
            EXPECT_NE(err.find("'" + c.ref + "' lies outside the OBJ file's folder"), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
    }
}

// Each mesh takes the material that was active while its faces were read.
TEST(MtlReader, MeshesTakeTheMaterialActiveForTheirFaces)
{
    writeScratchFile("two.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    // Negative references count back from the latest position, so this line means the triangle
    // written just before it.
    const std::string tri = "f -3 -2 -1\n";
    const std::string verts = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    struct Case {
        const char* text;
        std::vector<std::string> materials;
    } cases[] = {
        {"usemtl red\n%v%f usemtl blue\n%v%f", {"red", "blue"}},
        {"o a\nusemtl red\n%v%f o b\n%v%f", {"red", "red"}},
    };
    // %v and %f stand for the lines in verts and tri; neither text contains a marker, so the
    // replacing loops end. In the second case no usemtl follows the new object, so red stays
    // active for b.
    for (const Case& c : cases) {
        std::string body = std::string("mtllib two.mtl\n") + c.text;
        for (std::size_t at; (at = body.find("%v")) != std::string::npos;)
            body.replace(at, 2, verts);
        for (std::size_t at; (at = body.find("%f")) != std::string::npos;)
            body.replace(at, 2, tri);
        ObjLoader loader;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(loader.loadFile(writeScratchFile("two.obj", body)));
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(loader.loadedMeshes.size(), c.materials.size()) << c.text;
        for (std::size_t i = 0; i < c.materials.size(); ++i)
            EXPECT_EQ(loader.loadedMeshes[i].material.name, c.materials[i]) << c.text << " mesh " << i;
    }
}
