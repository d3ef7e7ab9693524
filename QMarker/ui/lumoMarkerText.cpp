/*
 * Converts vectors to and from their text forms in the marker files. Reading cuts out the
 * bracketed part, drops blanks, splits at commas and converts each part, and the target is written
 * only once all parts are valid. Writing uses six decimals for the vec forms and six significant
 * digits for the plain one, with a decimal point in any locale.
 */
#include "QMarker/ui/lumoMarkerText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

std::vector<std::string> splitText(const std::string& text, char delimiter)
{
    std::vector<std::string> parts;
    std::istringstream stream(text);
    std::string part;
    while (std::getline(stream, part, delimiter))
        parts.push_back(part);
    return parts;
}

namespace {

// The leading number of a part (white space before it and an explicit plus
// sign allowed, anything after it ignored). False for no number, a number
// out of the float range, or an infinity or NaN.
bool leadingFloat(const std::string& part, float& value)
{
    const char* first = part.data();
    const char* last = first + part.size();
    // std::from_chars accepts neither leading white space nor a plus sign, so both are skipped by
    // hand. "+-5" keeps its plus and is therefore rejected.
    while (first != last && std::isspace(static_cast<unsigned char>(*first)))
        ++first;
    if (first != last && *first == '+' && (last - first) > 1 && first[1] != '-')
        ++first;
    float v = 0.0f;
    const std::from_chars_result r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

template <int N, class Vec> bool parseVector(const std::string& line, Vec& target)
{
    const std::size_t open = line.find('(');
    const std::size_t close = line.find(')');
    // In "vec3(1, 2, 3)" the brackets are at 4 and 12, so begin is 5 and the 7 characters "1, 2,
    // 3" remain. A missing bracket stands for that end of the line.
    const std::size_t begin = open == std::string::npos ? 0 : open + 1;
    const std::size_t end = close == std::string::npos ? line.size() : close;
    // The comparison keeps the unsigned length from wrapping round when ")" comes before "(".
    std::string inner = end > begin ? line.substr(begin, end - begin) : std::string();
    std::string compact;
    compact.reserve(inner.size());
    for (char c : inner)
        if (c != ' ')
            compact.push_back(c);

    const std::vector<std::string> parts = splitText(compact, ',');
    // "1,2,3," still has three parts, as nothing follows the final comma; "1,,3" also has three
    // but fails on the empty one.
    if (static_cast<int>(parts.size()) != N) {
        std::cerr << "The number of data and the vector are not the same." << std::endl;
        return false;
    }
    float values[N];
    for (int i = 0; i < N; ++i)
        if (!leadingFloat(parts[i], values[i])) {
            std::cerr << "The vector holds a part that is not a finite number: " << line << std::endl;
            return false;
        }
    for (int i = 0; i < N; ++i)
        target[i] = values[i];
    return true;
}

// "%f" with the C locale's decimal point whatever LC_NUMERIC says.
std::string fixed(float v)
{
    // The longest finite float takes 47 characters: a sign, 39 digits, the point and 6 decimals.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(v));
    for (char* c = buffer; *c; ++c)
        if (*c == ',')
            *c = '.';
    return buffer;
}

} // namespace

bool parseVec3(const std::string& line, glm::vec3& target)
{
    return parseVector<3>(line, target);
}

bool parseVec4(const std::string& line, glm::vec4& target)
{
    return parseVector<4>(line, target);
}

std::string vec3Text(const glm::vec3& v)
{
    return "vec3(" + fixed(v.x) + ", " + fixed(v.y) + ", " + fixed(v.z) + ")";
}

std::string vec4Text(const glm::vec4& v)
{
    return "vec4(" + fixed(v.x) + ", " + fixed(v.y) + ", " + fixed(v.z) + ", " + fixed(v.w) + ")";
}

QString vec3ToText(const glm::vec3& v)
{
    // QString::number ignores the locale; very small values come out with an exponent, such as
    // 1e-05.
    return QString::number(v.x, 'g', 6) + ' ' + QString::number(v.y, 'g', 6) + ' ' + QString::number(v.z, 'g', 6);
}
