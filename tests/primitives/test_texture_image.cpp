// Texture images from BMP files and Qt image files; bad files are refused
// with one line and never read past their end.

#include <cstring>
#include <fstream>
#include <memory>

#include <QImage>

#include <gtest/gtest.h>

#include "primitives/lumoPrimitiveQuad.h"
#include "primitives/lumoPrimitiveQuadQVector.h"
#include "primitives/lumoPrimitiveRectangle.h"
#include "primitives/lumoTextureImage.h"
#include "tests/primitives/test_staging_support.h"

using primTest::CaptureCerr;

namespace {

// Writes the low byte first, the byte order of BMP headers: 54 becomes 36 00 00 00 in hex. The
// vector must already hold the four bytes from at onwards.
void put32(std::vector<unsigned char>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
}

void put16(std::vector<unsigned char>& b, size_t at, uint16_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// Header fields and rows are set independently, and encode() does not reconcile them. That lets a
// test describe a picture the file does not hold, such as 1000 rows with two present.
struct Bmp
{
    int32_t width = 4;
    int32_t height = 2;  // negative: rows stored top first
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    // 14 bytes of file header plus 40 bytes of info header.
    uint32_t dataOffset = 54;
    // rows in file order, each width pixels of (b, g, r)
    std::vector<std::vector<unsigned char>> rows;
};

// Starts with dataOffset zero bytes, so header fields not written here stay 0. dataOffset has to
// reach past byte 37, the last one of the image size field.
std::vector<unsigned char> encode(const Bmp& bmp)
{
    std::vector<unsigned char> b(bmp.dataOffset, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 10, bmp.dataOffset);
    put32(b, 14, 40);
    put32(b, 18, uint32_t(bmp.width));
    // The cast keeps the sign bits: a height of -2 is stored as 0xFFFFFFFE.
    put32(b, 22, uint32_t(bmp.height));
    put16(b, 26, 1);
    put16(b, 28, bmp.bits);
    put32(b, 30, bmp.compression);
    put32(b, 34, bmp.imageSize);
    for (const auto& row : bmp.rows) {
        // BMP rows are padded to a multiple of 4 bytes: 3 pixels take 9 + 3 bytes, 4 pixels take
        // 12 and need none. The filler is not zero, so padding mistaken for pixels shows up in the
        // colours.
        std::vector<unsigned char> padded = row;
        while (padded.size() % 4)
            padded.push_back(0xEE);
        b.insert(b.end(), padded.begin(), padded.end());
    }
    // The total size is known only now that the rows are appended.
    put32(b, 2, uint32_t(b.size()));
    return b;
}

// Arguments and bytes follow the file's order, blue first: solidRow(4, 0, 0, 255) is a red row.
std::vector<unsigned char> solidRow(int width, unsigned char blue, unsigned char green, unsigned char red)
{
    std::vector<unsigned char> row;
    for (int i = 0; i < width; ++i) {
        row.push_back(blue);
        row.push_back(green);
        row.push_back(red);
    }
    return row;
}

// An existing file of that name is replaced. The stream is closed when the function returns, so
// the bytes are on disk before the caller opens the path.
std::string writeFile(const std::string& name, const std::vector<unsigned char>& bytes)
{
    const std::string path = lumoTest::scratchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Rows of the bound texture as RGB bytes, row 0 first (v = 0).
std::vector<unsigned char> textureRows(GLuint texture, int& width, int& height)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<unsigned char> rgb(size_t(width * height * 3), 0);
    // With the default alignment of 4, GL would pad 3-pixel rows from 9 to 12 bytes and write past
    // the end of the tightly sized vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A texture without an image reports 0 x 0, which leaves nothing to fetch. Callers can still
    // use the returned sizes.
    if (!rgb.empty())
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return rgb;
}

// Errors left by earlier code are drained before a test, so whatever TearDown finds was raised by
// the test itself.
class TextureImage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lumoTest::makeCurrent());
        lumoTest::drainGLErrors();
    }
    void TearDown() override { EXPECT_TRUE(lumoTest::drainGLErrors().empty()); }
};

} // namespace

// Runs each bad file through loadBMPImage, which goes straight to a texture, and readBMPImage,
// which keeps the pixels. Neither may leave anything behind.
TEST_F(TextureImage, BadFilesAreRefusedWithTheirMessageAndMakeNoTexture)
{
    Bmp good;
    good.rows = {solidRow(4, 0, 0, 255), solidRow(4, 0, 255, 0)};
    const std::vector<unsigned char> goodBytes = encode(good);

    Bmp deep = good;
    deep.bits = 32;
    Bmp packed = good;
    packed.compression = 1;
    std::vector<unsigned char> truncated = goodBytes;
    // 54 + 12 + 5 = 71 bytes, where the complete file has 54 + 2 * 12 = 78.
    truncated.resize(54 + 4 * 3 + 5);  // the second row is cut short
    Bmp huge = good;
    huge.width = -1;  // 0xFFFFFFFF pixels per row, read as unsigned
    Bmp tall = good;
    tall.height = 1000;  // rows the file does not hold
    Bmp empty = good;
    empty.width = 0;
    std::vector<unsigned char> notBm = goodBytes;
    notBm[0] = 'P';
    // One byte longer than the headers, which is enough to get past the size check in the file
    // reader; the content is then refused by the BMP check.
    std::vector<unsigned char> any55(55, 'x');

    const std::string loadBmp = "loadBMPImage -> Not a correct BMP file!\n";
    const struct
    {
        const char* name;
        std::vector<unsigned char> bytes;
        // The message shows which step refused the file: loadResourceFile for one of 54 bytes, the
        // BMP check for the rest.
        std::string message;
    } cases[] = {
        {"54 bytes", std::vector<unsigned char>(goodBytes.begin(), goodBytes.begin() + 54),
         "loadResourceFile -> Not a correct BMP file!\n"},
        {"55 bytes of text", any55, loadBmp},
        {"not BM", notBm, loadBmp},
        {"32 bits", encode(deep), loadBmp},
        {"compressed", encode(packed), loadBmp},
        {"truncated rows", truncated, loadBmp},
        {"huge width", encode(huge), loadBmp},
        {"rows missing", encode(tall), loadBmp},
        {"no pixels", encode(empty), loadBmp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile("bad.bmp", c.bytes);
        lumoTextureImage image;
        {
            // This capture ends before the next one starts, so each text holds the output of one
            // call. readBMPImage also reports under the name loadBMPImage, hence a single expected
            // message.
            CaptureCerr err;
            EXPECT_FALSE(image.loadBMPImage(path));
            EXPECT_EQ(err.text(), c.message);
        }
        EXPECT_EQ(image.getTexture(), 0u);
        CaptureCerr err;
        EXPECT_EQ(image.readBMPImage(path), nullptr);
        EXPECT_EQ(image.getData(), nullptr);
        EXPECT_EQ(image.getWidth(), 0);
        EXPECT_EQ(err.text(), c.message);
    }

    lumoTextureImage image;
    CaptureCerr err;
    const std::string missing = lumoTest::scratchDir() + "/no_such.bmp";
    EXPECT_FALSE(image.loadBMPImage(missing));
    EXPECT_EQ(err.text(), "loadResourceFile -> Unable to open file: '" + missing + "'!\n");
    EXPECT_EQ(image.getTexture(), 0u);
}

// loadResourceFile looks at the length, not the content: 55 equal bytes are accepted. Byte 54 is
// the last one, so reading it back shows that the whole file arrived.
TEST_F(TextureImage, AnyFileOf55BytesPassesTheReader)
{
    lumoTextureImage image;
    size_t size = 0;
    unsigned char* buffer = image.loadResourceFile(writeFile("any55.bin", std::vector<unsigned char>(55, 7)), &size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 55u);
    EXPECT_EQ(buffer[54], 7);
    // The buffer belongs to the caller and was allocated as an array.
    delete[] buffer;
}

// The picture is the same in all cases, green above red; what varies is how the file stores it.
// The result must not depend on the row order, the padding or the image size field.
TEST_F(TextureImage, BmpRowsComeOutTopRowFirst)
{
    const struct
    {
        const char* name;
        int width;
        bool topDown;
        uint32_t imageSize;
    } cases[] = {
        {"4 x 2, image size 0", 4, false, 0},
        {"4 x 2, image size given", 4, false, 24},
        {"3 x 2, padded rows", 3, false, 0},
        {"4 x 2 stored top first", 4, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bmp bmp;
        bmp.width = c.width;
        bmp.imageSize = c.imageSize;
        const auto red = solidRow(c.width, 0, 0, 255);
        const auto green = solidRow(c.width, 0, 255, 0);
        // Picture: top row green, bottom row red.
        if (c.topDown) {
            // A negative height marks rows stored top first. With a positive height the bottom row
            // comes first, so red leads in the other branch.
            bmp.height = -2;
            bmp.rows = {green, red};
        } else {
            bmp.rows = {red, green};
        }
        const std::string path = writeFile("rows.bmp", encode(bmp));

        lumoTextureImage image;
        EXPECT_TRUE(image.loadBMPImage(path));
        ASSERT_NE(image.getTexture(), 0u);
        int w = 0;
        int h = 0;
        std::vector<unsigned char> rgb = textureRows(image.getTexture(), w, h);
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, 2);
        for (int x = 0; x < w; ++x) {
            // Byte 3 * x + 1 is the green channel of pixel x in row 0. In the next check, 3 * (w +
            // x) is the red channel one row further on.
            EXPECT_EQ(rgb[size_t(3 * x + 1)], 255) << "row 0 is the top (green) row";
            EXPECT_EQ(rgb[size_t(3 * (w + x))], 255) << "row 1 is the bottom (red) row";
        }
        EXPECT_EQ(image.getWidth(), 0);  // loadBMPImage stores nothing

        // The two-step way: readBMPImage keeps pixels and size but makes no texture, and
        // imageLoadedToTextureOGL then uploads what was kept.
        lumoTextureImage stored;
        const unsigned char* data = stored.readBMPImage(path);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(stored.getTexture(), 0u);
        EXPECT_EQ(stored.getWidth(), c.width);
        EXPECT_EQ(stored.getHeight(), 2);
        EXPECT_EQ(data[1], 255);                                // top row first: green
        // Red sits at offset 2, so the stored pixels keep the file's blue-green-red order. The row
        // padding is gone: for width 3 this is byte 11, which would be filler if row 0 still took
        // 12 bytes.
        EXPECT_EQ(data[size_t(3 * c.width + 2)], 255);          // then red
        stored.imageLoadedToTextureOGL();
        rgb = textureRows(stored.getTexture(), w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, 2);
        EXPECT_EQ(rgb[1], 255);
    }
}

TEST_F(TextureImage, ImageWithoutStoredPixelsMakesNoTexture)
{
    lumoTextureImage image;
    CaptureCerr err;
    // Without a preceding readBMPImage there are no pixels to upload, so the call reports one line
    // and the texture name stays 0.
    image.imageLoadedToTextureOGL();
    EXPECT_EQ(err.text(), "imageLoadedToTextureOGL -> Not loaded BMP file or is NULL!\n");
    EXPECT_EQ(image.getTexture(), 0u);
}

// loadImage puts the bottom row at v = 0, while loadBMPImage puts the top row there. Swapping one
// loader for the other therefore turns the picture upside down.
TEST_F(TextureImage, QtImagesGiveTheBottomRowFirst)
{
    QImage picture(4, 2, QImage::Format_RGB32);
    for (int x = 0; x < 4; ++x) {
        picture.setPixel(x, 0, qRgb(0, 255, 0));  // top
        picture.setPixel(x, 1, qRgb(255, 0, 0));  // bottom
    }
    const std::string path = lumoTest::scratchDir() + "/rows.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    lumoTextureImage image;
    EXPECT_TRUE(image.loadImage(path));
    int w = 0;
    int h = 0;
    const std::vector<unsigned char> rgb = textureRows(image.getTexture(), w, h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 2);
    EXPECT_EQ(rgb[0], 255);  // row 0: the bottom (red) row
    // Byte 3 * 4 + 1 = 13 is the green channel of the first pixel in row 1, the top row of the
    // picture.
    EXPECT_EQ(rgb[size_t(3 * 4 + 1)], 255);

    CaptureCerr err;
    lumoTextureImage none;
    EXPECT_FALSE(none.loadImage(lumoTest::scratchDir() + "/missing.png"));
    EXPECT_EQ(err.text(), "");
    // Unlike loadBMPImage, a failed loadImage writes no message and still makes a texture name.
    // That texture has no image, so its size reads as 0 x 0.
    ASSERT_NE(none.getTexture(), 0u);
    textureRows(none.getTexture(), w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST_F(TextureImage, CopiesShareTheTextureAndDeleteTwiceIsOnce)
{
    lumoTextureImage image;
    // The path need not exist: a failed loadImage still creates a texture name, and a name is all
    // this test needs.
    image.loadImage(":/no_such_resource");
    const GLuint name = image.getTexture();
    ASSERT_NE(name, 0u);
    {
        // The copy holds the same name and dies at the end of this block. Its destructor must
        // leave the texture alone while the original still refers to it.
        lumoTextureImage copy(image);
        EXPECT_EQ(copy.getTexture(), name);
    }
    EXPECT_TRUE(glIsTexture(name));  // the last copy deletes it, not the first
    // An explicit delete frees the texture and resets the name to 0, so the second call below
    // finds nothing left to delete.
    image.deleteTexture();
    EXPECT_EQ(image.getTexture(), 0u);
    EXPECT_FALSE(glIsTexture(name));
    image.deleteTexture();
    EXPECT_EQ(image.getTexture(), 0u);
}

TEST_F(TextureImage, QuadDrawsItsImageWithTheInstanceAlpha)
{
    // One solid colour, so the row order of the loader plays no part in the result.
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 255));
    const std::string path = lumoTest::scratchDir() + "/blue.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));

    lumoTest::RenderTarget target(32, 32);
    target.bind();
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // Declared before the quad, which gets a plain pointer to the program; locals are destroyed in
    // reverse, so the program outlives the quad.
    std::unique_ptr<primTest::Program> program(primTest::objectProgram());
    lumoPrimitiveQuad quad;
    quad.setShaderProgram(program->get());
    quad.initialize();
    // The instance is red with alpha 0.6 and the picture is blue, so the expected pixel (0, 0, 1,
    // 0.6) takes its colour from the picture and its alpha from the instance.
    quad.addQuadsDefaultForAll(1, 0.5f, glm::vec4(1, 0, 0, 0.6f));
    quad.loadTextureImage(path);
    EXPECT_TRUE(quad.getStateTexImage());
    // The program has to be bound before the texture unit is set and the quad drawn, and is
    // released after the draw.
    ASSERT_TRUE(quad.bindProgram());
    quad.setFirstTextureUnit(0);
    quad.render(0);
    quad.releaseProgram();
    const std::vector<std::uint8_t> pixels = target.read();
    // Pixel (16, 16) of 32 x 32 begins at the centre of the target, well inside a quad of size
    // 0.5.
    EXPECT_TRUE(primTest::colourNear(primTest::rgbaAt(pixels, 32, 16, 16), glm::vec4(0, 0, 1, 0.6f)));

    // After deleting the image the quad can load one again.
    quad.deleteTextureImage();
    quad.loadTextureImage(path);
    EXPECT_NE(quad.getTextureImage(), nullptr);
    EXPECT_TRUE(quad.getStateTexImage());
}

namespace {

// Files for the shapes' image loaders, written at test time: two pictures
// that Qt reads and two paths that give it nothing.
struct ImageFiles
{
    std::string png;
    std::string bmp;
    std::string missing;
    std::string badBmp;
};

// Uses EXPECT_TRUE because gtest's fatal ASSERT macros cannot be used in a function that returns a
// value.
ImageFiles writeImageFiles()
{
    ImageFiles files;
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 255));
    files.png = lumoTest::scratchDir() + "/shape_blue.png";
    EXPECT_TRUE(picture.save(QString::fromStdString(files.png)));
    // 4 pixels wide against 2 for the PNG, so a test can tell from the texture's width which
    // picture was loaded.
    Bmp bmp;
    bmp.rows = {solidRow(4, 255, 0, 0), solidRow(4, 255, 0, 0)};  // blue
    files.bmp = writeFile("shape_blue.bmp", encode(bmp));
    files.missing = lumoTest::scratchDir() + "/shape_missing.png";
    // The signature is right but the remaining bytes are filler, so a check of the first two bytes
    // alone would not refuse this file.
    std::vector<unsigned char> bad(80, 'x');
    bad[0] = 'B';
    bad[1] = 'M';
    files.badBmp = writeFile("shape_bad.bmp", bad);
    return files;
}

// Shape needs a default constructor, loadTextureImage returning whether the picture was read, and
// getStateTexImage.
template <class Shape>
void checkImageState(const char* name, const ImageFiles& files)
{
    SCOPED_TRACE(name);
    const struct
    {
        const std::string* path;
        bool read;
    } cases[] = {{&files.png, true}, {&files.missing, false}, {&files.bmp, true}, {&files.badBmp, false}};
    // One shape takes all four files in turn, good and bad alternating, so state left over from
    // the previous load would show.
    Shape shape;
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.path);
        EXPECT_EQ(shape.loadTextureImage(*c.path), c.read);
        // Each load decides again: a failed one after a good one switches the image off.
        EXPECT_EQ(shape.getStateTexImage(), c.read);
    }
}

} // namespace

TEST_F(TextureImage, LoadReportsWhetherThePictureWasRead)
{
    const ImageFiles files = writeImageFiles();
    const struct
    {
        const std::string* path;
        bool read;
        // The width tells the outcomes apart on the GL side: 2 for the PNG, 4 for the BMP and 0
        // for a texture that got no picture.
        int width;
    } cases[] = {{&files.png, true, 2}, {&files.bmp, true, 4}, {&files.missing, false, 0}, {&files.badBmp, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.path);
        lumoTextureImage image;
        EXPECT_EQ(image.loadImage(*c.path), c.read);
        EXPECT_EQ(image.getWidth(), 0);  // nothing stored, whatever the result
        // Starts at -1 so that a width of 0 can only come from the query.
        int w = -1;
        int h = -1;
        textureRows(image.getTexture(), w, h);
        EXPECT_EQ(w, c.width);
    }
}

// The three classes must agree on the result of a load and on the switch; the name passed along
// marks the failing class in the trace.
TEST_F(TextureImage, QuadShapesSwitchTheirImageOnOnlyForAPictureRead)
{
    const ImageFiles files = writeImageFiles();
    checkImageState<lumoPrimitiveQuad>("quad", files);
    checkImageState<lumoPrimitiveRectangle>("rectangle", files);
    checkImageState<lumoPrimitiveQuadQVector>("quad on QVector", files);
}

TEST_F(TextureImage, QuadWithAFailedImageDrawsItsColour)
{
    const ImageFiles files = writeImageFiles();
    lumoTest::RenderTarget target(32, 32);
    target.bind();
    glDisable(GL_BLEND);
    std::unique_ptr<primTest::Program> program(primTest::objectProgram());
    lumoPrimitiveQuad quad;
    quad.setShaderProgram(program->get());
    quad.initialize();
    quad.addQuadsDefaultForAll(1, 0.5f, glm::vec4(1, 0, 0, 1));
    // Clears before each draw, so a quad that draws nothing gives transparent black instead of the
    // previous colour. It captures the target, the program's quad and its current image by
    // reference, so each call shows the latest load.
    auto drawCentre = [&] {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(quad.bindProgram());
        quad.setFirstTextureUnit(0);
        quad.render(0);
        quad.releaseProgram();
        return primTest::rgbaAt(target.read(), 32, 16, 16);
    };
    const struct
    {
        const std::string* path;
        // Red is the instance colour, blue the picture. The third case matters most: after a good
        // BMP, a bad file must bring red back instead of leaving the old picture in place.
        glm::vec4 colour;
    } cases[] = {{&files.missing, glm::vec4(1, 0, 0, 1)},
                 {&files.bmp, glm::vec4(0, 0, 1, 1)},
                 {&files.badBmp, glm::vec4(1, 0, 0, 1)},
                 {&files.png, glm::vec4(0, 0, 1, 1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.path);
        quad.loadTextureImage(*c.path);
        EXPECT_TRUE(primTest::colourNear(drawCentre(), c.colour));
    }
}
