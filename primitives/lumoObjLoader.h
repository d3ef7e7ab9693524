#ifndef LUMO_OBJ_LOADER_H
#define LUMO_OBJ_LOADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "primitives/lumoPrimitiveVertex.h"
#include "utilities/lumoTextFileReader.h"

// One vertex of a face: the 32-byte layout of the overlay shapes, so that a
// mesh's vertices can be copied record for record into a vertex buffer.
using ObjVertex = lumoPrimitiveVertex;

// The corners of one triangle, written out.
struct ObjTriangle
{
    glm::vec3 positions[3] = {glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.0f)};
    glm::vec3 normals[3] = {glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.0f)};
    glm::vec2 texCoords[3] = {glm::vec2(0.0f), glm::vec2(0.0f), glm::vec2(0.0f)};
};

// One material of an MTL file. A default material has empty texts and all
// numbers 0.
struct ObjMaterial
{
    ObjMaterial() = default;
    ObjMaterial(const ObjMaterial& other) = default;
    ObjMaterial& operator=(const ObjMaterial& other) = default;
    ~ObjMaterial() = default;

    std::string name;
    glm::vec3 Ka = glm::vec3(0.0f);
    glm::vec3 Kd = glm::vec3(0.0f);
    glm::vec3 Ks = glm::vec3(0.0f);
    float Ns = 0.0f;
    float Ni = 0.0f;
    float d = 0.0f;
    int illum = 0;
    std::string map_Ka;
    std::string map_Kd;
    std::string map_Ks;
    std::string map_Ns;
    std::string map_d;
    std::string map_bump;
};

// One mesh of an OBJ file: its own face vertices (a vertex used by several
// faces is stored once per face), three indices per triangle into them, its
// material and one written-out record per triangle, in index order.
struct ObjMesh
{
    ObjMesh() = default;
    ObjMesh(const std::vector<ObjVertex>& vertices, const std::vector<uint32_t>& indices);
    ObjMesh(const ObjMesh& other) = default;
    ObjMesh(ObjMesh&& other) = default;
    ObjMesh& operator=(const ObjMesh& other) = default;
    ObjMesh& operator=(ObjMesh&& other) = default;
    ~ObjMesh() = default;

    std::string meshName;
    std::vector<ObjVertex> vertices;
    std::vector<uint32_t> indices;
    ObjMaterial material;
    std::vector<ObjTriangle> triangles;
};

// Reads Wavefront OBJ files, with the MTL files they name, into meshes.
// Malformed input makes loadFile write one line to the standard error
// stream and return false; it never throws for bad input.
class ObjLoader
{
public:
    ObjLoader() = default;
    ~ObjLoader();

    // Reads an OBJ file (the path must end in ".obj"). False when the path
    // is refused, cannot be opened, is no regular file or is larger than
    // kObjLimits allows (the lists are then unchanged), when the file is
    // malformed or has a line longer than the bound, or when nothing was read.
    bool loadFile(const std::string& path);

    // Appends the materials of one MTL file (the path must end in ".mtl")
    // to loadedMaterials. False when the path is refused, the file cannot
    // be opened or is no regular file, or it is malformed or breaks a bound
    // of kMtlLimits (the materials read before the bad line stay; an error
    // line is written).
    bool loadMaterials(const std::string& path);

    // Makes the vertex records of one face line ("f ...") and appends them
    // to out. False, with a reason in error, when a reference names no entry
    // read so far or a number cannot be read.
    bool genVerticesFromRawObj(std::vector<ObjVertex>& out,
                               const std::vector<glm::vec3>& positions,
                               const std::vector<glm::vec2>& texCoords,
                               const std::vector<glm::vec3>& normals,
                               const std::string& line,
                               std::string* error = nullptr);

    // Cuts a face into triangles by ear clipping; out (emptied first) gets
    // indices into vertices, three per triangle. A convex face takes time in
    // proportion to its corners; any other face of more than
    // kMaxClippedCorners corners gets no triangle, with the reason in error.
    void triangulateVertices(std::vector<uint32_t>& out, const std::vector<ObjVertex>& vertices,
                             std::string* error = nullptr);

    static constexpr std::size_t kMaxClippedCorners = 5000;

    // Bounds of the files read: an OBJ file of a detailed head surface (a few
    // million triangles) and its material library; a line holds one record
    // (an OBJ face line of 1 MB holds about 100,000 corners).
    static constexpr lumoTextLimits kObjLimits{128ull * 1024 * 1024, 1024 * 1024};
    static constexpr lumoTextLimits kMtlLimits{16ull * 1024 * 1024, 64 * 1024};

    std::vector<ObjMesh> loadedMeshes;
    std::vector<ObjVertex> loadedVertices;
    std::vector<uint32_t> loadedIndices;
    std::vector<ObjMaterial> loadedMaterials;
};

#endif
