// Slice-view formulas without OpenGL: viewport fit, scale factors, slice
// quad per orientation and voxel order, cursor and plane tools.

#include "renderer/render/lumoRender2DMath.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

using namespace lumoSlice2D;

namespace {

// Checks each component on its own with a non-fatal EXPECT, so one bad vector reports every wrong
// component and the test goes on. The bound is inclusive, which makes a tolerance of 0 a demand
// for equal values.
void expectVec(const glm::vec3 &got, const glm::vec3 &want, float tol, const char *what)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tol) << what << " component " << i;
}

// A 16^3 volume of 1 mm voxels: s = 1, v = 1/16.
View cubeView(int orientation, int voxelOrder, unsigned int slice)
{
    // In this cube a voxel spans 2v = 0.125 of the view range [-1, 1], and the centres of slice i
    // lie at (2i + 1) / 16 - 1. The expected numbers in the tests below come from this: slice 4
    // gives 9/16 - 1 = -0.4375.
    View view;
    view.orientation = orientation;
    view.voxelOrder = voxelOrder;
    view.scale = glm::vec3(1.0f);
    view.voxel = voxelSize(glm::ivec3(16), glm::dvec3(1.0));
    view.dimensions = glm::ivec3(16);
    view.sliceIndex = slice;
    return view;
}

// An identity projection with z negated: x and y of a slice point are already normalised device
// coordinates, and depth 1 unprojects to z = -1. That keeps the expected pixels and points easy to
// work out by hand.
const glm::mat4 kOrtho = [] {
    glm::mat4 p(1.0f);
    p[2][2] = -1.0f;
    return p;
}();

} // namespace

// The side of the square is the smaller window dimension and the leftover is split in two by
// integer division: 800x600 leaves 200, so x starts at 100, while 401x400 leaves 1, which
// truncates to an offset of 0. A negative size counts as 0, so -5x20 gives an empty square at (0,
// 10) and not a negative offset or side.
TEST(Render2DMath, SquareViewportIsCentred)
{
    struct Case { int w, h; glm::ivec4 expected; };
    const Case cases[] = {
        {800, 600, {100, 0, 600, 600}}, {300, 500, {0, 100, 300, 300}}, {400, 400, {0, 0, 400, 400}},
        {401, 400, {0, 0, 400, 400}},   {0, 0, {0, 0, 0, 0}},           {0, 100, {0, 50, 0, 0}},
        {-5, 20, {0, 10, 0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(squareViewport(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

// Both results are divided by the largest physical extent. In the first case the extents are 512 x
// 0.5 = 256 and 100 x 2 = 200, so the z scale is 200 / 256 = 0.78125 and the z voxel size is 2 /
// 256. A scale of 1 thus marks the longest axis, and the fourth component stays 1 so the vector
// can serve as a homogeneous scale.
TEST(Render2DMath, ScaleFactorsAndVoxelSize)
{
    struct Case { glm::ivec3 d; glm::dvec3 sp; glm::vec4 scale; glm::vec3 voxel; };
    const Case cases[] = {
        {{512, 512, 100}, {0.5, 0.5, 2.0}, {1, 1, 0.78125f, 1}, {0.5f / 256, 0.5f / 256, 2.0f / 256}},
        {{512, 512, 1}, {1, 1, 1}, {1, 1, 1.0f / 512, 1}, {1.0f / 512, 1.0f / 512, 1.0f / 512}},
        {{16, 16, 8}, {1, 1, 1}, {1, 1, 0.5f, 1}, {1.0f / 16, 1.0f / 16, 1.0f / 16}},
        // No extent: no division by zero.
        {{0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0}},
        {{4, 4, 4}, {0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        const glm::vec4 s = scaleFactors(c.d, c.sp);
        const glm::vec3 v = voxelSize(c.d, c.sp);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(s[i], c.scale[i], 1e-6f) << c.d.x << "x" << c.d.y << "x" << c.d.z;
        expectVec(v, c.voxel, 1e-7f, "voxel size");
    }
}

TEST(Render2DMath, SliceQuadPerOrientationAndVoxelOrder)
{
    // Three different scales make a mixed-up axis visible: axial quads must take (x, y), sagittal
    // ones (y, z) and coronal ones (x, z).
    const glm::vec3 s(0.9f, 0.8f, 0.5f);
    const float f = 0.25f;
    // The mirrored slice position 1 - f, expected where slices count from the far end of their
    // axis: coronal in both voxel orders, sagittal in order 1.
    const float t = 0.75f;
    struct Case
    {
        int orientation, order;
        glm::vec2 halfSize;
        glm::vec3 tex[4];
    };
    // Texture corners follow the position corners: top right, top left, bottom left, bottom right.
    // Changing the voxel order swaps left and right within each row; the sagittal view also
    // switches from f to 1 - f. Axial rows start at texture y = 0 on top, whereas the other two
    // views have texture z = 1 on top.
    const Case cases[] = {
        {0, 0, {0.9f, 0.8f}, {{1, 0, f}, {0, 0, f}, {0, 1, f}, {1, 1, f}}},
        {0, 1, {0.9f, 0.8f}, {{0, 0, f}, {1, 0, f}, {1, 1, f}, {0, 1, f}}},
        {1, 0, {0.8f, 0.5f}, {{f, 1, 1}, {f, 0, 1}, {f, 0, 0}, {f, 1, 0}}},
        {1, 1, {0.8f, 0.5f}, {{t, 0, 1}, {t, 1, 1}, {t, 1, 0}, {t, 0, 0}}},
        {2, 0, {0.9f, 0.5f}, {{1, t, 1}, {0, t, 1}, {0, t, 0}, {1, t, 0}}},
        {2, 1, {0.9f, 0.5f}, {{0, t, 1}, {1, t, 1}, {1, t, 0}, {0, t, 0}}},
    };
    for (const Case &c : cases) {
        glm::vec3 pos[4], tex[4];
        sliceQuad(c.orientation, c.order, f, s, pos, tex);
        const glm::vec2 h = c.halfSize;
        const glm::vec3 corners[4] = {{h.x, h.y, 0}, {-h.x, h.y, 0}, {-h.x, -h.y, 0}, {h.x, -h.y, 0}};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " order " << c.order << " corner "
                                            << i + 1);
            expectVec(pos[i], corners[i], 1e-6f, "position");
            expectVec(tex[i], c.tex[i], 1e-6f, "texture");
        }
    }
}

TEST(Render2DMath, SliceIndexTruncatesAndStaysInsideTheVolume)
{
    struct Case { float num, den; int count; unsigned int expected; };
    const Case cases[] = {
        {1.0f, 0.125f, 16, 8},   {1.05f, 0.125f, 16, 8}, {0.99f, 0.125f, 16, 7},
        {2.0f, 0.125f, 16, 15},  // the far edge is the last slice, not slice 16
        {5.0f, 0.125f, 16, 15},  {-0.5f, 0.125f, 16, 0}, // a point outside the volume
        {1.0f, 0.0f, 16, 0},     {1.0f, 0.125f, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sliceIndex(c.num, c.den, c.count), c.expected) << c.num << "/" << c.den;
}

// A pixel is taken relative to the viewport's origin and size before the matrix is inverted: x =
// 400 in a square from 100 to 700 becomes 0, and x = 700 becomes 1. Window y counts from the
// bottom here. An empty viewport or a matrix without an inverse returns the zero vector.
TEST(Render2DMath, UnprojectInvertsTheFrameAndGuardsEmptyViewports)
{
    const glm::ivec4 vp(100, 0, 600, 600);
    expectVec(unProject(400, 300, 1, kOrtho, vp), glm::vec3(0, 0, -1), 1e-6f, "centre");
    expectVec(unProject(700, 600, 1, kOrtho, vp), glm::vec3(1, 1, -1), 1e-6f, "top right");
    expectVec(unProject(100, 0, 1, kOrtho, vp), glm::vec3(-1, -1, -1), 1e-6f, "bottom left");
    // Zoomed by 2 and moved: the slice point under the pixel.
    const glm::mat4 mv = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0, 0)) *
                         glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    // Pixel x = 700 is 1 in device coordinates; undoing the shift and then the zoom gives (1 -
    // 0.5) / 2 = 0.25. Depth goes the same way, from -1 to -0.5.
    expectVec(unProject(700, 300, 1, kOrtho * mv, vp), glm::vec3(0.25f, 0, -0.5f), 1e-6f, "zoomed");
    expectVec(unProject(10, 10, 1, kOrtho, glm::ivec4(0, 0, 0, 0)), glm::vec3(0.0f), 0.0f, "empty viewport");
    expectVec(unProject(10, 10, 1, glm::mat4(0.0f), vp), glm::vec3(0.0f), 0.0f, "singular matrix");
}

// widgetPixelOf counts rows from the top of the widget and unProject from the bottom of the
// window, so windowY has to flip the row in between. The window height is passed, not the square's
// side, because the two differ in a tall window.
TEST(Render2DMath, WidgetPixelRoundTripsThroughUnprojectInWideAndTallWindows)
{
    struct Case { int w, h; };
    const Case cases[] = {{400, 300}, {300, 500}, {200, 200}};
    for (const Case &c : cases) {
        const glm::ivec4 vp = squareViewport(c.w, c.h);
        const glm::vec3 point(0.5f, -0.25f, 0.0f);
        const glm::ivec2 pixel = widgetPixelOf(point, kOrtho, vp, c.h);
        const glm::vec3 back = unProject(static_cast<float>(pixel.x), windowY(static_cast<float>(pixel.y), c.h), 1,
                                         kOrtho, vp);
        // Going through whole pixels loses part of the position, so the result may be off by one
        // pixel, which is 2 / side in view units.
        EXPECT_NEAR(back.x, point.x, 2.0f / vp.z + 1e-6f) << c.w << "x" << c.h;
        EXPECT_NEAR(back.y, point.y, 2.0f / vp.w + 1e-6f) << c.w << "x" << c.h;
    }
    // A tall window: the widget's top row of the square is (h - side) / 2.
    const glm::ivec2 top = widgetPixelOf(glm::vec3(-1, 1, 0), kOrtho, squareViewport(300, 500), 500);
    EXPECT_EQ(top, glm::ivec2(0, 100));
}

// The view being used supplies two coordinates of K from the mouse and the third from its own
// slice. For axial order 0, p = (0.5, 0.25) gives K = (0.5, -0.25, -0.4375). The sagittal index is
// then (0.5 + 1) / 0.125 = 12, and the coronal one, counted from the far end, (1 + 0.25) / 0.125 =
// 10.
TEST(Render2DMath, CursorFromTheMouseWritesTheCursorPointAndTheOtherSlices)
{
    struct Case
    {
        int orientation, order;
        glm::vec2 p;
        glm::vec3 k;
        unsigned int axial, sagittal, coronal;
    };
    // Own slice 4 of 16: its voxel centres lie at (2 i + 1) v - s = -0.4375.
    const float c4 = -0.4375f;
    const Case cases[] = {
        // Centre of the axial view: K on the axial slice, the others in the middle.
        {0, 0, {0, 0}, {0, 0, c4}, 4, 8, 8},
        {0, 0, {0.5f, 0.25f}, {0.5f, -0.25f, c4}, 4, 12, 10},
        {0, 1, {0.5f, 0.25f}, {-0.5f, -0.25f, c4}, 4, 12, 10},
        {1, 0, {0.5f, 0.25f}, {c4, 0.5f, 0.25f}, 10, 4, 4},
        {1, 1, {0.5f, 0.25f}, {-c4, 0.5f, 0.25f}, 10, 4, 4},
        {2, 0, {0.5f, -0.25f}, {0.5f, -c4, -0.25f}, 6, 12, 4},
        {2, 1, {0.5f, -0.25f}, {-0.5f, -c4, -0.25f}, 6, 12, 4},
        // Outside the slice: indices stay inside the volume.
        {0, 0, {-1.5f, 1.5f}, {-1.5f, -1.5f, c4}, 4, 0, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " order " << c.order);
        // Starts at a value outside the volume, so a component of K that is left unwritten fails
        // the comparison.
        glm::vec3 k(9.0f);
        SharedSlices shared;
        const glm::vec3 cursor = cursorToMouse(cubeView(c.orientation, c.order, 4), c.p, k, shared);
        expectVec(cursor, glm::vec3(c.p, 0.0f), 0.0f, "2D cursor");
        expectVec(k, c.k, 1e-6f, "K");
        EXPECT_EQ(shared.index[0], c.axial);
        EXPECT_EQ(shared.index[1], c.sagittal);
        EXPECT_EQ(shared.index[2], c.coronal);
        // The view's own slice is published along with the other two.
        EXPECT_TRUE(shared.written[0] && shared.written[1] && shared.written[2]);
    }
}

TEST(Render2DMath, OtherViewsFollowTheCursorPoint)
{
    const glm::vec3 k(0.5f, -0.25f, 0.75f);
    struct Case
    {
        int orientation, order;
        unsigned int slice;
        glm::vec3 cursor, cursorAfter3D;
    };
    const Case cases[] = {
        {0, 0, 14, {0.5f, 0.25f, 0.75f}, {0.5f, 0.25f, 0.75f}},
        {0, 1, 14, {-0.5f, 0.25f, 0.75f}, {-0.5f, 0.25f, 0.75f}},
        {1, 0, 12, {-0.25f, 0.75f, 0.5f}, {-0.25f, 0.75f, 0.5f}},
        {1, 1, 4, {-0.25f, 0.75f, 0.5f}, {0.25f, 0.75f, 0.5f}},
        {2, 0, 10, {0.5f, 0.75f, -0.25f}, {0.5f, 0.75f, -0.25f}},
        {2, 1, 10, {-0.5f, 0.75f, -0.25f}, {-0.5f, 0.75f, -0.25f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " order " << c.order);
        const View view = cubeView(c.orientation, c.order, 0);
        EXPECT_EQ(followSliceIndex(view, k), c.slice);
        expectVec(followCursorPosition(view, k, false), c.cursor, 1e-6f, "cursor");
        expectVec(followCursorPosition(view, k, true), c.cursorAfter3D, 1e-6f, "cursor after a 3D press");
    }
}

TEST(Render2DMath, CursorFormulasAgreeBetweenTheViewBeingUsedAndTheOthers)
{
    // A click in one view moves the other views to the slices it publishes.
    for (int order = 0; order < 2; ++order) {
        glm::vec3 k;
        SharedSlices shared;
        // K lands on the centre of slice 6, at 13/16 - 1 = -0.1875. Reading it back gives 0.8125 /
        // 0.125 = 6.5, and the half voxel of margin on either side keeps truncation from reaching
        // a neighbouring slice.
        cursorToMouse(cubeView(0, order, 6), glm::vec2(0.3f, -0.4f), k, shared);
        EXPECT_EQ(followSliceIndex(cubeView(0, order, 0), k), 6u);
        EXPECT_EQ(followSliceIndex(cubeView(2, order, 0), k), shared.index[2]);
        if (order == 0) {
            EXPECT_EQ(followSliceIndex(cubeView(1, order, 0), k), shared.index[1]);
        }
        // The view being used shows K where the mouse is.
        const glm::vec3 p = cursorViewPoint(cubeView(0, order, 6), k);
        EXPECT_NEAR(p.x, 0.3f, 1e-6f);
        EXPECT_NEAR(p.y, -0.4f, 1e-6f);
    }
}

// A slice index written into K and read back is the same slice, for every
// slice of volumes whose voxel sizes are not exact in binary.
TEST(Render2DMath, SliceIndexRoundTripsThroughTheCursorPointAndThePlanePoint)
{
    // Sizes and spacings are paired by index. With 30 voxels, for instance, the voxel size is
    // 1/30, so a coordinate placed on a slice boundary instead of a voxel centre could truncate to
    // the slice before.
    const glm::ivec3 sizes[] = {glm::ivec3(30, 30, 30), glm::ivec3(17, 23, 29), glm::ivec3(256, 256, 180)};
    const glm::dvec3 spacings[] = {glm::dvec3(1.0), glm::dvec3(0.7, 0.9, 2.5), glm::dvec3(0.488281, 0.488281, 0.625)};
    for (int v = 0; v < 3; ++v)
        for (int orientation = 0; orientation < 3; ++orientation)
            for (int order = 0; order < 2; ++order) {
                View view;
                view.orientation = orientation;
                view.voxelOrder = order;
                view.scale = glm::vec3(scaleFactors(sizes[v], spacings[v]));
                view.voxel = voxelSize(sizes[v], spacings[v]);
                view.dimensions = sizes[v];
                const int count = sizes[v][viewAxis(orientation)];
                for (int i = 0; i < count; ++i) {
                    SCOPED_TRACE(testing::Message() << "volume " << v << " orientation " << orientation << " order "
                                                    << order << " slice " << i);
                    view.sliceIndex = static_cast<unsigned int>(i);
                    glm::vec3 k(0.0f);
                    SharedSlices shared;
                    cursorToMouse(view, glm::vec2(0.0f), k, shared);
                    // The reading view starts on slice 0, so the index it returns has to come from
                    // K or the plane point and not from a slice it already holds.
                    View other = view;
                    other.sliceIndex = 0;
                    EXPECT_EQ(followSliceIndex(other, k), static_cast<unsigned int>(i));
                    glm::vec3 plane(0.0f);
                    planePointFromSlice(view, plane);
                    EXPECT_EQ(sliceIndexFromPlane(other, plane), static_cast<unsigned int>(i));
                    // K moved onto the slice keeps its in-plane coordinates.
                    const glm::vec3 before(0.3f, -0.2f, 0.1f);
                    glm::vec3 moved = before;
                    cursorPointOnSlice(view, moved);
                    EXPECT_EQ(followSliceIndex(other, moved), static_cast<unsigned int>(i));
                    // Compared for exact equality: the two in-plane coordinates must be left
                    // untouched, not recomputed.
                    for (int a = 0; a < 3; ++a)
                        if (a != viewAxis(orientation))
                            EXPECT_EQ(moved[a], before[a]) << "axis " << a;
                }
                // An index past the last slice puts K on the last slice.
                view.sliceIndex = static_cast<unsigned int>(count);
                glm::vec3 past(0.0f);
                cursorPointOnSlice(view, past);
                const float a = past[viewAxis(orientation)];
                EXPECT_LE(std::fabs(a), view.scale[viewAxis(orientation)]) << "volume " << v;
                EXPECT_EQ(followSliceIndex(view, past), static_cast<unsigned int>(count - 1));
            }
}

// Points 0 and 1 are the line's ends, one unit either side of the centre m; point 2 is the centre
// and point 3 a tick 0.1 along the normal. The normal is normalised first, so (0, 2) gives the
// same lengths as a unit vector. Its perpendicular is (b, -a): for (1, 1) the first end is (r,
// -r). With b = 0 the line is vertical and its first end points up.
TEST(Render2DMath, PlaneLineThroughTheCentre)
{
    struct Case { glm::vec2 m, n; glm::vec3 pts[4]; };
    const float r = 0.70710677f;
    const Case cases[] = {
        // b = 0: a vertical line of length 2 through the centre.
        {{0, 0}, {1, 0}, {{0, 1, 0}, {0, -1, 0}, {0, 0, 0}, {0.1f, 0, 0}}},
        {{0.2f, 0.1f}, {0, 2}, {{1.2f, 0.1f, 0}, {-0.8f, 0.1f, 0}, {0.2f, 0.1f, 0}, {0.2f, 0.2f, 0}}},
        {{0, 0}, {1, 1}, {{r, -r, 0}, {-r, r, 0}, {0, 0, 0}, {0.1f * r, 0.1f * r, 0}}},
        // A zero normal: the tick collapses onto the centre.
        {{0.5f, 0.5f}, {0, 0}, {{0.5f, 1.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}}},
    };
    for (const Case &c : cases) {
        glm::vec3 pts[4];
        planeLine(c.m, c.n, pts);
        for (int i = 0; i < 4; ++i)
            expectVec(pts[i], c.pts[i], 1e-6f, "plane line point");
    }
}

TEST(Render2DMath, PlaneConventionsPerView)
{
    const glm::vec3 p(0.25f, -0.5f, 0.75f);
    const glm::vec3 n(0.1f, 0.2f, 0.3f);
    struct Case { int orientation, order; glm::vec2 centre, normal; unsigned int slice; };
    const Case cases[] = {
        {0, 0, {-0.25f, 0.5f}, {0.1f, -0.2f}, 14}, {0, 1, {0.25f, 0.5f}, {-0.1f, -0.2f}, 14},
        {1, 0, {-0.5f, 0.75f}, {0.2f, 0.3f}, 6},   {1, 1, {-0.5f, 0.75f}, {0.2f, 0.3f}, 10},
        {2, 0, {-0.25f, 0.75f}, {0.1f, 0.3f}, 12}, {2, 1, {0.25f, 0.75f}, {-0.1f, 0.3f}, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " order " << c.order);
        const View view = cubeView(c.orientation, c.order, 4);
        const glm::vec2 centre = planeCentre(view, p);
        const glm::vec2 normal = inPlaneNormal(view, n);
        EXPECT_NEAR(centre.x, c.centre.x, 1e-6f);
        EXPECT_NEAR(centre.y, c.centre.y, 1e-6f);
        EXPECT_NEAR(normal.x, c.normal.x, 1e-6f);
        EXPECT_NEAR(normal.y, c.normal.y, 1e-6f);
        EXPECT_EQ(sliceIndexFromPlane(view, p), c.slice);
    }
    // The plane point takes the coordinate of slice 4's voxel centres.
    glm::vec3 q(0.0f);
    planePointFromSlice(cubeView(0, 0, 4), q);
    EXPECT_NEAR(q.z, -0.4375f, 1e-6f);
    planePointFromSlice(cubeView(1, 0, 4), q);
    // For the same slice the cursor point has x = -0.4375: P.x runs the other way, so K and P must
    // not be swapped for one another in sagittal formulas.
    EXPECT_NEAR(q.x, 0.4375f, 1e-6f);
    planePointFromSlice(cubeView(1, 1, 4), q);
    EXPECT_NEAR(q.x, -0.4375f, 1e-6f);
    planePointFromSlice(cubeView(2, 0, 4), q);
    EXPECT_NEAR(q.y, 0.4375f, 1e-6f);
}

// The mouse position becomes the line's centre, and the plane point is found by undoing
// planeCentre: axial order 0 turns (0.3, -0.2) into P = (-0.3, 0.2), with z from slice 4. K
// receives the same value as P.
TEST(Render2DMath, MovePlaneFollowsTheMouse)
{
    struct Case { int orientation, order; glm::vec3 plane; };
    // The z of the mouse point plays no part in the result; the through-plane coordinate comes
    // from the view's slice.
    const glm::vec3 cur(0.3f, -0.2f, -1.0f);
    const Case cases[] = {
        {0, 0, {-0.3f, 0.2f, -0.4375f}}, {0, 1, {0.3f, 0.2f, -0.4375f}},  {1, 0, {0.4375f, 0.3f, -0.2f}},
        {1, 1, {-0.4375f, 0.3f, -0.2f}}, {2, 0, {-0.3f, 0.4375f, -0.2f}}, {2, 1, {0.3f, 0.4375f, -0.2f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " order " << c.order);
        const View view = cubeView(c.orientation, c.order, 4);
        glm::vec3 p(0.0f), k(0.0f), pts[4];
        const glm::vec3 n(0.0f, 0.0f, 1.0f);
        // Equal previous and current positions mean no drag: the call returns false and leaves P
        // alone.
        EXPECT_FALSE(movePlane(view, cur, cur, p, n, k, pts));
        EXPECT_EQ(p, glm::vec3(0.0f));
        ASSERT_TRUE(movePlane(view, glm::vec3(0.0f), cur, p, n, k, pts));
        expectVec(p, c.plane, 1e-6f, "plane point");
        expectVec(k, c.plane, 1e-6f, "cursor point");
        expectVec(pts[2], glm::vec3(0.3f, -0.2f, 0.0f), 1e-6f, "line centre");
    }
}

TEST(Render2DMath, RotatePlaneTurnsTheNormalBySignedAngle)
{
    // Axial, order 0: the mouse sweeps a quarter turn counter-clockwise
    // around P; the normal turns by -90 degrees (clockwise).
    const View view = cubeView(0, 0, 8);
    glm::vec3 p(0.0f), k(0.0f), pts[4];
    glm::vec3 n(1.0f, 0.0f, 0.0f);
    const glm::vec3 prev(0.5f, 0.0f, 0.0f);
    const glm::vec3 cur(0.0f, 0.5f, 0.0f);
    // Too small a motion along y: nothing changes.
    EXPECT_FALSE(rotatePlane(view, prev, glm::vec3(0.0f, 0.00001f, 0.0f), p, n, k, pts));
    // The current point on the plane point: no direction, nothing changes.
    glm::vec3 p2(0.0f, 0.5f, 0.0f);
    EXPECT_FALSE(rotatePlane(view, prev, cur, p2, n, k, pts));
    EXPECT_EQ(n, glm::vec3(1.0f, 0.0f, 0.0f));

    // K follows the mouse here and not P, unlike in movePlane: (0, 0.5) in the axial view gives
    // K.y = -0.5.
    ASSERT_TRUE(rotatePlane(view, prev, cur, p, n, k, pts));
    expectVec(n, glm::vec3(0.0f, -1.0f, 0.0f), 1e-5f, "normal");
    // Slice 8's voxel centres: (2 x 8 + 1) / 16 - 1.
    expectVec(k, glm::vec3(0.0f, -0.5f, 0.0625f), 1e-6f, "cursor");
    // The in-plane normal (N.x, -N.y) = (0, 1): a horizontal line and a tick upwards.
    expectVec(pts[0], glm::vec3(1, 0, 0), 1e-5f, "line end");
    expectVec(pts[3], glm::vec3(0, 0.1f, 0), 1e-5f, "tick");

    // Order 1 turns the other way; sagittal turns (N.y, N.z) by -theta.
    glm::vec3 n1(1.0f, 0.0f, 0.0f);
    // Puts the pivot back at the origin, so this sweep is again a quarter turn whatever the
    // previous call left in P.
    p = glm::vec3(0.0f);
    // Order 1 mirrors the view's x axis, so N has to turn the other way for the drawn line to keep
    // following the mouse: the in-plane normal (-N.x, -N.y) goes from (-1, 0) to (0, -1),
    // counter-clockwise on screen as in order 0.
    ASSERT_TRUE(rotatePlane(cubeView(0, 1, 8), prev, cur, p, n1, k, pts));
    expectVec(n1, glm::vec3(0.0f, 1.0f, 0.0f), 1e-5f, "normal, order 1");
    glm::vec3 ns(0.0f, 1.0f, 0.0f);
    p = glm::vec3(0.0f);
    ASSERT_TRUE(rotatePlane(cubeView(1, 0, 8), prev, cur, p, ns, k, pts));
    expectVec(ns, glm::vec3(0.0f, 0.0f, 1.0f), 1e-5f, "sagittal normal");
}
