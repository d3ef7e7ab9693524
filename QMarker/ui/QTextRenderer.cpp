/*
 * Draws text labels in a 3D scene by sending one GL point per character through a program with a
 * geometry stage. The texts and cell layout live in m_layout, and three matrix lists run parallel
 * to it, so one index means the same label in each of them. Text changes only set a dirty flag,
 * and the next render() rebuilds the character buffer, whereas matrices and colours are sent
 * afresh with each draw. initialize() has to succeed with the GL context current first; until a
 * font texture exists, render() and releaseBuffers() return at once.
 */
#include "QMarker/ui/QTextRenderer.h"

#include "primitives/lumoInstanceBuffers.h"
#include "renderer/lumoContext.h"
#include "renderer/lumoShaderProgram.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstddef>

namespace {

// One character of a label in the vertex buffer.
struct LabelCharacter
{
    // Index in the whole label list, not within one draw; drawLabels() passes the first label of
    // its run as FirstLabel so that the two can be related.
    GLint label;
    GLushort index;
    GLubyte code;
    GLubyte unused;
};
// The size doubles as the vertex stride: 4 + 2 + 1 + 1 = 8 bytes, the last byte being explicit
// padding.
static_assert(sizeof(LabelCharacter) == 8, "packed vertex");

// Texels per label in the buffer texture: the four columns of its matrix,
// its colour, and its character half-size and first cell centre.
constexpr int kTexelsPerLabel = 6;
// 6 texels of 16 bytes each, so 96 bytes per label.
constexpr GLsizeiptr kTexelsPerLabelBytes = kTexelsPerLabel * GLsizeiptr(sizeof(glm::vec4));

} // namespace

QTextRenderer::QTextRenderer()
    : m_programId(0),
      m_vertexArray(0),
      m_characterBuffer(0),
      m_fontTexture(0),
      m_characterLocation(-1),
      m_indexLocation(-1),
      m_labelLocation(-1),
      m_firstLabelLocation(-1),
      m_program(nullptr),
      m_labelData(),
      m_labelUpload(),
      m_firstCharacter(),
      m_characterBytes(0),
      m_charactersDirty(true),
      m_maxBufferTexels(65536),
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

// The program and the font are the share group's (every marker set of every
// view uses the same, the font also the views' overlay text); the vertex
// array and the buffers are this renderer's.
QTextRenderer::~QTextRenderer()
{
    // A name is still 0 when initialize() or the first upload never ran, so there is nothing to
    // delete; otherwise the context must be current here.
    if (m_vertexArray != 0)
        glDeleteVertexArrays(1, &m_vertexArray);
    if (m_characterBuffer != 0)
        glDeleteBuffers(1, &m_characterBuffer);
    m_labelData.destroy();
}

void QTextRenderer::initialize()
{
    m_program = lumoShareGroup::program({{GL_VERTEX_SHADER, ":/primitive_text_vert"},
                                         {GL_GEOMETRY_SHADER, ":/primitive_text_geom"},
                                         {GL_FRAGMENT_SHADER, ":/primitive_text_frag"}});
    m_programId = m_program->getProgramId();

    // Returning here on a first call leaves m_fontTexture at 0, which is what keeps render() from
    // drawing.
    if (!m_program->bind())
        return;
    m_fontTexture = lumoShareGroup::texture(":/text_bmp", [this] { return loadBMPImage(":/text_bmp"); });
    if (m_fontTexture != 0) {
        glGenVertexArrays(1, &m_vertexArray);
        glBindVertexArray(m_vertexArray);
        // A location is -1 when the linked program has no such active attribute;
        // uploadCharacters() skips those.
        m_characterLocation = glGetAttribLocation(m_programId, "Character");
        m_indexLocation = glGetAttribLocation(m_programId, "Index");
        m_labelLocation = glGetAttribLocation(m_programId, "Label");
        m_firstLabelLocation = glGetUniformLocation(m_programId, "FirstLabel");
        glBindVertexArray(0);
        m_labelData.destroy();
        m_labelData.create(m_programId, "Labels", 0);
        lumoInstanceBufferTexture::resetBinding();
        // Replaces the constructor's 65536, the least a GL implementation may offer; render()
        // derives its labels per draw from it.
        glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &m_maxBufferTexels);
        // The new vertex array has no attribute pointers yet, so the characters must be uploaded
        // before the next draw even if no text has changed.
        m_charactersDirty = true;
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
    m_charactersDirty = true;
    m_layout.addText(text);
    // One identity matrix goes into each list for each new text, which keeps the lists as long as
    // the layout's items.
    m_translations.append(glm::mat4(1.0f));
    m_scales.append(glm::mat4(1.0f));
    m_offsets.append(glm::mat4(1.0f));
}

void QTextRenderer::setText(const char* text, int index)
{
    // A new length shifts the start of every later label, so the whole character buffer is
    // rebuilt. The matrices stay, since the label keeps its index.
    m_charactersDirty = true;
    m_layout.setText(text, index);
}

void QTextRenderer::removeText(int index)
{
    // QList::removeAt needs an index in range and the lists must shrink in step with the layout,
    // so -1, which item lookups take as the last item, is turned away.
    if (index < 0 || index >= getTextCount())
        return;
    m_charactersDirty = true;
    m_layout.removeText(index);
    m_translations.removeAt(index);
    m_scales.removeAt(index);
    m_offsets.removeAt(index);
}

void QTextRenderer::removeAll()
{
    m_charactersDirty = true;
    m_layout.removeAll();
    m_translations.clear();
    m_scales.clear();
    m_offsets.clear();
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // The dirty flag set above makes render() refill m_firstCharacter before it is indexed again.
    std::vector<glm::vec4>().swap(m_labelUpload);
    std::vector<GLint>().swap(m_firstCharacter);
}

void QTextRenderer::releaseBuffers()
{
    // Without a font texture the vertex array was not created either.
    if (m_fontTexture == 0)
        return;
    if (m_labelData.exists()) {
        m_labelData.resize(GLsizeiptr(getTextCount()) * kTexelsPerLabelBytes);
        lumoInstanceBufferTexture::resetBinding();
    }
    // The attribute pointers set by uploadCharacters() are recorded in the bound vertex array, so
    // it must be bound first.
    glBindVertexArray(m_vertexArray);
    uploadCharacters();
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

std::size_t QTextRenderer::heldBytes() const
{
    std::size_t bytes = 0;
    for (int i = 0; i < getTextCount(); ++i)
        bytes += sizeof(lumoTextItem) + m_layout.getTextItem(i)->length;
    bytes += (std::size_t(m_translations.size()) + m_scales.size() + m_offsets.size()) * sizeof(glm::mat4);
    // Counted by capacity, since a vector keeps its memory after a smaller draw.
    bytes += m_labelUpload.capacity() * sizeof(glm::vec4) + m_firstCharacter.capacity() * sizeof(GLint);
    return bytes + std::size_t(m_labelData.bytes()) + m_characterBytes;
}

void QTextRenderer::setColor(float r, float g, float b, float a, int index)
{
    m_layout.setColor(r, g, b, a, index);
}

void QTextRenderer::setAlpha(float a, int index)
{
    // The character buffer is not marked dirty, because colour travels with the per-label data of
    // each draw.
    if (lumoTextItem* item = m_layout.getTextItem(index))
        item->color[3] = a;
}

glm::vec4 QTextRenderer::getColor(int index) const
{
    const lumoTextItem* item = m_layout.getTextItem(index);
    // An index that finds no item gives transparent black, not the white of getDefaultColor().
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
    // Testing against one list serves all three, as they are equally long. Here a negative index
    // does not stand for the last label.
    return lumoIndexValidSigned(index, m_translations.size());
}

void QTextRenderer::setTranslation(int index, const glm::vec3& v)
{
    // Built from the identity, so a call replaces the earlier translation and does not add to it;
    // scale and offset work the same way.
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
    // With an empty list the index would be -1 and the setter would report it as out of range.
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
    // Reaches only the labels present now; one added later starts with the identity.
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
    // Unlike the setters, the getters answer a bad index silently, with the identity.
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
    // Matrices act from right to left, so the offset is itself scaled: an offset of 2 under a
    // scale of 3 moves the text by 6. The orientation comes before the translation, so it turns
    // each label about its own anchor. drawLabels() computes the same product and must be kept in
    // step.
    return m_projectionMatrix * m_modelViewMatrix * getTranslation(index) * m_orientationMatrix
           * getScale(index) * getOffset(index);
}

void QTextRenderer::setDepthTexture(GLuint texture)
{
    // Zero is ignored and leaves the previous texture and state in place;
    // enableDepthTexture(false) is the way to switch the test off. A non-zero name also switches
    // it on.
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

// The caller must have the vertex array bound. For the texts "AB", "" and "C" the starts become 0,
// 2, 2, 3, so label i owns the characters from first[i] up to first[i + 1].
void QTextRenderer::uploadCharacters()
{
    const int count = getTextCount();
    std::vector<LabelCharacter> characters;
    // No labels hold no list (draws need count + 1 entries only for count > 0).
    std::vector<GLint> first;
    if (count > 0) {
        first.reserve(static_cast<std::size_t>(count) + 1);
        first.push_back(0);
    }
    for (int i = 0; i < count; ++i) {
        const lumoTextItem* item = m_layout.getTextItem(i);
        // The cast keeps bytes above 127 as 128 to 255 instead of negative values.
        for (unsigned short k = 0; k < item->length; ++k)
            characters.push_back({i, k, static_cast<GLubyte>(item->text[k]), 0});
        first.push_back(static_cast<GLint>(characters.size()));
    }
    m_firstCharacter.swap(first);
    if (m_characterBuffer == 0)
        glGenBuffers(1, &m_characterBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_characterBuffer);
    m_characterBytes = characters.size() * sizeof(LabelCharacter);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_characterBytes),
                 characters.empty() ? nullptr : characters.data(), GL_STATIC_DRAW);
    const GLsizei stride = sizeof(LabelCharacter);
    const struct {
        GLint location;
        GLenum type;
        std::size_t offset;
    } attributes[] = {{m_labelLocation, GL_INT, offsetof(LabelCharacter, label)},
                      {m_indexLocation, GL_UNSIGNED_SHORT, offsetof(LabelCharacter, index)},
                      {m_characterLocation, GL_UNSIGNED_BYTE, offsetof(LabelCharacter, code)}};
    for (const auto& a : attributes) {
        // Cast to unsigned, -1 would become a huge index that GL rejects.
        if (a.location < 0)
            continue;
        glEnableVertexAttribArray(static_cast<GLuint>(a.location));
        glVertexAttribIPointer(static_cast<GLuint>(a.location), 1, a.type, stride,
                               reinterpret_cast<const void*>(a.offset));
    }
    m_charactersDirty = false;
}

void QTextRenderer::drawLabels(int first, int end)
{
    // Needs m_firstCharacter to be current. Its extra last entry makes end == count a valid index.
    // A run of empty texts has no characters and is not drawn.
    const GLint characters = m_firstCharacter[static_cast<std::size_t>(end)] -
                             m_firstCharacter[static_cast<std::size_t>(first)];
    if (characters <= 0)
        return;
    // Holds this run only, from texel 0 on: labels 10 and 11 take 12 texels, with label 10 at the
    // start, hence FirstLabel = 10 below.
    m_labelUpload.resize(static_cast<std::size_t>(end - first) * kTexelsPerLabel);
    glm::vec4* out = m_labelUpload.data();
    const glm::mat4 outer = m_projectionMatrix * m_modelViewMatrix;
    for (int i = first; i < end; ++i) {
        const lumoTextItem* item = m_layout.getTextItem(i);
        const glm::mat4 mvp = outer * getTranslation(i) * m_orientationMatrix * getScale(i) * getOffset(i);
        // glm indexes a matrix by column, so each texel receives one column.
        for (int c = 0; c < 4; ++c)
            *out++ = mvp[c];
        *out++ = glm::vec4(item->color[0], item->color[1], item->color[2], item->color[3]);
        *out++ = glm::vec4(item->renderSize[0], item->renderSize[1], item->renderOrigin[0], item->renderOrigin[1]);
    }
    m_labelData.upload(m_labelUpload.data(), static_cast<GLsizeiptr>(m_labelUpload.size() * sizeof(glm::vec4)));
    // Units 0 to 2 are taken by the font and the two depth textures.
    m_labelData.bindToUnit(3);
    glUniform1i(m_firstLabelLocation, first);
    glDrawArrays(GL_POINTS, m_firstCharacter[static_cast<std::size_t>(first)], characters);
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
    glUniform2f(glGetUniformLocation(m_programId, "CellSize"), 1.0f / 16.0f, 25.0f / 192.0f);
    glUniform2f(glGetUniformLocation(m_programId, "CellOffset"), 1.0f / 512.0f, 1.0f / 512.0f);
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

    // Must follow the binding of the vertex array above and precede the loop, which reads
    // m_firstCharacter.
    if (m_charactersDirty)
        uploadCharacters();
    // As many labels per draw as the buffer texture can hold. A label
    // scaled to nothing (that of a disc whose sphere misses the slice) is
    // left out: most of a long list, in a slice view.
    const int count = getTextCount();
    // 65536 texels give 10922 labels per draw. The lower bound of 1 keeps the loop below
    // advancing.
    const int perDraw = std::max(1, m_maxBufferTexels / kTexelsPerLabel);
    const auto hidden = [this](int i) {
        if (i >= m_scales.size())
            return false;
        const glm::mat4& s = m_scales[i];
        // Exact comparison works because a scale set to zero stores exact zeros; a label flattened
        // along just one or two axes is still drawn.
        return s[0][0] == 0.0f && s[1][1] == 0.0f && s[2][2] == 0.0f;
    };
    // Each pass skips hidden labels, then collects a run of visible ones up to the limit. With
    // labels 0 to 3 and only 1 hidden, the runs are [0, 1) and [2, 4). If the rest are hidden,
    // first reaches count and nothing more is drawn.
    for (int first = 0; first < count;) {
        while (first < count && hidden(first))
            ++first;
        int end = first;
        while (end < count && end - first < perDraw && !hidden(end))
            ++end;
        if (end > first)
            drawLabels(first, end);
        first = end;
    }

    m_program->release();
    // Unbinding from unit 3 downwards leaves unit 0 active for whatever draws next.
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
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
    // Creates a texture, so the context must be current; initialize() reaches it through the
    // loader it hands to the share group.
    return lumoTextRenderer::loadBMPTexture(name, "QTextRenderer", false);
}
