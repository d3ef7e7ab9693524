#ifndef LUMO_SHADER_PROGRAM_H
#define LUMO_SHADER_PROGRAM_H

#include "renderer/lumoOpenGL.h"

// One GLSL program: create, attach, link, then bind/release around drawing.
// attachShader creates the program when create has not run yet.
class lumoShaderProgram
{
public:
    lumoShaderProgram() = default;

    void create();
    void destroy();
    void attachShader(GLuint shaderId);
    bool link();
    bool bind();
    void release();
    GLuint getProgramId() const { return m_programId; }
    GLint getLinkStatus() const { return m_linkStatus; }
    void printInfoLog(const char *label, GLuint programId);

private:
    GLuint m_programId = 0;
    GLint m_linkStatus = 0;
};

#endif // LUMO_SHADER_PROGRAM_H
