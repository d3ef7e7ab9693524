/*
 * Builds the program the tool tests draw with, clears the bound framebuffer, and turns GL state
 * and pixels read back from it into plain booleans. The functions act on the current GL context,
 * so a test makes one current and binds its target before calling them.
 */
#ifndef TOOLS_TEST_GL_H
#define TOOLS_TEST_GL_H

#include "renderer/lumoShader.h"
#include "renderer/lumoShaderProgram.h"
#include "tests/support/lumoTestGL.h"

#include <cstdint>
#include <vector>

// The renderers' overlay program, built from the primitive object shaders.
inline lumoShaderProgram* makeOverlayProgram()
{
    lumoShader vertex;
    lumoShader fragment;
    const GLuint v = vertex.loadShader(GL_VERTEX_SHADER, ":/primitive_object_vert");
    const GLuint f = fragment.loadShader(GL_FRAGMENT_SHADER, ":/primitive_object_frag");
    auto* program = new lumoShaderProgram();
    program->create();
    program->attachShader(v);
    program->attachShader(f);
    program->link();
    // GL only flags a shader for deletion while it is attached to a program, so the linked program
    // stays usable and the shaders go away with it.
    glDeleteShader(v);
    glDeleteShader(f);
    return program;
}

inline void destroyProgram(lumoShaderProgram* program)
{
    program->destroy();
    delete program;
}

inline void clearTarget()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

struct StateFlags
{
    bool blend, depth, cull;
};

inline StateFlags readState()
{
    return {glIsEnabled(GL_BLEND) == GL_TRUE, glIsEnabled(GL_DEPTH_TEST) == GL_TRUE,
            glIsEnabled(GL_CULL_FACE) == GL_TRUE};
}

inline bool isRed(const std::vector<std::uint8_t>& pixels, int width, int x, int y)
{
    const std::uint8_t* p = lumoTest::pixelAt(pixels, width, x, y);
    // The limits leave room for rounding and edge blending, so dim or mixed colours count as
    // neither red nor black.
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
}

inline bool isBlack(const std::vector<std::uint8_t>& pixels, int width, int x, int y)
{
    const std::uint8_t* p = lumoTest::pixelAt(pixels, width, x, y);
    return p[0] < 20 && p[1] < 20 && p[2] < 20;
}

#endif
