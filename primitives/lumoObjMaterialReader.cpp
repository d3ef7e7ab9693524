/*
 * Reads an MTL file into loadedMaterials, one record per "newmtl" block. Property lines write into
 * a single working material, which is appended when the next "newmtl" arrives or when the file
 * ends. The records are added to those already present, and loadFile later picks from them by
 * name.
 */
#include <iostream>

#include "primitives/lumoObjLoader.h"
#include "primitives/lumoObjText.h"
#include "utilities/lumoTextFileReader.h"

using objText::firstToken;
using objText::split;
using objText::tail;

bool ObjLoader::loadMaterials(const std::string& path)
{
    // Case-sensitive, like the test in loadFile, but here a path that is just ".mtl" passes.
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".mtl") != 0)
        return false;
    lumoTextFileReader file(path, kMtlLimits);
    if (file.status() == lumoTextFileReader::NotOpen || file.status() == lumoTextFileReader::NotRegular)
        return false;
    if (file.status() == lumoTextFileReader::TooLarge) {
        std::cerr << "Error reading MTL file '" << path << "': " << file.message() << std::endl;
        return false;
    }

    ObjMaterial material;
    bool listening = false;
    std::string line;
    std::string error;
    std::size_t lineNumber = 0;
    std::vector<std::string> pieces;
    bool failed = false;

    // Returns false only for an unreadable number. A line without exactly three pieces, such as
    // "Kd 0.5", is accepted and leaves the colour as it was; the colour is set only once all three
    // numbers are read.
    auto readColour = [&](glm::vec3& colour) {
        split(tail(line), pieces, ' ');
        if (pieces.size() != 3)
            return true;
        float rgb[3];
        for (int i = 0; i < 3; ++i) {
            if (!objText::parseFloat(pieces[i], rgb[i], error))
                return false;
        }
        colour = glm::vec3(rgb[0], rgb[1], rgb[2]);
        return true;
    };

    while (file.next(line)) {
        ++lineNumber;
        const std::string word = firstToken(line);
        if (word == "newmtl") {
            // The first "newmtl" has no earlier material to store, so properties read before it
            // remain in the first material. Later ones store the finished record and reset it, so
            // that no value carries over.
            if (listening) {
                loadedMaterials.push_back(material);
                material = ObjMaterial();
            }
            // "newmtl" alone, or with one space after it, is too short to hold a name and gives
            // "none".
            material.name = line.size() <= 7 ? std::string("none") : tail(line);
            listening = true;
        } else if (word == "Ka" || word == "Kd" || word == "Ks") {
            glm::vec3& colour = word == "Ka" ? material.Ka : (word == "Kd" ? material.Kd : material.Ks);
            if (!readColour(colour)) {
                failed = true;
                break;
            }
        } else if (word == "Ns" || word == "Ni" || word == "d") {
            float& value = word == "Ns" ? material.Ns : (word == "Ni" ? material.Ni : material.d);
            if (!objText::parseFloat(tail(line), value, error)) {
                failed = true;
                break;
            }
        } else if (word == "illum") {
            if (!objText::parseInt(tail(line), material.illum, error)) {
                failed = true;
                break;
            }
        } else if (word == "map_Ka") {
            // Map lines keep the whole rest of the line as text, so a file name with spaces stays
            // in one piece and options before it are kept too.
            material.map_Ka = tail(line);
        } else if (word == "map_Kd") {
            material.map_Kd = tail(line);
        } else if (word == "map_Ks") {
            material.map_Ks = tail(line);
        } else if (word == "map_Ns") {
            material.map_Ns = tail(line);
        } else if (word == "map_d") {
            material.map_d = tail(line);
        } else if (word == "map_Bump" || word == "map_bump" || word == "bump") {
            material.map_bump = tail(line);
        }
    }

    // The material being read is dropped; those completed before it stay in loadedMaterials.
    if (failed) {
        std::cerr << "Error reading MTL file '" << path << "', line " << lineNumber << ": " << error << "."
                  << std::endl;
        return false;
    }
    if (file.failed() && file.status() != lumoTextFileReader::Empty) {
        std::cerr << "Error reading MTL file '" << path << "': " << file.message() << std::endl;
        return false;
    }
    // Stores the last material, which no "newmtl" follows. A file without any "newmtl" therefore
    // still adds one record, with an empty name.
    loadedMaterials.push_back(material);
    return true;
}
