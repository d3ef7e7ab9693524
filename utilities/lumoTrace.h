#ifndef LUMO_TRACE_H
#define LUMO_TRACE_H

// Steps of the program's work written to the error output with the
// monotonic clock's time, when LUMO_TRACE is set (to anything): for timing
// what a user waits for from outside the program (benchmarks/window_open.py
// reads these lines). Unset, a step costs one test of a flag.
//
//   lumo-trace 12345.678901 open-image
bool lumoTraceOn();
void lumoTraceStep(const char *step);

#endif // LUMO_TRACE_H
