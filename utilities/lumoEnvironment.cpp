/*
 * Reads settings from environment variables as text, numbers or lists. The two number readers
 * share wholly(), which rejects a value unless the parser takes all of it, and integerIn() builds
 * on integer() to add a range and a fallback.
 */
#include "utilities/lumoEnvironment.h"

#include <cerrno>
#include <cstdlib>

namespace lumoEnvironment {

std::optional<std::string> text(const char *name)
{
    const char *value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

namespace {

// The value read by parse (strtol or strtod) when it takes the whole text.
template <typename T, typename Parse> std::optional<T> wholly(const char *name, Parse parse)
{
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    char *end = nullptr;
    // A successful parse leaves errno as it was, so an old ERANGE would otherwise reject a good
    // value.
    errno = 0;
    const T x = parse(value, &end);
    // Nothing parsed, text left over ("12ms" stops at the m), or a number out of the type's range.
    if (end == value || *end != '\0' || errno == ERANGE)
        return std::nullopt;
    return x;
}

} // namespace

std::optional<long> integer(const char *name)
{
    return wholly<long>(name, [](const char *text, char **end) { return std::strtol(text, end, 10); });
}

std::optional<double> number(const char *name)
{
    return wholly<double>(name, [](const char *text, char **end) { return std::strtod(text, end); });
}

long integerIn(const char *name, long low, long high, long fallback)
{
    const std::optional<long> n = integer(name);
    return (n && *n >= low && *n <= high) ? *n : fallback;
}

std::vector<std::string> list(const char *name, const std::string &separators)
{
    std::vector<std::string> parts;
    const std::optional<std::string> all = text(name);
    if (!all)
        return parts;
    const char *blanks = " \t\r\n";
    size_t start = 0;
    // With "a, ,b" and the separator ",", start goes 0, 2, 4 and then 6, past the size of 5, which
    // ends the loop; the blank middle part is dropped, giving "a" and "b".
    while (start <= all->size()) {
        size_t stop = all->find_first_of(separators, start);
        if (stop == std::string::npos)
            stop = all->size();
        const std::string part = all->substr(start, stop - start);
        const size_t first = part.find_first_not_of(blanks);
        if (first != std::string::npos)
            parts.push_back(part.substr(first, part.find_last_not_of(blanks) - first + 1));
        start = stop + 1;
    }
    return parts;
}

} // namespace lumoEnvironment
