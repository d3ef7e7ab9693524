/*
 * Reads a shader's source through Qt or through plain C file calls, compiles it and returns its
 * OpenGL name. Both loaders record the file name, clear the read flag and then share one compile
 * step, which keeps the source for printing. A failed read does not stop at once: it sets the
 * flag, and the compile step then reports it and ends the process with code 1, as it does for a
 * compile error. A context with loaded entry points must be current.
 */
#include "renderer/lumoShader.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

lumoShader::lumoShader() = default;

void lumoShader::setTypeName(GLenum stage)
{
    switch (stage) {
    case GL_VERTEX_SHADER: m_typeName = "vertex"; break;
    case GL_FRAGMENT_SHADER: m_typeName = "fragment"; break;
    case GL_GEOMETRY_SHADER: m_typeName = "geometry"; break;
    case GL_TESS_CONTROL_SHADER: m_typeName = "tessControl"; break;
    // Another stage keeps the name set before; the name serves only the messages.
    default: break;
    }
}

GLuint lumoShader::loadShader(GLenum stage, const std::string &fileName)
{
    m_fromFile = true;
    m_fileName = fileName;
    // Must be cleared before reading, or an earlier failure on this object would condemn a good
    // file.
    m_readFailed = false;
    const std::string source = readFile(fileName);
    return compile(stage, source);
}

GLuint lumoShader::loadShaderPlain(GLenum stage, const std::string &fileName)
{
    m_fromFile = true;
    m_fileName = fileName;
    m_readFailed = false;
    const std::string source = readFilePlain(fileName);
    return compile(stage, source);
}

std::string lumoShader::readFile(const std::string &fileName)
{
    // QFile also opens Qt resource paths such as ":/name", which the fopen in readFilePlain
    // cannot.
    QFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        std::cerr << "Unable to open file: '" << fileName << "'" << std::endl;
        m_readFailed = true;
        return std::string();
    }
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string lumoShader::readFilePlain(const std::string &fileName)
{
    std::FILE *file = std::fopen(fileName.c_str(), "rb");
    if (!file) {
        std::cerr << "Unable to open file: '" << fileName << "'" << std::endl;
        m_readFailed = true;
        return std::string();
    }
    std::string text;
    char buffer[4096];
    size_t count;
    // A short last block is added with its real count, and a count of 0 ends the loop.
    while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, count);
    std::fclose(file);
    return text;
}

GLuint lumoShader::compile(GLenum stage, const std::string &source)
{
    setTypeName(stage);
    m_source = source;

    m_shaderId = glCreateShader(stage);
    const char *text = m_source.c_str();
    // The null length array makes OpenGL read up to the terminating zero, which c_str() supplies.
    glShaderSource(m_shaderId, 1, &text, nullptr);
    glCompileShader(m_shaderId);
    GLint status = GL_FALSE;
    glGetShaderiv(m_shaderId, GL_COMPILE_STATUS, &status);

    // A shader whose file could not be read is broken even if a driver
    // accepts the empty text.
    if (status != GL_FALSE && !m_readFailed) {
        std::cout << m_typeName << " shader successfully compiled.\nFile: " << m_fileName << std::endl << std::endl;
        return m_shaderId;
    }

    // Flushed so that earlier normal output appears before the error text.
    std::cout << std::flush;
    std::cerr << "Failed to compile " << m_typeName << " shader - Filename: " << m_fileName << std::endl;
    GLint logLength = 0;
    glGetShaderiv(m_shaderId, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength < 0)
        logLength = 0;
    // The extra zero byte keeps the log a valid string even when the driver reports length 0.
    std::vector<char> log(static_cast<size_t>(logLength) + 1, '\0');
    glGetShaderInfoLog(m_shaderId, logLength + 1, nullptr, log.data());
    std::cerr << "Shader compilation failed: " << log.data() << std::endl;
    std::cerr << "Source: " << std::endl << m_source << std::endl;
    std::exit(1);
}

void lumoShader::printSource() const
{
    std::cout << std::endl << "***Printing source " << m_typeName << " shader***" << std::endl
              << m_source << std::endl << std::endl;
}
