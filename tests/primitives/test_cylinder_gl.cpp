// The instanced cylinder under a real context.

#include <memory>

#include <QImage>

#include <gtest/gtest.h>

#include "primitives/lumoPrimitiveCylinder.h"
#include "tests/primitives/test_staging_support.h"

using primTest::colourNear;
using primTest::rgbaAt;

namespace {

// Draws instanced cylinders into a 64 x 64 target and checks buffer sizes, pixels, uniforms and
// console text. Most tests adopt the fixture's program, add instances, place them and call
// initialize(), which uploads the geometry; drawAndRead() then clears, draws and returns one
// pixel. Settings changed between two such calls show up in the second pixel. Further tests cover
// images on side and caps, drawing before set-up is complete, point drawing, the default program
// and the depth maps.
const glm::vec4 kBlack(0, 0, 0, 0);
const glm::vec4 kRed(1, 0, 0, 1);

// Every texel has the same colour, so what a test reads tells which image was sampled, whatever
// the texture coordinates are.
std::string solidImage(const char* name, QRgb colour)
{
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(colour);
    const std::string path = lumoTest::scratchDir() + "/" + name;
    picture.save(QString::fromStdString(path));
    return path;
}

class CylinderGL : public primTest::PrimitiveTest
{
protected:
    // Both matrices are the identity, so x and y are normalised device coordinates and can be
    // compared directly with the instance translations. Each call clears the colour first, so
    // nothing of an earlier draw is left in the pixel.
    glm::ivec4 drawAndRead(lumoPrimitiveCylinder& cylinder, float x, float y)
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(cylinder.bindProgram());
        cylinder.setFirstTextureUnit(0);
        cylinder.setMatrices(glm::mat4(1.0f), glm::mat4(1.0f));
        cylinder.render(0);
        cylinder.releaseProgram();
        const std::vector<std::uint8_t> pixels = m_target->read();
        return rgbaAt(pixels, 64, primTest::toPixel(x, 64), primTest::toPixel(y, 64));
    }

};

} // namespace

TEST_F(CylinderGL, CursorSetUpSizesTheBuffersOnInitialise)
{
    lumoPrimitiveCylinder cylinder;
    ASSERT_TRUE(cylinder.setShaderProgram(program->get()));
    cylinder.addCylindersDefaultForAll(6, 0.01f, 0.06f, 24, kRed);
    cylinder.initialize();
    // Neither geometry size is a multiple of 6: the six instances share one set of vertices and
    // indices.
    EXPECT_EQ(primTest::bufferSize(cylinder.getGeometryBuffers().vbo()), 3136);
    EXPECT_EQ(primTest::bufferSize(cylinder.getGeometryBuffers().ibo()), 196);
    // Instance data grows with the count: 6 colours of 16 bytes make 96, and 6 matrices of 64
    // bytes make 384. The seventh instance below brings them to 112 and 448.
    EXPECT_EQ(primTest::bufferSize(cylinder.getColorBuffer().buffer()), 96);
    EXPECT_EQ(primTest::bufferSize(cylinder.getModelViewMatrixBuffer().buffer()), 384);
    // Adding after initialise reallocates the instance buffers.
    cylinder.addInstance(0.01f, 0.06f, 24, kRed);
    EXPECT_EQ(primTest::bufferSize(cylinder.getColorBuffer().buffer()), 112);
    EXPECT_EQ(primTest::bufferSize(cylinder.getModelViewMatrixBuffer().buffer()), 448);
}

TEST_F(CylinderGL, SideAndCapsLandWhereTheMatricesPutThem)
{
    lumoPrimitiveCylinder cylinder;
    ASSERT_TRUE(cylinder.setShaderProgram(program->get()));
    cylinder.addCylindersDefaultForAll(2, 0.25f, 0.5f, 24, kRed);
    cylinder.setTranslation(0, glm::vec3(-0.5f, 0, 0));
    cylinder.setTranslation(1, glm::vec3(0.5f, 0, 0));
    cylinder.setColor(1, glm::vec4(0, 1, 0, 1));
    cylinder.setRotation(1, glm::vec3(90, 0, 0));  // axis towards the viewer: only the caps show
    cylinder.initialize();

    // Cylinder 0 covers x from -0.75 to -0.25 and y from -0.25 to 0.25, so y = 0.2 hits it while y
    // = 0.3 and x = -0.8 miss.
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, -0.5f, 0.2f), kRed));
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, -0.5f, 0.3f), kBlack));  // above the side (height 0.5)
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, -0.8f, 0.0f), kBlack));  // beyond the radius
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, 0.5f, 0.0f), glm::vec4(0, 1, 0, 1)));
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, 0.5f, 0.2f), glm::vec4(0, 1, 0, 1)));  // a disc of radius 0.25
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, 0.5f, 0.3f), kBlack));
    // Counted from first unit 0, the five samplers take units 0 to 4; the depth texture test lists
    // them by name.
    EXPECT_EQ(cylinder.getLastTextureUnit(), 4);
    EXPECT_EQ(program->uniformInt("fixedAlpha"), 0);
    cylinder.setFixedAlpha(true);
    // The pixel is not used here: the draw gives the cylinder the chance to send the new setting
    // before the uniform is read.
    drawAndRead(cylinder, 0, 0);
    EXPECT_EQ(program->uniformInt("fixedAlpha"), 1);

    primTest::CaptureCerr err;
    // Two instances have the indices 0 and 1, so 2 is the first one refused, with a message on the
    // error stream.
    cylinder.setRadius(2, 1.0f);
    EXPECT_EQ(err.text(), "Index out of range.\n");
}

TEST_F(CylinderGL, TextureImagesFollowTheirCount)
{
    const std::string blue = solidImage("cyl_blue.png", qRgb(0, 0, 255));
    const std::string white = solidImage("cyl_white.png", qRgb(255, 255, 255));
    const glm::vec4 side(0, 0, 1, 1);
    const glm::vec4 cap(1, 1, 1, 1);

    lumoPrimitiveCylinder cylinder;
    ASSERT_TRUE(cylinder.setShaderProgram(program->get()));
    cylinder.addCylindersDefaultForAll(2, 0.25f, 0.5f, 24, kRed);
    cylinder.setTranslation(0, glm::vec3(-0.5f, 0, 0));
    cylinder.setTranslation(1, glm::vec3(0.5f, 0, 0));
    // Instance 0 shows its side and instance 1, turned by 90 degrees, a cap, so one pixel of each
    // tells the two images apart.
    cylinder.setRotation(1, glm::vec3(90, 0, 0));
    cylinder.initialize();

    cylinder.setEnableTextureImage(true);  // no images yet: stays off
    EXPECT_FALSE(cylinder.getStateTexImage());

    cylinder.loadTextureImage(blue, white);  // side entry 0, both caps entry 1
    EXPECT_EQ(cylinder.getNumTextureImages(), 2);
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, -0.5f, 0.0f), side));
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, 0.5f, 0.0f), cap));

    cylinder.deleteTextureImages();
    // Deleting the images also switches texturing off, and the instance colour comes back.
    EXPECT_FALSE(cylinder.getStateTexImage());
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, 0.5f, 0.0f), kRed));

    cylinder.loadTextureImage(blue);  // one image on all three parts
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, -0.5f, 0.0f), side));
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, 0.5f, 0.0f), side));

    cylinder.loadTextureImage(white);  // reloads entry 0 and appends one unused entry
    EXPECT_EQ(cylinder.getTextureImages().size(), 2);
    // The cap was blue after the previous load; it turns white because the entry it samples was
    // itself replaced.
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, 0.5f, 0.0f), cap));

    cylinder.setEnableTextureImage(false);
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, -0.5f, 0.0f), kRed));
}

TEST_F(CylinderGL, FailedImageLoadsLeaveTheColours)
{
    const std::string blue = solidImage("cyl_blue2.png", qRgb(0, 0, 255));
    const std::string white = solidImage("cyl_white2.png", qRgb(255, 255, 255));
    const std::string missing = lumoTest::scratchDir() + "/cyl_missing.png";
    lumoPrimitiveCylinder cylinder;
    ASSERT_TRUE(cylinder.setShaderProgram(program->get()));
    cylinder.addCylindersDefaultForAll(2, 0.25f, 0.5f, 24, kRed);
    cylinder.setTranslation(0, glm::vec3(-0.5f, 0, 0));
    cylinder.setTranslation(1, glm::vec3(0.5f, 0, 0));
    cylinder.setRotation(1, glm::vec3(90, 0, 0));
    cylinder.initialize();

    // A failed load returns false and leaves texturing off, so the draw falls back to the instance
    // colour.
    EXPECT_FALSE(cylinder.loadTextureImage(missing));
    EXPECT_FALSE(cylinder.getStateTexImage());
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, -0.5f, 0.0f), kRed));

    // One part's image missing: none is sampled, both parts keep the colour.
    EXPECT_FALSE(cylinder.loadTextureImage(blue, missing));
    EXPECT_FALSE(cylinder.getStateTexImage());
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, -0.5f, 0.0f), kRed));
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, 0.5f, 0.0f), kRed));

    // An earlier failure does not block a later load that finds both images.
    EXPECT_TRUE(cylinder.loadTextureImage(blue, white));
    EXPECT_TRUE(cylinder.getStateTexImage());
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, -0.5f, 0.0f), glm::vec4(0, 0, 1, 1)));
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, 0.5f, 0.0f), glm::vec4(1, 1, 1, 1)));

    // Failure after a good load must switch texturing off too; otherwise the side would still show
    // the blue image loaded before.
    EXPECT_FALSE(cylinder.loadTextureImage(missing, white, white));
    EXPECT_FALSE(cylinder.getStateTexImage());
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, -0.5f, 0.0f), kRed));
}

TEST_F(CylinderGL, DrawingBeforeSetUpDrawsNothing)
{
    // Each state before a complete set-up; every render must leave the
    // cleared pixels as they were and raise no GL error.
    const struct
    {
        const char* name;
        bool addBeforeInitialize;
        bool initialize;
        // Geometry is uploaded by initialize(), so instances first added after it have nothing to
        // draw from.
        bool addAfterInitialize;
    } cases[] = {
        {"program only", false, false, false},
        {"instances, never initialised", true, false, false},
        {"initialised without instances or geometry", false, true, false},
        {"geometry built after initialise, never uploaded", false, true, true},
    };
    // The channels are exact in 8 bits (51, 102, 153, 255), and the colour differs from both the
    // red of the cylinder and black, so a stray draw of either shows.
    const glm::vec4 clear(0.2f, 0.4f, 0.6f, 1.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lumoPrimitiveCylinder cylinder;
        ASSERT_TRUE(cylinder.setShaderProgram(program->get()));
        // Radius 0.8 and height 1.5 would cover about 60 percent of the target if anything were
        // drawn.
        if (c.addBeforeInitialize)
            cylinder.addCylindersDefaultForAll(1, 0.8f, 1.5f, 24, kRed);
        if (c.initialize)
            cylinder.initialize();
        if (c.addAfterInitialize)
            cylinder.addCylindersDefaultForAll(1, 0.8f, 1.5f, 24, kRed);
        // Mode 0 draws the surfaces and mode 2 the vertices as points; both must cope with the
        // incomplete state.
        for (int mode : {0, 2}) {
            SCOPED_TRACE(mode);
            glClearColor(clear.r, clear.g, clear.b, clear.a);
            glClear(GL_COLOR_BUFFER_BIT);
            EXPECT_TRUE(cylinder.bindProgram());
            cylinder.setFirstTextureUnit(0);
            cylinder.setMatrices(glm::mat4(1.0f), glm::mat4(1.0f));
            cylinder.render(mode);
            cylinder.releaseProgram();
            const std::vector<std::uint8_t> pixels = m_target->read();
            // Counting the changed pixels gives one failure with a total instead of up to 4096
            // separate ones.
            int changed = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    changed += colourNear(rgbaAt(pixels, 64, x, y), clear) ? 0 : 1;
            EXPECT_EQ(changed, 0);
            EXPECT_TRUE(lumoTest::drainGLErrors().empty());
        }
    }
}

TEST_F(CylinderGL, ModeTwoDrawsEveryVertexAsAPoint)
{
    lumoPrimitiveCylinder cylinder;
    ASSERT_TRUE(cylinder.setShaderProgram(program->get()));
    cylinder.addCylindersDefaultForAll(1, 0.5f, 1.0f, 8, kRed);
    cylinder.initialize();
    cylinder.setEnablePointSize(true);
    // A cap centre projects onto the corner between four pixels; three pixels of width make its
    // point cover the ones read below.
    cylinder.setPointSize(3.0f);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(cylinder.bindProgram());
    cylinder.render(2);
    cylinder.releaseProgram();
    const std::vector<std::uint8_t> pixels = m_target->read();
    // The cap centres (0, +-0.5, 0) are points too; the middle of the side is not.
    EXPECT_TRUE(colourNear(rgbaAt(pixels, 64, 32, 48), kRed));
    // Row and column follow from (coordinate + 1) * 32: y = 0.5 gives row 48, y = -0.5 row 16 and
    // x = 0 column 32.
    EXPECT_TRUE(colourNear(rgbaAt(pixels, 64, 32, 16), kRed));
    EXPECT_TRUE(colourNear(rgbaAt(pixels, 64, 32, 32), kBlack));
}

TEST_F(CylinderGL, DefaultPairPrintsTheVertexSource)
{
    primTest::CaptureCout out;
    lumoPrimitiveCylinder cylinder;
    cylinder.addCylindersDefaultForAll(1, 0.5f, 1.0f, 24, kRed);
    // No program was adopted, so this call loads the default pair and prints its source; the
    // capture has to be running by then.
    cylinder.initialize();
    EXPECT_NE(out.text().find("***Printing source vertex shader***"), std::string::npos);
    EXPECT_TRUE(cylinder.isLinked());
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, 0.0f, 0.0f), kRed));
}

TEST_F(CylinderGL, DepthTexturesHideAndTintBehindTheVolume)
{
    auto depthTexture = [](float value) {
        std::vector<float> data(64 * 64, value);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, 64, 64, 0, GL_RED, GL_FLOAT, data.data());
        // The texture has a single level, and the default minifying filter expects mipmaps:
        // without this line it would be incomplete and could not be sampled properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    };
    const GLuint front = depthTexture(0.1f);
    const GLuint back = depthTexture(0.2f);

    lumoPrimitiveCylinder cylinder;
    ASSERT_TRUE(cylinder.setShaderProgram(program->get()));
    cylinder.addCylindersDefaultForAll(1, 0.5f, 1.0f, 24, kRed);
    cylinder.initialize();
    // Both halves of the side (z = -0.5 and 0.5: window depths 0.25 and 0.75)
    // lie behind a volume surface at 0.1 ...
    cylinder.setDepthTexture(front);
    // Behind the front surface the fragment keeps its red but gets alpha 0.
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, 0.0f, 0.0f), glm::vec4(1, 0, 0, 0)));
    cylinder.setDepthTextureBack(back);  // ... and behind its back at 0.2: faint blue
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, 0.0f, 0.0f), glm::vec4(0, 0, 1, 0.1f)));
    cylinder.setFixedAlpha(true);
    // Fixed alpha keeps the blue tint but replaces its 0.1 by the full alpha of the instance
    // colour.
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, 0.0f, 0.0f), glm::vec4(0, 0, 1, 1)));
    cylinder.setFixedAlpha(false);
    cylinder.setEnableDepthTexture(false);  // the back test alone does nothing
    EXPECT_TRUE(colourNear(drawAndRead(cylinder, 0.0f, 0.0f), kRed));

    EXPECT_EQ(program->uniformInt("colorTexture"), 0);
    EXPECT_EQ(program->uniformInt("modelViewMatrixTexture"), 1);
    EXPECT_EQ(program->uniformInt("DepthTex"), 2);
    EXPECT_EQ(program->uniformInt("DepthTexBack"), 3);
    EXPECT_EQ(program->uniformInt("TextureImage"), 4);
    // These are the flags of the last draw: the front test was switched off while the back flag
    // stayed on, which is the case that gave plain red above.
    EXPECT_EQ(program->uniformInt("StateDepthTex"), 0);
    EXPECT_EQ(program->uniformInt("StateDepthTexBack"), 1);
    GLint bound = 0;
    // Unit 3 is the one DepthTexBack names, and its binding outlasts the draw.
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), back);
    // The active unit is context-wide state, so it goes back to 0 for whatever binds a texture
    // next.
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &front);
    glDeleteTextures(1, &back);
}
