#ifndef LUMO_OBJ_TEXT_H
#define LUMO_OBJ_TEXT_H

#include <string>
#include <vector>

// Line helpers of the OBJ and MTL readers. Only the blank and the tab
// count as white space.
namespace objText
{
// The first word of a line; empty when the line holds only white space.
std::string firstToken(const std::string& line);

// The rest of a line after its first word and the white space behind it,
// without trailing white space; empty when nothing follows the first word.
std::string tail(const std::string& line);

// Cuts text at separator into out (emptied first). A separator met while the
// current piece is empty appends an empty piece; "1  2" split at the blank
// gives "1", "", "2"; an empty text gives no piece.
void split(const std::string& text, std::vector<std::string>& out, char separator);

// Reads the leading number of a piece, as the standard text-to-number
// conversions do (leading white space skipped, trailing characters
// ignored), always in the "C" numeric locale. On failure they return false
// and put a short reason into error.
bool parseFloat(const std::string& piece, float& value, std::string& error);
bool parseInt(const std::string& piece, int& value, std::string& error);
}

#endif
