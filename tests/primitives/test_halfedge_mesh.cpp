/*
 * Exercises a triangle mesh made of linked half-edges: building it face by face, refusing bad
 * input, collapsing edges, choosing ids, and computing normals. Tests add vertices first, because
 * a face can only name vertices that exist, and then run structureIsSound, which follows the links
 * from the mesh's indexes and reports the first broken one. A side used by one face has the outer
 * loop on its other half-edge, and flagBoundary is called before the outer half-edge or the
 * boundary flags are read. Printed messages are part of what is checked, so output is captured
 * closely around the calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "primitives/lumoHalfMesh.h"

namespace
{
// Opens the mesh's indexes to the checks.
struct ProbeMesh : lumoHalfMesh
{
    using lumoHalfMesh::m_edgeIndex;
    using lumoHalfMesh::m_loopIndex;
    using lumoHalfMesh::m_outerLoop;
    using lumoHalfMesh::m_vertexIndex;
};

// Returned as a raw pointer because the mesh takes it over when it accepts the vertex; after a
// refusal the caller still has to delete it.
lumoMeshGeometry* geometry(float x, float y, float z)
{
    auto* g = new lumoMeshGeometry;
    g->values[0] = x;
    g->values[1] = y;
    g->values[2] = z;
    return g;
}

// Walks every record and checks the links: next/prev, twin/twin, three
// half-edges per face, and records that point only at live records.
testing::AssertionResult structureIsSound(ProbeMesh& mesh)
{
    // These sets are filled from the indexes first, so that the later passes can test a pointer
    // for membership instead of trusting it.
    std::set<lumoHalfEdge*> live;
    std::set<lumoMeshEdge*> edges;
    std::set<lumoMeshLoop*> loops;
    std::set<lumoMeshVertex*> vertices;
    for (auto& e : mesh.m_edgeIndex) {
        if (!e.second || e.second->id != e.first)
            return testing::AssertionFailure() << "edge record " << e.first << " is not keyed by its id";
        if (!e.second->halfEdge)
            return testing::AssertionFailure() << "edge " << e.first << " has no half-edge";
        edges.insert(e.second);
    }
    for (auto& l : mesh.m_loopIndex) {
        if (!l.second || l.second->id != l.first)
            return testing::AssertionFailure() << "loop record " << l.first << " is not keyed by its id";
        loops.insert(l.second);
    }
    for (auto& v : mesh.m_vertexIndex) {
        if (v.second->id != v.first)
            return testing::AssertionFailure() << "vertex " << v.first << " is not keyed by its id";
        vertices.insert(v.second);
    }
    if (!loops.count(mesh.m_outerLoop))
        return testing::AssertionFailure() << "the outer loop is not in the loop index";

    // Half-edges are reached only through the edge records, so a record that
    // points at a removed half-edge shows up as a half-edge whose links fail.
    std::map<lumoHalfEdge*, lumoMeshEdge*> owner;
    for (lumoMeshEdge* e : edges) {
        lumoHalfEdge* h = e->halfEdge;
        // Each edge record must lead to its own half-edge; with two records on one, some half-edge
        // would never be reached.
        if (owner.count(h))
            return testing::AssertionFailure() << "two edge records share a half-edge";
        owner[h] = e;
        live.insert(h);
    }
    for (lumoMeshEdge* e : edges) {
        lumoHalfEdge* h = e->halfEdge;
        if (h->edge != e)
            return testing::AssertionFailure() << "edge record's half-edge points at another edge";
        if (!h->twin || h->twin == h)
            return testing::AssertionFailure() << "half-edge without a twin";
        // A record points at just one half-edge of its pair. This needs owner to be complete,
        // which is why it runs in a second loop.
        if (owner.count(h->twin))
            return testing::AssertionFailure() << "twins owned by two edge records";
        live.insert(h->twin);
    }
    std::map<lumoMeshLoop*, int> perLoop;
    for (lumoHalfEdge* h : live) {
        // next, prev and twin are looked up before they are followed, so a link to a removed
        // half-edge ends in a message, not in a read through it. The checks below rely on this
        // one.
        if (!live.count(h->next) || !live.count(h->prev) || !live.count(h->twin))
            return testing::AssertionFailure() << "link to a half-edge that is not live";
        if (h->next->prev != h || h->prev->next != h)
            return testing::AssertionFailure() << "next/prev disagree";
        if (h->twin->twin != h)
            return testing::AssertionFailure() << "twin/twin disagree";
        if (h->edge != h->twin->edge || !edges.count(h->edge))
            return testing::AssertionFailure() << "twins not on one live edge record";
        if (!loops.count(h->loop) || h->next->loop != h->loop)
            return testing::AssertionFailure() << "loop link broken";
        if (!vertices.count(h->origin))
            return testing::AssertionFailure() << "origin is not a live vertex";
        // A half-edge ends where its next one starts, and its twin runs the other way: if h goes
        // from 1 to 2, both h->next and h->twin must start at 2.
        if (h->twin->origin != h->next->origin)
            return testing::AssertionFailure() << "half-edge " << h->origin->id << " ends where its twin does not start";
        // Counts the half-edges that name each loop, for the face check below.
        ++perLoop[h->loop];
    }
    for (lumoMeshLoop* loop : loops) {
        // The outer loop may have any length, so only faces are held to three half-edges.
        if (loop->kind != LOOP_FACE)
            continue;
        if (!live.count(loop->halfEdge) || loop->halfEdge->loop != loop)
            return testing::AssertionFailure() << "face " << loop->id << " points at a foreign half-edge";
        // Three steps of next also return to the start if a half-edge is its own next, and stray
        // half-edges could name the face from outside the ring. The count of exactly 3 rules out
        // both.
        if (loop->halfEdge->next->next->next != loop->halfEdge || perLoop[loop] != 3)
            return testing::AssertionFailure() << "face " << loop->id << " does not have three half-edges";
    }
    for (lumoMeshVertex* v : vertices) {
        // A null half-edge is allowed: a vertex that no edge uses yet has none.
        if (v->halfEdge && (!live.count(v->halfEdge) || v->halfEdge->origin != v))
            return testing::AssertionFailure() << "vertex " << v->id << " points at a foreign half-edge";
    }
    // The outer loop may likewise have no half-edge yet, as in a mesh without edges.
    if (mesh.m_outerLoop->halfEdge
        && (!live.count(mesh.m_outerLoop->halfEdge) || mesh.m_outerLoop->halfEdge->loop != mesh.m_outerLoop))
        return testing::AssertionFailure() << "outer loop points at a foreign half-edge";
    return testing::AssertionSuccess();
}

int faceCount(lumoHalfMesh& mesh)
{
    std::vector<int> faces;
    mesh.getFaces(faces);
    return static_cast<int>(faces.size());
}

// A grid of n x n vertices (ids 1..n*n), two counter-clockwise triangles per
// cell, added so that every new face shares a side with the mesh.
void buildGrid(ProbeMesh& mesh, int n, bool checkEachStep)
{
    // Row by row from 1: with n = 5, row 2 and column 2 give 2 * 5 + 2 + 1 = 13, the centre
    // vertex.
    auto id = [n](int r, int c) { return r * n + c + 1; };
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            ASSERT_EQ(mesh.addVertex(id(r, c), geometry(float(c), float(r), 0.0f)), id(r, c));
    for (int r = 0; r + 1 < n; ++r) {
        for (int c = 0; c + 1 < n; ++c) {
            const int v00 = id(r, c), v10 = id(r, c + 1), v01 = id(r + 1, c), v11 = id(r + 1, c + 1);
            // In the first column the lower triangle comes first, since it shares its bottom side
            // with the row below. In later columns the upper triangle comes first, since it holds
            // the left side v00-v01 shared with the cell before. The second triangle then joins
            // along the diagonal v00-v11. Changing the order would hang a face on a single vertex
            // instead of a side.
            if (c == 0) {
                ASSERT_NE(mesh.addFace(-1, v00, v10, v11, nullptr), -1);
                ASSERT_NE(mesh.addFace(-1, v00, v11, v01, nullptr), -1);
            } else {
                ASSERT_NE(mesh.addFace(-1, v00, v11, v01, nullptr), -1);
                ASSERT_NE(mesh.addFace(-1, v00, v10, v11, nullptr), -1);
            }
            if (checkEachStep) {
                // Checking after each cell names the first step that breaks a link, not just the
                // finished grid.
                ASSERT_TRUE(structureIsSound(mesh)) << "after cell " << r << ", " << c;
            }
        }
    }
}

std::vector<int> outerLoopIds(lumoHalfEdge* start)
{
    std::vector<int> ids;
    lumoHalfEdge* x = start;
    do {
        ids.push_back(x->origin->id);
        // The limit of 1000 stops the walk if broken links form a ring that never comes back to
        // start.
        x = x->next;
    } while (x != start && ids.size() < 1000);
    return ids;
}
}

TEST(HalfEdgeMesh, FirstTriangle)
{
    ProbeMesh mesh;
    // The three points lie on one line; that does not matter here, as adding a face only deals
    // with the links.
    for (int v = 1; v <= 3; ++v)
        mesh.addVertex(v, geometry(float(v), 0, 0));
    const int face = mesh.addFace(-1, 1, 2, 3, nullptr);
    ASSERT_NE(face, -1);
    ASSERT_TRUE(structureIsSound(mesh));

    std::vector<int> corners;
    mesh.getFaceVertices(face, corners);
    // The face's own ring runs against the order of the arguments: 2 to 1 to 3 and back, for a
    // face added as 1, 2, 3.
    EXPECT_EQ(corners, (std::vector<int>{2, 1, 3}));

    // The half-edge from 1 to 2, in argument order, lies on the outer loop; its twin from 2 to 1
    // belongs to the face.
    lumoHalfEdge* h12 = mesh.getVHalfdge(1);
    ASSERT_NE(h12, nullptr);
    EXPECT_EQ(h12->origin->id, 1);
    EXPECT_EQ(h12->next->origin->id, 2);
    EXPECT_EQ(h12->loop, mesh.m_outerLoop);
    EXPECT_EQ(outerLoopIds(h12), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(outerLoopIds(h12->twin), (std::vector<int>{2, 1, 3}));

    mesh.flagBoundary();
    ASSERT_NE(mesh.getOuterHalfEdge(), nullptr);
    EXPECT_EQ(mesh.getOuterHalfEdge()->loop, mesh.m_outerLoop);
    for (int v = 1; v <= 3; ++v)
        EXPECT_TRUE(mesh.m_vertexIndex[v]->onBoundary);
}

TEST(HalfEdgeMesh, RefusedAdditions)
{
    ProbeMesh mesh;
    lumoMeshGeometry* kept = geometry(0, 0, 0);
    EXPECT_EQ(mesh.addVertex(5, geometry(0, 0, 0)), 5);
    EXPECT_EQ(mesh.addVertex(5, kept), -1);
    delete kept;   // refused: still the caller's
    mesh.addVertex(6, geometry(1, 0, 0));
    mesh.addVertex(7, geometry(0, 1, 0));
    mesh.addVertex(8, geometry(1, 1, 0));
    // Taken before the first face, so the total at the end shows that only that face added edges.
    const std::size_t edgesBefore = mesh.m_edgeIndex.size();

    struct FaceCase
    {
        int id, a, b, c;
        std::string message;
    };
    // The one accepted face, with an id given by the caller; the cases below collide with its id
    // or with its side 5-6.
    ASSERT_EQ(mesh.addFace(40, 5, 6, 7, nullptr), 40);
    // Vertices 6, 8, 7 would make a good neighbour across side 6-7, so the first two cases fail on
    // the id alone. The remaining ones use -1, which lets the mesh choose the id, and fail on
    // their vertices.
    const FaceCase cases[] = {
        {40, 6, 8, 7, ""},                       // face id taken: no message
        {mesh.getOuterLoopId(), 6, 8, 7, ""},   // the outer loop's id is taken too
        {-1, 6, 99, 7, "Add vertex 99 before.\n"},
        {-1, 98, 6, 7, "Add vertex 98 before.\n"},
        {-1, 5, 6, 7, "addFace: the side 5-6 already has a face on this side.\n"},
        {-1, 6, 6, 8, "addFace: a face needs three different vertices.\n"},
    };
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(c.message);
        const std::size_t edges = mesh.m_edgeIndex.size();
        testing::internal::CaptureStderr();
        EXPECT_EQ(mesh.addFace(c.id, c.a, c.b, c.c, nullptr), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // A refusal must come before anything is linked: the case with vertex 99, for example, may
        // not leave an edge 7-6 behind.
        EXPECT_EQ(mesh.m_edgeIndex.size(), edges);
        EXPECT_TRUE(structureIsSound(mesh));
    }
    EXPECT_EQ(mesh.m_edgeIndex.size(), edgesBefore + 3);
    EXPECT_EQ(faceCount(mesh), 1);

    // With all three vertices missing, only the first is reported.
    ProbeMesh empty;
    testing::internal::CaptureStderr();
    EXPECT_EQ(empty.addFace(-1, 1, 2, 3, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Add vertex 1 before.\n");
}

TEST(HalfEdgeMesh, LookupMessages)
{
    lumoHalfMesh mesh;
    mesh.addVertex(1, geometry(0, 0, 0));
    struct LookupCase
    {
        // Each call returns true if the lookup failed as it should. std::function is needed
        // because the lambdas capture the mesh.
        std::function<bool()> call;
        std::string message;
    };
    // Several lookups print a line with their own name before the general one, while others print
    // the general line alone, so each text is listed in full.
    const LookupCase cases[] = {
        {[&] { return mesh.getVGeomPtr(99) == nullptr; }, "getVGeomPtr 99 does not exist.\nVertex 99 does not exist.\n"},
        {[&] { return mesh.getVGeneralPtr(99) == nullptr; },
         "getVGeneralPtr 99 does not exist.\nVertex 99 does not exist.\n"},
        {[&] { return mesh.getVHalfdge(99) == nullptr; }, "getVHalfdge 99 does not exist.\nVertex 99 does not exist.\n"},
        {[&] { return !mesh.setVGeomPtr(99, nullptr); }, "setVGeomPtr 99 does not exist.\nVertex 99 does not exist.\n"},
        {[&] { return !mesh.setVGeneralPtr(99, nullptr); }, "Vertex 99 does not exist.\n"},
        {[&] { return !mesh.setLoopData(99, nullptr); }, "Loop 99 does not exist.\n"},
        {[&] { return mesh.getLoopData(99) == nullptr; }, "Loop 99 does not exist.\n"},
        {[&] {
             std::vector<int> v;
             mesh.getFaceVertices(99, v);
             return v.empty();
         },
         "99 is not a face.\n"},
        {[&] {
             // The outer loop's id does exist in the loop index, but it has no three corners to
             // return, so it is refused like an unknown face.
             std::vector<int> v;
             mesh.getFaceVertices(mesh.getOuterLoopId(), v);
             return v.empty();
         },
         std::to_string(mesh.getOuterLoopId()) + " is not a face.\n"},
        {[&] { return mesh.getHalfEdge(1, 99) == nullptr; }, "Add vertex 99 before.\n"},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.message);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(c.call());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    EXPECT_TRUE(mesh.setVGeneralPtr(1, new lumoMeshData));
    EXPECT_TRUE(mesh.setVGeneralPtr(1, new lumoMeshData));   // the replaced object is released
    EXPECT_NE(mesh.getVGeneralPtr(1), nullptr);
}

TEST(HalfEdgeMesh, GridKeepsItsInvariantsWhileBuilt)
{
    ProbeMesh mesh;
    buildGrid(mesh, 5, true);
    // 4 x 4 cells with two triangles each.
    EXPECT_EQ(faceCount(mesh), 32);
    EXPECT_EQ(mesh.m_edgeIndex.size(), 56u);   // 16 cells: 40 sides + 16 diagonals
    mesh.flagBoundary();
    ASSERT_TRUE(structureIsSound(mesh));
    // Four sides with four edges each; every corner is counted once in the ring.
    EXPECT_EQ(outerLoopIds(mesh.getOuterHalfEdge()).size(), 16u);
    int boundary = 0;
    // The flag adds 0 or 1 for each vertex. Of the 25 vertices 9 are inside, which leaves 16.
    for (auto& v : mesh.m_vertexIndex)
        boundary += v.second->onBoundary;
    EXPECT_EQ(boundary, 16);

    // The centre vertex is closed all round: a face cannot be hung on it.
    mesh.addVertex(100, geometry(9, 9, 0));
    // Both outer vertices exist, so the refusal below can only come from vertex 13, whose ring of
    // faces has no gap to take another one.
    mesh.addVertex(101, geometry(9, 8, 0));
    const std::size_t edges = mesh.m_edgeIndex.size();
    testing::internal::CaptureStderr();
    EXPECT_EQ(mesh.addFace(-1, 13, 100, 101, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "addFace: vertex 13 is not on the boundary.\n");
    EXPECT_EQ(mesh.m_edgeIndex.size(), edges);
    EXPECT_TRUE(structureIsSound(mesh));
}

TEST(HalfEdgeMesh, CollapsesKeepTheInvariants)
{
    ProbeMesh mesh;
    buildGrid(mesh, 5, false);
    mesh.flagBoundary();
    ASSERT_TRUE(structureIsSound(mesh));

    int kinds[3] = {0, 0, 0};   // face-face, face-outer, outer-face
    // 200 is only an upper bound: each collapse removes a vertex, and there are 25, so the loop
    // ends at the break below.
    for (int step = 0; step < 200; ++step) {
        // The first collapsible half-edge of the lowest edge id whose case has been met least.
        lumoHalfEdge* chosen = nullptr;
        int chosenKind = -1;
        for (auto& e : mesh.m_edgeIndex) {
            // Both directions are tried, because on a boundary edge they are different cases: the
            // face is on the side of h or on the side of its twin.
            for (lumoHalfEdge* h : {e.second->halfEdge, e.second->halfEdge->twin}) {
                if (!mesh.isCollapsible(h))
                    continue;
                const bool hFace = h->loop->kind == LOOP_FACE;
                const bool tFace = h->twin->loop->kind == LOOP_FACE;
                // An edge with the outer loop on both sides would also come out as 2, but
                // isCollapsible has already turned it away.
                const int kind = hFace && tFace ? 0 : (hFace ? 1 : 2);
                // Preferring the least used kind keeps one common case from using up the mesh
                // before the others are met. The strict comparison keeps the first candidate in
                // index order, so the sequence does not depend on addresses.
                if (!chosen || kinds[kind] < kinds[chosenKind]) {
                    chosen = h;
                    chosenKind = kind;
                }
            }
        }
        if (!chosen)
            break;
        const int facesBefore = faceCount(mesh);
        const std::size_t verticesBefore = mesh.m_vertexIndex.size();
        const std::size_t edgesBefore = mesh.m_edgeIndex.size();
        // The counts and the kind were saved beforehand, since chosen must not be followed once
        // its edge has been taken out.
        const int removed = mesh.collapseEdge(chosen);
        ++kinds[chosenKind];
        ASSERT_TRUE(structureIsSound(mesh)) << "after collapse " << step << " of kind " << chosenKind;
        // A collapse removes the faces on the two sides of the edge: two inside the mesh, one on
        // the boundary.
        EXPECT_EQ(removed, chosenKind == 0 ? 2 : 1);
        EXPECT_EQ(faceCount(mesh), facesBefore - removed);
        EXPECT_EQ(mesh.m_vertexIndex.size(), verticesBefore - 1);
        // Besides the collapsed edge, each removed face loses one more as its two other sides
        // merge: 3 edges for two faces, 2 for one. The grid starts at 25 - 56 + 32 = 1, and taking
        // away 1 vertex, 3 edges and 2 faces leaves that sum unchanged.
        EXPECT_EQ(mesh.m_edgeIndex.size(), edgesBefore - (removed + 1));
        // Still a disc: V - E + F = 1.
        EXPECT_EQ(int(mesh.m_vertexIndex.size()) - int(mesh.m_edgeIndex.size()) + faceCount(mesh), 1);
    }
    // Without these, a run that never met one of the cases would pass unnoticed.
    EXPECT_GT(kinds[0], 0);
    EXPECT_GT(kinds[1], 0);
    EXPECT_GT(kinds[2], 0);
}

TEST(HalfEdgeMesh, CollapseOfNullOrUnhandledChangesNothing)
{
    ProbeMesh mesh;
    // Vertex 4 stays out of the face; it is there for the loose edge further down.
    for (int v = 1; v <= 4; ++v)
        mesh.addVertex(v, geometry(float(v), float(v * v), 0));
    ASSERT_NE(mesh.addFace(-1, 1, 2, 3, nullptr), -1);
    const std::size_t edges = mesh.m_edgeIndex.size();
    // Nothing collapsed: reported as no face removed, not as one.
    EXPECT_EQ(mesh.collapseEdge(nullptr), 0);
    EXPECT_EQ(faceCount(mesh), 1);
    EXPECT_EQ(mesh.m_edgeIndex.size(), edges);
    EXPECT_TRUE(structureIsSound(mesh));
    EXPECT_FALSE(mesh.isCollapsible(nullptr));

    // An edge that no face uses has the outer loop on both sides.
    lumoHalfEdge* loose = mesh.getHalfEdge(3, 4);
    // There was no edge 3-4, so getHalfEdge created it. It prints a message and returns null only
    // when a vertex is missing, as in LookupMessages.
    ASSERT_NE(loose, nullptr);
    EXPECT_FALSE(mesh.isCollapsible(loose));
    testing::internal::CaptureStdout();
    // With no face on either side, collapseEdge only prints its line and returns 0.
    EXPECT_EQ(mesh.collapseEdge(loose), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "NENHUMA ARESTA\n");
    // The loose edge can still be followed, so it was not taken apart.
    EXPECT_EQ(loose->twin->origin->id, 4);
    EXPECT_EQ(mesh.m_vertexIndex.size(), 4u);
    EXPECT_TRUE(structureIsSound(mesh));
}

namespace
{
// Every chosen id of a mesh, in index order: outer loop, faces, edges, and
// vertices added with -1.
struct ChosenIds
{
    int outer = 0;
    std::vector<int> loops;
    std::vector<int> edges;
    std::vector<int> vertices;
    bool operator==(const ChosenIds& o) const
    {
        return outer == o.outer && loops == o.loops && edges == o.edges && vertices == o.vertices;
    }
};

ChosenIds chosenIds(ProbeMesh& mesh)
{
    ChosenIds ids;
    ids.outer = mesh.getOuterLoopId();
    for (auto& l : mesh.m_loopIndex)
        ids.loops.push_back(l.first);
    for (auto& e : mesh.m_edgeIndex)
        ids.edges.push_back(e.first);
    // Ids given by the caller are listed too; they are the same in meshes built alike, so they do
    // not disturb the comparison.
    for (auto& v : mesh.m_vertexIndex)
        ids.vertices.push_back(v.first);
    return ids;
}
}

TEST(HalfEdgeMesh, ChosenIdsComeFromTheMeshNotFromAddresses)
{
    // Two meshes built alike, with other allocations in between so that
    // their records lie at other addresses, get the same ids.
    std::vector<std::unique_ptr<char[]>> noise;
    ProbeMesh first;
    buildGrid(first, 3, false);
    // An id of -1 asks the mesh to choose, which brings a vertex into the comparison as well as
    // loops and edges.
    first.addVertex(-1, geometry(5, 5, 0));
    for (int i = 0; i < 64; ++i)
        noise.emplace_back(new char[size_t(24 + i)]);
    // The blocks in noise stay allocated while this mesh is built, so it cannot simply get the
    // same memory layout.
    ProbeMesh second;
    buildGrid(second, 3, false);
    second.addVertex(-1, geometry(5, 5, 0));
    ASSERT_TRUE(structureIsSound(first));
    ASSERT_TRUE(structureIsSound(second));
    EXPECT_TRUE(chosenIds(first) == chosenIds(second));

    // Chosen ids count up in creation order, whatever the addresses: the
    // outer loop first, then the three edges of the first face, then it.
    ProbeMesh mesh;
    for (int v = 1; v <= 3; ++v)
        mesh.addVertex(v, geometry(float(v), float(v % 2), 0));
    // Read before the face is added, as the starting point for the ids that follow.
    const int outer = mesh.getOuterLoopId();
    const int face = mesh.addFace(-1, 1, 2, 3, nullptr);
    ASSERT_TRUE(structureIsSound(mesh));
    // The edges take outer + 1 to outer + 3 because they are created before the face record, so
    // the face gets outer + 4.
    EXPECT_EQ(face, outer + 4);
    std::vector<int> edgeIds;
    for (auto& e : mesh.m_edgeIndex)
        edgeIds.push_back(e.first);
    EXPECT_EQ(edgeIds, (std::vector<int>{outer + 1, outer + 2, outer + 3}));

    // An id that the caller took is passed over; the caller's small ids
    // never meet the chosen ones.
    EXPECT_EQ(mesh.addVertex(outer + 5, geometry(0, 0, 1)), outer + 5);
    // The next id in turn was outer + 5, just taken by the caller, so the mesh goes on to outer +
    // 6.
    EXPECT_EQ(mesh.addVertex(-1, geometry(0, 1, 1)), outer + 6);
    // Zero is an ordinary id from the caller; unlike -1 it does not ask for a chosen one.
    EXPECT_EQ(mesh.addVertex(0, geometry(1, 1, 1)), 0);
    EXPECT_GT(outer, 1000);
    EXPECT_TRUE(structureIsSound(mesh));
}

TEST(HalfEdgeMesh, BadTriangles)
{
    struct QualityCase
    {
        const char* label;
        glm::vec3 a, b, c;
        bool bad;
    };
    // Heights that make the two equal sides exactly 1 long: half the base squared plus the height
    // squared is 1, so a base of 1.5 gives about 0.661 and a base of 1.9 about 0.312.
    const float h15 = std::sqrt(1.0f - 0.75f * 0.75f);
    const float h19 = std::sqrt(1.0f - 0.95f * 0.95f);
    // The flatter the triangle, the smaller its base angles: about 41 degrees for base 1.5, still
    // accepted, and about 18 degrees for base 1.9, which counts as bad.
    const QualityCase cases[] = {
        {"equilateral", {0, 0, 0}, {1, 0, 0}, {0.5f, std::sqrt(3.0f) / 2, 0}, false},
        {"sides 1, 1, 1.5", {0, 0, 0}, {1.5f, 0, 0}, {0.75f, h15, 0}, false},
        {"sides 1, 1, 1.9", {0, 0, 0}, {1.9f, 0, 0}, {0.95f, h19, 0}, true},
    };
    for (const QualityCase& c : cases) {
        SCOPED_TRACE(c.label);
        lumoHalfMesh mesh;
        mesh.addVertex(1, geometry(c.a.x, c.a.y, c.a.z));
        mesh.addVertex(2, geometry(c.b.x, c.b.y, c.b.z));
        mesh.addVertex(3, geometry(c.c.x, c.c.y, c.c.z));
        mesh.addFace(-1, 1, 2, 3, nullptr);
        // This half-edge lies on the outer loop and its twin in the face. Around a lone triangle
        // both rings have the same three corners, so the answer must be the same from either side.
        lumoHalfEdge* h = mesh.getVHalfdge(1);
        EXPECT_EQ(mesh.isBadTriangle(h), c.bad);
        EXPECT_EQ(mesh.isBadTriangle(h->twin), c.bad);
    }
}

TEST(HalfEdgeMesh, NormalsAndNormalize)
{
    glm::vec3 zero(0.0f);
    // A zero vector has no direction: the result is length 0 and the vector stays as it is,
    // without a division by zero.
    EXPECT_EQ(lumoHalfMesh::normalize(zero), 0.0f);
    EXPECT_EQ(zero, glm::vec3(0.0f));
    glm::vec3 v(3, 0, 4);
    // normalize returns the old length and scales the vector in place: length 5, so z becomes 4 /
    // 5 = 0.8.
    EXPECT_FLOAT_EQ(lumoHalfMesh::normalize(v), 5.0f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);

    ProbeMesh mesh;
    buildGrid(mesh, 3, false);
    // The faces' own data objects survive the normal computation.
    std::vector<int> faces;
    mesh.getFaces(faces);
    auto* mine = new lumoMeshData;
    ASSERT_TRUE(mesh.setLoopData(faces[0], mine));
    // The same object must still be attached afterwards, so computing normals may not put its own
    // data in the faces' slot.
    mesh.computeNormals();
    EXPECT_EQ(mesh.getLoopData(faces[0]), mine);
    for (auto& entry : mesh.m_vertexIndex) {
        const glm::vec3 n = entry.second->geometry->normal();
        // The grid lies in the plane z = 0, so its normals run along z. The sign follows the order
        // of the face rings, which run against the order of the ids given, so only the size is
        // checked.
        EXPECT_NEAR(std::fabs(n.z), 1.0f, 1e-6f) << "vertex " << entry.first;
        EXPECT_NEAR(n.x, 0.0f, 1e-6f);
        EXPECT_NEAR(n.y, 0.0f, 1e-6f);
    }
    // A tilted triangle: face normal along (p1 - p0) x (p2 - p0) of its loop order.
    glm::vec3 out;
    // (0, 2, 0) x (0, 0, 2) = (4, 0, 0), which has unit length after scaling: (1, 0, 0).
    lumoHalfMesh::faceNormal({0, 0, 0}, {0, 2, 0}, {0, 0, 2}, out);
    EXPECT_EQ(out, glm::vec3(1, 0, 0));
    // In the 3 x 3 grid these are (0, 0), (1, 0) and (0, 1): half a unit square.
    EXPECT_FLOAT_EQ(mesh.triangleArea(1, 2, 4), 0.5f);

    mesh.clearFaceData();
    EXPECT_EQ(mesh.getLoopData(faces[0]), nullptr);
}

TEST(HalfEdgeMesh, ConsistencyPrint)
{
    // Without faces or edges only the headings and blank lines are printed; an outer loop that has
    // no half-edge must not stop the print.
    lumoHalfMesh empty;
    testing::internal::CaptureStdout();
    empty.checkConsistency();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "CHECK FACES\nCHECK HALF-FACE\nCHECK LOOP EXTERNO\n\n\nCHECK VERTICE HALF\n\n\n");

    lumoHalfMesh mesh;
    for (int v = 1; v <= 3; ++v)
        mesh.addVertex(v, geometry(float(v), 0, 0));
    const int face = mesh.addFace(-1, 1, 2, 3, nullptr);
    testing::internal::CaptureStdout();
    mesh.checkConsistency();
    // The mesh chooses the face id, so the expected text is put together from it instead of
    // holding a fixed number.
    const std::string f = std::to_string(face);
    const std::string loopLine = " half aponta para a face:" + f + "\n";
    // The face ring is walked both ways from its first half-edge: 2 1 3 by next and 2 3 1 by prev.
    // The outer ring starts at 1 and gives 1 2 3 and 1 3 2. The last part lists the half-edges
    // leaving each vertex: from 1, the one to 2 on the outer loop and the one to 3 in the face. A
    // change in the starting half-edge of any ring changes this text.
    const std::string expected = "CHECK FACES\n"
                                 "Faces " + f + ": 2 1 3 \n\n"
                                 "CHECK HALF-FACE\n"
                                 "Face " + f + "\n"
                                 "check pointers next\n"
                                 "2" + loopLine + "1" + loopLine + "3" + loopLine + "\n"
                                 "check pointers prev\n"
                                 "2" + loopLine + "3" + loopLine + "1" + loopLine + "\n"
                                 "CHECK LOOP EXTERNO\n"
                                 "NEXT\n1 2 3 \nPREV\n1 3 2 \n\n\n"
                                 "CHECK VERTICE HALF\n"
                                 "Vertice 1\n1 next:2\n1 next:3\n\n"
                                 "Vertice 2\n2 next:3\n2 next:1\n\n"
                                 "Vertice 3\n3 next:1\n3 next:2\n\n"
                                 "\n\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}
