#include "utilities/lumoTrace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

bool lumoTraceOn()
{
    static const bool on = std::getenv("LUMO_TRACE") != nullptr;
    return on;
}

void lumoTraceStep(const char *step)
{
    if (!lumoTraceOn())
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // One write per line: steps of several threads do not interleave.
    std::fprintf(stderr, "lumo-trace %ld.%06ld %s\n", static_cast<long>(now.tv_sec), now.tv_nsec / 1000L, step);
    std::fflush(stderr);
}
