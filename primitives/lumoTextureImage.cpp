/*
 * Turns picture files into a GL texture held through a shared pointer. One path lets Qt decode the
 * file; the other checks and unpacks a BMP by hand in decodeBMP, either straight into a texture or
 * into stored pixels that are uploaded later. Both end in makeTexture, which replaces the texture
 * for every copy of the object. Making or deleting a texture needs a current GL context.
 */
#include "primitives/lumoTextureImage.h"

#include <cstdint>
#include <cstring>
#include <iostream>

#include <QFile>
#include <QImage>
#include <QString>

namespace {

const size_t kBmpHeaderSize = 54;

// Assembles little-endian bytes one by one, so host byte order and alignment do not matter: 36 04
// 00 00 (hex) gives 0x436 = 1078. The casts come before the shifts because p[3] << 24 could
// overflow a signed int.
uint32_t readU32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t readU16(const unsigned char* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

} // namespace

// Runs when the last copy lets go of the shared pointer, so that release must also happen with the
// GL context current.
lumoTextureImage::Texture::~Texture()
{
    if (name != 0)
        glDeleteTextures(1, &name);
}

lumoTextureImage::lumoTextureImage() : m_texture(std::make_shared<Texture>()) {}

lumoTextureImage::~lumoTextureImage() = default;

lumoTextureImage::lumoTextureImage(const lumoTextureImage& other) = default;

lumoTextureImage& lumoTextureImage::operator=(const lumoTextureImage& other) = default;

GLuint lumoTextureImage::getTexture() const
{
    return m_texture->name;
}

void lumoTextureImage::deleteTexture()
{
    if (m_texture->name != 0) {
        glDeleteTextures(1, &m_texture->name);
        // The name lives in the shared struct, so all copies now see 0 and the destructor will not
        // delete it a second time.
        m_texture->name = 0;
    }
}

void lumoTextureImage::makeTexture(int width, int height, GLenum format, const void* data, int unpackAlignment)
{
    deleteTexture();
    glGenTextures(1, &m_texture->name);
    glBindTexture(GL_TEXTURE_2D, m_texture->name);
    // Unpack alignment is context-wide state; it is put back after the upload so that other
    // texture uploads are not affected.
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, format, GL_UNSIGNED_BYTE, data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Only level 0 is uploaded. GL's default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

bool lumoTextureImage::loadImage(const std::string& path)
{
    QImage image(QString::fromUtf8(path.c_str()));
    if (image.isNull()) {
        makeTexture(0, 0, GL_RGBA, nullptr, 4);
        return false;
    }
    // RGBA bytes, bottom row first.
    const QImage converted = image.convertToFormat(QImage::Format_RGBA8888).mirrored(false, true);
    // RGBA rows are 4 * width bytes, hence a multiple of 4, and match alignment 4 without padding.
    makeTexture(converted.width(), converted.height(), GL_RGBA, converted.constBits(), 4);
    return true;
}

unsigned char* lumoTextureImage::loadResourceFile(const std::string& name, size_t* size)
{
    QFile file(QString::fromUtf8(name.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        std::cerr << "loadResourceFile -> Unable to open file: '" << name << "'!" << std::endl;
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // decodeBMP relies on this check: it reads header fields up to byte 33 without testing the
    // length again.
    if (size_t(bytes.size()) <= kBmpHeaderSize) {
        std::cerr << "loadResourceFile -> Not a correct BMP file!" << std::endl;
        return nullptr;
    }
    unsigned char* buffer = new unsigned char[size_t(bytes.size())];
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    if (size)
        *size = size_t(bytes.size());
    return buffer;
}

bool lumoTextureImage::decodeBMP(const std::string& name, std::vector<unsigned char>& pixels, int& width,
                                 int& height)
{
    size_t fileSize = 0;
    unsigned char* file = loadResourceFile(name, &fileSize);
    if (!file)
        return false;
    // Takes over the raw buffer so that each return below frees it.
    std::unique_ptr<unsigned char[]> owner(file);

    const uint32_t rawWidth = readU32(file + 18);
    const int32_t rawHeight = int32_t(readU32(file + 22));
    const uint16_t bitsPerPixel = readU16(file + 28);
    const uint32_t compression = readU32(file + 30);
    const uint32_t dataOffset = readU32(file + 10);

    // Rows are padded to 4 bytes in the file; a negative height stores the
    // top row first. The pixel rows start where the header says (at 54 for
    // the usual 14 + 40 byte header).
    const uint64_t w = rawWidth;
    // Widened to 64 bits before negation, because the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    const uint64_t h = rawHeight < 0 ? uint64_t(-int64_t(rawHeight)) : uint64_t(rawHeight);
    // An offset that points inside the 54 header bytes is replaced by 54.
    const uint64_t start = dataOffset >= kBmpHeaderSize ? dataOffset : kBmpHeaderSize;
    const uint64_t rowBytes = w * 3;
    // Rounds up to a multiple of 4: a width of 3 gives 9 pixel bytes and a stride of 12. With
    // height 2 and start 54, the size test below needs 54 + 12 + 9 = 75 bytes.
    const uint64_t stride = (rowBytes + 3) & ~uint64_t(3);
    // The limits also keep the 64-bit products below from overflowing.
    const bool shapeOk = w > 0 && h > 0 && w <= 65536 && h <= 65536;
    // The last row needs only its own bytes, not its padding.
    const bool sizeOk = shapeOk && start + (h - 1) * stride + rowBytes <= fileSize;
    if (file[0] != 'B' || file[1] != 'M' || compression != 0 || bitsPerPixel != 24 || !sizeOk) {
        std::cerr << "loadBMPImage -> Not a correct BMP file!" << std::endl;
        return false;
    }

    pixels.assign(size_t(rowBytes * h), 0);
    for (uint64_t r = 0; r < h; ++r) {
        // Output row 0 is the top row. In a bottom-up file of 4 rows it is file row 3; the copy
        // drops the row padding.
        const uint64_t fileRow = rawHeight < 0 ? r : h - 1 - r;
        std::memcpy(pixels.data() + r * rowBytes, file + start + fileRow * stride, size_t(rowBytes));
    }
    width = int(w);
    height = int(h);
    return true;
}

bool lumoTextureImage::loadBMPImage(const std::string& name)
{
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
    if (!decodeBMP(name, pixels, width, height))
        return false;
    // The decoded rows are tightly packed, so alignment must be 1: at width 3, alignment 4 would
    // make GL step 12 bytes per row instead of 9.
    makeTexture(width, height, GL_BGR, pixels.data(), 1);
    return true;
}

unsigned char* lumoTextureImage::readBMPImage(const std::string& name)
{
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
    if (!decodeBMP(name, pixels, width, height))
        return nullptr;
    // Stored data changes only after a successful decode. The returned pointer belongs to this
    // object and goes stale when a later read replaces the pixels.
    m_data.swap(pixels);
    m_width = width;
    m_height = height;
    return m_data.data();
}

void lumoTextureImage::imageLoadedToTextureOGL()
{
    if (m_data.empty()) {
        std::cerr << "imageLoadedToTextureOGL -> Not loaded BMP file or is NULL!" << std::endl;
        return;
    }
    makeTexture(m_width, m_height, GL_BGR, m_data.data(), 1);
}
