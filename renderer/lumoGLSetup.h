#ifndef LUMO_GL_SETUP_H
#define LUMO_GL_SETUP_H

#include "renderer/lumoOpenGL.h"

#include <QGLFormat>

// Requests OpenGL 3.3 core with depth and alpha on the given format.
void setGLFormat(QGLFormat &format);
// Prints the (fixed) banner of the system profile.
void checkCurrentSystemProfile();
// Prints the profile and version that the format asks for.
void checkFormatProfile(const QGLFormat &format);
// Initialises the GLEW entry points in the current context; ends the process
// with code 1 when GLEW fails.
void initGlew(const QGLFormat &format);
// initGlew unless it already ran in this process (the entry points are
// shared by every context of the format).
void initGlewOnce(const QGLFormat &format);
bool isGlewInitialized();

// Drains the pending OpenGL errors, one line per error on stdout.
void checkGLError(const char *file, int line);
// The same with another source of error codes (tests inject one).
using lumoGLErrorSource = GLenum (*)();
void checkGLErrorFrom(lumoGLErrorSource source, const char *file, int line);
// Name of an OpenGL error code ("" for codes without a name).
const char *glErrorName(GLenum code);

#endif // LUMO_GL_SETUP_H
