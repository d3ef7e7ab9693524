/*
 * Parses an OBJ file line by line into meshes made of face corners, triangle indices and a
 * material copy. loadFile gathers positions, texture coordinates and normals in local lists; an
 * "f" line looks them up through genVerticesFromRawObj, and triangulateVertices turns the corners
 * into indices. Corners and indices go both into the mesh being built and into the file-wide
 * loadedVertices and loadedIndices. A name line or a "usemtl" line closes the mesh being built
 * once it holds triangles. "mtllib" lines fill loadedMaterials on the way, and materials are
 * attached by name after the last line.
 */
#include "primitives/lumoObjLoader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "primitives/lumoGeometry.h"
#include "primitives/lumoObjText.h"
#include "utilities/lumoTextFileReader.h"

using objText::firstToken;
using objText::split;
using objText::tail;

// Sets only the two lists; closeMesh in loadFile adds the name and the triangles, and the material
// follows at the end of the load.
ObjMesh::ObjMesh(const std::vector<ObjVertex>& vertices_, const std::vector<uint32_t>& indices_)
    : vertices(vertices_), indices(indices_)
{
}

ObjLoader::~ObjLoader() = default;

namespace
{
bool isFinite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The material library named on an "mtllib" line: the OBJ file's folder
// (everything up to its last "/") followed by the name. Empty, with the
// reason, when the name, once links and ".." are resolved, leads out of
// the OBJ file's folder.
std::string materialLibraryPath(const std::string& objPath, const std::string& name, std::string& refusal)
{
    namespace fs = std::filesystem;
    const std::size_t slash = objPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : objPath.substr(0, slash + 1);
    const std::string library = folder + name;
    // No refusal is set for an empty name, so loadFile passes over such a line silently.
    if (name.empty())
        return std::string();

    std::error_code ec;
    const std::string folderPath = slash == std::string::npos ? "." : (slash == 0 ? "/" : objPath.substr(0, slash));
    // Both paths are made absolute and canonical so that they can be compared part by part.
    // weakly_canonical accepts a path whose last parts do not exist, so a missing library gets
    // past this point and is left to loadMaterials.
    const fs::path base = fs::weakly_canonical(fs::absolute(fs::path(folderPath), ec), ec);
    if (ec)
        return std::string();
    const fs::path resolved = fs::weakly_canonical(fs::absolute(fs::path(library), ec), ec);
    if (ec)
        return std::string();
    // The comparison goes by path component, not by character: "/data/head2/a.mtl" is not inside
    // "/data/head", although the text begins the same. The second condition turns down a name that
    // resolves to the folder itself.
    const auto mismatch = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
    const bool inside = mismatch.first == base.end() && mismatch.second != resolved.end();
    if (!inside) {
        refusal = "the material library '" + name + "' lies outside the OBJ file's folder and is not read";
        return std::string();
    }
    return library;
}

// Resolves a 1-based (or negative, counted from the end) reference into a
// list of count entries.
bool resolveIndex(int k, std::size_t count, const char* what, std::size_t& index, std::string& error)
{
    // With 8 entries, 1 gives index 0 and 8 gives index 7; 0 matches neither branch and is an
    // error.
    if (k > 0 && static_cast<std::size_t>(k) <= count) {
        index = static_cast<std::size_t>(k) - 1;
        return true;
    }
    // With 8 entries, -1 gives index 7 and -8 gives index 0. The value is widened before it is
    // negated because the negative of the smallest int does not fit an int.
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
    // Pieces beyond count are ignored, so "v 1 2 3 1" yields 1, 2, 3. When a later piece is bad,
    // out already holds the numbers before it.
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

    // Corners are collected here first, so that out stays untouched when a later reference fails.
    std::vector<ObjVertex> face;
    bool needsFaceNormal = false;
    for (const std::string& reference : references) {
        split(reference, parts, '/');
        // Two spaces in a row give an empty reference, which splits into no parts and is skipped.
        // A reference of more than three parts is skipped too.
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

        // "7/2" and "7/2/3" carry a texture coordinate; "7//3" splits into "7", "" and "3" and
        // leaves it at zero.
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

    // One corner without a normal is enough to replace the normals of the whole face, including
    // those that were given. Each corner gets the same cross product of the two edges at the
    // second corner, whose length is not scaled to 1; with fewer than three corners it is zero.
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

bool ObjLoader::loadFile(const std::string& path)
{
    // The comparison is case-sensitive, and a path that is nothing but ".obj" is refused.
    if (path.size() <= 4 || path.compare(path.size() - 4, 4, ".obj") != 0)
        return false;
    lumoTextFileReader file(path, kObjLimits);
    if (file.status() == lumoTextFileReader::NotOpen || file.status() == lumoTextFileReader::NotRegular)
        return false;
    if (file.status() == lumoTextFileReader::TooLarge) {
        std::cerr << "Error reading OBJ file '" << path << "': " << file.message() << std::endl;
        return false;
    }

    // The lists are cleared only after the file has been accepted, so a refused path keeps the
    // previous result. loadedMaterials is not cleared: materials from earlier calls stay and take
    // part in the name search below.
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
    // Counts lines modulo 1000 for the progress output. Name and "usemtl" lines set it to 0, so
    // progress is printed on the line after them and then every 1000 lines.
    unsigned int counter = 1000;

    // Moves the pending data into loadedMeshes and starts afresh. The mesh and its material name
    // are pushed together, which keeps meshMaterials parallel to loadedMeshes.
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
    // A name with no triangles after it makes no mesh: "o head" followed directly by "g eyes"
    // gives one mesh called "eyes".
    auto meshHasContent = [&]() { return !meshIndices.empty() && !meshVertices.empty(); };

    std::string line;
    std::string error;
    std::size_t lineNumber = 0;
    std::vector<ObjVertex> faceVertices;
    std::vector<uint32_t> faceIndices;
    bool failed = false;

    while (file.next(line)) {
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
                // The finished mesh must be closed under the old name before meshName takes the
                // new one.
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
            // The number parser accepts texts such as "nan" and "inf", so positions are checked
            // separately.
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

            std::string refused;
            // A face refused here is reported and reading goes on; its corners stay in the vertex
            // lists without indices.
            triangulateVertices(faceIndices, faceVertices, &refused);
            if (!refused.empty())
                std::cerr << "OBJ file '" << path << "', line " << lineNumber << ": " << refused << "." << std::endl;
            const std::size_t n = faceVertices.size();
            for (std::size_t i = 0; i < faceIndices.size(); ++i) {
                const uint32_t k = faceIndices[i];
                // The face's n corners are already at the end of both lists, so size minus n is
                // where the face starts. If a mesh had 4 vertices before a triangle, its size is
                // now 7 and local index 0 becomes 4. The file-wide list has its own, usually
                // larger, start.
                meshIndices.push_back(static_cast<uint32_t>(meshVertices.size() - n + k));
                loadedIndices.push_back(static_cast<uint32_t>(loadedVertices.size() - n + k));
                // At the first index of each complete triple, the three corners are also written
                // out as one record, which keeps triangles in index order.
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
            // The mesh is closed before activeMaterial changes, because closeMesh records the
            // material its faces were read under. meshName stays as it is: if "head" uses two
            // materials in turn, the first part is called "head_2" and the last one "head".
            if (meshHasContent())
                closeMesh(meshName + "_2");
            activeMaterial = tail(line);
            counter = 0;
        } else if (word == "mtllib") {
            std::string refusal;
            // The result of loadMaterials is not looked at, so a missing or malformed library does
            // not stop the OBJ file from loading.
            const std::string library = materialLibraryPath(path, tail(line), refusal);
            if (!library.empty())
                loadMaterials(library);
            else if (!refusal.empty())
                std::cerr << "OBJ file '" << path << "', line " << lineNumber << ": " << refusal << "." << std::endl;
        }
    }

    std::cout << "\n" << std::flush;
    // On failure the lists keep what was read before the bad line. Meshes closed by then have a
    // default material, since materials are assigned further down.
    if (failed) {
        std::cerr << "Error reading OBJ file '" << path << "', line " << lineNumber << ": " << error << "."
                  << std::endl;
        return false;
    }
    // An empty file gets no error line here; the last test of this method returns false for it.
    if (file.failed() && file.status() != lumoTextFileReader::Empty) {
        std::cerr << "Error reading OBJ file '" << path << "': " << file.message() << std::endl;
        return false;
    }
    // No name line follows the last mesh, so it has to be closed here.
    if (meshHasContent())
        closeMesh(meshName);

    // Waiting until the end lets an "mtllib" line come after the "usemtl" lines that need it. The
    // first material with a matching name wins, and a mesh whose name is not found keeps the
    // default material.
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

    // A file holding only "v", "vt" or "vn" lines counts as nothing read, because those lists are
    // local.
    return !(loadedMeshes.empty() && loadedVertices.empty() && loadedIndices.empty());
}
