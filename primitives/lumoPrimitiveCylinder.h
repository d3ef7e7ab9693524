#ifndef LUMO_PRIMITIVE_CYLINDER_H
#define LUMO_PRIMITIVE_CYLINDER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QList>

#include <glm/glm.hpp>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoInstancedShape.h"
#include "primitives/lumoPrimitiveProgram.h"
#include "primitives/lumoPrimitiveVertex.h"
#include "primitives/lumoTextureImage.h"

class lumoShaderProgram;

// Instanced closed cylinder of radius 1 and height 1 around the y axis, with
// a radius (r, 1, r) and a height (1, h, 1) per instance. Each render issues
// three instanced draws: the side strip and the two cap fans. The matrix of
// instance i is modelView * gT * gR * gS * T * R * S * height * radius.
// Order: setShaderProgram, addCylindersDefaultForAll (builds the geometry,
// no upload), initialize (uploads once), then per frame bindProgram ...
// render ... releaseProgram. Texture units as the quad: colours b, matrices
// b + 1, depth b + 2 and b + 3, image b + 4.
class lumoPrimitiveCylinder : public lumoInstancedShape<uint32_t, QList>
{
public:
    lumoPrimitiveCylinder();
    ~lumoPrimitiveCylinder();
    lumoPrimitiveCylinder(const lumoPrimitiveCylinder&) = delete;
    lumoPrimitiveCylinder& operator=(const lumoPrimitiveCylinder&) = delete;

    void initialize();
    void loadDefaultShaders();
    void createBuffers();
    void setupBuffers();
    void render(int mode);
    void draw(int mode, int unit);

    void addCylindersDefaultForAll(uint16_t count, float radius, float height, uint16_t slices,
                                   const glm::vec4& color);
    void addInstance(float radius, float height, uint16_t slices, const glm::vec4& color);
    void makeCylinder(uint16_t slices);
    void resetColorsAndSizes(const glm::vec4& color, float radius, float height);
    void addColorAndSize(const glm::vec4& color, float radius, float height);
    void updateGeometryBuffers();
    void resizeInstanceBuffers();

    void setRadius(uint32_t index, float r);
    void setRadiusForAll(float r);
    void setHeight(uint32_t index, float h);
    void setHeightForAll(float h);

    void addTextureImages(int k);
    // One, two or three images: side, cap at y = -0.5, cap at y = +0.5. The
    // images are sampled (and true returned) only when every one was read.
    bool loadTextureImage(const std::string& side);
    bool loadTextureImage(const std::string& side, const std::string& caps);
    bool loadTextureImage(const std::string& side, const std::string& bottom, const std::string& top);
    void deleteTextureImages();
    void setEnableTextureImage(bool enable);
    void setEnablePointSize(bool enable);
    void setPointSize(float size);
    void setFixedAlpha(bool fixedAlpha);

    // Inspection.
    const std::vector<lumoPrimitiveVertex>& getVertices() const { return m_vertices; }
    const std::vector<uint16_t>& getIndices() const { return m_indices; }
    const std::array<int, 3>& getIndexRanges() const { return m_indexRanges; }
    const std::vector<glm::mat4>& getModelViewMatrixUpload() const { return m_modelViewMatrixUpload; }
    const std::vector<glm::vec4>& getColorUpload() const { return m_colorUpload; }
    glm::mat4 composeInstance(uint32_t index) const;
    const QList<lumoTextureImage>& getTextureImages() const { return m_textureImages; }
    int getNumTextureImages() const { return m_numTextureImages; }
    bool getStateTexImage() const { return m_stateTexImage; }
    bool getFixedAlpha() const { return m_fixedAlpha; }
    const lumoGeometryBuffers& getGeometryBuffers() const { return m_geometry; }
    const lumoInstanceBufferTexture& getColorBuffer() const { return m_colorBuffer; }
    const lumoInstanceBufferTexture& getModelViewMatrixBuffer() const { return m_modelViewMatrixBuffer; }

private:
    bool loadTextureImages(const std::vector<std::string>& paths);

    QList<lumoTextureImage> m_textureImages;
    std::vector<lumoPrimitiveVertex> m_vertices;
    std::vector<uint16_t> m_indices;
    lumoGeometryBuffers m_geometry;
    uint16_t m_numVertices = 0;
    uint16_t m_numIndices = 0;
    std::array<int, 3> m_indexRanges = {0, 0, 0};
    int m_numTextureImages = 0;
    bool m_geometryMade = false;
    bool m_enablePointSize = false;
    bool m_stateTexImage = false;
    bool m_fixedAlpha = false;
    float m_pointSize = 1.0f;
    std::vector<glm::mat4> m_modelViewMatrixUpload;
    std::vector<glm::vec4> m_colorUpload;
    lumoInstanceBufferTexture m_modelViewMatrixBuffer;
    lumoInstanceBufferTexture m_colorBuffer;
    QList<glm::mat4> m_radii;
    QList<glm::mat4> m_heights;
};

#endif
