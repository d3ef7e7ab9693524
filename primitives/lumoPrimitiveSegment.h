#ifndef LUMO_PRIMITIVE_SEGMENT_H
#define LUMO_PRIMITIVE_SEGMENT_H

#include <cstdint>
#include <string>
#include <vector>

#include <QList>
#include <QVector>

#include <glm/glm.hpp>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoInstancedShape.h"
#include "primitives/lumoPrimitiveProgram.h"
#include "primitives/lumoPrimitiveVertex.h"

class lumoShaderProgram;

// Instanced pair of points (-1, 1, 0) and (1, 1, 0), always drawn as points.
// Each instance has its own colour, size (s, s, 1) and transforms; the
// matrix of instance i is modelView * gT * gR * gS * T * R * S * size.
// Storage in Qt containers; instance count and indices are signed. Adding
// instances builds the geometry but does not upload it: add before
// initialize, or call updateGeometryBuffers once after the first add.
// Texture units from the first unit b: colours b, matrices b + 1, image
// b + 2 (always texture 0), front depth b + 3, back depth b + 4.
class lumoPrimitiveSegment : public lumoInstancedShape<int, QList>
{
public:
    lumoPrimitiveSegment();
    ~lumoPrimitiveSegment();
    lumoPrimitiveSegment(const lumoPrimitiveSegment&) = delete;
    lumoPrimitiveSegment& operator=(const lumoPrimitiveSegment&) = delete;

    void initialize();
    void loadDefaultShaders();
    void createBuffers();
    void setupBuffers();
    void render();

    void addSegmentsDefaultForAll(uint16_t count, float size, const glm::vec4& color);
    void addInstance(float size, const glm::vec4& color);
    void makeSegment();
    void updateGeometryBuffers();
    void resizeInstanceBuffers();
    void resetColorsAndSizes(const glm::vec4& color, float size);
    void addColorAndSize(const glm::vec4& color, float size);
    void draw();

    void setSize(int index, float s);
    void setSizeForAll(float s);

    void setEnablePointSize(bool enable);
    void setPointSize(float size);

    // Inspection.
    const QVector<lumoPrimitiveVertex>& getVertices() const { return m_vertices; }
    const QVector<uint16_t>& getIndices() const { return m_indices; }
    const std::vector<glm::mat4>& getModelViewMatrixUpload() const { return m_modelViewMatrixUpload; }
    const std::vector<glm::vec4>& getColorUpload() const { return m_colorUpload; }
    // Matrix of instance i as the next render composes it.
    glm::mat4 composeInstance(int index) const;
    bool getEnablePointSize() const { return m_enablePointSize; }
    float getPointSize() const { return m_pointSize; }
    const lumoGeometryBuffers& getGeometryBuffers() const { return m_geometry; }
    const lumoInstanceBufferTexture& getColorBuffer() const { return m_colorBuffer; }
    const lumoInstanceBufferTexture& getModelViewMatrixBuffer() const { return m_modelViewMatrixBuffer; }

private:
    QVector<lumoPrimitiveVertex> m_vertices;
    QVector<uint16_t> m_indices;
    lumoGeometryBuffers m_geometry;
    uint16_t m_numVertices = 0;
    uint16_t m_numIndices = 0;
    bool m_geometryMade = false;
    bool m_enablePointSize = false;
    float m_pointSize = 1.0f;
    std::vector<glm::mat4> m_modelViewMatrixUpload;
    std::vector<glm::vec4> m_colorUpload;
    lumoInstanceBufferTexture m_modelViewMatrixBuffer;
    lumoInstanceBufferTexture m_colorBuffer;
    QList<glm::mat4> m_sizes;
};

#endif
