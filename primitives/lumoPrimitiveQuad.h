#ifndef LUMO_PRIMITIVE_QUAD_H
#define LUMO_PRIMITIVE_QUAD_H

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoInstancedShape.h"
#include "primitives/lumoPrimitiveProgram.h"
#include "primitives/lumoPrimitiveVertex.h"

class lumoShaderProgram;
class lumoTextureImage;

// Instanced square of side 2 in the XY plane, drawn as one instanced triangle
// fan (or points in mode 2). Each instance has its own colour, size (s, s, 1)
// and transforms; the matrix of instance i is
//   modelView * gT * gR * gS * T * R * S * size.
// Order: setShaderProgram, initialize, addQuadsDefaultForAll/addInstance
// (they upload), then per frame bindProgram ... render ... releaseProgram.
// Texture units from the first unit b: colours b, matrices b + 1, front depth
// b + 2, back depth b + 3, image b + 4.
class lumoPrimitiveQuad : public lumoInstancedShape<uint32_t, std::vector>
{
public:
    lumoPrimitiveQuad();
    ~lumoPrimitiveQuad();
    lumoPrimitiveQuad(const lumoPrimitiveQuad&) = delete;
    lumoPrimitiveQuad& operator=(const lumoPrimitiveQuad&) = delete;

    void initialize();
    void loadDefaultShaders();
    void createBuffers();
    void setupBuffers();
    void createTextureImage(bool exists);
    void render(int mode);

    void addQuadsDefaultForAll(uint16_t count, float size, const glm::vec4& color);
    void addInstance(float size, const glm::vec4& color);
    void makeQuad();
    void updateGeometryBuffers();
    void resizeInstanceBuffers();
    void resetColorsAndSizes(const glm::vec4& color, float size);
    void addColorAndSize(const glm::vec4& color, float size);
    void draw(int mode, int unit);

    void setSize(uint32_t index, float s);
    void setSizeForAll(float s);

    // True, and the image sampled from then on, only when the picture was
    // read; otherwise the image state is off and the colours are drawn.
    bool loadTextureImage(const std::string& path);
    void deleteTextureImage();
    void setEnableTextureImage(bool enable);
    void setEnablePointSize(bool enable);
    void setPointSize(float size);

    // Inspection.
    const std::vector<lumoPrimitiveVertex>& getVertices() const { return m_vertices; }
    const std::vector<uint16_t>& getIndices() const { return m_indices; }
    const std::vector<glm::vec3>& getCorners() const { return m_corners; }
    const std::vector<glm::mat4>& getModelViewMatrixUpload() const { return m_modelViewMatrixUpload; }
    const std::vector<glm::vec4>& getColorUpload() const { return m_colorUpload; }
    // Matrix of instance i as the next render composes it.
    glm::mat4 composeInstance(uint32_t index) const;
    lumoTextureImage* getTextureImage() const { return m_textureImage; }
    bool getStateTexImage() const { return m_stateTexImage; }
    const lumoGeometryBuffers& getGeometryBuffers() const { return m_geometry; }
    const lumoInstanceBufferTexture& getColorBuffer() const { return m_colorBuffer; }
    const lumoInstanceBufferTexture& getModelViewMatrixBuffer() const { return m_modelViewMatrixBuffer; }

private:
    lumoTextureImage* m_textureImage = nullptr;
    std::vector<lumoPrimitiveVertex> m_vertices;
    std::vector<uint16_t> m_indices;
    lumoGeometryBuffers m_geometry;
    uint16_t m_numVertices = 0;
    uint16_t m_numIndices = 0;
    bool m_geometryMade = false;
    bool m_enablePointSize = false;
    bool m_stateTexImage = false;
    float m_pointSize = 1.0f;
    std::vector<glm::mat4> m_modelViewMatrixUpload;
    std::vector<glm::vec4> m_colorUpload;
    lumoInstanceBufferTexture m_modelViewMatrixBuffer;
    lumoInstanceBufferTexture m_colorBuffer;
    std::vector<glm::mat4> m_sizes;
    std::vector<glm::vec3> m_corners;
};

#endif
