/*
 * Holds OpenGL helpers for instanced drawing: matrix builders, uniform setters, vertex and index
 * buffers, and buffer textures that carry one colour and one matrix per instance. A shape's
 * geometry is created, set up once and then updated, while the instance data is uploaded and bound
 * to two neighbouring texture units before the draw call reads both. The GL objects are held as
 * plain names where 0 means none, which is how update, upload and destroy know to do nothing. All
 * of it needs a current GL context, destructors of filled objects included, and the uniform
 * setters need their program in use.
 */
#include "primitives/lumoInstanceBuffers.h"

#include <iostream>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "primitives/lumoTextureImage.h"

// Valid indices run from 0 to count - 1, so a count of 0 rejects every index. A negative int
// converted to uint32_t becomes a huge number and fails here too.
bool lumoIndexValid(uint32_t index, uint32_t count)
{
    if (index < count)
        return true;
    std::cerr << "Index out of range." << std::endl;
    return false;
}

bool lumoIndexValidSigned(int index, int count)
{
    if (index >= 0 && index < count)
        return true;
    std::cerr << "Index out of range." << std::endl;
    return false;
}

glm::mat4 lumoScaleMatrix(const glm::vec3& v)
{
    return glm::scale(glm::mat4(1.0f), v);
}

// Scales x and y only; z keeps its value, so flat shapes stay at their depth.
glm::mat4 lumoSizeMatrix(float s)
{
    return glm::scale(glm::mat4(1.0f), glm::vec3(s, s, 1.0f));
}

glm::mat4 lumoTranslationMatrix(const glm::vec3& t)
{
    return glm::translate(glm::mat4(1.0f), t);
}

// The angle is fixed at 1 radian, and only the direction of the axis counts: (0, 0, 5) and (0, 0,
// 1) give the same matrix.
glm::mat4 lumoGlobalRotationMatrix(const glm::vec3& axis)
{
    // A zero axis has no direction: no rotation rather than a matrix of NaNs.
    const float length = glm::length(axis);
    // Written as a negated test so that a NaN length also ends in the identity matrix.
    if (!(length > 0.0f))
        return glm::mat4(1.0f);
    return glm::rotate(glm::mat4(1.0f), 1.0f, axis / length);
}

glm::mat4 lumoComposeOuter(const glm::mat4& globalTranslation, const glm::mat4& globalRotation,
                           const glm::mat4& globalScale)
{
    // Vectors are columns, so the rightmost matrix acts first: scale, then rotation, then
    // translation. With scale 2, no rotation and translation (1, 0, 0), the point (3, 0, 0) goes
    // to (7, 0, 0); the reverse order would give (8, 0, 0).
    return globalTranslation * globalRotation * globalScale;
}

glm::mat4 lumoComposeInner(const glm::mat4& translation, const glm::mat4& rotation, const glm::mat4& scale)
{
    return translation * rotation * scale;
}

void lumoSetUniformInt(GLuint program, const char* name, int value)
{
    // glUniform writes to the program in use, whatever program the location was looked up in, so
    // both must be the same. An unknown name gives location -1, which GL ignores silently.
    glUniform1i(glGetUniformLocation(program, name), value);
}

void lumoSetUniformMat4(GLuint program, const char* name, const glm::mat4& value)
{
    glUniformMatrix4fv(glGetUniformLocation(program, name), 1, GL_FALSE, glm::value_ptr(value));
}

void lumoSetUniformVec4(GLuint program, const char* name, const glm::vec4& value)
{
    glUniform4fv(glGetUniformLocation(program, name), 1, glm::value_ptr(value));
}

void lumoSetSharedUniforms(GLuint program, const glm::mat4& projection, bool stateTexImage,
                           bool stateDepthTex, bool stateDepthTexBack)
{
    lumoSetUniformMat4(program, "ProjectionMatrix", projection);
    lumoSetUniformInt(program, "StateTexImage", stateTexImage ? 1 : 0);
    lumoSetUniformInt(program, "StateDepthTex", stateDepthTex ? 1 : 0);
    lumoSetUniformInt(program, "StateDepthTexBack", stateDepthTexBack ? 1 : 0);
}

// The sampler receives the unit's plain index, not GL_TEXTURE0 + unit and not the texture name.
// The unit stays active afterwards.
void lumoBindTexture2D(GLuint program, const char* sampler, int unit, GLuint texture)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    lumoSetUniformInt(program, sampler, unit);
}

void lumoApplyPointSize(bool enable, float size)
{
    // No shader writes gl_PointSize: the size comes from glPointSize.
    glDisable(GL_PROGRAM_POINT_SIZE);
    // When disabled, the last size given to GL stays in force; it is not reset to 1.
    if (enable)
        glPointSize(size);
}

// Storing a texture also switches it on. A 0 is ignored, so the earlier texture and its state
// survive.
void lumoDepthTextures::setFront(GLuint texture)
{
    if (texture != 0) {
        front = texture;
        stateFront = true;
    }
}

void lumoDepthTextures::setBack(GLuint texture)
{
    if (texture != 0) {
        back = texture;
        stateBack = true;
    }
}

void lumoDepthTextures::enableFront(bool enable)
{
    // The state can be true only while a texture is stored; enabling without one leaves it false.
    stateFront = front != 0 ? enable : false;
}

void lumoDepthTextures::enableBack(bool enable)
{
    stateBack = back != 0 ? enable : false;
}

// ---------------------------------------------------------------------------

lumoGeometryBuffers::~lumoGeometryBuffers()
{
    destroy();
}

// Must run before setup. It overwrites the stored names without deleting them, so call destroy()
// before creating again.
void lumoGeometryBuffers::create()
{
    glGenVertexArrays(1, &m_vao);
    glGenBuffers(1, &m_vbo);
    glGenBuffers(1, &m_ibo);
}

// Shared by the setup and update methods. Sizes are in bytes, and a size of 0 gives an empty store
// whatever the pointer holds.
void lumoGeometryBuffers::fill(const lumoPrimitiveVertex* vertices, GLsizeiptr vertexBytes, const void* indices,
                               GLsizeiptr indexBytes, bool setAttributes, bool subData)
{
    const void* vertexData = vertexBytes > 0 ? vertices : nullptr;
    const void* indexData = indexBytes > 0 ? indices : nullptr;
    // The vertex array comes first because it records the attribute layout and the index buffer
    // bound below; drawing later needs only bind().
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glBufferData(GL_ARRAY_BUFFER, vertexBytes, vertexData, GL_DYNAMIC_DRAW);
    if (subData && vertexBytes > 0 && vertexData)
        glBufferSubData(GL_ARRAY_BUFFER, 0, vertexBytes, vertexData);
    if (setAttributes) {
        // Attributes are interleaved: three floats at byte 0, two at 12 (3 * 4) and three at 20
        // (12 + 2 * 4). Each pointer call captures the buffer bound to GL_ARRAY_BUFFER, so m_vbo
        // must already be bound.
        const GLsizei stride = GLsizei(sizeof(lumoPrimitiveVertex));
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(20));
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, indexData, GL_DYNAMIC_DRAW);
    if (subData && indexBytes > 0 && indexData)
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, indexBytes, indexData);
    m_indexBytes = indexBytes;
    // Unbound last, so that later index buffer bindings elsewhere do not change this vertex array.
    glBindVertexArray(0);
}

void lumoGeometryBuffers::setup(const lumoPrimitiveVertex* vertices, uint16_t numVertices,
                                const uint16_t* indices, uint16_t numIndices)
{
    fill(vertices, GLsizeiptr(numVertices) * GLsizeiptr(sizeof(lumoPrimitiveVertex)), indices,
         GLsizeiptr(numIndices) * 2, true, false);
}

void lumoGeometryBuffers::update(const lumoPrimitiveVertex* vertices, uint16_t numVertices,
                                 const uint16_t* indices, uint16_t numIndices)
{
    if (m_vao == 0)
        return;
    // The attribute layout is not set again: it lives in the vertex array and refers to the same
    // buffer name, which refilling keeps.
    fill(vertices, GLsizeiptr(numVertices) * GLsizeiptr(sizeof(lumoPrimitiveVertex)), indices,
         GLsizeiptr(numIndices) * 2, false, true);
}

void lumoGeometryBuffers::setup32(const lumoPrimitiveVertex* vertices, uint32_t numVertices,
                                  const uint32_t* indices, uint32_t numIndices)
{
    // Counts are widened before multiplying. On a 64-bit build, 1,500,000,000 indices give
    // 6,000,000,000 bytes, which would wrap in 32 bits.
    fill(vertices, GLsizeiptr(numVertices) * GLsizeiptr(sizeof(lumoPrimitiveVertex)), indices,
         GLsizeiptr(numIndices) * 4, true, false);
}

void lumoGeometryBuffers::update32(const lumoPrimitiveVertex* vertices, uint32_t numVertices,
                                   const uint32_t* indices, uint32_t numIndices)
{
    if (m_vao == 0)
        return;
    fill(vertices, GLsizeiptr(numVertices) * GLsizeiptr(sizeof(lumoPrimitiveVertex)), indices,
         GLsizeiptr(numIndices) * 4, false, true);
}

void lumoGeometryBuffers::destroy()
{
    if (m_vao == 0)
        return;
    glDeleteBuffers(1, &m_ibo);
    glDeleteBuffers(1, &m_vbo);
    glDeleteVertexArrays(1, &m_vao);
    // Zeroed names make a second destroy(), such as the one from the destructor, return at the
    // check above.
    m_ibo = m_vbo = m_vao = 0;
    m_indexBytes = 0;
}

void lumoGeometryBuffers::bind() const
{
    glBindVertexArray(m_vao);
}

void lumoGeometryBuffers::unbind()
{
    glBindVertexArray(0);
}

// ---------------------------------------------------------------------------

lumoInstanceBufferTexture::~lumoInstanceBufferTexture()
{
    destroy();
}

// Builds a buffer and a texture that views it as RGBA32F texels of 16 bytes. The contents are
// undefined until upload() runs.
void lumoInstanceBufferTexture::create(GLuint program, const char* sampler, GLsizeiptr bytes)
{
    glGenBuffers(1, &m_buffer);
    glBindBuffer(GL_TEXTURE_BUFFER, m_buffer);
    glBufferData(GL_TEXTURE_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    m_bytes = bytes;
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_BUFFER, m_texture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, m_buffer);
    // Looked up once and reused by every bindToUnit(), so the location belongs to this program
    // alone.
    if (program != 0)
        m_location = glGetUniformLocation(program, sampler);
}

// Discards the old contents. The texture needs no new attachment because the buffer name stays the
// same.
void lumoInstanceBufferTexture::resize(GLsizeiptr bytes)
{
    if (m_buffer == 0)
        return;
    glBindBuffer(GL_TEXTURE_BUFFER, m_buffer);
    glBufferData(GL_TEXTURE_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    m_bytes = bytes;
}

void lumoInstanceBufferTexture::upload(const void* data, GLsizeiptr bytes)
{
    if (m_buffer == 0)
        return;
    glBindBuffer(GL_TEXTURE_BUFFER, m_buffer);
    // Reallocated to grow, and to give memory back once far too large.
    if (bytes > m_bytes || bytes < m_bytes / 4) {
        glBufferData(GL_TEXTURE_BUFFER, bytes, data, GL_DYNAMIC_DRAW);
        m_bytes = bytes;
    } else if (bytes > 0) {
        glBufferSubData(GL_TEXTURE_BUFFER, 0, bytes, data);
    }
}

// Sets the uniform on the program in use, which must be the one given to create().
void lumoInstanceBufferTexture::bindToUnit(int unit)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_BUFFER, m_texture);
    glUniform1i(m_location, unit);
}

void lumoInstanceBufferTexture::destroy()
{
    if (m_buffer != 0)
        glDeleteBuffers(1, &m_buffer);
    if (m_texture != 0)
        glDeleteTextures(1, &m_texture);
    m_buffer = 0;
    m_texture = 0;
    m_location = -1;
    m_bytes = 0;
}

void lumoInstanceBufferTexture::resetBinding()
{
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

void lumoCreateColorMatrixBuffers(GLuint program, lumoInstanceBufferTexture& colors,
                                  lumoInstanceBufferTexture& matrices, long long count)
{
    // A colour takes one 16-byte texel and a matrix four, so the matrix of instance 5 occupies
    // texels 20 to 23.
    colors.create(program, "colorTexture", GLsizeiptr(count) * 16);
    matrices.create(program, "modelViewMatrixTexture", GLsizeiptr(count) * 64);
    lumoInstanceBufferTexture::resetBinding();
}

void lumoResizeColorMatrixBuffers(lumoInstanceBufferTexture& colors, lumoInstanceBufferTexture& matrices,
                                  long long count)
{
    colors.resize(GLsizeiptr(count) * 16);
    matrices.resize(GLsizeiptr(count) * 64);
}

// Takes two units, colours at unit and matrices at unit + 1, so the next free one is unit + 2.
// Both arrays must hold at least count elements.
void lumoUploadColorMatrixBuffers(lumoInstanceBufferTexture& colors, const glm::vec4* colorData,
                                  lumoInstanceBufferTexture& matrices, const glm::mat4* matrixData,
                                  long long count, int unit)
{
    colors.upload(colorData, GLsizeiptr(count) * 16);
    colors.bindToUnit(unit);
    matrices.upload(matrixData, GLsizeiptr(count) * 64);
    matrices.bindToUnit(unit + 1);
}

void lumoDestroyShapeBuffers(lumoGeometryBuffers& geometry, lumoInstanceBufferTexture& matrices,
                             lumoInstanceBufferTexture& colors)
{
    // The geometry decides for all three: without it the buffer textures are left alone.
    if (!geometry.exists())
        return;
    geometry.destroy();
    matrices.destroy();
    colors.destroy();
}

// Expects 16-bit indices, so the geometry must come from setup() or update(), not the 32-bit pair.
// The null pointer in the draw calls is offset 0 in the index buffer recorded by the vertex array.
void lumoDrawQuadFan(const lumoGeometryBuffers& geometry, GLuint program, int mode, int unit,
                     bool enablePointSize, float pointSize, GLuint image, GLsizei numIndices,
                     GLsizei numInstances)
{
    geometry.bind();
    if (mode == 2) {
        lumoApplyPointSize(enablePointSize, pointSize);
        // The image sampler must not share a unit with a buffer sampler, or
        // the draw fails: point it at its own unit, with nothing bound there.
        lumoSetUniformInt(program, "TextureImage", unit);
        glDrawElementsInstanced(GL_POINTS, numIndices, GL_UNSIGNED_SHORT, nullptr, numInstances);
    } else {
        lumoBindTexture2D(program, "TextureImage", unit, image);
        glDrawElementsInstanced(GL_TRIANGLE_FAN, numIndices, GL_UNSIGNED_SHORT, nullptr, numInstances);
    }
    lumoGeometryBuffers::unbind();
}

// With exists false, any previous image object is deleted and replaced, so other copies of the
// pointer become invalid.
void lumoCreateTextureImage(lumoTextureImage*& image, bool exists)
{
    if (exists)
        return;
    delete image;
    image = new lumoTextureImage();
}

bool lumoLoadTextureImage(lumoTextureImage*& image, bool& state, const std::string& path)
{
    if (!image)
        lumoCreateTextureImage(image, false);
    // A failed load clears the state but keeps the image object for another try.
    state = image->loadImage(path);
    return state;
}

void lumoDeleteTextureImage(lumoTextureImage*& image, bool& state)
{
    if (image) {
        // The texture is released before its owner goes, and the pointer is nulled so that a
        // repeated call only clears the state.
        image->deleteTexture();
        delete image;
        image = nullptr;
    }
    state = false;
}

// Uses three units in a row. Texture 0 leaves the image unit empty, and the depth names are bound
// even when their states are off.
void lumoBindEmptyImageAndDepth(GLuint program, int unit, const lumoDepthTextures& depth)
{
    lumoBindTexture2D(program, "TextureImage", unit, 0);
    lumoBindTexture2D(program, "DepthTex", unit + 1, depth.front);
    lumoBindTexture2D(program, "DepthTexBack", unit + 2, depth.back);
}
