#ifndef LUMO_BENCH_PROCESS_H
#define LUMO_BENCH_PROCESS_H

// Memory figures of this process and of its running children, from /proc.

#include <filesystem>
#include <fstream>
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

#endif // LUMO_BENCH_PROCESS_H
