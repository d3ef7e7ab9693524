#ifndef LUMO_TEXT_RENDERER_H
#define LUMO_TEXT_RENDERER_H

#include "renderer/lumoOpenGL.h"

#include <cstddef>
#include <vector>

class lumoShaderProgram;

// One line of overlay text. Row and column are the pixel position of its
// top-left corner, rows counted from the top of the viewport.
struct lumoTextItem
{
    char *text = nullptr;
    unsigned short length = 0;
    unsigned short row = 0;
    unsigned short column = 0;
    unsigned short charHeight = 0;
    unsigned short charWidth = 0;
    unsigned short margin = 0;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Half-size of a character in normalised device coordinates.
    float renderSize[2] = {1.0f, 1.0f};
    // Centre of the first character cell in normalised device coordinates.
    float renderOrigin[2] = {0.0f, 0.0f};
    bool rightAligned = false;
};

// Screen-space text drawn from the compiled-in bitmap font, one point per
// character expanded into a quad by a geometry shader. Items are addressed by
// index; a negative index is the last item, an index past the end none.
class lumoTextRenderer
{
public:
    lumoTextRenderer();
    ~lumoTextRenderer();
    lumoTextRenderer(const lumoTextRenderer &) = delete;
    lumoTextRenderer &operator=(const lumoTextRenderer &) = delete;

    void initialize();
    void setViewport(unsigned short width, unsigned short height);
    void setFontSize(unsigned short height, unsigned short width);
    void addText(const char *text);
    void setText(const char *text, int index);
    void setColor(float red, float green, float blue, float alpha, int index);
    void setPosition(unsigned short row, unsigned short column, int index);
    void setTextSize(unsigned short height, unsigned short width, int index);
    void alignRight(int index, unsigned short margin);
    void removeText(int index);
    void removeAll();
    lumoTextItem *getTextItem(int index) const;
    size_t getTextCount() const { return m_items.size(); }
    void render();

    // Reads a file or resource whole into a new array (delete[]); null on
    // failure. length, when given, receives the byte count.
    unsigned char *loadResourceFile(const char *name, size_t *length = nullptr);
    // Loads a 24-bit uncompressed BMP into a new RGB texture; 0 on failure.
    GLuint loadBMPImage(const char *name);

    // The loaders above for any text renderer: `caller` names the class in
    // messages ("<caller>::loadBMPImage -> ..."). checkInfoHeader also
    // requires an info header of 40 bytes or more and one plane, with the
    // pixels after it.
    static unsigned char *readResourceFile(const char *name, size_t *length, const char *caller);
    static GLuint loadBMPTexture(const char *name, const char *caller, bool checkInfoHeader);
    // Puts the item's characters into `buffer` (created on first use, with
    // its attribute set up at `location` in the bound vertex array).
    static void uploadCharacters(GLuint &buffer, GLint location, const lumoTextItem &item);

    GLuint getFontTexture() const { return m_fontTexture; }
    GLuint getProgramId() const { return m_programId; }

private:
    void updateLayout();
    void updateOrigin(lumoTextItem &item);
    void uploadCharacters(const lumoTextItem &item);

    GLuint m_programId = 0;
    GLuint m_vertexArray = 0;
    GLuint m_characterBuffer = 0;
    GLuint m_fontTexture = 0;
    GLint m_renderSizeLocation = -1;
    GLint m_renderOriginLocation = -1;
    GLint m_characterLocation = -1;
    GLint m_textColorLocation = -1;
    unsigned short m_viewportHeight = 4;
    unsigned short m_viewportWidth = 4;
    unsigned short m_charWidth = 1;
    unsigned short m_charHeight = 1;
    float m_inverseWidth = 0.25f;
    float m_inverseHeight = 0.25f;
    lumoShaderProgram *m_program = nullptr;
    std::vector<lumoTextItem *> m_items;
};

#endif // LUMO_TEXT_RENDERER_H
