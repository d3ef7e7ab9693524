#ifndef LUMO_DICOM_WIRE_H
#define LUMO_DICOM_WIRE_H

// What a reading child and the program say to each other (see
// lumoDicomChild.h): one letter per message, then its fields in the
// machine's own byte order. Both ends are the same build.

#include "model/lumoDicomChild.h"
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

class lumoAcquisition;
class lumoAcquisitionAbstract;

namespace lumoDicomWire {

// Whole reads and writes, again after interruptions; false on an error or
// at the end of the stream. sendAll is for sockets: a peer gone meanwhile
// gives an error, not SIGPIPE.
bool writeAll(int fd, const void* data, size_t n);
bool sendAll(int fd, const void* data, size_t n);
bool readAll(int fd, void* out, size_t n);

// Messages of the child.
const char kAnnounce = 'F', kError = 'E', kRecord = 'R', kScan = 'G', kEnd = 'Z';
// The bytes of the volume being read, told as soon as the child knows them:
// the program makes the record's memory ready while the child reads.
const char kVolumeBytes = 'V';
// The same, the volume being read into a memory file whose descriptor comes
// with one byte on the answer socket (see lumoSharedSamples.h); its samples
// then come as kInShared.
const char kSharedVolume = 'M';
// The volume's shape (lumoVolumeShape), after its bytes.
const char kVolumeShape = 'K';
// The kinds of record.
const char kNoRecord = 0, kScalar = 'S', kDiffusion = 'D';
// How the samples of a volume come: through the pipe, or left in the
// child's memory at the address it tells, for the program to copy out of
// it (the child waits for the answer, and sends the samples through the
// pipe when the program could not copy them).
const char kInPipe = 'B', kInChild = 'C', kInShared = 'H';
const char kTaken = 'D', kSendInPipe = 'P';
// The one argument of a child started ahead: it reads its job from the
// answer socket.
const char* const kWaitForJob = "--wait-for-job";
// A file a job leaves out, given after its tags as one of these letters and
// its path: it stopped an earlier child (crashed, hung), or an earlier scan
// refused it unread.
const char kLeftOutCrashed = 'C', kLeftOutHung = 'H', kLeftOutRefused = 'R';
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
    // Runs the hook when it is due (for long work between reads).
    void hookIfDue();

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

// The child at the other end: its process and its answer socket.
struct Peer
{
    pid_t pid = -1;
    int replyFd = -1;
};

// The bytes a scalar record's samples take on the wire: its buffer size,
// padded to whole words.
uint64_t paddedSampleBytes(const lumoAcquisition& record);

// The record of an import with the slice gaps. With `lend` and an answer
// socket `replyFd` (-1: none) each volume's samples stay in this process's
// memory until the program has copied them out of it (or asked for them
// through the pipe); else they go through the pipe. With `shared`, the
// samples of a scalar record are in the memory file announced with
// kSharedVolume, no longer mapped here.
bool sendRecord(int fd, int replyFd, const lumoAcquisitionAbstract* record, const std::vector<lumoSliceGap>& gaps,
                bool lend = false, bool shared = false);

// Copies `n` bytes at the address `from` of the process `pid` to `to`, as
// process_vm_readv does: the bytes copied (maybe fewer), or -1 and errno.
using ChildMemoryRead = std::function<ssize_t(pid_t pid, void* to, uint64_t from, size_t n)>;
// Test-only: the copies out of a child go through `read` (empty: the
// system call). A volume's pieces are copied on several threads at once,
// so `read` may be called from several at a time.
void setChildMemoryRead(ChildMemoryRead read);

// One job of a child: what it told before it ended.
struct Run
{
    bool ended = false;                        // the end message came
    bool protocol = true;                      // every message was whole and known
    bool heard = false;                        // the child said anything
    lumoDicomStep step = lumoDicomStep::Clear; // the last step announced
    std::string file;                          // and its file
    bool hung = false;                         // stopped for its silence
    std::vector<std::string> refused;          // files it refused unread
    bool failed = false;
    std::string error;
    std::unique_ptr<lumoAcquisitionAbstract> record;
    std::vector<lumoSliceGap> gaps;
    // The bytes of samples the program found no memory for (the record is
    // then broken off).
    uint64_t unallocated = 0;
    lumoDicomFolderScan scan;
};

// Hands the job `args` to the child `peer` (started with kWaitForJob) and
// reads what it tells until its end message, a broken message, its end or
// its silence (see In). After its first message the child may be silent
// for `silenceMs`.
Run runJob(In& in, const Peer& peer, const std::vector<std::string>& args, int silenceMs);

bool sendScan(int fd, const lumoDicomFolderScan& scan);
bool sendVolumeBytes(int fd, uint64_t bytes);
bool sendVolumeShape(int fd, const lumoVolumeShape& shape);
// Hands the memory file `file` of `bytes` bytes to the program: false when
// it could not be sent.
bool sendSharedVolume(int fd, int replyFd, int file, uint64_t bytes);

// The child's side: the next job's arguments; false when the stream ended
// or is broken.
bool readJob(int fd, std::vector<std::string>& args);

} // namespace lumoDicomWire

#endif
