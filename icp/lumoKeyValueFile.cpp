/*
 * Turns text lines into a string map and reads typed values back out of it. The path constructor
 * and fromText both feed lines to readLine, which splits them with the tokenizer and stores or
 * skips them; a bad status from the line reader becomes a std::runtime_error. getInt, getDouble
 * and getFloatArray are lenient and go through getString, which may add the key, while getNumber
 * is strict, const and leaves the map alone.
 */
#include "icp/lumoKeyValueFile.h"

#include "utilities/lumoTextFileReader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

lumoStringTokenizer::lumoStringTokenizer(const std::string &text, const std::string &delimiters)
{
    // One pass over the text: the pieces between delimiters, empty ones left out.
    bool isDelimiter[256] = {};
    for (const char c : delimiters)
        isDelimiter[static_cast<unsigned char>(c)] = true;
    size_t start = 0;
    // The loop runs one step past the last character, so the end of the text closes the final
    // token: "a = 1" split at " =;" gives "a" from 0 to 1 and "1" from 4 to 5.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isDelimiter[static_cast<unsigned char>(text[i])])
            continue;
        if (i > start)
            m_tokens.emplace_back(text, start, i - start);
        start = i + 1;
    }
}

lumoStringTokenizer::lumoStringTokenizer(const std::string &text, char delimiter)
    : lumoStringTokenizer(text, std::string(1, delimiter))
{
}

std::string lumoStringTokenizer::nextToken()
{
    if (m_next >= m_tokens.size())
        return std::string();
    return m_tokens[m_next++];
}

lumoKeyValueFile::lumoKeyValueFile(const std::string &path)
{
    std::string reason;
    const lumoTextFileReader::Status status = lumoReadTextLines(
        path, kLimits, [this](const std::string &line, int number) { return readLine(line, number); }, &reason);
    if (status == lumoTextFileReader::NotOpen)
        throw std::runtime_error("Unable to open config file '" + path + "'");
    if (status != lumoTextFileReader::Ok && status != lumoTextFileReader::Empty)
        throw std::runtime_error("Unable to read config file '" + path + "': " + reason);
}

lumoKeyValueFile lumoKeyValueFile::fromText(const std::string &text)
{
    lumoKeyValueFile file;
    std::string reason;
    const lumoTextFileReader::Status status = lumoSplitTextLines(
        text, kLimits, [&file](const std::string &line, int number) { return file.readLine(line, number); },
        &reason);
    if (status != lumoTextFileReader::Ok && status != lumoTextFileReader::Empty)
        throw std::runtime_error("Unable to read the configuration text: " + reason);
    return file;
}

bool lumoKeyValueFile::readLine(const std::string &line, int number)
{
    if (!line.empty() && line[0] == '#')
        return true;
    lumoStringTokenizer tokens(line, " =;");
    // The count is taken before nextToken, since countTokens reports what is left and falls as
    // tokens are taken.
    const int count = tokens.countTokens();
    if (count > 2)
        m_overlong.push_back(OverlongLine{ tokens.nextToken(), number });
    if (count != 2)
        return true;
    // The key is taken in its own statement because two nextToken calls in one assignment need not
    // run left to right.
    const std::string key = tokens.nextToken();
    m_entries[key] = tokens.nextToken();
    return true;
}

std::string lumoKeyValueFile::getString(const std::string &key)
{
    return m_entries[key];
}

int lumoKeyValueFile::getInt(const std::string &key)
{
    // atoi's reading, without its undefined result for out-of-range text.
    const long v = std::strtol(getString(key).c_str(), nullptr, 10);
    // Where long is wider than int, "3000000000" is cut to INT_MAX here; text without a leading
    // number gives 0.
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

double lumoKeyValueFile::getDouble(const std::string &key)
{
    return std::strtod(getString(key).c_str(), nullptr);
}

namespace {

// The whole text read by convert(text, &end), or false.
template <class T, class Convert> bool wholeNumber(const std::map<std::string, std::string> &entries,
                                                    const std::string &key, T &value, Convert convert)
{
    const auto it = entries.find(key);
    if (it == entries.end() || it->second.empty())
        return false;
    const char *text = it->second.c_str();
    char *end = nullptr;
    // strtod and strtol set errno on a range error but do not clear it on success, so an old
    // ERANGE would refuse a good number.
    errno = 0;
    const auto v = convert(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE)
        return false;
    value = v;
    return true;
}

} // namespace

bool lumoKeyValueFile::getNumber(const std::string &key, double &value) const
{
    return wholeNumber(m_entries, key, value, [](const char *t, char **e) { return std::strtod(t, e); });
}

bool lumoKeyValueFile::getNumber(const std::string &key, int &value) const
{
    // Read as long first, so that a number between the int and long ranges is refused instead of
    // wrapped; value is written only on success.
    long v = 0;
    if (!wholeNumber(m_entries, key, v, [](const char *t, char **e) { return std::strtol(t, e, 10); }) ||
        v > INT_MAX || v < INT_MIN)
        return false;
    value = int(v);
    return true;
}

float *lumoKeyValueFile::getFloatArray(const std::string &key)
{
    const std::string value = getString(key);
    if (value.empty())
        return nullptr;
    // "(1,2.5)" gives two floats, while "(,)" holds no token and gives null like an empty value.
    // The length is not returned, so the caller has to know it.
    lumoStringTokenizer tokens(value, "(,)");
    const int n = tokens.countTokens();
    if (n == 0)
        return nullptr;
    std::unique_ptr<float[]> array(new float[size_t(n)]);
    for (int i = 0; i < n; ++i)
        array[size_t(i)] = float(std::strtod(tokens.nextToken().c_str(), nullptr));
    // Growing m_arrays moves the owning pointers, not the floats, so arrays handed out earlier
    // stay valid while the reader lives.
    m_arrays.push_back(std::move(array));
    return m_arrays.back().get();
}

void lumoKeyValueFile::setString(const std::string &key, const std::string &value)
{
    m_entries[key] = value;
}

void lumoKeyValueFile::print(std::ostream &os) const
{
    for (const auto &entry : m_entries)
        os << "(" << entry.first << ")->(" << entry.second << ")" << '\n';
}

void lumoKeyValueFile::print() const
{
    print(std::cout);
    std::cout.flush();
}
