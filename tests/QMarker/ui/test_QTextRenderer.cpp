/*
 * Checks the text renderer from plain arithmetic up to drawn pixels. The first tests need no GL
 * context: they set a viewport and font size, add texts and read back layout, colours and matrices
 * by index. The bitmap test and the fixture make a context current first, because they load
 * textures and draw. The fixture renders into a fresh 100 x 100 target on each draw, so a test
 * changes one setting, draws again and compares pixel counts.
 */
#include "QMarker/ui/QTextRenderer.h"

#include "tests/support/lumoTestDraw.h"

#include <QByteArray>
#include <QFile>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QTextRendererLayout, MarkerGridGivesUnitCells)
{
    QTextRenderer labels;
    labels.setViewport(100, 100);
    // Height comes first, then width: a cell 50 wide and 100 high in a 100 x 100 viewport gives
    // the sizes 0.5 and 1.0 below.
    labels.setFontSize(100, 50);
    labels.addText("AB");
    const lumoTextItem* item = labels.getTextItem(0);
    ASSERT_NE(item, nullptr);
    EXPECT_FLOAT_EQ(item->renderSize[0], 0.5f);
    EXPECT_FLOAT_EQ(item->renderSize[1], 1.0f);
    EXPECT_FLOAT_EQ(item->renderOrigin[0], -0.5f);
    EXPECT_FLOAT_EQ(item->renderOrigin[1], 0.0f);
    EXPECT_EQ(labels.getColor(0), glm::vec4(1.0f));
    EXPECT_EQ(labels.getTranslation(0), glm::mat4(1.0f));

    // The overlay layout arithmetic: 600 x 400 with 6 x 15 cells.
    QTextRenderer overlay;
    overlay.setViewport(600, 400);
    overlay.setFontSize(15, 6);
    overlay.addText("0123456789");
    overlay.alignRight(0, 5);
    // Ten characters of 6 take 60, and the margin is 5: 600 - 60 - 5 = 535. A new viewport width
    // alone must redo the alignment: 800 - 60 - 5 = 735.
    EXPECT_EQ(overlay.getTextItem(0)->column, 535);
    overlay.setViewport(800, 400);
    EXPECT_EQ(overlay.getTextItem(0)->column, 735);
}

TEST(QTextRendererItems, IndexRules)
{
    QTextRenderer labels;
    labels.addText("one");
    labels.addText("two");
    // For texts and colours -1 means the last item, here index 1. Index 5 is past the end and
    // changes nothing.
    labels.setText("last", -1);
    EXPECT_STREQ(labels.getTextItem(1)->text, "last");
    labels.setText("none", 5);
    EXPECT_STREQ(labels.getTextItem(0)->text, "one");

    labels.setColor(0.1f, 0.2f, 0.3f, 0.4f, -1);
    EXPECT_EQ(labels.getColor(1), glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    // Only alpha changes; the red, green and blue of the default white stay.
    labels.setAlpha(0.9f, 0);
    EXPECT_EQ(labels.getColor(0), glm::vec4(1.0f, 1.0f, 1.0f, 0.9f));
    // Reading past the end gives a zero colour, unlike the white of a new item.
    EXPECT_EQ(labels.getColor(7), glm::vec4(0.0f));
    EXPECT_EQ(QTextRenderer::getDefaultColor(), glm::vec4(1.0f));

    // removeText only takes an index of the list.
    labels.removeText(-1);
    // With two items the valid indexes are 0 and 1, so 2 is the first one past the end. Here -1
    // does not mean the last item.
    labels.removeText(2);
    EXPECT_EQ(labels.getTextCount(), 2);
    labels.setTranslation(1, glm::vec3(1.0f, 2.0f, 3.0f));
    // The second item moves down to index 0 and must bring its translation along, or the label
    // would jump to the removed one's place.
    labels.removeText(0);
    EXPECT_EQ(labels.getTextCount(), 1);
    EXPECT_STREQ(labels.getTextItem(0)->text, "last");
    EXPECT_EQ(glm::vec3(labels.getTranslation(0)[3]), glm::vec3(1.0f, 2.0f, 3.0f));
    labels.removeAll();
    EXPECT_EQ(labels.getTextCount(), 0);
    labels.setScaleLast(glm::vec3(2.0f)); // nothing to change
}

TEST(QTextRendererItems, MatrixSettersReportBadIndexes)
{
    QTextRenderer labels;
    labels.addText("a");
    // One item makes 0 the only valid index: 1 is just past the end, 40 far past it, and -1 is not
    // taken as the last item by these setters.
    const int bad[] = {1, 40, -1};
    for (int index : bad) {
        testing::internal::CaptureStderr();
        labels.setTranslation(index, glm::vec3(1.0f));
        labels.setScale(index, glm::vec3(1.0f));
        labels.setOffset(index, glm::vec3(1.0f));
        const std::string err = testing::internal::GetCapturedStderr();
        // The whole output is compared, so each of the three setters has to write its line exactly
        // once.
        EXPECT_EQ(err, "Index out of range.\nIndex out of range.\nIndex out of range.\n") << index;
    }
    EXPECT_EQ(labels.getTranslation(0), glm::mat4(1.0f));
    EXPECT_EQ(labels.getScale(0), glm::mat4(1.0f));

    labels.setScaleAll(glm::vec3(2.0f));
    labels.setOffsetAll(glm::vec3(0.5f, 0.0f, 0.0f));
    labels.setTranslationAll(glm::vec3(0.0f, 1.0f, 0.0f));
    // The offset acts first, then the scale, the orientation and the
    // translation: (0, 0, 0) -> (1, 1, 0).
    const glm::vec4 p = labels.getItemMVP(0) * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    // The offset 0.5 is doubled by the scale to x = 1, and the translation adds y = 1. Translating
    // before scaling would give y = 2.
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 1.0f);
    labels.setOrientationMatrix(glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 0, 1)));
    const glm::vec4 q = labels.getItemMVP(0) * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    // The quarter turn takes (1, 0, 0) to (0, 1, 0) and the translation then adds 1 to y. The
    // cosine of 90 degrees is not exactly zero in float, hence the tolerance.
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    EXPECT_NEAR(q.y, 2.0f, 1e-6f);
}

TEST(QTextRendererAtlas, BadBitmapsAreRefusedWithAMessage)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    const std::string dir = lumoTest::scratchDir();
    auto write = [&](const char* name, const QByteArray& bytes) {
        const std::string path = dir + "/" + name;
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    // The fields are little-endian and the values small, so writing the low byte is enough; the
    // other bytes stay zero.
    QByteArray header(54, '\0');
    header[0] = 'B';
    header[1] = 'M';
    header[18] = 4;  // width 4
    header[22] = 4;  // height 4
    header[26] = 1;  // planes
    header[28] = 32; // 32 bits per pixel
    header[10] = 54;
    // 4 x 4 pixels of 4 bytes are 64 bytes, so the data is complete and the 32 bits per pixel are
    // the only reason to refuse it.
    const std::string bits32 = write("bits32.bmp", header + QByteArray(64, '\x7f'));
    // Longer than a header, so it gets past a length check and fails on the missing BM signature.
    const std::string text = write("text.bmp", QByteArray(100, 'x'));
    // A right signature but only 2 of the 54 header bytes; the refusal comes from
    // loadResourceFile, before any field is looked at.
    const std::string tiny = write("tiny.bmp", QByteArray("BM", 2));
    QByteArray truncated = header;
    truncated[28] = 24;
    // At 24 bits a row takes 12 bytes and the image 48, but only 10 follow the header.
    const std::string cut = write("cut.bmp", truncated + QByteArray(10, '\x7f'));

    QTextRenderer labels;
    struct Case
    {
        std::string path;
        std::string message;
    } cases[] = {
        {bits32, "QTextRenderer::loadBMPImage -> Not a correct BMP file!"},
        {text, "QTextRenderer::loadBMPImage -> Not a correct BMP file!"},
        {cut, "QTextRenderer::loadBMPImage -> Not a correct BMP file!"},
        {tiny, "QTextRenderer::loadResourceFile -> Not a correct BMP file!"},
        {dir + "/missing.bmp", "QTextRenderer::loadResourceFile -> Unable to open file: '" + dir + "/missing.bmp'!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Zero is never a texture name in use, so it stands for a failed load.
        EXPECT_EQ(labels.loadBMPImage(c.path.c_str()), 0u);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("Reading image " + c.path), std::string::npos);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

// Holds one initialized renderer with a 100 x 100 viewport and cells of 50 x 100. The context must
// be current before initialize, which sets up the font texture; a failed assertion in SetUp keeps
// the test body from running.
class QTextRendererDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lumoTest::makeCurrent());
        labels.setViewport(100, 100);
        labels.initialize();
        labels.setFontSize(100, 50);
        ASSERT_NE(labels.getFontTexture(), 0u);
    }
    std::vector<std::uint8_t> draw()
    {
        // The target lives only for this call, so nothing from an earlier draw remains and the
        // pixels are read before it goes.
        lumoTest::RenderTarget target(100, 100);
        EXPECT_TRUE(target.isComplete());
        clearTarget();
        glEnable(GL_BLEND);
        // Blending by source alpha is set up here, around the render call, and switched off again
        // afterwards.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        labels.render();
        glDisable(GL_BLEND);
        return target.read();
    }
    QTextRenderer labels;
};

TEST_F(QTextRendererDrawTest, DrawsPlacedLabelsAndNothingForEmptyTexts)
{
    labels.addText("");
    std::vector<std::uint8_t> pixels = draw();
    EXPECT_EQ(countPixels(pixels, 100, 100, 0, 0, 99, 99, litPixel), 0);

    // Two cells scaled by 0.25, centred by an offset of 0 and moved to
    // (0.5, 0.5): pixels x 63 .. 87, y 63 .. 87.
    labels.addText("##");
    // At scale 1 the two cells span 2 units, the full width; 0.25 makes that 0.5, so x runs from
    // 0.25 to 0.75, or pixel 62.5 to 87.5.
    labels.setScaleLast(glm::vec3(0.25f));
    labels.setTranslationLast(glm::vec3(0.5f, 0.5f, 0.0f));
    pixels = draw();
    EXPECT_GT(countPixels(pixels, 100, 100, 62, 62, 88, 88, whitePixel), 40);
    EXPECT_EQ(countPixels(pixels, 100, 100, 60, 60, 90, 90, litPixel, true), 0);

    // The empty text still holds index 0, and -1 picks the "##" after it.
    labels.setColor(1.0f, 0.0f, 0.0f, 1.0f, -1);
    pixels = draw();
    EXPECT_GT(countPixels(pixels, 100, 100, 62, 62, 88, 88, redPixel), 20);
    EXPECT_EQ(countPixels(pixels, 100, 100, 0, 0, 99, 99, whitePixel), 0);
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

// The label renderers of all marker sets draw with one program and one font
// (the views' overlay text's), and one gone leaves the others drawing.
TEST_F(QTextRendererDrawTest, RenderersShareProgramAndFontAndOutliveEachOther)
{
    {
        // Both renderers of this block are gone before labels draws; if they took the shared
        // program or font with them, the count below would fall to 0.
        QTextRenderer other;
        other.setViewport(100, 100);
        other.initialize();
        EXPECT_EQ(other.getProgramId(), labels.getProgramId());
        EXPECT_EQ(other.getFontTexture(), labels.getFontTexture());
        lumoTextRenderer overlay;
        overlay.initialize();
        EXPECT_EQ(overlay.getFontTexture(), labels.getFontTexture());
    }
    labels.addText("##");
    labels.setScaleLast(glm::vec3(0.25f));
    labels.setTranslationLast(glm::vec3(0.5f, 0.5f, 0.0f));
    EXPECT_GT(countPixels(draw(), 100, 100, 62, 62, 88, 88, whitePixel), 40);
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

TEST_F(QTextRendererDrawTest, FrontDepthTextureHidesLabelsBehindIt)
{
    labels.addText("##");
    labels.setScaleLast(glm::vec3(0.5f));
    // Fragments of the label lie at depth 0.5.
    GLuint depth = 0;
    glGenTextures(1, &depth);
    glBindTexture(GL_TEXTURE_2D, depth);
    // The default minifying filter wants mipmaps. Only level 0 is filled, so without this the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    struct Case
    {
        // Depth of the surface in front: the label is hidden only where this is less than its own
        // 0.5, so an equal depth still shows it.
        float surface;
        bool visible;
    } cases[] = {{0.2f, false}, {0.4999f, false}, {0.5f, true}, {0.9f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surface);
        std::vector<float> values(100 * 100, c.surface);
        // The upload goes to the bound texture, and the name is unbound again before each draw, so
        // every case binds it anew.
        glBindTexture(GL_TEXTURE_2D, depth);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, 100, 100, 0, GL_RED, GL_FLOAT, values.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        labels.setDepthTexture(depth);
        EXPECT_TRUE(labels.isDepthTextureOn());
        const std::vector<std::uint8_t> pixels = draw();
        const int lit = countPixels(pixels, 100, 100, 0, 0, 99, 99, whitePixel);
        if (c.visible)
            EXPECT_GT(lit, 100);
        else
            EXPECT_EQ(lit, 0);
    }
    // A zero name leaves the depth texture in place; switching it off shows
    // the label again.
    labels.setDepthTexture(0);
    EXPECT_TRUE(labels.isDepthTextureOn());
    labels.enableDepthTexture(false);
    // The last case left 0.9, which would show the label anyway. A surface at 0.2 hides it unless
    // the depth texture is really off.
    std::vector<float> values(100 * 100, 0.2f);
    glBindTexture(GL_TEXTURE_2D, depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, 100, 100, 0, GL_RED, GL_FLOAT, values.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_GT(countPixels(draw(), 100, 100, 0, 0, 99, 99, whitePixel), 100);
    glDeleteTextures(1, &depth);
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

} // namespace
