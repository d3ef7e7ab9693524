#ifndef LUMO_ICP_KEY_VALUE_FILE_H
#define LUMO_ICP_KEY_VALUE_FILE_H

// Reader of "key value" text files: one definition per line, split at blanks,
// "=" and ";"; exactly two tokens define an entry (the last definition
// wins), any other line is ignored, and a line starting with "#" is a
// comment. A carriage return before the line feed is dropped. A file is read
// line by line within kLimits.

#include "utilities/lumoTextFileReader.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class lumoStringTokenizer {
public:
    lumoStringTokenizer() = default;
    lumoStringTokenizer(const std::string &text, const std::string &delimiters);
    lumoStringTokenizer(const std::string &text, char delimiter);

    std::string nextToken();
    int countTokens() const { return int(m_tokens.size() - m_next); }
    bool hasMoreTokens() const { return m_next < m_tokens.size(); }

private:
    std::vector<std::string> m_tokens;
    size_t m_next = 0;
};

class lumoKeyValueFile {
public:
    // A configuration of a few dozen short lines; comments may run longer.
    static constexpr lumoTextLimits kLimits{ 1024 * 1024, 4096 };

    // Reads the file; throws std::runtime_error("Unable to open config file
    // '<path>'") when it cannot be opened, and "Unable to read config file
    // '<path>': <reason>" when it breaks a bound or cannot be read.
    explicit lumoKeyValueFile(const std::string &path);
    // Reads the same format from a text, within the same bounds.
    static lumoKeyValueFile fromText(const std::string &text);

    // The value of key; a key that is not defined is added with an empty
    // value.
    std::string getString(const std::string &key);
    int getInt(const std::string &key);
    double getDouble(const std::string &key);
    // The value split at "(", "," and ")", each token as a float; null for
    // an empty value. The reader owns the array.
    float *getFloatArray(const std::string &key);
    void setString(const std::string &key, const std::string &value);
    bool contains(const std::string &key) const { return m_entries.count(key) != 0; }
    const std::map<std::string, std::string> &entries() const { return m_entries; }

    // The whole value as a number: false for an empty value, trailing text
    // or a number out of the type's range.
    bool getNumber(const std::string &key, double &value) const;
    bool getNumber(const std::string &key, int &value) const;

    // Lines that held more than a key and a value (they define nothing):
    // their first token and their line number, counted from 1.
    struct OverlongLine {
        std::string key;
        int line;
    };
    const std::vector<OverlongLine> &overlongLines() const { return m_overlong; }

    // Every entry in key order, one "(key)->(value)" line each.
    void print(std::ostream &os) const;
    void print() const;

private:
    lumoKeyValueFile() = default;
    bool readLine(const std::string &line, int number);

    std::map<std::string, std::string> m_entries;
    std::vector<OverlongLine> m_overlong;
    std::vector<std::unique_ptr<float[]>> m_arrays;
};

#endif // LUMO_ICP_KEY_VALUE_FILE_H
