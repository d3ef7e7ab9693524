/*
 * Draws screen-space text from a bitmap font, one GL point per byte of text. Items can be added
 * and laid out before initialize, since layout is plain arithmetic on the viewport size, but
 * render draws nothing until initialize has found a working program and font texture. Each item
 * keeps its place in pixels beside the normalised values that render sends as uniforms, so
 * setViewport can work the second out again from the first. One character buffer is refilled for
 * each item in turn. The BMP loader checks the header against the file length, flips the rows and
 * makes the texture.
 */
#include "renderer/lumoTextRenderer.h"

#include "renderer/lumoContext.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoShaderProgram.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <cstring>
#include <iostream>

namespace {

// Returns a new terminated array that the caller must delete[]. Null text gives an empty copy of
// length 0, and text over 65535 bytes is cut there so that its count fits the unsigned short.
// length + 1 is computed as an int, so 65535 does not wrap to 0.
char *copyText(const char *text, unsigned short &length)
{
    const size_t n = text ? std::strlen(text) : 0;
    length = static_cast<unsigned short>(n > 0xFFFF ? 0xFFFF : n);
    char *copy = new char[length + 1];
    if (length > 0)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Put together byte by byte, lowest first, so neither the alignment of p nor the byte order of the
// machine matters: 36 00 00 00 in hex gives 54.
std::uint32_t readU32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

std::uint16_t readU16(const unsigned char *p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The 14-byte file header and the 40-byte info header together.
const size_t kBmpHeaderSize = 54;

} // namespace

lumoTextRenderer::lumoTextRenderer() = default;

lumoTextRenderer::~lumoTextRenderer()
{
    for (lumoTextItem *item : m_items) {
        delete[] item->text;
        delete item;
    }
    // The program and the font texture are the share group's.
    if (m_vertexArray != 0)
        glDeleteVertexArrays(1, &m_vertexArray);
    if (m_characterBuffer != 0)
        glDeleteBuffers(1, &m_characterBuffer);
}

void lumoTextRenderer::initialize()
{
    // One program and one font texture for every text of every view; the
    // cell uniforms below are the same for all of them.
    m_program = lumoShareGroup::program(
        {{GL_VERTEX_SHADER, ":/text_vert"}, {GL_GEOMETRY_SHADER, ":/text_geom"}, {GL_FRAGMENT_SHADER, ":/text_frag"}});
    m_programId = m_program->getProgramId();

    // When the program does not bind, the font texture stays 0 and render returns at once. The
    // uniforms are set inside the bind because glUniform writes to the program in use; they stay
    // with the program, so render need not send them again.
    if (m_program->bind()) {
        glUniform2f(glGetUniformLocation(m_programId, "CellSize"), 0.0625f, 0.13020833f);
        glUniform2f(glGetUniformLocation(m_programId, "CellOffset"), 0.001953125f, 0.001953125f);
        glUniform1i(glGetUniformLocation(m_programId, "Sampler"), 0);

        m_fontTexture = lumoShareGroup::texture(":/text_bmp", [this] { return loadBMPImage(":/text_bmp"); });
        // The test on the vertex array keeps a second initialize from making another one.
        if (m_fontTexture != 0 && m_vertexArray == 0) {
            glGenVertexArrays(1, &m_vertexArray);
            glBindVertexArray(m_vertexArray);
            m_textColorLocation = glGetUniformLocation(m_programId, "TextColor");
            m_renderSizeLocation = glGetUniformLocation(m_programId, "RenderSize");
            m_renderOriginLocation = glGetUniformLocation(m_programId, "RenderOrigin");
            m_characterLocation = glGetAttribLocation(m_programId, "Character");
            glBindVertexArray(0);
        }
        m_program->release();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void lumoTextRenderer::setViewport(unsigned short width, unsigned short height)
{
    m_viewportWidth = width;
    m_viewportHeight = height;
    // A zero side gives a zero factor instead of a division by zero; the items then shrink to
    // nothing at that edge until a real size arrives.
    m_inverseWidth = width ? 1.0f / width : 0.0f;
    m_inverseHeight = height ? 1.0f / height : 0.0f;
    updateLayout();
}

// Sets the size for items added from now on; those already there keep their own.
void lumoTextRenderer::setFontSize(unsigned short height, unsigned short width)
{
    m_charHeight = height;
    m_charWidth = width;
}

void lumoTextRenderer::addText(const char *text)
{
    auto *item = new lumoTextItem();
    item->text = copyText(text, item->length);
    m_items.push_back(item);
    // Index -1 is the item just pushed. This also gives it an origin, for row 0 and column 0.
    setTextSize(m_charHeight, m_charWidth, -1);
}

lumoTextItem *lumoTextRenderer::getTextItem(int index) const
{
    if (index < 0)
        return m_items.empty() ? nullptr : m_items.back();
    if (static_cast<size_t>(index) >= m_items.size())
        return nullptr;
    return m_items[static_cast<size_t>(index)];
}

void lumoTextRenderer::setText(const char *text, int index)
{
    lumoTextItem *item = getTextItem(index);
    if (!item)
        return;
    // The old array goes only after the copy is made, so text may point into the item's own
    // characters.
    char *old = item->text;
    item->text = copyText(text, item->length);
    delete[] old;
    // The column of a right-aligned item depends on its length, which may have changed.
    if (item->rightAligned)
        alignRight(index, item->margin);
}

void lumoTextRenderer::setColor(float red, float green, float blue, float alpha, int index)
{
    lumoTextItem *item = getTextItem(index);
    if (!item)
        return;
    item->color[0] = red;
    item->color[1] = green;
    item->color[2] = blue;
    item->color[3] = alpha;
}

// Pixels become the -1 to 1 range, with y turned over because rows count downwards. In a 200 x 100
// viewport, a 10 x 20 character at column 20, row 10 gets x = (5 + 20) * 0.01 - 1 = -0.75 and y =
// 1 - (10 + 10) * 0.02 = 0.6.
void lumoTextRenderer::updateOrigin(lumoTextItem &item)
{
    item.renderOrigin[0] = (item.charWidth * 0.5f + item.column) * (2.0f * m_inverseWidth) - 1.0f;
    item.renderOrigin[1] = 1.0f - (item.charHeight * 0.5f + item.row) * (2.0f * m_inverseHeight);
}

void lumoTextRenderer::setPosition(unsigned short row, unsigned short column, int index)
{
    lumoTextItem *item = getTextItem(index);
    if (!item)
        return;
    item->row = row;
    item->column = column;
    updateOrigin(*item);
}

void lumoTextRenderer::setTextSize(unsigned short height, unsigned short width, int index)
{
    lumoTextItem *item = getTextItem(index);
    if (!item)
        return;
    item->charHeight = height;
    item->charWidth = width;
    // The normalised range is 2 wide, so width / viewport width is already the half-size: 10
    // pixels of 200 give 0.05, half of 0.1.
    item->renderSize[0] = width * m_inverseWidth;
    item->renderSize[1] = height * m_inverseHeight;
    updateOrigin(*item);
}

// Counts the column back from the right edge: 5 characters of 10 pixels with a margin of 20 in an
// 800-pixel viewport start at 730. The flag and margin are kept so that setText and updateLayout
// can align again; setPosition does not clear them.
void lumoTextRenderer::alignRight(int index, unsigned short margin)
{
    lumoTextItem *item = getTextItem(index);
    if (!item)
        return;
    item->rightAligned = true;
    item->margin = margin;
    const unsigned short column =
        static_cast<unsigned short>(m_viewportWidth - item->length * item->charWidth - margin);
    setPosition(item->row, column, index);
}

void lumoTextRenderer::removeText(int index)
{
    lumoTextItem *item = getTextItem(index);
    if (!item)
        return;
    // getTextItem has already checked the index, so the iterator is valid. Items after the removed
    // one move down by one index.
    m_items.erase(index < 0 ? m_items.end() - 1 : m_items.begin() + index);
    delete[] item->text;
    delete item;
}

void lumoTextRenderer::removeAll()
{
    for (lumoTextItem *item : m_items) {
        delete[] item->text;
        delete item;
    }
    m_items.clear();
    m_items.shrink_to_fit();
}

void lumoTextRenderer::updateLayout()
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        lumoTextItem *item = m_items[i];
        // The size passed in is the item's own; the call is made to recompute its normalised size
        // and origin from the new viewport factors.
        setTextSize(item->charHeight, item->charWidth, static_cast<int>(i));
        if (item->rightAligned)
            alignRight(static_cast<int>(i), item->margin);
    }
}

void lumoTextRenderer::uploadCharacters(const lumoTextItem &item)
{
    uploadCharacters(m_characterBuffer, m_characterLocation, item);
}

void lumoTextRenderer::uploadCharacters(GLuint &buffer, GLint location, const lumoTextItem &item)
{
    if (buffer == 0) {
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, item.length, item.text, GL_DYNAMIC_DRAW);
        if (location >= 0) {
            glEnableVertexAttribArray(static_cast<GLuint>(location));
            // The integer form hands the shader the byte value itself, not a float. The vertex
            // array remembers this buffer, so later calls only refill it.
            glVertexAttribIPointer(static_cast<GLuint>(location), 1, GL_UNSIGNED_BYTE, 0, nullptr);
        }
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // New storage on each call, so an item may be longer or shorter than the one before.
    glBufferData(GL_ARRAY_BUFFER, item.length, item.text, GL_DYNAMIC_DRAW);
}

void lumoTextRenderer::render()
{
    if (m_fontTexture == 0 || !m_program)
        return;
    glBindVertexArray(m_vertexArray);
    if (!m_program->bind()) {
        glBindVertexArray(0);
        return;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_fontTexture);
    for (const lumoTextItem *item : m_items) {
        uploadCharacters(*item);
        glUniform2fv(m_renderOriginLocation, 1, item->renderOrigin);
        glUniform4fv(m_textColorLocation, 1, item->color);
        glUniform2fv(m_renderSizeLocation, 1, item->renderSize);
        if (item->length > 0)
            glDrawArrays(GL_POINTS, 0, item->length);
    }
    m_program->release();
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
}

unsigned char *lumoTextRenderer::loadResourceFile(const char *name, size_t *length)
{
    return readResourceFile(name, length, "lumoTextRenderer");
}

GLuint lumoTextRenderer::loadBMPImage(const char *name)
{
    return loadBMPTexture(name, "lumoTextRenderer", true);
}

// Meant for bitmaps: a file of 54 bytes or fewer is refused. length is cleared first, so it reads
// 0 on either failure.
unsigned char *lumoTextRenderer::readResourceFile(const char *name, size_t *length, const char *caller)
{
    if (length)
        *length = 0;
    QFile file(QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly)) {
        std::cerr << caller << "::loadResourceFile -> Unable to open file: '" << name << "'!" << std::endl;
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    if (static_cast<size_t>(bytes.size()) <= kBmpHeaderSize) {
        std::cerr << caller << "::loadResourceFile -> Not a correct BMP file!" << std::endl;
        return nullptr;
    }
    auto *data = new unsigned char[static_cast<size_t>(bytes.size())];
    std::memcpy(data, bytes.constData(), static_cast<size_t>(bytes.size()));
    if (length)
        *length = static_cast<size_t>(bytes.size());
    return data;
}

GLuint lumoTextRenderer::loadBMPTexture(const char *name, const char *caller, bool checkInfoHeader)
{
    std::cout << "Reading image " << name << std::endl;
    size_t length = 0;
    unsigned char *file = readResourceFile(name, &length, caller);
    if (!file)
        return 0;

    // Only bottom-up, 24-bit, uncompressed bitmaps whose pixel rows (padded
    // to 4 bytes) lie wholly inside the file. The picture's top row becomes
    // texture row 0.
    bool valid = length > kBmpHeaderSize && file[0] == 'B' && file[1] == 'M';
    std::uint32_t offset = 0, headerSize = 0;
    std::int32_t width = 0, height = 0;
    std::uint64_t stride = 0;
    // The fields read here end at byte 34, which the length test above has shown to be inside the
    // file.
    if (valid) {
        offset = readU32(file + 10);
        headerSize = readU32(file + 14);
        width = static_cast<std::int32_t>(readU32(file + 18));
        height = static_cast<std::int32_t>(readU32(file + 22));
        const std::uint16_t planes = readU16(file + 26);
        const std::uint16_t bitsPerPixel = readU16(file + 28);
        const std::uint32_t compression = readU32(file + 30);
        valid = bitsPerPixel == 24 && compression == 0 && width > 0 && height > 0 && width <= 16384 &&
                height <= 16384 && offset >= kBmpHeaderSize;
        if (checkInfoHeader)
            valid = valid && headerSize >= 40 && planes == 1 && offset >= 14 + headerSize;
        // Rounds the row up to a multiple of 4: 5 pixels take 15 bytes, and 18 with its low two
        // bits cleared is 16. The end of the pixels is then summed in 64 bits, so a large offset
        // cannot wrap below length.
        stride = (std::uint64_t(width) * 3 + 3) & ~std::uint64_t(3);
        valid = valid && std::uint64_t(offset) + stride * std::uint64_t(height) <= length;
    }
    if (!valid) {
        std::cerr << caller << "::loadBMPImage -> Not a correct BMP file!" << std::endl;
        delete[] file;
        return 0;
    }

    const size_t rowBytes = size_t(width) * 3;
    auto *pixels = new unsigned char[rowBytes * size_t(height)];
    for (std::int32_t i = 0; i < height; ++i) {
        // For a height of 3, i = 0 reads stored row 2. The source steps by the padded stride and
        // the target by rowBytes, which drops the padding.
        const unsigned char *source = file + offset + stride * std::uint64_t(height - 1 - i);
        std::memcpy(pixels + rowBytes * size_t(i), source, rowBytes);
    }

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // The rows are now packed, so with an alignment of 4 GL would take a 15-byte row for 16 and
    // read askew. The caller's setting is put back after the copy.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_BGR, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    delete[] file;
    delete[] pixels;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    return texture;
}
