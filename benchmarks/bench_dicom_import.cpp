// Import of a 512 x 512 x 300 (or other slice count) CT series: in this process, through a reading
// child started for it and through the child started ahead (the program's
// path), against a plain GDCM loop decoding into one fresh volume and
// against dcm2niix converting the same series (when it is installed);
// prints medians, the ratios and the peak memory.
#include "benchProcess.h"
#include "benchSeries.h"
#include "model/lumoAcquisition.h"
#include "model/lumoDicomChild.h"
#include "model/lumoDicomReader.h"
#include "samples/DicomFixtureBuilder.h"
#include "utilities/lumoLargePages.h"

#include <gdcmDirectory.h>
#include <gdcmImageReader.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kRows = 512, kCols = 512;
int kSlices = 300;
// Pause before each import, as a user takes between two: memory freed
// meanwhile may go back to the host of a virtual machine, and the next
// import then pays its first touches again.
int g_pauseMs = 300;

long peakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The largest peak resident size of this process's running children.
long liveChildrenPeakKiB()
{
    long peak = 0;
    for (const std::string& pid : lumoTest::childPids())
        peak = std::max(peak, lumoTest::statusKiB(pid, "VmHWM:"));
    return peak;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void writeSeriesFolder(const std::string& dir)
{
    // One slice at a time, so that writing costs little memory.
    for (int i = 0; i < kSlices; ++i) {
        fixtures::DicomImageSpec s = benchCTSlice(i, kRows, kCols, 1.25 * i);
        for (size_t p = 0; p < s.pixels.size(); ++p)
            s.pixels[p] = static_cast<uint16_t>(static_cast<int16_t>(int((p * 7 + i * 13) % 3000) - 1024));
        char name[32];
        std::snprintf(name, sizeof name, "ct%04d.dcm", (i * 7919) % kSlices); // names not in slice order
        fixtures::writeSeries(dir, { s }, { name });
    }
}

double plainLoop(const std::vector<std::string>& files)
{
    const auto t0 = std::chrono::steady_clock::now();
    size_t total = 0;
    std::vector<char> buffer;
    for (const std::string& f : files) {
        gdcm::ImageReader r;
        r.SetFileName(f.c_str());
        if (!r.Read()) {
            std::cerr << "plain loop: cannot read " << f << std::endl;
            std::exit(1);
        }
        buffer.resize(r.GetImage().GetBufferLength());
        r.GetImage().GetBuffer(buffer.data());
        total += buffer.size();
    }
    const double t = seconds(std::chrono::steady_clock::now() - t0);
    if (total != size_t(kRows) * kCols * 2 * kSlices)
        std::cerr << "plain loop: unexpected byte count " << total << std::endl;
    return t;
}

// The same loop decoding into one fresh volume-sized buffer, as an import must.
double plainLoopIntoVolume(const std::vector<std::string>& files)
{
    const auto t0 = std::chrono::steady_clock::now();
    const size_t slice = size_t(kRows) * kCols * 2;
    std::unique_ptr<char[]> volume(new char[slice * files.size()]);
    size_t at = 0;
    for (const std::string& f : files) {
        gdcm::ImageReader r;
        r.SetFileName(f.c_str());
        if (!r.Read() || r.GetImage().GetBufferLength() != slice) {
            std::cerr << "plain loop: cannot read " << f << std::endl;
            std::exit(1);
        }
        r.GetImage().GetBuffer(volume.get() + at);
        at += slice;
    }
    return seconds(std::chrono::steady_clock::now() - t0);
}

// `mode`: 0 in this process, 1 through a reading child started ahead (as
// the program keeps one while the user chooses), 2 through a child started
// for this import.
double importOnce(const std::string& dir, size_t& volumeBytes, int mode)
{
    if (mode == 1) {
        prepareDicomWorker();
    } else if (mode == 2) {
        // A child started in other surroundings is not used.
        static int cold = 0;
        ::setenv("LUMO_BENCH_COLD_START", std::to_string(++cold).c_str(), 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(g_pauseMs));
    const auto t0 = std::chrono::steady_clock::now();
    lumoAcquisitionAbstract* record = mode == 0 ? importAcquisitionInProcess(dir) : importAcquisition(dir);
    const double t = seconds(std::chrono::steady_clock::now() - t0);
    auto* a = dynamic_cast<lumoAcquisition*>(record);
    volumeBytes = a ? size_t(a->getImageBufferSize()) : 0;
    if (!a || a->getDimensions(2) != kSlices)
        std::cerr << "import: unexpected record" << std::endl;
    delete record;
    return t;
}

// One conversion of the folder by dcm2niix into `out` (uncompressed NIfTI,
// no sidecar); a negative time when it cannot run.
double dcm2niixOnce(const std::string& dir, const std::string& out)
{
    namespace fs = std::filesystem;
    fs::remove_all(out);
    fs::create_directories(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(g_pauseMs));
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("dcm2niix", "dcm2niix", "-z", "n", "-b", "n", "-f", "series", "-o", out.c_str(), dir.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    const double t = seconds(std::chrono::steady_clock::now() - t0);
    fs::remove_all(out);
    return t;
}

} // namespace

// Optional arguments: a folder to write the series into and keep (written
// only when it does not exist yet), then the pause before each import in
// milliseconds (default and least 300, time enough for the waiting child to
// start), then the number of slices (default 300).
int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const bool keep = argc > 1;
    if (argc > 2)
        g_pauseMs = std::max(300, std::atoi(argv[2]));
    if (argc > 3)
        kSlices = std::max(2, std::atoi(argv[3]));
    const std::string dir =
        keep ? std::string(argv[1])
             : (fs::temp_directory_path() / ("lumo_bench_dicom_" + std::to_string(getpid()))).string();
    if (!keep || !fs::exists(dir)) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::cout << "Writing " << kSlices << " slices of " << kCols << " x " << kRows << " into " << dir << std::endl;
        writeSeriesFolder(dir);
    }

    gdcm::Directory listing;
    listing.Load(dir, true);
    std::vector<std::string> files = listing.GetFilenames();
    std::sort(files.begin(), files.end());

    // The import's listing goes nowhere, from this process and the child;
    // the figures go to the saved standard output.
    benchQuietOutput quiet;

    const long baseKiB = peakKiB();
    // Medians of a few runs: first touches of fresh memory make single
    // runs on a virtual machine vary by a factor of two or more.
    const int runs = 8;
    std::vector<double> plains, plainVolumes, importeds, colds, heres;
    size_t volumeBytes = 0;
    for (int run = 0; run < runs; ++run) {
        plains.push_back(plainLoop(files));
        // Both orders: an import runs slower right after some others (the
        // memory they freed), whichever way it reads.
        if (run % 2) {
            colds.push_back(importOnce(dir, volumeBytes, 2));
            importeds.push_back(importOnce(dir, volumeBytes, 1));
        } else {
            importeds.push_back(importOnce(dir, volumeBytes, 1));
            colds.push_back(importOnce(dir, volumeBytes, 2));
        }
        heres.push_back(importOnce(dir, volumeBytes, 0));
    }
    // The reading children's peaks, before dcm2niix runs as a child too:
    // those that ended, and the one that waits for the next import.
    rusage ended{};
    getrusage(RUSAGE_CHILDREN, &ended);
    const long childPeakKiB = std::max<long>(ended.ru_maxrss, liveChildrenPeakKiB());
    // Apart: its many small fresh pages slow the large-page faults of the
    // import that follows it.
    for (int run = 0; run < runs; ++run)
        plainVolumes.push_back(plainLoopIntoVolume(files));
    std::vector<double> converts;
    const std::string niftiDir = dir + ".nii";
    for (int run = 0; run < runs; ++run) {
        const double t = dcm2niixOnce(dir, niftiDir);
        if (t < 0.0) {
            converts.clear();
            break;
        }
        converts.push_back(t);
    }
    std::filesystem::remove_all(niftiDir);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto lowest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const double plain = median(plains), plainVolume = median(plainVolumes), imported = median(importeds),
                 cold = median(colds), here = median(heres);
    const long peak = peakKiB();
    quiet.restore();
    const double sliceBytes = double(kRows) * kCols * 2;

    auto row = [&](const char* name, const std::vector<double>& v) {
        std::cout << name << median(v) << " s (" << lowest(v) << ")" << std::endl;
    };
    std::cout << "Medians of " << runs << " runs (lowest in brackets), " << g_pauseMs
              << " ms pause before each import" << std::endl;
    // The record in this process asks for large pages, and so does the
    // child's memory file: which of them gets them is the system's choice.
    auto setting = [](const char* name) {
        const std::string word = lumoLargePageSetting(name);
        return word.empty() ? std::string("unknown") : word;
    };
    std::cout << "large pages: anonymous memory " << setting("enabled") << ", memory files "
              << setting("shmem_enabled") << std::endl;
    row("import in this process (no child):              ", heres);
    row("plain loop decoding into one fresh volume:      ", plainVolumes);
    row("importAcquisition, child started for it:        ", colds);
    row("importAcquisition, child started ahead (program): ", importeds);
    if (converts.empty())
        std::cout << "dcm2niix: not installed here (Debian package dcm2niix), no figure" << std::endl;
    else
        row("dcm2niix on the same series:                    ", converts);
    std::cout << "plain GDCM loop (no volume):                    " << plain << " s (" << lowest(plains) << ")"
              << std::endl;
    std::cout << "program's path / in this process: " << imported / here << " (aim <= 1.3)" << std::endl;
    std::cout << "child started for it / in this process: " << cold / here << std::endl;
    if (!converts.empty())
        std::cout << "program's path / dcm2niix: " << imported / median(converts) << " (aim <= 1)" << std::endl;
    std::cout << "in this process / plain loop into a volume: " << here / plainVolume << std::endl;
    std::cout << "volume bytes:      " << volumeBytes << std::endl;
    std::cout << "peak RSS:          " << peak * 1024.0 << " bytes (" << peak * 1024.0 / volumeBytes
              << " x volume; before the runs " << baseKiB * 1024.0 << ")" << std::endl;
    std::cout << "peak above start:  " << (peak - baseKiB) * 1024.0 / volumeBytes
              << " x volume (aim <= 2 x volume + one slice = " << (2.0 * volumeBytes + sliceBytes) / volumeBytes
              << ")" << std::endl;
    std::cout << "peak RSS of a reading child: " << childPeakKiB * 1024.0 << " bytes (" << childPeakKiB * 1024.0 / volumeBytes
              << " x volume)" << std::endl;
    if (!keep)
        fs::remove_all(dir);
    return 0;
}
