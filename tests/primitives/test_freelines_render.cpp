// Free lines drawn under a real context, one call per line.
#include <gtest/gtest.h>

#include <memory>

#include "overlayShapeTestUtil.h"
#include "primitives/lumoPrimitiveFreeLines.h"

using namespace overlayTest;

namespace
{
// Odd: the axes run through pixel centres. Lines in these tests avoid
// coordinates on pixel edges.
const int kSize = 65;

// setUp must run once for a set before draw, as it creates the program that draw binds; points may
// be added before or after it.
class FreeLinesRender : public lumoTest::DrawTest<kSize, false>
{
protected:
    // The marker projection's set-up: no adopted program.
    void setUp(lumoPrimitiveFreeLines& lines)
    {
        // Since no program is adopted, initialize loads the default shader and says so on stderr.
        // Capturing it keeps the test output quiet and checks that nothing else is printed.
        testing::internal::CaptureStderr();
        lines.initialize();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Load default shader file.\n");
    }

    // The program is bound before the texture units and matrices are set and stays bound until
    // render is done. With identity matrices the line points are read directly as -1..1
    // coordinates. Pending GL errors fail the test here, so each draw is checked on its own.
    std::vector<std::uint8_t> draw(lumoPrimitiveFreeLines& lines, int firstUnit = 0)
    {
        m_target->bind();
        clearForOverlay();
        EXPECT_TRUE(lines.bindProgram());
        lines.setFirstTextureUnit(firstUnit);
        lines.setMatrices(glm::mat4(1.0f), glm::mat4(1.0f));
        lines.render();
        lines.releaseProgram();
        glDisable(GL_BLEND);
        EXPECT_TRUE(lumoTest::drainGLErrors().empty());
        return m_target->read();
    }

    // Takes the same -1..1 coordinates as the line points, so expectations can be written next to
    // the geometry.
    Rgba at(const std::vector<std::uint8_t>& px, float x, float y) const { return colorAt(px, kSize, kSize, x, y); }
};
}

TEST_F(FreeLinesRender, EachLineInItsColourAndPlace)
{
    lumoPrimitiveFreeLines lines;
    setUp(lines);
    lines.addFreeLine({{-0.8f, 0.5f, 0}, {-0.25f, 0.5f, 0}, {-0.25f, 0.8f, 0}}, {1, 0, 0, 1});
    lines.addFreeLine({{0, -0.8f, 0}, {0, -0.2f, 0}}, {0, 1, 0, 1});
    lines.addFreeLine({{0.2f, 0, 0}, {0.5f, 0, 0}, {0.5f, 0.3f, 0}, {0.8f, 0.3f, 0}}, {0, 0, 1, 1});
    auto px = draw(lines);
    EXPECT_EQ(at(px, -0.5f, 0.5f), kRed);
    EXPECT_EQ(at(px, -0.25f, 0.65f), kRed);
    EXPECT_EQ(at(px, 0, -0.5f), kGreen);
    EXPECT_EQ(at(px, 0.35f, 0), kBlue);
    EXPECT_EQ(at(px, 0.65f, 0.3f), kBlue);
    // A strip is open: no segment back from the last point to the first.
    EXPECT_EQ(at(px, -0.5f, 0.65f), kBlack);

    // The former line 2 keeps its own points, colour and transforms.
    lines.setTranslation(2, {0, -0.5f, 0});
    lines.removeFreeLine(1);
    EXPECT_EQ(lines.getNumberOfFreeLines(), 2);
    px = draw(lines);
    EXPECT_EQ(countRgb(px, kGreen), 0);
    EXPECT_EQ(at(px, 0.35f, -0.5f), kBlue);
    EXPECT_EQ(at(px, 0.35f, 0), kBlack);
    EXPECT_EQ(at(px, -0.5f, 0.5f), kRed);

    // Colour and transforms change at the next render, line by line.
    lines.setColor(0, {1, 1, 0, 1});
    // The global scale also acts on the translation: the spot at (0.35, -0.5) moves to (0.175,
    // -0.25).
    lines.setGlobalScale(1, {0.5f, 0.5f, 0.5f});
    px = draw(lines);
    EXPECT_EQ(at(px, -0.5f, 0.5f), kYellow);
    EXPECT_EQ(at(px, 0.175f, -0.25f), kBlue);

    // Both remaining lines go, so the next draw checks that no old vertices are still shown.
    lines.removeLastFreeLine();
    lines.removeFreeLine(0);
    px = draw(lines);
    EXPECT_EQ(countRgb(px, kYellow) + countRgb(px, kBlue), 0);
}

TEST_F(FreeLinesRender, ProjectionLineReplacedEachUpdate)
{
    lumoPrimitiveFreeLines lines;
    setUp(lines);
    const glm::vec4 yellow(1, 1, 0, 1);
    // The first pass finds no line to remove; the second replaces the line at y = 0.5, leaving
    // only the one at y = -0.5.
    for (float y : {0.5f, -0.5f}) {
        if (lines.getNumberOfFreeLines() > 0)
            lines.removeFreeLine(0);
        lines.addFreeLine({{-0.5f, y, 0}, {0.5f, y, 0}}, yellow);
    }
    const auto px = draw(lines);
    EXPECT_EQ(lines.getNumberOfFreeLines(), 1);
    EXPECT_EQ(at(px, 0, -0.5f), kYellow);
    EXPECT_EQ(at(px, 0, 0.5f), kBlack);
}

TEST_F(FreeLinesRender, TextureUnitsAndUniforms)
{
    lumoPrimitiveFreeLines lines;
    setUp(lines);
    lines.addFreeLine({{-1, 0, 0}, {1, 0, 0}}, {1, 0, 0, 1});
    // Every byte has its largest value; the red line at z = 0 must still be drawn with this as
    // depth texture.
    const std::uint8_t far[4] = {255, 255, 255, 255};
    const GLuint front = solidTexture(kSize, kSize, far);
    lines.setDepthTexture(front);
    // Zero before the first draw. Drawing from unit 2 takes units 2, 3 and 4, and the value then
    // becomes 5, the unit after them.
    EXPECT_EQ(lines.getLastTextureUnit(), 0);
    const auto px = draw(lines, 2);
    const GLuint program = lines.getShaderProgram()->getProgramId();
    EXPECT_EQ(lines.getLastTextureUnit(), 5);
    EXPECT_EQ(samplerUnit(program, "TextureImage"), 2);
    EXPECT_EQ(samplerUnit(program, "DepthTex"), 3);
    EXPECT_EQ(samplerUnit(program, "DepthTexBack"), 4);
    // These two samplers keep units 0 and 1 whatever the first unit is.
    EXPECT_EQ(samplerUnit(program, "fixedAlpha"), 0);
    EXPECT_EQ(samplerUnit(program, "StateDepthTex"), 1);
    EXPECT_EQ(activeUnit(), 4);
    // No image texture was given, so its unit has nothing bound, yet it still counts as used.
    EXPECT_EQ(textureOnUnit(2, GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(textureOnUnit(3, GL_TEXTURE_BINDING_2D), GLint(front));
    EXPECT_EQ(at(px, 0.5f, 0), kRed);
    glDeleteTextures(1, &front);
}

// Every set of lines draws with one program (the views' marker sets hold
// many), in its own state, also once another set is gone.
TEST_F(FreeLinesRender, SetsShareOneProgramAndEachDrawsItsOwnLines)
{
    lumoPrimitiveFreeLines lines;
    setUp(lines);
    lines.addFreeLine({{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}}, {1, 0, 0, 1});
    {
        // The inner scope destroys this set before the first one is drawn, which shows that the
        // shared program outlives it.
        lumoPrimitiveFreeLines other;
        setUp(other);
        ASSERT_NE(lines.getShaderProgram(), nullptr);
        EXPECT_EQ(other.getShaderProgram(), lines.getShaderProgram());
        other.addFreeLine({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}}, {0, 1, 0, 1});
        other.setGlobalScale(0, {0.5f, 0.5f, 0.5f});
        const auto px = draw(other);
        // The scale of 0.5 moves the line from y = -0.5 to -0.25 and shortens it to x =
        // -0.25..0.25, so 0.1 lies on it.
        EXPECT_EQ(at(px, 0.1f, -0.25f), kGreen);
        EXPECT_EQ(countRgb(px, kRed), 0);
    }
    const auto px = draw(lines);
    // x = 0.4 is on the line only at full length; the other set's scale of 0.5 would end it at
    // 0.25.
    EXPECT_EQ(at(px, 0.4f, 0.5f), kRed);
    EXPECT_EQ(countRgb(px, kGreen), 0);
}

TEST_F(FreeLinesRender, NoLineOrShortLinesDrawNothing)
{
    lumoPrimitiveFreeLines lines;
    setUp(lines);
    auto px = draw(lines);
    // The three units are counted even when there is no line to draw.
    EXPECT_EQ(lines.getLastTextureUnit(), 3);
    lines.addFreeLine({}, {1, 0, 0, 1});
    lines.addFreeLine({{0, 0, 0}}, {1, 0, 0, 1});
    // Its vertices start at 0 + 1 = 1, after the empty and the one-point line, so it appears in
    // place only if short lines are still counted in the offsets.
    lines.addFreeLine({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}}, {0, 1, 0, 1});
    px = draw(lines);
    EXPECT_EQ(countRgb(px, kRed), 0);
    EXPECT_EQ(at(px, 0, -0.5f), kGreen);
}

TEST_F(FreeLinesRender, LinesAddedBeforeInitialiseAreUploadedByIt)
{
    lumoPrimitiveFreeLines lines;
    // Added before there is any GL buffer for it; initialize has to upload what the set already
    // holds.
    lines.addFreeLine({{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}}, {0, 1, 0, 1});
    setUp(lines);
    EXPECT_EQ(at(draw(lines), 0, 0.5f), kGreen);
}
