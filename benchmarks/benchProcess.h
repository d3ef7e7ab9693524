#ifndef LUMO_BENCH_PROCESS_H
#define LUMO_BENCH_PROCESS_H

// Memory figures of this process and of its running children, from /proc;
// the output of the code under test silenced while it runs.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

// A status field of a process, in KiB (-1 when it cannot be read).
inline long benchStatusKiB(const std::string &pid, const char *field)
{
    std::ifstream status("/proc/" + pid + "/status");
    std::string key;
    long kib = -1;
    while (status >> key) {
        if (key == field) {
            status >> kib;
            break;
        }
    }
    return kib;
}

// The peak resident size starts again from the present one.
inline void benchResetPeak(const std::string &pid)
{
    std::ofstream clear("/proc/" + pid + "/clear_refs");
    clear << "5";
}

// Running children of this process.
inline std::vector<std::string> benchChildren()
{
    std::vector<std::string> pids;
    std::error_code ec;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream list(task.path() / "children");
        std::string pid;
        while (list >> pid)
            pids.push_back(pid);
    }
    return pids;
}

// While it lives (or until restore), what the code under test prints goes
// nowhere, from this process and from the children it starts; the figures
// are printed after restore.
class benchQuietOutput
{
public:
    benchQuietOutput()
    {
        std::cout.flush();
        m_saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
        m_out = std::cout.rdbuf(m_sink.rdbuf());
    }
    ~benchQuietOutput() { restore(); }
    benchQuietOutput(const benchQuietOutput &) = delete;
    benchQuietOutput &operator=(const benchQuietOutput &) = delete;

    void restore()
    {
        if (m_saved < 0)
            return;
        std::cout.rdbuf(m_out);
        ::dup2(m_saved, 1);
        ::close(m_saved);
        m_saved = -1;
    }

private:
    int m_saved = -1;
    std::ostringstream m_sink;
    std::streambuf *m_out = nullptr;
};

#endif // LUMO_BENCH_PROCESS_H
