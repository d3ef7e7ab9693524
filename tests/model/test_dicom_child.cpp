// The reading child's life: a file it dies on, the program's exit while it
// hangs, its program gone from disk, its end while it waits, the wait of the
// program for it, the volume it hands over, and a volume there is no memory
// for.
#include "ModelTestSupport.h"

#include "model/lumoDicomChild.h"
#include "model/lumoDicomWire.h"
#include "model/lumoSharedSamples.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoRefusedAllocation.h"
#include "utilities/lumoParallelFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <thread>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fixtures;
using namespace modeltest;

namespace {

using Clock = std::chrono::steady_clock;

// Environment variables for the reading children of one test.
class Env
{
public:
    Env(std::initializer_list<std::pair<const char*, std::string>> vars)
    {
        for (const auto& v : vars) {
            m_names.push_back(v.first);
            ::setenv(v.first, v.second.c_str(), 1);
        }
    }
    ~Env()
    {
        for (const char* n : m_names)
            ::unsetenv(n);
    }

private:
    std::vector<const char*> m_names;
};

// The children of process `pid`, as the system lists them.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "children");
        pid_t child = 0;
        while (in >> child)
            pids.push_back(child);
    }
    return pids;
}

// The state letter of a process ('Z' zombie), '?' when there is none.
char stateOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// A thread of the process waits in pause(), where the test-only switch
// LUMO_DICOM_WORKER_HANG holds a child (on whichever thread reads the file).
bool pausing(pid_t pid)
{
#ifdef SYS_pause
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "syscall");
        long call = -1;
        if (in >> call && call == SYS_pause)
            return true;
    }
    return false;
#else
    (void)pid;
    return true;
#endif
}

bool running(pid_t pid)
{
    const char s = stateOf(pid);
    return s != '?' && s != 'Z' && s != 'X';
}

// Kills this process's children that wait in pause() (held by
// LUMO_DICOM_WORKER_HANG) once `after` has passed; true once it has.
bool killPausingChildren(Clock::time_point start, std::chrono::milliseconds after)
{
    if (Clock::now() - start < after)
        return false;
    bool killed = false;
    for (pid_t pid : childrenOf(::getpid())) {
        if (pausing(pid)) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
    }
    return killed;
}

// Polls `done` for up to `ms` milliseconds.
template <class F> bool within(int ms, F done)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        ::usleep(10000);
    }
    return true;
}

// The memory files of volumes this process holds open.
size_t memoryFilesHeld()
{
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && target.rfind("/memfd:lumo-volume", 0) == 0)
            ++n;
    }
    return n;
}

} // namespace

TEST(ModelReadingChildLife, AFileOfTheSeriesTheChildDiesOnEndsTheImport)
{
    // The first file of the folder is where the child looks first: dying
    // there must not leave a shorter volume that looks whole. The members
    // after the first are read several at once: the child that dies there
    // is followed by one that reads them one by one and names the file.
    struct Series
    {
        const char* folder;
        int slices;
        const char* file; // the file the child hangs on
        int kills;        // children killed when each hang is killed
    };
    const bool atOnce = std::thread::hardware_concurrency() > 1;
    for (const Series& series : {Series{"child_first_file", 4, "img0000.dcm", 1},
                                 Series{"child_member_at_once", 12, "img0007.dcm", atOnce ? 2 : 1}}) {
        SCOPED_TRACE(series.file);
        const std::string dir = scratchDir(series.folder);
        writeSeries(dir, makeSeries("CT", series.slices, 16, 16));
        struct Case
        {
            const char* name;
            const char* variable; // the switch that stops the child on the file
            const char* silence;  // seconds until the program stops a silent child
            bool kill;            // the child is killed while it hangs
            const char* how;      // what the user is told of the child
        };
        for (const Case& c : {Case{"stopped as hung", "LUMO_DICOM_WORKER_HANG", "1", false, "it stopped answering."},
                              Case{"killed", "LUMO_DICOM_WORKER_HANG", "60", true, "it crashed."},
                              Case{"crashed", "LUMO_DICOM_WORKER_CRASH", "60", false, "it crashed."}}) {
            SCOPED_TRACE(c.name);
            const Env env{{c.variable, series.file}, {"LUMO_DICOM_WORKER_SILENCE", c.silence}};
            const auto start = Clock::now();
            int kills = 0;
            setDicomWaitHook([&] {
                if (c.kill)
                    kills += killPausingChildren(start, std::chrono::milliseconds(200)) ? 1 : 0;
            });
            const std::string error = importError(dir);
            setDicomWaitHook(nullptr);
            EXPECT_EQ(kills, c.kill ? series.kills : 0);
            EXPECT_EQ(error.substr(error.rfind("-> ") + 3),
                      "The reader stopped on " + std::string(series.file) + ": " + c.how);
        }
        // Read as a whole without the switch.
        EXPECT_EQ(importScalar(dir)->getDimensions(2), series.slices);
    }
}

TEST(ModelReadingChildLife, AHungChildEndsWithTheProgram)
{
    const std::string dir = scratchDir("child_program_exit");
    writeSeries(dir, makeSeries("CT", 2));
    for (int signal : { SIGTERM, SIGKILL }) {
        SCOPED_TRACE(signal);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            // The program: its reading child hangs; it tells the test the
            // child's id and waits.
            ::close(ends[0]);
            ::setenv("LUMO_DICOM_WORKER_HANG", "*", 1);
            ::setenv("LUMO_DICOM_WORKER_SILENCE", "600", 1);
            setDicomWaitHook([&] {
                for (pid_t pid : childrenOf(::getpid())) {
                    if (stateOf(pid) == 'S' && ::write(ends[1], &pid, sizeof pid) == sizeof pid) {
                        ::close(ends[1]);
                        ends[1] = -1;
                    }
                }
                if (ends[1] < 0)
                    for (;;)
                        ::pause();
            });
            try {
                delete importAcquisition(dir + "/img0001.dcm");
            } catch (...) {
            }
            ::_exit(3);
        }
        ::close(ends[1]);
        pid_t child = 0;
        const bool told = ::read(ends[0], &child, sizeof child) == sizeof child;
        ::close(ends[0]);
        ::kill(program, signal);
        ::waitpid(program, nullptr, 0);
        ASSERT_TRUE(told);
        EXPECT_TRUE(within(5000, [child] { return !running(child); })) << "the reading child still runs";
        ::kill(child, SIGKILL);
    }
}

TEST(ModelReadingChildLife, AWorkerProgramGoneFromDiskFallsBackToAForkedChild)
{
    const std::string dir = scratchDir("child_worker_gone");
    writeSeries(dir, makeSeries("CT", 3));
    struct Case
    {
        const char* name;
        void (*remove)(const std::string&);
    };
    for (const Case& c : { Case{ "removed", [](const std::string& p) { ::unlink(p.c_str()); } },
                           Case{ "no execute bit", [](const std::string& p) { ::chmod(p.c_str(), 0644); } } }) {
        SCOPED_TRACE(c.name);
        const std::string worker = dir + "/lumo-dicom-worker";
        std::filesystem::copy_file(LUMO_TEST_DICOM_WORKER, worker, std::filesystem::copy_options::overwrite_existing);
        ::chmod(worker.c_str(), 0755);
        const Env env{ { "LUMO_DICOM_WORKER", worker } };
        prepareDicomWorker();
        EXPECT_EQ(importScalar(dir)->getDimensions(2), 3);
        c.remove(worker);
        // The child started ahead would serve on: it goes too.
        const std::vector<pid_t> killed = childrenOf(::getpid());
        for (pid_t pid : killed)
            ::kill(pid, SIGKILL);
        // Gone (reaped by its watcher) before the next import looks.
        for (pid_t pid : killed)
            within(3000, [pid] { return stateOf(pid) == '?'; });
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(importError(dir), "") << "import " << i << " after the worker went";
    }
}

TEST(ModelReadingChildLife, AChildStartedAheadThatIsKilledIsReaped)
{
    prepareDicomWorker();
    const std::vector<pid_t> waiting = childrenOf(::getpid());
    ASSERT_FALSE(waiting.empty());
    for (pid_t pid : waiting)
        ::kill(pid, SIGKILL);
    for (pid_t pid : waiting)
        EXPECT_TRUE(within(3000, [pid] { return stateOf(pid) == '?'; })) << "state " << stateOf(pid);
}

TEST(ModelReadingChildLife, TheWaitHookRunsEvenWhileTheChildTalks)
{
    // Each announced step of the child takes 5 ms (a test-only switch): its
    // messages come far more often than the hook is due. The members are
    // read on the parallel loop's threads: more files on more threads.
    const std::string dir = scratchDir("child_wait_hook");
    const int threads = static_cast<int>(std::max(2u, lumoParallelThreads(SIZE_MAX, 1)));
    writeSeries(dir, makeSeries("CT", 80 * threads));
    const Env env{ { "LUMO_DICOM_WORKER_STEP_MS", "5" } };
    std::vector<Clock::time_point> calls;
    setDicomWaitHook([&calls] { calls.push_back(Clock::now()); });
    const auto start = Clock::now();
    const std::string error = importError(dir);
    const auto end = Clock::now();
    setDicomWaitHook(nullptr);
    ASSERT_EQ(error, "");
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
    ASSERT_GE(elapsed, 300) << "the import was too quick to tell";
    // Due every 40 ms; a loaded machine may delay some calls.
    EXPECT_GE(static_cast<long>(calls.size()), elapsed / 120) << elapsed << " ms";
}

TEST(ModelReadingChildLife, OneChildServesImportAfterImportWithTheSamplesOfEach)
{
    // The child started ahead serves each import and keeps its volume buffer
    // for the next one; the program copies samples while it reads. Volumes
    // of other sizes, volumes whose samples change after reading (a signed
    // series with one slice lower, a series stacked against its normal)
    // must come out as in this process.
    auto folder = [](const std::string& name, int slices, uint16_t size, bool signedLow, bool reversed) {
        const std::string dir = scratchDir("child_serves_" + name);
        std::vector<DicomImageSpec> specs = makeSeries("CT", slices, size, size);
        for (size_t i = 0; i < specs.size(); ++i) {
            DicomImageSpec& s = specs[i];
            if (signedLow) {
                s.pixelRepresentation = 1;
                for (uint16_t& p : s.pixels)
                    p = static_cast<uint16_t>(int(p) - (i == 2 ? 500 : 0));
            }
            if (reversed)
                s.orientation = std::array<double, 6>{ -1, 0, 0, 0, -1, 0 };
        }
        writeSeries(dir, specs);
        return dir;
    };
    const std::vector<std::string> dirs{ folder("large", 40, 64, false, false), folder("small", 3, 4, false, false),
                                         folder("signed", 5, 16, true, false), folder("reversed", 6, 16, false, true),
                                         folder("large_again", 40, 64, true, true) };
    prepareDicomWorker();
    const std::vector<pid_t> before = childrenOf(::getpid());
    ASSERT_FALSE(before.empty());
    for (const std::string& dir : dirs) {
        SCOPED_TRACE(dir);
        EXPECT_EQ(childrenOf(::getpid()), before) << "a child was started for an import";
        std::unique_ptr<lumoAcquisitionAbstract> here(importAcquisitionInProcess(dir));
        std::unique_ptr<lumoAcquisition> read = importScalar(dir);
        const auto& expected = dynamic_cast<lumoAcquisition&>(*here);
        EXPECT_EQ(read->getImageBufferSize(), expected.getImageBufferSize());
        EXPECT_EQ(words(*read), words(expected));
        for (unsigned short r = 0; r < 3; ++r)
            EXPECT_EQ(read->getDirCos(r, 0), expected.getDirCos(r, 0));
    }
    EXPECT_EQ(childrenOf(::getpid()), before) << "a child was started for an import";
}

TEST(ModelReadingChildLife, TheSamplesAreCopiedOutOfTheChildOrComeThroughThePipe)
{
    // The child reads the volume into a memory file the program then maps
    // as the record's samples. Without that file the program copies the
    // volume straight out of the child's memory; where the system refuses
    // that, or the copy stops part-way, the samples come through the pipe.
    // Either way they are those read here, and they go with the record. The
    // volume is large enough to be copied in several pieces side by side.
    const std::string dir = scratchDir("child_hand_over");
    std::vector<DicomImageSpec> specs = makeSeries("CT", 36, 512, 512);
    for (size_t i = 0; i < specs.size(); ++i)
        for (size_t k = 0; k < specs[i].pixels.size(); ++k)
            specs[i].pixels[k] = static_cast<uint16_t>((k * 31 + i * 977) % 4000);
    writeSeries(dir, specs);
    const size_t bytes = size_t(36) * 512 * 512 * 2;
    std::unique_ptr<lumoAcquisitionAbstract> here(importAcquisitionInProcess(dir));
    const auto& expected = dynamic_cast<lumoAcquisition&>(*here);
    struct Case
    {
        const char* name;
        bool samplesInPipe; // the child is told to send them through the pipe
        int refusal;        // what a copy fails with (0: none)
        size_t refuseAfter; // once this many bytes are copied
        size_t piece;       // at most this many bytes a copy (0: any)
        bool copied;        // all samples come out of the child's memory
        bool file = false;  // the child reads them into a memory file
    };
    const Case cases[] = {
        { "in a memory file", false, 0, 0, 0, false, true },
        { "copied", false, 0, 0, 0, true },
        { "copied in short pieces", false, 0, 0, 4099, true },
        { "the child sends them through the pipe", true, 0, 0, 0, false },
        { "copy not permitted", false, EPERM, 0, 0, false },
        { "no such call", false, ENOSYS, 0, 0, false },
        { "copy stops part-way", false, EFAULT, bytes / 2, 0, false },
        { "copy stops in the last piece", false, EFAULT, bytes - 4096, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Env> env;
        if (c.samplesInPipe)
            env.reset(new Env{ { "LUMO_DICOM_WORKER_SAMPLES_IN_PIPE", "1" } });
        else if (!c.file)
            env.reset(new Env{ { "LUMO_DICOM_WORKER_NO_SHARED_FILE", "1" } });
        size_t copied = 0;
        std::mutex copying; // the pieces are read on several threads
        lumoDicomWire::setChildMemoryRead([&](pid_t pid, void* to, uint64_t from, size_t n) -> ssize_t {
            std::lock_guard<std::mutex> hold(copying);
            if (c.refusal && copied >= c.refuseAfter) {
                errno = c.refusal;
                return -1;
            }
            if (c.piece)
                n = std::min(n, c.piece);
            if (c.refusal)
                n = std::min(n, c.refuseAfter - copied);
            iovec local{ to, n };
            iovec remote{ reinterpret_cast<void*>(static_cast<uintptr_t>(from)), n };
            const ssize_t done = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
            if (done > 0)
                copied += static_cast<size_t>(done);
            return done;
        });
        const long long before = lumoTest::g_liveBytes.load() + static_cast<long long>(lumoMappedSampleBytes());
        const auto held = [before] {
            return lumoTest::g_liveBytes.load() + static_cast<long long>(lumoMappedSampleBytes()) - before;
        };
        std::unique_ptr<lumoAcquisition> read = importScalar(dir);
        lumoDicomWire::setChildMemoryRead(nullptr);
        ASSERT_TRUE(read);
        EXPECT_EQ(words(*read), words(expected));
        EXPECT_EQ(copied == bytes, c.copied) << copied;
        EXPECT_EQ(lumoMappedSampleBytes() >= bytes, c.file);
        EXPECT_GE(held(), static_cast<long long>(bytes));
        if (c.file) {
            // Nothing was copied, and the samples are the program's own: its
            // writes stay in the record.
            EXPECT_EQ(copied, 0u);
            read->getImageBuffer()[7] = 4321;
            EXPECT_EQ(read->getImageBuffer()[7], 4321);
        }
        // Given back with the record.
        read.reset();
        EXPECT_LT(held(), static_cast<long long>(bytes / 2));
    }
}

TEST(ModelReadingChildLife, AFileOfManyFramesHandsItsSamplesOverInTheMemoryFile)
{
    // The frames of a multi-frame file are read by the child straight from
    // the file into the memory file, several at once, as the files of a
    // classic series are: nothing is copied out of the child, and the
    // samples are those of the classic twin, bit for bit, whatever their
    // format. The volume is large enough to be read in several parts.
    struct Case
    {
        const char* name;
        uint16_t bitsAllocated, bitsStored, pixelRepresentation;
        int low, step; // stored samples: low + (k * 31 + frame * 977) % step
    };
    const Case cases[] = {
        {"signed, below zero", 16, 16, 1, -1024, 4000},
        {"12 bits stored, high bits set", 16, 12, 0, 61440, 4096},
        {"unsigned", 16, 16, 0, 0, 65000},
        {"bytes", 8, 8, 0, 0, 256},
    };
    const int frames = 40, side = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratchDir("child_frames");
        std::vector<DicomImageSpec> specs = makeSeries("CT", frames, side, side);
        for (size_t i = 0; i < specs.size(); ++i) {
            DicomImageSpec& s = specs[i];
            s.bitsAllocated = c.bitsAllocated;
            s.bitsStored = c.bitsStored;
            s.highBit = static_cast<uint16_t>(c.bitsStored - 1);
            s.pixelRepresentation = c.pixelRepresentation;
            s.rescaleIntercept = "-1024";
            s.rescaleSlope = "1";
            for (size_t k = 0; k < s.pixels.size(); ++k)
                s.pixels[k] = static_cast<uint16_t>(c.low + static_cast<int>((k * 31 + i * 977) % c.step));
        }
        // The frames out of slice order.
        std::vector<DicomImageSpec> shuffled;
        for (int f = 0; f < frames; ++f)
            shuffled.push_back(specs[static_cast<size_t>((f * 7) % frames)]);
        writeSeries(dir + "/classic", specs);
        std::filesystem::create_directories(dir + "/frames");
        writeMultiFrame(dir + "/frames/ct.dcm", shuffled);
        std::unique_ptr<lumoAcquisition> classic = importScalar(dir + "/classic");
        ASSERT_TRUE(classic);
        const size_t bytes = size_t(frames) * side * side * (c.bitsAllocated / 8);
        // The file, and the folder that holds it.
        for (const std::string& path : {dir + "/frames/ct.dcm", dir + "/frames"}) {
            SCOPED_TRACE(path);
            size_t copied = 0;
            lumoDicomWire::setChildMemoryRead([&](pid_t pid, void* to, uint64_t from, size_t n) -> ssize_t {
                iovec local{to, n};
                iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(from)), n};
                const ssize_t done = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
                copied += done > 0 ? static_cast<size_t>(done) : 0;
                return done;
            });
            std::unique_ptr<lumoAcquisition> read = importScalar(path);
            lumoDicomWire::setChildMemoryRead(nullptr);
            ASSERT_TRUE(read);
            EXPECT_EQ(copied, 0u);
            EXPECT_GE(lumoMappedSampleBytes(), bytes);
            ASSERT_EQ(read->getImageBufferSize(), classic->getImageBufferSize());
            EXPECT_TRUE(std::equal(read->getImageBuffer(), read->getImageBuffer() + (bytes + 1) / 2,
                                   classic->getImageBuffer()));
            EXPECT_EQ(read->getUmin(), classic->getUmin());
            EXPECT_EQ(read->getUmax(), classic->getUmax());
            EXPECT_EQ(read->getRescaleIntercept(), classic->getRescaleIntercept());
            EXPECT_EQ(read->getNegativeIntensityShift(), classic->getNegativeIntensityShift());
        }
    }
}

TEST(ModelReadingChildLife, TheChildTellsTheVolumesShapeOnceItKnowsIt)
{
    // Columns, rows, slices and bytes a sample, once an import, for a
    // classic series, a file of many frames, and samples through the pipe.
    struct Case
    {
        const char* name;
        uint16_t bitsAllocated;
        bool multiFrame, pipe;
    };
    const Case cases[] = {
        {"16-bit series", 16, false, false},
        {"8-bit series", 8, false, false},
        {"file of many frames", 16, true, false},
        {"series through the pipe", 16, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = scratchDir("child_shape");
        std::vector<DicomImageSpec> specs = makeSeries("CT", 5, 16, 24); // 16 rows of 24
        for (DicomImageSpec& s : specs) {
            s.bitsAllocated = s.bitsStored = c.bitsAllocated;
            s.highBit = static_cast<uint16_t>(c.bitsAllocated - 1);
        }
        if (c.multiFrame)
            writeMultiFrame(dir + "/ct.dcm", specs);
        else
            writeSeries(dir, specs);
        std::unique_ptr<Env> env;
        if (c.pipe)
            env.reset(new Env{{"LUMO_DICOM_WORKER_NO_SHARED_FILE", "1"}});
        std::vector<lumoVolumeShape> told;
        setDicomVolumeShapeHook([&told](const lumoVolumeShape& shape) { told.push_back(shape); });
        std::unique_ptr<lumoAcquisition> read = importScalar(dir);
        setDicomVolumeShapeHook(nullptr);
        ASSERT_TRUE(read);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].columns, 24u);
        EXPECT_EQ(told[0].rows, 16u);
        EXPECT_EQ(told[0].slices, 5u);
        EXPECT_EQ(told[0].bytesPerSample, c.bitsAllocated / 8u);
    }
}

TEST(ModelReadingChildLife, AChildThatDiesInTheMiddleOfTheVolumeLeavesNoRecord)
{
    // The child dies while it decodes the volume, or while the program
    // copies it out of the child's memory: the import names the file, and
    // none of the volume stays here.
    const std::string dir = scratchDir("child_mid_volume");
    writeSeries(dir, makeSeries("CT", 6, 64, 64));
    const size_t bytes = 6 * 64 * 64 * 2;
    for (const bool file : { true, false }) {
        SCOPED_TRACE(file ? "while it decodes into a memory file" : "while it decodes");
        std::unique_ptr<Env> own;
        if (!file)
            own.reset(new Env{ { "LUMO_DICOM_WORKER_NO_SHARED_FILE", "1" } });
        const Env env{ { "LUMO_DICOM_WORKER_HANG", "img0003.dcm" }, { "LUMO_DICOM_WORKER_SILENCE", "60" } };
        const auto start = Clock::now();
        bool killed = false;
        const long long before = lumoTest::g_liveBytes.load();
        long long held = 0; // the most held here while the child still read
        setDicomWaitHook([&] {
            if (killed)
                return;
            held = std::max(held, file ? static_cast<long long>(memoryFilesHeld() * bytes)
                                       : lumoTest::g_liveBytes.load() - before);
            // Killed once the record's memory is held here (or, failing
            // that, after a while).
            if (held >= static_cast<long long>(bytes) || Clock::now() - start > std::chrono::seconds(5))
                killed = killPausingChildren(start, std::chrono::milliseconds(100));
        });
        const std::string error = importError(dir);
        setDicomWaitHook(nullptr);
        EXPECT_TRUE(killed);
        // The record's memory was made ready (or the memory file the child
        // reads into handed over) as soon as the child knew the volume's
        // size, and goes with the child.
        EXPECT_GE(held, static_cast<long long>(bytes));
        EXPECT_NE(error.find("The reader stopped on img0003.dcm: it crashed."), std::string::npos) << error;
        EXPECT_LT(lumoTest::g_liveBytes.load() - before, static_cast<long long>(bytes / 2));
        EXPECT_EQ(memoryFilesHeld(), 0u);
        EXPECT_EQ(lumoMappedSampleBytes(), 0u);
    }
    {
        SCOPED_TRACE("while its volume is copied");
        const Env own{ { "LUMO_DICOM_WORKER_NO_SHARED_FILE", "1" } };
        bool killed = false;
        lumoDicomWire::setChildMemoryRead([&](pid_t pid, void* to, uint64_t from, size_t n) -> ssize_t {
            if (!killed) {
                // Half of it first, then the child is gone.
                killed = true;
                iovec local{ to, n / 2 };
                iovec remote{ reinterpret_cast<void*>(static_cast<uintptr_t>(from)), n / 2 };
                const ssize_t done = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
                ::kill(pid, SIGKILL);
                siginfo_t info{};
                ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
                return done;
            }
            iovec local{ to, n };
            iovec remote{ reinterpret_cast<void*>(static_cast<uintptr_t>(from)), n };
            return ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
        });
        const long long before = lumoTest::g_liveBytes.load();
        const std::string error = importError(dir);
        lumoDicomWire::setChildMemoryRead(nullptr);
        EXPECT_TRUE(killed);
        EXPECT_EQ(error, "lumoDicomReader::importDicomImage -> The reader stopped on child_mid_volume: it crashed.");
        EXPECT_LT(lumoTest::g_liveBytes.load() - before, static_cast<long long>(bytes / 2));
    }
    // No child is left behind, and the next import reads the volume.
    for (pid_t child : childrenOf(::getpid()))
        EXPECT_NE(stateOf(child), 'Z');
    std::unique_ptr<lumoAcquisition> read = importScalar(dir);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getDimensions(2), 6);
}

namespace {

// What the allocator of a child forked from here refuses; 0: nothing.
std::atomic<std::size_t> g_refuseInForks{0};

void armForks()
{
    lumoTest::g_refuseFrom = g_refuseInForks.load();
}

} // namespace

TEST(ModelReadingChildLife, AVolumeNoMemoryCanBeHadForEndsTheImportSayingHowMuchItNeeds)
{
    // 6 x 80 x 64 samples: 60 KB. Either the child cannot have them (a fork
    // of this program, whose allocator refuses), or the program cannot, to
    // copy them out of the child or to read them from the pipe.
    const std::string dir = scratchDir("child_no_memory");
    writeSeries(dir, makeSeries("CT", 6, 80, 64));
    const std::size_t bytes = 6 * 80 * 64 * 2;
    static const int registered = ::pthread_atfork(nullptr, nullptr, armForks);
    ASSERT_EQ(registered, 0);
    struct Case
    {
        const char* name;
        bool inChild;
        bool samplesInPipe;
    };
    // The child's own memory, as for a volume too large for a memory file.
    const Env own{ { "LUMO_DICOM_WORKER_NO_SHARED_FILE", "1" } };
    for (const Case& c : { Case{ "in the child", true, false }, Case{ "in the program, to copy", false, false },
                           Case{ "in the program, from the pipe", false, true } }) {
        SCOPED_TRACE(c.name);
        const bool inChild = c.inChild;
        std::unique_ptr<Env> pipe;
        if (c.samplesInPipe)
            pipe.reset(new Env{ { "LUMO_DICOM_WORKER_SAMPLES_IN_PIPE", "1" } });
        std::unique_ptr<Env> fork;
        if (inChild) {
            fork.reset(new Env{{"LUMO_DICOM_WORKER", "/nonexistent/lumo-dicom-worker"}});
            g_refuseInForks = bytes;
        } else {
            lumoTest::g_refuseFrom = bytes;
        }
        const std::string error = importError(dir);
        const bool refused = inChild || lumoTest::g_refuseFrom.load() == 0;
        g_refuseInForks = 0;
        lumoTest::g_refuseFrom = 0;
        EXPECT_TRUE(refused);
        EXPECT_EQ(error, std::string(inChild ? "lumoDicomProcessor::processDirectory -> "
                                             : "lumoDicomReader::importDicomImage -> ") +
                             "There is not enough memory to open this volume: it needs 60 KB.");
        // No child is left behind, and with the memory the volume is read.
        for (pid_t child : childrenOf(::getpid()))
            EXPECT_NE(stateOf(child), 'Z');
        std::unique_ptr<lumoAcquisition> read = importScalar(dir);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->getDimensions(2), 6);
    }
}
