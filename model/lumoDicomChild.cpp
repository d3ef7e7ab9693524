#include "model/lumoDicomChild.h"

#include "model/lumoAcquisition.h"
#include "model/lumoDiffAcquisition.h"
#include "model/lumoDicomFileCheck.h"
#include "model/lumoDicomGrouper.h"
#include "model/lumoDicomReader.h"
#include "model/lumoFolderFiles.h"

#include <gdcmScanner.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Child side: where announcements go, and what the parent asked for.
struct ChildState
{
    int fd = -1;
    int replyFd = -1; // the parent's answers, when it can give them
    std::string hangOn; // test-only: see announceDicomStep
    bool fileByFile = false;
    std::set<std::string> excluded;
};

ChildState& child()
{
    static ChildState state;
    return state;
}

std::function<void()>& waitHook()
{
    static std::function<void()> hook;
    return hook;
}

// Moves all `n` bytes at `data` with `step` (one read or write of at most
// the bytes given), again after interruptions; false on an error or at the
// end of the stream.
template <class Byte, class Step> bool allBytes(Byte* data, size_t n, Step step)
{
    while (n > 0) {
        const ssize_t done = step(data, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t n)
{
    return allBytes(static_cast<const char*>(data), n, [fd](const char* p, size_t k) { return ::write(fd, p, k); });
}

// To the child's answer socket: a child gone meanwhile gives an error, not
// SIGPIPE.
bool sendAll(int fd, const void* data, size_t n)
{
    return allBytes(static_cast<const char*>(data), n,
                    [fd](const char* p, size_t k) { return ::send(fd, p, k, MSG_NOSIGNAL); });
}

bool readAll(int fd, void* out, size_t n)
{
    return allBytes(static_cast<char*>(out), n, [fd](char* p, size_t k) { return ::read(fd, p, k); });
}

// Messages of the child: one letter, then its fields.
const char kAnnounce = 'F', kVolumeBytes = 'V', kError = 'E', kRecord = 'R', kScan = 'G', kEnd = 'Z';
const char kNoRecord = 0, kScalar = 'S', kDiffusion = 'D';
// How the samples of a volume come: through the pipe, or read by the parent
// straight from the child's memory (one copy; the child waits for the
// answer, and sends them through the pipe when the parent could not read).
const char kInPipe = 'B', kAtAddress = 'A';
const char kReadDone = 'D', kSendInPipe = 'P';

class Out
{
public:
    template <class T> void put(const T& v) { m_buffer.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void text(const std::string& s)
    {
        put(static_cast<uint32_t>(s.size()));
        m_buffer += s;
    }
    std::string take()
    {
        std::string b;
        b.swap(m_buffer);
        return b;
    }
    // Sends what is buffered, then `n` bytes of `data`.
    bool send(int fd, const void* data = nullptr, size_t n = 0)
    {
        const bool ok = writeAll(fd, m_buffer.data(), m_buffer.size()) && (n == 0 || writeAll(fd, data, n));
        m_buffer.clear();
        return ok;
    }

private:
    std::string m_buffer;
};

class In
{
public:
    // `silenceMs`: how long the child may send nothing before it is given up.
    In(int fd, int silenceMs) : m_fd(fd), m_silenceMs(silenceMs) {}

    // The child sent nothing for longer than allowed.
    bool silent() const { return m_silent; }

    bool bytes(void* out, size_t n)
    {
        char* p = static_cast<char*>(out);
        const size_t buffered = std::min(n, m_end - m_pos);
        std::memcpy(p, m_buffer + m_pos, buffered);
        m_pos += buffered;
        p += buffered;
        n -= buffered;
        if (n >= sizeof m_buffer) // large blocks straight into place
            return readFully(p, n);
        while (n > 0) {
            if (!fill())
                return false;
            const size_t k = std::min(n, m_end - m_pos);
            std::memcpy(p, m_buffer + m_pos, k);
            m_pos += k;
            p += k;
            n -= k;
        }
        return true;
    }
    template <class T> bool get(T& v) { return bytes(&v, sizeof v); }
    bool text(std::string& s, uint32_t limit = 1u << 24)
    {
        uint32_t n = 0;
        if (!get(n) || n > limit)
            return false;
        s.resize(n);
        return n == 0 || bytes(&s[0], n);
    }

private:
    // Waits until something can be read, at most the allowed silence; the
    // wait hook runs every few milliseconds meanwhile.
    bool ready()
    {
        const auto start = std::chrono::steady_clock::now();
        const std::function<void()>& hook = waitHook();
        pollfd p{ m_fd, POLLIN, 0 };
        for (;;) {
            const int waited = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - start)
                                                    .count());
            if (waited >= m_silenceMs) {
                m_silent = true;
                return false;
            }
            const int slice = hook ? std::min(m_silenceMs - waited, 40) : m_silenceMs - waited;
            const int r = ::poll(&p, 1, slice);
            if (r > 0)
                return true;
            if (r < 0 && errno != EINTR)
                return false;
            if (hook)
                hook();
        }
    }
    bool fill()
    {
        for (;;) {
            if (!ready())
                return false;
            const ssize_t r = ::read(m_fd, m_buffer, sizeof m_buffer);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            m_pos = 0;
            m_end = static_cast<size_t>(r);
            return true;
        }
    }
    bool readFully(char* p, size_t n)
    {
        while (n > 0) {
            if (!ready())
                return false;
            const ssize_t r = ::read(m_fd, p, n);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }

    int m_fd;
    int m_silenceMs;
    bool m_silent = false;
    char m_buffer[64 * 1024];
    size_t m_pos = 0, m_end = 0;
};

// ---------------------------------------------------------------------------
// Records through the pipe

template <class R> void putGeometry(Out& o, const R& r, int dimensions)
{
    for (unsigned short i = 0; i < dimensions; ++i)
        o.put(r.getDimensions(i));
    for (unsigned short i = 0; i < 3; ++i)
        o.put(r.getPixelSpacing(i));
    for (unsigned short i = 0; i < 3; ++i)
        o.put(r.getOrigin(i));
    for (unsigned short a = 0; a < 3; ++a)
        for (unsigned short b = 0; b < 3; ++b)
            o.put(r.getDirCos(a, b));
    o.put(r.getPixelRepresentation());
    o.put(r.getSamplesPerPixel());
    o.put(r.getBitsAllocated());
    o.put(r.getBitsStored());
    o.put(r.getHighBit());
    o.put(r.getRescaleSlope());
    o.put(r.getRescaleIntercept());
    o.put(r.getImageBufferSize());
    o.put(r.getUmin());
    o.put(r.getUmax());
    o.put(r.getThreshold());
}

template <class R> bool getGeometry(In& in, R& r, int dimensions)
{
    unsigned short u = 0;
    double d = 0.0;
    float f = 0.0f;
    int i = 0;
    for (unsigned short k = 0; k < dimensions; ++k) {
        if (!in.get(u))
            return false;
        r.setDimensions(k, u);
    }
    for (unsigned short k = 0; k < 3; ++k) {
        if (!in.get(d))
            return false;
        r.setPixelSpacing(k, d);
    }
    for (unsigned short k = 0; k < 3; ++k) {
        if (!in.get(d))
            return false;
        r.setOrigin(k, d);
    }
    for (unsigned short a = 0; a < 3; ++a)
        for (unsigned short b = 0; b < 3; ++b) {
            if (!in.get(d))
                return false;
            r.setDirCos(a, b, d);
        }
    if (!in.get(u))
        return false;
    r.setPixelRepresentation(u);
    if (!in.get(u))
        return false;
    r.setSamplesPerPixel(u);
    if (!in.get(u))
        return false;
    r.setBitsAllocated(u);
    if (!in.get(u))
        return false;
    r.setBitsStored(u);
    if (!in.get(u))
        return false;
    r.setHighBit(u);
    if (!in.get(f))
        return false;
    r.setRescaleSlope(f);
    if (!in.get(f))
        return false;
    r.setRescaleIntercept(f);
    if (!in.get(i))
        return false;
    r.setImageBufferSize(i);
    if (!in.get(i))
        return false;
    r.setUmin(i);
    if (!in.get(i))
        return false;
    r.setUmax(i);
    if (!in.get(i))
        return false;
    r.setThreshold(i);
    return true;
}

// Memory for a volume, touched once so that the copy into it does not pay
// for fresh pages.
struct Prepared
{
    std::unique_ptr<unsigned short[]> words;
    uint64_t bytes = 0;

    void prepare(uint64_t n)
    {
        words.reset();
        bytes = 0;
        if (n == 0 || n > (uint64_t(1) << 34))
            return;
        const size_t count = static_cast<size_t>((n + 1) / 2);
        words.reset(new unsigned short[count]);
        adviseLargePages(words.get(), count * sizeof(unsigned short));
        std::memset(words.get(), 0, count * sizeof(unsigned short));
        bytes = n;
    }
};

// The child at the other end of the pipe.
struct Peer
{
    pid_t pid = -1;
    int replyFd = -1;
};

// `bytes` bytes at `address` of the child's memory, in a few large reads.
bool readChildMemory(pid_t pid, uint64_t address, void* out, size_t bytes)
{
    char* p = static_cast<char*>(out);
    while (bytes > 0) {
        iovec local{ p, std::min(bytes, size_t(1) << 28) };
        iovec remote{ reinterpret_cast<void*>(static_cast<uintptr_t>(address)), local.iov_len };
        const ssize_t r = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        address += static_cast<uint64_t>(r);
        bytes -= static_cast<size_t>(r);
    }
    return true;
}

// Child side: the samples of a volume, read by the parent from this
// process's memory when it can, else sent through the pipe.
bool sendSamples(int fd, Out& o, const unsigned short* samples, uint64_t bytes)
{
    o.put(bytes);
    const int reply = child().replyFd;
    if (bytes == 0 || reply < 0) {
        o.put(kInPipe);
        return o.send(fd, samples, static_cast<size_t>(bytes));
    }
    o.put(kAtAddress);
    o.put(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(samples)));
    if (!o.send(fd))
        return false;
    char answer = 0;
    if (!readAll(reply, &answer, 1))
        return false;
    if (answer == kSendInPipe)
        return writeAll(fd, samples, static_cast<size_t>(bytes));
    return answer == kReadDone;
}

// A word array of `bytes` bytes from the child (null for 0 bytes); the
// prepared memory when its size fits.
bool getSamples(In& in, const Peer& peer, unsigned short*& out, Prepared* prepared = nullptr)
{
    out = nullptr;
    uint64_t bytes = 0;
    if (!in.get(bytes) || bytes > (uint64_t(1) << 34))
        return false;
    if (bytes == 0)
        return true;
    const size_t words = static_cast<size_t>((bytes + 1) / 2);
    std::unique_ptr<unsigned short[]> buffer;
    if (prepared && prepared->words && (prepared->bytes + 1) / 2 == words) {
        buffer = std::move(prepared->words);
    } else {
        buffer.reset(new unsigned short[words]);
        adviseLargePages(buffer.get(), words * sizeof(unsigned short));
    }
    // Only the pad byte of an odd size: the last word may hold samples
    // already in place.
    if (bytes % 2)
        buffer[words - 1] = 0;
    char mode = 0;
    if (!in.get(mode))
        return false;
    if (mode == kAtAddress) {
        uint64_t address = 0;
        if (!in.get(address) || peer.replyFd < 0)
            return false;
        const bool read = readChildMemory(peer.pid, address, buffer.get(), static_cast<size_t>(bytes));
        const char answer = read ? kReadDone : kSendInPipe;
        if (!sendAll(peer.replyFd, &answer, 1))
            return false;
        if (read) {
            out = buffer.release();
            return true;
        }
    } else if (mode != kInPipe) {
        return false;
    }
    if (!in.bytes(buffer.get(), static_cast<size_t>(bytes)))
        return false;
    out = buffer.release();
    return true;
}

bool sendRecord(int fd, const lumoAcquisitionAbstract* record, const std::vector<lumoSliceGap>& gaps)
{
    Out o;
    o.put(kRecord);
    o.put(static_cast<uint32_t>(gaps.size()));
    for (const lumoSliceGap& g : gaps) {
        o.put(g.after);
        o.put(g.distance);
        o.put(g.expected);
    }
    if (const auto* s = dynamic_cast<const lumoAcquisition*>(record)) {
        o.put(kScalar);
        o.put(s->getAcquisitionType());
        o.text(s->getPath());
        o.text(s->getModality());
        putGeometry(o, *s, 3);
        o.put(s->getNegativeIntensityShift());
        for (const std::string& t : { s->getInstitutionName(), s->getManufacturerModelName(), s->getSeriesDescription(),
                                      s->getPatientID(), s->getPatientBirthDate(), s->getStudyDescription() })
            o.text(t);
        const uint64_t bytes = s->getImageBuffer() ? (uint64_t(std::max(s->getImageBufferSize(), 0)) + 1) / 2 * 2 : 0;
        return sendSamples(fd, o, s->getImageBuffer(), bytes);
    }
    if (const auto* d = dynamic_cast<const lumoDiffAcquisition*>(record)) {
        o.put(kDiffusion);
        o.put(d->getAcquisitionType());
        o.text(d->getPath());
        o.text(d->getModality());
        putGeometry(o, *d, 4);
        const uint64_t voxels = uint64_t(d->getDimensions(0)) * d->getDimensions(1) * d->getDimensions(2);
        for (unsigned short v = 0; v < d->getDimensions(3); ++v) {
            float g[3];
            d->getGradientOrientation(v, g[0], g[1], g[2]);
            o.put(d->getBValue(v));
            o.put(g);
            o.put(d->getUmin(v));
            o.put(d->getUmax(v));
            const uint64_t bytes = d->getImageBuffer(v) ? voxels * 2 : 0;
            o.put(bytes);
            o.put(kInPipe);
            if (!o.send(fd, d->getImageBuffer(v), static_cast<size_t>(bytes)))
                return false;
        }
        return o.send(fd);
    }
    o.put(kNoRecord);
    return o.send(fd);
}

lumoAcquisitionAbstract* receiveRecord(In& in, const Peer& peer, std::vector<lumoSliceGap>& gaps, Prepared& prepared)
{
    uint32_t count = 0;
    if (!in.get(count) || count > (1u << 20))
        return nullptr;
    gaps.assign(count, lumoSliceGap());
    for (lumoSliceGap& g : gaps) {
        if (!in.get(g.after) || !in.get(g.distance) || !in.get(g.expected))
            return nullptr;
    }
    char kind = 0;
    int type = 0;
    std::string path, modality;
    if (!in.get(kind) || kind == kNoRecord || !in.get(type) || !in.text(path) || !in.text(modality))
        return nullptr;
    if (kind == kScalar) {
        std::unique_ptr<lumoAcquisition> s(new lumoAcquisition);
        s->setAcquisitionType(type);
        s->setPath(path);
        s->setModality(modality);
        int shift = 0;
        if (!getGeometry(in, *s, 3) || !in.get(shift))
            return nullptr;
        s->setNegativeIntensityShift(shift);
        std::string t[6];
        for (std::string& x : t) {
            if (!in.text(x))
                return nullptr;
        }
        s->setInstitutionName(t[0]);
        s->setManufacturerModelName(t[1]);
        s->setSeriesDescription(t[2]);
        s->setPatientID(t[3]);
        s->setPatientBirthDate(t[4]);
        s->setStudyDescription(t[5]);
        unsigned short* samples = nullptr;
        if (!getSamples(in, peer, samples, &prepared))
            return nullptr;
        s->setImageBuffer(samples);
        return s.release();
    }
    if (kind == kDiffusion) {
        std::unique_ptr<lumoDiffAcquisition> d(new lumoDiffAcquisition);
        d->setAcquisitionType(type);
        d->setPath(path);
        d->setModality(modality);
        if (!getGeometry(in, *d, 4))
            return nullptr;
        for (unsigned short v = 0; v < d->getDimensions(3); ++v) {
            float b = 0.0f, g[3];
            int low = 0, high = 0;
            unsigned short* samples = nullptr;
            if (!in.get(b) || !in.get(g) || !in.get(low) || !in.get(high) || !getSamples(in, peer, samples))
                return nullptr;
            d->setBValue(v, b);
            d->setGradientOrientation(v, g[0], g[1], g[2]);
            d->setUmin(v, low);
            d->setUmax(v, high);
            d->setImageBuffer(v, samples);
        }
        return d.release();
    }
    return nullptr;
}

bool sendScan(int fd, const lumoDicomFolderScan& scan)
{
    Out o;
    o.put(kScan);
    o.put(static_cast<uint32_t>(scan.groups.size()));
    for (const auto& group : scan.groups) {
        o.put(static_cast<uint32_t>(group.size()));
        for (const std::string& name : group)
            o.text(name);
    }
    o.put(static_cast<uint32_t>(scan.table.size()));
    for (const auto& row : scan.table) {
        o.put(static_cast<uint32_t>(row.size()));
        for (const std::string& cell : row)
            o.text(cell);
    }
    o.put(static_cast<uint64_t>(scan.readableFiles));
    o.put(static_cast<uint32_t>(scan.leftOut.size()));
    for (const auto& count : scan.leftOut) {
        o.put(static_cast<uint16_t>(count.first.GetGroup()));
        o.put(static_cast<uint16_t>(count.first.GetElement()));
        o.put(static_cast<uint64_t>(count.second));
    }
    return o.send(fd);
}

// The counts of a scan that follow its groups and table.
bool receiveLeftOut(In& in, lumoDicomFolderScan& scan)
{
    uint64_t readable = 0;
    uint32_t n = 0;
    if (!in.get(readable) || !in.get(n) || n > (1u << 16))
        return false;
    scan.readableFiles = static_cast<size_t>(readable);
    scan.leftOut.clear();
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t group = 0, element = 0;
        uint64_t count = 0;
        if (!in.get(group) || !in.get(element) || !in.get(count))
            return false;
        scan.leftOut.emplace_back(gdcm::Tag(group, element), static_cast<size_t>(count));
    }
    return true;
}

bool receiveList(In& in, std::vector<std::vector<std::string>>& lists)
{
    uint32_t n = 0;
    if (!in.get(n) || n > (1u << 24))
        return false;
    lists.assign(n, {});
    for (auto& list : lists) {
        uint32_t m = 0;
        if (!in.get(m) || m > (1u << 24))
            return false;
        list.assign(m, std::string());
        for (std::string& s : list) {
            if (!in.text(s))
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Parent side

std::string workerPath()
{
    static const std::string path = [] {
        const char* name = "lumo-dicom-worker";
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            std::string dir(self, static_cast<size_t>(n));
            dir.erase(dir.find_last_of('/') + 1);
            if (::access((dir + name).c_str(), X_OK) == 0)
                return dir + name;
        }
#ifdef LUMO_DICOM_WORKER_BUILT
        if (::access(LUMO_DICOM_WORKER_BUILT, X_OK) == 0)
            return std::string(LUMO_DICOM_WORKER_BUILT);
#endif
        return std::string();
    }();
    return path;
}

// One run of a child: what it told before it ended.
struct Run
{
    bool ended = false; // the end message came and the child exited normally
    lumoDicomStep step = lumoDicomStep::Clear;
    std::string file;
    bool failed = false;
    std::string error;
    std::unique_ptr<lumoAcquisitionAbstract> record;
    std::vector<lumoSliceGap> gaps;
    lumoDicomFolderScan scan;
};

// How long a child may go without any message before it is taken for hung
// (GDCM looping on a hostile file) and stopped: LUMO_DICOM_WORKER_SILENCE
// seconds (tests shorten it), else two minutes.
int allowedSilenceMs()
{
    double seconds = 120.0;
    if (const char* v = std::getenv("LUMO_DICOM_WORKER_SILENCE")) {
        char* end = nullptr;
        const double s = std::strtod(v, &end);
        if (end != v && s > 0.0 && s < 1e6)
            seconds = s;
    }
    return static_cast<int>(seconds * 1000.0);
}

// A close-on-exec copy of `fd` numbered `lowest` or above (the child's
// descriptors are set below it).
int above(int fd, int lowest)
{
    if (fd >= lowest)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest);
    ::close(fd);
    return moved;
}

// A started child: where its messages come from and its answers go.
struct Started
{
    pid_t pid = -1;
    int messages = -1;
    int answers = -1;
};

void closeStarted(Started& c)
{
    if (c.messages >= 0)
        ::close(c.messages);
    if (c.answers >= 0)
        ::close(c.answers);
    c = Started();
}

// Starts the helper with `args`; with {kWaitForJob} it waits for its job on
// the answer socket.
const char* const kWaitForJob = "--wait-for-job";

// The messages pipe and the answers socket of a new child (close-on-exec):
// [0] the program's ends, [1] the child's.
bool openChannels(int fds[2], int replies[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, replies) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    return true;
}

Started spawnHelper(const std::string& exe, const std::vector<std::string>& args)
{
    Started c;
    int fds[2], replies[2];
    if (!openChannels(fds, replies))
        return c;
    // The child gets the pipe as 3 and the answers as 4 (dup2 onto itself
    // would keep close-on-exec).
    const int w = above(fds[1], 5);
    const int r = above(replies[1], 5);
    std::vector<std::string> all{ exe };
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, w, 3);
    posix_spawn_file_actions_adddup2(&actions, r, 4);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // A child started ahead lives on: it must not keep other descriptors
    // of the program (pipes, files) open meanwhile.
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
#endif
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(w);
    ::close(r);
    c.messages = fds[0];
    c.answers = replies[0];
    if (rc != 0)
        closeStarted(c);
    else
        c.pid = pid;
    return c;
}

// What a child inherits when it starts: a child started ahead only serves a
// job started in the same surroundings.
std::string surroundings()
{
    std::string key;
    for (char** e = environ; e && *e; ++e) {
        key += *e;
        key += '\0';
    }
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd))
        key += cwd;
    for (int fd = 0; fd < 3; ++fd) {
        struct stat st;
        if (::fstat(fd, &st) == 0) {
            key += '|';
            key += std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino);
        }
    }
    for (int resource : { RLIMIT_AS, RLIMIT_DATA, RLIMIT_CPU, RLIMIT_NOFILE }) {
        rlimit l{};
        if (::getrlimit(resource, &l) == 0)
            key += '|' + std::to_string(l.rlim_cur);
    }
    return key;
}

// One helper started ahead, waiting for a job: the DICOM library's start-up
// (tens of milliseconds) is then paid while the user still chooses.
struct Spare
{
    std::mutex lock;
    Started child;
    std::string key;
};

Spare& spare()
{
    static Spare* s = new Spare; // lives until the program ends
    return *s;
}

void discard(Started& c)
{
    if (c.pid > 0) {
        ::kill(c.pid, SIGKILL);
        while (::waitpid(c.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    closeStarted(c);
}

void startSpareLocked(Spare& s, const std::string& exe)
{
    if (s.child.pid > 0)
        return;
    s.key = surroundings();
    s.child = spawnHelper(exe, { kWaitForJob });
}

// The spare when it still waits in the present surroundings, given `args`;
// else none.
Started takeSpare(const std::string& exe, const std::vector<std::string>& args)
{
    Spare& s = spare();
    std::lock_guard<std::mutex> guard(s.lock);
    Started c = s.child;
    s.child = Started();
    if (c.pid <= 0)
        return Started();
    if (::waitpid(c.pid, nullptr, WNOHANG) != 0) {
        // It ended (and is reaped now) or is no longer ours.
        closeStarted(c);
        return Started();
    }
    if (s.key != surroundings()) {
        discard(c);
        return Started();
    }
    Out job;
    job.put(static_cast<uint32_t>(args.size()));
    for (const std::string& a : args)
        job.text(a);
    std::string bytes = job.take();
    if (!sendAll(c.answers, bytes.data(), bytes.size())) {
        discard(c);
        return Started();
    }
    return c;
}

// Child side of a spare: the job, read from `fd`; false when the parent
// went away.
bool readJob(int fd, std::vector<std::string>& args)
{
    uint32_t count = 0;
    if (!readAll(fd, &count, sizeof count) || count > (1u << 20))
        return false;
    args.assign(count, std::string());
    for (std::string& a : args) {
        uint32_t n = 0;
        if (!readAll(fd, &n, sizeof n) || n > (1u << 24))
            return false;
        a.resize(n);
        if (n > 0 && !readAll(fd, &a[0], n))
            return false;
    }
    return true;
}

// `useSpare`: the job may go to the child started ahead.
Run runChild(const std::vector<std::string>& args, bool useSpare = true)
{
    Run run;
    // The child writes to the same standard output: what is buffered here
    // goes first.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);

    Started c;
    bool wasSpare = false;
    const std::string exe = workerPath();
    if (!exe.empty()) {
        if (useSpare)
            c = takeSpare(exe, args);
        wasSpare = c.pid > 0;
        if (!wasSpare)
            c = spawnHelper(exe, args);
    } else {
        // Without the helper: a fork that only reads and leaves.
        int fds[2], replies[2];
        if (openChannels(fds, replies)) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[0]);
                ::close(replies[0]);
                ::_exit(runDicomWorker(fds[1], args, replies[1]));
            }
            ::close(fds[1]);
            ::close(replies[1]);
            c.messages = fds[0];
            c.answers = replies[0];
            c.pid = pid;
            if (pid < 0)
                closeStarted(c);
        }
    }
    if (c.pid <= 0)
        throw std::runtime_error("lumoDicomReader -> No reading process could be started!");
    const pid_t pid = c.pid;
    In in(c.messages, allowedSilenceMs());
    const Peer peer{ pid, c.answers };
    Prepared prepared;
    bool protocol = true;
    bool heard = false;
    char kind = 0;
    while (protocol && in.get(kind)) {
        heard = true;
        if (kind == kAnnounce) {
            unsigned char step = 0;
            protocol = in.get(step) && in.text(run.file, 1u << 16) && step <= 3;
            run.step = static_cast<lumoDicomStep>(step);
        } else if (kind == kVolumeBytes) {
            uint64_t bytes = 0;
            protocol = in.get(bytes);
            prepared.prepare(bytes);
        } else if (kind == kError) {
            run.failed = true;
            protocol = in.text(run.error);
        } else if (kind == kRecord) {
            run.record.reset(receiveRecord(in, peer, run.gaps, prepared));
            protocol = run.record != nullptr;
        } else if (kind == kScan) {
            protocol = receiveList(in, run.scan.groups) && receiveList(in, run.scan.table) &&
                       receiveLeftOut(in, run.scan);
        } else if (kind == kEnd) {
            run.ended = true;
            break;
        } else {
            protocol = false;
        }
    }
    // A child that broke the protocol or stayed silent too long is stopped
    // and counts as one that died on the file it announced last.
    if (!protocol || in.silent()) {
        if (in.silent())
            std::cerr << "lumoDicomReader -> The reading process sent nothing for " << allowedSilenceMs() / 1000.0
                      << " s and was stopped" << (run.file.empty() ? std::string() : " (at " + run.file + ")")
                      << std::endl;
        ::kill(pid, SIGKILL);
    }
    closeStarted(c);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!protocol || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.ended = false;
    if (!run.ended)
        run.record.reset();
    // A child started ahead that ended before it said anything (killed
    // meanwhile) read nothing: the job goes to a new one.
    if (wasSpare && !heard && !in.silent())
        return runChild(args, false);
    if (!exe.empty())
        prepareDicomWorker();
    return run;
}

// Arguments of a child: the job, the path, the batch mode, the tags, then the
// files to leave out.
std::vector<std::string> childArgs(const char* job, const std::string& path, bool fileByFile,
                                   const lumoDicomGrouper::TagList& tags, const std::set<std::string>& excluded)
{
    std::vector<std::string> args{ job, path, fileByFile ? "1" : "0", std::to_string(tags.size()) };
    for (const gdcm::Tag& t : tags)
        args.push_back(std::to_string(t.GetElementTag()));
    args.insert(args.end(), excluded.begin(), excluded.end());
    return args;
}

// How often a folder is looked at again, leaving out a file each time.
const int kMaxRuns = 64;

} // namespace

void announceDicomStep(lumoDicomStep step, const std::string& file)
{
    const ChildState& state = child();
    if (state.fd < 0)
        return;
    Out o;
    o.put(kAnnounce);
    o.put(static_cast<unsigned char>(step));
    o.text(file.size() < (1u << 16) ? file : std::string());
    o.send(state.fd);
    // Test-only: LUMO_DICOM_WORKER_HANG names a file (its last component, or
    // "*" for any) on which the child hangs, as GDCM looping on it would.
    if (!state.hangOn.empty() && !file.empty() &&
        (state.hangOn == "*" || file.substr(file.find_last_of('/') + 1) == state.hangOn)) {
        for (;;)
            ::pause();
    }
}

void prepareDicomWorker()
{
    const std::string exe = workerPath();
    if (exe.empty())
        return;
    Spare& s = spare();
    std::lock_guard<std::mutex> guard(s.lock);
    startSpareLocked(s, exe);
}

void setDicomWaitHook(std::function<void()> hook)
{
    waitHook() = std::move(hook);
}

void announceVolumeBytes(uint64_t bytes)
{
    const int fd = child().fd;
    if (fd < 0)
        return;
    Out o;
    o.put(kVolumeBytes);
    o.put(bytes);
    o.send(fd);
}

bool scanAnnounced(gdcm::Scanner& scanner, const std::vector<std::string>& names, const std::vector<gdcm::Tag>& tags)
{
    for (const gdcm::Tag& t : tags)
        scanner.AddTag(t);
    if (child().fileByFile) {
        // An earlier child died inside the scanner: each file alone first.
        for (const std::string& name : names) {
            announceDicomStep(lumoDicomStep::Listed, name);
            gdcm::Scanner alone;
            for (const gdcm::Tag& t : tags)
                alone.AddTag(t);
            alone.Scan(std::vector<std::string>{ name });
        }
    }
    announceDicomStep(lumoDicomStep::Batch);
    const bool ok = scanner.Scan(names);
    announceDicomStep(lumoDicomStep::Clear);
    return ok;
}

std::vector<std::string> listDicomFolder(const std::string& folder)
{
    std::vector<std::string> files = listFolderFiles(folder);
    const std::set<std::string>& excluded = child().excluded;
    if (!excluded.empty())
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [&excluded](const std::string& f) { return excluded.count(f) > 0; }),
                    files.end());
    return files;
}

void adviseLargePages(void* p, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t page = 4096;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

int runDicomWorker(int fd, const std::vector<std::string>& given, int replyFd)
{
    std::vector<std::string> args = given;
    if (args.size() == 1 && args[0] == kWaitForJob && (replyFd < 0 || !readJob(replyFd, args)))
        return 0; // the program went away, or no longer needs this child
    if (args.size() < 4)
        return 2;
    ChildState& state = child();
    state.fd = fd;
    state.replyFd = replyFd;
    if (const char* hang = std::getenv("LUMO_DICOM_WORKER_HANG"))
        state.hangOn = hang;
    state.fileByFile = args[2] == "1";
    const size_t tagCount = std::strtoul(args[3].c_str(), nullptr, 10);
    if (args.size() < 4 + tagCount)
        return 2;
    lumoDicomGrouper::TagList tags;
    for (size_t i = 0; i < tagCount; ++i) {
        gdcm::Tag t;
        t.SetElementTag(static_cast<uint32_t>(std::strtoul(args[4 + i].c_str(), nullptr, 10)));
        tags.push_back(t);
    }
    state.excluded.insert(args.begin() + 4 + static_cast<long>(tagCount), args.end());

    bool ok = true;
    if (args[0] == "import") {
        std::vector<lumoSliceGap> gaps;
        try {
            std::unique_ptr<lumoAcquisitionAbstract> record(importAcquisitionInProcess(args[1], &gaps));
            ok = sendRecord(fd, record.get(), gaps);
        } catch (const std::exception& e) {
            Out o;
            o.put(kError);
            o.text(e.what());
            ok = o.send(fd);
        }
    } else if (args[0] == "scan") {
        ok = sendScan(fd, scanDicomFolderInProcess(args[1], tags));
    } else {
        return 2;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    Out end;
    end.put(kEnd);
    return ok && end.send(fd) ? 0 : 1;
}

lumoAcquisitionAbstract* importAcquisition(std::string path, std::vector<lumoSliceGap>* gaps)
{
    const std::string failed = "lumoDicomReader::importDicomImage -> Failed to read: ";
    // A single file cut short or oversized is refused here already: the walk
    // is ours, and no child is needed to find that.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        requireCompleteDicomFile(path, "lumoDicomReader::importDicomImage -> ");
    std::set<std::string> excluded;
    bool fileByFile = false;
    for (int i = 0; i < kMaxRuns; ++i) {
        Run run = runChild(childArgs("import", path, fileByFile, {}, excluded));
        if (run.ended && run.failed)
            throw std::runtime_error(run.error);
        if (run.ended && run.record) {
            if (gaps)
                *gaps = run.gaps;
            return run.record.release();
        }
        if (run.ended)
            throw std::runtime_error(failed + path);
        // The child died.
        if (run.step == lumoDicomStep::Listed && !run.file.empty() && !excluded.count(run.file)) {
            std::cerr << failed << run.file << std::endl;
            excluded.insert(run.file);
        } else if (run.step == lumoDicomStep::Batch && !fileByFile) {
            fileByFile = true;
        } else {
            throw std::runtime_error(failed + (run.file.empty() ? path : run.file));
        }
    }
    throw std::runtime_error(failed + path);
}

lumoDicomFolderScan scanDicomFolder(const std::string& folder, const lumoDicomGrouper::TagList& tags)
{
    std::set<std::string> excluded;
    bool fileByFile = false;
    for (int i = 0; i < kMaxRuns; ++i) {
        Run run;
        try {
            run = runChild(childArgs("scan", folder, fileByFile, tags, excluded));
        } catch (const std::runtime_error& e) {
            std::cerr << e.what() << std::endl;
            return lumoDicomFolderScan();
        }
        if (run.ended)
            return std::move(run.scan);
        if (run.step == lumoDicomStep::Listed && !run.file.empty() && !excluded.count(run.file)) {
            std::cerr << "Failed to read: " << run.file << std::endl;
            excluded.insert(run.file);
        } else if (run.step == lumoDicomStep::Batch && !fileByFile) {
            fileByFile = true;
        } else {
            break;
        }
    }
    std::cerr << "Failed to read: " << folder << std::endl;
    return lumoDicomFolderScan();
}
