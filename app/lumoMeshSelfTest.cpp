/*
 * Loads an OBJ file through the caller's loader and reports on each mesh in two ways, both
 * measured against one fixed point. The report text for all meshes is gathered in memory and
 * written to the output file in one go at the end, while the diagnostics go straight to the
 * console stream as they are computed. The meshes are only read. The result of the run tells
 * whether the OBJ file loaded; geometry results and a report that could not be written do not
 * change it.
 */
#include "app/lumoMeshSelfTest.h"

#include "primitives/lumoGeometry.h"
#include "primitives/lumoObjLoader.h"
#include "utilities/lumoAtomicFile.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <locale>
#include <sstream>
#include <vector>

namespace {

// Becomes the whole content of the report when the load fails.
const char* const kLoadFailure = "Failed to Load File. May have failed to find it or it was not an .obj file.\n";

void writeTriple(std::ostream& out, const glm::vec3& v)
{
    out << v.x << ", " << v.y << ", " << v.z;
}

// Inside test of the mesh's first triangle; (0, 0, 0) when it fails or the
// mesh has no triangle.
glm::vec3 firstTriangleClosestPoint(const ObjMesh& mesh, const glm::vec3& p)
{
    if (mesh.triangles.empty())
        return glm::vec3(0.0f);
    const ObjTriangle& t = mesh.triangles[0];
    const glm::vec3& t0 = t.positions[0];
    const glm::vec3& t1 = t.positions[1];
    const glm::vec3& t2 = t.positions[2];
    const glm::vec3 c = closestPointOnTriangle(t, p);
    // Each corner is paired with the edge formed by the other two, so the candidate has to pass
    // for all three edges.
    const bool sameSides = isSameSide(c, t0, t1, t2) && isSameSide(c, t1, t0, t2) && isSameSide(c, t2, t0, t1);
    // Scalar triple product, six times the signed volume of the tetrahedron made by c and the
    // triangle; it is zero when c lies in the triangle's plane. The limit of 0.01 is absolute, so
    // it depends on the triangle's size: with two perpendicular edges of length 1 the cross
    // product has length 1, and c may be up to 0.01 off the plane.
    const float volume = glm::dot(t0 - c, glm::cross(t0 - t1, t0 - t2));
    if (sameSides && std::fabs(volume) <= 0.01f)
        return c;
    return glm::vec3(0.0f);
}

void writeMeshBlock(std::ostream& out, const ObjMesh& mesh, size_t i, const glm::vec3& p)
{
    out << "Mesh " << i << ": " << mesh.meshName << "\n";
    out << "Vertices:\n";
    for (size_t j = 0; j < mesh.vertices.size(); ++j) {
        const ObjVertex& v = mesh.vertices[j];
        out << "V" << j << ": "
            << "P(";
        writeTriple(out, v.position);
        out << ") N(";
        writeTriple(out, v.normal);
        out << ") TC(" << v.texCoord.x << ", " << v.texCoord.y << ")\n";
    }
    out << "Indices:\n";
    // Testing k + 2 keeps all three reads in range and drops an incomplete last group: 7 indices
    // give T0 and T1, and the seventh is not printed. Writing it as size() - 2 would wrap around
    // for an empty list, since the size is unsigned.
    for (size_t k = 0; k + 2 < mesh.indices.size(); k += 3)
        out << "T" << k / 3 << ": " << mesh.indices[k] << ", " << mesh.indices[k + 1] << ", " << mesh.indices[k + 2]
            << "\n";
    const ObjMaterial& m = mesh.material;
    out << "Material: " << m.name << "\n";
    out << "Ambient Color: ";
    writeTriple(out, m.Ka);
    out << "\nDiffuse Color: ";
    writeTriple(out, m.Kd);
    out << "\nSpecular Color: ";
    writeTriple(out, m.Ks);
    out << "\n";
    out << "Specular Exponent: " << m.Ns << "\n";
    out << "Optical Density: " << m.Ni << "\n";
    out << "Dissolve: " << m.d << "\n";
    out << "Illumination: " << m.illum << "\n";
    out << "Ambient Texture Map: " << m.map_Ka << "\n";
    out << "Diffuse Texture Map: " << m.map_Kd << "\n";
    out << "Specular Texture Map: " << m.map_Ks << "\n";
    out << "Alpha Texture Map: " << m.map_d << "\n";
    out << "Bump Map: " << m.map_bump << "\n";
    out << "\n***closetPointOn triangle ***\n";
    out << vec3Text(firstTriangleClosestPoint(mesh, p)) << "\n";
}

// Among the triangles nearest to p by corner, those whose surface is nearest.
std::vector<int> nearestBySurface(const ObjMesh& mesh, const glm::vec3& p)
{
    const std::vector<int> candidates = findNearestTriangles(mesh.triangles, p);
    // Runs parallel to candidates: distances[k] belongs to candidates[k].
    std::vector<float> distances;
    float best = INFINITY;
    for (int t : candidates) {
        const float d = glm::distance(closestPointOnTriangle(mesh.triangles[static_cast<size_t>(t)], p), p);
        distances.push_back(d);
        if (d < best)
            best = d;
    }
    std::vector<int> selected;
    // Exact comparison works here because best is a copy of one of the stored distances. Triangles
    // that tie are all kept, in candidate order, and no candidates give an empty result.
    for (size_t k = 0; k < candidates.size(); ++k)
        if (distances[k] == best)
            selected.push_back(candidates[k]);
    return selected;
}

void writeMeshDiagnostics(std::ostream& console, const ObjMesh& mesh, const glm::vec3& p)
{
    // Corners that share the position of vertex 0.
    std::vector<std::pair<size_t, size_t>> shared;
    if (!mesh.vertices.empty()) {
        const glm::vec3 first = mesh.vertices[0].position;
        // Vertices are taken as three in a row per triangle, so vertex 7 is corner 1 of triangle
        // 2. Vertex 0 matches itself and is part of the count.
        for (size_t j = 0; j < mesh.vertices.size(); ++j)
            if (mesh.vertices[j].position == first)
                shared.emplace_back(j / 3, j % 3);
    }
    console << "size_id: " << shared.size() << std::endl;
    for (const auto& s : shared) {
        console << "id triangles shared: " << s.first << std::endl;
        // The triangle number was derived from the vertex count, so it is checked against the
        // triangle list before use; zeros are printed when there is no such triangle.
        const glm::vec3 corner =
            s.first < mesh.triangles.size() ? mesh.triangles[s.first].positions[s.second] : glm::vec3(0.0f);
        console << "vertice_compartido: " << vec3Text(corner) << std::endl;
    }

    for (int t : findNearestTriangles(mesh.triangles, p))
        console << "id nearest triangles to point: " << t << std::endl;

    float best = INFINITY;
    for (const ObjVertex& v : mesh.vertices)
        best = std::fmin(best, glm::distance(v.position, p));
    // The second pass repeats the same distance calculation and prints every vertex that reaches
    // the minimum. A triangle with two corners at that distance is therefore printed twice.
    for (size_t j = 0; j < mesh.vertices.size(); ++j)
        if (glm::distance(mesh.vertices[j].position, p) == best)
            console << "id nearest triangles to point (using vertex): " << j / 3 << std::endl;

    const std::vector<int> selected = nearestBySurface(mesh, p);
    console << std::endl;
    for (int t : selected)
        console << "id near triangle to point: " << t << std::endl;

    console << std::endl;
    for (int t : selected) {
        console << "id near triangle to point: " << t << std::endl;
        console << "Point inside triangle: "
                << vec3Text(closestPointOnTriangle(mesh.triangles[static_cast<size_t>(t)], p)) << std::endl;
    }

    console << std::endl;
    // Guards both selected[0] and the division by selected.size() below.
    if (!selected.empty()) {
        const ObjTriangle& first = mesh.triangles[static_cast<size_t>(selected[0])];
        glm::vec3 normal(0.0f);
        // Averages the first-corner normals of all tied triangles, while the point and corners
        // printed below come from the first one only. The average is not brought back to unit
        // length: two perpendicular unit normals give a length of about 0.71.
        for (int t : selected)
            normal += mesh.triangles[static_cast<size_t>(t)].normals[0];
        normal /= static_cast<float>(selected.size());
        console << "id near triangle to point: " << selected[0] << std::endl;
        console << "Point inside triangle: " << vec3Text(closestPointOnTriangle(first, p)) << std::endl;
        console << "Normal Vector triangle: " << vec3Text(normal) << std::endl;
        for (const glm::vec3& corner : first.positions)
            console << "Vertices of the triangle: " << vec3Text(corner) << std::endl;
    }
}

} // namespace

glm::vec3 meshSelfTestPoint()
{
    return glm::vec3(0.56f, 0.03f, 0.73f);
}

bool runMeshSelfTest(ObjLoader& loader, const std::string& objPath, const std::string& outPath,
                     std::ostream& console)
{
    const glm::vec3 p = meshSelfTestPoint();
    // The report has a fixed name in the working folder: a link of that
    // name is not written through.
    auto write = [&outPath](const std::string& text) {
        std::string error;
        // A failed write is only reported on the error stream; the lambda returns nothing, so the
        // caller carries on.
        if (!lumoWriteFileAtomically(outPath, text, &error, lumoLinkPolicy::Refuse))
            std::cerr << "The mesh self-test report was not written: " << error << std::endl;
    };
    // Even a failed load writes the report, so that the file holds the failure message instead of
    // the results of an earlier run.
    if (!loader.loadFile(objPath)) {
        write(kLoadFailure);
        console << "loadout is not ok!" << std::endl;
        return false;
    }

    console << "loadout is ok!" << std::endl;
    std::ostringstream out;
    // A new stream takes the global C++ locale; the classic one keeps the point as decimal sign
    // and leaves out digit grouping.
    out.imbue(std::locale::classic());
    for (size_t i = 0; i < loader.loadedMeshes.size(); ++i) {
        const ObjMesh& mesh = loader.loadedMeshes[i];
        writeMeshBlock(out, mesh, i, p);
        writeMeshDiagnostics(console, mesh, p);
    }
    // With no loaded meshes this writes an empty report, and the run still counts as successful.
    write(out.str());
    return true;
}
