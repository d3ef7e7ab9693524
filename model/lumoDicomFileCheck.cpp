#include "model/lumoDicomFileCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser
{
    void operator()(FILE* f) const { std::fclose(f); }
};

enum class Encoding { ExplicitLittle, ImplicitLittle, ExplicitBig, Unchecked };

bool isUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }

bool longLengthVR(const unsigned char vr[2])
{
    static const char* const vrs[] = { "OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV" };
    for (const char* v : vrs) {
        if (vr[0] == static_cast<unsigned char>(v[0]) && vr[1] == static_cast<unsigned char>(v[1]))
            return true;
    }
    return false;
}

// Top-level facts gathered while walking.
struct TopLevel
{
    std::string sopClass;
    bool intercept = false;
    bool slopeValue = false;
};

class Walker
{
public:
    TopLevel top;

    Walker(FILE* f, uint64_t size) : m_file(f), m_size(size) {}

    // Walks elements from `pos`. With `metaOnly` it stops at the first
    // element outside group 0002 and leaves `pos` there. False when an
    // element does not fit into the file.
    bool walk(uint64_t& pos, Encoding enc, bool metaOnly, std::string* transferSyntax)
    {
        int open = 0; // sequences and items of undefined length not yet closed
        while (pos < m_size) {
            unsigned char h[8];
            if (!read(pos, h, 4))
                return false;
            const bool big = enc == Encoding::ExplicitBig;
            const uint16_t group = big ? (h[0] << 8 | h[1]) : (h[1] << 8 | h[0]);
            const uint16_t element = big ? (h[2] << 8 | h[3]) : (h[3] << 8 | h[2]);
            if (metaOnly && group != 0x0002)
                return true;
            uint64_t at = pos + 4;
            uint32_t length = 0;
            if (group == 0xFFFE) {
                if (!read(at, h + 4, 4))
                    return false;
                length = u32(h + 4, big);
                at += 4;
                if (element != 0xE000) { // delimiters carry no value
                    if (open > 0)
                        --open;
                    pos = at;
                    continue;
                }
                if (length == 0xFFFFFFFFu) { // item of undefined length: walk into it
                    ++open;
                    pos = at;
                    continue;
                }
            } else if (enc == Encoding::ImplicitLittle) {
                if (!read(at, h + 4, 4))
                    return false;
                length = u32(h + 4, false);
                at += 4;
            } else {
                unsigned char vr[2];
                if (!read(at, vr, 2))
                    return false;
                if (!isUpper(vr[0]) || !isUpper(vr[1])) {
                    if (big || metaOnly)
                        return false;
                    enc = Encoding::ImplicitLittle; // explicit syntax written implicitly
                    continue;
                }
                at += 2;
                if (longLengthVR(vr)) {
                    if (!read(at + 2, h + 4, 4))
                        return false;
                    length = u32(h + 4, big);
                    at += 6;
                } else {
                    unsigned char l[2];
                    if (!read(at, l, 2))
                        return false;
                    length = big ? (l[0] << 8 | l[1]) : (l[1] << 8 | l[0]);
                    at += 2;
                }
            }
            if (length == 0xFFFFFFFFu) { // sequence or encapsulated data: walk into it
                ++open;
                pos = at;
                continue;
            }
            if (at + length > m_size)
                return false;
            if (!metaOnly && open == 0 && group == 0x0008 && element == 0x0016 && length <= 64) {
                std::string v(length, '\0');
                if (length && !read(at, reinterpret_cast<unsigned char*>(&v[0]), length))
                    return false;
                while (!v.empty() && (v.back() == '\0' || v.back() == ' '))
                    v.pop_back();
                top.sopClass = v;
            }
            if (!metaOnly && open == 0 && group == 0x0028 && element == 0x1052)
                top.intercept = true;
            if (!metaOnly && open == 0 && group == 0x0028 && element == 0x1053 && length > 0)
                top.slopeValue = true;
            if (transferSyntax && group == 0x0002 && element == 0x0010) {
                std::string ts(length, '\0');
                if (length && !read(at, reinterpret_cast<unsigned char*>(&ts[0]), length))
                    return false;
                while (!ts.empty() && (ts.back() == '\0' || ts.back() == ' '))
                    ts.pop_back();
                *transferSyntax = ts;
            }
            pos = at + length;
        }
        return metaOnly || open == 0;
    }

private:
    static uint32_t u32(const unsigned char* p, bool big)
    {
        return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                   : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }

    bool read(uint64_t pos, unsigned char* out, size_t n)
    {
        if (pos + n > m_size)
            return false;
        if (std::fseek(m_file, static_cast<long>(pos), SEEK_SET) != 0)
            return false;
        return std::fread(out, 1, n, m_file) == n;
    }

    FILE* m_file;
    uint64_t m_size;
};

Encoding encodingOf(const std::string& ts)
{
    if (ts == "1.2.840.10008.1.2")
        return Encoding::ImplicitLittle;
    if (ts == "1.2.840.10008.1.2.2")
        return Encoding::ExplicitBig;
    if (ts == "1.2.840.10008.1.2.1.99")
        return Encoding::Unchecked; // deflated
    return Encoding::ExplicitLittle;
}

} // namespace

lumoDicomFileState checkDicomFile(const std::string& path)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return lumoDicomFileState::NotDicom;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return lumoDicomFileState::NotDicom;
    const long end = std::ftell(file.get());
    if (end <= 0)
        return lumoDicomFileState::NotDicom;
    const uint64_t size = static_cast<uint64_t>(end);
    Walker walker(file.get(), size);

    unsigned char head[132];
    bool preamble = false;
    if (size >= 132) {
        std::fseek(file.get(), 0, SEEK_SET);
        preamble = std::fread(head, 1, 132, file.get()) == 132 && std::memcmp(head + 128, "DICM", 4) == 0;
    }
    const lumoDicomFileState cut = preamble ? lumoDicomFileState::Truncated : lumoDicomFileState::NotDicom;

    uint64_t pos = preamble ? 132 : 0;
    std::string ts;
    // Group 0002 is always explicit little endian.
    unsigned char first[6] = {};
    std::fseek(file.get(), static_cast<long>(pos), SEEK_SET);
    const size_t got = std::fread(first, 1, 6, file.get());
    const bool metaFirst = got == 6 && first[0] == 0x02 && first[1] == 0x00 && isUpper(first[4]) && isUpper(first[5]);
    if (metaFirst) {
        // A file that ends within or right after its meta information holds
        // no data set.
        if (!walker.walk(pos, Encoding::ExplicitLittle, true, &ts) || pos >= size)
            return cut;
    } else if (preamble) {
        return cut;
    } else {
        // No meta information: explicit or implicit little endian by the look of the first element.
        ts = (got == 6 && isUpper(first[4]) && isUpper(first[5])) ? "1.2.840.10008.1.2.1" : "1.2.840.10008.1.2";
    }
    const Encoding enc = encodingOf(ts);
    if (enc == Encoding::Unchecked)
        return lumoDicomFileState::Complete;
    if (!walker.walk(pos, enc, false, nullptr))
        return cut;
    // GDCM stops the process on such an MR file.
    if (walker.top.sopClass == "1.2.840.10008.5.1.4.1.1.4" && walker.top.intercept && !walker.top.slopeValue)
        return lumoDicomFileState::Unreadable;
    return lumoDicomFileState::Complete;
}
