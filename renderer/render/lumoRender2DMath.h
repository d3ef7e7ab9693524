#ifndef LUMO_RENDER_2D_MATH_H
#define LUMO_RENDER_2D_MATH_H

#include <glm/glm.hpp>

// Geometry of the slice views without OpenGL: the slice quad, the square
// viewport, unprojection, the 2D cursor and the reformation-plane tools.
//
// Model coordinates: axis i spans [-s_i, s_i] (s = scale factors). A slice
// index i of an axis is the model coordinate of its voxel centres,
// (2 i + 1) v - s counted from the negative end, v being the voxel size over
// the largest extent; a coordinate names the slice that holds it.
namespace lumoSlice2D {

// What a formula needs to know about one view.
struct View
{
    int orientation = 0;         // 0 axial, 1 sagittal, 2 coronal
    int voxelOrder = 0;          // 0 radiological, 1 neurological
    glm::vec3 scale{1.0f};       // s
    glm::vec3 voxel{0.0f};       // v
    glm::ivec3 dimensions{0};    // voxels per axis
    unsigned int sliceIndex = 0; // own slice index
};

// Index of the volume axis a view looks along: sagittal x, coronal y, axial z.
int viewAxis(int orientation);

// Extent per axis (dimension x spacing) over the largest extent, w = 1.
// (1, 1, 1, 1) when the volume has no extent.
glm::vec4 scaleFactors(const glm::ivec3 &dimensions, const glm::dvec3 &spacing);
// Spacing over the largest extent (computed in double, stored in float);
// zero when the volume has no extent.
glm::vec3 voxelSize(const glm::ivec3 &dimensions, const glm::dvec3 &spacing);

// Centred square of side min(width, height): (x, y, side, side).
glm::ivec4 squareViewport(int width, int height);

// Where a slice is sampled along the view axis: the fraction index / count
// names the slice's lower boundary; its voxel centres lie half a slice
// further. A count of 0 leaves the fraction.
float sliceSampleFraction(float fraction, float count);

// The four corners of the slice quad (drawn as a fan in this order) for the
// slice fraction f (the texture coordinate sampled along the view axis).
void sliceQuad(int orientation, int voxelOrder, float fraction, const glm::vec3 &scale, glm::vec3 positions[4],
               glm::vec3 texCoords[4]);

// Model point of a window position (y up) through the inverse of m. A
// viewport without area or a singular matrix gives the origin.
glm::vec3 unProject(float wx, float wy, float depth, const glm::mat4 &m, const glm::ivec4 &viewport);
// Window y (up) of a widget y (down) in a window of the given height.
float windowY(float mouseY, int windowHeight);

// Slice index numerator / denominator: divided in double, converted to
// float, truncated toward zero and kept inside [0, count - 1].
unsigned int sliceIndex(float numerator, float denominator, int count);

// Shared state the cursor formulas read and write.
struct SharedSlices
{
    unsigned int index[3] = {0, 0, 0}; // by orientation
    bool written[3] = {false, false, false};
};

// The view being used: K and the other views' slice indices from the
// unprojected mouse point p; returns the 2D cursor position.
glm::vec3 cursorToMouse(const View &view, const glm::vec2 &p, glm::vec3 &cursorPoint, SharedSlices &shared);
// Another view: its slice index from K.
unsigned int followSliceIndex(const View &view, const glm::vec3 &cursorPoint);
// K moved along the view axis onto the voxel centres of the own slice (the
// last slice for an index past it); its in-plane coordinates stay, so that
// followSliceIndex gives the own slice back.
void cursorPointOnSlice(const View &view, glm::vec3 &cursorPoint);
// Another view: its 2D cursor position from K (after3DPress flips the
// sagittal first component in voxel order 1).
glm::vec3 followCursorPosition(const View &view, const glm::vec3 &cursorPoint, bool after3DPress);
// Where this view shows K, in view coordinates (z = 0).
glm::vec3 cursorViewPoint(const View &view, const glm::vec3 &cursorPoint);
// Widget pixel (y down) of a model point in a window of the given height.
glm::ivec2 widgetPixelOf(const glm::vec3 &point, const glm::mat4 &mvp, const glm::ivec4 &viewport, int windowHeight);

// Reformation plane.
// The slice coordinate of P set from the own slice index.
void planePointFromSlice(const View &view, glm::vec3 &planePoint);
// (ux, uy): view coordinates of P.
glm::vec2 planeCentre(const View &view, const glm::vec3 &planePoint);
// (a, b): in-plane components of N.
glm::vec2 inPlaneNormal(const View &view, const glm::vec3 &planeNormal);
// Slice index of the plane point.
unsigned int sliceIndexFromPlane(const View &view, const glm::vec3 &planePoint);
// Plane line through centre m with in-plane normal (a, b): m + d, m - d, m
// and the tick m + 0.1 (a, b) / |(a, b)|.
void planeLine(const glm::vec2 &centre, const glm::vec2 &normal, glm::vec3 points[4]);
// The fixed vertical line of a view whose twin is being used.
void fixedPlaneLine(glm::vec3 points[4]);

// Move-plane step; false (nothing changed) when prev equals cur.
bool movePlane(const View &view, const glm::vec3 &prev, const glm::vec3 &cur, glm::vec3 &planePoint,
               const glm::vec3 &planeNormal, glm::vec3 &cursorPoint, glm::vec3 points[4]);
// Rotate-plane step; false when the motion or the arm is too short.
bool rotatePlane(const View &view, const glm::vec3 &prev, const glm::vec3 &cur, glm::vec3 &planePoint,
                 glm::vec3 &planeNormal, glm::vec3 &cursorPoint, glm::vec3 points[4]);

} // namespace lumoSlice2D

#endif // LUMO_RENDER_2D_MATH_H
