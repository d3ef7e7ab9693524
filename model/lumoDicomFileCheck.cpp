#include "model/lumoDicomFileCheck.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

enum class Encoding { ExplicitLittle, ImplicitLittle, ExplicitBig, Deflated };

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

// Where a walk reads the elements from.
class Source
{
public:
    virtual ~Source() = default;
    // `n` (at most a few hundred) bytes at `pos`.
    virtual bool read(uint64_t pos, unsigned char* out, size_t n) = 0;
    // The elements run to `end` bytes at least.
    virtual bool holds(uint64_t end) = 0;
};

// Reads through a window of the file: a header walk costs one or two reads
// instead of a seek per element.
class Window : public Source
{
public:
    // `window`: bytes read at a time.
    Window(int fd, uint64_t size, size_t window = kWindow) : m_fd(fd), m_size(size), m_window(window) {}

    uint64_t size() const { return m_size; }
    bool holds(uint64_t end) override { return end <= m_size; }

    bool read(uint64_t pos, unsigned char* out, size_t n) override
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

// The data set of a deflated file as it inflates, read forward: only the
// last kKeep bytes before the furthest point asked for are kept (a walk
// reads headers and short values just behind it), the rest is inflated and
// dropped. Inflating stops once the data set is found to be longer than
// `limit`.
class Inflated : public Source
{
public:
    Inflated(int fd, uint64_t from, uint64_t fileSize, uint64_t limit)
        : m_fd(fd), m_next(from), m_fileSize(fileSize), m_limit(limit)
    {
        // Raw deflate, without a zlib header, as DICOM writes it.
        m_ready = ::inflateInit2(&m_z, -MAX_WBITS) == Z_OK;
        m_ended = !m_ready;
        m_broken = !m_ready;
    }
    ~Inflated() override
    {
        if (m_ready)
            ::inflateEnd(&m_z);
    }
    Inflated(const Inflated&) = delete;
    Inflated& operator=(const Inflated&) = delete;

    // The data set inflates to more than the limit.
    bool beyondLimit() const { return m_beyond || m_start + m_data.size() > m_limit; }
    // The stream is no deflate stream.
    bool broken() const { return m_broken; }

    bool read(uint64_t pos, unsigned char* out, size_t n) override
    {
        if (pos < m_start || !holds(pos + n))
            return false;
        std::memcpy(out, m_data.data() + (pos - m_start), n);
        return true;
    }

    bool holds(uint64_t end) override
    {
        while (m_start + m_data.size() < end) {
            if (m_ended || !more(end))
                return false;
        }
        return true;
    }

private:
    static constexpr size_t kKeep = 64 * 1024;
    static constexpr size_t kPiece = 256 * 1024;

    // Inflates the next piece towards `end`; false when nothing more comes.
    bool more(uint64_t end)
    {
        const uint64_t have = m_start + m_data.size();
        if (have > m_limit) {
            m_beyond = true;
            m_ended = true;
            return false;
        }
        if (m_data.size() > kKeep) {
            const size_t drop = m_data.size() - kKeep;
            m_data.erase(m_data.begin(), m_data.begin() + static_cast<long>(drop));
            m_start += drop;
        }
        // One byte past the limit tells a longer data set from one of
        // exactly that length.
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(kPiece, m_limit + 1 - have));
        if (end > have + kPiece + kKeep) {
            // Far ahead (a long value skipped): nothing of this piece is kept.
            m_scratch.resize(piece);
            const size_t made = inflateInto(m_scratch.data(), piece);
            m_data.clear();
            m_start = have + made;
            return made > 0;
        }
        const size_t old = m_data.size();
        m_data.resize(old + piece);
        const size_t made = inflateInto(m_data.data() + old, piece);
        m_data.resize(old + made);
        return made > 0;
    }

    size_t inflateInto(unsigned char* out, size_t n)
    {
        m_z.next_out = out;
        m_z.avail_out = static_cast<uInt>(n);
        while (m_z.avail_out > 0 && !m_ended) {
            if (m_z.avail_in == 0) {
                const size_t want =
                    static_cast<size_t>(std::min<uint64_t>(m_input.size(), m_fileSize - std::min(m_next, m_fileSize)));
                const ssize_t got = want ? ::pread(m_fd, m_input.data(), want, static_cast<off_t>(m_next)) : 0;
                if (got <= 0) {
                    m_ended = true; // the stream is cut short
                    break;
                }
                m_next += static_cast<uint64_t>(got);
                m_z.next_in = m_input.data();
                m_z.avail_in = static_cast<uInt>(got);
            }
            const int rc = ::inflate(&m_z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                m_ended = true;
            } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && m_z.avail_in == 0)) {
                m_ended = true;
                m_broken = true;
            }
        }
        return n - m_z.avail_out;
    }

    int m_fd;
    uint64_t m_next; // the file's next byte to inflate
    uint64_t m_fileSize;
    uint64_t m_limit;
    z_stream m_z{};
    bool m_ready = false;
    bool m_ended = false;
    bool m_broken = false;
    bool m_beyond = false;
    uint64_t m_start = 0; // inflated offset of m_data's first byte
    std::vector<unsigned char> m_data;
    std::vector<unsigned char> m_scratch;
    std::vector<unsigned char> m_input = std::vector<unsigned char>(64 * 1024);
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

    explicit Walker(Source& in) : m_in(in) {}

    // Walks elements from `pos`. With `metaOnly` it stops at the first
    // element outside group 0002 and leaves `pos` there. False when an
    // element does not fit into the file, or a tag is out of place.
    bool walk(uint64_t& pos, Encoding enc, bool metaOnly, std::string* transferSyntax)
    {
        // Open sequences and items of undefined length; true for the
        // encapsulated pixel data, whose items are fragments.
        std::vector<bool> open;
        while (m_in.holds(pos + 1)) {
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
            if (!m_in.holds(at + length))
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

    Source& m_in;
};

Encoding encodingOf(const std::string& ts)
{
    if (ts == "1.2.840.10008.1.2")
        return Encoding::ImplicitLittle;
    if (ts == "1.2.840.10008.1.2.2")
        return Encoding::ExplicitBig;
    if (ts == "1.2.840.10008.1.2.1.99")
        return Encoding::Deflated; // explicit little endian, deflated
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

// What walking a deflated file found, kept for the file as it was then: its
// data set is inflated once per process, however often it is checked.
struct Walked
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    lumoDicomFileState state = lumoDicomFileState::NotDicom;
    TopLevel facts;

    bool sameFile(const struct stat& st) const
    {
        return device == st.st_dev && inode == st.st_ino && size == st.st_size &&
               modified.tv_sec == st.st_mtim.tv_sec && modified.tv_nsec == st.st_mtim.tv_nsec &&
               changed.tv_sec == st.st_ctim.tv_sec && changed.tv_nsec == st.st_ctim.tv_nsec;
    }
};

struct WalkedFiles
{
    std::mutex lock;
    std::map<std::string, Walked> files;
};

WalkedFiles& walkedFiles()
{
    static WalkedFiles* walked = new WalkedFiles; // lives until the program ends
    return *walked;
}

bool walkedBefore(const std::string& path, const struct stat& st, Walked& out)
{
    WalkedFiles& w = walkedFiles();
    std::lock_guard<std::mutex> guard(w.lock);
    const auto found = w.files.find(path);
    if (found == w.files.end() || !found->second.sameFile(st))
        return false;
    out = found->second;
    return true;
}

void rememberWalk(const std::string& path, const struct stat& st, lumoDicomFileState state, const TopLevel& facts)
{
    Walked walked;
    walked.device = st.st_dev;
    walked.inode = st.st_ino;
    walked.size = st.st_size;
    walked.modified = st.st_mtim;
    walked.changed = st.st_ctim;
    walked.state = state;
    walked.facts = facts;
    WalkedFiles& w = walkedFiles();
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.files.size() >= 4096)
        w.files.clear();
    w.files[path] = walked;
}

// The state of a walk that went through the top level of the data set
// (`walked`: to its end).
lumoDicomFileState walkedState(bool walked, const Walker& walker, bool preamble, const std::string& ts)
{
    const lumoDicomFileState cut = preamble ? lumoDicomFileState::Truncated : lumoDicomFileState::NotDicom;
    if (!walked)
        return walker.misplacedTag && preamble ? lumoDicomFileState::Unreadable : cut;
    // GDCM stops the process on such an MR file.
    if (walker.top.sopClass == "1.2.840.10008.5.1.4.1.1.4" && walker.top.intercept && !walker.top.slopeValue)
        return lumoDicomFileState::Unreadable;
    if (!plausibleImageSize(walker.top, ts))
        return lumoDicomFileState::Oversized;
    return lumoDicomFileState::Complete;
}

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
    if (enc == Encoding::Deflated) {
        // The data set is walked as it inflates, never held whole, and no
        // further than the limit: a few megabytes may inflate to gigabytes.
        Walked known;
        if (!walkedBefore(path, st, known)) {
            Inflated data(fd, pos, size, lumoMaxPixelDataBytes);
            Walker inflated(data);
            uint64_t at = 0;
            const bool walked = inflated.walk(at, Encoding::ExplicitLittle, false, nullptr);
            known.facts = inflated.top;
            if (data.beyondLimit())
                known.state = lumoDicomFileState::Overinflated;
            else if (data.broken())
                known.state = lumoDicomFileState::Unreadable;
            else
                known.state = walkedState(walked, inflated, preamble, ts);
            rememberWalk(path, st, known.state, known.facts);
        }
        if (facts && known.state == lumoDicomFileState::Complete)
            *facts = known.facts;
        return known.state;
    }
    const bool walked = walker.walk(pos, enc, false, nullptr);
    const lumoDicomFileState state = walkedState(walked, walker, preamble, ts);
    if (facts && state == lumoDicomFileState::Complete)
        *facts = walker.top;
    return state;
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
    return walker.walk(pos, Encoding::ExplicitLittle, true, &ts) && encodingOf(ts) == Encoding::Deflated;
}

std::string lumoOverinflatedText(const std::string& path)
{
    return "The file " + path + " inflates beyond the limit of " + std::to_string(lumoMaxPixelDataBytes >> 20) + " MB!";
}

void requireCompleteDicomFile(const std::string& path, const std::string& who)
{
    const lumoDicomFileState state = checkDicomFile(path);
    if (state == lumoDicomFileState::Oversized)
        throw std::runtime_error(who + "The image of " + path + " is larger than its pixel data or the limit of " +
                                 std::to_string(lumoMaxPixelDataBytes >> 20) + " MB!");
    if (state == lumoDicomFileState::Overinflated)
        throw std::runtime_error(who + lumoOverinflatedText(path));
    if (state != lumoDicomFileState::Complete)
        throw std::runtime_error(who + "Failed to read: " + path);
}
