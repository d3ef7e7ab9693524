#ifndef LUMO_PRIMITIVE_CYLINDER_H
#define LUMO_PRIMITIVE_CYLINDER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QList>

#include <glm/glm.hpp>

#include "primitives/lumoColorMatrixShape.h"
#include "primitives/lumoInstancedGeometry.h"
#include "primitives/lumoTextureImage.h"

// Instanced closed cylinder of radius 1 and height 1 around the y axis, with
// a radius (r, 1, r) and a height (1, h, 1) per instance. Each render issues
// three instanced draws: the side strip and the two cap fans. The matrix of
// instance i is modelView * gT * gR * gS * T * R * S * height * radius.
// Order: setShaderProgram, addCylindersDefaultForAll (builds the geometry,
// no upload), initialize (uploads once), then per frame bindProgram ...
// render ... releaseProgram. Texture units as the quad: colours b, matrices
// b + 1, depth b + 2 and b + 3, image b + 4.
class lumoPrimitiveCylinder : public lumoTexturedInstances<lumoColorMatrixShape<uint32_t, QList>>
{
public:
    lumoPrimitiveCylinder();
    ~lumoPrimitiveCylinder();
    lumoPrimitiveCylinder(const lumoPrimitiveCylinder&) = delete;
    lumoPrimitiveCylinder& operator=(const lumoPrimitiveCylinder&) = delete;

    void render(int mode);
    void draw(int mode, int unit);

    void addCylindersDefaultForAll(uint16_t count, float radius, float height, uint16_t slices,
                                   const glm::vec4& color);
    void addInstance(float radius, float height, uint16_t slices, const glm::vec4& color);
    void makeCylinder(uint16_t slices);
    void resetColorsAndSizes(const glm::vec4& color, float radius, float height);
    void addColorAndSize(const glm::vec4& color, float radius, float height);

    void setRadius(uint32_t index, float r);
    void setRadiusForAll(float r);
    void setHeight(uint32_t index, float h);
    void setHeightForAll(float h);

    // One, two or three images: side, cap at y = -0.5, cap at y = +0.5. The
    // images are sampled (and true returned) only when every one was read.
    bool loadTextureImage(const std::string& side);
    bool loadTextureImage(const std::string& side, const std::string& caps);
    bool loadTextureImage(const std::string& side, const std::string& bottom, const std::string& top);
    void deleteTextureImages();

    // Inspection.
    const std::array<int, 3>& getIndexRanges() const { return m_indexRanges; }
    const QList<lumoTextureImage>& getTextureImages() const { return m_textureImages; }
    int getNumTextureImages() const { return m_numTextureImages; }

private:
    bool loadTextureImages(const std::vector<std::string>& paths);
    glm::mat4 applyFactors(const glm::mat4& local, int i) const override
    {
        return local * m_heights[i] * m_radii[i];
    }

    std::array<int, 3> m_indexRanges = {0, 0, 0};
    int m_numTextureImages = 0;
    QList<glm::mat4> m_radii;
    QList<glm::mat4> m_heights;
};

#endif
