/*
 * Converts between slice indices, model coordinates, view coordinates and window pixels for the
 * three slice orientations, and computes the steps of the cursor and plane tools. Nothing is kept
 * between calls: the View describes the view, and the cursor point K, the plane point P, its
 * normal N and the shared indices are passed by reference and changed in place. Slices are written
 * to a coordinate at their voxel centres and read back by sliceIndex, so each writer and its
 * reader must count from the same end of the axis.
 */
#include "renderer/render/lumoRender2DMath.h"

#include <algorithm>
#include <cmath>

namespace lumoSlice2D {

namespace {

// Threshold for a normal with hardly any y part, and for drag steps and arms too short to give a
// direction.
const float kEpsilon = 4.37114e-5f;

// Its own inverse, so the same call turns view x into model x and model x into view x.
float flipX(const View &view, float x) { return view.voxelOrder == 1 ? -x : x; }

// Distance of slice i's voxel centres from the end it is counted from:
// (2 i + 1) v. Half a voxel from either boundary, so the index read back from
// the coordinate is i again whatever the rounding.
float centreOffset(unsigned int i, float v) { return (2.0f * static_cast<float>(i) + 1.0f) * v; }

// Model coordinate of slice i counted from the negative end.
float fromNegativeEnd(unsigned int i, float v, float s) { return centreOffset(i, v) - s; }
// Model coordinate of slice i counted from the positive end.
float fromPositiveEnd(unsigned int i, float v, float s) { return s - centreOffset(i, v); }

} // namespace

// An orientation other than 1 or 2 counts as axial, as in the other switches here.
int viewAxis(int orientation)
{
    switch (orientation) {
    case 1: return 0;
    case 2: return 1;
    default: return 2;
    }
}

glm::vec4 scaleFactors(const glm::ivec3 &dimensions, const glm::dvec3 &spacing)
{
    glm::vec3 extent;
    for (int i = 0; i < 3; ++i)
        extent[i] = static_cast<float>(spacing[i] * dimensions[i]);
    // Dividing by the largest extent keeps the proportions: 256 x 256 x 100 voxels with spacing 1,
    // 1, 2 have extents 256, 256, 200 and give factors 1, 1, 0.78125.
    const float m = std::max(extent.x, std::max(extent.y, extent.z));
    // Written as a negation so that a NaN is caught together with zero, before the division.
    if (!(m > 0.0f))
        return glm::vec4(1.0f);
    return glm::vec4(extent / m, 1.0f);
}

glm::vec3 voxelSize(const glm::ivec3 &dimensions, const glm::dvec3 &spacing)
{
    double largest = 0.0;
    for (int i = 0; i < 3; ++i)
        largest = std::max(largest, dimensions[i] * spacing[i]);
    const float e = static_cast<float>(largest);
    if (!(e > 0.0f))
        return glm::vec3(0.0f);
    // An axis spans 2 s in model coordinates, so one slice is 2 v thick. With 100 slices of
    // spacing 2 and a largest extent of 256, v is 0.0078125 and 100 x 2 v is 1.5625, twice the
    // scale factor 0.78125.
    return glm::vec3(static_cast<float>(spacing.x) / e, static_cast<float>(spacing.y) / e,
                     static_cast<float>(spacing.z) / e);
}

glm::ivec4 squareViewport(int width, int height)
{
    // Negative sizes become 0 and give a viewport without area, which unProject checks for.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width < height)
        return glm::ivec4(0, (height - width) / 2, width, width);
    // A window of 800 x 600 gives (100, 0, 600, 600).
    return glm::ivec4((width - height) / 2, 0, height, height);
}

float sliceSampleFraction(float fraction, float count)
{
    // Index 3 of 10 has the fraction 0.3 and is sampled at 0.35, the middle of the slice and not
    // the border it shares with slice 2.
    return count > 0.0f ? fraction + 0.5f / count : fraction;
}

void sliceQuad(int orientation, int voxelOrder, float f, const glm::vec3 &s, glm::vec3 positions[4],
               glm::vec3 texCoords[4])
{
    // Used where slices are counted from the positive end of the axis: coronal in both voxel
    // orders, sagittal only when mirrored.
    const float t = 1.0f - f;
    const bool mirrored = voxelOrder == 1;
    float a = s.x, b = s.y; // half width, half height
    switch (orientation) {
    case 1: a = s.y; b = s.z; break;
    case 2: a = s.x; b = s.z; break;
    default: break;
    }
    // Corners run top right, top left, bottom left, bottom right. The texture coordinates below
    // must keep this order; mirroring swaps their left and right values and leaves the positions
    // alone.
    positions[0] = glm::vec3(a, b, 0.0f);
    positions[1] = glm::vec3(-a, b, 0.0f);
    positions[2] = glm::vec3(-a, -b, 0.0f);
    positions[3] = glm::vec3(a, -b, 0.0f);

    switch (orientation) {
    case 1:
        if (!mirrored) {
            texCoords[0] = glm::vec3(f, 1, 1);
            texCoords[1] = glm::vec3(f, 0, 1);
            texCoords[2] = glm::vec3(f, 0, 0);
            texCoords[3] = glm::vec3(f, 1, 0);
        } else {
            texCoords[0] = glm::vec3(t, 0, 1);
            texCoords[1] = glm::vec3(t, 1, 1);
            texCoords[2] = glm::vec3(t, 1, 0);
            texCoords[3] = glm::vec3(t, 0, 0);
        }
        break;
    case 2:
        if (!mirrored) {
            texCoords[0] = glm::vec3(1, t, 1);
            texCoords[1] = glm::vec3(0, t, 1);
            texCoords[2] = glm::vec3(0, t, 0);
            texCoords[3] = glm::vec3(1, t, 0);
        } else {
            texCoords[0] = glm::vec3(0, t, 1);
            texCoords[1] = glm::vec3(1, t, 1);
            texCoords[2] = glm::vec3(1, t, 0);
            texCoords[3] = glm::vec3(0, t, 0);
        }
        break;
    default:
        if (!mirrored) {
            texCoords[0] = glm::vec3(1, 0, f);
            texCoords[1] = glm::vec3(0, 0, f);
            texCoords[2] = glm::vec3(0, 1, f);
            texCoords[3] = glm::vec3(1, 1, f);
        } else {
            texCoords[0] = glm::vec3(0, 0, f);
            texCoords[1] = glm::vec3(1, 0, f);
            texCoords[2] = glm::vec3(1, 1, f);
            texCoords[3] = glm::vec3(0, 1, f);
        }
        break;
    }
}

glm::vec3 unProject(float wx, float wy, float depth, const glm::mat4 &m, const glm::ivec4 &viewport)
{
    // Both guards come before the divisions and the inverse they protect.
    if (viewport.z <= 0 || viewport.w <= 0)
        return glm::vec3(0.0f);
    const float det = glm::determinant(m);
    if (det == 0.0f || !std::isfinite(det))
        return glm::vec3(0.0f);
    const glm::mat4 inverse = glm::inverse(m);
    // Window to normalized device coordinates: with the viewport (100, 0, 600, 600), wx = 400
    // becomes 2 x 300 / 600 - 1 = 0, the centre.
    const glm::vec4 n(2.0f * (wx - static_cast<float>(viewport.x)) / static_cast<float>(viewport.z) - 1.0f,
                      2.0f * (wy - static_cast<float>(viewport.y)) / static_cast<float>(viewport.w) - 1.0f,
                      2.0f * depth - 1.0f, 1.0f);
    const glm::vec4 q = inverse * n;
    // A point at infinity is returned undivided.
    if (q.w == 0.0f)
        return glm::vec3(q);
    return glm::vec3(q) / q.w;
}

float windowY(float mouseY, int windowHeight) { return static_cast<float>(windowHeight) - mouseY; }

unsigned int sliceIndex(float numerator, float denominator, int count)
{
    if (denominator == 0.0f || count <= 0)
        return 0;
    const float q = static_cast<float>(static_cast<double>(numerator) / static_cast<double>(denominator));
    // Also catches a quotient too large for a float, which therefore gives slice 0 and not the
    // last one.
    if (!std::isfinite(q) || q <= 0.0f)
        return 0;
    const float truncated = std::trunc(q);
    // Compared as floats before the cast, because converting a value outside the range of unsigned
    // int is undefined. With a count of 10, 12.7 gives 9.
    if (truncated >= static_cast<float>(count - 1))
        return static_cast<unsigned int>(count - 1);
    return static_cast<unsigned int>(truncated);
}

// K takes its in-plane coordinates from p and the third from the centre of the own slice. The
// indices stored for the other two orientations match what followSliceIndex would read from this
// K.
glm::vec3 cursorToMouse(const View &view, const glm::vec2 &p, glm::vec3 &k, SharedSlices &shared)
{
    const glm::vec3 &s = view.scale;
    const glm::vec3 &v = view.voxel;
    const glm::ivec3 &d = view.dimensions;
    const unsigned int i = view.sliceIndex;
    auto write = [&shared](int orientation, unsigned int index) {
        shared.index[orientation] = index;
        shared.written[orientation] = true;
    };
    switch (view.orientation) {
    case 1:
        k = glm::vec3(view.voxelOrder == 1 ? fromPositiveEnd(i, v.x, s.x) : fromNegativeEnd(i, v.x, s.x), p.x, p.y);
        // Coronal slices count from the positive y end: with s.y = 1, v.y = 0.1 and p.x = 0.25 the
        // index is 0.75 / 0.2 = 3.75, truncated to 3.
        write(2, sliceIndex(s.y - p.x, 2.0f * v.y, d.y));
        write(0, sliceIndex(p.y + s.z, 2.0f * v.z, d.z));
        write(1, i);
        break;
    case 2:
        k = glm::vec3(flipX(view, p.x), fromPositiveEnd(i, v.y, s.y), p.y);
        // No flip is needed here. In voxel order 1 K.x is -p.x, but the sagittal view then counts
        // from the positive end, so s.x - K.x is the same sum.
        write(1, sliceIndex(p.x + s.x, 2.0f * v.x, d.x));
        write(0, sliceIndex(p.y + s.z, 2.0f * v.z, d.z));
        write(2, i);
        break;
    default:
        k = glm::vec3(flipX(view, p.x), -p.y, fromNegativeEnd(i, v.z, s.z));
        write(1, sliceIndex(p.x + s.x, 2.0f * v.x, d.x));
        // K.y is -p.y, so this sum equals the s.y - K.y that a coronal view computes.
        write(2, sliceIndex(p.y + s.y, 2.0f * v.y, d.y));
        write(0, i);
        break;
    }
    return glm::vec3(p.x, p.y, 0.0f);
}

void cursorPointOnSlice(const View &view, glm::vec3 &k)
{
    const glm::vec3 &s = view.scale;
    const glm::vec3 &v = view.voxel;
    const int count = view.dimensions[viewAxis(view.orientation)];
    // The inner maximum keeps an empty axis from turning count - 1 into a huge unsigned limit.
    const unsigned int i = std::min(view.sliceIndex, static_cast<unsigned int>(std::max(count - 1, 0)));
    switch (view.orientation) {
    case 1: k.x = view.voxelOrder == 1 ? fromPositiveEnd(i, v.x, s.x) : fromNegativeEnd(i, v.x, s.x); break;
    case 2: k.y = fromPositiveEnd(i, v.y, s.y); break;
    default: k.z = fromNegativeEnd(i, v.z, s.z); break;
    }
}

unsigned int followSliceIndex(const View &view, const glm::vec3 &k)
{
    const glm::vec3 &s = view.scale;
    const glm::vec3 &v = view.voxel;
    switch (view.orientation) {
    case 1:
        if (view.voxelOrder == 1)
            return sliceIndex(s.x - k.x, 2.0f * v.x, view.dimensions.x);
        return sliceIndex(k.x + s.x, 2.0f * v.x, view.dimensions.x);
    case 2:
        return sliceIndex(s.y - k.y, 2.0f * v.y, view.dimensions.y);
    default:
        return sliceIndex(k.z + s.z, 2.0f * v.z, view.dimensions.z);
    }
}

// Unlike cursorViewPoint, the third component carries K's coordinate along the view axis, not 0.
glm::vec3 followCursorPosition(const View &view, const glm::vec3 &k, bool after3DPress)
{
    switch (view.orientation) {
    case 1:
        return glm::vec3(after3DPress && view.voxelOrder == 1 ? -k.y : k.y, k.z, k.x);
    case 2:
        return glm::vec3(flipX(view, k.x), k.z, k.y);
    default:
        return glm::vec3(flipX(view, k.x), -k.y, k.z);
    }
}

// Undoes the in-plane part of cursorToMouse: feeding it the K made there returns the same p with z
// = 0.
glm::vec3 cursorViewPoint(const View &view, const glm::vec3 &k)
{
    switch (view.orientation) {
    case 1: return glm::vec3(k.y, k.z, 0.0f);
    case 2: return glm::vec3(flipX(view, k.x), k.z, 0.0f);
    default: return glm::vec3(flipX(view, k.x), -k.y, 0.0f);
    }
}

glm::ivec2 widgetPixelOf(const glm::vec3 &point, const glm::mat4 &mvp, const glm::ivec4 &viewport, int windowHeight)
{
    glm::vec4 clip = mvp * glm::vec4(point, 1.0f);
    // A w of 0 cannot be divided by and a w of 1 needs no division.
    if (clip.w != 0.0f && clip.w != 1.0f)
        clip /= clip.w;
    const float x = static_cast<float>(viewport.x) + (clip.x / 2.0f + 0.5f) * static_cast<float>(viewport.z);
    const float yUp = static_cast<float>(viewport.y) + (clip.y / 2.0f + 0.5f) * static_cast<float>(viewport.w);
    // The y axis is turned over before the cast, which truncates toward zero and does not round.
    return glm::ivec2(static_cast<int>(x), static_cast<int>(static_cast<float>(windowHeight) - yUp));
}

// Changes only the coordinate along the view axis and does not clamp the index.
// sliceIndexFromPlane counts from the same ends, so the two must be changed together.
void planePointFromSlice(const View &view, glm::vec3 &p)
{
    const glm::vec3 &s = view.scale;
    const glm::vec3 &v = view.voxel;
    const unsigned int i = view.sliceIndex;
    switch (view.orientation) {
    case 1: p.x = view.voxelOrder == 1 ? fromNegativeEnd(i, v.x, s.x) : fromPositiveEnd(i, v.x, s.x); break;
    case 2: p.y = fromPositiveEnd(i, v.y, s.y); break;
    default: p.z = fromNegativeEnd(i, v.z, s.z); break;
    }
}

// The inverse of the in-plane assignments in movePlane; a sign changed in one has to change in the
// other.
glm::vec2 planeCentre(const View &view, const glm::vec3 &p)
{
    switch (view.orientation) {
    case 1: return glm::vec2(p.y, p.z);
    case 2: return glm::vec2(view.voxelOrder == 1 ? p.x : -p.x, p.z);
    default: return glm::vec2(view.voxelOrder == 1 ? p.x : -p.x, -p.y);
    }
}

glm::vec2 inPlaneNormal(const View &view, const glm::vec3 &n)
{
    switch (view.orientation) {
    case 1: return glm::vec2(n.y, n.z);
    case 2: return glm::vec2(flipX(view, n.x), n.z);
    default: return glm::vec2(flipX(view, n.x), -n.y);
    }
}

unsigned int sliceIndexFromPlane(const View &view, const glm::vec3 &p)
{
    const glm::vec3 &s = view.scale;
    const glm::vec3 &v = view.voxel;
    switch (view.orientation) {
    case 1:
        if (view.voxelOrder == 1)
            return sliceIndex(p.x + s.x, 2.0f * v.x, view.dimensions.x);
        return sliceIndex(s.x - p.x, 2.0f * v.x, view.dimensions.x);
    case 2:
        return sliceIndex(s.y - p.y, 2.0f * v.y, view.dimensions.y);
    default:
        return sliceIndex(p.z + s.z, 2.0f * v.z, view.dimensions.z);
    }
}

void planeLine(const glm::vec2 &m, const glm::vec2 &n, glm::vec3 points[4])
{
    glm::vec2 d(0.0f, 1.0f);
    // The direction d is the unit vector perpendicular to the normal. For n = (0.6, 0.8), t is
    // 0.75, r is 0.8 and d is (0.8, -0.6). With hardly any y part the division is skipped and the
    // line stays vertical.
    if (std::fabs(n.y) > kEpsilon) {
        const float t = n.x / n.y;
        const float r = 1.0f / std::sqrt(t * t + 1.0f);
        d = glm::vec2(r, -t * r);
    }
    points[0] = glm::vec3(m + d, 0.0f);
    points[1] = glm::vec3(m - d, 0.0f);
    points[2] = glm::vec3(m, 0.0f);
    const double length = std::sqrt(static_cast<double>(n.x) * n.x + static_cast<double>(n.y) * n.y);
    // The tick has a fixed length of 0.1 whatever the length of the normal; a zero normal
    // collapses it onto the centre.
    if (length > 0.0)
        points[3] = glm::vec3(static_cast<float>(m.x + 0.1 * n.x / length),
                              static_cast<float>(m.y + 0.1 * n.y / length), 0.0f);
    else
        points[3] = points[2];
}

void fixedPlaneLine(glm::vec3 points[4])
{
    // The last two points coincide, so the tick has no length.
    points[0] = glm::vec3(0.0f, -1.0f, 0.0f);
    points[1] = glm::vec3(0.0f, 1.0f, 0.0f);
    points[2] = glm::vec3(0.0f);
    points[3] = glm::vec3(0.0f);
}

bool movePlane(const View &view, const glm::vec3 &prev, const glm::vec3 &cur, glm::vec3 &p, const glm::vec3 &n,
               glm::vec3 &k, glm::vec3 points[4])
{
    if (prev == cur)
        return false;
    // Sets the coordinate along the view axis; the switch then fills the two in-plane ones, so P
    // is rewritten completely.
    planePointFromSlice(view, p);
    switch (view.orientation) {
    case 1:
        p.y = cur.x;
        p.z = cur.y;
        break;
    case 2:
        p.x = view.voxelOrder == 1 ? cur.x : -cur.x;
        p.z = cur.y;
        break;
    default:
        p.x = view.voxelOrder == 1 ? cur.x : -cur.x;
        p.y = -cur.y;
        break;
    }
    // The current point is already the view position of the new P, so planeCentre is not needed. N
    // is only read, as a move keeps the tilt.
    planeLine(glm::vec2(cur.x, cur.y), inPlaneNormal(view, n), points);
    k = p;
    return true;
}

bool rotatePlane(const View &view, const glm::vec3 &prev, const glm::vec3 &cur, glm::vec3 &p, glm::vec3 &n,
                 glm::vec3 &k, glm::vec3 points[4])
{
    // A step counts only if it moves by at least kEpsilon in both x and y. This and the arm check
    // return before P, N, K or the points are touched.
    if (std::fabs(prev.x - cur.x) < kEpsilon || std::fabs(prev.y - cur.y) < kEpsilon)
        return false;
    const glm::vec3 u = prev - p;
    const glm::vec3 w = cur - p;
    // The current point on the plane point gives no direction either.
    if (glm::length(u) < kEpsilon || glm::length(w) < kEpsilon)
        return false;
    const glm::vec3 uh = glm::normalize(u);
    const glm::vec3 wh = glm::normalize(w);
    // Rounding can push the dot product of two unit vectors just past 1, where acos would return
    // NaN.
    float theta = std::acos(std::max(-1.0f, std::min(1.0f, glm::dot(uh, wh))));
    // acos gives no direction of turn, so the cross product supplies it: from (1, 0) to (0, 1) it
    // is 1, and a counterclockwise drag makes theta negative.
    if (uh.x * wh.y - uh.y * wh.x > 0.0f)
        theta = -theta;

    // Both results need the old x and y, hence the temporaries. A positive angle turns x toward y
    // and the length of N is kept.
    auto turn = [](float &x, float &y, float angle) {
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const float nx = x * c - y * s;
        const float ny = y * c + x * s;
        x = nx;
        y = ny;
    };
    // The signs make the normal follow the mouse as seen in the view. Axial in order 0 and coronal
    // in order 1 show one axis mirrored, which reverses the turn; axial in order 1 mirrors both,
    // which cancels out. The component of N along the view axis stays as it was.
    switch (view.orientation) {
    case 1: turn(n.y, n.z, -theta); break;
    case 2: turn(n.x, n.z, view.voxelOrder == 1 ? theta : -theta); break;
    default: turn(n.x, n.y, view.voxelOrder == 1 ? -theta : theta); break;
    }

    planePointFromSlice(view, p);
    switch (view.orientation) {
    case 1: k = glm::vec3(p.x, view.voxelOrder == 1 ? -cur.x : cur.x, cur.y); break;
    case 2: k = glm::vec3(view.voxelOrder == 1 ? cur.x : -cur.x, p.y, cur.y); break;
    default: k = glm::vec3(view.voxelOrder == 1 ? cur.x : -cur.x, -cur.y, p.z); break;
    }
    // Drawn after the turn so that the line shows the new N. The in-plane coordinates of P were
    // not changed, so the line pivots about the same centre.
    planeLine(planeCentre(view, p), inPlaneNormal(view, n), points);
    return true;
}

} // namespace lumoSlice2D
