#ifndef LUMO_TEST_DRAW_H
#define LUMO_TEST_DRAW_H

// Drawing tests on the shared context: programs from the compiled-in
// shaders, the renderers' overlay program, a fixture with a render target,
// and pixel checks on what was read back.

#include "renderer/lumoShader.h"
#include "renderer/lumoShaderProgram.h"
#include "tests/support/lumoTestGL.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A linked program from two shader resources; the caller destroys it
// (destroyProgram).
inline lumoShaderProgram* makeProgram(const char* vertex, const char* fragment)
{
    lumoShader vs;
    lumoShader fs;
    const GLuint v = vs.loadShader(GL_VERTEX_SHADER, vertex);
    const GLuint f = fs.loadShader(GL_FRAGMENT_SHADER, fragment);
    auto* program = new lumoShaderProgram();
    program->create();
    program->attachShader(v);
    program->attachShader(f);
    EXPECT_TRUE(program->link()) << vertex << " + " << fragment;
    glDeleteShader(v);
    glDeleteShader(f);
    return program;
}

// The renderers' overlay program, built from the primitive object shaders.
inline lumoShaderProgram* makeOverlayProgram()
{
    return makeProgram(":/primitive_object_vert", ":/primitive_object_frag");
}

inline void destroyProgram(lumoShaderProgram* program)
{
    if (!program)
        return;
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

typedef std::function<bool(const std::uint8_t*)> PixelTest;

inline bool redPixel(const std::uint8_t* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }
inline bool whitePixel(const std::uint8_t* p) { return p[0] > 150 && p[1] > 150 && p[2] > 150; }
inline bool litPixel(const std::uint8_t* p) { return p[0] > 20 || p[1] > 20 || p[2] > 20; }
inline bool blackPixel(const std::uint8_t* p) { return p[0] < 20 && p[1] < 20 && p[2] < 20; }

inline bool isRed(const std::vector<std::uint8_t>& pixels, int width, int x, int y)
{
    return redPixel(lumoTest::pixelAt(pixels, width, x, y));
}

inline bool isBlack(const std::vector<std::uint8_t>& pixels, int width, int x, int y)
{
    return blackPixel(lumoTest::pixelAt(pixels, width, x, y));
}

// Pixels passing the test inside [x0, x1] x [y0, y1] (inclusive), or outside
// it when outside is set.
inline int countPixels(const std::vector<std::uint8_t>& pixels, int width, int height, int x0, int y0, int x1,
                       int y1, const PixelTest& test, bool outside = false)
{
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool in = x >= x0 && x <= x1 && y >= y0 && y <= y1;
            if (in != outside && test(lumoTest::pixelAt(pixels, width, x, y)))
                ++n;
        }
    return n;
}

namespace lumoTest {

// A square render target of the given side around each test (and the
// overlay program when asked), with no GL error left at the end.
template <int Side, bool WithOverlayProgram = true>
class DrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeCurrent());
        drainGLErrors();
        m_target.reset(new RenderTarget(Side, Side));
        ASSERT_TRUE(m_target->isComplete());
        m_target->bind();
        if (WithOverlayProgram)
            m_program = makeOverlayProgram();
    }
    void TearDown() override
    {
        m_target.reset();
        destroyProgram(m_program);
        m_program = nullptr;
        EXPECT_TRUE(drainGLErrors().empty());
    }

    std::unique_ptr<RenderTarget> m_target;
    lumoShaderProgram* m_program = nullptr;
};

} // namespace lumoTest

#endif // LUMO_TEST_DRAW_H
