// The child's side of a reading child (see lumoDicomChild.h): the job, the
// steps it announces, and its answer.
#include "model/lumoDicomChild.h"

#include "model/lumoAcquisition.h"
#include "model/lumoDicomFileCheck.h"
#include "model/lumoDicomGrouper.h"
#include "model/lumoDicomReader.h"
#include "model/lumoDicomWire.h"
#include "model/lumoFolderFiles.h"
#include "model/lumoSharedSamples.h"
#include "utilities/lumoEnvironment.h"
#include "utilities/lumoLargePages.h"
#include "utilities/lumoTrace.h"

#include <gdcmCommand.h>
#include <gdcmEvent.h>
#include <gdcmProgressEvent.h>
#include <gdcmScanner.h>
#include <gdcmTrace.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <map>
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
    std::string hangOn;  // test-only: see testStep
    std::string crashOn; // test-only: see testStep
    int stepMs = 0;      // test-only: see testStep
    bool fileByFile = false;
    bool scanningFolder = false;
    std::set<std::string> excluded;                // left out of listings
    std::map<std::string, lumoReaderStop> stopped; // of those, the files that stopped a child
    bool samplesInPipe = false; // test-only: see runJob
    bool noSharedFile = false;  // test-only: see runJob
    // The volume being read into a memory file the program has (null: none).
    const unsigned short* shared = nullptr;
    size_t sharedBytes = 0;
};

ChildState& child()
{
    static ChildState state;
    return state;
}

// `file`'s last component is `name`, or `name` is "*".
bool named(const std::string& name, const std::string& file)
{
    return !name.empty() && !file.empty() && (name == "*" || file.substr(file.find_last_of('/') + 1) == name);
}

// Test-only switches of a step on `file`.
void testStep(const ChildState& state, const std::string& file)
{
    // Test-only: LUMO_DICOM_WORKER_STEP_MS makes each step take that long.
    if (state.stepMs > 0)
        ::usleep(static_cast<useconds_t>(state.stepMs) * 1000);
    // Test-only: LUMO_DICOM_WORKER_HANG names a file (its last component, or
    // "*" for any) on which the child hangs, as GDCM looping on it would.
    if (named(state.hangOn, file)) {
        for (;;)
            ::pause();
    }
    // Test-only: LUMO_DICOM_WORKER_CRASH names a file (the same way) on
    // which the child dies of a segmentation fault, as GDCM failing on it
    // would.
    if (named(state.crashOn, file)) {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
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
    if (step != lumoDicomStep::Refused)
        testStep(state, file);
}

void announceDicomBatchFile(const std::string& file)
{
    const ChildState& state = child();
    if (state.fd >= 0)
        testStep(state, file);
}

bool dicomFilesOneByOne()
{
    return child().fileByFile;
}

namespace {

// GDCM's warnings off while it lives, when asked (the scanner warns of
// every pixel data it gives no text).
struct QuietGDCM
{
    const bool warnings = gdcm::Trace::GetWarningFlag();
    explicit QuietGDCM(bool quiet)
    {
        if (quiet)
            gdcm::Trace::WarningOff();
    }
    ~QuietGDCM() { gdcm::Trace::SetWarning(warnings); }
};

// Tells each file of a scanner's batch before the scanner reads it, for the
// test-only switches of a step (the scanner reports its progress after each
// file, in the order given).
class BatchFiles : public gdcm::Command
{
public:
    explicit BatchFiles(const std::vector<std::string>& names) : m_names(names) {}
    void Execute(gdcm::Subject*, const gdcm::Event& event) override { next(event); }
    void Execute(const gdcm::Subject*, const gdcm::Event& event) override { next(event); }

private:
    void next(const gdcm::Event& event)
    {
        if (dynamic_cast<const gdcm::StartEvent*>(&event))
            m_next = 0;
        else if (dynamic_cast<const gdcm::ProgressEvent*>(&event))
            ++m_next;
        else
            return;
        if (m_next < m_names.size())
            announceDicomBatchFile(m_names[m_next]);
    }

    const std::vector<std::string>& m_names;
    size_t m_next = 0;
};

} // namespace

bool scanAnnounced(gdcm::Scanner& scanner, const std::vector<std::string>& names, const std::vector<gdcm::Tag>& tags)
{
    // GDCM's scanner stops reading a file after the last tag asked for, and
    // in a deflated file of a few kilobytes that stop fails: the file is left
    // out. Read to its end, such a file is read. With a deflated file among
    // them, every file is read up to and with its pixel data (the last
    // element), which the scanner gives no text.
    std::vector<gdcm::Tag> wanted = tags;
    const bool deflated = std::any_of(names.begin(), names.end(), dicomFileIsDeflated);
    if (deflated)
        wanted.push_back(gdcm::Tag(0x7FE0, 0x0010));
    QuietGDCM quiet(deflated);
    for (const gdcm::Tag& t : wanted)
        scanner.AddTag(t);
    if (child().fileByFile) {
        // An earlier child died inside the scanner: each file alone first.
        for (const std::string& name : names) {
            announceDicomStep(lumoDicomStep::Listed, name);
            gdcm::Scanner alone;
            for (const gdcm::Tag& t : wanted)
                alone.AddTag(t);
            alone.Scan(std::vector<std::string>{ name });
        }
    }
    announceDicomStep(lumoDicomStep::Batch);
    bool ok = false;
    const ChildState& state = child();
    if (!state.scanningFolder || (state.hangOn.empty() && state.crashOn.empty())) {
        ok = scanner.Scan(names);
    } else {
        // Test-only: the switches act on the files of a folder scan's batch
        // too (a volume's own listing keeps them for its members).
        const gdcm::SmartPointer<BatchFiles> files = new BatchFiles(names);
        const unsigned long started = scanner.AddObserver(gdcm::StartEvent(), files);
        const unsigned long progress = scanner.AddObserver(gdcm::ProgressEvent(), files);
        ok = scanner.Scan(names);
        scanner.RemoveObserver(started);
        scanner.RemoveObserver(progress);
    }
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

const std::map<std::string, lumoReaderStop>& leftOutDicomFiles()
{
    return child().stopped;
}

namespace {

// Reads the volume into a memory file the program is given at once, so
// that the samples are decoded straight into the record's memory; null when
// the file cannot be made or handed over.
unsigned short* sharedVolume(ChildState& state, size_t bytes)
{
    if (state.fd < 0 || state.replyFd < 0 || state.samplesInPipe || state.noSharedFile)
        return nullptr;
    const lumoSharedSamples file = lumoCreateSharedSamples(bytes);
    if (!file.data)
        return nullptr;
    const bool given = sendSharedVolume(state.fd, state.replyFd, file.fd, bytes);
    ::close(file.fd);
    if (!given) {
        lumoFreeSamples(file.data);
        return nullptr;
    }
    return file.data;
}

} // namespace

void takeVolumeWords(lumoAcquisition& acquisition, size_t words, size_t keep)
{
    words = std::max<size_t>(words, 1);
    ChildState& state = child();
    const size_t bytes = words * sizeof(unsigned short);
    unsigned short* shared = sharedVolume(state, bytes);
    // Else on large pages: a first touch of each small fresh page is slow
    // on some machines. Such a volume stays where it is until the program
    // has copied it out of the child's memory.
    unsigned short* buffer = shared ? shared : lumoNewLargeArray<unsigned short>(words);
    buffer[words - 1] = 0; // the pad byte of an odd size
    keep = std::min(keep, bytes);
    if (keep > 0 && acquisition.getImageBuffer())
        std::memcpy(buffer, acquisition.getImageBuffer(), keep);
    acquisition.releaseImageBuffer();
    acquisition.setImageBuffer(buffer);
    state.shared = shared;
    state.sharedBytes = shared ? bytes : 0;
    // Else the program makes the record's memory ready meanwhile.
    if (!shared && state.fd >= 0)
        sendVolumeBytes(state.fd, uint64_t(bytes));
    // And what it shows: the program may make the volume's texture while
    // the rest is read.
    lumoVolumeShape shape;
    shape.columns = acquisition.getDimensions(0);
    shape.rows = acquisition.getDimensions(1);
    shape.bytesPerSample = static_cast<uint32_t>(acquisition.getBytesPerSample());
    const size_t slice = size_t(shape.columns) * shape.rows * shape.bytesPerSample;
    shape.slices = static_cast<uint32_t>(slice > 0 ? bytes / slice : 0);
    if (state.fd >= 0 && shape.slices > 0)
        sendVolumeShape(state.fd, shape);
}

namespace {

// Whether the samples of `record` are those in the memory file the program
// has, whole: they are then unmapped here (the program maps the file once
// nobody else can write to it) and leave the record.
bool handOverSharedSamples(ChildState& state, lumoAcquisitionAbstract* record)
{
    auto* scalar = dynamic_cast<lumoAcquisition*>(record);
    const bool whole = scalar && state.shared && scalar->getImageBuffer() == state.shared &&
                       paddedSampleBytes(*scalar) == state.sharedBytes;
    state.shared = nullptr;
    state.sharedBytes = 0;
    if (!whole)
        return false;
    scalar->releaseImageBuffer();
    return true;
}

// One job: `args` as the program passes them (see runDicomWorker).
int runJob(int fd, int replyFd, const std::vector<std::string>& args)
{
    if (args.size() < 4)
        return 2;
    ChildState& state = child();
    state.fd = fd;
    state.replyFd = replyFd;
    state.hangOn = lumoEnvironment::text("LUMO_DICOM_WORKER_HANG").value_or(std::string());
    state.crashOn = lumoEnvironment::text("LUMO_DICOM_WORKER_CRASH").value_or(std::string());
    state.stepMs =
        static_cast<int>(std::clamp(lumoEnvironment::integer("LUMO_DICOM_WORKER_STEP_MS").value_or(0), 0L, 1000L));
    state.fileByFile = args[2] == "1";
    state.scanningFolder = args[0] == "scan";
    // Test-only: LUMO_DICOM_WORKER_SAMPLES_IN_PIPE sends the samples through
    // the pipe, as when the program cannot copy them out of the child.
    state.samplesInPipe = lumoEnvironment::text("LUMO_DICOM_WORKER_SAMPLES_IN_PIPE").has_value();
    // Test-only: LUMO_DICOM_WORKER_NO_SHARED_FILE reads the volume into the
    // child's own memory, as when no memory file can be made.
    state.noSharedFile = lumoEnvironment::text("LUMO_DICOM_WORKER_NO_SHARED_FILE").has_value();
    state.shared = nullptr;
    state.sharedBytes = 0;
    const size_t tagCount = std::strtoul(args[3].c_str(), nullptr, 10);
    if (args.size() < 4 + tagCount)
        return 2;
    lumoDicomGrouper::TagList tags;
    for (size_t i = 0; i < tagCount; ++i) {
        gdcm::Tag t;
        t.SetElementTag(static_cast<uint32_t>(std::strtoul(args[4 + i].c_str(), nullptr, 10)));
        tags.push_back(t);
    }
    state.excluded.clear();
    state.stopped.clear();
    for (auto a = args.begin() + 4 + static_cast<long>(tagCount); a != args.end(); ++a) {
        if (a->size() < 2)
            return 2;
        const std::string file = a->substr(1);
        state.excluded.insert(file);
        if ((*a)[0] == kLeftOutCrashed)
            state.stopped[file] = lumoReaderStop::Crashed;
        else if ((*a)[0] == kLeftOutHung)
            state.stopped[file] = lumoReaderStop::Hung;
        else if ((*a)[0] != kLeftOutRefused)
            return 2;
    }
    // The first word: the child has started and takes up the job.
    announceDicomStep(lumoDicomStep::Clear);

    bool ok = true;
    if (args[0] == "import") {
        std::vector<lumoSliceGap> gaps;
        try {
            lumoTraceStep("child-import");
            std::unique_ptr<lumoAcquisitionAbstract> record(importAcquisitionInProcess(args[1], &gaps));
            lumoTraceStep("child-decoded");
            const bool shared = handOverSharedSamples(state, record.get());
            ok = sendRecord(fd, replyFd, record.get(), gaps, !state.samplesInPipe, shared);
            // The record and its samples go now: a waiting child holds no
            // volume.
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

} // namespace

int runDicomWorker(int fd, const std::vector<std::string>& given, int replyFd)
{
    // The child ends with the program, also when the program ended before
    // this line (the child has been handed to another parent then).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (lumoEnvironment::text(kProgramVariable) &&
        lumoEnvironment::integer(kProgramVariable).value_or(0) != static_cast<long>(::getppid()))
        return 0;
    if (given.size() != 1 || given[0] != kWaitForJob)
        return runJob(fd, replyFd, given);
    // A child started ahead serves job after job, until the program closes
    // its answer socket.
    for (;;) {
        std::vector<std::string> args;
        if (replyFd < 0 || !readJob(replyFd, args))
            return 0;
        const int rc = runJob(fd, replyFd, args);
        if (rc != 0)
            return rc;
    }
}
