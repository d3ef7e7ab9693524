#ifndef Q_TEXT_RENDERER_H
#define Q_TEXT_RENDERER_H

#include "primitives/lumoInstanceBuffers.h"
#include "renderer/lumoOpenGL.h"
#include "renderer/lumoTextRenderer.h"

#include <QList>

#include <glm/glm.hpp>

#include <cstddef>
#include <vector>

class lumoShaderProgram;

// Marker labels: rows of character quads from the bitmap font, laid out in
// a virtual pixel grid as the overlay text renderer does (its items and
// layout are reused), then placed in the scene by per-label translation,
// scale and offset matrices under the projection, model-view and an
// orientation matrix:
//   MVP = Projection * ModelView * Translation[i] * Orientation * Scale[i] * Offset[i].
// Fragments can be hidden behind the volume's front depth texture. All labels
// go in one draw: their characters in one vertex buffer (rebuilt when a text
// changes), their matrices, colours and cells in a buffer texture.
//
// Item lookups take an index; a negative index is the last item and one not
// below the count finds nothing. Matrix setters print "Index out of range."
// for an index outside the list.
class QTextRenderer
{
public:
    QTextRenderer();
    ~QTextRenderer();
    QTextRenderer(const QTextRenderer&) = delete;
    QTextRenderer& operator=(const QTextRenderer&) = delete;

    // Needs the current GL context.
    void initialize();
    void setViewport(unsigned short width, unsigned short height);
    void setFontSize(unsigned short height, unsigned short width);

    void addText(const char* text);
    void setText(const char* text, int index);
    // Only 0 <= index < count removes an item.
    void removeText(int index);
    // Also gives back the staging of the last render; the GL buffers follow
    // at releaseBuffers.
    void removeAll();
    // Respecifies the label and character buffers at the current count of
    // labels (0 after removeAll); needs the context current.
    void releaseBuffers();
    // Bytes held for the labels: items, matrices, staging and GL buffers
    // (not the font).
    std::size_t heldBytes() const;
    int getTextCount() const { return static_cast<int>(m_layout.getTextCount()); }
    const lumoTextItem* getTextItem(int index) const { return m_layout.getTextItem(index); }

    void setColor(float r, float g, float b, float a, int index);
    void setAlpha(float a, int index);
    glm::vec4 getColor(int index) const;
    static glm::vec4 getDefaultColor() { return glm::vec4(1.0f); }

    void setPosition(unsigned short row, unsigned short column, int index);
    void alignRight(int index, unsigned short margin);

    void setProjectionMatrix(const glm::mat4& m) { m_projectionMatrix = m; }
    void setModelViewMatrix(const glm::mat4& m) { m_modelViewMatrix = m; }
    void setOrientationMatrix(const glm::mat4& m) { m_orientationMatrix = m; }

    void setTranslation(int index, const glm::vec3& v);
    void setScale(int index, const glm::vec3& v);
    void setOffset(int index, const glm::vec3& v);
    // Nothing happens when there is no item.
    void setTranslationLast(const glm::vec3& v);
    void setScaleLast(const glm::vec3& v);
    void setOffsetLast(const glm::vec3& v);
    void setScaleAll(const glm::vec3& v);
    void setTranslationAll(const glm::vec3& v);
    void setOffsetAll(const glm::vec3& v);

    glm::mat4 getTranslation(int index) const;
    glm::mat4 getScale(int index) const;
    glm::mat4 getOffset(int index) const;
    // The matrix render() gives item i.
    glm::mat4 getItemMVP(int index) const;

    void setDepthTexture(GLuint texture);
    void setDepthTextureBack(GLuint texture);
    void enableDepthTexture(bool enable) { m_depthTextureOn = m_depthTexture != 0 ? enable : false; }
    void enableDepthTextureBack(bool enable) { m_depthTextureBackOn = m_depthTextureBack != 0 ? enable : false; }
    bool isDepthTextureOn() const { return m_depthTextureOn; }
    bool isDepthTextureBackOn() const { return m_depthTextureBackOn; }

    void render();

    // Reads a file or resource whole into a new array (delete[]); null on
    // failure. length, when given, receives the byte count.
    unsigned char* loadResourceFile(const char* name, std::size_t* length = nullptr);
    // A 24-bit uncompressed BMP as a new RGB texture; 0 on failure.
    GLuint loadBMPImage(const char* name);

    GLuint getFontTexture() const { return m_fontTexture; }
    GLuint getProgramId() const { return m_programId; }

private:
    bool matrixIndexValid(int index) const;
    // The characters of every label, in label order, into the vertex buffer.
    void uploadCharacters();
    // Labels [first, end) drawn: their data into the buffer texture, then
    // their characters.
    void drawLabels(int first, int end);

    GLuint m_programId;
    GLuint m_vertexArray;
    GLuint m_characterBuffer;
    GLuint m_fontTexture;
    GLint m_characterLocation;
    GLint m_indexLocation;
    GLint m_labelLocation;
    GLint m_firstLabelLocation;
    lumoShaderProgram* m_program;
    lumoInstanceBufferTexture m_labelData;
    std::vector<glm::vec4> m_labelUpload;
    // Where each label's characters begin in the vertex buffer (one more
    // entry than labels: the end).
    std::vector<GLint> m_firstCharacter;
    // Bytes last given to the character buffer.
    std::size_t m_characterBytes;
    bool m_charactersDirty;
    GLint m_maxBufferTexels;
    // Items, viewport and cell size: the overlay text renderer's layout,
    // used without its GL side.
    lumoTextRenderer m_layout;
    glm::mat4 m_projectionMatrix;
    glm::mat4 m_modelViewMatrix;
    glm::mat4 m_orientationMatrix;
    QList<glm::mat4> m_translations;
    QList<glm::mat4> m_scales;
    QList<glm::mat4> m_offsets;
    GLuint m_depthTexture;
    GLuint m_depthTextureBack;
    bool m_depthTextureOn;
    bool m_depthTextureBackOn;
};

#endif
