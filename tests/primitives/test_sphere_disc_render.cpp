// Sphere and disc drawn under a real context: the two marker shapes share
// instances, flags, removal and texture units; each case runs on both.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <string>

#include "overlayShapeTestUtil.h"
#include "primitives/lumoPrimitiveDisc.h"
#include "primitives/lumoPrimitiveSphere.h"

using namespace overlayTest;

namespace
{
// Runs one set of render tests on both the sphere and the disc, whose calls differ only in how
// geometry is made. Traits hides that difference, and the fixture sets up a shape, draws it into a
// 64-pixel target and returns the pixels for sampling by position. The tests follow instances
// through adding, changing, hiding and removal, and check texture units, depth maps, point mode
// and images. Two sphere tests at the end stand outside the typed set because they concern its
// default program and its own count check.
const int kSize = 64;

// Declared without a body, so a shape added to the type list without its own specialisation fails
// to compile.
template <typename Shape>
struct Traits;

// The sphere takes two counts, and its default program has a visibility sampler.
template <>
struct Traits<lumoPrimitiveSphere>
{
    static void make(lumoPrimitiveSphere& s) { s.makeSphere(12, 12); }
    static void addWithGeometry(lumoPrimitiveSphere& s, float size, const glm::vec4& c) { s.addSphere(size, 12, 12, c); }
    static void replaceAll(lumoPrimitiveSphere& s, uint16_t n, float size, const glm::vec4& c)
    {
        s.addSpheresDefaultForAll(n, size, 12, 12, c);
    }
    static bool defaultReadsVisibility() { return true; }
};

// The disc takes one count. Its default program has no visibility sampler, so a lookup of that
// uniform gives -1.
template <>
struct Traits<lumoPrimitiveDisc>
{
    static void make(lumoPrimitiveDisc& d) { d.makeDisc(12); }
    static void addWithGeometry(lumoPrimitiveDisc& d, float size, const glm::vec4& c) { d.addDisc(size, 12, c); }
    static void replaceAll(lumoPrimitiveDisc& d, uint16_t n, float size, const glm::vec4& c)
    {
        d.addDiscsDefaultForAll(n, size, 12, c);
    }
    static bool defaultReadsVisibility() { return false; }
};

// Holds what both shapes need for a draw. Tests that adopt the fixture's program go through
// setUpAdopted; those about the default program or about late geometry do their own set-up.
template <typename Shape>
class MarkerShapeRender : public lumoTest::DrawTest<kSize>
{
protected:
    // A shape with the renderer's object program, as the marker sets set it up.
    void setUpAdopted(Shape& s)
    {
        // Adopting comes first so that initialize finds a program and loads no default pair. The
        // geometry is made before initialize too, so that it is uploaded there.
        ASSERT_TRUE(s.setShaderProgram(m_program));
        Traits<Shape>::make(s);
        s.initialize();
    }

    // Clears, draws once and returns a copy of the pixels, so a test can change the shape and
    // compare several pictures. GL errors are drained on each call, which ties an error to the
    // draw that caused it.
    std::vector<std::uint8_t> draw(Shape& s, int mode = 0, const glm::mat4& modelView = glm::mat4(1.0f))
    {
        m_target->bind();
        clearForOverlay();
        EXPECT_TRUE(s.bindProgram());
        s.setFirstTextureUnit(0);
        s.setMatrices(glm::mat4(1.0f), modelView);
        s.render(mode);
        s.releaseProgram();
        glDisable(GL_BLEND);
        EXPECT_TRUE(lumoTest::drainGLErrors().empty());
        return m_target->read();
    }

    Rgba at(const std::vector<std::uint8_t>& px, float x, float y) const { return colorAt(px, kSize, kSize, x, y); }
};

using MarkerShapes = testing::Types<lumoPrimitiveSphere, lumoPrimitiveDisc>;
// Each TYPED_TEST below is compiled and run once per shape. The fixture is a base class that
// depends on TypeParam, which is why its members are reached through this->.
TYPED_TEST_SUITE(MarkerShapeRender, MarkerShapes);
}

TYPED_TEST(MarkerShapeRender, InstancesAppearWhereTheirMatricesPutThem)
{
    TypeParam s;
    this->setUpAdopted(s);
    s.addInstance(0.2f, {1, 0, 0, 1});
    s.setTranslationLast({-0.5f, 0, 0});
    s.addInstance(0.2f, {0, 1, 0, 1});
    s.setTranslationLast({0, 0.5f, 0});
    s.addInstance(0.1f, {0, 0, 1, 1});
    s.setTranslation(2, {0.3f, 0, 0});
    s.setGlobalScale(2, {2, 2, 2});
    EXPECT_EQ(s.getNumInstances(), 3);

    const auto px = this->draw(s);
    EXPECT_EQ(this->at(px, -0.5f, 0), kRed);
    EXPECT_EQ(this->at(px, -0.5f, 0.15f), kRed);
    EXPECT_EQ(this->at(px, -0.5f, 0.3f), kBlack);
    EXPECT_EQ(this->at(px, 0, 0.5f), kGreen);
    EXPECT_EQ(this->at(px, 0, 0), kBlack);
    // The global scale also scales the translation: centre 0.6, radius 0.2.
    EXPECT_EQ(this->at(px, 0.6f, 0), kBlue);
    EXPECT_EQ(this->at(px, 0.75f, 0), kBlue);
    EXPECT_EQ(this->at(px, 0.3f, 0), kBlack);

    // The scene's model-view comes first: half size, half distance.
    const auto half = this->draw(s, 0, glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)));
    EXPECT_EQ(this->at(half, -0.25f, 0), kRed);
    EXPECT_EQ(this->at(half, -0.5f, 0), kBlack);
    EXPECT_EQ(this->at(half, 0.3f, 0), kBlue);
}

TYPED_TEST(MarkerShapeRender, GlobalRotationTurnsByOneRadian)
{
    TypeParam s;
    this->setUpAdopted(s);
    s.addInstance(0.1f, {1, 0, 0, 1});
    s.setTranslation(0, {0.6f, 0, 0});
    // The vector gives only the axis; its length of 5 has no effect on the angle. One radian takes
    // the centre from (0.6, 0) to about (0.324, 0.505). This differs from the rectangle's
    // setRotation, which takes degrees.
    s.setGlobalRotation(0, {0, 0, 5});
    const auto px = this->draw(s);
    EXPECT_EQ(this->at(px, 0.6f * 0.5403023f, 0.6f * 0.84147096f), kRed);
    EXPECT_EQ(this->at(px, 0.6f, 0), kBlack);
}

TYPED_TEST(MarkerShapeRender, HiddenInstancesAreNotSeen)
{
    TypeParam s;
    this->setUpAdopted(s);
    for (float x : {-0.5f, 0.5f}) {
        s.addInstance(0.2f, {0, 1, 0, 1});
        s.setTranslationLast({x, 0, 0});
    }
    // Hiding leaves the instance in place, so the count and the indices of the others do not
    // change.
    s.setEnableView(1, false);
    EXPECT_EQ(s.getEnableViewList(), (QList<bool>{true, false}));
    auto px = this->draw(s);
    EXPECT_EQ(this->at(px, -0.5f, 0), kGreen);
    EXPECT_EQ(this->at(px, 0.5f, 0), kBlack);

    // The stored colour keeps its alpha: showing it again restores it.
    s.setEnableView(1, true);
    px = this->draw(s);
    EXPECT_EQ(this->at(px, 0.5f, 0), kGreen);

    s.setEnableViewForAll(false);
    // The for-all setter comes first because it would overwrite the flag set for the last
    // instance.
    s.setEnableViewLast(true);
    px = this->draw(s);
    EXPECT_EQ(this->at(px, -0.5f, 0), kBlack);
    EXPECT_EQ(this->at(px, 0.5f, 0), kGreen);
}

TYPED_TEST(MarkerShapeRender, RemovalKeepsTheOtherInstances)
{
    TypeParam s;
    this->setUpAdopted(s);
    s.addInstance(0.2f, {1, 0, 0, 1});
    s.setTranslationLast({-0.5f, 0, 0});
    s.addInstance(0.2f, {0, 1, 0, 1});
    s.setTranslationLast({0, 0, 0});
    s.addInstance(0.3f, {0, 0, 1, 1});
    s.setTranslationLast({0.5f, 0, 0});
    // The instance that will move down is hidden and has a size of its own, so a flag or size left
    // behind at the old index would show.
    s.setEnableViewLast(false);

    // Instance 2 becomes instance 1 and must bring its colour, matrix, size and hidden flag along,
    // giving the list true, false. Nothing is drawn at 0.5 until it is shown again.
    s.removeAt(1);
    EXPECT_EQ(s.getNumInstances(), 2);
    EXPECT_EQ(s.getEnableViewList(), (QList<bool>{true, false}));
    auto px = this->draw(s);
    EXPECT_EQ(this->at(px, -0.5f, 0), kRed);
    EXPECT_EQ(this->at(px, 0, 0), kBlack);
    EXPECT_EQ(this->at(px, 0.5f, 0), kBlack);

    s.setEnableView(1, true);
    px = this->draw(s);
    EXPECT_EQ(this->at(px, 0.5f, 0), kBlue);
    EXPECT_EQ(this->at(px, 0.75f, 0), kBlue); // its own size 0.3 moved down with it

    testing::internal::CaptureStderr();
    // Two instances are left, so 2 is one past the end and -1 lies before the start. Each of the
    // four calls must print one line and leave the instances as they are.
    s.removeAt(2);
    s.removeAt(-1);
    s.setColor(2, {1, 1, 1, 1});
    s.setEnableView(2, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Index out of range.\nIndex out of range.\nIndex out of range.\nIndex out of range.\n");
    EXPECT_EQ(s.getNumInstances(), 2);

    s.removeLast();
    px = this->draw(s);
    EXPECT_EQ(this->at(px, -0.5f, 0), kRed);
    EXPECT_EQ(this->at(px, 0.5f, 0), kBlack);

    s.removeAll();
    EXPECT_EQ(s.getNumInstances(), 0);
    px = this->draw(s);
    EXPECT_EQ(countRgb(px, kRed), 0);
    testing::internal::CaptureStderr();
    // On an empty shape these two calls together print a single short line, and the count stays 0
    // instead of going below it.
    s.removeLast();
    s.setSizeLast(3.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ".\n");
    EXPECT_EQ(s.getNumInstances(), 0);

    // Instances added after removeAll start with identity transforms and
    // reuse the old geometry; the buffers grow again.
    s.addInstance(0.25f, {1, 1, 0, 1});
    s.addInstance(0.25f, {1, 1, 0, 1});
    s.setTranslation(1, {0.5f, 0.5f, 0});
    px = this->draw(s);
    EXPECT_EQ(this->at(px, 0, 0), kYellow);
    EXPECT_EQ(this->at(px, 0.5f, 0.5f), kYellow);
}

TYPED_TEST(MarkerShapeRender, InstancesAddedWithGeometry)
{
    TypeParam s;
    ASSERT_TRUE(s.setShaderProgram(this->m_program));
    // The shape has no geometry yet when it is initialised, unlike in setUpAdopted, so the buffers
    // start without any.
    s.initialize();
    // Built and uploaded by the first addition, after initialize.
    Traits<TypeParam>::addWithGeometry(s, 0.3f, {1, 0, 0, 1});
    auto px = this->draw(s);
    EXPECT_EQ(this->at(px, 0, 0), kRed);
    EXPECT_EQ(this->at(px, 0, 0.25f), kRed);

    // The red instance is replaced, not kept, so the count is 3. With the new radius of 0.1 the
    // sample at y = 0.25, red a moment ago, turns black.
    Traits<TypeParam>::replaceAll(s, 3, 0.1f, {0, 0, 1, 1});
    EXPECT_EQ(s.getNumInstances(), 3);
    s.setTranslation(1, {-0.6f, 0, 0});
    s.setTranslation(2, {0.6f, 0, 0});
    // Only instance 2 grows: it reaches 0.6 + 0.2 = 0.8 and covers 0.75, while instance 1 ends at
    // -0.7 and leaves -0.75 black.
    s.setSize(2, 0.2f);
    px = this->draw(s);
    EXPECT_EQ(this->at(px, 0, 0), kBlue);
    EXPECT_EQ(this->at(px, 0, 0.25f), kBlack);
    EXPECT_EQ(this->at(px, -0.6f, 0), kBlue);
    EXPECT_EQ(this->at(px, 0.75f, 0), kBlue);
    EXPECT_EQ(this->at(px, -0.75f, 0), kBlack);
}

TYPED_TEST(MarkerShapeRender, TextureUnitsAndSamplers)
{
    TypeParam s;
    // The default program of each shape, without adoption.
    testing::internal::CaptureStderr();
    Traits<TypeParam>::make(s);
    s.initialize();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Load default shader file.\n");
    s.addInstance(0.5f, {1, 0, 0, 1});
    EXPECT_EQ(s.getLastTextureUnit(), 0);

    const std::uint8_t far[4] = {255, 255, 255, 255};
    const GLuint front = solidTexture(kSize, kSize, far);
    const GLuint back = solidTexture(kSize, kSize, far);
    s.setDepthTexture(front);
    s.setDepthTextureBack(back);

    this->m_target->bind();
    clearForOverlay();
    ASSERT_TRUE(s.bindProgram());
    s.setFirstTextureUnit(3);
    s.setMatrices(glm::mat4(1.0f), glm::mat4(1.0f));
    s.render(0);
    const GLuint program = s.getShaderProgram()->getProgramId();
    // Six units are handed out from 3 on: visibility, colours, matrices, front depth, back depth
    // and image, so the last one is 8.
    EXPECT_EQ(s.getLastTextureUnit(), 8);
    EXPECT_EQ(activeUnit(), 8);
    // For the disc the sampler is absent, but unit 3 is still taken by the visibility buffer. The
    // units that follow are therefore the same for both shapes.
    EXPECT_EQ(samplerUnit(program, "enableViewTexture"), Traits<TypeParam>::defaultReadsVisibility() ? 3 : -1);
    EXPECT_EQ(samplerUnit(program, "colorTexture"), 4);
    EXPECT_EQ(samplerUnit(program, "modelViewMatrixTexture"), 5);
    EXPECT_EQ(samplerUnit(program, "DepthTex"), 6);
    EXPECT_EQ(samplerUnit(program, "DepthTexBack"), 7);
    EXPECT_EQ(samplerUnit(program, "TextureImage"), 8);
    for (int unit : {3, 4, 5})
        EXPECT_NE(textureOnUnit(unit, GL_TEXTURE_BINDING_BUFFER), 0) << unit;
    EXPECT_EQ(textureOnUnit(6, GL_TEXTURE_BINDING_2D), GLint(front));
    EXPECT_EQ(textureOnUnit(7, GL_TEXTURE_BINDING_2D), GLint(back));
    // No image has been loaded, so the image unit has its sampler but no 2D texture.
    EXPECT_EQ(textureOnUnit(8, GL_TEXTURE_BINDING_2D), 0);
    s.releaseProgram();
    glDisable(GL_BLEND);
    // Depth maps at the far plane hide nothing; a tint would change the red.
    const auto px = this->m_target->read();
    EXPECT_EQ(this->at(px, 0, 0).r, 255);

    // A name of 0 leaves the stored depth texture in force.
    s.setDepthTexture(0);
    ASSERT_TRUE(s.bindProgram());
    s.setFirstTextureUnit(0);
    s.render(0);
    // Starting at 0, the same six units end at 5 and the front depth map moves to unit 3.
    EXPECT_EQ(s.getLastTextureUnit(), 5);
    EXPECT_EQ(textureOnUnit(3, GL_TEXTURE_BINDING_2D), GLint(front));
    s.releaseProgram();
    // The test created these textures and deletes them itself, after the last draw that uses them.
    glDeleteTextures(1, &front);
    glDeleteTextures(1, &back);
}

TYPED_TEST(MarkerShapeRender, FrontDepthHidesWhatLiesBehind)
{
    TypeParam s;
    this->setUpAdopted(s);
    s.addInstance(0.3f, {1, 0, 0, 1});
    // A depth of 0 is the near plane, so the stored surface lies in front of the whole shape and
    // hides it.
    const std::uint8_t near[4] = {0, 0, 0, 255};
    const GLuint front = solidTexture(kSize, kSize, near);
    s.setDepthTexture(front);
    auto px = this->draw(s);
    EXPECT_EQ(this->at(px, 0, 0), kBlack);
    // The switch turns the depth comparison off although the texture is still stored, so the shape
    // shows again without setting a new one.
    s.setEnableDepthTexture(false);
    px = this->draw(s);
    EXPECT_EQ(this->at(px, 0, 0), kRed);
    glDeleteTextures(1, &front);
}

TYPED_TEST(MarkerShapeRender, PointModeDrawsTheVertices)
{
    TypeParam s;
    this->setUpAdopted(s);
    s.addInstance(0.45f, {0, 1, 0, 1});
    s.setTranslation(0, {0.01f, 0, 0}); // off the pixel edges
    // The filled picture serves as a reference: the points must colour some pixels but fewer than
    // half as many, which rules out faces drawn by mistake.
    const int filled = countRgb(this->draw(s, 0), kGreen);
    s.setEnablePointSize(true);
    s.setPointSize(1.0f);
    const auto px = this->draw(s, 2);
    const int points = countRgb(px, kGreen);
    EXPECT_GT(points, 0);
    EXPECT_LT(points, filled / 2);
    EXPECT_EQ(this->at(px, 0.01f, 0.45f), kGreen); // pole or rim point 0
    EXPECT_EQ(s.getLastTextureUnit(), 5);
    // The shaders write no gl_PointSize: the size comes from glPointSize.
    GLboolean programPointSize = GL_TRUE;
    glGetBooleanv(GL_PROGRAM_POINT_SIZE, &programPointSize);
    EXPECT_EQ(programPointSize, GL_FALSE);

    s.setPointSize(3.0f);
    // A larger point size has to colour more pixels, which shows that the value reaches GL.
    EXPECT_GT(countRgb(this->draw(s, 2), kGreen), points);

    s.setEnablePointSize(false);
    this->draw(s, 2);
    glGetBooleanv(GL_PROGRAM_POINT_SIZE, &programPointSize);
    EXPECT_EQ(programPointSize, GL_FALSE);
}

TYPED_TEST(MarkerShapeRender, PointModeAsTheFirstDrawOfAFreshProgram)
{
    // The image sampler gets its unit in point mode too; left at unit 0 it
    // would clash with the buffer texture there and the draw would fail.
    TypeParam s;
    testing::internal::CaptureStderr();
    // The shape uses its own default program because uniforms keep their values inside a program:
    // an adopted one could already hold the right sampler units from an earlier draw and hide a
    // missing assignment.
    Traits<TypeParam>::make(s);
    s.initialize();
    testing::internal::GetCapturedStderr();
    s.addInstance(0.45f, {0, 1, 0, 1});
    s.setTranslation(0, {0.01f, 0, 0});
    const auto px = this->draw(s, 2);
    EXPECT_GT(countRgb(px, kGreen), 0);
    EXPECT_EQ(samplerUnit(s.getShaderProgram()->getProgramId(), "TextureImage"), 5);
}

TYPED_TEST(MarkerShapeRender, TextureImageReplacesTheColour)
{
    TypeParam s;
    this->setUpAdopted(s);
    s.addInstance(0.5f, {1, 0, 0, 1});
    // Switching the image on before one is loaded leaves the state off, so the shape still has its
    // colour to draw with.
    s.setEnableTextureImage(true);
    EXPECT_FALSE(s.getStateTextureImage());

    const std::string dir = lumoTest::scratchDir();
    QImage blue(4, 4, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    ASSERT_TRUE(blue.save(QString::fromStdString(dir + "/blue.png")));
    QImage white(4, 4, QImage::Format_RGB32);
    white.fill(QColor(255, 255, 255));
    ASSERT_TRUE(white.save(QString::fromStdString(dir + "/white.png")));

    s.loadTextureImage(dir + "/white.png");
    // Each load adds to the count, giving 2, but both write the texture of the first entry. The
    // picture therefore shows the later image, blue.
    s.loadTextureImage(dir + "/blue.png"); // goes into the first entry again
    EXPECT_EQ(s.getNumTextureImages(), 2);
    EXPECT_TRUE(s.getStateTextureImage());
    auto px = this->draw(s);
    EXPECT_EQ(this->at(px, 0, 0), kBlue);

    // Switching the image off brings the instance colour back; the loaded images are kept until
    // deleteTextureImages.
    s.setEnableTextureImage(false);
    px = this->draw(s);
    EXPECT_EQ(this->at(px, 0, 0), kRed);

    s.setEnableTextureImage(true);
    s.deleteTextureImages();
    EXPECT_EQ(s.getNumTextureImages(), 0);
    EXPECT_FALSE(s.getStateTextureImage());
    // The image is still switched on here, but with no entries left the draw must fall back to the
    // instance colour.
    px = this->draw(s);
    EXPECT_EQ(this->at(px, 0, 0), kRed);
}

TYPED_TEST(MarkerShapeRender, FailedImageLoadKeepsTheColour)
{
    TypeParam s;
    this->setUpAdopted(s);
    s.addInstance(0.5f, {1, 0, 0, 1});
    const std::string dir = lumoTest::scratchDir();
    QImage blue(4, 4, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    ASSERT_TRUE(blue.save(QString::fromStdString(dir + "/marker_blue.png")));

    EXPECT_FALSE(s.loadTextureImage(dir + "/marker_missing.png"));
    EXPECT_FALSE(s.getStateTextureImage());
    auto px = this->draw(s);
    EXPECT_EQ(this->at(px, 0, 0), kRed);

    // A successful load is enough for the image to show; this test makes no call to
    // setEnableTextureImage.
    EXPECT_TRUE(s.loadTextureImage(dir + "/marker_blue.png"));
    EXPECT_TRUE(s.getStateTextureImage());
    px = this->draw(s);
    EXPECT_EQ(this->at(px, 0, 0), kBlue);

    // A failed load replaces the first entry's texture: the image goes off again.
    EXPECT_FALSE(s.loadTextureImage(dir + "/marker_missing.png"));
    EXPECT_FALSE(s.getStateTextureImage());
    px = this->draw(s);
    EXPECT_EQ(this->at(px, 0, 0), kRed);
}

TYPED_TEST(MarkerShapeRender, SettersForAllAndLast)
{
    TypeParam s;
    this->setUpAdopted(s);
    // Last-instance and for-all setters on an empty shape change nothing.
    s.setColorForAll({1, 1, 1, 1});
    s.setTranslationLast({1, 1, 1});
    s.addInstance(0.1f, {1, 0, 0, 1});
    s.addInstance(0.1f, {1, 0, 0, 1});
    s.setTranslationForAll({-0.5f, 0, 0});
    // Each setter for the last instance follows its for-all counterpart, which would otherwise
    // overwrite it. Instance 0 keeps the shared values and instance 1 the individual ones.
    s.setTranslationLast({0.5f, 0, 0});
    s.setColorForAll({0, 0, 1, 1});
    s.setColorLast({0, 1, 0, 1});
    s.setSizeForAll(0.2f);
    s.setSizeLast(0.3f);
    // The scale multiplies the size and does not replace it: 0.3 stays 0.3 across and becomes 0.3
    // * 0.5 = 0.15 upwards.
    s.setScaleLast({1, 0.5f, 1});
    auto px = this->draw(s);
    EXPECT_EQ(this->at(px, -0.5f, 0.15f), kBlue);
    EXPECT_EQ(this->at(px, -0.5f, 0.25f), kBlack);
    EXPECT_EQ(this->at(px, 0.75f, 0), kGreen); // radius 0.3 across
    EXPECT_EQ(this->at(px, 0.5f, 0.2f), kBlack); // squeezed to 0.15 up
    EXPECT_EQ(this->at(px, 0.5f, 0.1f), kGreen);
}

// Covers only the sphere, because the disc's default program does not read the visibility texel.
// The test makes its own target since it does not use the fixture.
TEST(SphereDefaultProgram, VisibilityTexelHidesEvenWithFixedAlpha)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    lumoTest::RenderTarget target(kSize, kSize);
    ASSERT_TRUE(target.isComplete());
    lumoPrimitiveSphere s;
    s.makeSphere(12, 12);
    testing::internal::CaptureStderr();
    s.initialize();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Load default shader file.\n");
    for (float x : {-0.5f, 0.5f}) {
        s.addInstance(0.2f, {1, 0, 0, 1});
        s.setTranslationLast({x, 0, 0});
    }
    s.setEnableView(1, false);
    // fixedAlpha forces alpha 1 after the colour's alpha 0; only the
    // visibility texel still hides the instance.
    s.setFixedAlpha(true);
    target.bind();
    clearForOverlay();
    ASSERT_TRUE(s.bindProgram());
    // Neither the matrices nor the first texture unit is set here, so the draw depends on the
    // values a new shape starts with.
    s.render(0);
    s.releaseProgram();
    glDisable(GL_BLEND);
    const auto px = target.read();
    EXPECT_EQ(colorAt(px, kSize, kSize, -0.5f, 0), kRed);
    EXPECT_EQ(colorAt(px, kSize, kSize, 0.5f, 0), kBlack);
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

TEST(SphereDefaultProgram, InvalidCountsBuildNothing)
{
    lumoPrimitiveSphere s;
    testing::internal::CaptureStderr();
    // A first count of 1 is refused with a message that names the method. The check needs no GL
    // context because the shape is not initialised.
    s.makeSphere(1, 12);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("makeSphere"), std::string::npos);
}
