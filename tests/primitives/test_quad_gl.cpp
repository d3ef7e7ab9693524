// The instanced quad (and its Qt-container twin) under a real context.

#include <memory>

#include <gtest/gtest.h>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoPrimitiveQuad.h"
#include "primitives/lumoPrimitiveQuadQVector.h"
#include "tests/primitives/test_staging_support.h"

using primTest::colourNear;
using primTest::rgbaAt;

namespace {

// Draws the instanced quad and its Qt-container twin into a 64-pixel target, then reads back
// pixels, buffer contents and GL state. A test gives the shape a program, initialises it, adds
// instances and draws through drawOnce, and then samples the target through at(). Several tests
// vary the order of these steps, since the point at which geometry and instances reach their
// buffers depends on it. Others cover who owns the program and what is deleted together with a
// shape.
const glm::vec4 kBlack(0, 0, 0, 0);
const glm::vec4 kRed(1, 0, 0, 1);
const glm::vec4 kGreen(0, 1, 0, 1);
const glm::vec4 kBlue(0, 0, 1, 1);

// Both matrices are the identity in drawOnce, so instance coordinates are also view coordinates
// from -1 to 1, and a sample position can be read straight from the sizes and translations in a
// test.
class QuadGL : public primTest::PrimitiveTest
{
protected:
    // The program must be bound before the uniforms are set and the shape is rendered. The target
    // is not cleared here, so a second draw in the same test goes on top of the first. ASSERT_TRUE
    // needs a function that returns void.
    template <class Shape>
    void drawOnce(Shape& shape, int mode = 0, int firstUnit = 0)
    {
        ASSERT_TRUE(shape.bindProgram());
        shape.setFirstTextureUnit(firstUnit);
        shape.setMatrices(glm::mat4(1.0f), glm::mat4(1.0f));
        shape.render(mode);
        shape.releaseProgram();
    }

    // Reads the whole target again on each call, so it shows the state after the latest draw. The
    // 64 must match the size of the target.
    glm::ivec4 at(float x, float y)
    {
        const std::vector<std::uint8_t> pixels = m_target->read();
        return rgbaAt(pixels, 64, primTest::toPixel(x, 64), primTest::toPixel(y, 64));
    }

};

} // namespace

TEST_F(QuadGL, EachInstanceLandsWhereItsMatrixPutsItInItsColour)
{
    lumoPrimitiveQuad quad;
    ASSERT_TRUE(quad.setShaderProgram(program->get()));
    quad.initialize();
    quad.addQuadsDefaultForAll(3, 0.25f, kRed);
    quad.setTranslation(0, glm::vec3(-0.5f, -0.5f, 0));
    quad.setTranslation(1, glm::vec3(0.5f, 0.5f, 0));
    quad.setColor(1, kGreen);
    // Instance 2: size 0.125 at (0.25, 0) after a global translation of (0.25, -0.5).
    quad.setSize(2, 0.125f);
    quad.setTranslation(2, glm::vec3(0.25f, 0, 0));
    // The two translations add up: x is 0.25 + 0.25 = 0.5 and y is 0 - 0.5 = -0.5. With size 0.125
    // the blue quad spans x from 0.375 to 0.625, which leaves 0.7 outside.
    quad.setGlobalTranslation(2, glm::vec3(0.25f, -0.5f, 0));
    quad.setColor(2, kBlue);
    drawOnce(quad);

    EXPECT_TRUE(colourNear(at(-0.5f, -0.5f), kRed));
    EXPECT_TRUE(colourNear(at(-0.3f, -0.7f), kRed));
    EXPECT_TRUE(colourNear(at(0.5f, 0.5f), kGreen));
    EXPECT_TRUE(colourNear(at(0.5f, -0.5f), kBlue));
    EXPECT_TRUE(colourNear(at(0.7f, -0.5f), kBlack));  // outside the small one
    EXPECT_TRUE(colourNear(at(0.0f, 0.0f), kBlack));
    EXPECT_TRUE(colourNear(at(-0.5f, 0.5f), kBlack));
}

TEST_F(QuadGL, BuffersHoldColoursAndMatrixColumnsOnTheListedUnits)
{
    lumoPrimitiveQuad quad;
    ASSERT_TRUE(quad.setShaderProgram(program->get()));
    quad.initialize();
    quad.addQuadsDefaultForAll(2, 0.5f, kRed);
    quad.setColor(1, glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    quad.setTranslation(1, glm::vec3(0.25f, -0.5f, 0.125f));
    EXPECT_EQ(quad.getLastTextureUnit(), 0);
    drawOnce(quad, 0, 3);
    // The quad takes five units in a row, so a start at 3 ends at 3 + 5 - 1 = 7. Before the first
    // draw the value is 0.
    EXPECT_EQ(quad.getLastTextureUnit(), 7);

    // A colour is 4 floats or 16 bytes and a matrix is 16 floats or 64 bytes, so two instances
    // need 32 and 128 bytes.
    EXPECT_EQ(primTest::bufferSize(quad.getColorBuffer().buffer()), 32);
    EXPECT_EQ(primTest::bufferSize(quad.getModelViewMatrixBuffer().buffer()), 128);
    const std::vector<float> colours = primTest::bufferFloats(quad.getColorBuffer().buffer(), 8);
    EXPECT_FLOAT_EQ(colours[4], 0.1f);
    EXPECT_FLOAT_EQ(colours[7], 0.4f);
    // Instance 1: columns 0..3 of size(0.5) then translate; column 3 is the translation.
    const std::vector<float> matrices = primTest::bufferFloats(quad.getModelViewMatrixBuffer().buffer(), 32);
    // The offset 16 skips the matrix of instance 0. Storage is by column, so elements 0, 5 and 10
    // are the diagonal and 12 to 14 the translation. The size scales x and y only, which leaves
    // element 10 at 1.
    EXPECT_FLOAT_EQ(matrices[16 + 0], 0.5f);
    EXPECT_FLOAT_EQ(matrices[16 + 5], 0.5f);
    EXPECT_FLOAT_EQ(matrices[16 + 10], 1.0f);
    EXPECT_FLOAT_EQ(matrices[16 + 12], 0.25f);
    EXPECT_FLOAT_EQ(matrices[16 + 13], -0.5f);
    EXPECT_FLOAT_EQ(matrices[16 + 14], 0.125f);
    EXPECT_FLOAT_EQ(matrices[16 + 15], 1.0f);

    EXPECT_EQ(program->uniformInt("colorTexture"), 3);
    EXPECT_EQ(program->uniformInt("modelViewMatrixTexture"), 4);
    EXPECT_EQ(program->uniformInt("DepthTex"), 5);
    EXPECT_EQ(program->uniformInt("DepthTexBack"), 6);
    EXPECT_EQ(program->uniformInt("TextureImage"), 7);
    EXPECT_EQ(program->uniformInt("fixedAlpha"), 0);

    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0 + 7);
    GLint bound = 0;
    // A texture binding query answers for the active unit, so each unit has to be selected first.
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_BUFFER, &bound);
    EXPECT_EQ(GLuint(bound), quad.getColorBuffer().texture());
    glActiveTexture(GL_TEXTURE4);
    glGetIntegerv(GL_TEXTURE_BINDING_BUFFER, &bound);
    EXPECT_EQ(GLuint(bound), quad.getModelViewMatrixBuffer().texture());
    glGetIntegerv(GL_TEXTURE_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), quad.getModelViewMatrixBuffer().buffer());
    GLint vao = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    EXPECT_EQ(vao, 0);
    // The active unit is context state. It goes back to 0 so that later texture calls do not land
    // on unit 4.
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(QuadGL, NoInstancesDrawNothingAndAddInstanceGrowsTheBuffers)
{
    lumoPrimitiveQuad quad;
    ASSERT_TRUE(quad.setShaderProgram(program->get()));
    quad.initialize();
    EXPECT_EQ(primTest::bufferSize(quad.getColorBuffer().buffer()), 0);
    drawOnce(quad);
    EXPECT_TRUE(colourNear(at(0, 0), kBlack));
    // The instances come after initialize, yet no updateGeometryBuffers call is needed for them to
    // show. The Qt-container twin does need one in that order.
    quad.addInstance(0.5f, kGreen);
    quad.addInstance(0.25f, kRed);
    EXPECT_EQ(primTest::bufferSize(quad.getColorBuffer().buffer()), 32);
    EXPECT_EQ(primTest::bufferSize(quad.getModelViewMatrixBuffer().buffer()), 128);
    drawOnce(quad);
    EXPECT_TRUE(colourNear(at(0.0f, 0.0f), kRed));     // second instance drawn over the first
    EXPECT_TRUE(colourNear(at(0.4f, 0.4f), kGreen));
}

TEST_F(QuadGL, ModeTwoDrawsTheCornersAsPoints)
{
    lumoPrimitiveQuad quad;
    ASSERT_TRUE(quad.setShaderProgram(program->get()));
    quad.initialize();
    // Pixel 48 has its centre at 48.5 / 32 - 1 = 0.515625, and pixel 15 at 15.5 / 32 - 1 =
    // -0.515625. Corners placed there make the sampled pixels independent of rounding.
    quad.addQuadsDefaultForAll(1, 0.515625f, kGreen);  // corners on pixel centres of 64
    quad.setEnablePointSize(true);
    quad.setPointSize(3.0f);
    drawOnce(quad, 2);
    // The shaders write no gl_PointSize: the size comes from glPointSize.
    EXPECT_FALSE(glIsEnabled(GL_PROGRAM_POINT_SIZE));
    GLfloat size = 0.0f;
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_FLOAT_EQ(size, 3.0f);
    const std::vector<std::uint8_t> pixels = m_target->read();
    EXPECT_TRUE(colourNear(rgbaAt(pixels, 64, 48, 48), kGreen));
    EXPECT_TRUE(colourNear(rgbaAt(pixels, 64, 15, 15), kGreen));
    EXPECT_TRUE(colourNear(rgbaAt(pixels, 64, 48, 15), kGreen));
    EXPECT_TRUE(colourNear(rgbaAt(pixels, 64, 32, 32), kBlack));  // no face
    EXPECT_TRUE(colourNear(rgbaAt(pixels, 64, 32, 48), kBlack));  // no edge

    quad.setEnablePointSize(false);
    drawOnce(quad, 2);
    EXPECT_FALSE(glIsEnabled(GL_PROGRAM_POINT_SIZE));
}

TEST_F(QuadGL, WithoutAnAdoptedProgramTheDefaultPairIsBuilt)
{
    primTest::CaptureCerr err;
    lumoPrimitiveQuad quad;
    // A null program is refused and leaves the shape without one. That is why initialize falls
    // back to the default pair and reports it on the error stream.
    EXPECT_FALSE(quad.setShaderProgram(nullptr));
    quad.initialize();
    EXPECT_NE(err.text().find("Load default shader file.\n"), std::string::npos);
    ASSERT_TRUE(quad.isLinked());
    ASSERT_NE(quad.getShaderProgram(), nullptr);
    EXPECT_NE(quad.getShaderProgram(), program->get());
    quad.addQuadsDefaultForAll(1, 0.5f, kBlue);
    drawOnce(quad);
    EXPECT_TRUE(colourNear(at(0, 0), kBlue));
}

// Both refused cases, an id that was never linked and an object without an id, must leave the
// stored program null. bindProgram then returns false instead of binding something unusable.
TEST_F(QuadGL, AnUnlinkedProgramIsNotAdopted)
{
    lumoShaderProgram empty;
    empty.create();  // an id, never linked: refused
    lumoPrimitiveQuad quad;
    EXPECT_FALSE(quad.setShaderProgram(&empty));
    EXPECT_EQ(quad.getShaderProgram(), nullptr);
    EXPECT_FALSE(quad.bindProgram());
    lumoShaderProgram none;  // no GL object
    EXPECT_FALSE(quad.setShaderProgram(&none));
    EXPECT_EQ(quad.getShaderProgram(), nullptr);
    EXPECT_FALSE(quad.bindProgram());
    quad.render(0);  // not linked: nothing happens
    empty.destroy();
}

TEST_F(QuadGL, DestructionDeletesTheGLObjectsButNotTheAdoptedProgram)
{
    GLuint vbo = 0;
    GLuint colourBuffer = 0;
    GLuint colourTexture = 0;
    {
        lumoPrimitiveQuad quad;
        quad.setShaderProgram(program->get());
        quad.initialize();
        quad.addQuadsDefaultForAll(1, 1.0f, kRed);
        // The names are copied out while the shape is alive, because its accessors are gone once
        // the inner scope ends.
        vbo = quad.getGeometryBuffers().vbo();
        colourBuffer = quad.getColorBuffer().buffer();
        colourTexture = quad.getColorBuffer().texture();
        // Shows that the name was a real buffer beforehand. glIsBuffer is also false for 0, so the
        // checks after the scope would otherwise prove little.
        EXPECT_TRUE(glIsBuffer(vbo));
    }
    EXPECT_FALSE(glIsBuffer(vbo));
    EXPECT_FALSE(glIsBuffer(colourBuffer));
    EXPECT_FALSE(glIsTexture(colourTexture));
    EXPECT_TRUE(glIsProgram(program->id()));
}

TEST_F(QuadGL, QVectorQuadAddedBeforeInitialiseDrawsWithoutFurtherCalls)
{
    lumoPrimitiveQuadQVector quad;
    ASSERT_TRUE(quad.setShaderProgram(program->get()));
    quad.addQuadsDefaultForAll(3, 0.5f, kRed);
    quad.initialize();
    // Four vertices of 8 floats, 3 for position, 2 for texture and 3 for normal, take 4 * 32 = 128
    // bytes. Here initialize uploads the lists that were filled before it.
    EXPECT_EQ(primTest::bufferSize(quad.getGeometryBuffers().vbo()), 128);
    drawOnce(quad);
    EXPECT_TRUE(colourNear(at(0.4f, 0.4f), kRed));
    EXPECT_TRUE(colourNear(at(0.6f, 0.6f), kBlack));
}

TEST_F(QuadGL, QVectorQuadInitialisedFirstNeedsOneGeometryUpdate)
{
    lumoPrimitiveQuadQVector quad;
    ASSERT_TRUE(quad.setShaderProgram(program->get()));
    quad.initialize();
    quad.addQuadsDefaultForAll(3, 0.5f, kRed);
    // After initialize, adding instances fills the colour buffer at once, 3 * 16 = 48 bytes, but
    // the geometry buffer stays empty. The draw that follows therefore leaves the target black
    // until updateGeometryBuffers has run.
    EXPECT_EQ(primTest::bufferSize(quad.getGeometryBuffers().vbo()), 0);
    EXPECT_EQ(primTest::bufferSize(quad.getColorBuffer().buffer()), 48);
    drawOnce(quad);
    EXPECT_TRUE(colourNear(at(0.0f, 0.0f), kBlack));
    quad.updateGeometryBuffers();
    EXPECT_EQ(primTest::bufferSize(quad.getGeometryBuffers().vbo()), 128);
    // The four indices take 2 bytes each.
    EXPECT_EQ(primTest::bufferSize(quad.getGeometryBuffers().ibo()), 8);
    drawOnce(quad);
    EXPECT_TRUE(colourNear(at(0.0f, 0.0f), kRed));
    drawOnce(quad, 0, 3);
    EXPECT_EQ(quad.getLastTextureUnit(), 7);
}

TEST_F(QuadGL, AddShaderBuildsTheShapesOwnProgramAndLeavesAnAdoptedOneAlone)
{
    lumoPrimitiveQuad quad;
    ASSERT_TRUE(quad.setShaderProgram(program->get()));
    GLint attachedBefore = 0;
    glGetProgramiv(program->id(), GL_ATTACHED_SHADERS, &attachedBefore);
    EXPECT_TRUE(quad.addShader(GL_VERTEX_SHADER, ":/primitive_object_vert"));
    EXPECT_TRUE(quad.addShader(GL_FRAGMENT_SHADER, ":/primitive_object_frag"));
    // The first addShader call must move the shape to a program of its own. Attaching to the
    // adopted one would change a program that other shapes may be using, which the unchanged
    // attachment count rules out.
    ASSERT_NE(quad.getShaderProgram(), program->get());
    GLint attachedAfter = 0;
    glGetProgramiv(program->id(), GL_ATTACHED_SHADERS, &attachedAfter);
    EXPECT_EQ(attachedAfter, attachedBefore);
    GLint own = 0;
    glGetProgramiv(quad.getShaderProgram()->getProgramId(), GL_ATTACHED_SHADERS, &own);
    EXPECT_EQ(own, 2);
    quad.initialize();  // a program is set: no default pair
    quad.addQuadsDefaultForAll(1, 0.5f, kGreen);
    drawOnce(quad);
    EXPECT_TRUE(colourNear(at(0, 0), kGreen));
}

// Instances added after the buffers were made: an upload larger than the
// buffer reallocates it instead of failing.
TEST_F(QuadGL, InstanceBufferGrowsOnALargerUpload)
{
    lumoInstanceBufferTexture buffer;
    // Room for 16 bytes, one colour, while the first upload brings 16 floats or 64 bytes.
    buffer.create(0, "colorTexture", 16);
    lumoInstanceBufferTexture::resetBinding();
    std::vector<float> data(16);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = float(i) + 0.5f;
    buffer.upload(data.data(), GLsizeiptr(data.size() * sizeof(float)));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Filled with -1, a value that data never holds, so floats that were not read back would show
    // up in the comparison.
    std::vector<float> back(16, -1.0f);
    // The read after the second upload does not bind again: it relies on this buffer still being
    // bound to GL_TEXTURE_BUFFER once upload returns.
    glBindBuffer(GL_TEXTURE_BUFFER, buffer.buffer());
    glGetBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(back.size() * sizeof(float)), back.data());
    EXPECT_EQ(back, data);
    // A smaller upload keeps the buffer and writes its part.
    const float one[4] = {9, 9, 9, 9};
    buffer.upload(one, sizeof(one));
    glGetBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(back.size() * sizeof(float)), back.data());
    EXPECT_EQ(back[0], 9.0f);
    // Only the first 16 of the 64 bytes are overwritten, so the last float keeps its 15 + 0.5 from
    // the first upload.
    EXPECT_EQ(back[15], 15.5f);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

