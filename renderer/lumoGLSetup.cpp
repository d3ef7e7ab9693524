/*
 * Asks Qt for an OpenGL 3.3 core format, prints what a format holds, loads the GLEW entry points
 * and reports pending OpenGL errors. The format must be set before a context is made from it, and
 * GLEW can load only while such a context is current. A flag shared by the whole process keeps
 * repeated requests from loading twice. Error checks read from a replaceable source function,
 * normally a wrapper of glGetError.
 */
#include "renderer/lumoGLSetup.h"

#include <cstdlib>
#include <iostream>

void setGLFormat(QGLFormat &format)
{
    format.setVersion(3, 3);
    format.setProfile(QGLFormat::CoreProfile);
    format.setDepth(true);
    format.setAlpha(true);
    std::cout << std::endl << "***Setting GLFormat***" << std::endl << std::endl;
}

void checkCurrentSystemProfile()
{
    std::cout << std::endl << "***Checking Current System Profile***" << std::endl
              << "Format: NoProfile" << std::endl << std::endl;
}

void checkFormatProfile(const QGLFormat &format)
{
    const char *profile = "Unknow Profile";
    switch (format.profile()) {
    case QGLFormat::CoreProfile: profile = "CoreProfile"; break;
    case QGLFormat::CompatibilityProfile: profile = "CompatibilityProfile"; break;
    case QGLFormat::NoProfile: profile = "NoProfile"; break;
    }
    std::cout << std::endl << "***Checking New Format Profile***" << std::endl
              << "Format Profile: " << profile << std::endl
              << "OpenGL Version Profile: " << format.majorVersion() << "." << format.minorVersion() << std::endl
              << std::endl;
}

void initGlew(const QGLFormat &format)
{
    std::cout << std::endl << "*****************Initializing Glew*****************" << std::endl;
    if (format.profile() == QGLFormat::CoreProfile) {
        // Makes GLEW load entry points without relying on the old extension string, which a core
        // context does not offer; it has to be set before glewInit.
        glewExperimental = GL_TRUE;
        std::cout << "Experimental Glew is enabled";
    } else {
        std::cout << "Experimental Glew is disabled";
    }
    std::cout << std::endl;
    if (glewInit() != GLEW_OK) {
        std::cout << "Glew isn't ok" << std::endl;
        std::exit(1);
    }
    std::cout << "Initialize Glew is ok" << std::endl << std::endl;
}

namespace {
bool g_glewInitialized = false;
}

void initGlewOnce(const QGLFormat &format)
{
    if (g_glewInitialized)
        return;
    // The flag can go up before the work, because a failing initGlew ends the process and so no
    // caller sees true after a failure.
    g_glewInitialized = true;
    initGlew(format);
}

bool isGlewInitialized() { return g_glewInitialized; }

const char *glErrorName(GLenum code)
{
    switch (code) {
    case GL_INVALID_ENUM: return "INVALID_ENUM";
    case GL_INVALID_VALUE: return "INVALID_VALUE";
    case GL_INVALID_OPERATION: return "INVALID_OPERATION";
    case GL_STACK_OVERFLOW: return "STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW: return "STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY: return "OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "INVALID_FRAMEBUFFER_OPERATION";
    default: return "";
    }
}

void checkGLErrorFrom(lumoGLErrorSource source, const char *file, int line)
{
    // OpenGL can hold several errors and hands out one per call, so two pending errors give two
    // lines with the same file and line.
    for (GLenum code = source(); code != GL_NO_ERROR; code = source())
        std::cout << "GL_" << glErrorName(code) << " - " << file << ":" << line << std::endl;
}

namespace {
GLenum currentGLError() { return glGetError(); }
}

void checkGLError(const char *file, int line)
{
    checkGLErrorFrom(&currentGLError, file, line);
}
