/*
 * Keeps one shared segment plus a colour, transforms and a point list for each instance.
 * Operations that take points store them in the instance lists and then rebuild the shared
 * segment, so the points given last decide what every instance draws. The variants taking two
 * separate points wrap them in a list and end in the same code. The instance count has to be in
 * place before the reset methods run, because they size their lists from it.
 */
#include "primitives/lumoPrimitiveLineP2P.h"

#include <iostream>
#include <stdexcept>

#include "primitives/lumoOverlayGeometry.h"
#include "renderer/lumoRenderHelpers.h"

namespace
{
const glm::mat4 kIdentity(1.0f);

// Every operation given a point list needs its first two points; checking
// before any change keeps the instance lists consistent when it throws.
void requireTwoPoints(const lumoPrimitiveLineP2P::PointList& points)
{
    // Two is only the minimum: a longer list is accepted and stored whole, though the segment uses
    // just its first two points.
    if (points.size() < 2)
        throw std::out_of_range("lumoPrimitiveLineP2P -> a segment needs two points");
}
}

lumoPrimitiveLineP2P::lumoPrimitiveLineP2P() : lumoColorMatrixShape(":/geometry_vert", ":/geometry_frag") {}

lumoPrimitiveLineP2P::~lumoPrimitiveLineP2P() = default;

// --- segment and instances -------------------------------------------------

void lumoPrimitiveLineP2P::makeLineP2P(const PointList& points)
{
    assignGeometry(lumoLineP2PGeometry(points));
}

void lumoPrimitiveLineP2P::makeLineP2PBetween(const glm::vec3& a, const glm::vec3& b)
{
    makeLineP2P(PointList{a, b});
}

void lumoPrimitiveLineP2P::addLineP2PsDefaultForAll(uint16_t count, const PointList& points,
                                                    const glm::vec4& color)
{
    requireTwoPoints(points);
    // Set before the resets below: resetColorsAndPoints appends exactly this many colours and
    // point lists.
    m_numInstances = count;
    if (!m_geometryMade) {
        std::cout << "entra addLineP2PsDefaultForAll - makeLineP2P(points)" << std::endl;
        makeLineP2P(points);
    }
    resetTransforms();
    resetColorsAndPoints(color, points);
}

void lumoPrimitiveLineP2P::addLineP2PsBetweenDefaultForAll(uint16_t count, const glm::vec3& a,
                                                           const glm::vec3& b, const glm::vec4& color)
{
    m_numInstances = count;
    if (!m_geometryMade)
        makeLineP2PBetween(a, b);
    resetTransforms();
    resetColorsAndSegment(color, a, b);
}

void lumoPrimitiveLineP2P::addInstance(const PointList& points, const glm::vec4& color)
{
    // Checked before the count moves; a throw from addColorAndPoints would otherwise leave the
    // count one ahead of the colours.
    requireTwoPoints(points);
    ++m_numInstances;
    addTransforms();
    addColorAndPoints(color, points);
    makeLineP2P(points);
}

void lumoPrimitiveLineP2P::addInstanceBetween(const glm::vec3& a, const glm::vec3& b, const glm::vec4& color)
{
    ++m_numInstances;
    addTransforms();
    addColorAndSegment(color, a, b);
    makeLineP2PBetween(a, b);
}

void lumoPrimitiveLineP2P::setPoints(int index, const PointList& points)
{
    // The index is tested first, so a bad index returns without throwing even when the list is too
    // short as well.
    if (!lumoIndexValidSigned(index, m_numInstances))
        return;
    requireTwoPoints(points);
    // Only this instance's stored list changes, but the rebuilt segment is the one all instances
    // share.
    m_pointLists[index] = points;
    makeLineP2P(points);
}

void lumoPrimitiveLineP2P::setPointsForAll(const PointList& points)
{
    // With no instances the loop stores nothing, yet the shared segment is still rebuilt.
    requireTwoPoints(points);
    for (int i = 0; i < m_numInstances; ++i)
        m_pointLists[i] = points;
    makeLineP2P(points);
}

void lumoPrimitiveLineP2P::setLineP2PBetween(int index, const glm::vec3& a, const glm::vec3& b)
{
    if (!lumoIndexValidSigned(index, m_numInstances))
        return;
    m_pointLists[index] = PointList{a, b};
    makeLineP2PBetween(a, b);
}

void lumoPrimitiveLineP2P::setLineP2PBetweenForAll(const glm::vec3& a, const glm::vec3& b)
{
    for (int i = 0; i < m_numInstances; ++i)
        m_pointLists[i] = PointList{a, b};
    // Like the other point setters, the shared segment follows the new points.
    makeLineP2PBetween(a, b);
}

lumoPrimitiveLineP2P::PointList lumoPrimitiveLineP2P::getPoints(int index) const
{
    // Reads quietly: a bad index gives an empty list, and the bound is the stored list itself
    // rather than the instance count.
    if (index < 0 || index >= m_pointLists.size())
        return PointList();
    return m_pointLists[index];
}

void lumoPrimitiveLineP2P::resetColorsAndPoints(const glm::vec4& color, const PointList& points)
{
    // Checked before the lists are cleared, so a throw leaves the old colours and points in place.
    requireTwoPoints(points);
    m_colors.clear();
    m_pointLists.clear();
    for (int i = 0; i < m_numInstances; ++i) {
        m_colors.append(color);
        m_pointLists.append(points);
    }
    makeLineP2P(points);
}

void lumoPrimitiveLineP2P::addColorAndPoints(const glm::vec4& color, const PointList& points)
{
    // Appends one entry to each list but does not raise the instance count; addInstance does that
    // before calling here.
    requireTwoPoints(points);
    m_colors.append(color);
    m_pointLists.append(points);
    makeLineP2P(points);
}

void lumoPrimitiveLineP2P::resetColorsAndSegment(const glm::vec4& color, const glm::vec3& a, const glm::vec3& b)
{
    resetColorsAndPoints(color, PointList{a, b});
}

void lumoPrimitiveLineP2P::addColorAndSegment(const glm::vec4& color, const glm::vec3& a, const glm::vec3& b)
{
    addColorAndPoints(color, PointList{a, b});
}
