/*
 * Holds the shared arithmetic and OpenGL steps of the renderers. The volume functions build on one
 * another: voxel counts and spacing give the physical size, its largest side gives the scale
 * factors, and these link the cube's coordinates to texture and voxel coordinates. Planes are
 * stored as a normal and an offset w with dot(n, p) = w, and the distance, projection and sphere
 * functions all rely on that sign. The upload functions pass voxels through an equalisation table
 * to the texture registry under the volume's id. Viewport and blend functions change the state of
 * the current context and do not restore it.
 */
#include "renderer/lumoRenderHelpers.h"

#include "model/lumoAcquisition.h"
#include "renderer/lumoFrameBufferObject.h"
#include "renderer/lumoHistogramEqualization.h"
#include "renderer/lumoShaderProgram.h"
#include "renderer/lumoTextureRegistry.h"
#include "utilities/lumoLargePages.h"
#include "utilities/lumoParallelFor.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
const float kDegreesToRadians = 0.017453292f;
}

glm::vec3 getDimensionsVec3(const lumoAcquisition *v)
{
    return glm::vec3(v->getDimensions(0), v->getDimensions(1), v->getDimensions(2));
}

glm::vec4 getDimensionsVec4(const lumoAcquisition *v)
{
    return glm::vec4(getDimensionsVec3(v), 1.0f);
}

// Voxel count times spacing per axis: 512 voxels at 0.5 mm make 256 mm.
glm::vec3 getPhysicalSize(const lumoAcquisition *v)
{
    return glm::vec3(static_cast<float>(v->getDimensions(0) * v->getPixelSpacing(0)),
                     static_cast<float>(v->getDimensions(1) * v->getPixelSpacing(1)),
                     static_cast<float>(v->getDimensions(2) * v->getPixelSpacing(2)));
}

float getMaxPhysicalExtent(const lumoAcquisition *v)
{
    return maxComponent(getPhysicalSize(v));
}

// The longest side gets 1 and the others their share of it: 256 x 256 x 128 mm gives (1, 1, 0.5).
// A volume of zero size would divide by zero.
glm::vec3 getScaleFactors(const lumoAcquisition *v)
{
    return getPhysicalSize(v) / getMaxPhysicalExtent(v);
}

glm::vec3 textureToScaledVertex(const glm::vec3 &t, const lumoAcquisition *v)
{
    return (2.0f * t - 1.0f) * getScaleFactors(v);
}

glm::vec3 vertexToPhysical(const lumoAcquisition *v, const glm::vec3 &p)
{
    return (p + 1.0f) / 2.0f * getMaxPhysicalExtent(v);
}

glm::vec3 textureToVoxel(const lumoAcquisition *v, const glm::vec4 &t)
{
    // A w of 0 skips the division, which has the same result as w = 1.
    glm::vec3 voxel = glm::vec3(t) * getDimensionsVec3(v);
    if (t.w != 0.0f)
        voxel /= t.w;
    return voxel;
}

glm::vec3 voxelToTexture(const lumoAcquisition *v, const glm::vec3 &voxel)
{
    return voxel / getDimensionsVec3(v);
}

// Undoes the scaling first, then maps [-1,1] to voxels. With scale 0.5 and 64 voxels, 0.25 becomes
// 0.5, then 0.75 of the axis, which is voxel 48.
glm::vec3 scaledVertexToVoxel(const lumoAcquisition *v, const glm::vec3 &p)
{
    return (p / getScaleFactors(v) + 1.0f) / 2.0f * getDimensionsVec3(v);
}

glm::vec3 scaledVertexToVoxel(const lumoAcquisition *v, const glm::vec4 &p)
{
    // homogeneousToVec3 may write to its argument, so it gets a copy of the caller's point.
    glm::vec4 q = p;
    return scaledVertexToVoxel(v, homogeneousToVec3(q));
}

float lengthToVertexUnits(const lumoAcquisition *v, float millimetres)
{
    return millimetres / getMaxPhysicalExtent(v);
}

glm::vec2 vertexToTexture(const glm::vec2 &v) { return (v + 1.0f) * 0.5f; }
glm::vec3 vertexToTexture(const glm::vec3 &v) { return (v + 1.0f) * 0.5f; }
float vertexToTexture(float v) { return (v + 1.0f) * 0.5f; }
glm::vec3 textureToVertex(const glm::vec3 &t) { return 2.0f * t - 1.0f; }
glm::vec2 textureToVertex(const glm::vec2 &t) { return 2.0f * t - 1.0f; }
float textureToVertex(float t) { return 2.0f * t - 1.0f; }

// Divides by the scale and maps to [0,1] in one step: v = 0.25 with s = 0.5 gives 0.25 / 1 + 0.5 =
// 0.75. No component of s may be 0. textureToVertexScaled is the inverse and takes 0.75 back to
// 0.25.
glm::vec3 vertexToTextureScaled(const glm::vec3 &v, const glm::vec3 &s)
{
    glm::vec3 r(0.0f);
    for (int i = 0; i < 3; ++i)
        r[i] = static_cast<float>(static_cast<double>(v[i]) / (2.0 * static_cast<double>(s[i])) + 0.5);
    return r;
}

glm::vec3 textureToVertexScaled(const glm::vec3 &t, const glm::vec3 &s)
{
    glm::vec3 r(0.0f);
    for (int i = 0; i < 3; ++i)
        r[i] = static_cast<float>((2.0 * static_cast<double>(t[i]) - 1.0) * static_cast<double>(s[i]));
    return r;
}

float distanceInTextureSpace(const glm::vec3 &p1, const glm::vec3 &p2, const glm::vec3 &s)
{
    return glm::length(vertexToTextureScaled(p2, s) - vertexToTextureScaled(p1, s));
}

glm::vec4 vec3ToVec4(const glm::vec3 &v) { return glm::vec4(v, 1.0f); }

glm::vec4 vec3DividedToVec4(const glm::vec3 &v, float divisor) { return glm::vec4(v / divisor, 1.0f); }

glm::vec3 homogeneousToVec3(glm::vec4 &v)
{
    if (v.w == 0.0f)
        v.w = 1.0f;
    return glm::vec3(v) / v.w;
}

// Reads the scaling of a matrix without rotation, normalised by the homogeneous element, which
// must not be 0.
glm::vec3 matrixDiagonalToVec3(const glm::mat4 &m)
{
    return glm::vec3(m[0][0], m[1][1], m[2][2]) / m[3][3];
}

glm::mat4 mat3ToMat4(const glm::mat3 &m) { return glm::mat4(m); }

void copyVec3(const glm::vec3 &from, glm::vec3 &to) { to = from; }

void copyVec3Float(const glm::vec3 &from, float *to)
{
    to[0] = from.x;
    to[1] = from.y;
    to[2] = from.z;
}

void copyVec3Float(const float *from, glm::vec3 &to) { to = glm::vec3(from[0], from[1], from[2]); }

float maxComponent(const glm::vec3 &v) { return std::max(v.x, std::max(v.y, v.z)); }

// The strict comparison keeps the lowest index on a tie: (2, 5, 5) gives 1. minComponentIndex
// settles ties the same way.
int maxComponentIndex(const glm::vec3 &v)
{
    int index = 0;
    for (int i = 1; i < 3; ++i)
        if (v[i] > v[index])
            index = i;
    return index;
}

int minComponentIndex(const glm::vec3 &v)
{
    int index = 0;
    for (int i = 1; i < 3; ++i)
        if (v[i] < v[index])
            index = i;
    return index;
}

void applyViewport(const glm::vec4 &r)
{
    glViewport(static_cast<GLint>(r.x), static_cast<GLint>(r.y), static_cast<GLsizei>(r.z),
               static_cast<GLsizei>(r.w));
}

// Centres a square with the window's shorter side: 800 x 600 gives x = 100, y = 0 and a side of
// 600.
void setSquareViewport(int width, int height)
{
    if (width < height)
        glViewport(0, (height - width) >> 1, width, width);
    else
        glViewport((width - height) >> 1, 0, height, height);
}

void setSquareViewportAndRead(int width, int height, GLint *viewport)
{
    setSquareViewport(width, height);
    glGetIntegerv(GL_VIEWPORT, viewport);
}

glm::vec4 readViewport()
{
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    return glm::vec4(viewport[0], viewport[1], viewport[2], viewport[3]);
}

glm::vec4 makeSquareViewport(int width, int height)
{
    setSquareViewport(width, height);
    return readViewport();
}

glm::vec2 flipViewportY(const glm::vec2 &p, int height) { return glm::vec2(p.x, height - p.y); }

glm::vec3 flipViewportY(const glm::vec3 &p, int height) { return glm::vec3(p.x, height - p.y, p.z); }

// Both borders count as inside, so a point on the shared edge of two touching rectangles lies in
// both.
bool viewportContains(const glm::vec4 &r, int x, int y)
{
    return r.x <= x && x <= r.x + r.z && r.y <= y && y <= r.y + r.w;
}

bool viewportContains(const glm::ivec4 &r, int x, int y)
{
    return r.x <= x && x <= r.x + r.z && r.y <= y && y <= r.y + r.w;
}

glm::vec2 windowToViewportUnit(const glm::vec4 &r, int x, int y, int windowHeight, bool flipY)
{
    // OpenGL counts y from the bottom and window events from the top: in a window 600 high, y =
    // 100 flips to 500. The viewport needs a width and height other than 0.
    const float py = flipY ? static_cast<float>(windowHeight - y) : static_cast<float>(y);
    return glm::vec2((x - r.x) / r.z, (py - r.y) / r.w);
}

int getActiveTextureUnit()
{
    GLint unit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    return unit - GL_TEXTURE0;
}

glm::mat4 eulerRotationMatrix(const glm::vec3 &degrees)
{
    const glm::mat4 identity(1.0f);
    const glm::mat4 rx = glm::rotate(identity, -degrees.x * kDegreesToRadians, glm::vec3(1.0f, 0.0f, 0.0f));
    const glm::mat4 ry = glm::rotate(identity, -degrees.y * kDegreesToRadians, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 rz = glm::rotate(identity, -degrees.z * kDegreesToRadians, glm::vec3(0.0f, 0.0f, 1.0f));
    // With column vectors the rightmost factor acts first, so a point turns about z, then y, then
    // x. Changing the order changes the result.
    return rx * ry * rz;
}

// Transforms the eight corners of the [-1,1] cube and picks near and far from their depths, so
// that the whole cube stays between the clipping planes under any rotation.
glm::mat4 fitOrthographicProjection(const glm::mat4 &modelView, float left, float right, float bottom, float top)
{
    float zMax = -1.0f;
    float zMin = 1.0f;
    for (int corner = 0; corner < 8; ++corner) {
        // The three low bits of the counter choose the signs of x, y and z, so 0 to 7 visits each
        // corner once.
        const glm::vec4 p((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f, (corner & 4) ? 1.0f : -1.0f,
                          1.0f);
        const float z = (modelView * p).z;
        zMax = std::max(zMax, z);
        zMin = std::min(zMin, z);
    }
    if (zMax > 0.0f && zMin < 0.0f) {
        // Shifts the cube so that its nearest point lands on z = 0. Depths from -1.5 to 1.5 become
        // -3 to 0, seen with near 0 and far 3.
        return glm::ortho(left, right, bottom, top, 0.0f, zMax - zMin) *
               glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -zMax));
    }
    // The cube lies on one side of z = 0: near and far at its depth range.
    if (zMax - zMin < 1e-6f) {
        // A flat depth range would make glm::ortho divide by zero, so it is opened to one unit.
        zMax += 0.5f;
        zMin -= 0.5f;
    }
    // The view looks down negative z, so the signs flip: depths from -5 to -1 give near 1 and far
    // 5.
    return glm::ortho(left, right, bottom, top, -zMax, -zMin);
}

glm::vec3 triangleNormal(const glm::vec3 &p1, const glm::vec3 &p2, const glm::vec3 &p3)
{
    // The order of the factors fixes the side: (0,0,0), (1,0,0), (0,1,0) gives a normal along -z.
    // Swapping them would turn every normal round.
    const glm::vec3 n = glm::cross(p3 - p1, p2 - p1);
    const float q = glm::dot(n, n);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &q, sizeof bits);
    // Halving the float's bits and subtracting them from the constant gives a first guess of 1 /
    // sqrt(q), which one Newton step below refines. The result is close to unit length, not
    // exactly. Corners on one line give n = 0 and a finite r, so the result is zero and not NaN.
    bits = 0x5F375A86u - (bits >> 1);
    float r = 0.0f;
    std::memcpy(&r, &bits, sizeof r);
    r = r * (1.5f - 0.5f * q * r * r);
    return n * r;
}

glm::vec4 slicePlaneThroughPoint(const glm::vec3 &p, int orientation)
{
    switch (orientation) {
    case 0: return glm::vec4(0.0f, 0.0f, 1.0f, p.z);
    case 1: return glm::vec4(1.0f, 0.0f, 0.0f, p.x);
    case 2: return glm::vec4(0.0f, 1.0f, 0.0f, p.y);
    // This zero plane has no normal; pointPlaneDistance would divide by a length of 0 on it.
    default: return glm::vec4(0.0f);
    }
}

glm::vec4 planeFromOrientation(int orientation, float offset)
{
    // All three components hold the offset, so whichever axis the orientation picks, it finds the
    // same value.
    glm::vec3 p(offset);
    return slicePlaneThroughPoint(p, orientation);
}

// Turns a point into slice coordinates: two in the plane, then the one along the normal that
// slicePlaneThroughPoint uses. (1, 2, 3) becomes (2, 3, 1) for orientation 1; flip mirrors only
// the first component.
glm::vec3 permuteByOrientation(const glm::vec3 &p, int orientation, bool flip)
{
    const float s = flip ? -1.0f : 1.0f;
    switch (orientation) {
    case 0: return glm::vec3(s * p.x, -p.y, p.z);
    case 1: return glm::vec3(s * p.y, p.z, p.x);
    case 2: return glm::vec3(s * p.x, p.z, p.y);
    default: return glm::vec3(0.0f);
    }
}

// Signed, positive on the side the normal points to. The normal need not have unit length: n = (0,
// 0, 2), w = 4 and z = 5 give (10 - 4) / 2 = 3.
float pointPlaneDistance(const glm::vec3 &p, const glm::vec4 &plane)
{
    const glm::vec3 n(plane);
    return (glm::dot(n, p) - plane.w) / glm::length(n);
}

glm::vec3 projectPointOnPlane(const glm::vec3 &p, const glm::vec4 &plane)
{
    // The distance is already in real units, so the step must follow a unit normal, or a longer
    // one would overshoot.
    const glm::vec3 n = glm::normalize(glm::vec3(plane));
    return p - pointPlaneDistance(p, plane) * n;
}

int sphereSection(const glm::vec4 &plane, const glm::vec3 &centre, float radius, float &sectionRadius)
{
    const float d = std::fabs(pointPlaneDistance(centre, plane));
    if (radius > d) {
        // Pythagoras: radius 5 at distance 3 leaves a circle of radius 4.
        sectionRadius = std::sqrt(radius * radius - d * d);
        return 0;
    }
    sectionRadius = 0.0f;
    // Tangency needs exact equality of the floats, so rounding can turn a touching sphere into
    // result 0 or 2.
    return radius == d ? 1 : 2;
}

float sphereSectionRadius(const glm::vec4 &plane, const glm::vec3 &centre, float radius)
{
    float r = 0.0f;
    sphereSection(plane, centre, radius, r);
    return r;
}

unsigned short *applyLookupTable(const lumoAcquisition *v, const unsigned short *voxels,
                                 const unsigned short *table)
{
    // The first factor is widened so that the product is not computed in int, which 2048 x 2048 x
    // 1024 would overflow.
    const size_t count = size_t(v->getDimensions(0)) * v->getDimensions(1) * v->getDimensions(2);
    // An 8-bit volume holds one byte per voxel; a table size of 0 means 65536.
    const unsigned char *bytes = v->getBytesPerSample() == 1 ? reinterpret_cast<const unsigned char *>(voxels) : nullptr;
    const unsigned int size = v->getEqualizationTableSize();
    const unsigned int last = (size == 0 ? 65536u : size) - 1u;
    std::unique_ptr<unsigned short[]> out(lumoNewLargeArray<unsigned short>(count));
    // Each output value depends only on its own voxel and the table is only read, so the ranges
    // need no lock and may run in any order.
    lumoParallelForRanges(count, size_t(1) << 20, [&](size_t begin, size_t end, unsigned) {
        if (bytes)
            for (size_t i = begin; i < end; ++i)
                out[i] = table[std::min<unsigned int>(bytes[i], last)];
        else
            for (size_t i = begin; i < end; ++i)
                out[i] = table[std::min<unsigned int>(voxels[i], last)];
    });
    return out.release();
}

bool addVolumeTexture(const lumoAcquisition *v, unsigned short *data)
{
    auto *registry = lumoTextureRegistry::getInstance();
    const GLsizei w = v->getDimensions(0), h = v->getDimensions(1), d = v->getDimensions(2);
    if (v->getBytesPerSample() != 1) {
        registry->addTexture3D(v->getId(), GL_RED, w, h, d, GL_RED, GL_UNSIGNED_SHORT, data, 0);
        return true;
    }
    // The equalised values of an 8-bit volume stay within 0..255: upload
    // bytes, so that texture values keep the scale of the volume's bits.
    const size_t count = size_t(w) * h * d;
    auto *narrow = new unsigned char[count];
    for (size_t i = 0; i < count; ++i)
        narrow[i] = static_cast<unsigned char>(std::min<unsigned short>(data[i], 255));
    delete[] data;
    registry->addTexture3D(v->getId(), GL_RED, w, h, d, GL_RED, GL_UNSIGNED_BYTE, narrow, 0);
    return false;
}

void addEqualizedVolumeTexture(const lumoAcquisition *v, const unsigned short *table)
{
    // Static, because the upload reads the table after this function has returned. With one entry,
    // each sample is held to index 0 and so maps to zero.
    static const unsigned short zero = 0;
    lumoTexture3DLookup lookup;
    lookup.voxels = v->getImageBuffer();
    lookup.byteVoxels = v->getBytesPerSample() == 1;
    lookup.table = table ? table : &zero;
    // A table size of 0 means 65536, as in applyLookupTable.
    const unsigned int size = v->getEqualizationTableSize();
    lookup.entries = table ? (size == 0 ? 65536u : size) : 1u;
    lumoTextureRegistry::getInstance()->addTexture3D(v->getId(), GL_RED, v->getDimensions(0), v->getDimensions(1),
                                                     v->getDimensions(2), GL_RED,
                                                     lookup.byteVoxels ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT, lookup, 0);
}

unsigned short *buildEqualizationTable(const lumoAcquisition *v, const unsigned short *voxels,
                                       unsigned int largestValue)
{
    // Starts as null, so that a table left unset can be told apart from a built one;
    // addEqualizedVolumeTexture accepts null.
    unsigned short *table = nullptr;
    histogramEqualization(v->getDimensions(0), v->getDimensions(1), v->getDimensions(2), voxels,
                          v->getBitsAllocated(), largestValue, table);
    return table;
}

float equalizedFraction(const unsigned short *table, unsigned int entry, int bitsAllocated)
{
    // Divides by the largest value of the bit depth, 4095 for 12 bits. Holding the depth to 1..16
    // keeps the shift valid and the divisor above 0.
    return table[entry] / static_cast<float>((1u << std::max(1, std::min(bitsAllocated, 16))) - 1u);
}

float randomFloat(float a, float b)
{
    return a + (b - a) * static_cast<float>(std::rand()) / 32767.0f;
}

void deleteProgram(lumoShaderProgram *&program)
{
    if (program == nullptr)
        return;
    program->destroy();
    delete program;
    program = nullptr;
}

void deleteFrameBuffer(lumoFrameBufferObject *&fbo)
{
    if (fbo == nullptr)
        return;
    // This deletes OpenGL names, so the context that owns them must be current. It comes before
    // delete, while the object still knows the names.
    fbo->destroy();
    delete fbo;
    fbo = nullptr;
}

void beginOverlayBlend()
{
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // Weights the new colour by its alpha and the old by the rest: alpha 0.25 keeps three quarters
    // of the frame. Culling stays off afterwards.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
