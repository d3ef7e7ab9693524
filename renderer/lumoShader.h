#ifndef LUMO_SHADER_H
#define LUMO_SHADER_H

#include "renderer/lumoOpenGL.h"

#include <string>

// Reads a GLSL text (":/name" resource or disk path) and compiles it. A text
// that does not compile ends the process with code 1.
class lumoShader
{
public:
    lumoShader();

    GLuint loadShader(GLenum stage, const std::string &fileName);
    // The same through the C runtime's file functions (disk files only).
    GLuint loadShaderPlain(GLenum stage, const std::string &fileName);

    std::string readFile(const std::string &fileName);
    std::string readFilePlain(const std::string &fileName);
    GLuint compile(GLenum stage, const std::string &source);
    void printSource() const;

    const char *getTypeName() const { return m_typeName; }
    void setTypeName(GLenum stage);
    const std::string &getSource() const { return m_source; }
    const std::string &getFileName() const { return m_fileName; }
    GLuint getShaderId() const { return m_shaderId; }
    bool isFromFile() const { return m_fromFile; }

private:
    std::string m_source;
    const char *m_typeName = "";
    GLuint m_shaderId = 0;
    bool m_fromFile = false;
    bool m_readFailed = false;
    std::string m_fileName;
};

#endif // LUMO_SHADER_H
