// Set-up computations of the 3D renderer that need no OpenGL context: scale
// factors, thresholds, clip box, plane basis, picking maths, eraser square.

#include "render3dTestVolume.h"

#include "renderer/lumoControl.h"
#include "renderer/render/lumoRender3D.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Voxel source for the tests in which only dimensions, spacing or the table matter; every position
// reads as 0.
unsigned short zeroVoxel(int, int, int) { return 0; }

} // namespace

TEST(Render3DSetup, ConstructorPrintsAndStartsWithBoxMarkedChanged)
{
    // The constructor itself prints, so capturing has to start before the object exists. Reading
    // the captured text also ends the capture, which is why a new one is started for the second
    // constructor.
    CaptureStdout();
    lumoRender3D renderer;
    EXPECT_EQ(GetCapturedStdout(), "lumoRender3D ()\n");
    EXPECT_EQ(renderer.getRendererKind(), 0);
    EXPECT_FALSE(renderer.isInitialized());
    EXPECT_NE(renderer.getTextRenderer(), nullptr);
    EXPECT_EQ(renderer.getSampleNumber(), 1);

    Render3DTestVolume volume(2, 2, 2, zeroVoxel);
    CaptureStdout();
    lumoRender3D withVolume(volume.get());
    EXPECT_EQ(GetCapturedStdout(), "lumoRender3D (lumoAcquisitionAbstract *acq)\n");
    EXPECT_EQ(withVolume.getAcquisition(), volume.get());
    // Unlike the default constructor, the one that takes a volume leaves the text renderer null,
    // so callers must check for null before using it.
    EXPECT_EQ(withVolume.getTextRenderer(), nullptr);
}

TEST(Render3DSetup, ScaleFactorsFromPhysicalExtent)
{
    struct Case { int dims[3]; double spacing[3]; glm::vec4 expected; };
    // Each factor is voxels times spacing along its axis, divided by the largest of the three
    // products. For 512 x 512 x 100 at 0.5, 0.5, 1 the extents are 256, 256 and 100, so z becomes
    // 100 / 256 = 0.390625. The fourth component stays 1.
    const Case cases[] = {
        {{256, 256, 128}, {1, 1, 2}, {1, 1, 1, 1}},
        {{512, 512, 100}, {0.5, 0.5, 1}, {1, 1, 0.390625f, 1}},
        {{300, 200, 150}, {1, 1, 1}, {1, 2.0f / 3.0f, 0.5f, 1}},
        {{10, 40, 20}, {2, 1, 1}, {0.5f, 1, 0.5f, 1}},
        // Without extent (no voxels or no spacing): no division by zero.
        {{0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1}},
        {{4, 4, 4}, {0, 0, 0}, {1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        lumoAcquisition acquisition;
        for (unsigned short i = 0; i < 3; ++i) {
            acquisition.setDimensions(i, static_cast<unsigned short>(c.dims[i]));
            acquisition.setPixelSpacing(i, c.spacing[i]);
        }
        const glm::vec4 s = lumoRender3D::computeScaleFactors(&acquisition);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(s[k], c.expected[k], 1e-6f) << c.dims[0] << "x" << c.dims[1] << "x" << c.dims[2];
    }
    // A null volume takes the same way out as one without extent: all factors are 1.
    EXPECT_EQ(lumoRender3D::computeScaleFactors(nullptr), glm::vec4(1.0f));

    lumoRender3D renderer;
    // The extents are 300 x 1, 2 x 100 and 1 x 150, that is 300, 200 and 150. Few voxels with wide
    // spacing thus give the same factors as the 300 x 200 x 150 case above, this time through
    // setAcquisition.
    Render3DTestVolume volume(300, 2, 1, zeroVoxel, 1.0, 100.0, 150.0);
    renderer.setAcquisition(volume.get());
    EXPECT_EQ(renderer.getAcquisition(), volume.get());
    EXPECT_NEAR(renderer.getScaleFactors().y, 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(renderer.getScaleFactors().z, 0.5f, 1e-6f);
}

TEST(Render3DSetup, ThresholdsGoThroughTheEqualisationTable)
{
    // Table entry i = 2 i: the threshold is table[value + shift] / 65535.
    Render3DTestVolume volume(4, 4, 4, [](int x, int, int) { return static_cast<unsigned short>(x * 1000); });
    // The minimum is taken before the cast, because 2 i above 65535 would otherwise wrap round to
    // a small number and the table would no longer rise.
    for (size_t i = 0; i < volume.table.size(); ++i)
        volume.table[i] = static_cast<unsigned short>(std::min<size_t>(2 * i, 65535));
    // With a shift of 100, the threshold 900 reads entry 1000, which holds 2000, so the renderer
    // keeps 2000 / 65535.
    volume.get()->setNegativeIntensityShift(100);
    lumoRender3D renderer;
    renderer.setAcquisition(volume.get());

    CaptureStdout();
    renderer.setThresholdLower(900);
    const std::string printed = GetCapturedStdout();
    // The volume receives the shifted value, 1000, and not the 900 that was passed in.
    EXPECT_EQ(volume.get()->getThreshold(), 1000);
    EXPECT_EQ(renderer.getThresholdLowerIndex(), 1000);
    EXPECT_FLOAT_EQ(renderer.getNoiseThresholdLower(), static_cast<float>(2000.0 / 65535.0));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The digits printed after the second label are left open.
    EXPECT_EQ(printed.rfind("lowerThreshold: 900\nm_fNoiseThresholdLower: ", 0), 0u) << printed;

    CaptureStdout();
    // The upper threshold takes the same path, 1900 + 100 = 2000 and then entry 4000, but prints
    // nothing.
    renderer.setThresholdUpper(1900);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(renderer.getThresholdUpperIndex(), 2000);
    EXPECT_FLOAT_EQ(renderer.getNoiseThresholdUpper(), static_cast<float>(4000.0 / 65535.0));
    EXPECT_EQ(volume.get()->getThreshold(), 1000); // the upper one is not stored in the volume

    // A value past the table reads its last entry instead of memory beyond.
    CaptureStdout();
    renderer.setThresholdUpper(60000);
    GetCapturedStdout();
    // The brightest voxel is 3 x 1000, and the expected 6000 is the entry at index 3000, the end
    // of the table.
    EXPECT_FLOAT_EQ(renderer.getNoiseThresholdUpper(), static_cast<float>(6000.0 / 65535.0));
}

TEST(Render3DSetup, ThresholdsWithoutVolumeOrTableChangeNothing)
{
    // With no acquisition set, both setters must return without reading a table or a shift; the
    // index keeps its start value.
    lumoRender3D renderer;
    renderer.setThresholdLower(5);
    renderer.setThresholdUpper(5);
    EXPECT_EQ(renderer.getThresholdLowerIndex(), 0);

    Render3DTestVolume volume(2, 2, 2, zeroVoxel);
    // Without a table the index and the volume's threshold are still stored, but there is nothing
    // to look up, so the normalised threshold stays 0.
    volume.get()->setEqualizationTable(nullptr);
    renderer.setAcquisition(volume.get());
    CaptureStdout();
    renderer.setThresholdLower(1);
    GetCapturedStdout();
    EXPECT_EQ(volume.get()->getThreshold(), 1);
    EXPECT_EQ(renderer.getThresholdLowerIndex(), 1);
    EXPECT_FLOAT_EQ(renderer.getNoiseThresholdLower(), 0.0f);
}

TEST(Render3DSetup, ClippingValuesNeverMakeAFlatBox)
{
    // The registration flag is static and shared with other tests. It is saved here, switched off
    // so that the cases do not depend on what ran before, and put back at the end.
    const bool registration = lumoControl::m_registrationDone;
    lumoControl::m_registrationDone = false;
    struct Case { float in[6]; float out[6]; };
    // Values run left, right, bottom, top, back, front. When both values of a pair are equal, the
    // first is lowered by 0.01 and the second is kept, so 0.2 and 0.2 become 0.19 and 0.2. Pairs
    // that differ pass through unchanged.
    const Case cases[] = {
        {{-1, 1, -1, 1, 1, -1}, {-1, 1, -1, 1, 1, -1}},
        {{0.2f, 0.2f, -1, 1, 1, -1}, {0.19f, 0.2f, -1, 1, 1, -1}},
        {{-1, 1, 0.5f, 0.5f, 1, -1}, {-1, 1, 0.49f, 0.5f, 1, -1}},
        {{-1, 1, -1, 1, -0.3f, -0.3f}, {-1, 1, -1, 1, -0.31f, -0.3f}},
        {{-0.5f, 0.25f, -0.75f, 0.5f, 0.1f, -0.9f}, {-0.5f, 0.25f, -0.75f, 0.5f, 0.1f, -0.9f}},
    };
    lumoRender3D renderer;
    for (const Case &c : cases) {
        // One renderer serves all cases, so a value left over from the previous call would show up
        // as a mismatch here.
        renderer.setClippingValues(c.in[0], c.in[1], c.in[2], c.in[3], c.in[4], c.in[5]);
        const lumoClipBox b = renderer.getClipBox();
        const float got[6] = {b.xLeft, b.xRight, b.yBottom, b.yTop, b.zBack, b.zFront};
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(got[k], c.out[k], 1e-6f) << k;
    }
    lumoControl::m_registrationDone = registration;
}

TEST(Render3DSetup, BoxFacesAreCounterClockwiseFromOutside)
{
    // A default clip box is the full cube from -1 to 1. Its vertices come as six faces of four
    // corners, in the order of the outward directions listed below.
    const std::vector<glm::vec3> v = lumoRender3D::buildBoxVertices(lumoClipBox());
    ASSERT_EQ(v.size(), 24u);
    const glm::vec3 outward[6] = {{-1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}};
    for (int face = 0; face < 6; ++face) {
        const glm::vec3 *q = &v[static_cast<size_t>(face) * 4];
        // The cross product of the edges from the first corner to the next two points outwards
        // only if the corners run counter-clockwise seen from outside. Reversing a face would turn
        // the result to -1.
        const glm::vec3 normal = glm::normalize(glm::cross(q[1] - q[0], q[2] - q[0]));
        EXPECT_NEAR(glm::dot(normal, outward[face]), 1.0f, 1e-6f) << face;
        // On the full cube each corner lies at distance 1 along its face's outward direction,
        // which catches a corner that belongs to another face.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(glm::dot(q[k], outward[face]), 1.0f, 1e-6f) << face;
    }
    lumoClipBox cut;
    cut.xLeft = -0.25f;
    cut.zFront = 0.5f;
    const std::vector<glm::vec3> c = lumoRender3D::buildBoxVertices(cut);
    // The first corner of the left face takes both cut values. The first corner of the second face
    // shares the cut x but sits at the uncut z of 1.
    EXPECT_EQ(c[0], glm::vec3(-0.25f, -1.0f, 0.5f));
    EXPECT_EQ(c[4], glm::vec3(-0.25f, -1.0f, 1.0f));
}

TEST(Render3DSetup, PlaneViewTurnsTheNormalTowardsTheViewer)
{
    // Both signs of z and x are covered, along with normals that are not of unit length and one
    // whose x is almost but not exactly 0, where a basis built from a near-zero vector could break
    // down.
    const glm::vec3 normals[] = {{0, 0, 1},  {0, 0, -1}, {1, 0, 0},   {-1, 0, 0},
                                 {0, 1, 0},  {0, -0.7071f, 0.7071f}, {1, 2, 3},
                                 {-4.37114e-05f, -0.70710677f, 0.70710677f}, {0.3f, 0, -2}};
    for (const glm::vec3 &n : normals) {
        // The fourth component is 0 because a normal is a direction, which a translation must not
        // move.
        const glm::mat4 b = lumoRender3D::planeViewRotation(n);
        const glm::vec3 onAxis = glm::vec3(b * glm::vec4(glm::normalize(n), 0.0f));
        EXPECT_NEAR(onAxis.z, 1.0f, 1e-5f) << n.x << " " << n.y << " " << n.z;
        // Orthonormal columns alone would also allow a mirror image; a determinant of +1 rules
        // that out, so the two checks together prove a rotation.
        const glm::mat3 r(b);
        EXPECT_NEAR(glm::determinant(r), 1.0f, 1e-5f);
        const glm::mat3 identity = glm::transpose(r) * r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(identity[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
    }
    // Along z the basis is the identity; a normal with an x component keeps
    // the x axis projected onto the plane as the screen's x.
    const glm::mat4 z = lumoRender3D::planeViewRotation(glm::vec3(0, 0, 1));
    EXPECT_EQ(glm::mat3(z), glm::mat3(1.0f));
    const glm::mat4 tilted = lumoRender3D::planeViewRotation(glm::vec3(1, 0, 1));
    // The glm matrices are indexed column first, so this gathers the first row: the model
    // direction that lands on the screen's x. For the normal (1, 0, 1), the x axis less its part
    // along the normal is (0.5, 0, -0.5), which points along (1, 0, -1).
    const glm::vec3 screenX(tilted[0][0], tilted[1][0], tilted[2][0]);
    EXPECT_NEAR(glm::dot(screenX, glm::normalize(glm::vec3(1, 0, -1))), 1.0f, 1e-5f);
    // A zero normal (the shared start value) still gives a rotation.
    EXPECT_EQ(glm::mat3(lumoRender3D::planeViewRotation(glm::vec3(0.0f))), glm::mat3(1.0f));
}

TEST(Render3DSetup, ClippingPlaneInTextureUnits)
{
    // A model coordinate p becomes p / (2 s) + 0.5 in texture units, so the range from -s to s
    // fills 0 to 1. For z = 0.125 and s = 0.25 that is 0.25 + 0.5 = 0.75.
    const glm::vec4 s(1.0f, 0.5f, 0.25f, 1.0f);
    // Through the centre, normal along x: x = 0.5 in texture units.
    glm::vec4 p = lumoRender3D::planeInTextureSpace(glm::vec3(0.0f), glm::vec3(2, 0, 0), s);
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    // The fourth component is minus the dot product of the unit normal and the plane point, so a
    // point t lies on the plane when dot(normal, t) + w is 0.
    EXPECT_NEAR(p.w, -0.5f, 1e-6f);
    // Point at model z = 0.125 (texture 0.75), normal along z.
    p = lumoRender3D::planeInTextureSpace(glm::vec3(0, 0, 0.125f), glm::vec3(0, 0, 1), s);
    EXPECT_NEAR(p.z, 1.0f, 1e-6f);
    EXPECT_NEAR(p.w, -0.75f, 1e-6f);
    // The normal is scaled before it is normalised.
    p = lumoRender3D::planeInTextureSpace(glm::vec3(0.0f), glm::vec3(1, 1, 0), s);
    // Scaling (1, 1, 0) by s gives (1, 0.5, 0), hence the ratio of 2. Normalising comes last and
    // restores unit length.
    EXPECT_NEAR(p.x / p.y, 2.0f, 1e-5f);
    EXPECT_NEAR(glm::length(glm::vec3(p)), 1.0f, 1e-6f);
    // The plane point lies on the plane.
    const glm::vec3 point(0.3f, -0.2f, 0.1f);
    p = lumoRender3D::planeInTextureSpace(point, glm::vec3(0.2f, -1, 0.5f), s);
    // The conversion is written out here instead of taken from the renderer, so the check does not
    // rest on the code under test.
    const glm::vec3 q = point / (2.0f * glm::vec3(s)) + 0.5f;
    EXPECT_NEAR(glm::dot(glm::vec3(p), q) + p.w, 0.0f, 1e-6f);
    // A zero normal cannot be normalised; the result is the zero vector and not a division by zero
    // length.
    EXPECT_EQ(lumoRender3D::planeInTextureSpace(point, glm::vec3(0.0f), s), glm::vec4(0.0f));
}

TEST(Render3DSetup, UnprojectionInvertsProjection)
{
    const glm::mat4 mv = glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0.3f, 1.0f, 0.2f));
    // The shift by -2 puts the centre of the cube in the middle of the depth range 0 to 4. Its
    // corners are at most 1.74 from the centre, so every rotation keeps them between the near and
    // far planes.
    const glm::mat4 proj = glm::ortho(-1.3f, 1.3f, -1.3f, 1.3f, 0.0f, 4.0f) *
                           glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -2));
    // The rectangle is x, y, width, height. It starts at x = 50 so that forgetting the viewport
    // offset would make the round trip fail.
    const glm::vec4 rect(50, 0, 200, 200);
    for (const glm::vec3 &p : {glm::vec3(0.2f, -0.4f, 0.5f), glm::vec3(-1, 1, -1), glm::vec3(0.0f)}) {
        const glm::vec3 w = glm::project(p, mv, proj, rect);
        const glm::vec3 back = lumoRender3D::unprojectWindowPoint(w.x, w.y, w.z, mv, proj, rect);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(back[k], p[k], 1e-4f);
    }
}

TEST(Render3DSetup, RectangleHoldsOnlyItsOwnPixels)
{
    const glm::vec4 rect(50, 0, 200, 200);
    struct Case { int x, y; bool inside; };
    // The lower edges belong to the rectangle and the upper ones do not: x runs from 50 to 249 and
    // y from 0 to 199. Views that lie side by side therefore never claim the same pixel.
    const Case cases[] = {{50, 0, true},    {249, 199, true}, {150, 100, true}, {49, 100, false},
                          {250, 100, false}, {100, 200, false}, {100, -1, false}};
    for (const Case &c : cases)
        EXPECT_EQ(lumoRender3D::rectangleHoldsPixel(rect, c.x, c.y), c.inside) << c.x << "," << c.y;
    // A zero-size view holds nothing.
    EXPECT_FALSE(lumoRender3D::rectangleHoldsPixel(glm::vec4(0.0f), 0, 0));
}

TEST(Render3DSetup, EraserSquareIsCentredRowByRow)
{
    struct Case { int size; size_t count; };
    // A size s gives a side of 2 s - 1 pixels: 2 gives 3 x 3 = 9 and 12 gives 23 x 23 = 529. Size
    // 0 gives an empty list, whose front and back must not be read.
    for (const Case &c : {Case{1, 1}, Case{2, 9}, Case{12, 529}, Case{0, 0}}) {
        const std::vector<glm::ivec2> pixels = lumoRender3D::eraserSquare(100, 60, c.size);
        ASSERT_EQ(pixels.size(), c.count) << c.size;
        if (c.count == 0)
            continue;
        EXPECT_EQ(pixels.front(), glm::ivec2(100 - c.size + 1, 60 - c.size + 1));
        EXPECT_EQ(pixels.back(), glm::ivec2(100 + c.size - 1, 60 + c.size - 1));
        // The side is odd, so the middle entry of the row-by-row list is the centre pixel itself.
        EXPECT_EQ(pixels[pixels.size() / 2], glm::ivec2(100, 60));
    }
    const std::vector<glm::ivec2> two = lumoRender3D::eraserSquare(10, 10, 2);
    EXPECT_EQ(two[1], glm::ivec2(10, 9)); // x runs fastest
    EXPECT_EQ(two[3], glm::ivec2(9, 10));
}

TEST(Render3DSetup, SamplingSettings)
{
    lumoRender3D renderer;
    // The setting counts in hundreds of steps, so 3 is reported as 300.
    renderer.setSteps(3);
    EXPECT_EQ(renderer.getStepsMode(), 300);
    renderer.setSteps(0);
    EXPECT_EQ(renderer.getStepsMode(), 0);
    // Low steps need both flags.
    renderer.setFixedLowSteps();
    EXPECT_EQ(renderer.getStepsMode(), 0);
    renderer.setEnableFixedLowSteps(true);
    EXPECT_EQ(renderer.getStepsMode(), 50);
    // Clearing one flag is enough to leave the low-step mode, even though the other is still set.
    renderer.unsetFixedLowSteps();
    EXPECT_EQ(renderer.getStepsMode(), 0);

    CaptureStdout();
    EXPECT_TRUE(renderer.setSampleNumber(5));
    EXPECT_EQ(renderer.getSampleNumber(), 5);
    // An even number is refused with false, yet the setting still changes, to the odd number
    // below: 8 becomes 7. For 2 that leaves 1, and only then is the message printed.
    EXPECT_FALSE(renderer.setSampleNumber(8));
    EXPECT_EQ(renderer.getSampleNumber(), 7);
    EXPECT_EQ(GetCapturedStdout(), "");
    CaptureStdout();
    renderer.setSampleNumber(2);
    EXPECT_EQ(GetCapturedStdout(), "The sample number must be odd and greater than 3.\n");
    EXPECT_EQ(renderer.getSampleNumber(), 1);
}

TEST(Render3DSetup, ToolSettersBeforeInitialisationOnlyStoreFlags)
{
    // No OpenGL context is created in this test, so none of these calls may reach OpenGL or rely
    // on a volume being present.
    lumoRender3D renderer;
    renderer.setEnable3DCursorOnSurface(true);
    renderer.setEnableEraser(true);
    renderer.setEraserSize(4);
    renderer.setEnableHounsfieldFilter(true);
    renderer.setHounsfieldInterval(-100.5f, 300.7f);
    renderer.extractLargestConnectedComponent();
    renderer.setDepthDistance(0.4f);
    // With nothing rendered to measure, the stored distance comes back as it was set.
    EXPECT_FLOAT_EQ(renderer.updateDepthDistanceFromMeasure(), 0.4f);
    EXPECT_TRUE(renderer.getEnable3DCursorOnSurface());
    EXPECT_TRUE(renderer.getEnableEraser());
    EXPECT_EQ(renderer.getEraserSize(), 4);
    // Render and pick do nothing before the renderer is initialised.
    renderer.pick(10.0f, 10.0f);
    EXPECT_FALSE(renderer.isInitialized());
}
