#ifndef LUMO_BENCH_PROCESS_H
#define LUMO_BENCH_PROCESS_H

// The peak memory figure reset, and the output of the code under test
// silenced while it runs; the figures themselves in lumoProcessFigures.h.

#include "tests/support/lumoProcessFigures.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

// The peak resident size starts again from the present one.
inline void benchResetPeak(const std::string &pid)
{
    std::ofstream clear("/proc/" + pid + "/clear_refs");
    clear << "5";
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
