// The helper that reads DICOM files for the program (see lumoDicomChild.h):
// its arguments name the job, the result goes to file descriptor 3, the
// program's answers come on 4.
#include "model/lumoDicomChild.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (::fcntl(3, F_GETFD) < 0)
        return 2;
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Leaves at once: nothing of the read files needs tearing down.
    ::_exit(runDicomWorker(3, args, ::fcntl(4, F_GETFD) >= 0 ? 4 : -1));
}
