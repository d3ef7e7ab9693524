#ifndef OVERLAY_SHAPE_TEST_UTIL_H
#define OVERLAY_SHAPE_TEST_UTIL_H

// Helpers of the overlay-shape drawing tests: pixel colours read back at
// normalised device coordinates, and sampler and texture-unit queries.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "tests/support/lumoTestDraw.h"

namespace overlayTest
{

struct Rgba
{
    int r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

inline std::ostream& operator<<(std::ostream& os, const Rgba& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

const Rgba kBlack{0, 0, 0, 0};
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kYellow{255, 255, 0, 255};

// Pixel column or row whose centre is nearest to a normalised coordinate.
inline int toPixel(float ndc, int size)
{
    int p = int(std::floor((ndc + 1.0f) * 0.5f * float(size)));
    return p < 0 ? 0 : (p >= size ? size - 1 : p);
}

// Colour at normalised device coordinates (x, y) of a read-back target.
inline Rgba colorAt(const std::vector<std::uint8_t>& pixels, int width, int height, float x, float y)
{
    const std::uint8_t* p = lumoTest::pixelAt(pixels, width, toPixel(x, width), toPixel(y, height));
    return Rgba{p[0], p[1], p[2], p[3]};
}

// Number of pixels of exactly this rgb (alpha ignored).
inline int countRgb(const std::vector<std::uint8_t>& pixels, const Rgba& c)
{
    int n = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        n += (pixels[i] == c.r && pixels[i + 1] == c.g && pixels[i + 2] == c.b) ? 1 : 0;
    return n;
}

// Bounding box in normalised coordinates of the pixels of one rgb:
// (xmin, xmax, ymin, ymax) of the pixel centres, or all zero when none.
struct Box
{
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int count = 0;
};

inline Box boxOf(const std::vector<std::uint8_t>& pixels, int width, int height, const Rgba& c)
{
    Box b;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = lumoTest::pixelAt(pixels, width, x, y);
            if (p[0] != c.r || p[1] != c.g || p[2] != c.b)
                continue;
            const float nx = (x + 0.5f) / width * 2.0f - 1.0f;
            const float ny = (y + 0.5f) / height * 2.0f - 1.0f;
            if (b.count == 0) {
                b.xmin = b.xmax = nx;
                b.ymin = b.ymax = ny;
            }
            b.xmin = std::min(b.xmin, nx);
            b.xmax = std::max(b.xmax, nx);
            b.ymin = std::min(b.ymin, ny);
            b.ymax = std::max(b.ymax, ny);
            ++b.count;
        }
    }
    return b;
}

// Value of an integer (sampler) uniform, or -1 when the program has none.
inline int samplerUnit(GLuint program, const char* name)
{
    const GLint location = glGetUniformLocation(program, name);
    if (location < 0)
        return -1;
    GLint value = -1;
    glGetUniformiv(program, location, &value);
    return value;
}

// The texture bound to a target on a unit (binding query such as
// GL_TEXTURE_BINDING_BUFFER); restores the active unit.
inline GLint textureOnUnit(int unit, GLenum bindingQuery)
{
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint name = 0;
    glGetIntegerv(bindingQuery, &name);
    glActiveTexture(GLenum(active));
    return name;
}

inline int activeUnit()
{
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    return active - GL_TEXTURE0;
}

// A 2D texture of one colour (w x h texels) for depth-map and image tests.
inline GLuint solidTexture(int w, int h, const std::uint8_t rgba[4])
{
    std::vector<std::uint8_t> data(size_t(w) * h * 4);
    for (size_t i = 0; i < data.size(); i += 4)
        for (int k = 0; k < 4; ++k)
            data[i + k] = rgba[k];
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// Clears the bound target to transparent black, blending as the marker
// sets draw (depth test off so that every instance is drawn).
inline void clearForOverlay()
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

} // namespace overlayTest

#endif
