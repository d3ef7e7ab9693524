#include "model/lumoDicomFileCheck.h"

#include <algorithm>
#include <stdexcept>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum class Encoding { ExplicitLittle, ImplicitLittle, ExplicitBig, Unchecked };

bool isUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }

// VRs whose length takes two bytes in explicit syntaxes. Every other pair of
// letters, known or not, has two reserved bytes and a four-byte length (GDCM
// reads unknown VRs that way too).
bool shortLengthVR(const unsigned char vr[2])
{
    static const char* const vrs[] = { "AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                                       "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US" };
    for (const char* v : vrs) {
        if (vr[0] == static_cast<unsigned char>(v[0]) && vr[1] == static_cast<unsigned char>(v[1]))
            return true;
    }
    return false;
}

// Reads through a window of the file: a header walk costs one or two reads
// instead of a seek per element.
class Window
{
public:
    // `window`: bytes read at a time.
    Window(int fd, uint64_t size, size_t window = kWindow) : m_fd(fd), m_size(size), m_window(window) {}

    uint64_t size() const { return m_size; }

    bool read(uint64_t pos, unsigned char* out, size_t n)
    {
        if (pos + n > m_size)
            return false;
        if (pos < m_start || pos + n > m_start + m_data.size()) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(n, m_window), m_size - pos));
            m_data.resize(want);
            size_t got = 0;
            while (got < want) {
                const ssize_t r = ::pread(m_fd, m_data.data() + got, want - got, static_cast<off_t>(pos + got));
                if (r <= 0)
                    break;
                got += static_cast<size_t>(r);
            }
            m_data.resize(got);
            m_start = pos;
            if (got < n)
                return false;
        }
        std::memcpy(out, m_data.data() + (pos - m_start), n);
        return true;
    }

private:
    static constexpr size_t kWindow = 64 * 1024;
    int m_fd;
    uint64_t m_size;
    size_t m_window;
    uint64_t m_start = 0;
    std::vector<unsigned char> m_data;
};

// Top-level facts gathered while walking.
struct TopLevel
{
    std::string sopClass;
    std::string series; // Series Instance UID
    bool intercept = false;
    bool slopeValue = false;
    uint64_t rows = 0, columns = 0, frames = 1, samples = 1, bitsAllocated = 16;
    bool pixelData = false;
    bool encapsulated = false;
    uint64_t pixelBytes = 0; // native value length, or the sum of the fragments
};

class Walker
{
public:
    TopLevel top;
    bool misplacedTag = false;

    explicit Walker(Window& w) : m_in(w) {}

    // Walks elements from `pos`. With `metaOnly` it stops at the first
    // element outside group 0002 and leaves `pos` there. False when an
    // element does not fit into the file, or a tag is out of place.
    bool walk(uint64_t& pos, Encoding enc, bool metaOnly, std::string* transferSyntax)
    {
        const uint64_t size = m_in.size();
        // Open sequences and items of undefined length; true for the
        // encapsulated pixel data, whose items are fragments.
        std::vector<bool> open;
        while (pos < size) {
            unsigned char h[8];
            if (!m_in.read(pos, h, 4))
                return false;
            const bool big = enc == Encoding::ExplicitBig;
            const uint16_t group = big ? (h[0] << 8 | h[1]) : (h[1] << 8 | h[0]);
            const uint16_t element = big ? (h[2] << 8 | h[3]) : (h[3] << 8 | h[2]);
            if (metaOnly && group != 0x0002)
                return true;
            uint64_t at = pos + 4;
            uint32_t length = 0;
            if (group == 0xFFFE) {
                if (!m_in.read(at, h + 4, 4))
                    return false;
                length = u32(h + 4, big);
                at += 4;
                // Items and delimiters only inside a sequence, and no other
                // tag of this group: GDCM trusts such lengths blindly.
                if (open.empty() || (element != 0xE000 && element != 0xE00D && element != 0xE0DD)) {
                    misplacedTag = true;
                    return false;
                }
                if (element != 0xE000) { // delimiters carry no value
                    open.pop_back();
                    pos = at;
                    continue;
                }
                if (open.back()) { // a fragment of the pixel data
                    if (length == 0xFFFFFFFFu) {
                        misplacedTag = true;
                        return false;
                    }
                    if (open.size() == 1)
                        top.pixelBytes += length;
                } else if (length == 0xFFFFFFFFu) { // item of undefined length: walk into it
                    open.push_back(false);
                    pos = at;
                    continue;
                }
            } else if (enc == Encoding::ImplicitLittle) {
                if (!m_in.read(at, h + 4, 4))
                    return false;
                length = u32(h + 4, false);
                at += 4;
            } else {
                unsigned char vr[2];
                if (!m_in.read(at, vr, 2))
                    return false;
                if (!isUpper(vr[0]) || !isUpper(vr[1])) {
                    if (big || metaOnly)
                        return false;
                    enc = Encoding::ImplicitLittle; // explicit syntax written implicitly
                    continue;
                }
                at += 2;
                if (!shortLengthVR(vr)) {
                    if (!m_in.read(at + 2, h + 4, 4))
                        return false;
                    length = u32(h + 4, big);
                    at += 6;
                } else {
                    unsigned char l[2];
                    if (!m_in.read(at, l, 2))
                        return false;
                    length = big ? (l[0] << 8 | l[1]) : (l[1] << 8 | l[0]);
                    at += 2;
                }
            }
            const bool topLevel = !metaOnly && open.empty();
            if (length == 0xFFFFFFFFu) { // sequence or encapsulated data: walk into it
                const bool pixels = topLevel && group == 0x7FE0 && element == 0x0010;
                if (pixels) {
                    top.pixelData = true;
                    top.encapsulated = true;
                }
                open.push_back(pixels);
                pos = at;
                continue;
            }
            if (at + length > size)
                return false;
            if (topLevel)
                gather(group, element, at, length, big);
            if (transferSyntax && group == 0x0002 && element == 0x0010)
                *transferSyntax = text(at, length);
            pos = at + length;
        }
        return metaOnly || open.empty();
    }

private:
    void gather(uint16_t group, uint16_t element, uint64_t at, uint32_t length, bool big)
    {
        if (group == 0x0008 && element == 0x0016 && length <= 64)
            top.sopClass = text(at, length);
        if (group == 0x0020 && element == 0x000E && length <= 64)
            top.series = text(at, length);
        if (group == 0x0028 && element == 0x1052)
            top.intercept = true;
        if (group == 0x0028 && element == 0x1053 && length > 0)
            top.slopeValue = true;
        if (group == 0x0028 && length == 2) {
            unsigned char v[2];
            if (m_in.read(at, v, 2)) {
                const uint64_t n = big ? (v[0] << 8 | v[1]) : (v[1] << 8 | v[0]);
                if (element == 0x0010)
                    top.rows = n;
                else if (element == 0x0011)
                    top.columns = n;
                else if (element == 0x0002)
                    top.samples = std::max<uint64_t>(n, 1);
                else if (element == 0x0100)
                    top.bitsAllocated = std::max<uint64_t>(n, 1);
            }
        }
        if (group == 0x0028 && element == 0x0008 && length <= 16) {
            const std::string t = text(at, length);
            uint64_t n = 0;
            bool digits = false;
            for (char c : t) {
                if (c == ' ' && !digits)
                    continue;
                if (c < '0' || c > '9')
                    break;
                digits = true;
                n = n * 10 + static_cast<uint64_t>(c - '0');
            }
            if (digits)
                top.frames = std::max<uint64_t>(n, 1);
        }
        if (group == 0x7FE0 && element == 0x0010) {
            top.pixelData = true;
            top.pixelBytes = length;
        }
    }

    std::string text(uint64_t at, uint32_t length)
    {
        if (length > 256)
            return std::string();
        std::string v(length, '\0');
        if (length && !m_in.read(at, reinterpret_cast<unsigned char*>(&v[0]), length))
            return std::string();
        while (!v.empty() && (v.back() == '\0' || v.back() == ' '))
            v.pop_back();
        return v;
    }

    static uint32_t u32(const unsigned char* p, bool big)
    {
        return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                   : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }

    Window& m_in;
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

// The decoded image the header states fits the limit, and what the file holds
// can give it: native data is (nearly) as long, an RLE segment expands at most
// 64 times (two bytes give a run of 128).
bool plausibleImageSize(const TopLevel& t, const std::string& ts)
{
    if (!t.pixelData || t.rows == 0 || t.columns == 0)
        return true;
    // Each factor is below 2^32: check the products stepwise.
    uint64_t bits = t.rows * t.columns;
    const uint64_t limitBits = lumoMaxPixelDataBytes * 8;
    for (uint64_t factor : { t.frames, t.samples, t.bitsAllocated }) {
        if (factor > limitBits || bits > limitBits / factor)
            return false;
        bits *= factor;
    }
    const uint64_t bytes = (bits + 7) / 8;
    const uint64_t slack = 64 * 1024;
    if (!t.encapsulated)
        return bytes <= t.pixelBytes + slack;
    if (ts == "1.2.840.10008.1.2.5")
        return bytes <= 64 * t.pixelBytes + slack;
    return true;
}

} // namespace

namespace {

lumoDicomFileState walkFile(const std::string& path, TopLevel* facts)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return lumoDicomFileState::NotDicom;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{ fd };
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return lumoDicomFileState::NotDicom;
    Window in(fd, static_cast<uint64_t>(st.st_size));
    const uint64_t size = in.size();
    Walker walker(in);

    unsigned char head[132];
    const bool preamble = size >= 132 && in.read(0, head, 132) && std::memcmp(head + 128, "DICM", 4) == 0;
    const lumoDicomFileState cut = preamble ? lumoDicomFileState::Truncated : lumoDicomFileState::NotDicom;

    uint64_t pos = preamble ? 132 : 0;
    std::string ts;
    // Group 0002 is always explicit little endian.
    unsigned char first[6] = {};
    const bool got = in.read(pos, first, 6);
    const bool metaFirst = got && first[0] == 0x02 && first[1] == 0x00 && isUpper(first[4]) && isUpper(first[5]);
    if (metaFirst) {
        // A file that ends within or right after its meta information holds
        // no data set.
        if (!walker.walk(pos, Encoding::ExplicitLittle, true, &ts) || pos >= size)
            return cut;
    } else if (preamble) {
        return cut;
    } else {
        // No meta information: explicit or implicit little endian by the look of the first element.
        ts = (got && isUpper(first[4]) && isUpper(first[5])) ? "1.2.840.10008.1.2.1" : "1.2.840.10008.1.2";
    }
    const Encoding enc = encodingOf(ts);
    if (enc == Encoding::Unchecked) {
        if (facts)
            facts->pixelData = true; // cannot tell: taken as an image
        return lumoDicomFileState::Complete;
    }
    if (!walker.walk(pos, enc, false, nullptr))
        return walker.misplacedTag && preamble ? lumoDicomFileState::Unreadable : cut;
    // GDCM stops the process on such an MR file.
    if (walker.top.sopClass == "1.2.840.10008.5.1.4.1.1.4" && walker.top.intercept && !walker.top.slopeValue)
        return lumoDicomFileState::Unreadable;
    if (facts)
        *facts = walker.top;
    if (!plausibleImageSize(walker.top, ts))
        return lumoDicomFileState::Oversized;
    return lumoDicomFileState::Complete;
}

} // namespace

lumoDicomFileState checkDicomFile(const std::string& path)
{
    return walkFile(path, nullptr);
}

bool dicomFileSeries(const std::string& path, std::string& series, bool& pixelData)
{
    TopLevel facts;
    if (walkFile(path, &facts) != lumoDicomFileState::Complete)
        return false;
    series = facts.series;
    pixelData = facts.pixelData;
    return true;
}

bool dicomFileIsDeflated(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 132)
        return false;
    Window in(fd, static_cast<uint64_t>(st.st_size), 4096); // meta information is short
    unsigned char head[132];
    if (!in.read(0, head, 132) || std::memcmp(head + 128, "DICM", 4) != 0)
        return false;
    Walker walker(in);
    uint64_t pos = 132;
    std::string ts;
    return walker.walk(pos, Encoding::ExplicitLittle, true, &ts) && encodingOf(ts) == Encoding::Unchecked;
}

void requireCompleteDicomFile(const std::string& path, const std::string& who)
{
    const lumoDicomFileState state = checkDicomFile(path);
    if (state == lumoDicomFileState::Oversized)
        throw std::runtime_error(who + "The image of " + path + " is larger than its pixel data or the limit of " +
                                 std::to_string(lumoMaxPixelDataBytes >> 20) + " MB!");
    if (state != lumoDicomFileState::Complete)
        throw std::runtime_error(who + "Failed to read: " + path);
}
