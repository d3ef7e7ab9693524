/*
 * Reads OBJ files into one shared vertex list and draws each sub-mesh with its own call. loadMesh
 * lets meshLoader check the whole file and append its records, then adds a colour and transforms
 * for each new sub-mesh and uploads. m_meshSizes divides the shared list, so its entries must stay
 * in step with the colours, the transforms and m_numInstances. Removal cuts out the records,
 * renumbers the indices and uploads again.
 */
#include "primitives/lumoPrimitiveMesh.h"

#include <iostream>
#include <cstdint>
#include <memory>

#include "primitives/lumoObjLoader.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoShaderProgram.h"

namespace {

// Records of all sub-meshes together: draw counts are GLsizei and the vertex
// buffer takes 32 bytes per record.
const uint64_t kMaxRecords = uint64_t(INT32_MAX) / sizeof(lumoPrimitiveVertex);

} // namespace

lumoPrimitiveMesh::lumoPrimitiveMesh() : lumoInstancedShape(":/primitive_freelines_vert", ":/primitive_freelines_frag") {}

lumoPrimitiveMesh::~lumoPrimitiveMesh()
{
    // The shape may be destroyed without initialize ever having created the buffers.
    if (m_geometry.exists())
        m_geometry.destroy();
}

void lumoPrimitiveMesh::initialize()
{
    loadDefaultShadersUnlessSet();
    createBuffers();
    setupBuffers();
}

void lumoPrimitiveMesh::createBuffers()
{
    m_geometry.create();
}

void lumoPrimitiveMesh::setupBuffers()
{
    // Undefined content of the current sizes; loadMesh uploads.
    m_geometry.setup32(nullptr, m_numVertices, nullptr, m_numIndices);
}

void lumoPrimitiveMesh::updateGeometryBuffers()
{
    m_geometry.update32(m_gData.constData(), m_numVertices, m_indices.constData(), m_numIndices);
}

glm::mat4 lumoPrimitiveMesh::composeMesh(int i) const
{
    // The sub-mesh's own transforms act on a vertex first, then the global ones, and the view
    // matrix last.
    const glm::mat4 outer = lumoComposeOuter(m_globalTranslations[i], m_globalRotations[i], m_globalScales[i]);
    return m_modelViewMatrix * outer * lumoComposeInner(m_translations[i], m_rotations[i], m_scales[i]);
}

void lumoPrimitiveMesh::render()
{
    renderPlain(m_modelViewMatrixUpload, [this] { drawMeshes(); });
}

void lumoPrimitiveMesh::drawMeshes()
{
    drawPlain(m_geometry, m_modelViewMatrixUpload, m_meshSizes, GL_TRIANGLES, GL_UNSIGNED_INT, 4);
}

void lumoPrimitiveMesh::loadMesh(const std::string& path, const glm::vec4& color)
{
    // Marks where the new sub-meshes begin: with 2 present and 3 in the file, the loop below runs
    // over 2, 3 and 4.
    const int before = m_numInstances;
    m_stateMeshLoaded = meshLoader(path);
    // The flag tells only about the latest load; after a failure the meshes loaded earlier are
    // still held.
    if (!m_stateMeshLoaded)
        return;
    for (int i = before; i < m_numInstances; ++i) {
        m_colors.append(color);
        addTransforms();
    }
    updateGeometryBuffers();
}

bool lumoPrimitiveMesh::meshLoader(const std::string& path)
{
    std::cout << "meshLoader" << std::endl;
    std::cout << "loadmesh s: " << path << std::endl;
    std::unique_ptr<ObjLoader> loader(new ObjLoader());
    if (!loader->loadFile(path)) {
        std::cerr << "Error loading the mesh file." << std::endl;
        return false;
    }
    // Each mesh is drawn through its own indices, written out as one record
    // per triangle corner. A file whose indices do not make whole triangles
    // of its own vertices, or that would not fit the buffers, is refused whole.
    uint64_t total = uint64_t(m_gData.size());
    for (const ObjMesh& mesh : loader->loadedMeshes) {
        if (mesh.indices.size() % 3 != 0) {
            std::cerr << "Error loading the mesh file: a face is not a whole triangle." << std::endl;
            return false;
        }
        // The appending loop further down reads mesh.vertices without a bounds check and relies on
        // this test.
        for (uint32_t index : mesh.indices) {
            if (index >= mesh.vertices.size()) {
                std::cerr << "Error loading the mesh file: a face names a missing vertex." << std::endl;
                return false;
            }
        }
        total += mesh.indices.size();
    }
    // The total includes the records already held, so the limit covers all loads together:
    // 2147483647 / 32 = 67108863 records.
    if (total > kMaxRecords) {
        std::cerr << "Error loading the mesh file: more than " << kMaxRecords << " vertices." << std::endl;
        return false;
    }
    const size_t count = loader->loadedMeshes.size();
    for (const ObjMesh& mesh : loader->loadedMeshes) {
        // The size counts triangle corners, not distinct vertices: two triangles sharing an edge
        // give 6 records, not 4.
        m_meshSizes.append(uint32_t(mesh.indices.size()));
        m_gData.reserve(m_gData.size() + int(mesh.indices.size()));
        for (uint32_t index : mesh.indices)
            m_gData.append(mesh.vertices[index]);
        m_numVertices = uint32_t(m_gData.size());
        rebuildIndices(m_numVertices);
        ++m_numInstances;
        m_numIndices = uint32_t(m_indices.size());
        std::cout << "print m_gData" << std::endl;
        for (uint32_t index : m_indices)
            std::cout << "indices:" << index << "\n";
        std::cout << "numero de mallas> " << count << std::endl;
    }
    // A file without meshes has appended nothing and counts as a failed load.
    return count > 0;
}

bool lumoPrimitiveMesh::getStateMeshLoaded() const
{
    return m_stateMeshLoaded;
}

void lumoPrimitiveMesh::removeAt(int index)
{
    if (!lumoIndexValidSigned(index, m_numInstances))
        return;
    --m_numInstances;
    // With sizes 6, 12 and 3, removing index 1 starts at record 6 and cuts 12, leaving 9. The size
    // is read here, before its entry goes.
    const int start = int(sumCounts(index));
    m_gData.remove(start, int(m_meshSizes[index]));
    removeTransformsAt(index);
    m_colors.removeAt(index);
    m_meshSizes.removeAt(index);
    m_numVertices = uint32_t(m_gData.size());
    rebuildIndices(m_numVertices);
    m_numIndices = uint32_t(m_indices.size());
    updateGeometryBuffers();
}

void lumoPrimitiveMesh::removeLast()
{
    // last() must not be called on an empty list, so an empty shape returns here, without a
    // message.
    if (m_numInstances <= 0)
        return;
    const int size = int(m_meshSizes.last());
    m_gData.remove(m_gData.size() - size, size);
    --m_numInstances;
    removeLastTransforms();
    m_colors.removeLast();
    m_meshSizes.removeLast();
    m_numVertices = uint32_t(m_gData.size());
    rebuildIndices(m_numVertices);
    m_numIndices = uint32_t(m_indices.size());
    updateGeometryBuffers();
}

uint32_t lumoPrimitiveMesh::sumCounts(int k) const
{
    uint32_t sum = 0;
    // A k past the end gives the total of all sizes, and a k of 0 or less gives 0.
    for (int i = 0; i < k && i < m_meshSizes.size(); ++i)
        sum += m_meshSizes[i];
    return sum;
}

void lumoPrimitiveMesh::rebuildIndices(uint32_t n)
{
    // Numbering restarts from 0 each time, because after a removal the old highest indices would
    // point past the end of the vertex list.
    m_indices.clear();
    m_indices.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
        m_indices.append(i);
}
