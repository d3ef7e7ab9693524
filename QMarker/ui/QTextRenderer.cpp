#include "QMarker/ui/QTextRenderer.h"

#include "primitives/lumoInstanceBuffers.h"
#include "renderer/lumoShader.h"
#include "renderer/lumoShaderProgram.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>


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
    lumoTextRenderer::uploadCharacters(m_characterBuffer, m_characterLocation, item);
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
    return lumoTextRenderer::readResourceFile(name, length, "QTextRenderer");
}

GLuint QTextRenderer::loadBMPImage(const char* name)
{
    return lumoTextRenderer::loadBMPTexture(name, "QTextRenderer", false);
}
