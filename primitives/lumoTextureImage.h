#ifndef LUMO_TEXTURE_IMAGE_H
#define LUMO_TEXTURE_IMAGE_H

#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>

// The image an overlay shape can draw on its faces: a 2D OpenGL texture made
// from any image file Qt reads (loadImage) or from an uncompressed 24-bit
// BMP file (loadBMPImage, or readBMPImage then imageLoadedToTextureOGL).
//
// Copies share the texture: every copy names the same GL texture, and the
// texture is deleted by deleteTexture on any copy or when the last copy goes
// away. Stored BMP pixel data is copied with the image.
class lumoTextureImage
{
public:
    lumoTextureImage();
    ~lumoTextureImage();
    lumoTextureImage(const lumoTextureImage& other);
    lumoTextureImage& operator=(const lumoTextureImage& other);

    // Deletes the GL texture (if any); the texture name becomes 0.
    void deleteTexture();

    // New texture from an image file or ":/" resource read by Qt; texture row
    // 0 is the picture's bottom row. An unreadable path gives a 0 x 0 texture
    // without a message and returns false; true when the picture was read.
    bool loadImage(const std::string& path);

    // Whole file (resource or disk) in a new buffer that the caller owns, or
    // null with a message when it cannot be opened or holds 54 bytes or fewer.
    unsigned char* loadResourceFile(const std::string& name, size_t* size = nullptr);

    // New texture from a 24-bit BMP; texture row 0 is the picture's top row.
    // False (no texture made) when the file is refused.
    bool loadBMPImage(const std::string& name);

    // Reads a 24-bit BMP and stores its pixels (top row first, 3 bytes BGR
    // per pixel), width and height without making a texture. Returns the
    // stored pixels, or null on failure (stored data unchanged).
    unsigned char* readBMPImage(const std::string& name);

    // New texture from the stored pixels; a message when none are stored.
    void imageLoadedToTextureOGL();

    GLuint getTexture() const;
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    const unsigned char* getData() const { return m_data.empty() ? nullptr : m_data.data(); }

private:
    struct Texture
    {
        GLuint name = 0;
        ~Texture();
    };

    // Checks the header and returns the pixel rows, top row first, or false
    // with the message written.
    bool decodeBMP(const std::string& name, std::vector<unsigned char>& pixels, int& width, int& height);
    void makeTexture(int width, int height, GLenum format, const void* data, int unpackAlignment);

    std::vector<unsigned char> m_data;
    int m_width = 0;
    int m_height = 0;
    std::shared_ptr<Texture> m_texture;
};

#endif
