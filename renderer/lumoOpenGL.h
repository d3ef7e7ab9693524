#ifndef LUMO_OPENGL_H
#define LUMO_OPENGL_H

// The one way the graphics code pulls in OpenGL: GLEW first, before any Qt
// OpenGL header brings in GL/gl.h.
#include <GL/glew.h>

#endif // LUMO_OPENGL_H
