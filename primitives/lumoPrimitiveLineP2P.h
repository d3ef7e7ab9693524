#ifndef LUMO_PRIMITIVE_LINE_P2P_H
#define LUMO_PRIMITIVE_LINE_P2P_H

#include <cstdint>
#include <vector>

#include <QList>
#include <glm/glm.hpp>

#include "primitives/lumoColorMatrixShape.h"

// Instances of one straight segment drawn as one instanced GL_LINES call,
// each with its own colour and transforms. All instances share the segment
// built from the first two points given last; each instance also keeps a
// copy of the point list given for it, which drawing does not read.
//
// Texture units from the first unit b: colours b, matrices b + 1, texture 0
// as TextureImage on b + 2, depth textures on b + 3 and b + 4. fixedAlpha is
// not set. Changed points reach the GPU only through initialize or
// updateGeometryBuffers, a changed instance count only through initialize or
// resizeInstanceBuffers. Indices are signed: a negative one or one not below
// the count writes "Index out of range." and changes nothing.
class lumoPrimitiveLineP2P : public lumoColorMatrixShape<int, QList>
{
public:
    using PointList = std::vector<glm::vec3>;

    lumoPrimitiveLineP2P();
    ~lumoPrimitiveLineP2P();
    lumoPrimitiveLineP2P(const lumoPrimitiveLineP2P&) = delete;
    lumoPrimitiveLineP2P& operator=(const lumoPrimitiveLineP2P&) = delete;

    // Default pair ":/geometry_vert", ":/geometry_frag" when no program was
    // adopted; initialize uploads the segment present now and creates both
    // instance buffers for the current count. render draws and leaves
    // getLastTextureUnit at the first unit + 5 (0 before).
    void render() { renderUntextured(GL_LINES); }
    void draw() { drawUntextured(GL_LINES); }

    // The segment from the first two points; std::out_of_range for fewer
    // (the geometry then stays as it was).
    void makeLineP2P(const PointList& points);
    void makeLineP2PBetween(const glm::vec3& a, const glm::vec3& b);

    void addLineP2PsDefaultForAll(uint16_t count, const PointList& points, const glm::vec4& color);
    void addLineP2PsBetweenDefaultForAll(uint16_t count, const glm::vec3& a, const glm::vec3& b,
                                         const glm::vec4& color);
    void addInstance(const PointList& points, const glm::vec4& color);
    void addInstanceBetween(const glm::vec3& a, const glm::vec3& b, const glm::vec4& color);
    void setPoints(int index, const PointList& points);
    void setPointsForAll(const PointList& points);
    void setLineP2PBetween(int index, const glm::vec3& a, const glm::vec3& b);
    void setLineP2PBetweenForAll(const glm::vec3& a, const glm::vec3& b);

    void resetColorsAndPoints(const glm::vec4& color, const PointList& points);
    void addColorAndPoints(const glm::vec4& color, const PointList& points);
    void resetColorsAndSegment(const glm::vec4& color, const glm::vec3& a, const glm::vec3& b);
    void addColorAndSegment(const glm::vec4& color, const glm::vec3& a, const glm::vec3& b);

    // setEnablePointSize and setPointSize are stored only; drawing never
    // applies them.

    // The point list stored for an instance (empty for a bad index).
    PointList getPoints(int index) const;

private:
    QList<PointList> m_pointLists;
};

#endif
