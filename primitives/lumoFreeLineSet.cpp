/*
 * Keeps many polylines in one shared vertex list plus a vertex count per line, so a line's start
 * is the sum of the counts before it. Counts, colours and transforms are parallel lists that an
 * add or a removal has to change together. After a change the index list is rebuilt and the
 * geometry uploaded again.
 */
#include "primitives/lumoFreeLineSet.h"

#include <iostream>

#include "primitives/lumoOverlayGeometry.h"
#include "renderer/lumoRenderHelpers.h"

namespace
{
const glm::mat4 kIdentity(1.0f);
}

lumoFreeLineSet::lumoFreeLineSet(const char* defaultVertexShader, const char* defaultFragmentShader,
                                 GLenum drawMode, const char* className)
    : lumoInstancedGeometry(defaultVertexShader, defaultFragmentShader), m_drawMode(drawMode), m_className(className)
{
}

lumoFreeLineSet::~lumoFreeLineSet() = default;

void lumoFreeLineSet::addFreeLine(const std::vector<glm::vec3>& points, const glm::vec4& color)
{
    // Checked before beginLine, so a refused line leaves no instance, transform or colour behind.
    if (!canAdd(points.size()))
        return;
    beginLine(color);
    appendLine(points);
    updateGeometryBuffers();
}

void lumoFreeLineSet::render()
{
    renderPlain(m_modelViewMatrixUpload, [this] { drawFreeLines(); });
}

void lumoFreeLineSet::drawFreeLines()
{
    drawPlain(m_geometry, m_modelViewMatrixUpload, m_lineVertexCounts, m_drawMode, GL_UNSIGNED_SHORT, 2);
}

bool lumoFreeLineSet::canAdd(size_t points) const
{
    // Vertex numbers and counts are kept in 16 bits, whose largest value is 65535: 65530 vertices
    // plus 5 pass, plus 6 are refused.
    if (m_vertices.size() + points <= 65535u)
        return true;
    std::cerr << m_className << "::addFreeLine -> Too many vertices: " << m_vertices.size() << " + " << points
              << " exceed 65535." << std::endl;
    return false;
}

void lumoFreeLineSet::beginLine(const glm::vec4& color)
{
    ++m_numInstances;
    addTransforms();
    m_colors.append(color);
}

void lumoFreeLineSet::appendLineGeometry(const std::vector<glm::vec3>& points)
{
    // An empty point list still records a count of 0, which keeps the counts in step with the line
    // indices.
    m_lineVertexCounts.append(int(points.size()));
    m_vertices.reserve(m_vertices.size() + points.size());
    for (const glm::vec3& p : points)
        m_vertices.push_back(lumoFreeLineVertex(p));
    m_numVertices = uint16_t(m_vertices.size());
    rebuildIndices(m_numVertices);
    m_numIndices = uint16_t(m_indices.size());
}

void lumoFreeLineSet::rebuildAndUpload()
{
    m_numVertices = uint16_t(m_vertices.size());
    rebuildIndices(m_numVertices);
    m_numIndices = uint16_t(m_indices.size());
    updateGeometryBuffers();
}

void lumoFreeLineSet::removeFreeLine(int index)
{
    if (!lumoIndexValidSigned(index, m_numInstances))
        return;
    --m_numInstances;
    // The start must be summed while the counts are still complete. With counts 3, 4, 2 and index
    // 1 the start is 3 and vertices 3 to 6 go.
    const int start = sumCounts(index);
    const int count = m_lineVertexCounts[index];
    m_vertices.erase(m_vertices.begin() + start, m_vertices.begin() + start + count);
    removeTransformsAt(index);
    if (m_colors.size() > index)
        m_colors.removeAt(index);
    m_lineVertexCounts.removeAt(index);
    rebuildAndUpload();
}

void lumoFreeLineSet::removeLastFreeLine()
{
    if (m_numInstances <= 0) {
        std::cerr << "N\xC3\xA3o existem linhas para remover." << std::endl;
        return;
    }
    // The last line's vertices are the tail of the list, so its count is enough; it is read before
    // the counts shrink.
    const int count = m_lineVertexCounts.last();
    m_vertices.erase(m_vertices.end() - count, m_vertices.end());
    --m_numInstances;
    removeLastTransforms();
    m_colors.removeLast();
    m_lineVertexCounts.removeLast();
    rebuildAndUpload();
}

void lumoFreeLineSet::rebuildIndices(uint16_t n)
{
    m_indices.clear();
    for (uint32_t i = 0; i < n; ++i)
        m_indices.push_back(uint16_t(i));
}

int lumoFreeLineSet::sumCounts(int k) const
{
    int sum = 0;
    // A k beyond the number of lines stops at the last count and gives the total.
    for (int i = 0; i < k && i < m_lineVertexCounts.size(); ++i)
        sum += m_lineVertexCounts[i];
    return sum;
}
