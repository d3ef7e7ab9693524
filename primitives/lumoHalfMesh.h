#ifndef LUMO_HALF_MESH_H
#define LUMO_HALF_MESH_H

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "primitives/lumoAbstractMesh.h"

// A triangle mesh stored as half-edges. Vertices, edges and loops (faces
// and the one outer loop along the boundary) are records with integer ids.
// addFace(a, b, c) keeps a->b, b->c, c->a on the outer side; the face's loop
// is their twins, b->a, a->c, c->b.
//
// Ownership: the mesh owns every record, the geometry and general objects
// handed to its vertices, and the data objects of its edges and loops; it
// deletes them when it removes their record, when a setter replaces them,
// and when it is destroyed.
class lumoHalfMesh : public lumoAbstractMesh
{
public:
    lumoHalfMesh();
    ~lumoHalfMesh() override;
    lumoHalfMesh(const lumoHalfMesh&) = delete;
    lumoHalfMesh& operator=(const lumoHalfMesh&) = delete;

    // Merges h's end vertex into its start; returns the faces removed (1 or
    // 2), or 0 when nothing was collapsed (a null h or an unhandled case).
    int collapseEdge(lumoHalfEdge* h) override;
    bool isCollapsible(lumoHalfEdge* h) override;
    bool isBadTriangle(lumoHalfEdge* h) override;
    bool setVGeneralPtr(int vertexId, lumoMeshData* general) override;
    lumoMeshData* getVGeneralPtr(int vertexId) override;
    lumoMeshGeometry* getVGeomPtr(int vertexId) override;
    void getFaces(std::vector<int>& faces) override;
    void getVertices(std::vector<int>& vertices) override;
    void getFaceVertices(int faceId, std::vector<int>& vertices) override;
    lumoHalfEdge* getVHalfdge(int vertexId) override;
    void checkConsistency() override;

    // Adds a vertex (id -1: the mesh chooses one); -1 when the id exists,
    // and the geometry then stays the caller's.
    int addVertex(int id, lumoMeshGeometry* geometry);
    bool setVGeomPtr(int vertexId, lumoMeshGeometry* geometry);

    // Adds the triangle (a, b, c) (id -1: the mesh chooses one). -1 when the
    // id exists, a vertex is missing, two corners are the same vertex, a
    // side already has a face on this side, or a corner has no free
    // boundary to attach to; nothing is linked then.
    int addFace(int id, int a, int b, int c, lumoMeshData* data);

    lumoHalfEdge* getHalfEdge(int a, int b);
    lumoHalfEdge* findHalfEdge(int a, int b);
    lumoHalfEdge* findBoundaryHalfEdge(lumoHalfEdge* h);

    bool setLoopData(int loopId, lumoMeshData* data);
    lumoMeshData* getLoopData(int loopId);
    lumoHalfEdge* getOuterHalfEdge();
    int getOuterLoopId() const;

    void flagBoundary();
    float triangleArea(int a, int b, int c);
    static void faceNormal(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, glm::vec3& out);
    static float normalize(glm::vec3& v);
    void computeNormals();
    void clearFaceData();

protected:
    using Assignment = std::pair<lumoHalfEdge**, lumoHalfEdge*>;

    void linkCorner(lumoMeshVertex* u, lumoMeshVertex* v, lumoHalfEdge* P, lumoHalfEdge* Q, lumoHalfEdge* R,
                    std::vector<Assignment>& out);
    void linkFaceInterior(lumoHalfEdge* q, lumoHalfEdge* r, lumoHalfEdge* s, std::vector<Assignment>& out);
    void setVertexHalfEdges(lumoMeshVertex* a, lumoMeshVertex* b, lumoMeshVertex* c, lumoHalfEdge* q,
                            lumoHalfEdge* r, lumoHalfEdge* s);
    int createFace(int id, lumoHalfEdge* q, lumoHalfEdge* r, lumoHalfEdge* s, lumoMeshData* data);

    void removeVertex(lumoMeshVertex* vertex);
    void removeEdge(lumoMeshEdge* edge);
    void removeLoop(lumoMeshLoop* loop);
    // Makes x and y twins of one edge record; the record of x is removed.
    void mergeTwins(lumoHalfEdge* x, lumoHalfEdge* y);

    void printFaceLoop(int faceId);
    void printVertexStar(int vertexId);
    void printOuterLoop();

    bool isFresh(const lumoHalfEdge* h) const;
    lumoMeshVertex* findVertex(int id) const;
    lumoHalfEdge* findOuterHalfEdge() const;
    // Walks the outgoing half-edges of h's origin, from h, until pred holds;
    // null when the turn comes back to h.
    lumoHalfEdge* turnUntil(lumoHalfEdge* h, const std::function<bool(lumoHalfEdge*)>& pred) const;
    std::size_t walkLimit() const;

    // Next id the mesh chooses for a record (id -1 given, edges, the outer
    // loop). Chosen ids start high, clear of the small ids callers number
    // their vertices and faces with.
    template <class Index>
    int chooseId(const Index& index);

    lumoMeshLoop* m_outerLoop = nullptr;
    uint32_t m_nextId = 0x40000000u;
};

#endif
