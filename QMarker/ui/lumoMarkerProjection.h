#ifndef LUMO_MARKER_PROJECTION_H
#define LUMO_MARKER_PROJECTION_H

#include <glm/glm.hpp>

class lumoPrimitiveFreeLines;
class lumoShaderProgram;

// Yellow segments of the 3D view from a point to where it projects onto the
// cortex surface.
class lumoMarkerProjection
{
public:
    lumoMarkerProjection();
    ~lumoMarkerProjection();
    lumoMarkerProjection(const lumoMarkerProjection&) = delete;
    lumoMarkerProjection& operator=(const lumoMarkerProjection&) = delete;

    // Needs the current GL context; without a program handed over the lines
    // build their own.
    void initialize();
    void setShaderProgram(lumoShaderProgram* program);

    void setProjectionMatrix(const glm::mat4& m) { m_projectionMatrix = m; }
    void setModelViewMatrix(const glm::mat4& m) { m_modelViewMatrix = m; }
    glm::mat4 getProjectionMatrix() const { return m_projectionMatrix; }
    glm::mat4 getModelViewMatrix() const { return m_modelViewMatrix; }

    void setVisible(bool visible) { m_visible = visible; }
    bool isVisible() const { return m_visible; }

    void addLine(const glm::vec3& from, const glm::vec3& to);
    void removeLine(int index);
    int getNumberOfLines() const;

    // Draws the segments when visible; leaves culling, depth test and
    // blending off.
    void render();

    lumoPrimitiveFreeLines* getLines() const { return m_lines; }

private:
    lumoPrimitiveFreeLines* m_lines;
    glm::mat4 m_projectionMatrix;
    glm::mat4 m_modelViewMatrix;
    bool m_visible;
};

#endif
