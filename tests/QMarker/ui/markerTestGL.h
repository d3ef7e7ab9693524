/*
 * Gives the marker tests their drawing tools: a shader program to draw with, a clear of the bound
 * target, a reading of three GL switches and a pixel count. A test makes a GL context current,
 * clears, renders, reads the pixels back and hands them to countPixels with one of the colour
 * tests. The program belongs to the caller, who gives it back through destroyProgram.
 */
#ifndef MARKER_TEST_GL_H
#define MARKER_TEST_GL_H

#include "renderer/lumoShader.h"
#include "renderer/lumoShaderProgram.h"
#include "tests/support/lumoTestGL.h"

#include <cstdint>
#include <functional>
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
    // Both shaders are still attached, so GL only marks them here and frees them when the program
    // goes.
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
    // Clear values are lasting GL state, so they are set again on each call.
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

typedef std::function<bool(const std::uint8_t*)> PixelTest;

inline bool redPixel(const std::uint8_t* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }
inline bool whitePixel(const std::uint8_t* p) { return p[0] > 150 && p[1] > 150 && p[2] > 150; }
// Looser than the two tests above: a blended edge pixel of grey 30 is lit but not white.
inline bool litPixel(const std::uint8_t* p) { return p[0] > 20 || p[1] > 20 || p[2] > 20; }

// Pixels passing the test inside [x0, x1] x [y0, y1] (inclusive), or outside
// it when outside is set.
inline int countPixels(const std::vector<std::uint8_t>& pixels, int width, int height, int x0, int y0, int x1,
                       int y1, const PixelTest& test, bool outside = false)
{
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool in = x >= x0 && x <= x1 && y >= y0 && y <= y1;
            // With outside set the comparison flips, so only pixels beyond the box reach the test.
            if (in != outside && test(lumoTest::pixelAt(pixels, width, x, y)))
                ++n;
        }
    return n;
}

#endif
