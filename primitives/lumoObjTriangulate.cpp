// Ear clipping of the OBJ reader's polygonal faces.
//
// Small faces are clipped directly. Larger ones take one of two quicker
// routes with the same result: a convex face is cut as a fan from its last
// corner (what ear clipping gives for it), any other face is clipped with
// the ear state of each corner kept between clips, since a corner's state
// only changes when one of its neighbours is clipped.
#include "primitives/lumoObjLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>

#include "primitives/lumoGeometry.h"

namespace
{
bool samePosition(const glm::vec3& a, const glm::vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool isFinite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Faces up to this size are clipped without the bookkeeping of the larger.
const std::size_t kDirectClipCorners = 64;

// How corners turn against the polygon's (Newell) normal.
struct Turning
{
    explicit Turning(const std::vector<ObjVertex>& vertices)
    {
        const std::size_t n = vertices.size();
        glm::vec3 normal(0.0f);
        for (std::size_t i = 0; i < n; ++i) {
            const glm::vec3& a = vertices[i].position;
            const glm::vec3& b = vertices[(i + 1) % n].position;
            normal.x += (a.y - b.y) * (a.z + b.z);
            normal.y += (a.z - b.z) * (a.x + b.x);
            normal.z += (a.x - b.x) * (a.y + b.y);
        }
        oriented = isFinite(normal) && glm::dot(normal, normal) > 0.0f;
        unitNormal = oriented ? glm::normalize(normal) : glm::vec3(0.0f);
    }

    // -1 reflex, 0 straight, 1 convex; every corner is convex when the
    // polygon has no orientation.
    int turn(const glm::vec3& prev, const glm::vec3& cur, const glm::vec3& next) const
    {
        if (!oriented)
            return 1;
        const glm::vec3 e1 = cur - prev;
        const glm::vec3 e2 = next - cur;
        const float scale = glm::length(e1) * glm::length(e2);
        const float sine = glm::dot(glm::cross(e1, e2), unitNormal);
        if (!(std::fabs(sine) > 1e-6f * scale))
            return 0;
        return sine < 0.0f ? -1 : 1;
    }

    bool oriented = false;
    glm::vec3 unitNormal = glm::vec3(0.0f);
};

// A corner on one line with its neighbours has no inside and is an ear;
// otherwise no vertex of the face may lie in its triangle.
bool isEar(const std::vector<ObjVertex>& vertices, const glm::vec3& prev, const glm::vec3& cur, const glm::vec3& next)
{
    const glm::vec3 normal = glm::cross(prev - cur, prev - next);
    if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f)
        return true;
    for (const ObjVertex& v : vertices) {
        const glm::vec3& p = v.position;
        if (samePosition(p, prev) || samePosition(p, cur) || samePosition(p, next))
            continue;
        if (isSameSide(p, prev, cur, next) && isSameSide(p, cur, prev, next) && isSameSide(p, next, prev, cur))
            return false;
    }
    return true;
}

// The input records grouped by position, to find every record at a
// position without a scan of the face.
class PositionIndex
{
public:
    explicit PositionIndex(const std::vector<ObjVertex>& vertices) : m_vertices(vertices)
    {
        const std::size_t n = vertices.size();
        m_order.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            m_order[i] = static_cast<uint32_t>(i);
        std::sort(m_order.begin(), m_order.end(), [&](uint32_t a, uint32_t b) {
            const Key ka = key(a), kb = key(b);
            return ka != kb ? ka < kb : a < b;
        });
        m_group.resize(n);
        m_groupStart.clear();
        for (std::size_t k = 0; k < n; ++k) {
            if (k == 0 || key(m_order[k]) != key(m_order[k - 1]))
                m_groupStart.push_back(static_cast<uint32_t>(k));
            m_group[m_order[k]] = static_cast<uint32_t>(m_groupStart.size() - 1);
        }
        m_groupStart.push_back(static_cast<uint32_t>(n));
    }

    // Records at the position of record i, ascending.
    const uint32_t* begin(uint32_t i) const { return m_order.data() + m_groupStart[m_group[i]]; }
    const uint32_t* end(uint32_t i) const { return m_order.data() + m_groupStart[m_group[i] + 1]; }

    // Records at a position, or none when no record has it.
    std::pair<const uint32_t*, const uint32_t*> find(const glm::vec3& p) const
    {
        const Key k = keyOf(p);
        auto it = std::lower_bound(m_order.begin(), m_order.end(), k,
                                   [&](uint32_t a, const Key& value) { return key(a) < value; });
        if (it == m_order.end() || key(*it) != k)
            return {nullptr, nullptr};
        return {begin(*it), end(*it)};
    }

private:
    struct Key
    {
        uint32_t x, y, z;
        bool operator<(const Key& o) const { return x != o.x ? x < o.x : (y != o.y ? y < o.y : z < o.z); }
        bool operator!=(const Key& o) const { return x != o.x || y != o.y || z != o.z; }
    };
    static uint32_t bits(float f)
    {
        f += 0.0f; // -0 and +0 are the same position
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    }
    static Key keyOf(const glm::vec3& p) { return Key{bits(p.x), bits(p.y), bits(p.z)}; }
    Key key(uint32_t i) const { return keyOf(m_vertices[i].position); }

    const std::vector<ObjVertex>& m_vertices;
    std::vector<uint32_t> m_order;
    std::vector<uint32_t> m_group;
    std::vector<uint32_t> m_groupStart;
};

// Emits the indices of every input record at the positions of a, b and c,
// in ascending order. When the positions are not found exactly once each
// (repeated or unmatched positions), one record per corner is taken so
// that the triangle still gives exactly three indices.
void emitTriangle(std::vector<uint32_t>& out, const std::vector<ObjVertex>& input, const PositionIndex* index,
                  const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    std::vector<uint32_t> candidates;
    if (index) {
        for (const glm::vec3& corner : {a, b, c}) {
            const auto range = index->find(corner);
            candidates.insert(candidates.end(), range.first, range.second);
        }
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    } else {
        candidates.resize(input.size());
        for (std::size_t j = 0; j < input.size(); ++j)
            candidates[j] = static_cast<uint32_t>(j);
    }

    std::vector<uint32_t> tri;
    for (uint32_t j : candidates) {
        const glm::vec3& p = input[j].position;
        if (samePosition(p, a))
            tri.push_back(j);
        if (samePosition(p, b))
            tri.push_back(j);
        if (samePosition(p, c))
            tri.push_back(j);
    }
    if (tri.size() != 3) {
        const glm::vec3 corners[3] = {a, b, c};
        tri.clear();
        for (const glm::vec3& corner : corners) {
            auto found = std::find_if(candidates.begin(), candidates.end(),
                                      [&](uint32_t j) { return samePosition(input[j].position, corner); });
            if (found == candidates.end())
                return;
            tri.push_back(*found);
        }
        std::sort(tri.begin(), tri.end());
    }
    out.insert(out.end(), tri.begin(), tri.end());
}

// The last two triangles of four corners w: cut along the diagonal W1-W3
// unless the other one is the only one inside, or the only one that makes
// no flat triangle.
void finishFour(std::vector<uint32_t>& out, const std::vector<ObjVertex>& input, const PositionIndex* index,
                const Turning& turning, const glm::vec3 (&w)[4])
{
    // The first of w whose position differs from a, b and c; the origin
    // when there is none.
    auto otherCorner = [&](const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
        for (const glm::vec3& p : w) {
            if (!samePosition(p, a) && !samePosition(p, b) && !samePosition(p, c))
                return p;
        }
        return glm::vec3(0.0f);
    };
    const glm::vec3 prev = w[3], cur = w[0], next = w[1];
    const int t0 = turning.turn(prev, cur, next);
    const int t1 = turning.turn(w[0], w[1], w[2]);
    const int t2 = turning.turn(w[1], w[2], w[3]);
    const int t3 = turning.turn(w[2], w[3], w[0]);
    const bool otherDiagonal = t0 < 0 || t2 < 0 || ((t0 == 0 || t2 == 0) && t1 > 0 && t3 > 0);
    if (otherDiagonal) {
        emitTriangle(out, input, index, w[1], w[0], w[2]);
        emitTriangle(out, input, index, w[0], w[2], otherCorner(w[0], w[1], w[2]));
    } else {
        emitTriangle(out, input, index, cur, prev, next);
        emitTriangle(out, input, index, prev, next, otherCorner(cur, prev, next));
    }
}

// Clipping as the passes go: each pass looks for the first corner that is
// an ear, straight corners only when no proper ear is left, and starts
// again from the first corner after every clip.
void clipDirectly(std::vector<uint32_t>& out, const std::vector<ObjVertex>& vertices, const Turning& turning)
{
    std::vector<glm::vec3> w;
    w.reserve(vertices.size());
    for (const ObjVertex& v : vertices)
        w.push_back(v.position);
    for (;;) {
        if (w.size() == 4) {
            const glm::vec3 four[4] = {w[0], w[1], w[2], w[3]};
            finishFour(out, vertices, nullptr, turning, four);
            return;
        }
        bool clipped = false;
        for (int pass = turning.oriented ? 0 : 1; pass < 2 && !clipped; ++pass) {
            for (std::size_t i = 0; i < w.size(); ++i) {
                const glm::vec3 prev = w[i == 0 ? w.size() - 1 : i - 1];
                const glm::vec3 cur = w[i];
                const glm::vec3 next = w[i + 1 == w.size() ? 0 : i + 1];
                const int corner = turning.turn(prev, cur, next);
                if (corner < 0 || (corner == 0 && pass == 0))
                    continue;
                if (!isEar(vertices, prev, cur, next))
                    continue;
                emitTriangle(out, vertices, nullptr, prev, cur, next);
                auto found = std::find_if(w.begin(), w.end(), [&](const glm::vec3& p) { return samePosition(p, cur); });
                if (found == w.end())
                    found = w.begin() + static_cast<std::ptrdiff_t>(i);
                w.erase(found);
                clipped = true;
                break;
            }
        }
        if (!clipped)
            return;
    }
}

// The same clipping with each corner's ear state kept: only the two
// neighbours of a clipped corner are tested again, and the first ear is
// the smallest entry of an ordered set.
void clipKeepingState(std::vector<uint32_t>& out, const std::vector<ObjVertex>& vertices, const Turning& turning)
{
    const uint32_t n = static_cast<uint32_t>(vertices.size());
    const PositionIndex index(vertices);
    std::vector<uint32_t> prevOf(n), nextOf(n);
    for (uint32_t i = 0; i < n; ++i) {
        prevOf[i] = i == 0 ? n - 1 : i - 1;
        nextOf[i] = i + 1 == n ? 0 : i + 1;
    }
    std::vector<char> alive(n, 1);
    uint32_t first = 0;
    std::size_t remaining = n;
    // Proper ears, and ears at straight corners.
    std::set<uint32_t> convexEars, straightEars;

    auto update = [&](uint32_t v) {
        convexEars.erase(v);
        straightEars.erase(v);
        const glm::vec3& prev = vertices[prevOf[v]].position;
        const glm::vec3& cur = vertices[v].position;
        const glm::vec3& next = vertices[nextOf[v]].position;
        const int corner = turning.turn(prev, cur, next);
        if (corner < 0 || !isEar(vertices, prev, cur, next))
            return;
        (corner > 0 ? convexEars : straightEars).insert(v);
    };
    for (uint32_t i = 0; i < n; ++i)
        update(i);

    for (;;) {
        if (remaining == 4) {
            glm::vec3 four[4];
            uint32_t v = first;
            for (glm::vec3& p : four) {
                p = vertices[v].position;
                v = nextOf[v];
            }
            finishFour(out, vertices, &index, turning, four);
            return;
        }
        uint32_t cur;
        if (!convexEars.empty())
            cur = *convexEars.begin();
        else if (!straightEars.empty())
            cur = *straightEars.begin();
        else
            return;
        emitTriangle(out, vertices, &index, vertices[prevOf[cur]].position, vertices[cur].position,
                     vertices[nextOf[cur]].position);

        // The first remaining record at cur's position goes.
        uint32_t gone = cur;
        for (const uint32_t* j = index.begin(cur); j != index.end(cur); ++j) {
            if (alive[*j]) {
                gone = *j;
                break;
            }
        }
        alive[gone] = 0;
        --remaining;
        convexEars.erase(gone);
        straightEars.erase(gone);
        const uint32_t before = prevOf[gone], after = nextOf[gone];
        nextOf[before] = after;
        prevOf[after] = before;
        if (gone == first)
            first = after;
        update(before);
        update(after);
    }
}

// True when no corner turns against the normal by more than the rounding
// of the positions (one millionth of the face's extent) and the corners go
// round the normal once: a convex face. For one whose corners all turn
// properly, ear clipping meets the ears in order, a fan from the last
// corner; a face read from text with many corners on a curve has corners
// that turn either way within rounding, and is cut the same way.
bool isConvex(const std::vector<ObjVertex>& vertices, const Turning& turning)
{
    if (!turning.oriented)
        return false;
    const std::size_t n = vertices.size();
    const glm::dvec3 normal(turning.unitNormal);
    glm::dvec3 low(vertices[0].position), high(vertices[0].position);
    for (const ObjVertex& v : vertices) {
        low = glm::min(low, glm::dvec3(v.position));
        high = glm::max(high, glm::dvec3(v.position));
    }
    const double tolerance = 1e-6 * glm::length(high - low);
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const glm::dvec3 prev(vertices[i == 0 ? n - 1 : i - 1].position);
        const glm::dvec3 cur(vertices[i].position);
        const glm::dvec3 next(vertices[i + 1 == n ? 0 : i + 1].position);
        const glm::dvec3 e1 = cur - prev, e2 = next - cur;
        const double sine = glm::dot(glm::cross(e1, e2), normal);
        const double chord = glm::length(next - prev);
        if (!(chord > 0.0) || -sine / chord > tolerance)
            return false;
        total += std::atan2(sine, glm::dot(e1, e2));
    }
    const double pi = 3.14159265358979323846;
    return total > pi && total < 3.0 * pi;
}
}

const std::size_t ObjLoader::kMaxClippedCorners;

void ObjLoader::triangulateVertices(std::vector<uint32_t>& out, const std::vector<ObjVertex>& vertices,
                                   std::string* error)
{
    out.clear();
    const std::size_t n = vertices.size();
    if (n < 3)
        return;
    if (n == 3) {
        out.push_back(0);
        out.push_back(1);
        out.push_back(2);
        return;
    }

    const Turning turning(vertices);
    if (n <= kDirectClipCorners) {
        clipDirectly(out, vertices, turning);
        return;
    }
    if (isConvex(vertices, turning)) {
        // Each clip takes the first corner with the last one and the next:
        // a fan from the last corner, (k, k + 1, n - 1).
        out.reserve(3 * (n - 2));
        for (std::size_t k = 0; k + 2 < n; ++k) {
            out.push_back(static_cast<uint32_t>(k));
            out.push_back(static_cast<uint32_t>(k + 1));
            out.push_back(static_cast<uint32_t>(n - 1));
        }
        return;
    }
    if (n > kMaxClippedCorners) {
        if (error) {
            std::ostringstream s;
            s << "a face of " << n << " corners that is not convex has more than " << kMaxClippedCorners
              << " corners and is left out";
            *error = s.str();
        }
        return;
    }
    clipKeepingState(out, vertices, turning);
}
