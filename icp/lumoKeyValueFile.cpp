#include "icp/lumoKeyValueFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

lumoStringTokenizer::lumoStringTokenizer(const std::string &text, const std::string &delimiters)
{
    std::string rest = text;
    for (;;) {
        const size_t at = rest.find_first_of(delimiters);
        if (at == std::string::npos)
            break;
        if (at > 0)
            m_tokens.push_back(rest.substr(0, at));
        rest = rest.substr(at + 1);
    }
    if (!rest.empty())
        m_tokens.push_back(rest);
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
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        throw std::runtime_error("Unable to open config file '" + path + "'");
    read(in);
    if (in.bad())
        throw std::runtime_error("Unable to open config file '" + path + "'");
}

lumoKeyValueFile lumoKeyValueFile::fromText(const std::string &text)
{
    lumoKeyValueFile file;
    std::istringstream in(text);
    file.read(in);
    return file;
}

void lumoKeyValueFile::read(std::istream &in)
{
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line[0] == '#')
            continue;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lumoStringTokenizer tokens(line, " =;");
        const int count = tokens.countTokens();
        if (count > 2)
            m_overlong.push_back(OverlongLine{ tokens.nextToken(), number });
        if (count != 2)
            continue;
        const std::string key = tokens.nextToken();
        m_entries[key] = tokens.nextToken();
    }
}

std::string lumoKeyValueFile::getString(const std::string &key)
{
    return m_entries[key];
}

int lumoKeyValueFile::getInt(const std::string &key)
{
    // atoi's reading, without its undefined result for out-of-range text.
    const long v = std::strtol(getString(key).c_str(), nullptr, 10);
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
    lumoStringTokenizer tokens(value, "(,)");
    const int n = tokens.countTokens();
    if (n == 0)
        return nullptr;
    std::unique_ptr<float[]> array(new float[size_t(n)]);
    for (int i = 0; i < n; ++i)
        array[size_t(i)] = float(std::strtod(tokens.nextToken().c_str(), nullptr));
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
