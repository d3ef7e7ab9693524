/*
 * Cuts OBJ and MTL lines into words and converts words to numbers. The readers use firstToken to
 * choose a record type, tail to get its data, split to separate the pieces and the parse functions
 * to convert them; a failed parse leaves the value unchanged and puts the reason in error.
 */
#include "primitives/lumoObjText.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace objText
{
namespace
{
locale_t classicLocale()
{
    // Created once on first use and kept for the life of the program. It makes "0.5" parse the
    // same even where the program's locale uses a decimal comma.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}
}

std::string firstToken(const std::string& line)
{
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::string();
    const std::size_t end = line.find_first_of(" \t", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string tail(const std::string& line)
{
    const std::size_t wordStart = line.find_first_not_of(" \t");
    if (wordStart == std::string::npos)
        return std::string();
    const std::size_t wordEnd = line.find_first_of(" \t", wordStart);
    if (wordEnd == std::string::npos)
        return std::string();
    const std::size_t start = line.find_first_not_of(" \t", wordEnd);
    if (start == std::string::npos)
        return std::string();
    // Trailing blanks are cut as well: "v  1 2 " gives "1 2".
    const std::size_t end = line.find_last_not_of(" \t");
    return line.substr(start, end - start + 1);
}

void split(const std::string& text, std::vector<std::string>& out, char separator)
{
    out.clear();
    std::string piece;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == separator) {
            // An empty piece is kept between two separators but not after a final one: "1//3"
            // gives "1", "", "3", while "1/2/" gives "1", "2".
            if (piece.empty()) {
                out.emplace_back();
            } else {
                out.push_back(piece);
                piece.clear();
            }
        } else {
            piece += c;
            if (i + 1 == text.size())
                out.push_back(piece);
        }
    }
}

bool parseFloat(const std::string& piece, float& value, std::string& error)
{
    const char* begin = piece.c_str();
    char* end = nullptr;
    // The conversion never resets errno, so an old ERANGE would otherwise be taken for a failure
    // of this number.
    errno = 0;
    const float v = strtof_l(begin, &end, classicLocale());
    // Only a text with no leading number fails; characters after the number are ignored.
    if (end == begin) {
        error = "'" + piece + "' is not a number";
        return false;
    }
    if (errno == ERANGE) {
        error = "'" + piece + "' is out of the range of a float";
        return false;
    }
    value = v;
    return true;
}

bool parseInt(const std::string& piece, int& value, std::string& error)
{
    const char* begin = piece.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin) {
        error = "'" + piece + "' is not an integer";
        return false;
    }
    // Where long is wider than int, 3000000000 converts without ERANGE, so the int bounds are
    // tested as well.
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        error = "'" + piece + "' is out of the range of an integer";
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

}
