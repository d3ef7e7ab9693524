#ifndef LUMO_MARKER_TEXT_H
#define LUMO_MARKER_TEXT_H

// Text forms shared by the marker, point, input-settings and calibration
// point files (marker and digitizer dialogs). Independent of the numeric
// locale.

#include <QString>

#include <glm/glm.hpp>

#include <string>
#include <vector>

// The parts of text between delimiters, as std::getline yields them: an
// empty part between two delimiters counts, nothing follows a final one.
std::vector<std::string> splitText(const std::string& text, char delimiter);

// Reads "vec3(x, y, z)" (also "(x,y,z)" or "x,y,z"; blanks are ignored and
// trailing characters after each number are too). On success fills target
// and returns true; a wrong number of parts, a part that is no number, or a
// number out of the float range or not finite leaves target unchanged,
// writes one line to the standard error stream and returns false.
bool parseVec3(const std::string& line, glm::vec3& target);
bool parseVec4(const std::string& line, glm::vec4& target);

// "vec3(0.125000, -0.500000, 0.333333)": each number in "%f".
std::string vec3Text(const glm::vec3& v);
// "vec4(0.000000, 0.000000, 0.500000, 0.500000)".
std::string vec4Text(const glm::vec4& v);

// "128 64.5 0.333333": each number with six significant digits.
QString vec3ToText(const glm::vec3& v);

#endif
