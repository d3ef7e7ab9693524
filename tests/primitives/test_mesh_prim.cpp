// The mesh primitive: OBJ files read, uploaded and drawn per sub-mesh.

#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "primitives/lumoPrimitiveMesh.h"
#include "tests/primitives/objTestFiles.h"
#include "tests/primitives/test_staging_support.h"

using primTest::colourNear;
using primTest::rgbaAt;

namespace {

// Three objects: a triangle low left (3 vertices), a square of two
// triangles on the right (6), a triangle high left (3).
const char* kObjectA =
    "o low_left\n"
    "v -0.9 -0.9 0\nv -0.1 -0.9 0\nv -0.5 -0.1 0\n"
    "f 1 2 3\n";
// Negative OBJ indices count back from the latest vertex, so -4 is the first of the four corners
// above. The text therefore works both alone and after another object, whereas kObjectA uses
// absolute indices and has to come first in a file.
const char* kObjectB =
    "o right\n"
    "v 0.1 -0.9 0\nv 0.9 -0.9 0\nv 0.9 0.9 0\nv 0.1 0.9 0\n"
    "f -4 -3 -2\nf -4 -2 -1\n";
const char* kObjectC =
    "o high_left\n"
    "v -0.9 0.1 0\nv -0.1 0.1 0\nv -0.5 0.9 0\n"
    "f -3 -2 -1\n";

const glm::vec4 kRed(1, 0, 0, 1);
const glm::vec4 kGreen(0, 1, 0, 1);
const glm::vec4 kBlue(0, 0, 1, 1);
// This equals the clear colour in draw, so it means that nothing was drawn at that point.
const glm::vec4 kNone(0, 0, 0, 0);

class MeshPrimitive : public primTest::PrimitiveTest
{
protected:
    // A fatal gtest check returns from the function, which must then be void; the picture is
    // therefore left in pixels instead of being returned.
    void draw(lumoPrimitiveMesh& mesh)
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(mesh.bindProgram());
        mesh.setFirstTextureUnit(0);
        mesh.setMatrices(glm::mat4(1.0f), glm::mat4(1.0f));
        mesh.render();
        mesh.releaseProgram();
        pixels = m_target->read();
    }
    glm::ivec4 at(float x, float y) const
    {
        // The helper turns device coordinates into pixel positions on the 64 by 64 target.
        return rgbaAt(pixels, 64, primTest::toPixel(x, 64), primTest::toPixel(y, 64));
    }

    // Holds the picture of the latest draw; at reads from it, so a change to the mesh shows only
    // after another draw.
    std::vector<std::uint8_t> pixels;
};

} // namespace

// The file is loaded after initialize, and loadMesh uploads by itself: the buffer sizes are
// checked without any upload call in between.
TEST_F(MeshPrimitive, DrawsALoadedObjFileWithItsDefaultProgram)
{
    const std::string path = writeScratchFile("two.obj", std::string(kObjectA) + kObjectB);
    lumoPrimitiveMesh mesh;
    EXPECT_FALSE(mesh.getStateMeshLoaded());
    {
        primTest::CaptureCerr err;
        mesh.initialize();  // no adopted program: the free-lines pair
        EXPECT_NE(err.text().find("Load default shader file."), std::string::npos);
    }
    ASSERT_TRUE(mesh.isLinked());
    // This capture lasts to the end of the test, while the one for stderr above covers initialize
    // only.
    primTest::CaptureCout out;
    mesh.loadMesh(path, kRed);
    ASSERT_TRUE(mesh.getStateMeshLoaded());
    EXPECT_NE(out.text().find("meshLoader\n"), std::string::npos);
    EXPECT_NE(out.text().find("loadmesh s: " + path + "\n"), std::string::npos);
    EXPECT_EQ(primTest::countOf(out.text(), "numero de mallas> 2\n"), 2);
    // The expected number is 12. The second term is 9, the corners of both meshes together, not
    // the 6 of the second mesh.
    EXPECT_EQ(primTest::countOf(out.text(), "indices:"), 3 + 9);
    // Sizes count corner records, not distinct vertices: the square has four corners but its two
    // triangles take 6 records.
    ASSERT_EQ(mesh.getMeshSizes(), (QList<uint32_t>{3, 6}));
    EXPECT_EQ(mesh.getVertices().size(), 9);
    ASSERT_EQ(mesh.getIndices().size(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(mesh.getIndices()[i], i);
    // One vertex record takes 32 bytes, so 9 records need 288.
    EXPECT_EQ(primTest::bufferSize(mesh.getGeometryBuffers().vbo()), 9 * 32);
    EXPECT_EQ(primTest::bufferSize(mesh.getGeometryBuffers().ibo()), 9 * 4);  // 32-bit indices

    mesh.setColor(1, kGreen);
    draw(mesh);
    EXPECT_TRUE(colourNear(at(-0.5f, -0.6f), kRed));
    // The square is cut along the diagonal from (0.1, -0.9) to (0.9, 0.9), which passes through
    // (0.5, 0). The probes above and below that point test one triangle each.
    EXPECT_TRUE(colourNear(at(0.5f, 0.5f), kGreen));
    EXPECT_TRUE(colourNear(at(0.5f, -0.5f), kGreen));
    EXPECT_TRUE(colourNear(at(-0.5f, 0.5f), kNone));
    // The value is one past the last unit used: units 0 to 2 give 3, and starting at 2 below gives
    // 5.
    EXPECT_EQ(mesh.getLastTextureUnit(), 3);

    // Three units from the first: image (texture 0), front depth, back depth.
    ASSERT_TRUE(mesh.bindProgram());
    mesh.setFirstTextureUnit(2);
    mesh.render();
    const GLuint id = mesh.getShaderProgram()->getProgramId();
    GLint value = -1;
    glGetUniformiv(id, glGetUniformLocation(id, "TextureImage"), &value);
    EXPECT_EQ(value, 2);
    glGetUniformiv(id, glGetUniformLocation(id, "DepthTex"), &value);
    EXPECT_EQ(value, 3);
    glGetUniformiv(id, glGetUniformLocation(id, "DepthTexBack"), &value);
    EXPECT_EQ(value, 4);
    mesh.releaseProgram();
    EXPECT_EQ(mesh.getLastTextureUnit(), 5);
    // Makes unit 0 the active one again for the GL calls that follow.
    glActiveTexture(GL_TEXTURE0);

    // Transforms per sub-mesh: move the triangle up.
    mesh.setTranslation(0, glm::vec3(0, 1.0f, 0));
    draw(mesh);
    // The two probes are the same point of the triangle before and after the move, since -0.6 + 1
    // = 0.4.
    EXPECT_TRUE(colourNear(at(-0.5f, -0.6f), kNone));
    EXPECT_TRUE(colourNear(at(-0.5f, 0.4f), kRed));
}

// Colour and transform belong to a sub-mesh and have to move with it when an earlier one is
// removed. The middle mesh is taken out first, so that a mesh behind the gap has to change its
// index, and then the last one.
TEST_F(MeshPrimitive, RemovalKeepsTheOtherMeshesColoursAndTransforms)
{
    const std::string path = writeScratchFile("three.obj", std::string(kObjectA) + kObjectB + kObjectC);
    primTest::Program program(":/primitive_freelines_vert", ":/primitive_freelines_frag");
    lumoPrimitiveMesh mesh;
    ASSERT_TRUE(mesh.setShaderProgram(program.get()));
    mesh.initialize();
    {
        primTest::CaptureCout quiet;
        mesh.loadMesh(path, kRed);
    }
    ASSERT_EQ(mesh.getMeshSizes(), (QList<uint32_t>{3, 6, 3}));
    mesh.setColor(1, kGreen);
    mesh.setColor(2, kBlue);
    // The small shift marks mesh 2, so that its transform can be recognised under its new index.
    mesh.setTranslation(2, glm::vec3(0.0f, -0.05f, 0));

    mesh.removeAt(1);
    EXPECT_EQ(mesh.getNumMeshes(), 2);
    EXPECT_EQ(mesh.getMeshSizes(), (QList<uint32_t>{3, 3}));
    ASSERT_EQ(mesh.getIndices().size(), 6);
    // The indices are renumbered as well: the last corner had index 11 and now has 5. Left at 11,
    // it would point past the 6 remaining records.
    EXPECT_EQ(mesh.getIndices()[5], 5);
    EXPECT_EQ(mesh.getColor(1), kBlue);
    // glm matrices are indexed by column first, so [3][1] is the y part of the translation.
    EXPECT_NEAR(mesh.composeMesh(1)[3][1], -0.05f, 1e-7f);
    // The vertex buffer has already shrunk here, without a separate upload call by the test.
    EXPECT_EQ(primTest::bufferSize(mesh.getGeometryBuffers().vbo()), 6 * 32);
    draw(mesh);
    EXPECT_TRUE(colourNear(at(-0.5f, -0.6f), kRed));
    EXPECT_TRUE(colourNear(at(0.5f, 0.5f), kNone));
    // The blue triangle now spans y from 0.05 to 0.85, so this probe lies well inside it.
    EXPECT_TRUE(colourNear(at(-0.5f, 0.3f), kBlue));

    mesh.removeLast();
    EXPECT_EQ(mesh.getMeshSizes(), (QList<uint32_t>{3}));
    EXPECT_EQ(mesh.getVertices().size(), 3);
    draw(mesh);
    EXPECT_TRUE(colourNear(at(-0.5f, -0.6f), kRed));
    EXPECT_TRUE(colourNear(at(-0.5f, 0.3f), kNone));
}

// Loading adds to the meshes already there, and the colour passed in goes to the new ones only.
TEST_F(MeshPrimitive, SecondLoadAppendsWithItsOwnColour)
{
    const std::string first = writeScratchFile("first.obj", kObjectA);
    const std::string second = writeScratchFile("second.obj", kObjectB);
    primTest::Program program(":/primitive_freelines_vert", ":/primitive_freelines_frag");
    lumoPrimitiveMesh mesh;
    mesh.setShaderProgram(program.get());
    mesh.initialize();
    primTest::CaptureCout quiet;
    mesh.loadMesh(first, kRed);
    mesh.loadMesh(second, kGreen);
    EXPECT_EQ(mesh.getMeshSizes(), (QList<uint32_t>{3, 6}));
    EXPECT_EQ(mesh.getColor(0), kRed);
    EXPECT_EQ(mesh.getColor(1), kGreen);
    draw(mesh);
    EXPECT_TRUE(colourNear(at(-0.5f, -0.6f), kRed));
    EXPECT_TRUE(colourNear(at(0.5f, 0.5f), kGreen));
}

// A failed load leaves the existing meshes, their colours and the vertex buffer alone. The loaded
// flag describes the latest attempt, so it turns false even though the good mesh is still present.
TEST_F(MeshPrimitive, UnreadableFilesChangeNothing)
{
    const std::string good = writeScratchFile("good.obj", kObjectA);
    const std::string empty = writeScratchFile("empty.obj", "# nothing here\n");
    // The vertex line has only two coordinates, and the face refers to vertices 2 and 3, which
    // don't exist.
    const std::string bad = writeScratchFile("bad.obj", "o x\nv 1 2\nf 1 2 3\n");
    primTest::Program program(":/primitive_freelines_vert", ":/primitive_freelines_frag");
    lumoPrimitiveMesh mesh;
    mesh.setShaderProgram(program.get());
    mesh.initialize();
    primTest::CaptureCout quiet;
    mesh.loadMesh(good, kRed);
    ASSERT_TRUE(mesh.getStateMeshLoaded());

    const struct
    {
        std::string path;
        // Tells whether the error text is required; for the file without meshes, its presence or
        // absence is not checked.
        bool message;
    } cases[] = {{scratchFolder() + "/missing.obj", true}, {bad, true}, {empty, false}};
    // (Whether the reader itself refuses a file without meshes is its own
    // business; either way nothing changes here.)
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        primTest::CaptureCerr err;
        // Green is passed so that a colour wrongly applied to the existing mesh would show up in
        // the check against red.
        mesh.loadMesh(c.path, kGreen);
        EXPECT_FALSE(mesh.getStateMeshLoaded());
        if (c.message) {
            EXPECT_NE(err.text().find("Error loading the mesh file."), std::string::npos);
        }
        EXPECT_EQ(mesh.getMeshSizes(), (QList<uint32_t>{3}));
        EXPECT_EQ(mesh.getColor(0), kRed);
        EXPECT_EQ(primTest::bufferSize(mesh.getGeometryBuffers().vbo()), 3 * 32);
    }
}

TEST_F(MeshPrimitive, PolygonsAreDrawnThroughTheReadersIndices)
{
    // A quad on the left and a convex pentagon on the right in one mesh. The
    // reader keeps each face's corners once (4 + 5) and cuts the faces into
    // 2 + 3 triangles by index; taking the stored corners three at a time
    // would drop half of the quad and bridge the gap between the two.
    std::string text = "o polygons\n"
                       "v -0.9 -0.5 0\nv -0.1 -0.5 0\nv -0.1 0.5 0\nv -0.9 0.5 0\n"
                       "f 1 2 3 4\n";
    const glm::vec2 centre(0.5f, 0.0f);
    std::vector<glm::vec2> corners;
    for (int k = 0; k < 5; ++k) {
        // The corners are 72 degrees apart, starting at the top: k = 0 gives (0.5, 0.4).
        const float a = glm::radians(90.0f + 72.0f * float(k));
        corners.push_back(centre + 0.4f * glm::vec2(std::cos(a), std::sin(a)));
        text += "v " + std::to_string(corners.back().x) + " " + std::to_string(corners.back().y) + " 0\n";
    }
    // OBJ numbers vertices from 1 through the whole file. The quad took 1 to 4, so the pentagon
    // has 5 to 9.
    text += "f 5 6 7 8 9\n";
    const std::string path = writeScratchFile("polygons.obj", text);

    primTest::Program program(":/primitive_freelines_vert", ":/primitive_freelines_frag");
    lumoPrimitiveMesh mesh;
    ASSERT_TRUE(mesh.setShaderProgram(program.get()));
    mesh.initialize();
    {
        primTest::CaptureCout quiet;
        mesh.loadMesh(path, kRed);
    }
    ASSERT_TRUE(mesh.getStateMeshLoaded());
    // Triangles are counted after the cut: (2 + 3) * 3 = 15 records, although the reader stores
    // only 9 corners. The vertex list is expanded in the same way.
    ASSERT_EQ(mesh.getMeshSizes(), (QList<uint32_t>{15}));  // 5 triangles
    EXPECT_EQ(mesh.getVertices().size(), 15);
    EXPECT_EQ(primTest::bufferSize(mesh.getGeometryBuffers().vbo()), 15 * 32);
    draw(mesh);

    // Both halves of the quad.
    EXPECT_TRUE(colourNear(at(-0.3f, -0.3f), kRed));
    EXPECT_TRUE(colourNear(at(-0.7f, 0.3f), kRed));
    // The pentagon: its centre and near every corner.
    EXPECT_TRUE(colourNear(at(centre.x, centre.y), kRed));
    for (const glm::vec2& corner : corners) {
        // Three quarters of the way from the centre to the corner stays inside the shape: the top
        // corner (0.5, 0.4) gives (0.5, 0.3).
        const glm::vec2 p = centre + 0.75f * (corner - centre);
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
        EXPECT_TRUE(colourNear(at(p.x, p.y), kRed));
    }
    // Nothing between them or outside.
    EXPECT_TRUE(colourNear(at(0.0f, 0.3f), kNone));
    // The quad ends at x = -0.1 and the pentagon begins near 0.12, so x = 0 lies in the gap that a
    // triangle mixing corners of both would cross.
    EXPECT_TRUE(colourNear(at(0.0f, 0.0f), kNone));
    EXPECT_TRUE(colourNear(at(-0.5f, 0.7f), kNone));
    EXPECT_TRUE(colourNear(at(-0.5f, -0.7f), kNone));
}

TEST_F(MeshPrimitive, MeshesPastSixteenBitVerticesLoadAndDraw)
{
    // 21846 triangles on the lower left, then one on the upper right whose
    // corners are records 65538 to 65540: past what 16-bit indices reach.
    std::string text = "o big\nv -0.9 -0.9 0\nv -0.5 -0.9 0\nv -0.9 -0.5 0\n";
    // The repeated faces fill records 0 to 65537, as 21846 * 3 = 65538. The same three corners are
    // used each time, so the file grows without needing more vertices.
    for (int i = 0; i < 21846; ++i)
        text += "f 1 2 3\n";
    text += "v 0.3 0.3 0\nv 0.9 0.3 0\nv 0.9 0.9 0\nf 4 5 6\n";
    const std::string path = writeScratchFile("big.obj", text);
    // This comes to 65541, so the last index is 65540, above the 16-bit limit of 65535.
    const uint32_t records = 3 * (21846 + 1);

    primTest::Program program(":/primitive_freelines_vert", ":/primitive_freelines_frag");
    lumoPrimitiveMesh mesh;
    mesh.setShaderProgram(program.get());
    mesh.initialize();
    {
        primTest::CaptureCout quiet;
        primTest::CaptureCerr err;
        mesh.loadMesh(path, kRed);
        // A file of this size must load without any complaint on stderr.
        EXPECT_EQ(err.text(), "");
    }
    ASSERT_TRUE(mesh.getStateMeshLoaded());
    ASSERT_EQ(mesh.getMeshSizes(), (QList<uint32_t>{records}));
    ASSERT_EQ(uint32_t(mesh.getIndices().size()), records);
    EXPECT_EQ(mesh.getIndices().last(), records - 1);
    EXPECT_EQ(primTest::bufferSize(mesh.getGeometryBuffers().vbo()), GLint(records * 32));
    EXPECT_EQ(primTest::bufferSize(mesh.getGeometryBuffers().ibo()), GLint(records * 4));
    draw(mesh);
    EXPECT_TRUE(colourNear(at(-0.8f, -0.8f), kRed));
    // This probe lies in the last triangle. Indices cut to 16 bits would wrap, 65538 becoming 2,
    // and would fetch corners from the lower left instead.
    EXPECT_TRUE(colourNear(at(0.8f, 0.5f), kRed));
    EXPECT_TRUE(colourNear(at(0.0f, 0.0f), kNone));

    // Removing the first of two such meshes moves the second's records down.
    {
        primTest::CaptureCout quiet;
        mesh.loadMesh(path, kGreen);
    }
    ASSERT_EQ(mesh.getNumMeshes(), 2);
    // The second copy is moved down by 1.2, so that its last triangle shows at (0.8, -0.7) where
    // the first copy shows it at (0.8, 0.5).
    mesh.setTranslation(1, glm::vec3(0.0f, -1.2f, 0.0f));
    mesh.removeAt(0);
    ASSERT_EQ(mesh.getMeshSizes(), (QList<uint32_t>{records}));
    draw(mesh);
    // Green at the shifted place shows that the remaining mesh kept its colour and translation,
    // and that its indices, which had started at 65541, now match the records moved to the front.
    EXPECT_TRUE(colourNear(at(0.8f, -0.7f), kGreen));
    EXPECT_TRUE(colourNear(at(0.8f, 0.5f), kNone));
}
