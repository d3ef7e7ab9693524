#ifndef LUMO_CURSOR_2D_H
#define LUMO_CURSOR_2D_H

#include <glm/glm.hpp>

#include "primitives/lumoCursorBase.h"

class lumoPrimitiveRectangle;
class lumoShaderProgram;

// The cursor of a slice view: four red bars (0.1 long, 0.02 thick) around
// the cursor position, two along x and two along y, each from 0.04 to 0.14
// away from it: a crosshair with an open centre.
class lumoCursor2D : public lumoCursorBase
{
public:
    lumoCursor2D();
    ~lumoCursor2D();
    lumoCursor2D(const lumoCursor2D&) = delete;
    lumoCursor2D& operator=(const lumoCursor2D&) = delete;

    bool setShaderProgram(lumoShaderProgram* program);
    // Sets up the four bars, then initialises the rectangle; once, with the
    // context current.
    void initialize();
    void setPosition(const glm::vec3& p) { m_position = p; }
    glm::vec3 getPosition() const { return m_position; }

    // While enabled: stores the position and draws the bars around it with
    // depth test and alpha blending on; leaves blending, depth test and
    // face culling off.
    void render(const glm::vec3& position);

    lumoPrimitiveRectangle* getRectangle() const { return m_rectangle; }

private:
    lumoPrimitiveRectangle* m_rectangle;
    glm::vec3 m_position{0.0f};
};

#endif
