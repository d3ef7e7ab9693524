// Open Image to the first frames on the screen, the way a user opens a study: a
// synthetic 512 x 512 CT series (int16 with a Hounsfield rescale) is chosen
// with "Open Directory..." in the main window (shown at its default size),
// its row in the pre-processing dialog, then "Open Image" is clicked; the
// time runs from the click to the swap of the last of the four views'
// first frames (3D and the three slices), the picture on the screen: the
// import through the reading child started ahead (the volume decoded into
// a memory file the program then maps as the record's samples), the
// equalisation table, the tab (its page made ahead while the window waited)
// and its views, the volume's upload slab by slab through the table and the
// first frames. Prints that time, the page faults of the program and the
// reading child meanwhile, the peak of their resident memory together and
// what stays resident afterwards, against the volume's bytes.
//
// Usage: bench_open [--slices N] [--multi-frame] [--keep DIR] [--save DIR]
//   --slices N     one series of N slices (default: 300, then 800)
//   --multi-frame  the series as one enhanced CT file of N frames, the twin
//                  of the classic series of N files
//   --keep DIR     write the series into DIR/ctN (DIR/ctN-frames) and keep
//                  them for later runs
//   --save DIR     save the first 3D frame as DIR/open_N.png and the 2D
//                  views' as DIR/open_N_axial.png, open_N_sagittal.png,
//                  open_N_coronal.png
// Each size runs in a fresh process (first touches of fresh memory weigh
// much here). Run under X (Xvfb with llvmpipe works).
#include "benchProcess.h"
#include "benchSeries.h"
#include "model/lumoAcquisition.h"
#include "renderer/lumoOpenGL.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "renderer/widgets/lumoViewOrder.h"
#include "samples/DicomFixtureBuilder.h"
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"
#include "utilities/lumoLargePages.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char **environ;

namespace {

const int kRows = 512, kCols = 512;

double mib(long kib) { return kib / 1024.0; }

// Body of water with a bone ring and a table, air around it; noise of a few
// HU everywhere, as a scanner gives.
fixtures::DicomImageSpec ctSlice(int i)
{
    fixtures::DicomImageSpec s = benchCTSlice(i, kRows, kCols, 0.625 * i);
    s.pixelSpacing = std::array<double, 2>{0.5, 0.5};
    unsigned noise = 12345u + 7919u * static_cast<unsigned>(i);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kCols; ++x) {
            const double u = (x - 256.0) / 200.0, v = (y - 240.0) / 160.0;
            const double r = std::sqrt(u * u + v * v);
            int hu = -1000;
            if (r < 0.85)
                hu = 40;
            else if (r < 0.95)
                hu = 900;
            else if (r < 1.0)
                hu = 0;
            if (y > 430 && y < 445)
                hu = 200; // the table
            noise = noise * 1664525u + 1013904223u;
            hu += static_cast<int>((noise >> 24) % 21) - 10;
            s.pixels[size_t(y) * kCols + x] = static_cast<uint16_t>(static_cast<int16_t>(hu + 1024));
        }
    return s;
}

// The series as files of one slice each, named out of slice order, or
// (`multiFrame`) as one enhanced CT file of as many frames, its twin.
void writeSeries(const std::string &dir, int slices, bool multiFrame)
{
    if (multiFrame) {
        std::vector<fixtures::DicomImageSpec> frames;
        for (int i = 0; i < slices; ++i)
            frames.push_back(ctSlice(i));
        fixtures::writeMultiFrame(dir + "/ct.dcm", frames);
        return;
    }
    for (int i = 0; i < slices; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "ct%04d.dcm", (i * 7919) % slices);
        fixtures::writeSeries(dir, {ctSlice(i)}, {name});
    }
}

// Resident memory of the program and of its reading children, sampled on a
// thread: the largest sum seen. Pages of the volume that both map at once
// (the record handed over) are counted once.
class MemoryWatch
{
public:
    MemoryWatch()
        : m_thread([this] {
              while (!m_stop) {
                  long shared = 0, sum = 0, own = 0;
                  const long program = lumoTest::statusKiB("self", "VmRSS:");
                  const long programShared = std::max(lumoTest::statusKiB("self", "RssShmem:"), 0L);
                  sum = program;
                  for (const std::string &pid : lumoTest::childPids()) {
                      sum += std::max(lumoTest::statusKiB(pid, "VmRSS:"), 0L);
                      shared = std::max(shared,
                                        std::min(programShared, std::max(lumoTest::statusKiB(pid, "RssShmem:"), 0L)));
                  }
                  own = sum - shared;
                  m_peak = std::max(m_peak.load(), own);
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {}
    ~MemoryWatch() { stop(); }
    long stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_peak;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_peak{0};
    std::thread m_thread;
};

// Minor and major page faults of a process so far.
long pageFaults(const std::string &pid)
{
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string f;
    long minor = 0, major = 0;
    for (int i = 0; fields >> f; ++i) {
        if (i == 7)
            minor = std::atol(f.c_str());
        if (i == 9) {
            major = std::atol(f.c_str());
            break;
        }
    }
    return minor + major;
}

long faultsOfAll()
{
    long sum = pageFaults("self");
    for (const std::string &pid : lumoTest::childPids())
        sum += pageFaults(pid);
    return sum;
}

void processEventsFor(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Tells when the four views of the new tab have each swapped their first
// frame to the screen, and when the last did; set on the application, so
// that views shown inside the click count too.
class FramesShown : public QObject
{
public:
    explicit FramesShown(QMainWindowLumo *window) : m_window(window) {}
    bool seen = false;
    std::chrono::steady_clock::time_point ended;
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // A view shows before it draws.
        auto *view = qobject_cast<QWidgetOpenGL *>(object);
        if (view != nullptr && event->type() == QEvent::Show && !m_watched.contains(view)) {
            m_watched.insert(view);
            connect(view, &QWidgetOpenGL::frameShown, this, &FramesShown::shown);
        }
        return false;
    }

private:
    void shown()
    {
        if (seen)
            return;
        const lumoDatasetTabs &tabs = m_window->datasetTabs();
        const QWidgetOpenGL *views[] = {tabs.volumeViews3D().value(0), tabs.volumeViews2D(LUMO_FOCUS_AXIAL).value(0),
                                        tabs.volumeViews2D(LUMO_FOCUS_SAGITTAL).value(0),
                                        tabs.volumeViews2D(LUMO_FOCUS_CORONAL).value(0)};
        for (const QWidgetOpenGL *view : views)
            if (view == nullptr || view->framesShown() == 0)
                return;
        seen = true;
        ended = std::chrono::steady_clock::now();
    }

    QMainWindowLumo *m_window;
    QSet<QObject *> m_watched;
};

// One size, in this (fresh) process: the series is in `dir`. The road of a
// user: the main window at its default size, "Open Directory..." with the
// folder, the pre-processing dialog's row and its "Open Image" button, timed
// to the last of the four views' first frames on the screen.
int measure(const std::string &dir, int slices, const std::string &save)
{
    int argc = 1;
    char name[] = "bench_open";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    // The program's progress lines go nowhere; the figures to the saved output
    // (before the child starts: it serves only the surroundings it started in).
    benchQuietOutput quiet;

    auto *window = new QMainWindowLumo();
    window->show();
    // The window settles and its reading child waits, as while the user
    // picks the folder.
    processEventsFor(1000);

    QDialogGDCMPreProcessFiles *dialog = window->findChild<QDialogGDCMPreProcessFiles *>();
    {
        lumoDialogScript script;
        script.then(lumoDialogRequest::ExistingDirectory, lumoDialogReply::acceptText(QString::fromStdString(dir)));
        window->findChild<QAction *>("actionOpen_Files")->trigger();
    }
    auto *table = dialog ? dialog->findChild<QTableWidget *>("m_tableWidgetData") : nullptr;
    auto *open = dialog ? dialog->findChild<QPushButton *>("m_pushButtonOpenImage") : nullptr;
    if (!table || !open || table->rowCount() < 1) {
        quiet.restore();
        std::cout << "the folder was not listed" << std::endl;
        return 1;
    }
    processEventsFor(300);
    emit table->clicked(table->model()->index(0, 0));
    processEventsFor(500);

    const long startRss = lumoTest::statusKiB("self", "VmRSS:");
    long startChildRss = 0;
    for (const std::string &pid : lumoTest::childPids())
        startChildRss += std::max(lumoTest::statusKiB(pid, "VmRSS:"), 0L);
    const long startFaults = faultsOfAll();
    FramesShown painted(window);
    app.installEventFilter(&painted);
    MemoryWatch watch;
    const auto t0 = std::chrono::steady_clock::now();
    open->click();
    const double clickSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    QWidgetOpenGL3D *view = window->datasetTabs().volumeViews3D().value(0);
    while (view && !painted.seen && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(300))
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds =
        std::chrono::duration<double>((painted.seen ? painted.ended : std::chrono::steady_clock::now()) - t0).count();
    const long faults = faultsOfAll() - startFaults;
    const long peak = watch.stop();
    app.removeEventFilter(&painted);
    processEventsFor(1000);
    const long afterRss = lumoTest::statusKiB("self", "VmRSS:");
    long afterChildRss = 0;
    for (const std::string &pid : lumoTest::childPids())
        afterChildRss += std::max(lumoTest::statusKiB(pid, "VmRSS:"), 0L);
    lumoAcquisition *volume = lumoDataManager::getInstance()->getScalarAcquisition(0);
    const bool failed = !view || !painted.seen || !volume || volume->getDimensions(2) != slices;
    QImage frame;
    std::vector<std::pair<std::string, QImage>> frames2D;
    if (!failed && !save.empty()) {
        frame = view->grabFreshFrame();
        const std::pair<int, const char *> views2D[3] = {
            {LUMO_FOCUS_AXIAL, "axial"}, {LUMO_FOCUS_SAGITTAL, "sagittal"}, {LUMO_FOCUS_CORONAL, "coronal"}};
        for (const auto &v : views2D)
            if (QWidgetOpenGL2D *view2D = window->datasetTabs().volumeViews2D(v.first).value(0))
                frames2D.emplace_back(v.second, view2D->grabFreshFrame());
    }
    const std::string renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));

    quiet.restore();
    if (failed) {
        std::cout << "the open failed (see the error output)" << std::endl;
        return 1;
    }
    const double volumeMiB = volume->getImageBufferSize() / 1048576.0;
    const auto files = std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
    std::printf("\n%d slices of %d x %d in %ld file%s (%.0f MiB of samples), 3D view %d x %d, %s\n", slices, kCols,
                kRows, static_cast<long>(files), files == 1 ? "" : "s", volumeMiB, view->width(), view->height(),
                renderer.c_str());
    std::printf("at start: program %.0f MiB resident, waiting child %.0f MiB\n", mib(startRss), mib(startChildRss));
    std::printf("Open Image -> first frames on screen: %.3f s (the click's own work %.3f s, then the frames)\n", seconds,
                clickSeconds);
    std::printf("page faults of program and child: %ld (%.2f x the volume's pages)\n", faults,
                faults * 4096.0 / (volumeMiB * 1048576.0));
    std::printf("peak of program and child together: %.0f MiB (%.2f x the volume above the start)\n", mib(peak),
                (mib(peak) - mib(startRss) - mib(startChildRss)) / volumeMiB);
    std::printf("resident after: program %.0f MiB (%.2f x the volume above the start), idle child %.0f MiB\n",
                mib(afterRss), (mib(afterRss) - mib(startRss)) / volumeMiB, mib(afterChildRss));
    if (!save.empty()) {
        const std::string file = save + "/open_" + std::to_string(slices) + ".png";
        std::printf("first 3D frame saved: %s\n", frame.save(QString::fromStdString(file)) ? file.c_str() : "failed");
        for (const auto &f : frames2D) {
            const std::string name = save + "/open_" + std::to_string(slices) + "_" + f.first + ".png";
            std::printf("2D frame saved: %s\n", f.second.save(QString::fromStdString(name)) ? name.c_str() : "failed");
        }
    }
    std::fflush(stdout);
    // The window and its records stay to the end of the process.
    ::_exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    // As the program starts (its measuring processes inherit it).
    lumoRestartWithLargePageAllocator(argv);
    namespace fs = std::filesystem;
    std::vector<int> sizes;
    std::string keep, measureDir;
    std::string save;
    bool multiFrame = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--slices" && i + 1 < argc)
            sizes.push_back(std::max(2, std::atoi(argv[++i])));
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else if (a == "--save" && i + 1 < argc)
            save = argv[++i];
        else if (a == "--multi-frame")
            multiFrame = true;
        else if (a == "--measure" && i + 1 < argc)
            measureDir = argv[++i]; // internal: one size in this process
        else {
            std::cerr << "usage: bench_open [--slices N] [--multi-frame] [--keep DIR] [--save DIR]\n";
            return 2;
        }
    }
    if (!measureDir.empty())
        return measure(measureDir, sizes.empty() ? 300 : sizes.front(), save);
    if (sizes.empty())
        sizes = {300, 800};

    const std::string root =
        keep.empty() ? (fs::temp_directory_path() / ("lumo_bench_open_" + std::to_string(getpid()))).string()
                     : keep;
    int rc = 0;
    for (int slices : sizes) {
        const std::string dir = root + "/ct" + std::to_string(slices) + (multiFrame ? "-frames" : "");
        if (keep.empty() || !fs::exists(dir)) {
            fs::remove_all(dir);
            fs::create_directories(dir);
            std::cout << "Writing " << slices << " slices of " << kCols << " x " << kRows
                      << (multiFrame ? " as the frames of one file" : "") << " into " << dir << std::endl;
            writeSeries(dir, slices, multiFrame);
        }
        // A fresh process for the measure.
        std::vector<std::string> args{argv[0], "--measure", dir, "--slices", std::to_string(slices)};
        if (!save.empty()) {
            args.push_back("--save");
            args.push_back(save);
        }
        std::vector<char *> cargs;
        for (std::string &s : args)
            cargs.push_back(&s[0]);
        cargs.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, cargs.data(), environ) != 0) {
            std::cerr << "cannot start the measuring process\n";
            return 1;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            rc = 1;
    }
    if (keep.empty())
        fs::remove_all(root);
    return rc;
}
