#ifndef LUMO_ABSTRACT_MESH_H
#define LUMO_ABSTRACT_MESH_H

#include <map>
#include <vector>

#include <glm/glm.hpp>

struct lumoHalfEdge;

// Base of the objects that a mesh carries for its caller (a vertex's general
// object, an edge's or a loop's data). The mesh deletes them when it removes
// their record.
struct lumoMeshData
{
    virtual ~lumoMeshData() = default;
};

// Geometry of one vertex, nine floats: the position is read from the first
// three, the vertex normal is written into the seventh to ninth; the middle
// three are the caller's.
struct lumoMeshGeometry : lumoMeshData
{
    float values[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

    glm::vec3 position() const { return glm::vec3(values[0], values[1], values[2]); }
    glm::vec3 normal() const { return glm::vec3(values[6], values[7], values[8]); }
};

// The face normal that computeNormals keeps for a face while it works.
struct lumoFaceNormal : lumoMeshData
{
    glm::vec3 normal = glm::vec3(0.0f);
};

enum lumoLoopKind
{
    LOOP_FACE = 1,
    LOOP_OUTER = 2
};

struct lumoMeshVertex
{
    int id = 0;
    lumoMeshGeometry* geometry = nullptr;
    lumoMeshData* general = nullptr;
    lumoHalfEdge* halfEdge = nullptr;   // one outgoing half-edge
    bool onBoundary = false;
};

struct lumoMeshEdge
{
    int id = 0;
    lumoMeshData* data = nullptr;
    lumoHalfEdge* halfEdge = nullptr;   // the first half-edge of the pair
};

struct lumoMeshLoop
{
    int id = 0;
    int kind = LOOP_FACE;
    lumoMeshData* data = nullptr;
    lumoHalfEdge* halfEdge = nullptr;
};

struct lumoHalfEdge
{
    lumoHalfEdge* next = nullptr;
    lumoHalfEdge* prev = nullptr;
    lumoHalfEdge* twin = nullptr;
    lumoMeshVertex* origin = nullptr;
    lumoMeshLoop* loop = nullptr;
    lumoMeshEdge* edge = nullptr;
};

// Interface of a triangle mesh whose records are found by id.
class lumoAbstractMesh
{
public:
    virtual ~lumoAbstractMesh() = default;

    virtual int collapseEdge(lumoHalfEdge* h) = 0;
    virtual bool isCollapsible(lumoHalfEdge* h) = 0;
    virtual bool isBadTriangle(lumoHalfEdge* h) = 0;
    virtual bool setVGeneralPtr(int vertexId, lumoMeshData* general) = 0;
    virtual lumoMeshData* getVGeneralPtr(int vertexId) = 0;
    virtual lumoMeshGeometry* getVGeomPtr(int vertexId) = 0;
    virtual void getFaces(std::vector<int>& faces) = 0;
    virtual void getVertices(std::vector<int>& vertices) = 0;
    virtual void getFaceVertices(int faceId, std::vector<int>& vertices) = 0;
    virtual lumoHalfEdge* getVHalfdge(int vertexId) = 0;
    virtual void checkConsistency() = 0;

protected:
    std::map<int, lumoMeshVertex*> m_vertexIndex;
    std::map<int, lumoMeshEdge*> m_edgeIndex;
    std::map<int, lumoMeshLoop*> m_loopIndex;
};

#endif
