// Nearest point on a triangle mesh against a brute-force search, and the
// head and cortex meshes read from a folder and used for the projection.
#include "QMarker/ui/lumoMarkerMeshes.h"
#include "tests/support/lumoTestGL.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

// Fills only the corner positions, which are all that the reference search reads.
ObjTriangle tri(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    ObjTriangle t;
    t.positions[0] = a;
    t.positions[1] = b;
    t.positions[2] = c;
    return t;
}

// Independent reference: the foot on the triangle's plane when it lies
// inside, else the nearest point of the three edges.
glm::dvec3 reference(const glm::dvec3& p, const glm::dvec3& a, const glm::dvec3& b, const glm::dvec3& c)
{
    // Clamps the projection to the ends of the edge: for an edge from 0 to 2 and p at 3, t = 6 / 4
    // = 1.5 becomes 1, the far end. An edge of zero length gives its start and avoids the division
    // by zero.
    auto segment = [&](const glm::dvec3& u, const glm::dvec3& v) {
        const glm::dvec3 d = v - u;
        const double l = glm::dot(d, d);
        const double t = l > 0 ? std::min(1.0, std::max(0.0, glm::dot(p - u, d) / l)) : 0.0;
        return u + t * d;
    };
    const glm::dvec3 n = glm::cross(b - a, c - a);
    const double nn = glm::dot(n, n);
    // nn is four times the squared area. A triangle with almost no area has no usable normal, so
    // its edges alone give the answer.
    if (nn > 1e-24) {
        // Dividing by the squared length lets n stay unnormalised.
        const glm::dvec3 foot = p - n * (glm::dot(p - a, n) / nn);
        // The foot is inside when it lies on the same side of all three edges as n. As n comes
        // from the same corner order, either winding works, and >= 0 counts the border as inside.
        const bool inside = glm::dot(glm::cross(b - a, foot - a), n) >= 0 &&
                            glm::dot(glm::cross(c - b, foot - b), n) >= 0 &&
                            glm::dot(glm::cross(a - c, foot - c), n) >= 0;
        if (inside)
            return foot;
    }
    glm::dvec3 best = segment(a, b);
    for (const glm::dvec3& q : {segment(b, c), segment(c, a)})
        if (glm::length(p - q) < glm::length(p - best))
            best = q;
    return best;
}

// Works in double, so the reference is more exact than the float result it judges. An empty list
// gives infinity.
double bruteForce(const std::vector<ObjTriangle>& ts, const glm::vec3& p)
{
    double best = std::numeric_limits<double>::infinity();
    for (const ObjTriangle& t : ts)
        best = std::min(best, glm::length(glm::dvec3(p) - reference(glm::dvec3(p), glm::dvec3(t.positions[0]),
                                                                     glm::dvec3(t.positions[1]),
                                                                     glm::dvec3(t.positions[2]))));
    return best;
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// An axis-aligned box of half side h around the origin as an OBJ text.
QByteArray boxObj(const char* name, float h)
{
    QByteArray s = QByteArray("o ") + name + "\n";
    // Bits 0, 1 and 2 of i choose the sign of x, y and z: i = 5 gives (h, -h, h), which is vertex
    // 6 because OBJ counts from 1.
    for (int i = 0; i < 8; ++i)
        s += "v " + QByteArray::number(i & 1 ? h : -h) + " " + QByteArray::number(i & 2 ? h : -h) + " " +
             QByteArray::number(i & 4 ? h : -h) + "\n";
    // Each quad is one side of the box: 1 3 4 2 are the four corners with z = -h.
    s += "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
    return s;
}

} // namespace

TEST(MarkerMeshes, NearestPointEqualsBruteForceOnRandomMeshes)
{
    // The fixed seed repeats the same meshes and points on each run of one build, so a failure can
    // be reproduced.
    std::mt19937 rng(20);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_real_distribution<float> small(-0.05f, 0.05f);
    for (int mesh = 0; mesh < 30; ++mesh) {
        std::vector<ObjTriangle> ts;
        // The meshes grow from 1 to 204 triangles.
        const int n = 1 + mesh * 7;
        for (int i = 0; i < n; ++i) {
            const glm::vec3 a(u(rng), u(rng), u(rng));
            // Large, small and needle-like triangles, and a degenerate one.
            const float s = i % 3 == 0 ? 1.0f : 0.1f;
            glm::vec3 b = a + s * glm::vec3(u(rng), u(rng), u(rng));
            // Every eleventh triangle puts c on the line through a and b, twice as far from a as
            // b, which leaves it no area.
            glm::vec3 c = i % 11 == 5 ? a + 2.0f * (b - a) : a + s * glm::vec3(u(rng), small(rng), u(rng));
            ts.push_back(tri(a, b, c));
        }
        for (int k = 0; k < 20; ++k) {
            // Reaches beyond the cube of the first corners, so points both outside and among the
            // triangles are tried.
            const glm::vec3 p(1.5f * u(rng), 1.5f * u(rng), 1.5f * u(rng));
            const lumoNearestPoint r = nearestPointOnMesh(ts, p);
            ASSERT_TRUE(r.found);
            // The index is used on the vector below, so a negative one has to stop the test here.
            ASSERT_GE(r.triangle, 0);
            const double expected = bruteForce(ts, p);
            EXPECT_NEAR(r.distance, expected, 1e-6) << "mesh " << mesh << " point " << k;
            // The returned point must itself lie at the reported distance; either could be wrong
            // alone. The triangle index is not compared with a reference, since several can be
            // equally near.
            EXPECT_NEAR(glm::length(glm::dvec3(r.point) - glm::dvec3(p)), expected, 1e-6);
            // The point lies on the triangle named.
            const ObjTriangle& t = ts[static_cast<std::size_t>(r.triangle)];
            // For a point on the triangle the reference returns the point itself, so any gap means
            // that the index names the wrong triangle.
            const glm::dvec3 on = reference(glm::dvec3(r.point), glm::dvec3(t.positions[0]),
                                            glm::dvec3(t.positions[1]), glm::dvec3(t.positions[2]));
            EXPECT_LT(glm::length(on - glm::dvec3(r.point)), 1e-6);
        }
    }
}

TEST(MarkerMeshes, NearestPointSpecialCases)
{
    // Above the middle of a large triangle whose corners are far, next to a
    // small triangle with a nearer corner: the large one holds the answer.
    const std::vector<ObjTriangle> large = {
        tri({3, 3, 3}, {3.1f, 3, 3}, {3, 3.1f, 3}),
        tri({-10, -10, 0}, {10, -10, 0}, {0, 10, 0}),
    };
    // The small triangle's corner (3, 3, 3) is about 4.7 away and the large one's nearest corner
    // about 10, yet the large one passes at distance 1. A search by corners would choose wrongly.
    lumoNearestPoint r = nearestPointOnMesh(large, {0, 0, 1});
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.triangle, 1);
    EXPECT_NEAR(glm::length(r.point - glm::vec3(0, 0, 0)), 0.0f, 1e-6);
    EXPECT_NEAR(r.distance, 1.0f, 1e-6);

    // On a vertex shared by several triangles: the vertex itself, the first
    // triangle holding it.
    const glm::vec3 v(0.2f, 0.3f, 0.4f);
    const std::vector<ObjTriangle> fan = {
        tri({1, 1, 1}, {1, 2, 1}, {2, 1, 1}),
        tri(v, {1, 0, 0}, {0, 1, 0}),
        tri({0, 0, 1}, v, {0, 1, 0}),
    };
    // Triangles 1 and 2 both hold v at distance 0, and the lower index has to win.
    r = nearestPointOnMesh(fan, v);
    EXPECT_EQ(r.triangle, 1);
    EXPECT_EQ(r.point, v);
    EXPECT_EQ(r.distance, 0.0f);

    EXPECT_FALSE(nearestPointOnMesh({}, v).found);
}

TEST(MarkerMeshes, HeadAndCortexFromAFolderAndTheProjection)
{
    const QString dir = QString::fromStdString(lumoTest::scratchDir()) + "/meshes";
    // Meshes left by an earlier run would let the first load succeed, although it must fail.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    lumoHeadCortexMeshes meshes;
    EXPECT_FALSE(loadHeadCortexMeshes(dir.toStdString(), meshes));
    writeText(dir + "/head.obj", boxObj("head", 0.8f));
    EXPECT_FALSE(loadHeadCortexMeshes(dir.toStdString(), meshes));
    // Two vertices and no face: the file can be read but has no surface to project onto, so the
    // load has to fail.
    writeText(dir + "/cortex.obj", "o cortex\nv 0 0 0\nv 1 0 0\n");
    EXPECT_FALSE(loadHeadCortexMeshes(dir.toStdString(), meshes)) << "a cortex without faces";
    writeText(dir + "/cortex.obj", boxObj("cortex", 0.5f));
    ASSERT_TRUE(loadHeadCortexMeshes(dir.toStdString(), meshes));
    // Six quads, each split into two triangles.
    EXPECT_EQ(meshes.head.triangles.size(), 12u);
    EXPECT_EQ(meshes.folder, dir.toStdString());

    glm::vec3 head(0.0f), cortex(0.0f);
    // x and y lie within both boxes, so only z changes: 1.5 goes to 0.8 on the head and to 0.5 on
    // the cortex.
    ASSERT_TRUE(projectToCortex(meshes, {0.1f, 0.2f, 1.5f}, head, cortex));
    EXPECT_NEAR(glm::length(head - glm::vec3(0.1f, 0.2f, 0.8f)), 0.0f, 1e-6);
    EXPECT_NEAR(glm::length(cortex - glm::vec3(0.1f, 0.2f, 0.5f)), 0.0f, 1e-6);
}
