// Import of a 512 x 512 x 300 CT series against a plain GDCM read loop of
// the same files; prints the time ratios (the import as the program runs it,
// in a reading child process, and in this process) and the peak memory.
// dcm2niix is not installed on the build machines: no figure against it.
#include "model/lumoAcquisition.h"
#include "model/lumoDicomChild.h"
#include "model/lumoDicomReader.h"
#include "tests/fixtures/DicomFixtureBuilder.h"

#include <gdcmDirectory.h>
#include <gdcmImageReader.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

const int kRows = 512, kCols = 512, kSlices = 300;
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

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void writeSeriesFolder(const std::string& dir)
{
    // One slice at a time, so that writing costs little memory.
    for (int i = 0; i < kSlices; ++i) {
        fixtures::DicomImageSpec s;
        s.modality = "CT";
        s.rows = kRows;
        s.cols = kCols;
        s.pixelRepresentation = 1;
        s.rescaleIntercept = "-1024";
        s.rescaleSlope = "1";
        const double z = 1.25 * i;
        s.position = std::array<double, 3>{ -128, -128, z };
        s.instanceNumber = i + 1;
        s.sliceLocation = z;
        s.pixels.resize(size_t(kRows) * kCols);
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

} // namespace

// Optional arguments: a folder to write the series into and keep (written
// only when it does not exist yet), then the pause before each import in
// milliseconds (default and least 300, time enough for the waiting child to
// start).
int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const bool keep = argc > 1;
    if (argc > 2)
        g_pauseMs = std::max(300, std::atoi(argv[2]));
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
    std::cout.flush();
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
    std::ostringstream sink;
    std::streambuf* out = std::cout.rdbuf(sink.rdbuf());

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
    // Apart: its many small fresh pages slow the large-page faults of the
    // import that follows it.
    for (int run = 0; run < runs; ++run)
        plainVolumes.push_back(plainLoopIntoVolume(files));
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto lowest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const double plain = median(plains), plainVolume = median(plainVolumes), imported = median(importeds),
                 cold = median(colds), here = median(heres);
    const long peak = peakKiB();
    std::cout.rdbuf(out);
    ::dup2(saved, 1);
    ::close(saved);
    const double sliceBytes = double(kRows) * kCols * 2;

    std::cout << "Medians of " << runs << " runs (lowest in brackets), " << g_pauseMs
              << " ms pause before each import" << std::endl;
    std::cout << "plain GDCM loop:   " << plain << " s (" << lowest(plains) << ")" << std::endl;
    std::cout << "importAcquisition: " << imported << " s (" << lowest(importeds)
              << "), reading child started ahead" << std::endl;
    std::cout << "importAcquisition, child started for it: " << cold << " s (" << lowest(colds) << ")" << std::endl;
    std::cout << "plain GDCM loop into one fresh volume buffer: " << plainVolume << " s (" << lowest(plainVolumes)
              << ")" << std::endl;
    std::cout << "import in this process (no child): " << here << " s (" << lowest(heres) << ")" << std::endl;
    std::cout << "ratio:             " << imported / plain << " (aim <= 1.2)" << std::endl;
    std::cout << "ratio, child started for it: " << cold / plain << std::endl;
    std::cout << "ratio in this process: " << here / plain << std::endl;
    std::cout << "cost of the reading child: " << imported - here << " s" << std::endl;
    std::cout << "ratio to the loop into a volume: " << imported / plainVolume << std::endl;
    std::cout << "volume bytes:      " << volumeBytes << std::endl;
    std::cout << "peak RSS:          " << peak * 1024.0 << " bytes (" << peak * 1024.0 / volumeBytes
              << " x volume; before the runs " << baseKiB * 1024.0 << ")" << std::endl;
    std::cout << "peak above start:  " << (peak - baseKiB) * 1024.0 / volumeBytes
              << " x volume (aim <= 2 x volume + one slice = " << (2.0 * volumeBytes + sliceBytes) / volumeBytes
              << ")" << std::endl;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::cout << "peak RSS of a reading child: " << children.ru_maxrss * 1024.0 << " bytes" << std::endl;
    std::cout << "dcm2niix: not installed here, no figure" << std::endl;
    if (!keep)
        fs::remove_all(dir);
    return 0;
}
