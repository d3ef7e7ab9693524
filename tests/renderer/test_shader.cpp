/*
 * Drives the shader loader and the program wrapper through compiling, attaching, linking, binding
 * and destroying, and checks GL's own state as well as the returned values. Sources come from
 * files written to a scratch directory or from Qt resource paths, which begin with a colon. One
 * loader compiles several stages in turn and describes just the last one, while the shader ids it
 * returns go to the program. Fixture tests need a current context and must leave the GL error
 * queue empty. The death tests use child processes, since a failed compile exits with code 1.
 */
#include "renderer/lumoShader.h"
#include "renderer/lumoShaderProgram.h"
#include "tests/support/lumoTestGL.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Needs no vertex buffer: ids 0, 1 and 2 give p = (0,0), (2,0) and (0,2), so the corners land at
// (-1,-1), (3,-1) and (-1,3). That one triangle covers the whole clip square.
const char *kFullScreenVert = R"(#version 330 core
void main()
{
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char *kColorFrag = R"(#version 330 core
uniform vec4 Color;
out vec4 FragColor;
void main() { FragColor = Color; }
)";

std::string writeFile(const std::string &name, const std::string &text)
{
    const std::string path = lumoTest::scratchDir() + "/" + name;
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a loader opens it. Binary mode keeps newlines as they are, so the source can
    // later be compared character for character.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

class ShaderTest : public testing::Test
{
protected:
    // A fatal failure here skips the test body, so no GL call runs without a context.
    void SetUp() override { ASSERT_TRUE(lumoTest::makeCurrent()); }
    // Emptying the queue also keeps an error raised in one test from being blamed on the next.
    void TearDown() override { EXPECT_TRUE(lumoTest::drainGLErrors().empty()); }
};

} // namespace

TEST_F(ShaderTest, CompiledProgramDrawsItsColour)
{
    const std::string vert = writeFile("fullscreen.vert", kFullScreenVert);
    const std::string frag = writeFile("color.frag", kColorFrag);

    lumoShader shader;
    // googletest allows one active capture per stream, so each capture has to be collected before
    // the next one on that stream starts.
    CaptureStdout();
    const GLuint vs = shader.loadShader(GL_VERTEX_SHADER, vert);
    const GLuint fs = shader.loadShader(GL_FRAGMENT_SHADER, frag);
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("vertex shader successfully compiled.\nFile: " + vert + "\n\n"), std::string::npos) << out;
    EXPECT_NE(out.find("fragment shader successfully compiled.\nFile: " + frag + "\n\n"), std::string::npos);
    EXPECT_TRUE(glIsShader(vs));
    EXPECT_TRUE(glIsShader(fs));
    // The loader was used for both stages, so its name and file now describe the fragment shader;
    // the vertex id stays valid all the same.
    EXPECT_STREQ(shader.getTypeName(), "fragment");
    EXPECT_EQ(shader.getFileName(), frag);

    // printSource shows the text of the last compile.
    CaptureStdout();
    shader.printSource();
    EXPECT_EQ(GetCapturedStdout(), std::string("\n***Printing source fragment shader***\n") + kColorFrag + "\n\n");

    lumoShaderProgram program;
    EXPECT_FALSE(program.bind()) << "nothing created yet";
    program.create();
    ASSERT_NE(program.getProgramId(), 0u);
    EXPECT_FALSE(program.bind()) << "created but not linked";
    // Starting from -1 proves that the 0 expected below was written by the query and is not a
    // leftover initial value.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);

    program.attachShader(vs);
    program.attachShader(fs);
    ASSERT_TRUE(program.link());
    ASSERT_TRUE(program.bind());
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), program.getProgramId());

    lumoTest::RenderTarget target(8, 8);
    ASSERT_TRUE(target.isComplete());
    // A core profile refuses to draw without a bound vertex array, even though this vertex shader
    // reads no attributes.
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // glUniform4f writes to the program in use, so it has to stand between bind and release.
    glUniform4f(glGetUniformLocation(program.getProgramId(), "Color"), 1.0f, 0.5f, 0.25f, 1.0f);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    program.release();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    const auto pixels = target.read();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t *p = lumoTest::pixelAt(pixels, 8, x, y);
            ASSERT_EQ(p[0], 255);
            // 0.5 * 255 is 127.5 and may round either way, hence the tolerance of 1; 0.25 * 255 is
            // 63.75, which gives 64.
            ASSERT_NEAR(p[1], 128, 1);
            ASSERT_NEAR(p[2], 64, 1);
        }
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);

    // The id is copied first because destroy resets the stored one to 0. GL merely flags a program
    // that is still in use, so glIsProgram turns false here thanks to the earlier release.
    const GLuint id = program.getProgramId();
    program.destroy();
    EXPECT_FALSE(glIsProgram(id));
    EXPECT_EQ(program.getProgramId(), 0u);
    EXPECT_FALSE(program.bind());
    program.destroy(); // id 0: nothing to delete
    // Shaders passed to attachShader by hand still belong to the caller, unlike those that build
    // compiles itself.
    glDeleteShader(vs);
    glDeleteShader(fs);
}

TEST_F(ShaderTest, PlainLoaderReadsDiskFiles)
{
    const std::string vert = writeFile("plain.vert", kFullScreenVert);
    lumoShader shader;
    CaptureStdout();
    const GLuint vs = shader.loadShaderPlain(GL_VERTEX_SHADER, vert);
    GetCapturedStdout();
    EXPECT_TRUE(glIsShader(vs));
    EXPECT_EQ(shader.getSource(), kFullScreenVert);
    glDeleteShader(vs);

    CaptureStderr();
    // The readers report a missing file on stderr and return an empty string, so the process
    // carries on; loadShader, by contrast, exits when its source is missing.
    EXPECT_EQ(shader.readFilePlain("/nonexistent/x.vert"), "");
    EXPECT_EQ(shader.readFile(":/no_such_shader"), "");
    EXPECT_EQ(GetCapturedStderr(), "Unable to open file: '/nonexistent/x.vert'\n"
                                   "Unable to open file: ':/no_such_shader'\n");
}

TEST_F(ShaderTest, StageNames)
{
    lumoShader shader;
    // The order matters after the loop: the last entry, tessControl, is the name that must survive
    // the unsupported compute stage.
    const struct { GLenum stage; const char *name; } cases[] = {
        {GL_VERTEX_SHADER, "vertex"}, {GL_FRAGMENT_SHADER, "fragment"},
        {GL_GEOMETRY_SHADER, "geometry"}, {GL_TESS_CONTROL_SHADER, "tessControl"}};
    for (const auto &c : cases) {
        shader.setTypeName(c.stage);
        EXPECT_STREQ(shader.getTypeName(), c.name);
    }
    shader.setTypeName(GL_COMPUTE_SHADER); // keeps the previous name
    EXPECT_STREQ(shader.getTypeName(), "tessControl");
}

TEST_F(ShaderTest, CompiledInTextShadersBuildOneProgram)
{
    lumoShader shader;
    lumoShaderProgram program;
    program.create();
    CaptureStdout();
    program.attachShader(shader.loadShader(GL_VERTEX_SHADER, ":/text_vert"));
    program.attachShader(shader.loadShader(GL_GEOMETRY_SHADER, ":/text_geom"));
    program.attachShader(shader.loadShader(GL_FRAGMENT_SHADER, ":/text_frag"));
    GetCapturedStdout();
    EXPECT_TRUE(program.link());
    // The source kept is that of the last load, here the fragment shader.
    EXPECT_NE(shader.getSource().find("#version 330"), std::string::npos);
    program.destroy();
}

TEST_F(ShaderTest, LinkFailureReportsAndLeavesTheProgramUnbindable)
{
    const std::string vert = writeFile("link_a.vert", kFullScreenVert);
    lumoShader shader;
    CaptureStdout();
    const GLuint a = shader.loadShader(GL_VERTEX_SHADER, vert);
    // Each shader compiles on its own; the clash of two main functions in the same stage shows up
    // only at link time, which is what makes link fail.
    const GLuint b = shader.loadShader(GL_VERTEX_SHADER, vert); // a second main()
    GetCapturedStdout();

    lumoShaderProgram program;
    program.create();
    program.attachShader(a);
    program.attachShader(b);
    CaptureStderr();
    EXPECT_FALSE(program.link());
    const std::string err = GetCapturedStderr();
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the log label comes first.
    EXPECT_EQ(err.rfind("Linking Information \n", 0), 0u) << err;
    EXPECT_NE(err.find("Failed to link shader program.\n"), std::string::npos);
    EXPECT_EQ(program.getLinkStatus(), 0);
    EXPECT_FALSE(program.bind());
    EXPECT_NE(program.getProgramId(), 0u) << "the program object stays";
    program.destroy();
    glDeleteShader(a);
    glDeleteShader(b);
}

// Shader names of a program and whether each is still a shader object.
static std::vector<GLuint> attachedShaders(GLuint program)
{
    // GL writes at most eight names and stores in count how many it wrote, so the range copied
    // below stays inside the array.
    GLuint names[8] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 8, &count, names);
    return std::vector<GLuint>(names, names + count);
}

TEST_F(ShaderTest, ProgramFromResourcesKeepsNoShaderObjectsOnceLinked)
{
    CaptureStdout();
    // The caller receives a heap object and has to call destroy while the context is current, then
    // delete it.
    lumoShaderProgram *program = lumoShaderProgram::fromResources(
        {{GL_VERTEX_SHADER, ":/text_vert"}, {GL_GEOMETRY_SHADER, ":/text_geom"}, {GL_FRAGMENT_SHADER, ":/text_frag"}});
    const std::string out = GetCapturedStdout();
    ASSERT_NE(program, nullptr);
    EXPECT_NE(out.find("geometry shader successfully compiled.\nFile: :/text_geom\n"), std::string::npos) << out;
    EXPECT_EQ(program->getLinkStatus(), GL_TRUE);
    EXPECT_TRUE(attachedShaders(program->getProgramId()).empty());
    // Built again into the same program: still linked, still nothing kept.
    CaptureStdout();
    // Rebuilding works because the first build detached its shaders; an old vertex shader left
    // attached would bring a second main, as in the link failure test. The final true asks for the
    // sources to be printed.
    EXPECT_TRUE(program->build({{GL_VERTEX_SHADER, ":/line_vert"}, {GL_FRAGMENT_SHADER, ":/line_frag"}}, true));
    const std::string printed = GetCapturedStdout();
    EXPECT_NE(printed.find("***Printing source vertex shader***"), std::string::npos) << printed;
    EXPECT_TRUE(attachedShaders(program->getProgramId()).empty());
    EXPECT_TRUE(program->bind());
    program->release();
    program->destroy();
    delete program;
}

TEST_F(ShaderTest, ProgramFromResourcesThatFailsToLinkLetsItsShadersGoWithIt)
{
    const std::string vert = writeFile("twice.vert", kFullScreenVert);
    lumoShaderProgram program;
    CaptureStdout();
    CaptureStderr();
    // Both entries name the same file, so two separate shaders are compiled and their main
    // functions collide.
    EXPECT_FALSE(program.build({{GL_VERTEX_SHADER, vert.c_str()}, {GL_VERTEX_SHADER, vert.c_str()}}));
    GetCapturedStdout();
    EXPECT_NE(GetCapturedStderr().find("Failed to link shader program.\n"), std::string::npos);
    // The names have to be read before destroy, which clears the program id needed to ask for
    // them.
    const std::vector<GLuint> shaders = attachedShaders(program.getProgramId());
    ASSERT_EQ(shaders.size(), 2u);
    for (GLuint shader : shaders) {
        GLint deleting = GL_FALSE;
        // A shader deleted while attached is merely flagged and lives on until its program goes.
        // Both must therefore report the flag now and vanish after destroy.
        glGetShaderiv(shader, GL_DELETE_STATUS, &deleting);
        EXPECT_EQ(deleting, GL_TRUE) << shader;
    }
    program.destroy();
    for (GLuint shader : shaders)
        EXPECT_FALSE(glIsShader(shader)) << shader;
}

TEST_F(ShaderTest, AttachWithoutCreateMakesTheProgram)
{
    const std::string vert = writeFile("lazy.vert", kFullScreenVert);
    const std::string frag = writeFile("lazy.frag", kColorFrag);
    lumoShader shader;
    lumoShaderProgram program;
    CaptureStderr();
    EXPECT_FALSE(program.link()) << "nothing to link yet";
    // With no program there is no info log either, so the failure line stands alone, without the
    // linking label.
    EXPECT_EQ(GetCapturedStderr(), "Failed to link shader program.\n");
    CaptureStdout();
    // With the id still 0, attachShader creates the program itself; the second call must reuse it,
    // or the two stages would end up apart and the draw program would be incomplete.
    program.attachShader(shader.loadShader(GL_VERTEX_SHADER, vert));
    program.attachShader(shader.loadShader(GL_FRAGMENT_SHADER, frag));
    GetCapturedStdout();
    EXPECT_NE(program.getProgramId(), 0u);
    EXPECT_TRUE(program.link());
    EXPECT_TRUE(program.bind());
    program.release();
    program.destroy();
}

TEST_F(ShaderTest, EmptyInfoLogPrintsNoLabel)
{
    lumoShaderProgram program;
    program.create();
    CaptureStderr();
    program.printInfoLog("Linking", program.getProgramId()); // never linked: no log
    EXPECT_EQ(GetCapturedStderr(), "");
    program.destroy();
}

TEST(ShaderDeathTest, CompileFailureEndsTheProcessWithLogAndSource)
{
    // This style runs the test binary again for the child, which makes its own context instead of
    // inheriting GL state through a fork. The lines before EXPECT_EXIT run in the child too, so it
    // writes the file again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The missing semicolon after vec4(1.0) is the syntax error that the compiler has to report.
    const std::string bad = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0) }\n";
    const std::string path = writeFile("broken.frag", bad);
    // Code 5 means no context and 0 means loadShader returned; neither equals 1, so the test
    // passes only if the loader itself ends the process.
    EXPECT_EXIT(
        {
            if (!lumoTest::makeCurrent())
                std::exit(5);
            lumoShader shader;
            shader.loadShader(GL_FRAGMENT_SHADER, path);
            std::exit(0);
        },
        testing::ExitedWithCode(1),
        "Failed to compile fragment shader - Filename: .*broken\\.frag\nShader compilation failed: .+\n"
        "Source: \n#version 330 core\nout vec4 c;\nvoid main\\(\\) \\{ c = vec4\\(1\\.0\\) \\}");
}

TEST(ShaderDeathTest, MissingResourceEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both messages must appear in this order: the file reader's complaint first, then the
    // loader's compile failure with exit code 1.
    EXPECT_EXIT(
        {
            if (!lumoTest::makeCurrent())
                std::exit(5);
            lumoShader shader;
            shader.loadShader(GL_VERTEX_SHADER, ":/no_such_vert");
            std::exit(0);
        },
        testing::ExitedWithCode(1),
        "Unable to open file: ':/no_such_vert'\nFailed to compile vertex shader - Filename: :/no_such_vert\n");
}
