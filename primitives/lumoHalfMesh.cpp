/*
 * Keeps a triangle mesh as pairs of twin half-edges, with vertices, edges and loops found by id in
 * three index maps. One outer loop stands for the side of an edge that no face covers, so a
 * half-edge on it marks a boundary. addFace checks its input, makes the missing half-edges,
 * splices them into the existing rings and records the face; collapseEdge closes the rings again
 * over what it removes. Neighbour queries turn around a vertex with turnUntil. The mesh owns the
 * geometry and data objects attached to it and deletes them with their holder.
 */
#include "primitives/lumoHalfMesh.h"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <set>

// A chosen id: the mesh's counter, moved on past values that the index
// already holds (ids the caller gave) and past -1, which means "choose".
template <class Index>
int lumoHalfMesh::chooseId(const Index& index)
{
    // Vertices, edges and loops draw from the same counter, but a candidate is tested only against
    // the index passed in. An id given by the caller for a vertex may therefore equal the id of a
    // loop.
    for (;;) {
        const int id = static_cast<int>(m_nextId++);
        if (id != -1 && index.find(id) == index.end())
            return id;
    }
}

lumoHalfMesh::lumoHalfMesh()
{
    // The outer loop sits in the same index as the faces and uses up an id there. Code that walks
    // the loop index for faces has to test the kind, and addFace refuses this id.
    m_outerLoop = new lumoMeshLoop;
    m_outerLoop->kind = LOOP_OUTER;
    m_outerLoop->id = chooseId(m_loopIndex);
    m_loopIndex[m_outerLoop->id] = m_outerLoop;
}

lumoHalfMesh::~lumoHalfMesh()
{
    // Half-edges have no index of their own; each pair is freed through its edge record. This
    // relies on edge->halfEdge pointing to a live half-edge, which mergeTwins takes care of during
    // a collapse. The twin goes first because it is reached through the other one.
    for (auto& entry : m_edgeIndex) {
        lumoMeshEdge* edge = entry.second;
        if (edge->halfEdge) {
            delete edge->halfEdge->twin;
            delete edge->halfEdge;
        }
        delete edge->data;
        delete edge;
    }
    for (auto& entry : m_loopIndex) {
        delete entry.second->data;
        delete entry.second;
    }
    for (auto& entry : m_vertexIndex) {
        delete entry.second->geometry;
        delete entry.second->general;
        delete entry.second;
    }
}

std::size_t lumoHalfMesh::walkLimit() const
{
    // Twice the edge count is the number of half-edges, so an intact ring closes within this many
    // steps. The limit only ends walks over rings that do not close.
    return 2 * m_edgeIndex.size() + 2;
}

bool lumoHalfMesh::isFresh(const lumoHalfEdge* h) const
{
    // getHalfEdge links a new pair only to itself, so next equal to twin marks a pair not yet
    // spliced into the mesh. Null counts as not fresh.
    return h && h->next == h->twin;
}

lumoMeshVertex* lumoHalfMesh::findVertex(int id) const
{
    auto it = m_vertexIndex.find(id);
    return it == m_vertexIndex.end() ? nullptr : it->second;
}

lumoHalfEdge* lumoHalfMesh::turnUntil(lumoHalfEdge* h, const std::function<bool(lumoHalfEdge*)>& pred) const
{
    // Visits the half-edges that leave the origin of h, starting with h: the twin comes back to
    // the origin and its next leaves it again. The first one accepted by pred is returned, null
    // after a full turn. A pred that returns false throughout turns this into a plain visit of the
    // star.
    if (!h)
        return nullptr;
    lumoHalfEdge* x = h;
    const std::size_t limit = walkLimit();
    for (std::size_t i = 0; i < limit && x; ++i) {
        if (pred(x))
            return x;
        if (!x->twin)
            return nullptr;
        x = x->twin->next;
        if (x == h)
            return nullptr;
    }
    return nullptr;
}

int lumoHalfMesh::addVertex(int id, lumoMeshGeometry* geometry)
{
    auto* vertex = new lumoMeshVertex;
    // An id of -1 asks for a chosen one. On success the mesh takes over the geometry; when the id
    // is taken, -1 is returned and the geometry is neither stored nor deleted.
    if (id == -1) {
        id = chooseId(m_vertexIndex);
    } else if (m_vertexIndex.count(id)) {
        delete vertex;
        return -1;
    }
    vertex->id = id;
    vertex->geometry = geometry;
    m_vertexIndex[id] = vertex;
    return id;
}

lumoHalfEdge* lumoHalfMesh::getHalfEdge(int a, int b)
{
    lumoMeshVertex* va = findVertex(a);
    if (m_vertexIndex.empty() || !va) {
        std::cerr << "Add vertex " << a << " before." << std::endl;
        return nullptr;
    }
    lumoMeshVertex* vb = findVertex(b);
    if (!vb) {
        std::cerr << "Add vertex " << b << " before." << std::endl;
        return nullptr;
    }
    // An existing half-edge from a to b is reused, since a second pair would give the same side
    // two edge records.
    if (lumoHalfEdge* found = findHalfEdge(a, b))
        return found;

    auto* h = new lumoHalfEdge;
    auto* t = new lumoHalfEdge;
    auto* edge = new lumoMeshEdge;
    // Both halves begin on the outer loop; createFace later moves the covered one to its face. The
    // vertices are not told about the new pair, so findHalfEdge does not see it until addFace has
    // linked it.
    h->loop = t->loop = m_outerLoop;
    edge->id = chooseId(m_edgeIndex);
    edge->halfEdge = h;
    m_edgeIndex[edge->id] = edge;
    h->edge = t->edge = edge;
    h->twin = t;
    t->twin = h;
    h->origin = va;
    t->origin = vb;
    h->next = h->prev = t;
    t->next = t->prev = h;
    return h;
}

lumoHalfEdge* lumoHalfMesh::findHalfEdge(int a, int b)
{
    lumoMeshVertex* va = findVertex(a);
    if (!va || !va->halfEdge)
        return nullptr;
    // A half-edge ends where its next one starts, so the origin of next is the far end that must
    // match b.
    return turnUntil(va->halfEdge, [b](lumoHalfEdge* x) { return x->next && x->next->origin->id == b; });
}

lumoHalfEdge* lumoHalfMesh::findBoundaryHalfEdge(lumoHalfEdge* h)
{
    return turnUntil(h, [](lumoHalfEdge* x) { return x->loop && x->loop->kind == LOOP_OUTER; });
}

void lumoHalfMesh::linkCorner(lumoMeshVertex* u, lumoMeshVertex* v, lumoHalfEdge* P, lumoHalfEdge* Q,
                              lumoHalfEdge* R, std::vector<Assignment>& out)
{
    // P runs from u to v, Q is the side that leaves v and R the side that arrives at u. Only a new
    // side needs a place in the outer ring; an existing one is already linked there or to a
    // neighbouring face.
    if (!isFresh(P))
        return;
    lumoHalfEdge* X = nullptr;
    // X becomes the outer half-edge arriving at u. With u unused that is R itself. With R new as
    // well, the ring is opened at a boundary gap of u. With R already there, P takes the place
    // that R's twin leaves when the new face claims it, so X is the one before that twin.
    if (!u->halfEdge)
        X = R;
    else if (isFresh(R))
        X = findBoundaryHalfEdge(u->halfEdge)->prev;
    else
        X = R->twin->prev;
    out.emplace_back(&P->prev, X);
    out.emplace_back(&X->next, P);

    lumoHalfEdge* Y = nullptr;
    // The mirror case at v: Y is the outer half-edge that leaves v and follows P.
    if (!v->halfEdge)
        Y = Q;
    else if (isFresh(Q))
        Y = findBoundaryHalfEdge(v->halfEdge);
    else
        Y = Q->twin->next;
    out.emplace_back(&P->next, Y);
    out.emplace_back(&Y->prev, P);
}

void lumoHalfMesh::linkFaceInterior(lumoHalfEdge* q, lumoHalfEdge* r, lumoHalfEdge* s, std::vector<Assignment>& out)
{
    // The face lies on the twin side, so its ring runs q twin, s twin, r twin. For corners a, b, c
    // that is b to a, a to c, c to b, the reverse of the order given to addFace.
    out.emplace_back(&q->twin->next, s->twin);
    out.emplace_back(&s->twin->prev, q->twin);
    out.emplace_back(&q->twin->prev, r->twin);
    out.emplace_back(&r->twin->next, q->twin);
    out.emplace_back(&s->twin->next, r->twin);
    out.emplace_back(&r->twin->prev, s->twin);
}

void lumoHalfMesh::setVertexHalfEdges(lumoMeshVertex* a, lumoMeshVertex* b, lumoMeshVertex* c, lumoHalfEdge* q,
                                      lumoHalfEdge* r, lumoHalfEdge* s)
{
    a->halfEdge = q;
    b->halfEdge = r;
    c->halfEdge = s;
}

int lumoHalfMesh::createFace(int id, lumoHalfEdge* q, lumoHalfEdge* r, lumoHalfEdge* s, lumoMeshData* data)
{
    auto* loop = new lumoMeshLoop;
    loop->kind = LOOP_FACE;
    loop->data = data;
    // getFaceVertices and computeNormals start from this half-edge, whose origin is the second
    // corner passed to addFace.
    loop->halfEdge = q->twin;
    loop->id = id == -1 ? chooseId(m_loopIndex) : id;
    q->twin->loop = r->twin->loop = s->twin->loop = loop;
    m_loopIndex[loop->id] = loop;
    return loop->id;
}

int lumoHalfMesh::addFace(int id, int a, int b, int c, lumoMeshData* data)
{
    // A taken id is refused without a message. Whenever addFace returns -1 from these checks,
    // nothing has been linked and data has not been taken over.
    if (id != -1 && m_loopIndex.count(id))
        return -1;

    // Missing vertices, reported as the three side look-ups would.
    const int sides[3][2] = {{a, b}, {b, c}, {c, a}};
    for (const auto& side : sides) {
        if (m_vertexIndex.empty() || !findVertex(side[0])) {
            std::cerr << "Add vertex " << side[0] << " before." << std::endl;
            return -1;
        }
        if (!findVertex(side[1])) {
            std::cerr << "Add vertex " << side[1] << " before." << std::endl;
            return -1;
        }
    }
    if (a == b || b == c || c == a) {
        std::cerr << "addFace: a face needs three different vertices." << std::endl;
        return -1;
    }
    lumoMeshVertex* va = findVertex(a);
    lumoMeshVertex* vb = findVertex(b);
    lumoMeshVertex* vc = findVertex(c);

    // Refuse what would break the structure before anything is linked.
    lumoHalfEdge* existing[3] = {findHalfEdge(a, b), findHalfEdge(b, c), findHalfEdge(c, a)};
    for (int i = 0; i < 3; ++i) {
        // The new face needs the twin of each side free. A neighbour must therefore run through
        // the shared side in the opposite direction: after face 1, 2, 3 the face 2, 1, 4 is
        // accepted, while 1, 2, 4 is refused because of side 1-2.
        if (existing[i] && existing[i]->twin->loop != m_outerLoop) {
            std::cerr << "addFace: the side " << sides[i][0] << "-" << sides[i][1]
                      << " already has a face on this side." << std::endl;
            return -1;
        }
    }
    lumoMeshVertex* corners[3] = {va, vb, vc};
    for (int i = 0; i < 3; ++i) {
        lumoMeshVertex* u = corners[i];
        lumoMeshVertex* v = corners[(i + 1) % 3];
        const bool pNew = !existing[i];
        const bool qNew = !existing[(i + 1) % 3];
        const bool rNew = !existing[(i + 2) % 3];
        if (!pNew)
            continue;
        // When both sides meeting at a used vertex are new, they have to be inserted at a boundary
        // gap there, and linkCorner dereferences the half-edge found. A vertex closed in by faces
        // has no such gap. If one of the two sides exists, its outer twin already marks the place.
        if ((u->halfEdge && rNew && !findBoundaryHalfEdge(u->halfEdge))
            || (v->halfEdge && qNew && !findBoundaryHalfEdge(v->halfEdge))) {
            lumoMeshVertex* closed = (u->halfEdge && rNew && !findBoundaryHalfEdge(u->halfEdge)) ? u : v;
            std::cerr << "addFace: vertex " << closed->id << " is not on the boundary." << std::endl;
            return -1;
        }
    }

    lumoHalfEdge* q = getHalfEdge(a, b);
    lumoHalfEdge* r = getHalfEdge(b, c);
    lumoHalfEdge* s = getHalfEdge(c, a);
    if (!q || !r || !s)
        return -1;

    // The links are collected first and written afterwards. linkCorner reads next and prev and
    // asks isFresh; writing after one corner would change what the following corners see.
    std::vector<Assignment> assignments;
    linkCorner(va, vb, q, r, s, assignments);
    linkCorner(vb, vc, r, s, q, assignments);
    linkCorner(vc, va, s, q, r, assignments);
    linkFaceInterior(q, r, s, assignments);
    for (const Assignment& assignment : assignments)
        *assignment.first = assignment.second;

    // This has to wait until the corners are linked, because linkCorner takes a null half-edge as
    // the sign of an unused vertex.
    setVertexHalfEdges(va, vb, vc, q, r, s);
    const int faceId = createFace(id, q, r, s, data);

    // Keep the outer loop's half-edge on the outer loop.
    if (m_outerLoop->halfEdge && m_outerLoop->halfEdge->loop != m_outerLoop) {
        // When the new face covers the stored half-edge, one of the face's own sides may replace
        // it. If none lies on the outer loop the pointer stays null, and flagBoundary searches for
        // one afresh.
        m_outerLoop->halfEdge = nullptr;
        for (lumoHalfEdge* x : {q, r, s}) {
            if (x->loop == m_outerLoop) {
                m_outerLoop->halfEdge = x;
                break;
            }
        }
    }
    return faceId;
}

lumoMeshGeometry* lumoHalfMesh::getVGeomPtr(int vertexId)
{
    if (lumoMeshVertex* v = findVertex(vertexId))
        return v->geometry;
    std::cerr << "getVGeomPtr " << vertexId << " does not exist." << std::endl;
    std::cerr << "Vertex " << vertexId << " does not exist." << std::endl;
    return nullptr;
}

bool lumoHalfMesh::setVGeomPtr(int vertexId, lumoMeshGeometry* geometry)
{
    lumoMeshVertex* v = findVertex(vertexId);
    if (!v) {
        std::cerr << "setVGeomPtr " << vertexId << " does not exist." << std::endl;
        std::cerr << "Vertex " << vertexId << " does not exist." << std::endl;
        return false;
    }
    // The mesh owns the geometry, so the old object is deleted on replacement. Passing the pointer
    // already held must not free it.
    if (v->geometry != geometry)
        delete v->geometry;
    v->geometry = geometry;
    return true;
}

lumoMeshData* lumoHalfMesh::getVGeneralPtr(int vertexId)
{
    if (lumoMeshVertex* v = findVertex(vertexId))
        return v->general;
    std::cerr << "getVGeneralPtr " << vertexId << " does not exist." << std::endl;
    std::cerr << "Vertex " << vertexId << " does not exist." << std::endl;
    return nullptr;
}

bool lumoHalfMesh::setVGeneralPtr(int vertexId, lumoMeshData* general)
{
    lumoMeshVertex* v = findVertex(vertexId);
    if (!v) {
        std::cerr << "Vertex " << vertexId << " does not exist." << std::endl;
        return false;
    }
    if (v->general != general)
        delete v->general;
    v->general = general;
    return true;
}

lumoHalfEdge* lumoHalfMesh::getVHalfdge(int vertexId)
{
    if (lumoMeshVertex* v = findVertex(vertexId))
        return v->halfEdge;
    std::cerr << "getVHalfdge " << vertexId << " does not exist." << std::endl;
    std::cerr << "Vertex " << vertexId << " does not exist." << std::endl;
    return nullptr;
}

void lumoHalfMesh::getFaces(std::vector<int>& faces)
{
    // Ids are appended and the vector is not cleared first; the outer loop is left out.
    for (const auto& entry : m_loopIndex) {
        if (entry.second->kind == LOOP_FACE)
            faces.push_back(entry.first);
    }
}

void lumoHalfMesh::getVertices(std::vector<int>& vertices)
{
    for (const auto& entry : m_vertexIndex)
        vertices.push_back(entry.first);
}

void lumoHalfMesh::getFaceVertices(int faceId, std::vector<int>& vertices)
{
    auto it = m_loopIndex.find(faceId);
    if (it == m_loopIndex.end() || it->second->kind != LOOP_FACE || !it->second->halfEdge) {
        std::cerr << faceId << " is not a face." << std::endl;
        return;
    }
    // A face has three sides, so prev reaches the third corner. A face added as 1, 2, 3 is
    // returned as 2, 1, 3, because its ring runs on the twin side.
    lumoHalfEdge* h = it->second->halfEdge;
    vertices.push_back(h->origin->id);
    vertices.push_back(h->next->origin->id);
    vertices.push_back(h->prev->origin->id);
}

bool lumoHalfMesh::setLoopData(int loopId, lumoMeshData* data)
{
    auto it = m_loopIndex.find(loopId);
    if (it == m_loopIndex.end()) {
        std::cerr << "Loop " << loopId << " does not exist." << std::endl;
        return false;
    }
    if (it->second->data != data)
        delete it->second->data;
    it->second->data = data;
    return true;
}

lumoMeshData* lumoHalfMesh::getLoopData(int loopId)
{
    auto it = m_loopIndex.find(loopId);
    if (it == m_loopIndex.end()) {
        std::cerr << "Loop " << loopId << " does not exist." << std::endl;
        return nullptr;
    }
    return it->second->data;
}

lumoHalfEdge* lumoHalfMesh::getOuterHalfEdge()
{
    return m_outerLoop->halfEdge;
}

int lumoHalfMesh::getOuterLoopId() const
{
    return m_outerLoop->id;
}

bool lumoHalfMesh::isCollapsible(lumoHalfEdge* h)
{
    if (!h)
        return false;
    lumoHalfEdge* n = h->next;
    lumoHalfEdge* t = h->twin;
    // An edge with no face on either side has nothing to collapse.
    if (h->loop == m_outerLoop && t->loop == m_outerLoop)
        return false;

    if (n->twin->loop != m_outerLoop && h->prev->twin->loop != m_outerLoop) {
        // Equality means that the third corner of this face has just one more edge besides the two
        // of the face. After the collapse it would keep two edges, with two faces lying on the
        // same three vertices.
        if (n->twin->prev == h->prev->twin->next->twin)
            return false;
        if (t->next->twin->prev == t->prev->twin->next->twin)
            return false;
    }

    // The two ends may share no neighbour besides the third corners of the
    // edge's faces; otherwise the collapse would fold the surface (two edges
    // or two faces on the same vertices).
    std::set<lumoMeshVertex*> apexes;
    int faceSides = 0;
    for (lumoHalfEdge* side : {h, t}) {
        if (side->loop->kind == LOOP_FACE) {
            apexes.insert(side->prev->origin);
            ++faceSides;
        }
    }
    // Fewer corners than faces means that both faces have the same third corner.
    if (static_cast<int>(apexes.size()) != faceSides)
        return false;
    std::set<lumoMeshVertex*> uNeighbours;
    turnUntil(h, [&uNeighbours](lumoHalfEdge* x) {
        uNeighbours.insert(x->twin->origin);
        return false;
    });
    bool folds = false;
    // n starts at the far end, so this visits the neighbours of the vertex that would disappear.
    // If both ends touch w1, w2 and w3 but only w1 and w2 are third corners, w3 makes the collapse
    // fold.
    turnUntil(n, [&](lumoHalfEdge* x) {
        lumoMeshVertex* w = x->twin->origin;
        if (uNeighbours.count(w) && !apexes.count(w))
            folds = true;
        return folds;
    });
    if (folds)
        return false;

    auto onOuter = [this](lumoHalfEdge* x) { return x->loop == m_outerLoop; };
    const bool uOnBoundary = turnUntil(h, onOuter) != nullptr;
    const bool vOnBoundary = turnUntil(n, onOuter) != nullptr;
    // The far end is the one removed. An inner one may go; a boundary one may not be pulled onto
    // an inner vertex. With both ends on the boundary the edge itself must be a boundary edge,
    // since joining them across the inside would pinch the surface.
    if (!vOnBoundary)
        return true;
    if (!uOnBoundary)
        return false;
    if (h->loop->kind != LOOP_FACE)
        return true;
    return t->loop->kind != LOOP_FACE;
}

void lumoHalfMesh::removeVertex(lumoMeshVertex* vertex)
{
    // The index must hold this very object under its id; otherwise nothing is deleted. The
    // geometry and general data go with the vertex.
    auto it = m_vertexIndex.find(vertex->id);
    if (it == m_vertexIndex.end() || it->second != vertex)
        return;
    delete vertex->geometry;
    delete vertex->general;
    m_vertexIndex.erase(it);
    delete vertex;
}

void lumoHalfMesh::removeEdge(lumoMeshEdge* edge)
{
    auto it = m_edgeIndex.find(edge->id);
    if (it == m_edgeIndex.end() || it->second != edge)
        return;
    // Only the record and its data are freed here; the two half-edges are left to the caller.
    delete edge->data;
    m_edgeIndex.erase(it);
    delete edge;
}

void lumoHalfMesh::removeLoop(lumoMeshLoop* loop)
{
    auto it = m_loopIndex.find(loop->id);
    if (it == m_loopIndex.end() || it->second != loop || loop == m_outerLoop)
        return;
    delete loop->data;
    m_loopIndex.erase(it);
    delete loop;
}

void lumoHalfMesh::mergeTwins(lumoHalfEdge* x, lumoHalfEdge* y)
{
    // Once the face between them is gone, x and y become the two halves of one edge. The record of
    // y survives and is pointed at y, because it may still refer to a half-edge that collapseEdge
    // deletes next. The record of x is removed.
    lumoMeshEdge* dropped = x->edge;
    lumoMeshEdge* kept = y->edge;
    x->twin = y;
    y->twin = x;
    x->edge = kept;
    kept->halfEdge = y;
    if (dropped != kept)
        removeEdge(dropped);
}

int lumoHalfMesh::collapseEdge(lumoHalfEdge* h)
{
    // No edge: nothing collapsed, reported as the unhandled case.
    if (!h)
        return 0;
    // The origin A survives with its geometry unchanged, and B at the far end is removed.
    // isCollapsible is not asked here, so the caller has to do that first. The return value is the
    // number of faces removed, 2 inside the surface and 1 at the boundary; afterwards h and its
    // twin are gone.
    lumoHalfEdge* n = h->next;
    lumoHalfEdge* p = h->prev;
    lumoHalfEdge* t = h->twin;
    lumoMeshVertex* A = h->origin;
    lumoMeshVertex* B = n->origin;
    const int hKind = h->loop->kind;
    const int tKind = t->loop->kind;

    const bool faceFace = hKind == LOOP_FACE && tKind == LOOP_FACE;
    const bool faceOuter = hKind == LOOP_FACE && tKind == LOOP_OUTER;
    const bool outerFace = hKind == LOOP_OUTER && tKind == LOOP_FACE;
    if (!faceFace && !faceOuter && !outerFace) {
        std::cout << "NENHUMA ARESTA" << std::endl;
        return 0;
    }

    // B's outgoing half-edges start at A from now on.
    std::vector<lumoHalfEdge*> star;
    // The star is gathered while the ring around B is still intact; the relinking below cuts it
    // open.
    turnUntil(n, [&star](lumoHalfEdge* x) {
        star.push_back(x);
        return false;
    });
    for (lumoHalfEdge* x : star)
        x->origin = A;

    int removed = 0;
    if (faceFace) {
        lumoHalfEdge* tn = t->next;
        lumoHalfEdge* tp = t->prev;
        // A and the two third corners may refer to half-edges that are about to be deleted, so
        // each gets one that survives. This comes before mergeTwins, while n, p, tn and tp still
        // lead to their old twins.
        A->halfEdge = p->twin;
        p->origin->halfEdge = n->twin;
        tp->origin->halfEdge = tn->twin;
        mergeTwins(n->twin, p->twin);
        mergeTwins(tn->twin, tp->twin);
        removeLoop(t->loop);
        delete tn;
        delete tp;
        delete n;
        delete p;
        removed = 2;
    } else if (faceOuter) {
        A->halfEdge = p->twin;
        p->origin->halfEdge = n->twin;
        // The twin lies on the outer ring, so its neighbours there are joined past it. If the
        // outer loop refers to it, that pointer moves on before the twin is deleted.
        t->prev->next = t->next;
        t->next->prev = t->prev;
        mergeTwins(n->twin, p->twin);
        if (m_outerLoop->halfEdge == t)
            m_outerLoop->halfEdge = t->next;
        delete n;
        delete p;
        removed = 1;
    } else {
        lumoHalfEdge* tn = t->next;
        lumoHalfEdge* tp = t->prev;
        A->halfEdge = tp->twin;
        tp->origin->halfEdge = tn->twin;
        // Here h is the one on the outer ring, so n and p are its boundary neighbours. They stay
        // alive and are joined to each other, while the two other sides of the twin's face are
        // deleted.
        p->next = n;
        n->prev = p;
        mergeTwins(tn->twin, tp->twin);
        if (m_outerLoop->halfEdge == h)
            m_outerLoop->halfEdge = n;
        removeLoop(t->loop);
        delete tn;
        delete tp;
        removed = 1;
    }

    // The shared clean-up comes last because the branches above still read h, t and their loops.
    // Deleting B also deletes its geometry.
    removeVertex(B);
    removeEdge(h->edge);
    if (h->loop != m_outerLoop)
        removeLoop(h->loop);
    delete t;
    delete h;
    return removed;
}

float lumoHalfMesh::triangleArea(int a, int b, int c)
{
    lumoMeshGeometry* ga = getVGeomPtr(a);
    lumoMeshGeometry* gb = getVGeomPtr(b);
    lumoMeshGeometry* gc = getVGeomPtr(c);
    // A missing geometry gives area 0.
    if (!ga || !gb || !gc)
        return 0.0f;
    const glm::vec3 p0 = ga->position();
    const glm::vec3 p1 = gb->position();
    const glm::vec3 p2 = gc->position();
    // The area is half the length of the cross product of two sides, with differences and products
    // taken in double to limit cancellation. Corners (0,0,0), (3,0,0) and (0,4,0) give a cross
    // product of (0,0,12) and an area of 6.
    const double ux = double(p1.x) - double(p0.x), uy = double(p1.y) - double(p0.y), uz = double(p1.z) - double(p0.z);
    const double vx = double(p2.x) - double(p0.x), vy = double(p2.y) - double(p0.y), vz = double(p2.z) - double(p0.z);
    const float cx = static_cast<float>(uy * vz - uz * vy);
    const float cy = static_cast<float>(uz * vx - ux * vz);
    const float cz = static_cast<float>(ux * vy - uy * vx);
    const float sum = cx * cx + cy * cy + cz * cz;
    return static_cast<float>(std::sqrt(double(sum)) * 0.5);
}

bool lumoHalfMesh::isBadTriangle(lumoHalfEdge* h)
{
    if (!h || !h->next || !h->prev)
        return false;
    const int ia = h->origin->id;
    const int ib = h->next->origin->id;
    const int ic = h->prev->origin->id;
    lumoMeshGeometry* ga = getVGeomPtr(ia);
    lumoMeshGeometry* gb = getVGeomPtr(ib);
    lumoMeshGeometry* gc = getVGeomPtr(ic);
    if (!ga || !gb || !gc)
        return false;
    const glm::vec3 p0 = ga->position();
    const glm::vec3 p1 = gb->position();
    const glm::vec3 p2 = gc->position();
    const float area = triangleArea(ia, ib, ic);

    auto distance = [](const glm::vec3& u, const glm::vec3& v) {
        const double dx = double(u.x) - double(v.x), dy = double(u.y) - double(v.y), dz = double(u.z) - double(v.z);
        return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    };
    const float d01 = distance(p0, p1);
    const float d02 = distance(p0, p2);
    const float d12 = distance(p1, p2);
    // The factor is 4 times the square root of 3, which makes the quality 1 for an equilateral
    // triangle; it falls towards 0 as the triangle gets thinner. A right triangle with legs 1 and
    // 5 has area 2.5 and squared sides 1, 25 and 26, so q is about 17.32 / 52 = 0.33 and it counts
    // as bad.
    const float numerator = static_cast<float>(std::fabs(area) * 6.928203230275509);
    const float denominator = d01 * d01 + d02 * d02 + d12 * d12;
    const float q = numerator / denominator;
    return q < 0.49f;
}

void lumoHalfMesh::faceNormal(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, glm::vec3& out)
{
    // The direction follows the order of the points; swapping two of them flips it. Points on one
    // line give a zero vector, which normalize leaves as it is.
    out = glm::cross(p1 - p0, p2 - p0);
    normalize(out);
}

float lumoHalfMesh::normalize(glm::vec3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A vector of length 0 is not divided. The length returned is the one before scaling.
    if (length > 1.1754944e-38f) {
        v.x /= length;
        v.y /= length;
        v.z /= length;
    }
    return length;
}

void lumoHalfMesh::computeNormals()
{
    // Face normals live in face-normal records while the vertex normals are
    // summed; the faces' own data objects are put back afterwards.
    std::vector<std::pair<lumoMeshLoop*, lumoMeshData*>> saved;
    for (auto& entry : m_loopIndex) {
        lumoMeshLoop* loop = entry.second;
        if (loop->kind != LOOP_FACE || !loop->halfEdge)
            continue;
        // The normal follows the ring order, which is opposite to the order given to addFace.
        // Corners added as (0,0,0), (1,0,0), (0,1,0) get the normal (0,0,-1).
        auto* record = new lumoFaceNormal;
        lumoMeshGeometry* g0 = loop->halfEdge->origin->geometry;
        lumoMeshGeometry* g1 = loop->halfEdge->next->origin->geometry;
        lumoMeshGeometry* g2 = loop->halfEdge->prev->origin->geometry;
        if (g0 && g1 && g2)
            faceNormal(g0->position(), g1->position(), g2->position(), record->normal);
        saved.emplace_back(loop, loop->data);
        loop->data = record;
    }

    for (auto& entry : m_vertexIndex) {
        lumoMeshVertex* vertex = entry.second;
        glm::vec3 sum(0.0f);
        // Unit normals are summed, so a small face counts as much as a large one. The cast relies
        // on the loop above having put a record into each face; the outer loop is skipped by its
        // kind.
        turnUntil(vertex->halfEdge, [&sum](lumoHalfEdge* x) {
            if (x->loop && x->loop->kind == LOOP_FACE && x->loop->data)
                sum += static_cast<lumoFaceNormal*>(x->loop->data)->normal;
            return false;
        });
        normalize(sum);
        // The normal goes into values 6 to 8 of the geometry. A vertex without faces has no star
        // to sum and gets zeros.
        if (vertex->geometry) {
            vertex->geometry->values[6] = sum.x;
            vertex->geometry->values[7] = sum.y;
            vertex->geometry->values[8] = sum.z;
        }
    }

    for (auto& entry : saved) {
        // The data pointer still holds the temporary record here, so this frees the record and not
        // the face's own object.
        delete entry.first->data;
        entry.first->data = entry.second;
    }
}

void lumoHalfMesh::clearFaceData()
{
    for (auto& entry : m_loopIndex) {
        if (entry.second->kind != LOOP_FACE)
            continue;
        delete entry.second->data;
        entry.second->data = nullptr;
    }
}

lumoHalfEdge* lumoHalfMesh::findOuterHalfEdge() const
{
    for (const auto& entry : m_loopIndex) {
        lumoHalfEdge* x = entry.second->halfEdge;
        if (!x)
            continue;
        // Faces are triangles, so a half-edge with its next and prev covers their three sides. A
        // twin on the outer loop is a boundary half-edge; a closed surface has none and gives
        // null.
        for (lumoHalfEdge* candidate : {x->twin, x->next->twin, x->prev->twin}) {
            if (candidate && candidate->loop == m_outerLoop)
                return candidate;
        }
    }
    return nullptr;
}

void lumoHalfMesh::flagBoundary()
{
    lumoHalfEdge* b = findOuterHalfEdge();
    if (!b)
        return;
    // Only the ring that contains the half-edge found is walked. Flags are set here and none is
    // cleared.
    m_outerLoop->halfEdge = b;
    lumoHalfEdge* x = b;
    const std::size_t limit = walkLimit();
    for (std::size_t i = 0; i < limit; ++i) {
        x->origin->onBoundary = true;
        x = x->next;
        if (x == b)
            break;
    }
}

void lumoHalfMesh::printFaceLoop(int faceId)
{
    auto it = m_loopIndex.find(faceId);
    if (it == m_loopIndex.end() || !it->second->halfEdge)
        return;
    lumoHalfEdge* start = it->second->halfEdge;
    const std::size_t limit = walkLimit();
    // The ring is printed once along next and once along prev, so a link that is wrong in one
    // direction shows up as a difference between the two lists.
    std::cout << "check pointers next" << std::endl;
    lumoHalfEdge* x = start;
    for (std::size_t i = 0; i < limit; ++i) {
        std::cout << x->origin->id << " half aponta para a face:" << x->loop->id << std::endl;
        x = x->next;
        if (x == start)
            break;
    }
    std::cout << std::endl;
    std::cout << "check pointers prev" << std::endl;
    x = start;
    for (std::size_t i = 0; i < limit; ++i) {
        std::cout << x->origin->id << " half aponta para a face:" << x->loop->id << std::endl;
        x = x->prev;
        if (x == start)
            break;
    }
}

void lumoHalfMesh::printVertexStar(int vertexId)
{
    lumoMeshVertex* v = findVertex(vertexId);
    if (!v || !v->halfEdge)
        return;
    turnUntil(v->halfEdge, [](lumoHalfEdge* x) {
        std::cout << x->origin->id << " next:" << x->next->origin->id << std::endl;
        return false;
    });
}

void lumoHalfMesh::printOuterLoop()
{
    lumoHalfEdge* b = findOuterHalfEdge();
    if (!b)
        return;
    const std::size_t limit = walkLimit();
    std::cout << "NEXT" << std::endl;
    // After the shared first id the second list should be the first one reversed: a single face
    // added as 1, 2, 3 prints 1 2 3 and then 1 3 2.
    lumoHalfEdge* x = b;
    for (std::size_t i = 0; i < limit; ++i) {
        std::cout << x->origin->id << " ";
        x = x->next;
        if (x == b)
            break;
    }
    std::cout << std::endl;
    std::cout << "PREV" << std::endl;
    x = b;
    for (std::size_t i = 0; i < limit; ++i) {
        std::cout << x->origin->id << " ";
        x = x->prev;
        if (x == b)
            break;
    }
    std::cout << std::endl;
}

void lumoHalfMesh::checkConsistency()
{
    // Nothing is judged or returned: faces, their rings, the outer ring and the vertex stars are
    // printed for a reader to compare.
    std::vector<int> faces;
    getFaces(faces);
    std::cout << "CHECK FACES" << std::endl;
    for (int f : faces) {
        std::vector<int> vertices;
        getFaceVertices(f, vertices);
        std::cout << "Faces " << f << ": ";
        for (int v : vertices)
            std::cout << v << " ";
        std::cout << std::endl;
        std::cout << std::endl;
    }

    std::cout << "CHECK HALF-FACE" << std::endl;
    for (int f : faces) {
        std::cout << "Face " << f << std::endl;
        printFaceLoop(f);
        std::cout << std::endl;
    }

    std::cout << "CHECK LOOP EXTERNO" << std::endl;
    printOuterLoop();
    std::cout << std::endl << std::endl;

    std::vector<int> vertices;
    getVertices(vertices);
    std::cout << "CHECK VERTICE HALF" << std::endl;
    for (int v : vertices) {
        std::cout << "Vertice " << v << std::endl;
        printVertexStar(v);
        std::cout << std::endl;
    }
    std::cout << std::endl << std::endl;
}
