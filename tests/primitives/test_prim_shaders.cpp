// The overlay shaders read back as floats: colours and alphas in front of,
// inside and behind the volume's depth textures.

#include <memory>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoPrimitiveGeometry.h"
#include "tests/primitives/test_staging_support.h"

namespace {

// Side of the colour target and of the test textures. Each texture holds one repeated texel, so
// the exact lookup position does not affect the value read.
const int kSize = 4;

// A float colour target, so alphas outside what 8 bits show come back exactly.
class FloatTarget
{
public:
    // Needs a current GL context. It leaves the framebuffer bound and the viewport matching it, so
    // later draws land here without further setup.
    FloatTarget()
    {
        glGenTextures(1, &m_colour);
        glBindTexture(GL_TEXTURE_2D, m_colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kSize, kSize, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &m_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
        m_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glViewport(0, 0, kSize, kSize);
    }
    ~FloatTarget()
    {
        // Goes back to the default framebuffer before the names are released. The context must
        // still be current.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &m_fbo);
        glDeleteTextures(1, &m_colour);
    }
    bool complete() const { return m_complete; }
    glm::vec4 centre() const
    {
        // No expected result holds -1, so a read that writes nothing fails the comparison instead
        // of passing by chance.
        float rgba[4] = {-1, -1, -1, -1};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
        glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_FLOAT, rgba);
        return glm::vec4(rgba[0], rgba[1], rgba[2], rgba[3]);
    }

private:
    GLuint m_fbo = 0;
    GLuint m_colour = 0;
    bool m_complete = false;
};

// Fills a whole texture with one texel. The texel needs as many floats as the format has channels:
// one for GL_RED, four for GL_RGBA. The caller owns the returned name and must delete it.
GLuint makeTexture2D(GLint internalFormat, GLenum format, const std::vector<float>& texel)
{
    std::vector<float> data;
    for (int i = 0; i < kSize * kSize; ++i)
        data.insert(data.end(), texel.begin(), texel.end());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, kSize, kSize, 0, format, GL_FLOAT, data.data());
    // The default minifying filter expects mipmaps. Only level 0 is given, so without this the
    // texture would be incomplete and could not be sampled properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// One row of the truth table: the state given to a program and the colour it must write at the
// centre.
struct Case
{
    const char* name;
    // The two flags switch the front and back depth tests separately, since some rows need one
    // without the other.
    bool stateDepth;
    bool stateBack;
    // Fills DepthTex, the front surface; the next value fills DepthTexBack, the back surface.
    // Larger is farther away, so a fragment at 0.5 lies between 0.4 and 0.6.
    float d;
    float e;
    float z;  // window depth of the fragment
    bool fixedAlpha;
    bool texImage;
    glm::vec4 colour;
    glm::vec4 expected;
};

// Each test gets a new target, square and white image, built in SetUp because they need the
// context made current there. The draw helpers render one case and return the centre pixel;
// TearDown then checks that the whole test raised no GL error.
class ShaderTruthTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lumoTest::makeCurrent());
        // Clears errors left from earlier work, so that the check in TearDown reports only this
        // test's.
        lumoTest::drainGLErrors();
        target.reset(new FloatTarget());
        ASSERT_TRUE(target->complete());
        // With blending off, the shader's colour and alpha reach the target as written. The fixed
        // depth test and culling are off too, so only the shader's own depth comparison decides
        // the result, whatever way the square winds.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        const lumoPrimitiveGeometry g = lumoMakeQuadGeometry(lumoQuadCorners());
        geometry.create();
        geometry.setup(g.vertices.data(), 4, g.indices.data(), 4);
        white = makeTexture2D(GL_RGBA8, GL_RGBA, {1, 1, 1, 1});
    }
    void TearDown() override
    {
        glDeleteTextures(1, &white);
        geometry.destroy();
        // Released before the error check, so a failure while deleting is caught as well.
        target.reset();
        EXPECT_TRUE(lumoTest::drainGLErrors().empty());
    }

    // Draws `instances` copies of a full-view square; the last one lies at
    // window depth z in the middle, the others off the view.
    glm::vec4 drawInstanced(primTest::Program& program, const Case& c, int instances, float visibility,
                            bool sphere)
    {
        // Clears to zero, so a square that misses the centre reads back as (0, 0, 0, 0).
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        const GLuint depth = makeTexture2D(GL_R32F, GL_RED, {c.d});
        const GLuint back = makeTexture2D(GL_R32F, GL_RED, {c.e});
        glUseProgram(program.id());
        std::vector<glm::mat4> matrices;
        std::vector<glm::vec4> colours;
        std::vector<glm::vec4> views;
        for (int i = 0; i < instances; ++i) {
            const bool last = i == instances - 1;
            // Window depth runs from 0 to 1 and clip depth from -1 to 1, so z = 0.7 becomes 0.4.
            // The earlier instances are moved 10 along x, out of view.
            matrices.push_back(glm::translate(glm::mat4(1.0f), glm::vec3(last ? 0.0f : 10.0f, 0.0f, 2.0f * c.z - 1.0f)));
            // The grey marks the instances off the view: if the shader fetched another instance's
            // colour for the last one, the result would differ from the expected row.
            colours.push_back(last ? c.colour : glm::vec4(0.3f, 0.3f, 0.3f, 0.3f));
            views.push_back(glm::vec4(last ? visibility : 0.0f, 0, 0, 0));
        }
        lumoInstanceBufferTexture viewBuffer;
        lumoInstanceBufferTexture colourBuffer;
        lumoInstanceBufferTexture matrixBuffer;
        // Counts up as textures are bound, because only the sphere program has the extra view
        // buffer. With it the depth texture gets unit 3, without it unit 2.
        int unit = 0;
        // Creation binds the new buffer textures: create all before binding any to its unit.
        if (sphere)
            viewBuffer.create(program.id(), "enableViewTexture", instances * 16);
        // Sizes are in bytes: a vec4 takes 16, a mat4 takes 64, which is four vec4 texels per
        // instance.
        colourBuffer.create(program.id(), "colorTexture", instances * 16);
        matrixBuffer.create(program.id(), "modelViewMatrixTexture", instances * 64);
        lumoInstanceBufferTexture::resetBinding();
        if (sphere) {
            viewBuffer.upload(views.data(), instances * 16);
            viewBuffer.bindToUnit(unit++);
        }
        colourBuffer.upload(colours.data(), instances * 16);
        colourBuffer.bindToUnit(unit++);
        matrixBuffer.upload(matrices.data(), instances * 64);
        matrixBuffer.bindToUnit(unit++);
        lumoSetSharedUniforms(program.id(), glm::mat4(1.0f), c.texImage, c.stateDepth, c.stateBack);
        lumoSetUniformInt(program.id(), "fixedAlpha", c.fixedAlpha ? 1 : 0);
        lumoBindTexture2D(program.id(), "DepthTex", unit++, depth);
        lumoBindTexture2D(program.id(), "DepthTexBack", unit++, back);
        lumoBindTexture2D(program.id(), "TextureImage", unit++, white);
        geometry.bind();
        // The four corners form a fan of two triangles. The null pointer means offset 0 in the
        // bound index buffer, so geometry.bind() must come first.
        glDrawElementsInstanced(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, nullptr, instances);
        lumoGeometryBuffers::unbind();
        glUseProgram(0);
        glDeleteTextures(1, &depth);
        glDeleteTextures(1, &back);
        // Reading pixels waits for the draw to finish, and the textures deleted above stay valid
        // for commands already issued.
        return target->centre();
    }

    // Counterpart of drawInstanced for a program that takes its colour and matrix from uniforms.
    // With no instance buffers, the texture units can be fixed at 0, 1 and 2.
    glm::vec4 drawFreeLines(primTest::Program& program, const Case& c)
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        const GLuint depth = makeTexture2D(GL_R32F, GL_RED, {c.d});
        const GLuint back = makeTexture2D(GL_R32F, GL_RED, {c.e});
        glUseProgram(program.id());
        lumoSetSharedUniforms(program.id(), glm::mat4(1.0f), c.texImage, c.stateDepth, c.stateBack);
        lumoSetUniformInt(program.id(), "fixedAlpha", c.fixedAlpha ? 1 : 0);
        lumoSetUniformMat4(program.id(), "ModelViewMatrix",
                           glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 2.0f * c.z - 1.0f)));
        lumoSetUniformVec4(program.id(), "Color", c.colour);
        lumoBindTexture2D(program.id(), "TextureImage", 0, white);
        lumoBindTexture2D(program.id(), "DepthTex", 1, depth);
        lumoBindTexture2D(program.id(), "DepthTexBack", 2, back);
        geometry.bind();
        glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, nullptr);
        lumoGeometryBuffers::unbind();
        glUseProgram(0);
        glDeleteTextures(1, &depth);
        glDeleteTextures(1, &back);
        return target->centre();
    }

    std::unique_ptr<FloatTarget> target;
    lumoGeometryBuffers geometry;
    GLuint white = 0;
};

::testing::AssertionResult near4(const glm::vec4& got, const glm::vec4& want, float eps = 2e-3f)
{
    // Written as a negated <= so that a NaN from the shader fails; a plain > would be false for
    // NaN and let it through.
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(got[i] - want[i]) <= eps))
            return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << ", "
                                                 << got.a << "), want (" << want.r << ", " << want.g << ", "
                                                 << want.b << ", " << want.a << ")";
    return ::testing::AssertionSuccess();
}

// All four components differ, so swapped channels cannot go unnoticed.
const glm::vec4 kColour(0.2f, 0.6f, 0.4f, 0.8f);
// Expected wherever both tests are on and the fragment lies behind the back surface.
const glm::vec3 kBlue(0, 0, 1);

// The rows shared by the three programs; `inside` is the program's inside colour.
std::vector<Case> commonCases(const glm::vec3& inside)
{
    // With only the front test, a fragment at 0.5 behind a front at 0.4 keeps its colour but gets
    // alpha 0. With both, 0.41 lies just inside 0.4 to 0.6 and expects alpha 1, while the middle,
    // 0.5, expects 0.1. The margin row puts the front 0.0000005 nearer than the fragment, which
    // must still count as being at the front. The back flag changes nothing by itself. Fixed alpha
    // gives 1 where the alpha would have dropped, and the image replaces the colour but not the
    // alpha.
    return {
        {"no depth tests", false, false, 0.4f, 0.6f, 0.5f, false, false, kColour, kColour},
        {"behind the front", true, false, 0.4f, 0.6f, 0.5f, false, false, kColour, glm::vec4(0.2f, 0.6f, 0.4f, 0.0f)},
        {"at the front", true, false, 0.5f, 0.6f, 0.5f, false, false, kColour, kColour},
        {"within the front margin", true, false, 0.4999995f, 0.6f, 0.5f, false, false, kColour, kColour},
        {"in front of the front", true, false, 0.6f, 0.8f, 0.5f, false, false, kColour, kColour},
        {"behind the back", true, true, 0.4f, 0.6f, 0.7f, false, false, kColour, glm::vec4(kBlue, 0.1f)},
        {"just inside", true, true, 0.4f, 0.6f, 0.41f, false, false, kColour, glm::vec4(inside, 1.0f)},
        {"mid inside", true, true, 0.4f, 0.6f, 0.5f, false, false, kColour, glm::vec4(inside, 0.1f)},
        // On the front surface the fade ratio has no finite value: held to 1.
        {"on the front with both", true, true, 0.4f, 0.6f, 0.4f, false, false, kColour, glm::vec4(inside, 1.0f)},
        {"on the front, no thickness", true, true, 0.4f, 0.4f, 0.4f, false, false, kColour, glm::vec4(inside, 1.0f)},
        {"in front of both", true, true, 0.4f, 0.6f, 0.3f, false, false, kColour, glm::vec4(0.2f, 0.6f, 0.4f, 1.0f)},
        {"back test alone", false, true, 0.4f, 0.6f, 0.7f, false, false, kColour, kColour},
        {"fixed alpha behind the back", true, true, 0.4f, 0.6f, 0.7f, true, false, kColour, glm::vec4(kBlue, 1.0f)},
        {"fixed alpha behind the front", true, false, 0.4f, 0.6f, 0.5f, true, false, kColour, glm::vec4(0.2f, 0.6f, 0.4f, 1.0f)},
        {"white image", false, false, 0.4f, 0.6f, 0.5f, false, true, glm::vec4(1, 0, 0, 0.5f), glm::vec4(1, 1, 1, 0.5f)},
    };
}

} // namespace

TEST_F(ShaderTruthTable, ObjectProgram)
{
    primTest::Program program(":/primitive_object_vert", ":/primitive_object_frag");
    ASSERT_TRUE(program.linked());
    // This program's inside colour is (1, 0, 0.5). A single instance is enough here, as the next
    // test covers fetching by instance number.
    for (const Case& c : commonCases(glm::vec3(1, 0, 0.5f))) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(near4(drawInstanced(program, c, 1, 0.0f, false), c.expected));
    }
}

TEST_F(ShaderTruthTable, ObjectProgramReadsInstanceThreeFromTexelsTwelveToFifteen)
{
    primTest::Program program(":/primitive_object_vert", ":/primitive_object_frag");
    ASSERT_TRUE(program.linked());
    // Both depth tests are off, so the zero depths play no part and the result depends only on the
    // instance data.
    const Case c = {"instance 3", false, false, 0, 0, 0.5f, false, false, glm::vec4(0.9f, 0.1f, 0.7f, 0.6f),
                    glm::vec4(0.9f, 0.1f, 0.7f, 0.6f)};
    // Instance 3 starts at matrix texel 3 * 4 = 12. Reading any other instance's matrix would put
    // the square off the view and leave the cleared zeros at the centre.
    EXPECT_TRUE(near4(drawInstanced(program, c, 4, 0.0f, false), c.expected));
}

TEST_F(ShaderTruthTable, SphereProgramAddsTheVisibilityTexel)
{
    primTest::Program program(":/primitive_sphere_vert", ":/primitive_sphere_frag");
    ASSERT_TRUE(program.linked());
    // Two instances are drawn, so the visible square depends on the second entry of each buffer
    // rather than the first.
    for (const Case& c : commonCases(glm::vec3(1, 0, 0.5f))) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(near4(drawInstanced(program, c, 2, 0.0f, true), c.expected));
        // A non-zero first component hides the instance, fixed alpha or not.
        const glm::vec4 hidden = drawInstanced(program, c, 2, 1.0f, true);
        // Far tighter than the usual tolerance: hidden has to mean no alpha at all, even in rows
        // that expect 1.
        EXPECT_NEAR(hidden.a, 0.0f, 1e-6f);
        // Alpha is zeroed on both sides, so this compares colour alone: hiding an instance must
        // leave its colour as it was.
        EXPECT_TRUE(near4(glm::vec4(glm::vec3(hidden), 0), glm::vec4(glm::vec3(c.expected), 0)));
    }
}

TEST_F(ShaderTruthTable, FreeLinesProgramUsesColourUniformAndGreenInside)
{
    primTest::Program program(":/primitive_freelines_vert", ":/primitive_freelines_frag");
    ASSERT_TRUE(program.linked());
    // Same rows as the instanced programs, with green as the only difference in the expected
    // values.
    for (const Case& c : commonCases(glm::vec3(0, 1, 0))) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(near4(drawFreeLines(program, c), c.expected));
    }
}

TEST_F(ShaderTruthTable, TestFragmentStageOutputsTheColourUnchanged)
{
    primTest::Program program(":/primitive_object_vert", ":/primitive_test_frag");
    ASSERT_TRUE(program.linked());
    // Every switch is on and the fragment lies behind the back, which would give blue in the
    // shared rows. Getting kColour back shows that this stage ignores depth, image and fixed
    // alpha.
    const Case c = {"behind", true, true, 0.4f, 0.6f, 0.7f, true, true, kColour, kColour};
    EXPECT_TRUE(near4(drawInstanced(program, c, 1, 0.0f, false), c.expected));
}

TEST_F(ShaderTruthTable, GeometryNamesResolveToTheObjectPair)
{
    primTest::Program program(":/geometry_vert", ":/geometry_frag");
    ASSERT_TRUE(program.linked());
    // Repeats the "mid inside" row with the object program's inside colour, so a pair with another
    // inside colour or fade would fail.
    const Case c = {"mid inside", true, true, 0.4f, 0.6f, 0.5f, false, false, kColour, glm::vec4(1, 0, 0.5f, 0.1f)};
    EXPECT_TRUE(near4(drawInstanced(program, c, 1, 0.0f, false), c.expected));
}
