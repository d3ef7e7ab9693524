// The child's side of a reading child (see lumoDicomChild.h): the job, the
// steps it announces, and its answer.
#include "model/lumoDicomChild.h"

#include "model/lumoDicomGrouper.h"
#include "model/lumoDicomReader.h"
#include "model/lumoDicomWire.h"
#include "model/lumoFolderFiles.h"

#include <gdcmScanner.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace lumoDicomWire;

namespace {

// Child side: where announcements go, and what the parent asked for.
struct ChildState
{
    int fd = -1;
    int replyFd = -1; // the parent's answers, when it can give them
    std::string hangOn; // test-only: see announceDicomStep
    int stepMs = 0;      // test-only: see announceDicomStep
    bool fileByFile = false;
    std::set<std::string> excluded;
};

ChildState& child()
{
    static ChildState state;
    return state;
}

} // namespace

void announceDicomStep(lumoDicomStep step, const std::string& file)
{
    const ChildState& state = child();
    if (state.fd < 0)
        return;
    Out o;
    o.put(kAnnounce);
    o.put(static_cast<unsigned char>(step));
    o.text(file.size() < (1u << 16) ? file : std::string());
    o.send(state.fd);
    // Test-only: LUMO_DICOM_WORKER_STEP_MS makes each step take that long.
    if (state.stepMs > 0)
        ::usleep(static_cast<useconds_t>(state.stepMs) * 1000);
    // Test-only: LUMO_DICOM_WORKER_HANG names a file (its last component, or
    // "*" for any) on which the child hangs, as GDCM looping on it would.
    if (!state.hangOn.empty() && !file.empty() &&
        (state.hangOn == "*" || file.substr(file.find_last_of('/') + 1) == state.hangOn)) {
        for (;;)
            ::pause();
    }
}

void announceVolumeBytes(uint64_t bytes)
{
    const int fd = child().fd;
    if (fd < 0)
        return;
    Out o;
    o.put(kVolumeBytes);
    o.put(bytes);
    o.send(fd);
}

bool scanAnnounced(gdcm::Scanner& scanner, const std::vector<std::string>& names, const std::vector<gdcm::Tag>& tags)
{
    for (const gdcm::Tag& t : tags)
        scanner.AddTag(t);
    if (child().fileByFile) {
        // An earlier child died inside the scanner: each file alone first.
        for (const std::string& name : names) {
            announceDicomStep(lumoDicomStep::Listed, name);
            gdcm::Scanner alone;
            for (const gdcm::Tag& t : tags)
                alone.AddTag(t);
            alone.Scan(std::vector<std::string>{ name });
        }
    }
    announceDicomStep(lumoDicomStep::Batch);
    const bool ok = scanner.Scan(names);
    announceDicomStep(lumoDicomStep::Clear);
    return ok;
}

std::vector<std::string> listDicomFolder(const std::string& folder)
{
    std::vector<std::string> files = listFolderFiles(folder);
    const std::set<std::string>& excluded = child().excluded;
    if (!excluded.empty())
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [&excluded](const std::string& f) { return excluded.count(f) > 0; }),
                    files.end());
    return files;
}

const std::set<std::string>& leftOutDicomFiles()
{
    return child().excluded;
}

int runDicomWorker(int fd, const std::vector<std::string>& given, int replyFd)
{
    // The child ends with the program, also when the program ended before
    // this line (the child has been handed to another parent then).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (const char* program = std::getenv(kProgramVariable)) {
        if (std::atol(program) != static_cast<long>(::getppid()))
            return 0;
    }
    std::vector<std::string> args = given;
    if (args.size() == 1 && args[0] == kWaitForJob && (replyFd < 0 || !readJob(replyFd, args)))
        return 0; // the program went away, or no longer needs this child
    if (args.size() < 4)
        return 2;
    ChildState& state = child();
    state.fd = fd;
    state.replyFd = replyFd;
    if (const char* hang = std::getenv("LUMO_DICOM_WORKER_HANG"))
        state.hangOn = hang;
    if (const char* step = std::getenv("LUMO_DICOM_WORKER_STEP_MS"))
        state.stepMs = std::min(std::max(std::atoi(step), 0), 1000);
    state.fileByFile = args[2] == "1";
    const size_t tagCount = std::strtoul(args[3].c_str(), nullptr, 10);
    if (args.size() < 4 + tagCount)
        return 2;
    lumoDicomGrouper::TagList tags;
    for (size_t i = 0; i < tagCount; ++i) {
        gdcm::Tag t;
        t.SetElementTag(static_cast<uint32_t>(std::strtoul(args[4 + i].c_str(), nullptr, 10)));
        tags.push_back(t);
    }
    state.excluded.insert(args.begin() + 4 + static_cast<long>(tagCount), args.end());

    bool ok = true;
    if (args[0] == "import") {
        std::vector<lumoSliceGap> gaps;
        try {
            std::unique_ptr<lumoAcquisitionAbstract> record(importAcquisitionInProcess(args[1], &gaps));
            ok = sendRecord(fd, replyFd, record.get(), gaps);
        } catch (const std::exception& e) {
            Out o;
            o.put(kError);
            o.text(e.what());
            ok = o.send(fd);
        }
    } else if (args[0] == "scan") {
        ok = sendScan(fd, scanDicomFolderInProcess(args[1], tags));
    } else {
        return 2;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    Out end;
    end.put(kEnd);
    return ok && end.send(fd) ? 0 : 1;
}
