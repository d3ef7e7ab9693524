#ifndef LUMO_CURSOR_3D_H
#define LUMO_CURSOR_3D_H

#include <glm/glm.hpp>

#include "primitives/lumoCursorBase.h"

#include "renderer/lumoOpenGL.h"

class lumoPrimitiveCylinder;
class lumoShaderProgram;

// The cursor of the 3D view: six short red arms (cylinders of radius 0.01
// and length 0.06) around the cursor point, one on each side of it along x,
// y and z, each from 0.02 to 0.08 away from the point. The volume's depth
// maps hide or tint the arms behind its surface.
class lumoCursor3D : public lumoCursorBase
{
public:
    lumoCursor3D();
    ~lumoCursor3D();
    lumoCursor3D(const lumoCursor3D&) = delete;
    lumoCursor3D& operator=(const lumoCursor3D&) = delete;

    bool setShaderProgram(lumoShaderProgram* program);
    // Sets up the six arms and initialises the cylinder; once, with the
    // context current.
    void initialize();
    // Handed to the cylinder on each draw; a name of 0 leaves the one
    // handed over before in force there.
    void setDepthTexture(GLuint texture) { m_depthTexture = texture; }
    void setDepthTextureBack(GLuint texture) { m_depthTextureBack = texture; }
    // Stored only.
    void setUseLastMeasure(bool use) { m_useLastMeasure = use; }
    bool getUseLastMeasure() const { return m_useLastMeasure; }

    // Draws the arms around the position while enabled, with depth test and
    // alpha blending on; leaves blending, depth test and face culling off.
    void render(const glm::vec3& position);

    lumoPrimitiveCylinder* getCylinder() const { return m_cylinder; }

private:
    lumoPrimitiveCylinder* m_cylinder;
    bool m_useLastMeasure = false;
    GLuint m_depthTexture = 0;
    GLuint m_depthTextureBack = 0;
};

#endif
