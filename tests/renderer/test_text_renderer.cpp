/*
 * Checks text layout, glyph drawing and bitmap loading of the text renderer. Layout tests need no
 * context: they set viewport, font size and text, then read the stored item back. Drawing tests
 * initialise the renderer, render into an offscreen target and compare its pixels with values
 * computed on the CPU from the same font atlas. Bitmap tests build small BMP files in memory,
 * damage some of them, and check the texture or the refusal. Pixels read from a target start at
 * the bottom row, while text rows count from the top, so comparisons of rows flip y.
 */
#include "renderer/lumoTextRenderer.h"
#include "tests/support/lumoTestGL.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// ---- Layout (no OpenGL involved) -----------------------------------------

TEST(TextLayout, PositionAndSizeInNormalisedCoordinates)
{
    lumoTextRenderer text;
    // Index -1 means the last item, and with no items there is none to return.
    EXPECT_EQ(text.getTextItem(-1), nullptr);
    text.setViewport(600, 400);
    text.setFontSize(15, 6);
    text.addText("Axial view");
    const lumoTextItem *item = text.getTextItem(-1);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->text, "Axial view");
    EXPECT_EQ(item->length, 10);
    EXPECT_EQ(item->row, 0);
    EXPECT_EQ(item->column, 0);
    EXPECT_FALSE(item->rightAligned);
    for (float c : item->color)
        EXPECT_EQ(c, 1.0f);
    // The origin is the centre of the first character cell and the size is half a cell, both in
    // clip units. For a 6 by 15 cell in 600 by 400: x = 3 * 2/600 - 1 = -0.99 and y = 1 - 7.5 *
    // 2/400 = 0.9625, with half sizes 0.01 and 0.0375.
    EXPECT_NEAR(item->renderOrigin[0], -0.99f, 1e-6f);
    EXPECT_NEAR(item->renderOrigin[1], 0.9625f, 1e-6f);
    EXPECT_NEAR(item->renderSize[0], 0.01f, 1e-6f);
    EXPECT_NEAR(item->renderSize[1], 0.0375f, 1e-6f);

    // Arguments are row, column and index. Pixel rows grow downwards while clip y grows upwards,
    // so the row is subtracted: 1 - 27.5/200 = 0.8625, and x becomes 303/300 - 1 = 0.01.
    text.setPosition(20, 300, 0);
    EXPECT_NEAR(item->renderOrigin[0], (3.0f + 300.0f) * (2.0f / 600.0f) - 1.0f, 1e-6f);
    EXPECT_NEAR(item->renderOrigin[1], 1.0f - (7.5f + 20.0f) * (2.0f / 400.0f), 1e-6f);
}

TEST(TextLayout, RightAlignmentFollowsViewportAndText)
{
    lumoTextRenderer text;
    text.setViewport(600, 400);
    text.setFontSize(15, 6);
    text.addText("0123456789");
    text.setPosition(30, 0, -1);
    text.alignRight(-1, 5);
    // The column is viewport width minus text width minus margin: 600 - 10 * 6 - 5 = 535.
    // Alignment leaves the row at 30.
    EXPECT_EQ(text.getTextItem(0)->column, 535);
    EXPECT_EQ(text.getTextItem(0)->row, 30);

    // Alignment is a lasting property of the item: a new viewport or a new text works the column
    // out again from the stored margin, here 800 - 60 - 5 = 735.
    text.setViewport(800, 400);
    EXPECT_EQ(text.getTextItem(0)->column, 735);
    text.setViewport(600, 400);
    text.setText("0123456789AB", 0);
    EXPECT_EQ(text.getTextItem(0)->column, 600 - 72 - 5);
    EXPECT_EQ(text.getTextItem(0)->row, 30);
    EXPECT_STREQ(text.getTextItem(0)->text, "0123456789AB");
}

TEST(TextLayout, IndicesAddressItemsSafely)
{
    lumoTextRenderer text;
    text.setViewport(100, 100);
    text.addText("one");
    text.addText("two");
    // With two items, -1 resolves to index 1; the first item keeps its default white.
    text.setColor(0.1f, 0.2f, 0.3f, 0.4f, -1);
    EXPECT_EQ(text.getTextItem(1)->color[2], 0.3f);
    EXPECT_EQ(text.getTextItem(0)->color[2], 1.0f);
    text.setColor(0.5f, 0.5f, 0.5f, 0.5f, 2); // past the end: nothing
    text.setText("x", 7);
    text.setPosition(1, 1, 9);
    text.alignRight(5, 1);
    EXPECT_EQ(text.getTextItem(2), nullptr);
    EXPECT_EQ(text.getTextItem(1)->color[0], 0.1f);
    EXPECT_STREQ(text.getTextItem(0)->text, "one");

    // An empty text keeps its item and its index; only removeText shortens the list and moves
    // later items down by one.
    text.setText("", 0);
    EXPECT_EQ(text.getTextItem(0)->length, 0);
    text.removeText(0);
    EXPECT_EQ(text.getTextCount(), 1u);
    EXPECT_STREQ(text.getTextItem(0)->text, "two");
    text.removeText(4);
    EXPECT_EQ(text.getTextCount(), 1u);
}

// ---- Drawing -----------------------------------------------------------

namespace {

const int kView = 256;
// At this size a cell matches the atlas, whose cells are 16 by about 33.3 texels, so one screen
// pixel covers roughly one texel and glyphs can be compared closely.
const int kCharW = 16;
const int kCharH = 33;

class TextRenderTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(lumoTest::makeCurrent()); }
    void TearDown() override { EXPECT_TRUE(lumoTest::drainGLErrors().empty()); }

    static void initialize(lumoTextRenderer &text)
    {
        // Swallows what initialisation prints. The context has to be current already, because a
        // font texture is created here.
        CaptureStdout();
        text.initialize();
        GetCapturedStdout();
        ASSERT_NE(text.getFontTexture(), 0u);
    }

    static void draw(lumoTextRenderer &text, lumoTest::RenderTarget &target)
    {
        target.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Blending is enabled around the render call and switched off again, so it does not carry
        // over into later tests. Over opaque black, white text leaves a red value that can be
        // compared directly with atlas coverage.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        text.render();
        glDisable(GL_BLEND);
    }
};

// The atlas, top row first, red channel (what the shader samples).
struct Atlas
{
    QImage image{":/text_bmp"};
    float red(int x, int y) const
    {
        // In C++ the remainder of a negative number is negative, so 256 is added before the second
        // modulo: -1 becomes 255, as texture repeat requires.
        x = ((x % 256) + 256) % 256; // GL_REPEAT
        y = ((y % 256) + 256) % 256;
        return qRed(image.pixel(x, y)) / 255.0f;
    }
    float bilinear(float s, float t) const
    {
        // Texel centres lie at half positions, hence the 0.5. At s = 0, u is -0.5, floor gives
        // texel -1, which wraps to 255, and the blend weight is 0.5. A plain cast would round to 0
        // and yield a negative weight.
        const float u = s * 256.0f - 0.5f, v = t * 256.0f - 0.5f;
        const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
        const float fx = u - x0, fy = v - y0;
        return (red(x0, y0) * (1 - fx) + red(x0 + 1, y0) * fx) * (1 - fy) +
               (red(x0, y0 + 1) * (1 - fx) + red(x0 + 1, y0 + 1) * fx) * fy;
    }
};

// Coverage expected at pixel (px, py) of a character cell (py from the top).
float expectedCoverage(const Atlas &atlas, unsigned char code, int px, int py)
{
    // Codes below 32 fall back to the space cell, and codes from 128 up are clamped to letter 96.
    // The parameter is unsigned so that a byte such as 0xC8 counts as 200 and not as a negative
    // number.
    const int letter = code < 32 ? 0 : (code - 32 > 96 ? 96 : code - 32);
    // Sixteen letters fill a row and rows count from 1 at the bottom. 'A' is letter 33, so row 3,
    // column 1; letter 96 starts row 7.
    const int row = letter / 16 + 1, column = letter % 16;
    const float cellW = 0.0625f, cellH = 0.13020833f, off = 0.001953125f;
    // The offset is half a texel. In texels, 'A' starts at s = 0.5 + 16 = 16.5 and t = 0.5 + 256 -
    // 100 = 156.5. Row 1 ends at 256.5, just past the edge, so its last samples rely on the wrap
    // in red.
    const float s0 = off + cellW * column, t0 = off + 1.0f - cellH * row;
    const float s1 = s0 + cellW - off, t1 = t0 + cellH;
    // Adding 0.5 samples at the pixel centre, which is where the rasteriser interpolates texture
    // coordinates.
    const float s = s0 + (s1 - s0) * (px + 0.5f) / kCharW;
    const float t = t0 + (t1 - t0) * (py + 0.5f) / kCharH;
    return atlas.bilinear(s, t);
}

int litColumnsMin(const std::vector<std::uint8_t> &pixels, int width, int height)
{
    // Gives the leftmost column with red above 64, about a quarter of full brightness, so faint
    // filtered edges do not count. A result of -1 means nothing was drawn.
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            if (lumoTest::pixelAt(pixels, width, x, y)[0] > 64)
                return x;
    return -1;
}

int litColumnsMax(const std::vector<std::uint8_t> &pixels, int width, int height)
{
    // The same threshold scanned from the right; both helpers look only at red, so coloured text
    // needs a red component to be found.
    for (int x = width - 1; x >= 0; --x)
        for (int y = 0; y < height; ++y)
            if (lumoTest::pixelAt(pixels, width, x, y)[0] > 64)
                return x;
    return -1;
}

} // namespace

TEST_F(TextRenderTest, FontAtlasTexture)
{
    lumoTextRenderer text;
    initialize(text);
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, text.getFontTexture());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);

    const Atlas atlas;
    ASSERT_EQ(atlas.image.width(), 256);
    // Cell of '!' (row 1 at the bottom, column 1) holds ink; the band above
    // the sixth row is empty.
    float ink = 0, above = 0;
    for (int y = 256 - 33; y < 256; ++y)
        for (int x = 16; x < 32; ++x)
            ink += atlas.red(x, y);
    for (int y = 0; y < 256 - 200 - 1; ++y)
        for (int x = 0; x < 256; ++x)
            above += atlas.red(x, y);
    EXPECT_GT(ink, 10.0f);
    EXPECT_EQ(above, 0.0f);
}

TEST_F(TextRenderTest, GlyphPixelsLieWhereTheLayoutPutsThem)
{
    lumoTextRenderer text;
    initialize(text);
    text.setViewport(kView, kView);
    text.setFontSize(kCharH, kCharW);
    const char *line = "Ag7}";
    text.addText(line);
    const int row = 40, column = 50;
    text.setPosition(row, column, -1);

    lumoTest::RenderTarget target(kView, kView);
    ASSERT_TRUE(target.isComplete());
    draw(text, target);
    const auto pixels = target.read();

    const Atlas atlas;
    const int length = static_cast<int>(std::strlen(line));
    int checked = 0, bad = 0, ink = 0;
    for (int yTop = 0; yTop < kView; ++yTop) {
        for (int x = 0; x < kView; ++x) {
            // Turns the top-based row into the bottom-based one of the pixels read back: yTop 0 is
            // row 255.
            const float got = lumoTest::pixelAt(pixels, kView, x, kView - 1 - yTop)[0] / 255.0f;
            const bool inside = yTop >= row && yTop < row + kCharH && x >= column && x < column + length * kCharW;
            float expected = 0.0f;
            if (inside) {
                // Integer division picks the character and the remainder the column within its
                // cell: x = 83 is 33 pixels into the text, so character 2 ('7'), column 1.
                const int k = (x - column) / kCharW;
                expected = expectedCoverage(atlas, static_cast<unsigned char>(line[k]), (x - column) % kCharW,
                                            yTop - row);
            }
            ++checked;
            if (expected > 0.5f)
                ++ink;
            if (std::fabs(got - expected) > 0.1f)
                ++bad;
        }
    }
    // Guards against an empty atlas, where a blank image would agree with the expectation and pass
    // unnoticed.
    EXPECT_GT(ink, 40) << "the glyphs have ink";
    // Allows for small filtering differences between GPU and CPU: at most 30 of the 65536 pixels
    // may be off by more than 0.1.
    EXPECT_LE(bad, 30) << bad << " of " << checked << " pixels differ from the atlas layout";
}

TEST_F(TextRenderTest, RightAlignedTextFollowsTheViewport)
{
    lumoTextRenderer text;
    initialize(text);
    text.setFontSize(kCharH, kCharW);
    text.addText("MW");
    text.setPosition(10, 0, -1);
    text.setColor(1.0f, 0.0f, 0.0f, 1.0f, -1);
    // Aligned before the viewport is set, so the margin has to be remembered and applied at each
    // new width in the loop.
    text.alignRight(-1, 5);

    for (int width : {200, 320}) {
        SCOPED_TRACE(width);
        text.setViewport(static_cast<unsigned short>(width), 64);
        lumoTest::RenderTarget target(width, 64);
        draw(text, target);
        const auto pixels = target.read();
        const int first = litColumnsMin(pixels, width, 64);
        const int last = litColumnsMax(pixels, width, 64);
        ASSERT_GE(first, 0) << "something drawn";
        // At width 200 the text starts at 200 - 32 - 5 = 163 and ends before 195; the second
        // glyph's cell starts at 179, so its ink must reach beyond that column.
        EXPECT_GE(first, width - 2 * kCharW - 5);
        EXPECT_LT(last, width - 5);
        EXPECT_GT(last, width - 5 - kCharW) << "the second glyph reaches near the margin";
        // Rows: from 10 to 10 + 33 pixels from the top.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < width; ++x)
                if (lumoTest::pixelAt(pixels, width, x, y)[0] > 64) {
                    const int yTop = 63 - y;
                    ASSERT_GE(yTop, 10);
                    ASSERT_LT(yTop, 10 + kCharH);
                }
    }
}

TEST_F(TextRenderTest, OddCodesDrawTheBlankCells)
{
    lumoTextRenderer text;
    initialize(text);
    text.setViewport(kView, 64);
    text.setFontSize(kCharH, kCharW);
    text.addText("\x01\x1f \xc8\xff"); // below 32: the space; 128 and above: the empty seventh row
    lumoTest::RenderTarget target(kView, 64);
    draw(text, target);
    const auto pixels = target.read();
    EXPECT_EQ(litColumnsMin(pixels, kView, 64), -1);

    // Replaces the text of item 0. Unprintable codes still take up a cell each, so the X occupies
    // columns 32 to 47.
    text.setText("\x01\x01X", 0); // the third cell is still drawn third
    draw(text, target);
    const auto withX = target.read();
    EXPECT_GE(litColumnsMin(withX, kView, 64), 2 * kCharW);
    EXPECT_LT(litColumnsMax(withX, kView, 64), 3 * kCharW);
}

TEST_F(TextRenderTest, NothingIsDrawnWithoutInitialisation)
{
    lumoTextRenderer text;
    text.setViewport(64, 64);
    text.addText("ABC");
    lumoTest::RenderTarget target(64, 64);
    // Rendering without a font texture or program must be a quiet no-op; TearDown also checks that
    // it raised no GL error.
    draw(text, target);
    EXPECT_EQ(litColumnsMin(target.read(), 64, 64), -1);
}

TEST(TextResources, SplashFontIsCompiledIn)
{
    // Qt's font database needs an application object, so this has to come before the font is
    // added. A negative id means the font could not be loaded.
    lumoTest::application();
    const int id = QFontDatabase::addApplicationFont(":/Fonts/Ubuntu-R.ttf");
    ASSERT_GE(id, 0);
    EXPECT_FALSE(QFontDatabase::applicationFontFamilies(id).isEmpty());
    QFontDatabase::removeApplicationFont(id);
}

// ---- Bitmap loading ------------------------------------------------------

namespace {

// A bottom-up 24-bit BMP of w x h pixels; pixel (x, y-from-top) has colour
// (b, g, r) = (x * 10, y * 10, 200). Rows padded to 4 bytes; `gap` extra bytes
// between the header and the pixels (announced by the data offset).
std::vector<unsigned char> makeBmp(int w, int h, int gap = 0, int bits = 24, int compression = 0)
{
    // Rounds the row length up to a multiple of 4: three pixels take 9 bytes and become 12, four
    // pixels already take 12.
    const int stride = (w * 3 + 3) & ~3;
    const int offset = 54 + gap;
    std::vector<unsigned char> out(static_cast<size_t>(offset + stride * h), 0);
    // BMP header fields are little-endian, so the lowest byte goes first whatever the byte order
    // of the host.
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<std::uint32_t>(out.size()));
    put32(10, static_cast<std::uint32_t>(offset));
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    out[26] = 1;
    // Bit depth and compression change the header alone; the pixel data stays plain 24-bit, so a
    // refusal must come from the header values.
    out[28] = static_cast<unsigned char>(bits);
    put32(30, static_cast<std::uint32_t>(compression));
    put32(34, 7); // a wrong image size: not trusted
    for (int fileRow = 0; fileRow < h; ++fileRow) {
        // The file stores the bottom row first: with h = 2, file row 0 holds image row 1, whose
        // green is 10.
        const int y = h - 1 - fileRow;
        for (int x = 0; x < w; ++x) {
            unsigned char *p = out.data() + offset + fileRow * stride + 3 * x;
            p[0] = static_cast<unsigned char>(x * 10);
            p[1] = static_cast<unsigned char>(y * 10);
            p[2] = 200;
        }
    }
    return out;
}

std::string writeBmp(const std::string &name, const std::vector<unsigned char> &bytes)
{
    const std::string path = lumoTest::scratchDir() + "/" + name;
    // Writes by explicit length, since the data contains zero bytes, and in binary mode, so no
    // byte is translated. The file is closed when the statement ends.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace

TEST_F(TextRenderTest, LoadsPaddedBitmapsTopRowFirst)
{
    const std::string path = writeBmp("padded.bmp", makeBmp(3, 2, 12)); // stride 12, data at 66
    lumoTextRenderer text;
    CaptureStdout();
    const GLuint texture = text.loadBMPImage(path.c_str());
    EXPECT_EQ(GetCapturedStdout(), "Reading image " + path + "\n");
    ASSERT_NE(texture, 0u);

    std::vector<unsigned char> rgb(3 * 2 * 3, 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows of three RGB pixels take 9 bytes. The default alignment of 4 would pad the first row to
    // 12, and the second would then end at byte 21, past the 18 reserved.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(wrap, GL_REPEAT);
    for (int y = 0; y < 2; ++y) // memory row 0 is the image's top row
        for (int x = 0; x < 3; ++x) {
            const unsigned char *p = rgb.data() + (y * 3 + x) * 3;
            // The file holds blue first and GL returns red first, so pixel (2,1) must read 200,
            // 10, 20. Swapped channels or flipped rows would both show up here.
            EXPECT_EQ(p[0], 200);
            EXPECT_EQ(p[1], y * 10) << x << "," << y;
            EXPECT_EQ(p[2], x * 10) << x << "," << y;
        }
    glDeleteTextures(1, &texture);
}

TEST_F(TextRenderTest, RefusesBitmapsItCannotRead)
{
    struct Case { const char *name; std::vector<unsigned char> bytes; };
    std::vector<Case> cases;
    cases.push_back({"eight.bmp", makeBmp(4, 4, 0, 8)});
    cases.push_back({"thirtytwo.bmp", makeBmp(4, 4, 0, 32)});
    cases.push_back({"compressed.bmp", makeBmp(4, 4, 0, 24, 1)});
    auto truncated = makeBmp(8, 8);
    // Five bytes short of the 246 that the header calls for, so the last row is incomplete.
    truncated.resize(truncated.size() - 5);
    cases.push_back({"truncated.bmp", truncated});
    auto magic = makeBmp(4, 4);
    magic[0] = 'X';
    cases.push_back({"magic.bmp", magic});
    auto topDown = makeBmp(4, 4);
    // Bytes FC FF FF FF are -4 in little-endian, the BMP way of marking a top-down image, which
    // this loader refuses.
    topDown[22] = 0xFC; // height -4
    topDown[23] = topDown[24] = topDown[25] = 0xFF;
    cases.push_back({"topdown.bmp", topDown});
    auto offset = makeBmp(4, 4);
    // The whole file is 54 + 48 = 102 bytes, so data at 200 would lie outside it.
    offset[10] = 200; // pixels announced past the end
    cases.push_back({"offset.bmp", offset});
    auto huge = makeBmp(4, 4);
    // Sets the third byte of the width, making it 0x7F0004, over eight million pixels, while the
    // file still holds a 4 by 4 image.
    huge[20] = 0x7F; // width far beyond the file
    cases.push_back({"huge.bmp", huge});

    lumoTextRenderer text;
    for (const Case &c : cases) {
        const std::string path = writeBmp(c.name, c.bytes);
        CaptureStdout();
        CaptureStderr();
        // A refusal returns texture 0 and one fixed message, the same for each kind of damage.
        EXPECT_EQ(text.loadBMPImage(path.c_str()), 0u) << c.name;
        GetCapturedStdout();
        EXPECT_EQ(GetCapturedStderr(), "lumoTextRenderer::loadBMPImage -> Not a correct BMP file!\n") << c.name;
    }

    // A file of exactly one header's length: it starts with BB instead of BM and has no pixel data
    // after the header.
    const std::string tiny = writeBmp("tiny.bmp", std::vector<unsigned char>(54, 'B'));
    CaptureStderr();
    EXPECT_EQ(text.loadResourceFile(tiny.c_str()), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "lumoTextRenderer::loadResourceFile -> Not a correct BMP file!\n");
    CaptureStderr();
    EXPECT_EQ(text.loadResourceFile("/nonexistent/font.bmp"), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "lumoTextRenderer::loadResourceFile -> Unable to open file: '/nonexistent/font.bmp'!\n");

    size_t length = 0;
    // On success the buffer holds the complete file, header included, and belongs to the caller,
    // who frees it with delete[]. The optional length is 54 + 256 * 256 * 3 = 196662 bytes.
    unsigned char *atlas = text.loadResourceFile(":/text_bmp", &length);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(length, 54u + 256u * 256u * 3u);
    delete[] atlas;
}
