/*
 * Checks that ObjLoader cuts polygons into triangles that cover them without gaps or folds. Most
 * tests pass corners straight to triangulateVertices and judge the returned indices; two write OBJ
 * text to a scratch file and inspect the mesh that loadFile produces. expectExactCover is the
 * shared judge for concave shapes: it compares triangle count, turning direction and total area
 * with the polygon's own, so it needs no expected index list. The generators further down supply
 * outlines too large to write by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "objTestFiles.h"
#include "primitives/lumoObjLoader.h"

namespace
{
// An outline in the xy plane; the edge from the last point back to the first is implied.
struct Polygon2D
{
    const char* name;
    std::vector<glm::vec2> points;   // counter-clockwise
};

// Order matters: ConcaveFaceThroughTheReader takes entry 2, the U shape, and relies on its 8
// corners and area of 5.
const Polygon2D kPolygons[] = {
    {"L shape", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
    {"dart", {{0, 0}, {2, 1}, {0, 2}, {1, 1}}},
    {"U shape", {{0, 0}, {3, 0}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
    {"arrowhead", {{0, 0}, {2, 0}, {2, 2}, {1, 0.5f}, {0, 2}}},
    {"star",
     {{2, 0}, {0.647f, 0.470f}, {0.618f, 1.902f}, {-0.247f, 0.761f}, {-1.618f, 1.176f}, {-0.8f, 0}, {-1.618f, -1.176f},
      {-0.247f, -0.761f}, {0.618f, -1.902f}, {0.647f, -0.470f}}},
    {"comb", {{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}},
};

// Area of a planar polygon (half the length of its Newell normal).
glm::vec3 newellNormal(const std::vector<glm::vec3>& p)
{
    // Summing over all edges works for concave outlines, where the cross product at a single
    // corner could point the wrong way. The unit square gives (0, 0, 2), hence area 1, and
    // reversing the corners flips the sign.
    glm::vec3 n(0.0f);
    for (std::size_t i = 0; i < p.size(); ++i) {
        const glm::vec3& a = p[i];
        const glm::vec3& b = p[(i + 1) % p.size()];
        n += glm::vec3((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
    }
    return n;
}

// Only the position varies; the other two members are zero for every corner.
std::vector<ObjVertex> toVertices(const std::vector<glm::vec3>& points)
{
    std::vector<ObjVertex> vertices;
    for (const glm::vec3& p : points)
        vertices.push_back(ObjVertex{p, glm::vec2(0), glm::vec3(0)});
    return vertices;
}

// Needs at least three corners and a non-zero area: with fewer, size() - 2 wraps round, and a zero
// normal cannot be normalized. Area alone would miss folded triangles and direction alone would
// miss gaps, so both are checked.
void expectExactCover(const std::vector<glm::vec3>& points, const std::vector<uint32_t>& indices)
{
    const glm::vec3 normal = newellNormal(points);
    const double polygonArea = 0.5 * glm::length(normal);
    const glm::vec3 unit = glm::normalize(normal);
    // Six corners must give 4 triangles, or 12 indices. The loop below relies on this for reading
    // whole triples. A failure leaves this helper only, and the calling test goes on.
    ASSERT_EQ(indices.size(), 3 * (points.size() - 2));
    double sum = 0.0;
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        // at() throws on an index beyond the corners, so a bad index fails the test rather than
        // reading stray memory.
        const glm::vec3 a = points.at(indices[t]);
        const glm::vec3 b = points.at(indices[t + 1]);
        const glm::vec3 c = points.at(indices[t + 2]);
        const glm::vec3 cross = glm::cross(b - a, c - a);
        sum += 0.5 * glm::length(cross);
        // Every triangle turns like the polygon, so none folds over another.
        EXPECT_GT(glm::dot(cross, unit), 0.0f) << "triangle " << t / 3;
    }
    // The tolerance is relative because areas range from 1 for the dart to 1199 for the 300-tooth
    // comb.
    EXPECT_NEAR(sum, polygonArea, 1e-4 * polygonArea);
}
}

TEST(ObjTriangulation, ConcavePolygonsAreCoveredExactly)
{
    // The rotation acts first, then the shift. Neither changes areas, but the polygon's plane no
    // longer lines up with an axis.
    const glm::mat4 tilt = glm::translate(glm::mat4(1.0f), glm::vec3(5, -3, 7))
                           * glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 3)));
    ObjLoader loader;
    for (const Polygon2D& polygon : kPolygons) {
        const std::size_t n = polygon.points.size();
        for (int reversed = 0; reversed < 2; ++reversed) {
            for (int tilted = 0; tilted < 2; ++tilted) {
                // Each corner takes a turn at being first, so the notches appear at every position
                // in the list.
                for (std::size_t start = 0; start < n; ++start) {
                    std::ostringstream label;
                    label << polygon.name << (reversed ? " clockwise" : "") << (tilted ? " tilted" : "")
                          << " from corner " << start;
                    SCOPED_TRACE(label.str());
                    std::vector<glm::vec3> points;
                    for (std::size_t k = 0; k < n; ++k) {
                        // Adding n before subtracting k keeps the unsigned value from wrapping.
                        // With n = 6 and start = 1, the reversed order is 1, 0, 5, 4, 3, 2.
                        const std::size_t j = reversed ? (start + n - k) % n : (start + k) % n;
                        const glm::vec2 q = polygon.points[j];
                        glm::vec3 p(q.x, q.y, 0.0f);
                        if (tilted)
                            p = glm::vec3(tilt * glm::vec4(p, 1.0f));
                        points.push_back(p);
                    }
                    std::vector<uint32_t> indices;
                    loader.triangulateVertices(indices, toVertices(points));
                    expectExactCover(points, indices);
                }
            }
        }
    }
}

TEST(ObjTriangulation, ConcaveFaceThroughTheReader)
{
    std::string text;
    for (const glm::vec2& p : kPolygons[2].points)
        text += "v " + std::to_string(p.x) + " " + std::to_string(p.y) + " 2\n";
    // OBJ counts vertices from 1, so this names all eight corners in order.
    text += "f 1 2 3 4 5 6 7 8\n";
    const std::string path = writeScratchFile("ushape.obj", text);
    ObjLoader loader;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(loader.loadFile(path));
    testing::internal::GetCapturedStdout();
    const ObjMesh& mesh = loader.loadedMeshes.at(0);
    // Eight corners leave 8 - 2 = 6 triangles.
    ASSERT_EQ(mesh.triangles.size(), 6u);
    double sum = 0.0;
    for (const ObjTriangle& t : mesh.triangles)
        sum += 0.5 * glm::length(glm::cross(t.positions[1] - t.positions[0], t.positions[2] - t.positions[0]));
    // The U is a 3 by 2 block less a 1 by 1 notch: 6 - 1 = 5.
    EXPECT_NEAR(sum, 5.0, 1e-5);
}

namespace
{
// A star of 2 * points corners, tips at radius 2 and notches at 1, with a
// little ripple so that no three corners line up.
std::vector<glm::vec3> starPolygon(int points)
{
    std::vector<glm::vec3> p;
    for (int k = 0; k < 2 * points; ++k) {
        const float a = 3.14159265f * static_cast<float>(k) / static_cast<float>(points);
        // Even k are tips and odd k notches. The ripple adds 0 to 0.06: k = 8 gives 2.01 and k = 9
        // gives 1.02.
        const float r = (k % 2 == 0 ? 2.0f : 1.0f) + 0.01f * static_cast<float>(k % 7);
        p.emplace_back(r * std::cos(a), r * std::sin(a), 1.0f);
    }
    return p;
}

// A comb with the given number of teeth, counter-clockwise.
std::vector<glm::vec3> combPolygon(int teeth)
{
    std::vector<glm::vec3> p;
    p.emplace_back(0.0f, 0.0f, 0.0f);
    // Teeth and gaps are each 1 wide, so the base is 2 * teeth - 1 long. The whole outline has 4 *
    // teeth corners.
    p.emplace_back(2.0f * teeth - 1.0f, 0.0f, 0.0f);
    for (int t = teeth - 1; t >= 0; --t) {
        p.emplace_back(2.0f * t + 1.0f, 3.0f, 0.0f);
        p.emplace_back(2.0f * t, 3.0f, 0.0f);
        // The leftmost tooth has no gap after it; the closing edge back to the origin forms its
        // left side.
        if (t > 0) {
            p.emplace_back(2.0f * t, 1.0f, 0.0f);
            p.emplace_back(2.0f * t - 1.0f, 1.0f, 0.0f);
        }
    }
    return p;
}

std::string faceFile(const std::vector<glm::vec3>& points)
{
    std::ostringstream text;
    // Nine significant digits are enough for a float to survive the trip through text unchanged.
    text.precision(9);
    for (const glm::vec3& p : points)
        text << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
    text << 'f';
    for (std::size_t i = 1; i <= points.size(); ++i)
        text << ' ' << i;
    text << '\n';
    return text.str();
}
}

TEST(ObjTriangulation, LargeConcaveFacesAreCoveredExactly)
{
    // These have 80, 800, 160 and 1200 corners.
    const std::vector<glm::vec3> polygons[] = {starPolygon(40), starPolygon(400), combPolygon(40), combPolygon(300)};
    ObjLoader loader;
    for (const std::vector<glm::vec3>& points : polygons) {
        SCOPED_TRACE(points.size());
        for (int reversed = 0; reversed < 2; ++reversed) {
            std::vector<glm::vec3> face(points);
            if (reversed)
                std::reverse(face.begin(), face.end());
            std::vector<uint32_t> indices;
            std::string error;
            loader.triangulateVertices(indices, toVertices(face), &error);
            EXPECT_TRUE(error.empty()) << error;
            expectExactCover(face, indices);
        }
    }
}

TEST(ObjTriangulation, ConvexFacesOfAnySizeAreFannedFromTheLastCorner)
{
    ObjLoader loader;
    for (int n : {5, 65, 1000, 16000}) {
        SCOPED_TRACE(n);
        std::vector<glm::vec3> points;
        for (int k = 0; k < n; ++k) {
            const float a = 6.28318531f * static_cast<float>(k) / static_cast<float>(n);
            points.emplace_back(3.0f * std::cos(a), 2.0f * std::sin(a), 0.5f);
        }
        std::vector<uint32_t> indices;
        loader.triangulateVertices(indices, toVertices(points));
        ASSERT_EQ(indices.size(), 3u * (n - 2));
        // Triangle k must be (k, k + 1, n - 1), so five corners give (0, 1, 4), (1, 2, 4), (2, 3,
        // 4). ASSERT stops at the first mismatch instead of reporting thousands.
        for (int k = 0; k + 2 < n; ++k) {
            ASSERT_EQ(indices[3 * k], static_cast<uint32_t>(k)) << k;
            ASSERT_EQ(indices[3 * k + 1], static_cast<uint32_t>(k + 1)) << k;
            ASSERT_EQ(indices[3 * k + 2], static_cast<uint32_t>(n - 1)) << k;
        }
    }
}

TEST(ObjTriangulation, HugeFacesThroughTheReader)
{
    // A convex face of 20,000 corners is read whole; a concave one above
    // the limit is left out with a message, and the face after it still
    // counts.
    std::vector<glm::vec3> circle;
    for (int k = 0; k < 20000; ++k) {
        const double a = 6.283185307179586 * k / 20000.0;
        circle.emplace_back(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f);
    }
    // Twice (limit / 2 + 1) is one or two above the limit, whether the limit is odd or even.
    const std::vector<glm::vec3> star = starPolygon(static_cast<int>(ObjLoader::kMaxClippedCorners / 2 + 1));

    struct Case
    {
        const char* name;
        std::string text;
        // The refused case expects 1: the small face appended after the star, which reuses the
        // star's first three vertices.
        std::size_t triangles;
        bool refused;
    } cases[] = {
        {"convex", faceFile(circle), circle.size() - 2, false},
        {"concave above the limit", faceFile(star) + "f 1 2 3\n", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeScratchFile("huge.obj", c.text);
        ObjLoader loader;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Loading must succeed even when one face is left out.
        EXPECT_TRUE(loader.loadFile(path));
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(loader.loadedMeshes.size(), 1u);
        EXPECT_EQ(loader.loadedMeshes[0].triangles.size(), c.triangles);
        if (c.refused) {
            // The star's vertices fill one line each, so its face stands on line star.size() + 1,
            // which the message must name.
            EXPECT_NE(err.find("line " + std::to_string(star.size() + 1)), std::string::npos) << err;
            EXPECT_NE(err.find("not convex"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}
