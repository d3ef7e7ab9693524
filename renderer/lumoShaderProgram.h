#ifndef LUMO_SHADER_PROGRAM_H
#define LUMO_SHADER_PROGRAM_H

#include <initializer_list>

#include "renderer/lumoOpenGL.h"

// One GLSL program: create, attach, link, then bind/release around drawing.
// attachShader creates the program when create has not run yet.
class lumoShaderProgram
{
public:
    struct Stage
    {
        GLenum type;
        const char *resource;
    };

    lumoShaderProgram() = default;

    // Compiles each stage from its resource (or file) name and links them
    // into this program, made when needed. After a successful link the
    // shader objects are detached and deleted; after a failed one they are
    // deleted and go with the program. A stage without a shader id is left
    // out. printVertexSource prints the vertex stage's text once all are
    // loaded. True when the program linked.
    bool build(std::initializer_list<Stage> stages, bool printVertexSource = false);
    // A new program built from the stages (linked or not; the caller owns it).
    static lumoShaderProgram *fromResources(std::initializer_list<Stage> stages);
    static lumoShaderProgram *fromResources(const char *vertex, const char *fragment);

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
