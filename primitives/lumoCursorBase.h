#ifndef LUMO_CURSOR_BASE_H
#define LUMO_CURSOR_BASE_H

#include <glm/glm.hpp>

// What the 2D and the 3D cursor share: the enabled switch, the matrices
// handed to their shape and the GL state around their draw. A new cursor is
// disabled.
class lumoCursorBase
{
public:
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void setProjectionMatrix(const glm::mat4& m) { m_projectionMatrix = m; }
    glm::mat4 getProjectionMatrix() const { return m_projectionMatrix; }
    void setModelViewMatrix(const glm::mat4& m) { m_modelViewMatrix = m; }
    glm::mat4 getModelViewMatrix() const { return m_modelViewMatrix; }

protected:
    lumoCursorBase() = default;
    ~lumoCursorBase() = default;

    // Before the draw: blending, depth test and face culling off, then depth
    // test and alpha blending on. After it: blending and depth test off.
    static void beginDraw();
    static void endDraw();

    glm::mat4 m_projectionMatrix{1.0f};
    glm::mat4 m_modelViewMatrix{1.0f};
    bool m_enabled = false;
};

#endif
