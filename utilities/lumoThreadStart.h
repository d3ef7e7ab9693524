#ifndef LUMO_THREAD_START_H
#define LUMO_THREAD_START_H

// Every thread of the program starts here. A system that refuses a thread
// (no resources, no memory for its stack) gives false and the reason,
// never an exception: the caller then does the work on its own thread, or
// without it.

#include <functional>
#include <string>
#include <thread>

// Starts `thread` running `work`; on false `thread` is left as it was.
bool lumoThreadStart(std::thread &thread, std::function<void()> work, std::string *error = nullptr);

#endif
