#ifndef LUMO_ASSERT_H
#define LUMO_ASSERT_H

// Always-on assertion: active in every build type. A failed check prints the
// expression, the source file and the line on stderr and aborts the process.

#include <cstdio>
#include <cstdlib>

namespace lumo {

[[noreturn]] inline void assertFailed(const char *expression, const char *file, int line)
{
    std::fflush(stdout);
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace lumo

#define LUMO_ASSERT(expr) \
    ((expr) ? static_cast<void>(0) : ::lumo::assertFailed(#expr, __FILE__, __LINE__))

#endif // LUMO_ASSERT_H
