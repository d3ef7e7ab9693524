#ifndef LUMO_PROCESS_FIGURES_H
#define LUMO_PROCESS_FIGURES_H

// Memory figures of this process and of its running children, from /proc.

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace lumoTest {

// A status field of a process ("self" or a pid), in KiB (-1 when it cannot
// be read).
inline long statusKiB(const std::string &pid, const char *field)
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

// Running children of this process.
inline std::vector<std::string> childPids()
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

} // namespace lumoTest

#endif // LUMO_PROCESS_FIGURES_H
