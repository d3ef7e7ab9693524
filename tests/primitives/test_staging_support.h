/*
 * Gives shape tests a linked shader program, a prepared drawing fixture, and checks on pixels, GL
 * buffers and stream output. PrimitiveTest lets its base class set up first, then fixes the GL
 * state and builds a Program, which it drops again before the base is torn down. Pixels read from
 * a target go through rgbaAt to colourNear, which reports both colours on a mismatch. The stream
 * captures redirect a global buffer for as long as they live, so they belong in narrow scopes.
 */
#ifndef TEST_STAGING_SUPPORT_H
#define TEST_STAGING_SUPPORT_H

// Helpers of the overlay shape tests: programs from the compiled-in shaders,
// pixel checks, captured error output.

#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/glm.hpp>

#include "renderer/lumoShader.h"
#include "renderer/lumoShaderProgram.h"
#include "tests/support/lumoTestDraw.h"

namespace primTest {

// A linked program from two compiled-in stages; deleted with the object.
class Program
{
public:
    // Needs a current GL context. A failed link does not throw: the result is kept in m_linked, so
    // callers have to ask linked(). Both lumoShader objects are locals that live until after the
    // link.
    Program(const char* vertex, const char* fragment)
    {
        m_program.create();
        lumoShader vs;
        lumoShader fs;
        m_program.attachShader(vs.loadShader(GL_VERTEX_SHADER, vertex));
        m_program.attachShader(fs.loadShader(GL_FRAGMENT_SHADER, fragment));
        m_linked = m_program.link();
    }
    ~Program() { m_program.destroy(); }
    lumoShaderProgram* get() { return &m_program; }
    GLuint id() const { return m_program.getProgramId(); }
    bool linked() const { return m_linked; }
    GLint uniformInt(const char* name) const
    {
        // glGetUniformiv leaves the value untouched on an error, so an unknown uniform name
        // returns -999. That case also leaves a GL error pending.
        GLint value = -999;
        glGetUniformiv(id(), glGetUniformLocation(id(), name), &value);
        return value;
    }

private:
    lumoShaderProgram m_program;
    bool m_linked = false;
};

// The caller owns the returned object; the callers here put it straight into a unique_ptr.
inline Program* objectProgram()
{
    return new Program(":/primitive_object_vert", ":/primitive_object_frag");
}

// A 64 x 64 target cleared to transparent black, blending, depth test and
// culling off, and the object program.
class PrimitiveTest : public lumoTest::DrawTest<64, false>
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check the GL calls below would still run.
        if (HasFatalFailure())
            return;
        // With these three off, a pixel holds just what the last fragment wrote, whatever its
        // alpha, depth or winding.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        program.reset(objectProgram());
        ASSERT_TRUE(program->linked());
    }
    void TearDown() override
    {
        // The program goes first, while what the base class set up still stands.
        program.reset();
        DrawTest::TearDown();
    }

    std::unique_ptr<Program> program;
};

// Pixel of a normalised device coordinate in a square target of side n.
inline int toPixel(float ndc, int n)
{
    // For n = 64, -1 gives 0 and 0 gives 32, while +1 gives 64, one past the last pixel. floor
    // keeps values just below -1 negative, where a plain cast would round them to pixel 0.
    return int(std::floor((ndc + 1.0f) * 0.5f * float(n)));
}

inline glm::ivec4 rgbaAt(const std::vector<std::uint8_t>& pixels, int width, int x, int y)
{
    const std::uint8_t* p = lumoTest::pixelAt(pixels, width, x, y);
    return glm::ivec4(p[0], p[1], p[2], p[3]);
}

// The tolerance is in 8-bit steps per channel. An alpha of 0.6 becomes 153, so 151 to 155 pass by
// default.
inline ::testing::AssertionResult colourNear(const glm::ivec4& got, const glm::vec4& want, int tolerance = 2)
{
    const glm::ivec4 w(int(std::lround(want.r * 255)), int(std::lround(want.g * 255)), int(std::lround(want.b * 255)),
                       int(std::lround(want.a * 255)));
    for (int i = 0; i < 4; ++i)
        if (std::abs(got[i] - w[i]) > tolerance)
            return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << ", "
                                                 << got.a << "), want (" << w.r << ", " << w.g << ", " << w.b
                                                 << ", " << w.a << ")";
    return ::testing::AssertionSuccess();
}

// Collects what is written to std::cerr while alive.
class CaptureCerr
{
public:
    CaptureCerr() : m_old(std::cerr.rdbuf(m_buffer.rdbuf())) {}
    ~CaptureCerr() { std::cerr.rdbuf(m_old); }
    std::string text() const { return m_buffer.str(); }

private:
    // Must stay declared before m_old: members are initialised in this order, and m_old's
    // initialiser already uses the buffer.
    std::ostringstream m_buffer;
    std::streambuf* m_old;
};

// The same redirection for std::cout. Nested captures of one stream must end in reverse order, or
// an outer one would put back the wrong buffer.
class CaptureCout
{
public:
    CaptureCout() : m_old(std::cout.rdbuf(m_buffer.rdbuf())) {}
    ~CaptureCout() { std::cout.rdbuf(m_old); }
    std::string text() const { return m_buffer.str(); }

private:
    std::ostringstream m_buffer;
    std::streambuf* m_old;
};

// Counts matches that do not overlap, since the search resumes after the whole match. The searched
// text must not be empty, or the position would never advance.
inline int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Goes through GL_COPY_READ_BUFFER, so the array and element bindings of the code under test stay
// as they are. A failed query returns -1.
inline GLint bufferSize(GLuint buffer)
{
    GLint size = -1;
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return size;
}

// Reads count floats, not bytes, from the start of the buffer. If the buffer is shorter, GL
// refuses the whole read and the zeros remain.
inline std::vector<float> bufferFloats(GLuint buffer, size_t count)
{
    std::vector<float> out(count, 0.0f);
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(count * sizeof(float)), out.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return out;
}

// A NaN in any component makes a comparison false, so it counts as not near.
inline bool near3(const glm::vec3& a, const glm::vec3& b, float eps = 1e-5f)
{
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

} // namespace primTest

#endif
