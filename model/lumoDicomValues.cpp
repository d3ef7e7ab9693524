#include "model/lumoDicomValues.h"

#include <gdcmByteValue.h>
#include <gdcmDataElement.h>

#include <cctype>
#include <charconv>
#include <limits>

namespace lumoDicomValues {

bool hasElement(const gdcm::DataSet& ds, const gdcm::Tag& tag)
{
    return ds.FindDataElement(tag);
}

std::string rawValue(const gdcm::DataSet& ds, const gdcm::Tag& tag)
{
    if (!ds.FindDataElement(tag))
        return std::string();
    const gdcm::DataElement& de = ds.GetDataElement(tag);
    if (de.IsEmpty())
        return std::string();
    // Null when the value is not plain bytes, as for a sequence.
    const gdcm::ByteValue* bv = de.GetByteValue();
    if (!bv || !bv->GetPointer())
        return std::string();
    // Built with the length, so NUL bytes inside the value or padding it are kept.
    return std::string(bv->GetPointer(), bv->GetLength());
}

std::string storedTextOf(const std::string& raw)
{
    size_t start = 0;
    // The cast matters: isspace is undefined for negative char values, which bytes above 127 can
    // be.
    while (start < raw.size() && std::isspace(static_cast<unsigned char>(raw[start])))
        ++start;
    size_t end = raw.find('\\', start);
    if (end == std::string::npos)
        end = raw.size();
    return raw.substr(start, end - start);
}

std::string storedText(const gdcm::DataSet& ds, const gdcm::Tag& tag)
{
    return storedTextOf(rawValue(ds, tag));
}

std::string textOf(const std::string& raw)
{
    // Stripping after the cut also removes blanks before the backslash: "AXIAL \X" gives "AXIAL".
    return stripTrailing(storedTextOf(raw));
}

std::string text(const gdcm::DataSet& ds, const gdcm::Tag& tag)
{
    return textOf(rawValue(ds, tag));
}

double toDouble(const std::string& s, bool* ok)
{
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    bool negative = false;
    // from_chars refuses a leading plus sign, so the sign is taken by hand.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    double value = 0.0;
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    std::from_chars_result r = std::from_chars(first, last, value, std::chars_format::general);
    const bool parsed = r.ec == std::errc() || r.ec == std::errc::result_out_of_range;
    if (ok)
        *ok = parsed && r.ptr != first;
    if (!parsed)
        return 0.0;
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone: too large is infinite, too
        // small (a negative exponent) is 0.
        const std::string text(first, r.ptr);
        const size_t e = text.find_first_of("eE");
        // "1e400" becomes infinity and "1e-400" 0; the sign is applied at the end, so "-1e400" is
        // minus infinity.
        value = e != std::string::npos && e + 1 < text.size() && text[e + 1] == '-'
                    ? 0.0
                    : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

int parseDecimals(const std::string& raw, double* out, int n)
{
    int count = 0;
    size_t pos = 0;
    // With n = 3, "0.5\0.7 " gives 0.5 from position 0 and 0.7 from 4; then pos is 9, past the 8
    // characters, and 2 is returned. The rest of `out` is untouched.
    while (count < n && pos <= raw.size()) {
        size_t end = raw.find('\\', pos);
        if (end == std::string::npos)
            end = raw.size();
        bool ok = false;
        const double v = toDouble(raw.substr(pos, end - pos), &ok);
        if (!ok)
            break;
        out[count++] = v;
        pos = end + 1;
    }
    return count;
}

int readDecimals(const gdcm::DataSet& ds, const gdcm::Tag& tag, double* out, int n)
{
    return parseDecimals(rawValue(ds, tag), out, n);
}

bool readNumber(const gdcm::DataSet& ds, const gdcm::Tag& tag, double& value)
{
    const std::string raw = rawValue(ds, tag);
    if (raw.empty())
        return false;
    value = toDouble(raw);
    return true;
}

std::string formatBirthDate(const std::string& value)
{
    auto part = [&value](size_t start, size_t count) {
        // substr throws when it starts past the end, hence the test: "202401" gives "/01/2024".
        return start < value.size() ? value.substr(start, count) : std::string();
    };
    return part(6, 2) + "/" + part(4, 2) + "/" + part(0, 4);
}

std::string stripTrailing(const std::string& value)
{
    size_t end = value.size();
    while (end > 0 && (value[end - 1] == '\0' || value[end - 1] == ' '))
        --end;
    return value.substr(0, end);
}

} // namespace lumoDicomValues
