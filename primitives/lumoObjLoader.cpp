#include "primitives/lumoObjLoader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "primitives/lumoGeometry.h"
#include "primitives/lumoObjText.h"

using objText::firstToken;
using objText::split;
using objText::tail;

ObjMesh::ObjMesh(const std::vector<ObjVertex>& vertices_, const std::vector<uint32_t>& indices_)
    : vertices(vertices_), indices(indices_)
{
}

ObjLoader::~ObjLoader() = default;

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

// Resolves a 1-based (or negative, counted from the end) reference into a
// list of count entries.
bool resolveIndex(int k, std::size_t count, const char* what, std::size_t& index, std::string& error)
{
    if (k > 0 && static_cast<std::size_t>(k) <= count) {
        index = static_cast<std::size_t>(k) - 1;
        return true;
    }
    if (k < 0 && static_cast<std::size_t>(-static_cast<long long>(k)) <= count) {
        index = count - static_cast<std::size_t>(-static_cast<long long>(k));
        return true;
    }
    std::ostringstream s;
    s << "face index " << k << " names no " << what << " read so far (" << count << " read)";
    error = s.str();
    return false;
}

// Reads count floats from pieces 0..count-1 of the line's tail.
bool readFloats(const std::string& line, int count, float* out, const char* keyword, std::string& error)
{
    std::vector<std::string> pieces;
    split(tail(line), pieces, ' ');
    if (static_cast<int>(pieces.size()) < count) {
        std::ostringstream s;
        s << "a \"" << keyword << "\" line needs " << count << " numbers";
        error = s.str();
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!objText::parseFloat(pieces[i], out[i], error))
            return false;
    }
    return true;
}

// Emits the indices of every input record at the positions of a, b and c,
// in ascending order. When the positions are not found exactly once each
// (repeated or unmatched positions), one record per corner is taken so
// that the triangle still gives exactly three indices.
void emitTriangle(std::vector<uint32_t>& out, const std::vector<ObjVertex>& input,
                  const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    std::vector<uint32_t> tri;
    for (std::size_t j = 0; j < input.size(); ++j) {
        const glm::vec3& p = input[j].position;
        if (samePosition(p, a))
            tri.push_back(static_cast<uint32_t>(j));
        if (samePosition(p, b))
            tri.push_back(static_cast<uint32_t>(j));
        if (samePosition(p, c))
            tri.push_back(static_cast<uint32_t>(j));
    }
    if (tri.size() != 3) {
        const glm::vec3 corners[3] = {a, b, c};
        tri.clear();
        for (const glm::vec3& corner : corners) {
            std::size_t j = 0;
            while (j < input.size() && !samePosition(input[j].position, corner))
                ++j;
            if (j == input.size())
                return;
            tri.push_back(static_cast<uint32_t>(j));
        }
        std::sort(tri.begin(), tri.end());
    }
    out.insert(out.end(), tri.begin(), tri.end());
}

// The first record of w whose position differs from a, b and c; the origin
// when there is none.
glm::vec3 otherCorner(const std::vector<ObjVertex>& w, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    for (std::size_t k = 0; k < 4 && k < w.size(); ++k) {
        const glm::vec3& p = w[k].position;
        if (!samePosition(p, a) && !samePosition(p, b) && !samePosition(p, c))
            return p;
    }
    return glm::vec3(0.0f);
}
}

bool ObjLoader::genVerticesFromRawObj(std::vector<ObjVertex>& out,
                                      const std::vector<glm::vec3>& positions,
                                      const std::vector<glm::vec2>& texCoords,
                                      const std::vector<glm::vec3>& normals,
                                      const std::string& line,
                                      std::string* errorOut)
{
    std::string error;
    std::vector<std::string> references;
    std::vector<std::string> parts;
    split(tail(line), references, ' ');

    std::vector<ObjVertex> face;
    bool needsFaceNormal = false;
    for (const std::string& reference : references) {
        split(reference, parts, '/');
        if (parts.empty() || parts.size() > 3)
            continue;

        ObjVertex vertex;
        vertex.position = glm::vec3(0.0f);
        vertex.texCoord = glm::vec2(0.0f);
        vertex.normal = glm::vec3(0.0f);

        int k = 0;
        std::size_t index = 0;
        if (!objText::parseInt(parts[0], k, error) || !resolveIndex(k, positions.size(), "position", index, error)) {
            if (errorOut)
                *errorOut = error;
            return false;
        }
        vertex.position = positions[index];

        const bool hasTexCoord = parts.size() >= 2 && !(parts.size() == 3 && parts[1].empty());
        if (hasTexCoord) {
            if (!objText::parseInt(parts[1], k, error)
                || !resolveIndex(k, texCoords.size(), "texture coordinate", index, error)) {
                if (errorOut)
                    *errorOut = error;
                return false;
            }
            vertex.texCoord = texCoords[index];
        }
        if (parts.size() == 3) {
            if (!objText::parseInt(parts[2], k, error) || !resolveIndex(k, normals.size(), "normal", index, error)) {
                if (errorOut)
                    *errorOut = error;
                return false;
            }
            vertex.normal = normals[index];
        } else {
            needsFaceNormal = true;
        }
        face.push_back(vertex);
    }

    if (needsFaceNormal) {
        glm::vec3 faceNormal(0.0f);
        if (face.size() >= 3)
            faceNormal = glm::cross(face[0].position - face[1].position, face[2].position - face[1].position);
        for (ObjVertex& vertex : face)
            vertex.normal = faceNormal;
    }
    out.insert(out.end(), face.begin(), face.end());
    return true;
}

void ObjLoader::triangulateVertices(std::vector<uint32_t>& out, const std::vector<ObjVertex>& vertices)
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

    // Polygon normal (Newell), to tell convex corners from reflex ones.
    glm::vec3 polygonNormal(0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const glm::vec3& a = vertices[i].position;
        const glm::vec3& b = vertices[(i + 1) % n].position;
        polygonNormal.x += (a.y - b.y) * (a.z + b.z);
        polygonNormal.y += (a.z - b.z) * (a.x + b.x);
        polygonNormal.z += (a.x - b.x) * (a.y + b.y);
    }
    const bool oriented = isFinite(polygonNormal) && glm::dot(polygonNormal, polygonNormal) > 0.0f;
    const glm::vec3 unitNormal = oriented ? glm::normalize(polygonNormal) : glm::vec3(0.0f);
    // How a corner turns against the polygon: -1 reflex, 0 straight, 1 convex.
    auto turn = [&](const glm::vec3& prev, const glm::vec3& cur, const glm::vec3& next) {
        if (!oriented)
            return 1;
        const glm::vec3 e1 = cur - prev;
        const glm::vec3 e2 = next - cur;
        const float scale = glm::length(e1) * glm::length(e2);
        const float sine = glm::dot(glm::cross(e1, e2), unitNormal);
        if (!(std::fabs(sine) > 1e-6f * scale))
            return 0;
        return sine < 0.0f ? -1 : 1;
    };

    std::vector<ObjVertex> w(vertices);
    for (;;) {
        bool clipped = false;
        // Straight corners are clipped only when no proper ear is left.
        for (int pass = oriented ? 0 : 1; pass < 2 && !clipped; ++pass) {
            for (std::size_t i = 0; i < w.size(); ++i) {
                const glm::vec3 prev = w[i == 0 ? w.size() - 1 : i - 1].position;
                const glm::vec3 cur = w[i].position;
                const glm::vec3 next = w[i + 1 == w.size() ? 0 : i + 1].position;

                if (w.size() == 4) {
                    // Two triangles: cut along the diagonal W1-W3 unless the
                    // other one is the only one inside, or the only one that
                    // makes no flat triangle.
                    const int t0 = turn(prev, cur, next);
                    const int t1 = turn(w[0].position, w[1].position, w[2].position);
                    const int t2 = turn(w[1].position, w[2].position, w[3].position);
                    const int t3 = turn(w[2].position, w[3].position, w[0].position);
                    const bool otherDiagonal =
                        t0 < 0 || t2 < 0 || ((t0 == 0 || t2 == 0) && t1 > 0 && t3 > 0);
                    if (otherDiagonal) {
                        const glm::vec3 a = w[0].position;
                        const glm::vec3 b = w[1].position;
                        const glm::vec3 c = w[2].position;
                        emitTriangle(out, vertices, b, a, c);
                        emitTriangle(out, vertices, a, c, otherCorner(w, a, b, c));
                    } else {
                        emitTriangle(out, vertices, cur, prev, next);
                        emitTriangle(out, vertices, prev, next, otherCorner(w, cur, prev, next));
                    }
                    return;
                }

                const int corner = turn(prev, cur, next);
                if (corner < 0 || (corner == 0 && pass == 0))
                    continue;

                // A corner on one line with its neighbours has no inside and
                // is an ear; otherwise no vertex may lie in its triangle.
                bool ear = true;
                const glm::vec3 normal = glm::cross(prev - cur, prev - next);
                if (normal.x != 0.0f || normal.y != 0.0f || normal.z != 0.0f) {
                    for (const ObjVertex& v : vertices) {
                        const glm::vec3& p = v.position;
                        if (samePosition(p, prev) || samePosition(p, cur) || samePosition(p, next))
                            continue;
                        if (isSameSide(p, prev, cur, next) && isSameSide(p, cur, prev, next)
                            && isSameSide(p, next, prev, cur)) {
                            ear = false;
                            break;
                        }
                    }
                }
                if (!ear)
                    continue;

                emitTriangle(out, vertices, prev, cur, next);
                auto found = std::find_if(w.begin(), w.end(),
                                          [&](const ObjVertex& v) { return samePosition(v.position, cur); });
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

bool ObjLoader::loadFile(const std::string& path)
{
    if (path.size() <= 4 || path.compare(path.size() - 4, 4, ".obj") != 0)
        return false;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return false;
    std::ifstream file(path);
    if (!file.is_open())
        return false;

    loadedMeshes.clear();
    loadedVertices.clear();
    loadedIndices.clear();

    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> texCoords;
    std::vector<glm::vec3> normals;

    std::vector<ObjVertex> meshVertices;
    std::vector<uint32_t> meshIndices;
    std::vector<ObjTriangle> meshTriangles;
    std::string meshName;
    std::vector<std::string> materialNames;
    // The material active while each closed mesh's faces were read.
    std::vector<std::string> meshMaterials;
    std::string activeMaterial;
    bool listening = false;
    unsigned int counter = 1000;

    auto closeMesh = [&](const std::string& name) {
        ObjMesh mesh(meshVertices, meshIndices);
        mesh.meshName = name;
        mesh.triangles = meshTriangles;
        loadedMeshes.push_back(std::move(mesh));
        meshMaterials.push_back(activeMaterial);
        meshVertices.clear();
        meshIndices.clear();
        meshTriangles.clear();
    };
    auto meshHasContent = [&]() { return !meshIndices.empty() && !meshVertices.empty(); };

    std::string line;
    std::string error;
    std::size_t lineNumber = 0;
    std::vector<ObjVertex> faceVertices;
    std::vector<uint32_t> faceIndices;
    bool failed = false;

    while (objText::readLine(file, line)) {
        ++lineNumber;
        counter = (counter + 1) % 1000;
        if (counter == 1 && !meshName.empty()) {
            std::cout << "\r- " << meshName << "\t| vertices > " << positions.size() << "\t| texcoords > "
                      << texCoords.size() << "\t| normals > " << normals.size() << "\t| triangles > "
                      << (meshVertices.size() / 3);
            if (!materialNames.empty())
                std::cout << "\t| material: " << materialNames.back();
            std::cout << std::flush;
        }

        const std::string word = firstToken(line);
        const bool objectOrGroup = word == "o" || word == "g";
        if (objectOrGroup || (!line.empty() && line[0] == 'g')) {
            if (!listening) {
                listening = true;
                meshName = objectOrGroup ? tail(line) : std::string("unnamed");
            } else if (meshHasContent()) {
                closeMesh(meshName);
                meshName = tail(line);
            } else {
                meshName = objectOrGroup ? tail(line) : std::string("unnamed");
            }
            counter = 0;
        } else if (word == "v") {
            float xyz[3];
            if (!readFloats(line, 3, xyz, "v", error)) {
                failed = true;
                break;
            }
            const glm::vec3 position(xyz[0], xyz[1], xyz[2]);
            if (!isFinite(position)) {
                error = "a position is not a finite number";
                failed = true;
                break;
            }
            positions.push_back(position);
        } else if (word == "vt") {
            float uv[2];
            if (!readFloats(line, 2, uv, "vt", error)) {
                failed = true;
                break;
            }
            texCoords.emplace_back(uv[0], uv[1]);
        } else if (word == "vn") {
            float xyz[3];
            if (!readFloats(line, 3, xyz, "vn", error)) {
                failed = true;
                break;
            }
            normals.emplace_back(xyz[0], xyz[1], xyz[2]);
        } else if (word == "f") {
            faceVertices.clear();
            if (!genVerticesFromRawObj(faceVertices, positions, texCoords, normals, line, &error)) {
                failed = true;
                break;
            }
            meshVertices.insert(meshVertices.end(), faceVertices.begin(), faceVertices.end());
            loadedVertices.insert(loadedVertices.end(), faceVertices.begin(), faceVertices.end());

            triangulateVertices(faceIndices, faceVertices);
            const std::size_t n = faceVertices.size();
            for (std::size_t i = 0; i < faceIndices.size(); ++i) {
                const uint32_t k = faceIndices[i];
                meshIndices.push_back(static_cast<uint32_t>(meshVertices.size() - n + k));
                loadedIndices.push_back(static_cast<uint32_t>(loadedVertices.size() - n + k));
                if (i % 3 == 0 && i + 2 < faceIndices.size()) {
                    ObjTriangle triangle;
                    for (int c = 0; c < 3; ++c) {
                        const ObjVertex& v = meshVertices[meshVertices.size() - n + faceIndices[i + c]];
                        triangle.positions[c] = v.position;
                        triangle.normals[c] = v.normal;
                        triangle.texCoords[c] = v.texCoord;
                    }
                    meshTriangles.push_back(triangle);
                }
            }
        } else if (word == "usemtl") {
            materialNames.push_back(tail(line));
            if (meshHasContent())
                closeMesh(meshName + "_2");
            activeMaterial = tail(line);
            counter = 0;
        } else if (word == "mtllib") {
            std::vector<std::string> folders;
            split(path, folders, '/');
            std::string folder;
            if (folders.size() > 1) {
                for (std::size_t i = 0; i + 1 < folders.size(); ++i)
                    folder += folders[i] + "/";
            }
            // Only the file name counts: a material library is looked up
            // beside the OBJ file, never elsewhere.
            std::string library = tail(line);
            const std::size_t slash = library.find_last_of("/\\");
            if (slash != std::string::npos)
                library = library.substr(slash + 1);
            if (!library.empty() && library != "." && library != "..")
                loadMaterials(folder + library);
        }
    }

    std::cout << "\n" << std::flush;
    if (failed) {
        std::cerr << "Error reading OBJ file '" << path << "', line " << lineNumber << ": " << error << "."
                  << std::endl;
        return false;
    }
    if (file.bad()) {
        std::cerr << "Error reading OBJ file '" << path << "': the file could not be read." << std::endl;
        return false;
    }
    if (meshHasContent())
        closeMesh(meshName);
    file.close();

    for (std::size_t i = 0; i < meshMaterials.size() && i < loadedMeshes.size(); ++i) {
        if (meshMaterials[i].empty())
            continue;
        for (const ObjMaterial& material : loadedMaterials) {
            if (material.name == meshMaterials[i]) {
                loadedMeshes[i].material = material;
                break;
            }
        }
    }

    return !(loadedMeshes.empty() && loadedVertices.empty() && loadedIndices.empty());
}
