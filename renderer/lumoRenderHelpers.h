#ifndef LUMO_RENDER_HELPERS_H
#define LUMO_RENDER_HELPERS_H

#include "renderer/lumoOpenGL.h"

#include <glm/glm.hpp>

class lumoAcquisition;
class lumoFrameBufferObject;
class lumoShaderProgram;

// Destroy and delete a GL object's owner and clear the pointer; null is left alone.
void deleteProgram(lumoShaderProgram *&program);
void deleteFrameBuffer(lumoFrameBufferObject *&fbo);

// Spaces: vertex [-1,1] (the volume's cube), texture [0,1], scaled vertex
// (vertex times the scale factors), voxel (texture times dimensions) and
// physical (millimetres from the volume's corner).

// Volume geometry.
glm::vec3 getDimensionsVec3(const lumoAcquisition *v);
glm::vec4 getDimensionsVec4(const lumoAcquisition *v);
glm::vec3 getPhysicalSize(const lumoAcquisition *v);
float getMaxPhysicalExtent(const lumoAcquisition *v);
glm::vec3 getScaleFactors(const lumoAcquisition *v);
glm::vec3 textureToScaledVertex(const glm::vec3 &t, const lumoAcquisition *v);
glm::vec3 vertexToPhysical(const lumoAcquisition *v, const glm::vec3 &p);
glm::vec3 textureToVoxel(const lumoAcquisition *v, const glm::vec4 &t);
glm::vec3 voxelToTexture(const lumoAcquisition *v, const glm::vec3 &voxel);
glm::vec3 scaledVertexToVoxel(const lumoAcquisition *v, const glm::vec3 &p);
glm::vec3 scaledVertexToVoxel(const lumoAcquisition *v, const glm::vec4 &p);
float lengthToVertexUnits(const lumoAcquisition *v, float millimetres);

// Conversions without a volume.
glm::vec2 vertexToTexture(const glm::vec2 &v);
glm::vec3 vertexToTexture(const glm::vec3 &v);
float vertexToTexture(float v);
glm::vec3 textureToVertex(const glm::vec3 &t);
glm::vec2 textureToVertex(const glm::vec2 &t);
float textureToVertex(float t);
glm::vec3 vertexToTextureScaled(const glm::vec3 &v, const glm::vec3 &s);
glm::vec3 textureToVertexScaled(const glm::vec3 &t, const glm::vec3 &s);
float distanceInTextureSpace(const glm::vec3 &p1, const glm::vec3 &p2, const glm::vec3 &s);
glm::vec4 vec3ToVec4(const glm::vec3 &v);
glm::vec4 vec3DividedToVec4(const glm::vec3 &v, float divisor);
// v.xyz / v.w; a w of exactly 0 is taken as 1 and written back.
glm::vec3 homogeneousToVec3(glm::vec4 &v);
glm::vec3 matrixDiagonalToVec3(const glm::mat4 &m);
glm::mat4 mat3ToMat4(const glm::mat3 &m);
void copyVec3(const glm::vec3 &from, glm::vec3 &to);
void copyVec3Float(const glm::vec3 &from, float *to);
void copyVec3Float(const float *from, glm::vec3 &to);
float maxComponent(const glm::vec3 &v);
int maxComponentIndex(const glm::vec3 &v);
int minComponentIndex(const glm::vec3 &v);

// Viewports: a rectangle is (x, y, width, height) in pixels.
void applyViewport(const glm::vec4 &r);
void setSquareViewport(int width, int height);
void setSquareViewportAndRead(int width, int height, GLint *viewport);
glm::vec4 makeSquareViewport(int width, int height);
glm::vec4 readViewport();
glm::vec2 flipViewportY(const glm::vec2 &p, int height);
glm::vec3 flipViewportY(const glm::vec3 &p, int height);
bool viewportContains(const glm::vec4 &r, int x, int y);
bool viewportContains(const glm::ivec4 &r, int x, int y);
// A window pixel as [0,1] coordinates of the viewport (y flipped or not).
glm::vec2 windowToViewportUnit(const glm::vec4 &r, int x, int y, int windowHeight, bool flipY);
int getActiveTextureUnit();
// State for drawing overlays over a frame: blending, depth test and culling
// reset, then depth test and alpha blending on.
void beginOverlayBlend();

// Geometry.
glm::mat4 eulerRotationMatrix(const glm::vec3 &degrees);
glm::mat4 fitOrthographicProjection(const glm::mat4 &modelView, float left, float right, float bottom, float top);
glm::vec3 triangleNormal(const glm::vec3 &p1, const glm::vec3 &p2, const glm::vec3 &p3);
glm::vec4 slicePlaneThroughPoint(const glm::vec3 &p, int orientation);
glm::vec4 planeFromOrientation(int orientation, float offset);
glm::vec3 permuteByOrientation(const glm::vec3 &p, int orientation, bool flip);
float pointPlaneDistance(const glm::vec3 &p, const glm::vec4 &plane);
glm::vec3 projectPointOnPlane(const glm::vec3 &p, const glm::vec4 &plane);
// 0 the plane cuts the sphere, 1 tangent, 2 apart; radius gets the cut's radius.
int sphereSection(const glm::vec4 &plane, const glm::vec3 &centre, float radius, float &sectionRadius);
float sphereSectionRadius(const glm::vec4 &plane, const glm::vec3 &centre, float radius);

// Volume upload. The table maps every stored sample (bytes for an 8-bit
// volume); samples past the volume's table size take its last entry.
unsigned short *applyLookupTable(const lumoAcquisition *v, const unsigned short *voxels,
                                 const unsigned short *table);
// Registers data (new[], handed over) as the volume's 3D texture, slot 0.
// An 8-bit volume is uploaded as bytes from a narrowed copy and data is
// freed at once: returns whether data itself was kept by the registry.
bool addVolumeTexture(const lumoAcquisition *v, unsigned short *data);
// Registers the volume's samples mapped through `table` as applyLookupTable
// maps them (8-bit volumes as the bytes addVolumeTexture uploads) as its 3D
// texture, slot 0, made from the samples slab by slab at the upload: no copy
// of the volume is made. The samples and the table must stay as they are
// until the upload; no table gives a texture of zeros.
void addEqualizedVolumeTexture(const lumoAcquisition *v, const unsigned short *table);
// The equalisation table of a voxel array of the volume (new[], the caller's).
unsigned short *buildEqualizationTable(const lumoAcquisition *v, const unsigned short *voxels,
                                       unsigned int largestValue);
float equalizedFraction(const unsigned short *table, unsigned int entry, int bitsAllocated);
float randomFloat(float a, float b);

#endif // LUMO_RENDER_HELPERS_H
