#include "model/lumoDicomChildProcess.h"

#include "model/lumoDicomWire.h"
#include "utilities/lumoEnvironment.h"
#include "utilities/lumoThreadStart.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <mutex>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace lumoDicomWire;

namespace {

std::function<void()>& waitHook()
{
    static std::function<void()> hook;
    return hook;
}

// Looked up at each start: the helper may be gone (or no longer
// executable) since the last one.
std::string workerPath()
{
    // Test-only: LUMO_DICOM_WORKER names the helper to start.
    if (const std::optional<std::string> given = lumoEnvironment::text("LUMO_DICOM_WORKER"))
        return ::access(given->c_str(), X_OK) == 0 ? *given : std::string();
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
}

// How long a child may go without any message before it is taken for hung
// (GDCM looping on a hostile file) and stopped: LUMO_DICOM_WORKER_SILENCE
// seconds (tests shorten it), else two minutes.
int allowedSilenceMs()
{
    double seconds = 120.0;
    const std::optional<double> s = lumoEnvironment::number("LUMO_DICOM_WORKER_SILENCE");
    if (s && *s > 0.0 && *s < 1e6)
        seconds = *s;
    return static_cast<int>(seconds * 1000.0);
}

// How long a child may take to start and say its first word.
const int kStartMs = 60000;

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

// A helper that waits for its job on the answer socket.
Started spawnHelper(const std::string& exe)
{
    Started c;
    int fds[2], replies[2];
    if (!openChannels(fds, replies))
        return c;
    // The child gets the pipe as 3 and the answers as 4 (dup2 onto itself
    // would keep close-on-exec).
    const int w = above(fds[1], 5);
    const int r = above(replies[1], 5);
    std::vector<std::string> all{exe, kWaitForJob};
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
    // The program's id, to tell whether it ended before the child tied its
    // life to it.
    const std::string program = std::string(kProgramVariable) + "=" + std::to_string(::getpid());
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, program.c_str(), std::strlen(kProgramVariable) + 1) != 0)
            env.push_back(*e);
    }
    env.push_back(const_cast<char*>(program.c_str()));
    env.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), env.data());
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

// A fork of this program that waits for its job on the answer socket, and
// leaves when the socket closes.
Started forkChild()
{
    Started c;
    int fds[2], replies[2];
    if (!openChannels(fds, replies))
        return c;
    const std::string program = std::to_string(::getpid());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::close(replies[0]);
        ::setenv(kProgramVariable, program.c_str(), 1);
        ::_exit(runDicomWorker(fds[1], {kWaitForJob}, replies[1]));
    }
    ::close(fds[1]);
    ::close(replies[1]);
    c.messages = fds[0];
    c.answers = replies[0];
    c.pid = pid;
    if (pid < 0)
        closeStarted(c);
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

// Reaps the spare `pid` when it ends while it still waits for a job (one
// that has been given a job is reaped by the wait for it).
void watchSpare(pid_t pid)
{
    std::thread watch;
    const bool started = lumoThreadStart(watch, [pid] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        Spare& s = spare();
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.child.pid == pid && ::waitpid(pid, nullptr, WNOHANG) == pid)
            closeStarted(s.child);
    });
    // No thread: reaped when the next job looks at it.
    if (started)
        watch.detach();
}

void startSpareLocked(Spare& s, const std::string& exe)
{
    const std::string key = surroundings();
    if (s.child.pid > 0 && s.key == key)
        return;
    // One started in other surroundings would serve no job.
    discard(s.child);
    s.key = key;
    s.child = spawnHelper(exe);
    if (s.child.pid > 0)
        watchSpare(s.child.pid);
}

// The spare when it still waits in the present surroundings; else none.
Started takeSpare()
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
    return c;
}

// Makes `c`, a child started ahead that has done a job, the spare again
// when there is none and the surroundings are still those it started in.
bool keepAsSpare(Started& c)
{
    Spare& s = spare();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.child.pid > 0 || s.key != surroundings())
        return false;
    s.child = c;
    c = Started();
    return true;
}

// `useSpare`: the job may go to the child started ahead.
lumoDicomRun runChild(const std::vector<std::string>& args, bool useSpare = true)
{
    // The child writes to the same standard output: what is buffered here
    // goes first.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);

    const std::string exe = workerPath();
    Started c = useSpare ? takeSpare() : Started();
    const bool wasSpare = c.pid > 0;
    if (!wasSpare && !exe.empty())
        c = spawnHelper(exe);
    // Without the helper, or when it could not be started: a fork.
    if (c.pid <= 0)
        c = forkChild();
    if (c.pid <= 0)
        throw std::runtime_error("lumoDicomReader -> No reading process could be started!");
    const pid_t pid = c.pid;
    // A child still starting (loading its libraries, on a loaded machine
    // for seconds) is not hung: the silence counts from its first message.
    In in(c.messages, std::max(allowedSilenceMs(), kStartMs), waitHook());
    lumoDicomRun run = runJob(in, Peer{pid, c.answers}, args, allowedSilenceMs());
    // A child that broke the protocol or stayed silent too long is stopped
    // and counts as one that died on the file it announced last.
    run.hung = in.silent();
    if (!run.protocol || in.silent()) {
        if (in.silent())
            std::cerr << "lumoDicomReader -> The reading process sent nothing for " << allowedSilenceMs() / 1000.0
                      << " s and was stopped" << (run.file.empty() ? std::string() : " (at " + run.file + ")")
                      << std::endl;
        ::kill(pid, SIGKILL);
    }
    // A child started ahead that did its job waits for the next one; any
    // other leaves once its answer socket is closed.
    if (!(run.protocol && run.ended && wasSpare && keepAsSpare(c))) {
        closeStarted(c);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!run.protocol || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            run.ended = false;
    }
    if (!run.ended)
        run.record.reset();
    // A child started ahead that ended before it said anything (killed
    // meanwhile) read nothing: the job goes to a new one.
    if (wasSpare && !run.heard && !in.silent())
        return runChild(args, false);
    if (!exe.empty())
        prepareDicomWorker();
    return run;
}

} // namespace

lumoDicomRun runDicomJob(const std::vector<std::string>& args)
{
    return runChild(args);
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
