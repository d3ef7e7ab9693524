#ifndef LUMO_MEASURE_LINE_H
#define LUMO_MEASURE_LINE_H

#include <glm/glm.hpp>

#include <vector>

class lumoPrimitiveLineP2P;
class lumoShaderProgram;

// Red line overlay of the distance measure. With one point the line runs
// from it to the owner's cursor; with two, between the two points.
class lumoMeasureLine
{
public:
    lumoMeasureLine();
    ~lumoMeasureLine();

    lumoMeasureLine(const lumoMeasureLine&) = delete;
    lumoMeasureLine& operator=(const lumoMeasureLine&) = delete;

    void setShaderProgram(lumoShaderProgram* program);
    // Needs the current GL context.
    void initialize();

    void setModelViewMatrix(const glm::mat4& m) { m_modelViewMatrix = m; }
    void setProjectionMatrix(const glm::mat4& m) { m_projectionMatrix = m; }

    void setCursorPosition(const glm::vec3& position) { m_cursorPosition = position; }
    glm::vec3 getCursorPosition() const { return m_cursorPosition; }

    void setEnable(bool enable) { m_enabled = enable; }
    bool getEnable() const { return m_enabled; }

    // A list of exactly one point starts the line again; in every case the
    // current cursor position is appended (the list's points are not used).
    void addPoint(const std::vector<glm::vec3>& points);
    const std::vector<glm::vec3>& getPoints() const { return m_points; }

    // The segment draw() uses for the current points: false when it keeps
    // the previous one (no point, or more than two).
    bool currentSegment(glm::vec3& a, glm::vec3& b) const;

    void draw();

private:
    lumoPrimitiveLineP2P* m_line;
    std::vector<glm::vec3> m_points;
    glm::vec3 m_cursorPosition;
    bool m_enabled;
    glm::mat4 m_projectionMatrix;
    glm::mat4 m_modelViewMatrix;
};

#endif
