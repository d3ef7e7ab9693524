/*
 * Turns a list of shader stages into one linked GL program and brackets drawing with bind and
 * release. build runs the whole path: load and compile the stages, make a program if there is
 * none, attach, link, then let go of the shader objects. The program name and its link status are
 * the shared state, and bind returns false while either is zero, so callers learn of a failed link
 * from the return value. A GL context must be current for the calls that reach GL.
 */
#include "renderer/lumoShaderProgram.h"

#include <iostream>
#include <vector>

#include "renderer/lumoShader.h"

bool lumoShaderProgram::build(std::initializer_list<Stage> stages, bool printVertexSource)
{
    // The loaders outlive the loop so that the vertex text can still be printed after it. n pairs
    // each one with its stage; ids skips stages that gave 0, so its positions can differ.
    std::vector<lumoShader> loaded(stages.size());
    std::vector<GLuint> ids;
    size_t n = 0;
    for (const Stage &stage : stages) {
        const GLuint id = loaded[n++].loadShader(stage.type, stage.resource);
        if (id != 0)
            ids.push_back(id);
    }
    if (printVertexSource) {
        n = 0;
        for (const Stage &stage : stages) {
            if (stage.type == GL_VERTEX_SHADER) {
                loaded[n].printSource();
                break;
            }
            ++n;
        }
    }
    if (m_programId == 0)
        create();
    for (GLuint id : ids)
        attachShader(id);
    const bool linked = link();
    // A linked program keeps the compiled code without the shader objects.
    for (GLuint id : ids) {
        if (linked)
            glDetachShader(m_programId, id);
        // A shader still attached after a failed link is only marked here; GL frees it once the
        // program goes.
        glDeleteShader(id);
    }
    return linked;
}

lumoShaderProgram *lumoShaderProgram::fromResources(std::initializer_list<Stage> stages)
{
    auto *program = new lumoShaderProgram();
    program->build(stages);
    return program;
}

lumoShaderProgram *lumoShaderProgram::fromResources(const char *vertex, const char *fragment)
{
    return fromResources({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}});
}

void lumoShaderProgram::create()
{
    m_programId = glCreateProgram();
    m_linkStatus = 0;
}

void lumoShaderProgram::destroy()
{
    if (m_programId != 0) {
        glDeleteProgram(m_programId);
        m_programId = 0;
        m_linkStatus = 0;
    }
}

void lumoShaderProgram::attachShader(GLuint shaderId)
{
    // Owners that attach without calling create first still get a program.
    if (m_programId == 0)
        create();
    glAttachShader(m_programId, shaderId);
}

bool lumoShaderProgram::link()
{
    if (m_programId == 0) {
        m_linkStatus = 0;
        std::cerr << "Failed to link shader program." << std::endl;
        return false;
    }
    glLinkProgram(m_programId);
    // Cleared first, so that a query that writes nothing reads as not linked.
    m_linkStatus = 0;
    glGetProgramiv(m_programId, GL_LINK_STATUS, &m_linkStatus);
    if (m_linkStatus != 0)
        return true;
    printInfoLog("Linking", m_programId);
    std::cerr << "Failed to link shader program." << std::endl;
    return false;
}

bool lumoShaderProgram::bind()
{
    if (m_programId == 0 || m_linkStatus == 0)
        return false;
    glUseProgram(m_programId);
    return true;
}

void lumoShaderProgram::release()
{
    glUseProgram(0);
}

void lumoShaderProgram::printInfoLog(const char *label, GLuint programId)
{
    GLint length = 0;
    glGetProgramiv(programId, GL_INFO_LOG_LENGTH, &length);
    if (length < 1)
        return;
    std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
    GLsizei written = 0;
    glGetProgramInfoLog(programId, length, &written, log.data());
    if (written > 0 && log[0] != '\0')
        std::cerr << label << " Information \n" << log.data() << std::endl;
}
