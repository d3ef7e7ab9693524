#include "renderer/lumoShaderProgram.h"

#include <iostream>
#include <vector>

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
