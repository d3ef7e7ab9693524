// Texts from files shown to the user: control characters, bidi controls and
// line separators written out, everything else as it is.
#include "utilities/lumoShownText.h"

#include <gtest/gtest.h>

TEST(ShownText, ControlAndBidiCharactersAreWrittenOut)
{
    struct Case
    {
        const char16_t* text;
        const char* shown;
    } cases[] = {
        {u"plain name.dcm", "plain name.dcm"},
        {u"a\\b back\\slash", "a\\b back\\slash"},
        {u"caf\u00E9 \u65E5\u672C \U0001F600 \u05D0\u05D1", "caf\u00E9 \u65E5\u672C \U0001F600 \u05D0\u05D1"},
        {u"line\nfeed\rreturn\ttab", "line\\nfeed\\rreturn\\ttab"},
        {u"esc\x1B[31m nul\x01 del\x7F", "esc\\u001B[31m nul\\u0001 del\\u007F"},
        {u"c1\u0085\u009B", "c1\\u0085\\u009B"},
        {u"bidi\u202Egpj.exe", "bidi\\u202Egpj.exe"},
        {u"\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C",
         "\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067\\u2068\\u2069\\u200E\\u200F\\u061C"},
        {u"para\u2028line\u2029", "para\\u2028line\\u2029"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lumoShownText(QString::fromUtf16(c.text)).toStdString(), c.shown) << c.shown;
}
