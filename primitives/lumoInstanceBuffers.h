#ifndef LUMO_INSTANCE_BUFFERS_H
#define LUMO_INSTANCE_BUFFERS_H

// Staging shared by the overlay shapes. Each shape class keeps its own
// members and its own order of operations; these helpers only do the steps
// whose logic is identical in every shape:
//
//   lumoGeometryBuffers      vertex array + vertex/index buffers of
//                            lumoPrimitiveVertex (attributes 0, 1, 2 at
//                            offsets 0, 12, 20, stride 32) and 16-bit indices:
//                            create() -> setup(...) in initialize, update(...)
//                            for re-uploads, bind()/unbind() around draws.
//   lumoInstanceBufferTexture one GL_RGBA32F buffer texture of per-instance
//                            texels (colours, matrix columns, visibility):
//                            create(program, sampler, bytes) in initialize,
//                            resize(bytes) when the instance count changes,
//                            upload(data, bytes) + bindToUnit(unit) in render.
//   lumoDepthTextures        front/back depth texture names with their
//                            StateDepthTex/StateDepthTexBack switches and the
//                            set/enable rules every shape shares.
//   lumoComposeOuter/Inner   G = T_g R_g S_g and L = T R S; a shape multiplies
//                            its own inner factors (size, width/height, ...)
//                            onto L and stages modelView * G * L.
//   lumoGlobalRotationMatrix rotation by exactly 1 radian about an axis.
//   lumoIndexValid*          the by-index check with "Index out of range.".
//   lumoSetAt*/lumoSetAll     setter bodies (check, then write one or all).
//   lumoSetUniform*/lumoSetSharedUniforms/lumoBindTexture2D
//                            uniforms by name on the held program.
//   lumoApplyPointSize       point-mode size switch of the quad-like draws.
//
// A typical render (quad layout, b = first unit):
//   lumoSetSharedUniforms(prog, proj, texImage, depth.stateFront, depth.stateBack);
//   lumoSetUniformInt(prog, "fixedAlpha", 0);
//   ... stage m_modelViewMatrixUpload / m_colorUpload ...
//   m_colorBT.upload(colors.data(), n * 16);  m_colorBT.bindToUnit(b);
//   m_matrixBT.upload(matrices.data(), n * 64); m_matrixBT.bindToUnit(b + 1);
//   lumoBindTexture2D(prog, "DepthTex", b + 2, depth.front); ...
// All calls need the shape's OpenGL context current.

#include <cstdint>
#include <initializer_list>
#include <string>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "primitives/lumoPrimitiveVertex.h"

// By-index checks. Out of range writes "Index out of range." to the standard
// error stream and returns false.
bool lumoIndexValid(uint32_t index, uint32_t count);
bool lumoIndexValidSigned(int index, int count);

// Setter bodies: write entry `index` of a per-instance list after the check,
// or every entry below `count`. Work on std::vector, QList and QVector.
template <class List, class Value>
bool lumoSetAt(List& list, uint32_t index, uint32_t count, const Value& value)
{
    if (!lumoIndexValid(index, count))
        return false;
    list[index] = value;
    return true;
}

template <class List, class Value>
bool lumoSetAtSigned(List& list, int index, int count, const Value& value)
{
    if (!lumoIndexValidSigned(index, count))
        return false;
    list[index] = value;
    return true;
}

template <class List, class Value>
void lumoSetAll(List& list, long long count, const Value& value)
{
    for (long long i = 0; i < count; ++i)
        list[i] = value;
}

// Per-instance matrices as the setters store them.
glm::mat4 lumoScaleMatrix(const glm::vec3& v);
glm::mat4 lumoSizeMatrix(float s);            // scale (s, s, 1)
glm::mat4 lumoTranslationMatrix(const glm::vec3& t);
// Rotation of the identity by exactly 1 radian about axis / |axis|;
// a zero axis gives the identity.
glm::mat4 lumoGlobalRotationMatrix(const glm::vec3& axis);

// Outer part G = globalTranslation * globalRotation * globalScale.
glm::mat4 lumoComposeOuter(const glm::mat4& globalTranslation, const glm::mat4& globalRotation,
                           const glm::mat4& globalScale);
// Inner part L = translation * rotation * scale (a shape appends its own factors).
glm::mat4 lumoComposeInner(const glm::mat4& translation, const glm::mat4& rotation, const glm::mat4& scale);

// Uniforms by name on a program (a missing name is a no-op in GL).
void lumoSetUniformInt(GLuint program, const char* name, int value);
void lumoSetUniformMat4(GLuint program, const char* name, const glm::mat4& value);
void lumoSetUniformVec4(GLuint program, const char* name, const glm::vec4& value);
// ProjectionMatrix, StateTexImage, StateDepthTex, StateDepthTexBack.
void lumoSetSharedUniforms(GLuint program, const glm::mat4& projection, bool stateTexImage,
                           bool stateDepthTex, bool stateDepthTexBack);
// Makes `unit` active, binds `texture` as GL_TEXTURE_2D and sets the sampler.
void lumoBindTexture2D(GLuint program, const char* sampler, int unit, GLuint texture);

// Point mode: enable GL_PROGRAM_POINT_SIZE with glPointSize(size), or disable it.
void lumoApplyPointSize(bool enable, float size);

// Front and back depth textures of the volume with their switches.
struct lumoDepthTextures
{
    GLuint front = 0;
    GLuint back = 0;
    bool stateFront = false;
    bool stateBack = false;

    // A non-zero name is stored and switches its test on; 0 is ignored.
    void setFront(GLuint texture);
    void setBack(GLuint texture);
    // The switch follows the value only while a texture is stored.
    void enableFront(bool enable);
    void enableBack(bool enable);
};

// Vertex array with a vertex buffer of lumoPrimitiveVertex and an index
// buffer of 16-bit indices (setup/update) or 32-bit ones (setup32/update32).
class lumoGeometryBuffers
{
public:
    lumoGeometryBuffers() = default;
    ~lumoGeometryBuffers();
    lumoGeometryBuffers(const lumoGeometryBuffers&) = delete;
    lumoGeometryBuffers& operator=(const lumoGeometryBuffers&) = delete;

    // Generates the vertex array and the two buffers.
    void create();
    // Binds the vertex array, fills both buffers (null data: undefined
    // content of that size), points attributes 0, 1, 2, unbinds the array.
    void setup(const lumoPrimitiveVertex* vertices, uint16_t numVertices, const uint16_t* indices,
               uint16_t numIndices);
    // Respecifies both buffers from the lists and writes the same bytes again
    // by sub-data from offset 0. Nothing before create().
    void update(const lumoPrimitiveVertex* vertices, uint16_t numVertices, const uint16_t* indices,
                uint16_t numIndices);
    // The same with 32-bit counts and indices (draw with GL_UNSIGNED_INT).
    void setup32(const lumoPrimitiveVertex* vertices, uint32_t numVertices, const uint32_t* indices,
                 uint32_t numIndices);
    void update32(const lumoPrimitiveVertex* vertices, uint32_t numVertices, const uint32_t* indices,
                  uint32_t numIndices);
    // Deletes index buffer, vertex buffer and vertex array when they exist.
    void destroy();

    void bind() const;
    static void unbind();
    bool exists() const { return m_vao != 0; }

    GLuint vao() const { return m_vao; }
    GLuint vbo() const { return m_vbo; }
    GLuint ibo() const { return m_ibo; }
    // Bytes last given to the index buffer (0 before the first upload).
    GLsizeiptr indexBytes() const { return m_indexBytes; }

private:
    void fill(const lumoPrimitiveVertex* vertices, GLsizeiptr vertexBytes, const void* indices,
              GLsizeiptr indexBytes, bool setAttributes, bool subData);

    GLuint m_vao = 0;
    GLuint m_vbo = 0;
    GLuint m_ibo = 0;
    GLsizeiptr m_indexBytes = 0;
};

// One GL_TEXTURE_BUFFER of GL_RGBA32F texels with its buffer texture and the
// location of its sampler in the program held at creation.
class lumoInstanceBufferTexture
{
public:
    lumoInstanceBufferTexture() = default;
    ~lumoInstanceBufferTexture();
    lumoInstanceBufferTexture(const lumoInstanceBufferTexture&) = delete;
    lumoInstanceBufferTexture& operator=(const lumoInstanceBufferTexture&) = delete;

    // Generates the buffer (bytes of undefined content, GL_DYNAMIC_DRAW) and
    // the buffer texture attached to it; looks the sampler up when program is
    // not 0 (location -1 otherwise). Leaves the buffer bound to
    // GL_TEXTURE_BUFFER and the new texture bound on the active unit: create
    // every buffer (in initialize) before binding any to its unit, and call
    // resetBinding() after the last one.
    void create(GLuint program, const char* sampler, GLsizeiptr bytes);
    // Respecifies the buffer with `bytes` of undefined content; nothing when
    // the buffer does not exist. The texture stays attached.
    void resize(GLsizeiptr bytes);
    // Binds the buffer to GL_TEXTURE_BUFFER and writes `bytes` at offset 0;
    // a buffer smaller than that (instances added after create), or more
    // than four times as large, is reallocated to that size first. Nothing
    // before create().
    void upload(const void* data, GLsizeiptr bytes);
    // Makes `unit` active, binds the buffer texture and sets the sampler to it.
    void bindToUnit(int unit);
    // Deletes buffer and texture when they exist.
    void destroy();

    static void resetBinding();

    bool exists() const { return m_buffer != 0; }
    GLuint buffer() const { return m_buffer; }
    GLuint texture() const { return m_texture; }
    GLint location() const { return m_location; }
    // Bytes the buffer was last given.
    GLsizeiptr bytes() const { return m_bytes; }

private:
    GLuint m_buffer = 0;
    GLuint m_texture = 0;
    GLint m_location = -1;
    GLsizeiptr m_bytes = 0;
};


class lumoTextureImage;

// Steps the instanced shapes (quad, rectangle, segment, line, cylinder) share
// around their colour buffer ("colorTexture", 16 bytes per instance) and
// matrix buffer ("modelViewMatrixTexture", 64 bytes per instance).

// Creates both buffers for `count` instances (colours first) and resets the binding.
void lumoCreateColorMatrixBuffers(GLuint program, lumoInstanceBufferTexture& colors,
                                  lumoInstanceBufferTexture& matrices, long long count);
void lumoResizeColorMatrixBuffers(lumoInstanceBufferTexture& colors, lumoInstanceBufferTexture& matrices,
                                  long long count);
// Uploads both lists; colours go to `unit`, matrices to `unit + 1`.
void lumoUploadColorMatrixBuffers(lumoInstanceBufferTexture& colors, const glm::vec4* colorData,
                                  lumoInstanceBufferTexture& matrices, const glm::mat4* matrixData,
                                  long long count, int unit);
// Destructor step: geometry, matrices and colours, only once the geometry exists.
void lumoDestroyShapeBuffers(lumoGeometryBuffers& geometry, lumoInstanceBufferTexture& matrices,
                             lumoInstanceBufferTexture& colors);

// Quad-like draw: mode 2 draws points (image sampler on its own empty unit),
// otherwise one instanced triangle fan with `image` on `unit`.
void lumoDrawQuadFan(const lumoGeometryBuffers& geometry, GLuint program, int mode, int unit,
                     bool enablePointSize, float pointSize, GLuint image, GLsizei numIndices,
                     GLsizei numInstances);

// A single owned texture image with its StateTexImage switch. A load
// switches the state on only when the picture was read (else off: the shape
// draws its colour) and returns the loader's result.
void lumoCreateTextureImage(lumoTextureImage*& image, bool exists);
bool lumoLoadTextureImage(lumoTextureImage*& image, bool& state, const std::string& path);
void lumoDeleteTextureImage(lumoTextureImage*& image, bool& state);

// Makes `list` hold `count` copies of `value` (std::vector, QList, QVector).
template <class List>
void lumoFillList(List& list, long long count, const typename List::value_type& value)
{
    list.clear();
    for (long long i = 0; i < count; ++i)
        list.push_back(value);
}

// Fills every list with `count` copies of `value`, or appends one `value` to each.
template <class List>
void lumoResetLists(std::initializer_list<List*> lists, long long count, const typename List::value_type& value)
{
    for (List* list : lists)
        lumoFillList(*list, count, value);
}

template <class List>
void lumoAppendToLists(std::initializer_list<List*> lists, const typename List::value_type& value)
{
    for (List* list : lists)
        list->push_back(value);
}

// Per-instance transform lists of a shape, read by lumoStageInstances.
template <class List>
struct lumoTransformRefs
{
    const List& translations;
    const List& rotations;
    const List& scales;
    const List& globalTranslations;
    const List& globalRotations;
    const List& globalScales;
};

// Render staging: for each instance, globalMatrix = G and the matrix
// modelView * G * L with L = T R S (inner(L, i) lets a shape append its own
// factors to L).
template <class List, class MatrixOut, class Inner>
void lumoStageMatrices(long long count, const glm::mat4& modelView, glm::mat4& globalMatrix,
                       const lumoTransformRefs<List>& t, Inner inner, MatrixOut& matricesOut)
{
    matricesOut.clear();
    for (long long k = 0; k < count; ++k) {
        const int i = int(k);
        globalMatrix = lumoComposeOuter(t.globalTranslations[i], t.globalRotations[i], t.globalScales[i]);
        const glm::mat4 local = inner(lumoComposeInner(t.translations[i], t.rotations[i], t.scales[i]), i);
        matricesOut.push_back(modelView * globalMatrix * local);
    }
}

template <class List, class MatrixOut>
void lumoStageMatrices(long long count, const glm::mat4& modelView, glm::mat4& globalMatrix,
                       const lumoTransformRefs<List>& t, MatrixOut& matricesOut)
{
    lumoStageMatrices(count, modelView, globalMatrix, t, [](const glm::mat4& local, int) { return local; },
                      matricesOut);
}

// lumoStageMatrices plus the colour of each instance.
template <class List, class ColorList, class MatrixOut, class ColorOut, class Inner>
void lumoStageInstances(long long count, const glm::mat4& modelView, glm::mat4& globalMatrix,
                        const lumoTransformRefs<List>& t, const ColorList& colors, Inner inner,
                        MatrixOut& matricesOut, ColorOut& colorsOut)
{
    lumoStageMatrices(count, modelView, globalMatrix, t, inner, matricesOut);
    colorsOut.clear();
    for (long long k = 0; k < count; ++k)
        colorsOut.push_back(colors[int(k)]);
}

// Image sampler (nothing bound) on `unit`, DepthTex on unit + 1, DepthTexBack on unit + 2.
void lumoBindEmptyImageAndDepth(GLuint program, int unit, const lumoDepthTextures& depth);

#endif
