/*
 * Wraps the OpenGL work of a ray caster's frame: a box whose back and front faces go into two
 * frame buffers, full-screen quad passes, and the drawing of the result and its title. Both
 * geometry holders need create() first, then upload() for the quad or update() for the box, and
 * after that draw(); a current OpenGL context is assumed throughout. The passes take their
 * programs, targets and uniform setters from the caller and own none of them. They leave global
 * state such as clear colour, viewport and active texture unit changed, so later drawing must set
 * what it depends on.
 */
#include "renderer/render/lumoRaycastPass.h"

#include "renderer/lumoFrameBufferObject.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoShaderProgram.h"
#include "renderer/lumoTextRenderer.h"

#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <cstdint>

// ---------------------------------------------------------------------------
// Uniforms

void lumoUniform::set1i(GLuint program, const char *name, int value)
{
    // glUniform writes to the program in use, whatever id is passed here, so `program` must be
    // bound first. A name that is not an active uniform gives location -1, which OpenGL ignores
    // silently.
    glUniform1i(glGetUniformLocation(program, name), value);
}

void lumoUniform::set1f(GLuint program, const char *name, float value)
{
    glUniform1f(glGetUniformLocation(program, name), value);
}

void lumoUniform::set4f(GLuint program, const char *name, const glm::vec4 &v)
{
    glUniform4fv(glGetUniformLocation(program, name), 1, glm::value_ptr(v));
}

void lumoUniform::setMatrix(GLuint program, const char *name, const glm::mat4 &m)
{
    // GL_FALSE asks for no transpose, because glm already stores matrices column by column as
    // OpenGL expects.
    glUniformMatrix4fv(glGetUniformLocation(program, name), 1, GL_FALSE, glm::value_ptr(m));
}

// ---------------------------------------------------------------------------
// Full-screen quad

void lumoScreenQuad::create()
{
    glGenVertexArrays(1, &m_vertexArray);
    glGenBuffers(1, &m_vertexBuffer);
    glGenBuffers(1, &m_indexBuffer);
}

void lumoScreenQuad::upload() const
{
    // x, y, s, t per corner.
    const float vertices[16] = {-1.0f, -1.0f, 0.0f, 0.0f, 1.0f,  -1.0f, 1.0f, 0.0f,
                                1.0f,  1.0f,  1.0f, 1.0f, -1.0f, 1.0f,  0.0f, 1.0f};
    const GLushort indices[4] = {0, 1, 2, 3};
    // The vertex array is bound first because it records the attribute layout and the index buffer
    // set below; draw() then needs to bind nothing else.
    glBindVertexArray(m_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(1);
    // A corner takes 16 bytes, four floats; s and t start at byte 8, after x and y.
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void *>(8));
    // The vertex array is unbound while the index buffer is still attached. Unbinding that buffer
    // earlier would remove it from the recorded state and leave draw() without indices.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void lumoScreenQuad::draw() const
{
    glBindVertexArray(m_vertexArray);
    glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, nullptr);
    glBindVertexArray(0);
}

void lumoScreenQuad::release()
{
    glDeleteVertexArrays(1, &m_vertexArray);
    const GLuint buffers[2] = {m_vertexBuffer, m_indexBuffer};
    glDeleteBuffers(2, buffers);
    // Zeroed names make a second release() harmless, since OpenGL skips the name 0 when deleting.
    m_vertexArray = m_vertexBuffer = m_indexBuffer = 0;
}

// ---------------------------------------------------------------------------
// Proxy box

std::vector<glm::vec3> lumoProxyBox::vertices(const lumoClipBox &b)
{
    // With left below right, bottom below top and zFront below zBack, as by default, the corners
    // of each face run counter-clockwise seen from outside. renderBoxFaces tells front from back
    // by this winding, so a reordered corner list would put faces into the wrong target.
    const float x0 = b.xLeft, x1 = b.xRight;
    const float y0 = b.yBottom, y1 = b.yTop;
    const float z0 = b.zBack, z1 = b.zFront;
    return {
        // x = x0
        {x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1},
        // z = z0
        {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
        // x = x1
        {x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0},
        // z = z1
        {x1, y0, z1}, {x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1},
        // y = y0
        {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}, {x0, y0, z0},
        // y = y1
        {x1, y1, z1}, {x0, y1, z1}, {x0, y1, z0}, {x1, y1, z0},
    };
}

void lumoProxyBox::create()
{
    glGenVertexArrays(1, &m_vertexArray);
    glGenBuffers(1, &m_vertexBuffer);
    glGenBuffers(1, &m_indexBuffer);
}

void lumoProxyBox::release()
{
    glDeleteVertexArrays(1, &m_vertexArray);
    const GLuint buffers[2] = {m_vertexBuffer, m_indexBuffer};
    glDeleteBuffers(2, buffers);
    m_vertexArray = m_vertexBuffer = m_indexBuffer = 0;
    // Both flags go back to their initial values so that the first update() after a new create()
    // allocates storage again; glBufferSubData on a fresh buffer would have nothing to write into.
    m_buffersMade = false;
    m_changed = true;
}

// A changed `box` has no effect until markChanged() is called. The attribute index counts on the
// first write alone, as later writes replace just the vertex data.
void lumoProxyBox::update(const lumoClipBox &box, GLuint positionAttribute)
{
    if (!m_changed)
        return;
    m_changed = false;
    const std::vector<glm::vec3> corners = vertices(box);
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(corners.size() * sizeof(glm::vec3));
    if (m_buffersMade) {
        glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
        // The size is the same on each write, 24 vertices of 12 bytes or 288 bytes, so the new
        // data fits the storage of the first one.
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, corners.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    m_buffersMade = true;
    GLushort indices[24];
    // Indices simply count up: corners are not shared between faces, and face f uses 4f to 4f + 3.
    for (GLushort i = 0; i < 24; ++i)
        indices[i] = i;
    glBindVertexArray(m_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, bytes, corners.data(), GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(positionAttribute);
    glVertexAttribPointer(positionAttribute, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_DYNAMIC_DRAW);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void lumoProxyBox::draw(lumoShaderProgram *program, const glm::mat4 &mvp, const glm::vec4 &scaleFactors) const
{
    if (!m_buffersMade || program == nullptr || !program->bind())
        return;
    const GLuint id = program->getProgramId();
    lumoUniform::setMatrix(id, "mvp_matrix", mvp);
    lumoUniform::set4f(id, "scaleFactors", scaleFactors);
    glBindVertexArray(m_vertexArray);
    // The last argument is a byte offset into the index buffer, not an address: face 2 starts at
    // index 8, which is byte 16.
    for (int face = 0; face < 6; ++face)
        glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void *>(static_cast<uintptr_t>(face * 4 * sizeof(GLushort))));
    glBindVertexArray(0);
    program->release();
}

// ---------------------------------------------------------------------------
// Passes

int lumoRaycastPass::scaledSize(int base, float scale)
{
    // The cast drops the fraction: 333 at scale 0.5 gives 166, and a product below 1 gives 0.
    return static_cast<int>(static_cast<float>(base) * scale);
}

float lumoRaycastPass::frameBufferScale(int index)
{
    // Each index step doubles the scale, 2^(index - 3): index 0 gives 0.125, index 5 gives 4.
    return std::ldexp(1.0f, index - 3);
}

int lumoRaycastPass::stepsMode(bool lowStepsActive, bool fixedLowStepsEnabled, int steps)
{
    // Both flags are needed for the fixed 50; otherwise 3 gives 300, and 0 stays 0.
    return (lowStepsActive && fixedLowStepsEnabled) ? 50 : steps * 100;
}

void lumoRaycastPass::keepBoxOpen(lumoClipBox &box)
{
    if (box.xLeft == box.xRight)
        box.xLeft -= 0.01f;
    if (box.yBottom == box.yTop)
        box.yBottom -= 0.01f;
    if (box.zBack == box.zFront)
        box.zBack -= 0.01f;
}

void lumoRaycastPass::renderBoxFaces(lumoFrameBufferObject *back, lumoFrameBufferObject *front, int width,
                                     int height, const glm::vec4 &clear, const std::function<void()> &drawBox)
{
    // No depth test is needed: a box is convex, so with one side culled at most one face covers a
    // pixel.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    const struct
    {
        // `cull` names the side thrown away, so GL_FRONT leaves the back faces for `back`.
        GLenum cull;
        lumoFrameBufferObject *target;
    } passes[2] = {{GL_FRONT, back}, {GL_BACK, front}};
    for (const auto &pass : passes) {
        glCullFace(pass.cull);
        pass.target->bind();
        glClearColor(clear.r, clear.g, clear.b, clear.a);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glViewport(0, 0, width, height);
        drawBox();
        pass.target->release();
    }
    glDisable(GL_CULL_FACE);
}

bool lumoRaycastPass::renderQuadPass(lumoFrameBufferObject *target, const glm::vec4 &clear, int width, int height,
                                     lumoShaderProgram *program, const lumoScreenQuad &quad,
                                     const std::function<void(GLuint)> &setUniforms)
{
    // Binding and clearing come before the program is tried, so when it fails to bind, `target`
    // still ends up holding the clear colour.
    target->bind();
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, width, height);
    const bool bound = program->bind();
    if (bound) {
        setUniforms(program->getProgramId());
        quad.draw();
        program->release();
    }
    target->release();
    return bound;
}

void lumoRaycastPass::bindVolumeTexture(GLenum unit, GLuint texture)
{
    // The unit stays active afterwards, and later texture binds go to it until another is chosen.
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_3D, texture);
    if (texture != 0) {
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
}

void lumoRaycastPass::clearToSquare(int width, int height)
{
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    // glClear ignores the viewport, so the grey also fills the margins outside the square.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    setSquareViewport(width, height);
}

bool lumoRaycastPass::drawTexture(lumoShaderProgram *program, GLuint texture, const lumoScreenQuad &quad)
{
    if (!program->bind())
        return false;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The sampler takes the texture unit number, 0, and not the texture name.
    lumoUniform::set1i(program->getProgramId(), "raycast_fbo", 0);
    quad.draw();
    program->release();
    return true;
}

void lumoRaycastPass::setUpTitle(lumoTextRenderer *text)
{
    text->initialize();
    // drawTitle() switches blending on but sets no blend function, so it relies on this one still
    // being in force.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    text->setFontSize(15, 6);
    text->addText("3D view");
    text->setPosition(5, 5, -1);
    text->alignRight(-1, 5);
}

void lumoRaycastPass::drawTitle(lumoTextRenderer *text, int width, int height)
{
    glEnable(GL_BLEND);
    // Text is laid out over the whole view, so the full viewport replaces a square one set
    // earlier.
    glViewport(0, 0, width, height);
    text->render();
    glDisable(GL_BLEND);
}
