/*
 * Carries jobs, progress messages, records and folder scans between the program and a child
 * process that reads the DICOM files. runJob sends the job on the answer socket, then handles the
 * child's messages from the pipe until the end message, a broken message, silence or a closed
 * pipe. A message is a kind byte followed by values in a fixed order without names or lengths of
 * their own, so a sender and its receiver must be changed together. Samples travel through the
 * pipe, by a copy out of the child's memory, or in a shared memory file; a buffer made ahead can
 * speed up the first two.
 */
#include "model/lumoDicomWire.h"

#include "model/lumoAcquisition.h"
#include "model/lumoDicomChild.h"
#include "model/lumoDiffAcquisition.h"
#include "model/lumoSharedSamples.h"
#include "utilities/lumoLargePages.h"
#include "utilities/lumoParallelFor.h"
#include "utilities/lumoThreadStart.h"
#include "utilities/lumoTrace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace lumoDicomWire {

namespace {

// Moves all `n` bytes at `data` with `step` (one read or write of at most
// the bytes given), again after interruptions; false on an error or at the
// end of the stream.
template <class Byte, class Step> bool allBytes(Byte* data, size_t n, Step step)
{
    // With n = 0 this succeeds without a call. After a failure part of the bytes may already have
    // been moved, so the stream cannot be used for further messages.
    while (n > 0) {
        const ssize_t done = step(data, n);
        if (done < 0 && errno == EINTR)
            continue;
        // errno has a meaning for negative results alone; 0 from a read is the end of the stream
        // and counts as failure, because bytes are still owed.
        if (done <= 0)
            return false;
        data += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}
} // namespace

bool writeAll(int fd, const void* data, size_t n)
{
    return allBytes(static_cast<const char*>(data), n, [fd](const char* p, size_t k) { return ::write(fd, p, k); });
}

bool sendAll(int fd, const void* data, size_t n)
{
    // MSG_NOSIGNAL makes a vanished peer an ordinary error instead of a SIGPIPE that would end the
    // process. It belongs to send(), so the descriptor must be a socket.
    return allBytes(static_cast<const char*>(data), n,
                    [fd](const char* p, size_t k) { return ::send(fd, p, k, MSG_NOSIGNAL); });
}

bool readAll(int fd, void* out, size_t n)
{
    // Blocks without a time limit; the class In is the way to read with one.
    return allBytes(static_cast<char*>(out), n, [fd](char* p, size_t k) { return ::read(fd, p, k); });
}

void Out::text(const std::string& s)
{
    // The length comes first, in 4 bytes, and no terminator follows: "MR" takes 6 bytes.
    put(static_cast<uint32_t>(s.size()));
    m_buffer += s;
}

std::string Out::take()
{
    std::string b;
    // The swap leaves the buffer empty, ready for the next message.
    b.swap(m_buffer);
    return b;
}

bool Out::send(int fd, const void* data, size_t n)
{
    // The collected values go first, then `data` straight from the caller's memory, so a volume is
    // not copied into the buffer. The buffer is emptied even after a failure, and the message is
    // not sent again.
    const bool ok = writeAll(fd, m_buffer.data(), m_buffer.size()) && (n == 0 || writeAll(fd, data, n));
    m_buffer.clear();
    return ok;
}

// The hook's clock starts here, so its first run comes kHookMs later and not at the first wait.
In::In(int fd, int silenceMs, std::function<void()> hook)
    : m_fd(fd), m_silenceMs(silenceMs), m_hook(std::move(hook)), m_lastHook(std::chrono::steady_clock::now())
{
}

bool In::bytes(void* out, size_t n)
{
    char* p = static_cast<char*>(out);
    // What was read ahead goes first. If more is wanted after that, the buffer is used up, which
    // both the direct read and fill() rely on: 10 bytes wanted with 4 buffered copies 4, then
    // fetches for the other 6.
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

bool In::text(std::string& s, uint32_t limit)
{
    uint32_t n = 0;
    // The limit is tested before the resize, so a broken length cannot ask for a huge string.
    if (!get(n) || n > limit)
        return false;
    s.resize(n);
    return n == 0 || bytes(&s[0], n);
}

// Waits until something can be read, at most the allowed silence. The hook
// runs whenever it is due, whether the child talks or not.
bool In::ready()
{
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point t) {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
    };
    // Each call starts its own count, so the limit applies to a pause between arrivals and not to
    // a whole message.
    const auto start = Clock::now();
    pollfd p{ m_fd, POLLIN, 0 };
    for (;;) {
        if (m_hook && since(m_lastHook) >= kHookMs) {
            m_hook();
            m_lastHook = Clock::now();
        }
        const int waited = since(start);
        if (waited >= m_silenceMs) {
            // Tells the time limit apart from an error or a closed pipe, which return false as
            // well.
            m_silent = true;
            return false;
        }
        // Sleeps until the nearer of the two deadlines: with 100 ms of silence left and the hook
        // due in 40, it polls for 40. The max with 0 is needed because an overdue hook gives a
        // negative number, which poll takes as waiting for ever.
        const int slice = m_hook ? std::max(0, std::min(m_silenceMs - waited, kHookMs - since(m_lastHook)))
                                 : m_silenceMs - waited;
        const int r = ::poll(&p, 1, slice);
        // A closed or failed pipe also counts as readable here; the read that follows reports it.
        if (r > 0)
            return true;
        // A slice that ran out or a signal goes round again, to the hook and the limit.
        if (r < 0 && errno != EINTR)
            return false;
    }
}

void In::hookIfDue()
{
    using Clock = std::chrono::steady_clock;
    // For long work that does not wait on the pipe, such as copying from the child, during which
    // ready() does not run.
    if (m_hook && Clock::now() - m_lastHook >= std::chrono::milliseconds(kHookMs)) {
        m_hook();
        m_lastHook = Clock::now();
    }
}

bool In::fill()
{
    for (;;) {
        if (!ready())
            return false;
        // Takes whatever has arrived, up to the buffer's size, and overwrites from the start. It
        // may be called only when nothing unread is left in the buffer.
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

bool In::readFully(char* p, size_t n)
{
    while (n > 0) {
        // Waits anew before each read, so a large volume may take longer than the silence limit as
        // long as bytes keep coming.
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

namespace {

// The order and the types are what getGeometry expects: unsigned short for dimensions and the
// sample format, double for the geometry, float for the rescale values, int for the sizes and
// limits. A getter whose type changes shifts all that follows it.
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

// `dimensions` is not sent; the record's kind decides it, 3 for a scalar and 4 for a diffusion
// record. On false `r` is partly filled, and receiveRecord throws it away.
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
    // A number from the child that is not yet checked; for a scalar record receiveRecord compares
    // it with the bytes that came.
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

ChildMemoryRead& childMemoryRead()
{
    // Empty until setChildMemoryRead fills it; copyPieceFromChild uses the system call while it is
    // empty.
    static ChildMemoryRead read;
    return read;
}

// Child side: the samples of a volume, left here for the program to copy
// when `lend` and there is an answer socket `reply`, else through the pipe.
bool sendSamples(int fd, int reply, Out& o, const unsigned short* samples, uint64_t bytes, bool lend)
{
    o.put(bytes);
    if (bytes == 0 || reply < 0 || !lend) {
        o.put(kInPipe);
        return o.send(fd, samples, static_cast<size_t>(bytes));
    }
    // Lending: the program gets the address alone and copies from this process. The samples must
    // stay allocated and unchanged until the answer byte comes, which is why the child waits for
    // it here.
    o.put(kInChild);
    o.put(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(samples)));
    if (!o.send(fd))
        return false;
    char answer = 0;
    if (!readAll(reply, &answer, 1))
        return false;
    // The program could not copy. It is now waiting for exactly `bytes` bytes, so the samples
    // follow bare, with no new size or mode.
    if (answer == kSendInPipe)
        return writeAll(fd, samples, static_cast<size_t>(bytes));
    return answer == kTaken;
}

// Copies `n` bytes at `from` in the child `pid` to `to`, in as many calls
// as the system takes; false when it refuses or the copy stops part-way.
bool copyPieceFromChild(pid_t pid, char* to, uint64_t from, size_t n)
{
    // Several threads come through here at once during a round, so a replacement function must
    // stand parallel calls.
    const ChildMemoryRead& read = childMemoryRead();
    while (n > 0) {
        ssize_t done = -1;
        if (read) {
            done = read(pid, to, from, n);
        } else {
            // One range on either side; a short count is normal and the loop goes on from where it
            // stopped.
            iovec local{ to, n };
            iovec remote{ reinterpret_cast<void*>(static_cast<uintptr_t>(from)), n };
            done = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
        }
        if (done < 0 && errno == EINTR)
            continue;
        // A replacement function might return more than was asked for, and `n` would then wrap
        // round to a huge size.
        if (done <= 0 || static_cast<size_t>(done) > n)
            return false;
        to += done;
        from += static_cast<uint64_t>(done);
        n -= static_cast<size_t>(done);
    }
    return true;
}

// Copies `bytes` bytes at `from` in the child `pid` to `to`; false when the
// system refuses (no such call, not permitted) or the copy stops part-way.
// Rounds of 64 MiB, the wait hook between them; within a round, pieces of
// 8 MiB are copied side by side (the first touches of the record's pages
// weigh more than the copy).
bool copyFromChild(In& in, pid_t pid, char* to, uint64_t from, uint64_t bytes)
{
    const uint64_t round = uint64_t(64) << 20, piece = uint64_t(8) << 20;
    while (bytes > 0) {
        // 100 MiB makes a round of 64 and one of 36; the second has 5 pieces, the last of 4 MiB.
        const uint64_t n = std::min(bytes, round);
        const int pieces = static_cast<int>((n + piece - 1) / piece);
        std::atomic<bool> failed{ false };
        lumoParallelFor(pieces, static_cast<int>(lumoParallelThreads(static_cast<size_t>(n), piece)), [&](int i) {
            const uint64_t at = uint64_t(i) * piece;
            // The flag is shared by the threads: after one piece fails, those not yet started are
            // skipped and the round ends early.
            if (!failed && !copyPieceFromChild(pid, to + at, from + at, static_cast<size_t>(std::min(piece, n - at))))
                failed = true;
        });
        if (failed)
            return false;
        to += n;
        from += n;
        bytes -= n;
        // Nothing is read from the pipe during the copy, so the hook would otherwise stay silent
        // until its end.
        in.hookIfDue();
    }
    return true;
}

// The record's buffer, made while the child still reads: its pages are
// touched on a thread of their own, so that the samples are later copied
// into memory the system has already given (a first touch costs more than
// the copy).
class BufferAhead
{
public:
    BufferAhead() = default;
    BufferAhead(const BufferAhead&) = delete;
    BufferAhead& operator=(const BufferAhead&) = delete;
    ~BufferAhead() { drop(); }

    // Starts on a buffer of `bytes` bytes, in place of any earlier one;
    // nothing when there is no memory or thread for it.
    void start(uint64_t bytes)
    {
        // Ends the touching of an earlier buffer and frees it before asking for the next, so two
        // volumes are not held at once.
        drop();
        if (bytes == 0 || bytes > kMostBytes)
            return;
        // Rounded up to whole words: 5 bytes need 3.
        const size_t words = static_cast<size_t>((bytes + 1) / 2);
        try {
            m_buffer.reset(lumoNewLargeArray<unsigned short>(words));
        } catch (const std::bad_alloc&) {
            // Remembered so that getSamples reports the shortage at once instead of trying the
            // same size again.
            m_refused = words;
            return;
        }
        // Set before the thread starts, since touch() reads the size; m_stop is cleared because
        // drop() has just set it.
        m_words = words;
        m_stop = false;
        if (!lumoThreadStart(m_touch, [this] { touch(); })) {
            // no thread: the pages are touched by the copy
            m_buffer.reset();
            m_words = 0;
        }
    }

    // No memory could be had for a buffer of `words` words.
    bool refused(size_t words) const { return m_refused == words; }

    // The buffer when it holds `words` words, its touching ended; else null
    // (and the buffer is freed).
    unsigned short* take(size_t words)
    {
        // The join must come before the buffer is handed out: touching writes zeros, which would
        // land on samples already copied.
        if (m_touch.joinable())
            m_touch.join();
        // A buffer of another size is freed, and release() then returns null. m_refused is left as
        // it is, because getSamples asks for it after this call.
        if (m_words != words)
            m_buffer.reset();
        m_words = 0;
        return m_buffer.release();
    }

    // 16 GiB. Larger volumes are not prepared for, and getSamples and runJob take a larger size
    // from the child as a broken message.
    static constexpr uint64_t kMostBytes = uint64_t(1) << 34;

private:
    void drop()
    {
        // Pieces not yet begun return at once, and one in hand runs to its end. The join comes
        // before the buffer is freed because the threads write into it.
        m_stop = true;
        if (m_touch.joinable())
            m_touch.join();
        m_buffer.reset();
        m_words = 0;
        m_refused = 0;
    }

    void touch()
    {
        char* p = reinterpret_cast<char*>(m_buffer.get());
        const size_t bytes = m_words * sizeof(unsigned short), piece = size_t(8) << 20;
        // 20 MiB makes 3 pieces; the last would end at 24 MiB and is cut to 20.
        const int pieces = static_cast<int>((bytes + piece - 1) / piece);
        lumoParallelFor(pieces, static_cast<int>(lumoParallelThreads(bytes, piece)), [&](int i) {
            if (m_stop)
                return;
            const size_t end = std::min(bytes, size_t(i + 1) * piece);
            for (size_t at = size_t(i) * piece; at < end; at += 4096)
                p[at] = 0;
        });
    }

    std::unique_ptr<unsigned short[]> m_buffer;
    // Size of m_buffer in words, 0 without a buffer. The touching thread reads it, so it changes
    // only after a join.
    size_t m_words = 0;
    // Size in words that could not be allocated, 0 for none; the next start() forgets it.
    size_t m_refused = 0;
    std::atomic<bool> m_stop{ false };
    // Must be joined before it is destroyed or given a new thread, or std::terminate runs; drop()
    // sees to both.
    std::thread m_touch;
};

// The memory file a child reads a volume into, received on the answer
// socket.
class SharedFile
{
public:
    SharedFile() = default;
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;
    ~SharedFile() { drop(); }

    // Takes the descriptor that comes with one byte on `socket`, in place of
    // any earlier one: false when none is there (or more than one).
    bool receive(int socket, uint64_t bytes)
    {
        drop();
        char byte = 0;
        iovec data{ &byte, 1 };
        // Room for four descriptors although one is expected, so that extra ones arrive, are
        // counted and can be closed. The alignment is what the cmsghdr macros need.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t r = -1;
        do {
            // No waiting is needed: the child puts the descriptor on the socket before it
            // announces it on the pipe. One that was not sent thus cannot block the program. The
            // close-on-exec flag keeps the file from programs started later.
            r = ::recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        } while (r < 0 && errno == EINTR);
        std::vector<int> given;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            // The length includes the header, which CMSG_LEN(0) takes off; one descriptor leaves 4
            // bytes, so n is 1.
            const size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < n; ++i) {
                int f = -1;
                // Copied bytewise, as the data of a control message need not be aligned for an
                // int.
                std::memcpy(&f, CMSG_DATA(c) + i * sizeof(int), sizeof f);
                given.push_back(f);
            }
        }
        const bool one = r == 1 && byte == kSharedVolume && given.size() == 1 &&
                         (message.msg_flags & MSG_CTRUNC) == 0;
        if (one) {
            m_fd = given[0];
            m_bytes = bytes;
        } else {
            // Descriptors that arrived are open in this process whether wanted or not, and would
            // stay open if they were just ignored.
            for (int f : given)
                ::close(f);
        }
        return one;
    }

    // The samples of the file when it holds `bytes` bytes, mapped here once
    // nobody else can write to them (the file is closed then); null, with
    // errno, when not.
    unsigned short* adopt(uint64_t bytes)
    {
        unsigned short* samples = nullptr;
        // Stands when no file was received or the size differs from the one announced with it.
        errno = EINVAL;
        if (m_fd >= 0 && bytes == m_bytes)
            samples = lumoAdoptSharedSamples(m_fd, static_cast<size_t>(bytes));
        // Closing the file may change errno, by which getSamples tells a lack of memory from an
        // unusable file. The samples stay valid, since a mapping outlives its descriptor.
        const int error = errno;
        drop();
        errno = error;
        return samples;
    }

private:
    void drop()
    {
        // 0 is a valid descriptor, so -1 marks none.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_bytes = 0;
    }

    int m_fd = -1;
    uint64_t m_bytes = 0;
};

// Told the volume's shape (see setDicomVolumeShapeHook).
std::function<void(const lumoVolumeShape&)>& volumeShapeHook()
{
    // Empty until set; runJob tests it before calling.
    static std::function<void(const lumoVolumeShape&)> hook;
    return hook;
}

// What the program makes ready for a volume while the child reads it.
struct Ahead
{
    // Both live as long as one runJob call, so a buffer or file that no record took is freed when
    // it returns.
    BufferAhead buffer;
    SharedFile file;
};

// The samples of a volume: `bytes` bytes (null for 0), given to `hold` as
// a word array, in the buffer made ahead when it fits, or (`shareable`: a
// record that frees them as lumoFreeSamples does) the memory file the child
// read them into. False, and `unallocated` set to `bytes`, when no memory
// can be had for them.
template <class Hold>
bool getSamples(In& in, const Peer& peer, Ahead& made, Hold hold, uint64_t& unallocated, bool shareable = false,
                uint64_t* received = nullptr)
{
    BufferAhead& ahead = made.buffer;
    uint64_t bytes = 0;
    // The size is checked before anything is allocated from it.
    if (!in.get(bytes) || bytes > BufferAhead::kMostBytes)
        return false;
    if (received)
        *received = bytes;
    char mode = 0;
    if (bytes == 0)
        return true;
    if (!in.get(mode))
        return false;
    if (mode == kInShared) {
        // Diffusion records do not ask for sharing, so this mode in one of them is a broken
        // message.
        if (!shareable)
            return false;
        unsigned short* samples = made.file.adopt(bytes);
        if (!samples) {
            // `unallocated` separates a lack of memory from a broken message; both return false.
            if (errno == ENOMEM)
                unallocated = bytes;
            return false;
        }
        lumoTraceStep("adopted");
        hold(samples);
        return true;
    }
    uint64_t address = 0;
    if (mode == kInChild) {
        // Copying needs the child's process number and a socket to answer on, as the child is
        // waiting for the result.
        if (peer.replyFd < 0 || peer.pid <= 0 || !in.get(address))
            return false;
    } else if (mode != kInPipe) {
        return false;
    }
    const size_t words = static_cast<size_t>((bytes + 1) / 2);
    // Waits for the touching to end. The first volume of the right size gets the prepared buffer;
    // later ones of a diffusion record find none and allocate their own.
    std::unique_ptr<unsigned short[]> buffer(ahead.take(words));
    try {
        // Takes the same way out as a failed allocation here.
        if (ahead.refused(words))
            throw std::bad_alloc();
        if (!buffer)
            buffer.reset(lumoNewLargeArray<unsigned short>(words));
    } catch (const std::bad_alloc&) {
        unallocated = bytes;
        return false;
    }
    // Written before the samples: with 5 bytes in 3 words, bytes 0 to 4 are then filled and byte 5
    // stays 0.
    buffer[words - 1] = 0; // the pad byte of an odd size
    if (mode == kInChild) {
        lumoTraceStep("copy-from-child");
        const bool copied = copyFromChild(in, peer.pid, reinterpret_cast<char*>(buffer.get()), address, bytes);
        const char answer = copied ? kTaken : kSendInPipe;
        // Sent after a failed copy too, because sendSamples is blocked on it; kSendInPipe makes
        // the child write the samples to the pipe, where the read below picks them up.
        if (!sendAll(peer.replyFd, &answer, 1))
            return false;
        if (copied) {
            lumoTraceStep("copied");
            hold(buffer.release());
            return true;
        }
    }
    // Starts again at the first byte, overwriting whatever a broken-off copy left.
    if (!in.bytes(buffer.get(), static_cast<size_t>(bytes)))
        return false;
    hold(buffer.release());
    return true;
}

bool receiveList(In& in, std::vector<std::vector<std::string>>& lists)
{
    uint32_t n = 0;
    // Both counts are capped at 16,777,216 before the lists are sized. Two lists {a, b} and {}
    // arrive as 2, 2, a, b, 0.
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

} // namespace

uint64_t paddedSampleBytes(const lumoAcquisition& record)
{
    // Rounded up to whole words: 5 gives 6 and 4 stays 4. A negative size counts as 0, and
    // widening before the addition keeps the largest int from overflowing.
    return (uint64_t(std::max(record.getImageBufferSize(), 0)) + 1) / 2 * 2;
}

bool sendRecord(int fd, int replyFd, const lumoAcquisitionAbstract* record, const std::vector<lumoSliceGap>& gaps,
                bool lend, bool shared)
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
        o.put(s->getSliceTilt());
        // The order is that of t[0] to t[5] in receiveRecord; the patient ID, for example, is the
        // fourth text and t[3] there.
        for (const std::string& t : { s->getInstitutionName(), s->getManufacturerModelName(), s->getSeriesDescription(),
                                      s->getPatientID(), s->getPatientBirthDate(), s->getStudyDescription() })
            o.text(t);
        // With `shared` the record may have no buffer of its own, as the samples are in the memory
        // file, so the size is taken from the record.
        const uint64_t bytes = s->getImageBuffer() || shared ? paddedSampleBytes(*s) : 0;
        if (shared && bytes > 0) {
            // The file itself went ahead through sendSharedVolume; here the program learns the
            // size and where to look.
            o.put(bytes);
            o.put(kInShared);
            return o.send(fd);
        }
        return sendSamples(fd, replyFd, o, s->getImageBuffer(), bytes, lend);
    }
    if (const auto* d = dynamic_cast<const lumoDiffAcquisition*>(record)) {
        o.put(kDiffusion);
        o.put(d->getAcquisitionType());
        o.text(d->getPath());
        o.text(d->getModality());
        putGeometry(o, *d, 4);
        for (const std::string& t : { d->getInstitutionName(), d->getManufacturerModelName(), d->getSeriesDescription(),
                                      d->getPatientID(), d->getPatientBirthDate(), d->getStudyDescription() })
            o.text(t);
        // Widened before multiplying, so large volumes do not overflow an int.
        const uint64_t voxels = uint64_t(d->getDimensions(0)) * d->getDimensions(1) * d->getDimensions(2);
        for (unsigned short v = 0; v < d->getDimensions(3); ++v) {
            float g[3];
            d->getGradientOrientation(v, g[0], g[1], g[2]);
            o.put(d->getBValue(v));
            o.put(g);
            o.put(d->getUmin(v));
            o.put(d->getUmax(v));
            const uint64_t bytes = d->getImageBuffer(v) ? voxels * 2 : 0;
            // Sends the collected values along with the samples and leaves `o` empty for the next
            // volume. When lending, the child waits for an answer after each volume sent this way.
            if (!sendSamples(fd, replyFd, o, d->getImageBuffer(v), bytes, lend))
                return false;
        }
        // Needed for a record without volumes, whose header is still in the buffer; after a volume
        // there is nothing left to write.
        return o.send(fd);
    }
    // Reached for a null record or one of another type; receiveRecord answers it with null.
    o.put(kNoRecord);
    return o.send(fd);
}

namespace {

// Null when the message is broken.
lumoAcquisitionAbstract* receiveRecord(In& in, const Peer& peer, Ahead& ahead, std::vector<lumoSliceGap>& gaps,
                                       uint64_t& unallocated)
{
    uint32_t count = 0;
    // The gaps come before the kind, so `gaps` may be filled although the record then fails.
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
        // Held by unique_ptr until complete, so the early returns below free a half-built record
        // and its samples.
        std::unique_ptr<lumoAcquisition> s(new lumoAcquisition);
        s->setAcquisitionType(type);
        s->setPath(path);
        s->setModality(modality);
        int shift = 0;
        double tilt = 0.0;
        if (!getGeometry(in, *s, 3) || !in.get(shift) || !in.get(tilt))
            return nullptr;
        s->setNegativeIntensityShift(shift);
        s->setSliceTilt(tilt);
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
        const auto hold = [&s](unsigned short* samples) { s->setImageBuffer(samples); };
        uint64_t bytes = 0;
        if (!getSamples(in, peer, ahead, hold, unallocated, true, &bytes))
            return nullptr;
        // The samples told must be those that came.
        if (s->getImageBuffer() && paddedSampleBytes(*s) != bytes)
            return nullptr;
        return s.release();
    }
    if (kind == kDiffusion) {
        std::unique_ptr<lumoDiffAcquisition> d(new lumoDiffAcquisition);
        d->setAcquisitionType(type);
        d->setPath(path);
        d->setModality(modality);
        if (!getGeometry(in, *d, 4))
            return nullptr;
        std::string t[6];
        for (std::string& x : t) {
            if (!in.text(x))
                return nullptr;
        }
        d->setInstitutionName(t[0]);
        d->setManufacturerModelName(t[1]);
        d->setSeriesDescription(t[2]);
        d->setPatientID(t[3]);
        d->setPatientBirthDate(t[4]);
        d->setStudyDescription(t[5]);
        // getGeometry has just set the number of volumes, so it must have run before this loop.
        for (unsigned short v = 0; v < d->getDimensions(3); ++v) {
            float b = 0.0f, g[3];
            int low = 0, high = 0;
            unsigned short* samples = nullptr;
            const auto hold = [&samples](unsigned short* given) { samples = given; };
            // The tests run from left to right, which is the order on the wire: b-value, gradient,
            // limits, samples.
            if (!in.get(b) || !in.get(g) || !in.get(low) || !in.get(high) || !getSamples(in, peer, ahead, hold, unallocated))
                return nullptr;
            d->setBValue(v, b);
            d->setGradientOrientation(v, g[0], g[1], g[2]);
            d->setUmin(v, low);
            d->setUmax(v, high);
            // The record takes over the samples here, once all the values of this volume have
            // arrived.
            d->setImageBuffer(v, samples);
        }
        return d.release();
    }
    return nullptr;
}

} // namespace

bool sendScan(int fd, const lumoDicomFolderScan& scan)
{
    // receiveScan reads the parts in this order: groups, table, readable count, left-out counts,
    // unread files, series texts. A new part has to go in at the same place on both sides.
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
        // A tag travels as two 16-bit halves and is put together again in receiveLeftOut.
        o.put(static_cast<uint16_t>(count.first.GetGroup()));
        o.put(static_cast<uint16_t>(count.first.GetElement()));
        o.put(static_cast<uint64_t>(count.second));
    }
    o.put(static_cast<uint32_t>(scan.unread.size()));
    for (const lumoUnreadFile& file : scan.unread) {
        o.text(file.path);
        o.put(static_cast<unsigned char>(file.reason));
    }
    o.put(static_cast<uint32_t>(scan.series.size()));
    for (const auto& texts : scan.series) {
        o.put(static_cast<uint32_t>(texts.size()));
        for (const std::string& text : texts)
            o.text(text);
    }
    return o.send(fd);
}

bool sendVolumeBytes(int fd, uint64_t bytes)
{
    // Sent before the samples so that BufferAhead can start early. The size must come to the same
    // number of words as the one sent with the samples, otherwise the prepared buffer is dropped.
    Out o;
    o.put(kVolumeBytes);
    o.put(bytes);
    return o.send(fd);
}

bool sendVolumeShape(int fd, const lumoVolumeShape& shape)
{
    // runJob hands the shape to the hook and keeps nothing of it.
    Out o;
    o.put(kVolumeShape);
    o.put(shape.columns);
    o.put(shape.rows);
    o.put(shape.slices);
    o.put(shape.bytesPerSample);
    return o.send(fd);
}

bool sendSharedVolume(int fd, int replyFd, int file, uint64_t bytes)
{
    // A descriptor cannot travel on a stream socket without at least one byte of ordinary data;
    // SharedFile::receive checks this one.
    char byte = kSharedVolume;
    iovec data{ &byte, 1 };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN is the length without the padding at the end, CMSG_SPACE above the room with it.
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &file, sizeof file);
    ssize_t r = -1;
    do {
        // The program gets a descriptor of its own; `file` stays open here and remains the
        // caller's to close.
        r = ::sendmsg(replyFd, &message, MSG_NOSIGNAL);
    } while (r < 0 && errno == EINTR);
    if (r != 1)
        return false;
    // The descriptor is on the socket before the program hears of it.
    Out o;
    o.put(kSharedVolume);
    o.put(bytes);
    return o.send(fd);
}

namespace {

// The counts of a scan that follow its groups and table.
bool receiveLeftOut(In& in, lumoDicomFolderScan& scan)
{
    uint64_t readable = 0;
    uint32_t n = 0;
    // At most 65536 different tags are accepted.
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

// The files not read, after the counts.
bool receiveUnread(In& in, lumoDicomFolderScan& scan)
{
    uint32_t n = 0;
    if (!in.get(n) || n > (1u << 24))
        return false;
    scan.unread.clear();
    for (uint32_t i = 0; i < n; ++i) {
        lumoUnreadFile file;
        unsigned char reason = 0;
        // Checked before the cast, so no unknown reason gets into the enum. This relies on
        // Overinflated having the highest value; a reason added after it needs a new bound here.
        if (!in.text(file.path) || !in.get(reason) || reason > lumoUnreadFile::Overinflated)
            return false;
        file.reason = static_cast<lumoUnreadFile::Reason>(reason);
        scan.unread.push_back(std::move(file));
    }
    return true;
}

bool receiveScan(In& in, lumoDicomFolderScan& scan)
{
    // && runs from left to right, which fixes the order of reading, and the first broken part
    // stops the rest.
    return receiveList(in, scan.groups) && receiveList(in, scan.table) && receiveLeftOut(in, scan) &&
           receiveUnread(in, scan) && receiveList(in, scan.series);
}

std::string encodeJob(const std::vector<std::string>& args)
{
    // The count, then the texts with their lengths, as readJob takes them: {"a", "bc"} makes 4 + 5
    // + 6 = 15 bytes.
    Out job;
    job.put(static_cast<uint32_t>(args.size()));
    for (const std::string& a : args)
        job.text(a);
    return job.take();
}

} // namespace

Run runJob(In& in, const Peer& peer, const std::vector<std::string>& args, int silenceMs)
{
    Run run;
    const std::string job = encodeJob(args);
    // The whole job goes out before the first message is awaited.
    if (!sendAll(peer.replyFd, job.data(), job.size())) {
        run.protocol = false;
        return run;
    }
    Ahead ahead;
    char kind = 0;
    // Also ends on silence or a closed pipe; run.ended, set by the end message alone, tells a
    // finished child from one that stopped.
    while (run.protocol && in.get(kind)) {
        // Up to the first message the limit given to `in` holds, so starting the child can be
        // allowed a different time from its work.
        if (!run.heard)
            in.setSilenceMs(silenceMs);
        run.heard = true;
        if (kind == kAnnounce) {
            unsigned char step = 0;
            std::string file;
            run.protocol =
                in.get(step) && in.text(file, 1u << 16) && step <= static_cast<unsigned char>(lumoDicomStep::Refused);
            // Refused files are gathered apart and leave run.step and run.file alone, so these
            // still name what the child was last working on. Past 1,048,576 names the rest are
            // dropped.
            if (step == static_cast<unsigned char>(lumoDicomStep::Refused)) {
                if (run.refused.size() < (1u << 20))
                    run.refused.push_back(std::move(file));
            } else {
                run.step = static_cast<lumoDicomStep>(step);
                run.file = std::move(file);
            }
        } else if (kind == kError) {
            // The loop goes on after an error message, so that the end message can still arrive.
            run.failed = true;
            run.protocol = in.text(run.error);
        } else if (kind == kVolumeBytes) {
            uint64_t bytes = 0;
            run.protocol = in.get(bytes);
            if (run.protocol)
                ahead.buffer.start(bytes);
        } else if (kind == kSharedVolume) {
            uint64_t bytes = 0;
            // The size is checked first; the descriptor is then fetched from the other channel,
            // the answer socket.
            run.protocol = in.get(bytes) && bytes <= BufferAhead::kMostBytes && peer.replyFd >= 0 &&
                           ahead.file.receive(peer.replyFd, bytes);
        } else if (kind == kVolumeShape) {
            lumoVolumeShape shape;
            run.protocol =
                in.get(shape.columns) && in.get(shape.rows) && in.get(shape.slices) && in.get(shape.bytesPerSample);
            if (run.protocol && volumeShapeHook())
                volumeShapeHook()(shape);
        } else if (kind == kRecord) {
            run.record.reset(receiveRecord(in, peer, ahead, run.gaps, run.unallocated));
            // Also false when memory ran out; run.unallocated is then not 0.
            run.protocol = run.record != nullptr;
        } else if (kind == kScan) {
            run.protocol = receiveScan(in, run.scan);
        } else if (kind == kEnd) {
            run.ended = true;
            break;
        } else {
            // Messages carry no total length, so an unknown kind cannot be skipped and ends the
            // run.
            run.protocol = false;
        }
    }
    return run;
}

void setChildMemoryRead(ChildMemoryRead read)
{
    // No lock guards the function, so it must not be changed while a job is copying. An empty one
    // brings back the system call.
    childMemoryRead() = std::move(read);
}

bool readJob(int fd, std::vector<std::string>& args)
{
    uint32_t count = 0;
    // The child's side of encodeJob. It waits without a time limit, and the count and each length
    // are checked before memory is sized by them.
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

} // namespace lumoDicomWire

void setDicomVolumeShapeHook(std::function<void(const lumoVolumeShape&)> hook)
{
    // One hook for the whole process: a new one replaces the last, an empty one turns the calls
    // off.
    lumoDicomWire::volumeShapeHook() = std::move(hook);
}
