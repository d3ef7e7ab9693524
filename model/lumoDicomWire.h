#ifndef LUMO_DICOM_WIRE_H
#define LUMO_DICOM_WIRE_H

// What a reading child and the program say to each other (see
// lumoDicomChild.h): one letter per message, then its fields in the
// machine's own byte order. Both ends are the same build.

#include "model/lumoDicomGrouper.h"
#include "model/lumoDicomReader.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class lumoAcquisitionAbstract;

namespace lumoDicomWire {

// Whole reads and writes, again after interruptions; false on an error or
// at the end of the stream. sendAll is for sockets: a peer gone meanwhile
// gives an error, not SIGPIPE.
bool writeAll(int fd, const void* data, size_t n);
bool sendAll(int fd, const void* data, size_t n);
bool readAll(int fd, void* out, size_t n);

// Messages of the child.
const char kAnnounce = 'F', kVolumeBytes = 'V', kVolumeWritten = 'W', kError = 'E', kRecord = 'R', kScan = 'G',
           kEnd = 'Z';
// The kinds of record.
const char kNoRecord = 0, kScalar = 'S', kDiffusion = 'D';
// How the samples of a volume come: through the pipe, or read by the program
// straight from the child's memory (the child waits for the answer, and
// sends them through the pipe when the program could not read).
const char kInPipe = 'B', kAtAddress = 'A';
const char kReadDone = 'D', kSendInPipe = 'P';
// The one argument of a child started ahead: it reads its job from the
// answer socket.
const char* const kWaitForJob = "--wait-for-job";
// The environment variable that gives a child the program's process id.
const char* const kProgramVariable = "LUMO_DICOM_PROGRAM";

// A message being put together, sent in one write.
class Out
{
public:
    template <class T> void put(const T& v) { m_buffer.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void text(const std::string& s);
    std::string take();
    // Sends what is buffered, then `n` bytes of `data`.
    bool send(int fd, const void* data = nullptr, size_t n = 0);

private:
    std::string m_buffer;
};

// The program's end of the messages pipe.
class In
{
public:
    // `silenceMs`: how long the child may send nothing before it is given
    // up; `hook` (may be empty) runs every 40 ms while the program waits
    // for the child, whatever it sends.
    In(int fd, int silenceMs, std::function<void()> hook);

    // The child sent nothing for longer than allowed.
    bool silent() const { return m_silent; }
    void setSilenceMs(int ms) { m_silenceMs = ms; }

    bool bytes(void* out, size_t n);
    template <class T> bool get(T& v) { return bytes(&v, sizeof v); }
    bool text(std::string& s, uint32_t limit = 1u << 24);

private:
    bool ready();
    bool fill();
    bool readFully(char* p, size_t n);

    static constexpr int kHookMs = 40; // the hook is due this often

    int m_fd;
    int m_silenceMs;
    std::function<void()> m_hook;
    std::chrono::steady_clock::time_point m_lastHook;
    bool m_silent = false;
    char m_buffer[64 * 1024];
    size_t m_pos = 0, m_end = 0;
};

// Memory for the volume a child fills, and what of it has been copied
// from the child while it read on.
struct Prepared
{
    std::unique_ptr<unsigned short[]> words;
    uint64_t bytes = 0;
    uint64_t address = 0; // of the child's buffer (0: not told)
    uint64_t copied = 0;  // the first bytes copied

    void prepare(uint64_t n, uint64_t at);
    // Copies what the child wrote since the last call, up to `written`.
    bool copyWritten(pid_t pid, uint64_t written);
};

// The child at the other end: its process and its answer socket.
struct Peer
{
    pid_t pid = -1;
    int replyFd = -1;
};

// The record of an import with the slice gaps; the samples of a scalar
// volume go as `replyFd` allows (-1: through the pipe). `streamed`: the
// announced volume, when what it told as written still holds.
bool sendRecord(int fd, int replyFd, const lumoAcquisitionAbstract* record, const std::vector<lumoSliceGap>& gaps,
                const void* streamed = nullptr);
// Null when the message is broken.
lumoAcquisitionAbstract* receiveRecord(In& in, const Peer& peer, std::vector<lumoSliceGap>& gaps, Prepared& prepared);

bool sendScan(int fd, const lumoDicomFolderScan& scan);
bool receiveScan(In& in, lumoDicomFolderScan& scan);

// The arguments of a job, as a child started ahead receives them.
std::string encodeJob(const std::vector<std::string>& args);
// False when the stream ended or is broken.
bool readJob(int fd, std::vector<std::string>& args);

} // namespace lumoDicomWire

#endif
