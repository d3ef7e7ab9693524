/*
 * Checks a set of labelled spheres against its parts: the marker list, a sphere shape with one
 * instance per marker, and a text renderer with one text per marker. The base fixture makes a GL
 * context current, builds a shader program and gives it to a new set before initialize(), so a
 * case begins with no markers. The first cases read counts, matrices and colours back through
 * getters, while the derived fixture renders off screen and counts coloured pixels. The rule
 * behind most checks is that index i means the same marker in the list, the shape and the text
 * renderer.
 */
#include "QMarker/ui/lumoMarkerSet3D.h"

#include "QMarker/ui/QTextRenderer.h"
#include "primitives/lumoPrimitiveSphere.h"
#include "tests/support/lumoTestDraw.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const glm::vec4 kRed(1.0f, 0.0f, 0.0f, 1.0f);

class MarkerSet3DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT ends SetUp() and GoogleTest then skips the test body, but TearDown()
        // still runs. The program and the set are null in that case, so TearDown() has to cope
        // with both.
        ASSERT_TRUE(lumoTest::makeCurrent());
        program = makeOverlayProgram();
        set.reset(new lumoMarkerSet3D());
        // GoogleTest allows one stdout capture at a time, so this one is closed again before
        // SetUp() returns. The text is kept for the case that looks for the shader message.
        testing::internal::CaptureStdout();
        set->setShaderProgram(program);
        set->initialize();
        startOutput = testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        // The set was handed the program as a raw pointer, so it is destroyed while the program
        // still exists.
        set.reset();
        if (program)
            destroyProgram(program);
    }

    // glm indexes matrices by column first: [0][0] is the x scale, and column 3 holds the
    // translation, so [3][0] is the shift along x.
    float labelScale(int i) const { return set->getLabelRenderer()->getScale(i)[0][0]; }
    float labelOffsetX(int i) const { return set->getLabelRenderer()->getOffset(i)[3][0]; }
    glm::vec3 labelTranslation(int i) const { return glm::vec3(set->getLabelRenderer()->getTranslation(i)[3]); }

    lumoShaderProgram* program = nullptr;
    std::unique_ptr<lumoMarkerSet3D> set;
    std::string startOutput;
};

TEST_F(MarkerSet3DTest, StartsEmptyHiddenWithDefaultSizes)
{
    EXPECT_NE(startOutput.find("loading shader\n"), std::string::npos);
    EXPECT_EQ(set->getNumberOfMarkers(), 0);
    EXPECT_FALSE(set->isVisible());
    EXPECT_TRUE(set->isLabelsVisible());
    EXPECT_FLOAT_EQ(set->getRadius(), 0.05f);
    EXPECT_FLOAT_EQ(set->getFontSize(), 0.05f);
    // This offset holds only until a label is added; addMarker() then replaces it with one that
    // depends on the text length.
    EXPECT_EQ(set->getLabelOffset(), glm::vec3(0.025f, 0.0f, 0.0f));
    EXPECT_EQ(lumoMarkerSet3D::getDefaultLabelColor(), glm::vec4(1.0f));
}

TEST_F(MarkerSet3DTest, LabelOffsetsCentreTheLabel)
{
    // The offsets follow 1 - n / 2 for a text of n characters. Two characters give 0, one gives
    // 0.5, none gives 1, six give 1 - 3 = -2, and three give 1 - 1.5 = -0.5.
    struct Case
    {
        const char* label;
        float offset;
    } cases[] = {{"AB", 0.0f}, {"A", 0.5f}, {"", 1.0f}, {"ABCDEF", -2.0f}, {"P12", -0.5f}};
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const glm::vec3 position(0.1f * i, 0.2f, -0.3f);
        set->addMarker(QString::fromLatin1(c.label), position, kRed);
        // The set reports the offset of the label added last, while the renderer keeps one for
        // each label. Both are read here because they agree only for the newest marker.
        EXPECT_FLOAT_EQ(set->getLabelOffset().x, c.offset);
        EXPECT_FLOAT_EQ(labelOffsetX(i), c.offset);
        EXPECT_EQ(labelTranslation(i), position);
        EXPECT_FLOAT_EQ(labelScale(i), 0.05f);
        // addMarker() colours the sphere alone and the label stays white, unlike setMarkers(),
        // which passes the marker's colour on to its label.
        EXPECT_EQ(set->getLabelColor(i), glm::vec4(1.0f));
        ++i;
    }
    EXPECT_EQ(set->getNumberOfMarkers(), 5);
    EXPECT_EQ(set->getLabelRenderer()->getTextCount(), 5);
    EXPECT_EQ(set->getShape()->getNumInstances(), 5);
}

TEST_F(MarkerSet3DTest, SetLabelRecentresAndKeepsThePosition)
{
    set->addMarker("A", glm::vec3(0.1f, 0.2f, 0.3f), kRed);
    set->setLabel(0, "LONGER");
    EXPECT_EQ(set->getLabel(0), QString("LONGER"));
    // The offset has to be worked out again from the new text: "A" had 0.5, and six characters
    // give 1 - 6 / 2 = -2. A stale offset would leave the longer label off centre.
    EXPECT_FLOAT_EQ(labelOffsetX(0), -2.0f);
    EXPECT_STREQ(set->getLabelRenderer()->getTextItem(0)->text, "LONGER");
    EXPECT_EQ(set->getPosition(0), glm::vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(labelTranslation(0), glm::vec3(0.1f, 0.2f, 0.3f));

    // The position is stored in the marker and in the label's translation, so a move has to change
    // both.
    set->setPosition(0, glm::vec3(-0.5f));
    EXPECT_EQ(set->getPosition(0), glm::vec3(-0.5f));
    EXPECT_EQ(labelTranslation(0), glm::vec3(-0.5f));
}

TEST_F(MarkerSet3DTest, HidingAndShowingGivesLabelAlphaOne)
{
    set->addMarker("A", glm::vec3(0.0f), kRed);
    set->addMarker("B", glm::vec3(0.0f), kRed);
    // The alpha of 0.3 is there to be lost. Hiding a label sets its alpha to 0, and showing it
    // sets 1 instead of the earlier value, while the RGB part survives both steps.
    set->setLabelColor(0, glm::vec4(0.2f, 0.4f, 0.6f, 0.3f));
    set->setEnableView(0, false);
    EXPECT_FALSE(set->getEnableView(0));
    EXPECT_FLOAT_EQ(set->getLabelColor(0).a, 0.0f);
    EXPECT_TRUE(set->getEnableView(1));
    set->setEnableView(0, true);
    EXPECT_EQ(set->getLabelColor(0), glm::vec4(0.2f, 0.4f, 0.6f, 1.0f));

    set->setEnableViewForAll(false);
    EXPECT_EQ(set->getEnableViewList(), (QList<bool>{false, false}));
    EXPECT_FLOAT_EQ(set->getLabelColor(1).a, 0.0f);
    // Only the marker at the highest index is shown again, so the first one has to stay hidden.
    set->setEnableViewLast(true);
    EXPECT_EQ(set->getEnableViewList(), (QList<bool>{false, true}));
    EXPECT_FLOAT_EQ(set->getLabelColor(1).a, 1.0f);
}

TEST_F(MarkerSet3DTest, FontSizeAndRadiusRules)
{
    set->addMarker("A", glm::vec3(0.0f), kRed);
    // Without the fixed flag a new font size only reaches later labels.
    set->setFontSize(0.1f);
    EXPECT_FLOAT_EQ(labelScale(0), 0.05f);
    set->addMarker("B", glm::vec3(0.0f), kRed);
    EXPECT_FLOAT_EQ(labelScale(1), 0.1f);

    // The radius drives the labels unless the font size is fixed.
    set->setRadius(0.025f);
    EXPECT_FLOAT_EQ(set->getFontSize(), 0.025f);
    // The labels stood at 0.05 and 0.1; a new radius brings both to the same size, whatever they
    // had before.
    EXPECT_FLOAT_EQ(labelScale(0), 0.025f);
    EXPECT_FLOAT_EQ(labelScale(1), 0.025f);

    set->setFixedFontSize(true);
    set->setRadius(0.04f);
    EXPECT_FLOAT_EQ(set->getRadius(), 0.04f);
    EXPECT_FLOAT_EQ(set->getFontSize(), 0.025f);
    EXPECT_FLOAT_EQ(labelScale(0), 0.025f);
    // With the fixed flag a new font size reaches every label at once.
    set->setFontSize(0.035f);
    EXPECT_FLOAT_EQ(labelScale(0), 0.035f);
    EXPECT_FLOAT_EQ(labelScale(1), 0.035f);
    set->addMarker("C", glm::vec3(0.0f), kRed);
    EXPECT_FLOAT_EQ(labelScale(2), 0.035f);
}

TEST_F(MarkerSet3DTest, RemovalByIndexKeepsTheListsInStep)
{
    // Each marker has its own position, so a label left behind by a removal would show up as a
    // wrong translation.
    set->addMarker("A", glm::vec3(0.1f), kRed);
    set->addMarker("B", glm::vec3(0.2f), kRed);
    set->addMarker("C", glm::vec3(0.3f), kRed);

    // Index 5 is past the end of three markers and -1 is before the start. Both are reported on
    // stderr and have to leave the list, the texts and the instances at three.
    testing::internal::CaptureStderr();
    set->removeMarker(5);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Index out of range.\n");
    EXPECT_EQ(set->getNumberOfMarkers(), 3);
    EXPECT_EQ(set->getLabelRenderer()->getTextCount(), 3);
    EXPECT_EQ(set->getShape()->getNumInstances(), 3);

    testing::internal::CaptureStderr();
    set->removeMarker(-1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Index out of range.\n");
    EXPECT_EQ(set->getNumberOfMarkers(), 3);
    EXPECT_EQ(set->getLabelRenderer()->getTextCount(), 3);

    set->removeMarker(1);
    EXPECT_EQ(set->getLabels(), (QList<QString>{"A", "C"}));
    EXPECT_EQ(set->getShape()->getNumInstances(), 2);
    // "C" moves down from index 2 to 1, and its text and translation have to move with it.
    EXPECT_STREQ(set->getLabelRenderer()->getTextItem(1)->text, "C");
    EXPECT_EQ(labelTranslation(1), glm::vec3(0.3f));

    set->removeLastMarker();
    EXPECT_EQ(set->getLabels(), (QList<QString>{"A"}));
    EXPECT_EQ(set->getLabelRenderer()->getTextCount(), 1);
    set->removeAllMarkers();
    EXPECT_EQ(set->getNumberOfMarkers(), 0);
    EXPECT_EQ(set->getLabelRenderer()->getTextCount(), 0);
    EXPECT_EQ(set->getShape()->getNumInstances(), 0);
    set->removeLastMarker(); // empty: nothing happens
    EXPECT_EQ(set->getNumberOfMarkers(), 0);
}

TEST_F(MarkerSet3DTest, ColourReachesTheSphereNotTheLabel)
{
    set->addMarker("A", glm::vec3(0.0f), kRed);
    set->setColor(0, glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(set->getColor(0), glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(set->getLabelColor(0), glm::vec4(1.0f));
    set->setColorForAll(glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(set->getColors(), (QList<glm::vec4>{glm::vec4(0.0f, 0.0f, 1.0f, 1.0f)}));
    EXPECT_EQ(set->getLabelColor(0), glm::vec4(1.0f));
}

TEST_F(MarkerSet3DTest, SetMarkersReplacesAndColoursTheLabels)
{
    set->addMarker("old", glm::vec3(0.0f), kRed);
    lumoMarker a{"one", glm::vec3(0.1f), glm::vec4(0.0f, 1.0f, 0.0f, 1.0f)};
    lumoMarker b{"two", glm::vec3(0.2f), glm::vec4(0.0f, 0.0f, 1.0f, 1.0f)};
    set->setMarkers({a, b});
    EXPECT_EQ(set->getMarkers(), (QList<lumoMarker>{a, b}));
    EXPECT_EQ(set->getMarker(1), b);
    EXPECT_EQ(set->getLabelRenderer()->getTextCount(), 2);
    EXPECT_EQ(set->getShape()->getNumInstances(), 2);
    // Here the labels take the marker colours, and the marker added before the call is gone from
    // the list, the texts and the instances.
    EXPECT_EQ(set->getLabelColor(0), a.color);
    EXPECT_EQ(set->getLabelColor(1), b.color);

    lumoMarker edited{"edited", glm::vec3(-0.1f), kRed};
    set->modifyMarker(0, edited);
    EXPECT_EQ(set->getMarker(0), edited);
    QList<QString> labels;
    QList<glm::vec3> positions;
    QList<glm::vec4> colors;
    set->getMarkerLists(labels, positions, colors);
    EXPECT_EQ(labels, (QList<QString>{"edited", "two"}));
    EXPECT_EQ(positions, (QList<glm::vec3>{glm::vec3(-0.1f), glm::vec3(0.2f)}));
}

// Drawing: 200 x 200 target, identity matrices, so model x maps to pixel
// (x + 1) * 100.
class MarkerSet3DDrawTest : public MarkerSet3DTest
{
protected:
    std::vector<std::uint8_t> draw()
    {
        // The target must exist before anything is cleared or rendered. The GL state is read
        // straight after render(), before the pixels are fetched, so the flags are those that
        // render() left.
        lumoTest::RenderTarget target(200, 200);
        EXPECT_TRUE(target.isComplete());
        clearTarget();
        set->render();
        state = readState();
        return target.read();
    }
    StateFlags state{};
};

TEST_F(MarkerSet3DDrawTest, HiddenOrEmptySetDrawsNothingAndLeavesStateOff)
{
    // Culling is switched on before the draw, and it is expected to be off afterwards even though
    // the set has no markers.
    glEnable(GL_CULL_FACE);
    set->setVisible(true);
    std::vector<std::uint8_t> pixels = draw();
    EXPECT_EQ(countPixels(pixels, 200, 200, 0, 0, 199, 199, litPixel), 0);
    EXPECT_FALSE(state.blend);
    EXPECT_FALSE(state.depth);
    EXPECT_FALSE(state.cull);

    // The marker itself is enabled, so an empty picture now depends on the visibility of the set
    // as a whole.
    set->addMarker("", glm::vec3(0.5f, 0.5f, 0.0f), kRed);
    set->setVisible(false);
    pixels = draw();
    EXPECT_EQ(countPixels(pixels, 200, 200, 0, 0, 199, 199, litPixel), 0);
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

TEST_F(MarkerSet3DDrawTest, SphereAndLabelDrawWhereTheyShould)
{
    set->setVisible(true);
    // A sphere of radius 0.05 (5 pixels) without a label at (150, 150).
    set->addMarker("", glm::vec3(0.5f, 0.5f, 0.0f), kRed);
    // A wide label (4 cells of 0.2, 0.4 high) centred on (-0.5, -0.5):
    // pixels x 10 .. 90, y 30 .. 70.
    set->setFontSize(0.2f);
    set->addMarker("####", glm::vec3(-0.5f, -0.5f, 0.0f), glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    std::vector<std::uint8_t> pixels = draw();

    // The disc covers about 3.14 * 5 * 5 = 78 pixels, so more than 40 leaves room for shading and
    // edges. With the last argument true, countPixels() counts outside the box, which is 2 pixels
    // wider than the disc on each side.
    EXPECT_TRUE(redPixel(lumoTest::pixelAt(pixels, 200, 150, 150)));
    EXPECT_GT(countPixels(pixels, 200, 200, 145, 145, 155, 155, redPixel), 40);
    EXPECT_EQ(countPixels(pixels, 200, 200, 143, 143, 157, 157, redPixel, true), 0);
    const int inside = countPixels(pixels, 200, 200, 10, 30, 90, 70, whitePixel);
    EXPECT_GT(inside, 150);
    EXPECT_EQ(countPixels(pixels, 200, 200, 7, 27, 93, 73, whitePixel, true), 0);
    // Both halves of the label are drawn.
    EXPECT_GT(countPixels(pixels, 200, 200, 10, 30, 45, 70, whitePixel), 40);
    // The gap between x 45 and 55 leaves out the middle, where the marker's own blue sphere of 5
    // pixels radius is drawn.
    EXPECT_GT(countPixels(pixels, 200, 200, 55, 30, 90, 70, whitePixel), 40);
    EXPECT_FALSE(state.blend);
    EXPECT_FALSE(state.depth);
    EXPECT_FALSE(state.cull);

    // A hidden marker draws neither sphere nor label.
    set->setEnableView(1, false);
    set->setEnableView(0, false);
    pixels = draw();
    EXPECT_EQ(countPixels(pixels, 200, 200, 0, 0, 199, 199, litPixel), 0);
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

TEST_F(MarkerSet3DDrawTest, LabelsTurnWithTheInverseViewRotation)
{
    set->setVisible(true);
    set->setFontSize(0.2f);
    set->addMarker("####", glm::vec3(0.0f), kRed);
    // A quarter turn of the view stands the label upright: x 80 .. 120,
    // y 60 .. 140.
    set->setRotationMatrix(glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0.0f, 0.0f, 1.0f)));
    const std::vector<std::uint8_t> pixels = draw();
    // The two boxes lie on either side of the sphere, which covers y 95 to 105. White in both
    // shows that the text runs along y, and the wider box of the last check allows 3 pixels of
    // spill.
    EXPECT_GT(countPixels(pixels, 200, 200, 80, 60, 120, 95, whitePixel), 40);
    EXPECT_GT(countPixels(pixels, 200, 200, 80, 105, 120, 140, whitePixel), 40);
    EXPECT_EQ(countPixels(pixels, 200, 200, 77, 57, 123, 143, whitePixel, true), 0);
}

TEST_F(MarkerSet3DDrawTest, LabelsCanBeSwitchedOff)
{
    set->setVisible(true);
    set->setFontSize(0.2f);
    set->addMarker("####", glm::vec3(0.0f), kRed);
    set->setLabelsVisible(false);
    const std::vector<std::uint8_t> pixels = draw();
    // Labels are the white part of the picture and the sphere is red, so the two counts tell a
    // hidden label from a set that was not drawn.
    EXPECT_EQ(countPixels(pixels, 200, 200, 0, 0, 199, 199, whitePixel), 0);
    EXPECT_GT(countPixels(pixels, 200, 200, 95, 95, 105, 105, redPixel), 40);
}

} // namespace
