#include "QMarker/ui/QTextRenderer.h"

#include "primitives/lumoInstanceBuffers.h"
#include "renderer/lumoShader.h"
#include "renderer/lumoShaderProgram.h"

#include <QByteArray>
#include <QFile>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstdint>
#include <cstring>
#include <iostream>

namespace {

const std::size_t kBmpHeaderSize = 54;

std::uint32_t readU32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
           | (std::uint32_t(p[3]) << 24);
}

std::uint16_t readU16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

QTextRenderer::QTextRenderer()
    : m_programId(0),
      m_vertexArray(0),
      m_characterBuffer(0),
      m_fontTexture(0),
      m_renderSizeLocation(-1),
      m_renderOriginLocation(-1),
      m_characterLocation(-1),
      m_textColorLocation(-1),
      m_program(nullptr),
      m_layout(),
      m_projectionMatrix(1.0f),
      m_modelViewMatrix(1.0f),
      m_orientationMatrix(1.0f),
      m_depthTexture(0),
      m_depthTextureBack(0),
      m_depthTextureOn(false),
      m_depthTextureBackOn(false)
{
    m_layout.setViewport(4, 4);
}

QTextRenderer::~QTextRenderer()
{
    if (m_program) {
        m_program->destroy();
        delete m_program;
    }
    if (m_vertexArray != 0)
        glDeleteVertexArrays(1, &m_vertexArray);
    if (m_characterBuffer != 0)
        glDeleteBuffers(1, &m_characterBuffer);
    if (m_fontTexture != 0)
        glDeleteTextures(1, &m_fontTexture);
}

void QTextRenderer::initialize()
{
    lumoShader vertex;
    lumoShader geometry;
    lumoShader fragment;
    const GLuint vertexId = vertex.loadShader(GL_VERTEX_SHADER, ":/primitive_text_vert");
    const GLuint geometryId = geometry.loadShader(GL_GEOMETRY_SHADER, ":/primitive_text_geom");
    const GLuint fragmentId = fragment.loadShader(GL_FRAGMENT_SHADER, ":/primitive_text_frag");

    if (m_program) {
        m_program->destroy();
        delete m_program;
    }
    m_program = new lumoShaderProgram();
    m_program->create();
    m_program->attachShader(vertexId);
    m_program->attachShader(geometryId);
    m_program->attachShader(fragmentId);
    m_program->link();
    m_programId = m_program->getProgramId();
    // The program keeps the shaders it links.
    glDeleteShader(vertexId);
    glDeleteShader(geometryId);
    glDeleteShader(fragmentId);

    if (!m_program->bind())
        return;
    glUniform2f(glGetUniformLocation(m_programId, "CellSize"), 1.0f / 16.0f, 25.0f / 192.0f);
    glUniform2f(glGetUniformLocation(m_programId, "CellOffset"), 1.0f / 512.0f, 1.0f / 512.0f);

    m_fontTexture = loadBMPImage(":/text_bmp");
    if (m_fontTexture != 0) {
        glGenVertexArrays(1, &m_vertexArray);
        glBindVertexArray(m_vertexArray);
        m_textColorLocation = glGetUniformLocation(m_programId, "TextColor");
        m_renderSizeLocation = glGetUniformLocation(m_programId, "RenderSize");
        m_renderOriginLocation = glGetUniformLocation(m_programId, "RenderOrigin");
        m_characterLocation = glGetAttribLocation(m_programId, "Character");
        glBindVertexArray(0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    m_program->release();
}

void QTextRenderer::setViewport(unsigned short width, unsigned short height)
{
    m_layout.setViewport(width, height);
}

void QTextRenderer::setFontSize(unsigned short height, unsigned short width)
{
    m_layout.setFontSize(height, width);
}

void QTextRenderer::addText(const char* text)
{
    m_layout.addText(text);
    m_translations.append(glm::mat4(1.0f));
    m_scales.append(glm::mat4(1.0f));
    m_offsets.append(glm::mat4(1.0f));
}

void QTextRenderer::setText(const char* text, int index)
{
    m_layout.setText(text, index);
}

void QTextRenderer::removeText(int index)
{
    if (index < 0 || index >= getTextCount())
        return;
    m_layout.removeText(index);
    m_translations.removeAt(index);
    m_scales.removeAt(index);
    m_offsets.removeAt(index);
}

void QTextRenderer::removeAll()
{
    while (getTextCount() > 0)
        m_layout.removeText(0);
    m_translations.clear();
    m_scales.clear();
    m_offsets.clear();
}

void QTextRenderer::setColor(float r, float g, float b, float a, int index)
{
    m_layout.setColor(r, g, b, a, index);
}

void QTextRenderer::setAlpha(float a, int index)
{
    if (lumoTextItem* item = m_layout.getTextItem(index))
        item->color[3] = a;
}

glm::vec4 QTextRenderer::getColor(int index) const
{
    const lumoTextItem* item = m_layout.getTextItem(index);
    if (!item)
        return glm::vec4(0.0f);
    return glm::vec4(item->color[0], item->color[1], item->color[2], item->color[3]);
}

void QTextRenderer::setPosition(unsigned short row, unsigned short column, int index)
{
    m_layout.setPosition(row, column, index);
}

void QTextRenderer::alignRight(int index, unsigned short margin)
{
    m_layout.alignRight(index, margin);
}

bool QTextRenderer::matrixIndexValid(int index) const
{
    return lumoIndexValidSigned(index, m_translations.size());
}

void QTextRenderer::setTranslation(int index, const glm::vec3& v)
{
    if (matrixIndexValid(index))
        m_translations[index] = glm::translate(glm::mat4(1.0f), v);
}

void QTextRenderer::setScale(int index, const glm::vec3& v)
{
    if (matrixIndexValid(index))
        m_scales[index] = glm::scale(glm::mat4(1.0f), v);
}

void QTextRenderer::setOffset(int index, const glm::vec3& v)
{
    if (matrixIndexValid(index))
        m_offsets[index] = glm::translate(glm::mat4(1.0f), v);
}

void QTextRenderer::setTranslationLast(const glm::vec3& v)
{
    if (!m_translations.isEmpty())
        setTranslation(m_translations.size() - 1, v);
}

void QTextRenderer::setScaleLast(const glm::vec3& v)
{
    if (!m_scales.isEmpty())
        setScale(m_scales.size() - 1, v);
}

void QTextRenderer::setOffsetLast(const glm::vec3& v)
{
    if (!m_offsets.isEmpty())
        setOffset(m_offsets.size() - 1, v);
}

void QTextRenderer::setScaleAll(const glm::vec3& v)
{
    const glm::mat4 m = glm::scale(glm::mat4(1.0f), v);
    for (glm::mat4& s : m_scales)
        s = m;
}

void QTextRenderer::setTranslationAll(const glm::vec3& v)
{
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), v);
    for (glm::mat4& t : m_translations)
        t = m;
}

void QTextRenderer::setOffsetAll(const glm::vec3& v)
{
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), v);
    for (glm::mat4& o : m_offsets)
        o = m;
}

glm::mat4 QTextRenderer::getTranslation(int index) const
{
    return index >= 0 && index < m_translations.size() ? m_translations[index] : glm::mat4(1.0f);
}

glm::mat4 QTextRenderer::getScale(int index) const
{
    return index >= 0 && index < m_scales.size() ? m_scales[index] : glm::mat4(1.0f);
}

glm::mat4 QTextRenderer::getOffset(int index) const
{
    return index >= 0 && index < m_offsets.size() ? m_offsets[index] : glm::mat4(1.0f);
}

glm::mat4 QTextRenderer::getItemMVP(int index) const
{
    return m_projectionMatrix * m_modelViewMatrix * getTranslation(index) * m_orientationMatrix
           * getScale(index) * getOffset(index);
}

void QTextRenderer::setDepthTexture(GLuint texture)
{
    if (texture != 0) {
        m_depthTexture = texture;
        m_depthTextureOn = true;
    }
}

void QTextRenderer::setDepthTextureBack(GLuint texture)
{
    if (texture != 0) {
        m_depthTextureBack = texture;
        m_depthTextureBackOn = true;
    }
}

void QTextRenderer::uploadCharacters(const lumoTextItem& item)
{
    if (m_characterBuffer == 0) {
        glGenBuffers(1, &m_characterBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, m_characterBuffer);
        glBufferData(GL_ARRAY_BUFFER, item.length, item.text, GL_DYNAMIC_DRAW);
        if (m_characterLocation >= 0) {
            glEnableVertexAttribArray(static_cast<GLuint>(m_characterLocation));
            glVertexAttribIPointer(static_cast<GLuint>(m_characterLocation), 1, GL_UNSIGNED_BYTE, 0, nullptr);
        }
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, m_characterBuffer);
    glBufferData(GL_ARRAY_BUFFER, item.length, item.text, GL_DYNAMIC_DRAW);
}

void QTextRenderer::render()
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
    glUniform1i(glGetUniformLocation(m_programId, "Sampler"), 0);
    glUniform1i(glGetUniformLocation(m_programId, "StateDepthTex"), m_depthTextureOn ? 1 : 0);
    glUniform1i(glGetUniformLocation(m_programId, "StateDepthTexBack"), m_depthTextureBackOn ? 1 : 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_depthTexture);
    glUniform1i(glGetUniformLocation(m_programId, "DepthTex"), 1);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, m_depthTextureBack);
    glUniform1i(glGetUniformLocation(m_programId, "DepthTexBack"), 2);
    glActiveTexture(GL_TEXTURE0);

    const int count = getTextCount();
    for (int i = 0; i < count; ++i) {
        const lumoTextItem* item = m_layout.getTextItem(i);
        uploadCharacters(*item);
        glUniform2fv(m_renderOriginLocation, 1, item->renderOrigin);
        glUniform4fv(m_textColorLocation, 1, item->color);
        glUniform2fv(m_renderSizeLocation, 1, item->renderSize);
        const glm::mat4 mvp = getItemMVP(i);
        glUniformMatrix4fv(glGetUniformLocation(m_programId, "MVP"), 1, GL_FALSE, glm::value_ptr(mvp));
        if (item->length > 0)
            glDrawArrays(GL_POINTS, 0, item->length);
    }

    m_program->release();
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
}

unsigned char* QTextRenderer::loadResourceFile(const char* name, std::size_t* length)
{
    if (length)
        *length = 0;
    QFile file(QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly)) {
        std::cerr << "QTextRenderer::loadResourceFile -> Unable to open file: '" << name << "'!" << std::endl;
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    if (static_cast<std::size_t>(bytes.size()) <= kBmpHeaderSize) {
        std::cerr << "QTextRenderer::loadResourceFile -> Not a correct BMP file!" << std::endl;
        return nullptr;
    }
    unsigned char* data = new unsigned char[static_cast<std::size_t>(bytes.size())];
    std::memcpy(data, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (length)
        *length = static_cast<std::size_t>(bytes.size());
    return data;
}

GLuint QTextRenderer::loadBMPImage(const char* name)
{
    std::cout << "Reading image " << name << std::endl;
    std::size_t length = 0;
    unsigned char* file = loadResourceFile(name, &length);
    if (!file)
        return 0;

    // Bottom-up, 24-bit, uncompressed bitmaps whose pixel rows (padded to
    // 4 bytes) lie wholly inside the file.
    bool valid = length > kBmpHeaderSize && file[0] == 'B' && file[1] == 'M';
    std::uint32_t offset = 0;
    std::int32_t width = 0, height = 0;
    std::uint64_t stride = 0;
    if (valid) {
        offset = readU32(file + 10);
        width = static_cast<std::int32_t>(readU32(file + 18));
        height = static_cast<std::int32_t>(readU32(file + 22));
        const std::uint16_t bitsPerPixel = readU16(file + 28);
        const std::uint32_t compression = readU32(file + 30);
        valid = bitsPerPixel == 24 && compression == 0 && width > 0 && height > 0 && width <= 16384
                && height <= 16384 && offset >= kBmpHeaderSize;
        stride = (std::uint64_t(width) * 3 + 3) & ~std::uint64_t(3);
        valid = valid && std::uint64_t(offset) + stride * std::uint64_t(height) <= length;
    }
    if (!valid) {
        std::cerr << "QTextRenderer::loadBMPImage -> Not a correct BMP file!" << std::endl;
        delete[] file;
        return 0;
    }

    // The picture's top row becomes texture row 0.
    const std::size_t rowBytes = std::size_t(width) * 3;
    unsigned char* pixels = new unsigned char[rowBytes * std::size_t(height)];
    for (std::int32_t i = 0; i < height; ++i) {
        const unsigned char* source = file + offset + stride * std::uint64_t(height - 1 - i);
        std::memcpy(pixels + rowBytes * std::size_t(i), source, rowBytes);
    }

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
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
