#ifndef LUMO_INSTANCED_GEOMETRY_H
#define LUMO_INSTANCED_GEOMETRY_H

// A lumoInstancedShape with one set of geometry: the vertex and index lists
// (lumoPrimitiveVertex, 16-bit indices; GeomList is std::vector or QVector),
// their GL buffers, the staged matrices and the initialize every shape runs:
// the default pair unless a program is set, then createBuffers and
// setupBuffers (geometry first, then the shape's instance buffers).
//
// lumoTexturedInstances adds the list of texture images with its
// StateTexImage switch and the fixedAlpha switch of the shapes that sample
// several images (cylinder, sphere and disc).

#include <cstdint>
#include <vector>

#include <QList>
#include <glm/glm.hpp>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoInstancedShape.h"
#include "primitives/lumoPrimitiveVertex.h"
#include "primitives/lumoTextureImage.h"

template <class Index, template <class...> class List, template <class...> class GeomList = std::vector>
class lumoInstancedGeometry : public lumoInstancedShape<Index, List>
{
    using Shape = lumoInstancedShape<Index, List>;

public:
    using VertexList = GeomList<lumoPrimitiveVertex>;
    using IndexList = GeomList<uint16_t>;

    using Shape::Shape;

    void initialize()
    {
        Shape::loadDefaultShadersUnlessSet();
        createBuffers();
        setupBuffers();
    }
    void createBuffers() { m_geometry.create(); }
    // Uploads the geometry present now, then creates the instance buffers.
    void setupBuffers()
    {
        m_geometry.setup(m_vertices.data(), m_numVertices, m_indices.data(), m_numIndices);
        setupInstanceBuffers();
    }
    // Re-uploads the geometry; nothing before initialize.
    void updateGeometryBuffers()
    {
        m_geometry.update(m_vertices.data(), m_numVertices, m_indices.data(), m_numIndices);
    }

    // Inspection.
    const VertexList& getVertices() const { return m_vertices; }
    const IndexList& getIndices() const { return m_indices; }
    const std::vector<glm::mat4>& getModelViewMatrixUpload() const { return m_modelViewMatrixUpload; }
    const lumoGeometryBuffers& getGeometryBuffers() const { return m_geometry; }

protected:
    virtual ~lumoInstancedGeometry() = default;

    // The per-instance buffer textures of the shape (none here).
    virtual void setupInstanceBuffers() {}

    // Replaces the vertex and index lists by those of g (a geometry of
    // lumoPrimitiveGeometry.h or lumoOverlayGeometry.h) and marks the
    // geometry built; uploads nothing.
    template <class Geometry>
    void assignGeometry(const Geometry& g)
    {
        m_geometryMade = true;
        m_vertices.clear();
        m_indices.clear();
        m_vertices.reserve(int(g.vertices.size()));
        m_indices.reserve(int(g.indices.size()));
        for (const lumoPrimitiveVertex& v : g.vertices)
            m_vertices.push_back(v);
        for (uint16_t index : g.indices)
            m_indices.push_back(index);
        m_numVertices = uint16_t(m_vertices.size());
        m_numIndices = uint16_t(m_indices.size());
    }

    VertexList m_vertices;
    IndexList m_indices;
    lumoGeometryBuffers m_geometry;
    uint16_t m_numVertices = 0;
    uint16_t m_numIndices = 0;
    bool m_geometryMade = false;
    std::vector<glm::mat4> m_modelViewMatrixUpload;
};

template <class Base>
class lumoTexturedInstances : public Base
{
public:
    using Base::Base;

    void addTextureImages(int n)
    {
        for (int i = 0; i < n; ++i)
            m_textureImages.append(lumoTextureImage());
    }
    void deleteTextureImages()
    {
        for (lumoTextureImage& image : m_textureImages)
            image.deleteTexture();
        m_textureImages.clear();
        m_stateTexImage = false;
    }
    // The switch follows the value only while an image is held.
    void setEnableTextureImage(bool enable) { m_stateTexImage = m_textureImages.isEmpty() ? false : enable; }
    void setFixedAlpha(bool fixedAlpha) { m_fixedAlpha = fixedAlpha; }

    bool getStateTexImage() const { return m_stateTexImage; }
    bool getFixedAlpha() const { return m_fixedAlpha; }

protected:
    ~lumoTexturedInstances() override = default;

    QList<lumoTextureImage> m_textureImages;
    bool m_stateTexImage = false;
    bool m_fixedAlpha = false;
};

#endif
