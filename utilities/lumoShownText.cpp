/*
 * Makes a text harmless to display by writing out the characters that mustEscape() picks. Text
 * without any is returned as it is; otherwise the part before the first one is copied and the rest
 * converted unit by unit. Surrogates are not picked, so pairs pass through whole.
 */
#include "utilities/lumoShownText.h"

namespace {

bool mustEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString lumoShownText(const QString& text)
{
    int i = 0;
    while (i < text.size() && !mustEscape(text[i].unicode()))
        ++i;
    if (i == text.size())
        return text;
    QString shown = text.left(i);
    // Room for a few escapes; the string still grows when there are more.
    shown.reserve(text.size() + 16);
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!mustEscape(c))
            shown += text[i];
        else if (c == '\n')
            shown += QLatin1String("\\n");
        else if (c == '\r')
            shown += QLatin1String("\\r");
        else if (c == '\t')
            shown += QLatin1String("\\t");
        else
            shown += QLatin1String("\\u") + QString::number(static_cast<uint>(c), 16).rightJustified(4, '0').toUpper();
    }
    return shown;
}
