// Large input that the readers accept, loaded the way a user loads it, each
// case in a fresh process under X (e.g. xvfb-run -a -s "-screen 0 2560x1600x24"):
//   - transfer-function files of 8000 and 65536 points per block through the
//     dialog's Load, with the editor's first paint;
//   - 32767 markers (a set's limit) through the marker dialog's "Load file",
//     the four views' first frame, then "Remove all";
//   - a marker file whose label is as long as a line may be, and a 5 MB label
//     typed into "Edit Label": the time and the marker dialog's width.
// Prints seconds and the resident memory added (and given back).
//
//   bench_large_input [FOLDER]   (the files are written there, and removed)
#include "QMarker/ui/QDialogMarker.h"
#include "QMarker/ui/lumoMarkerSet2D.h"
#include "QMarker/ui/lumoMarkerSet3D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/DicomFixtureBuilder.h"
#include "ui/GradientEditor.h"
#include "ui/ShadeWidget.h"
#include "ui/QDialogTF.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
typedef lumoDialogRequest R;
typedef lumoDialogReply A;

// Returns the number on the first status line that starts with key, which should include the
// colon. strtol skips the blanks after it and stops at the unit, so "VmRSS:   2048 kB" gives 2048.
// The result is -1 when no line matches or the file cannot be read.
long statusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0)
            return std::strtol(line.c_str() + n, nullptr, 10);
    return -1;
}

double megabytes(long kib) { return kib / 1024.0; }

// Runs at least one turn even for 0 milliseconds, since the time is tested after the turn. The
// short sleep keeps the wait from taking a whole core.
void processEvents(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    } while (timer.elapsed() < milliseconds);
}

// Starts when it is constructed and is never stopped or reset, so successive readings of one Clock
// are cumulative; a separate stretch of work needs a new Clock.
class Clock
{
public:
    double seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// A 16^3 CT ball written to folder.
std::string writeVolume(const std::string& folder)
{
    const int side = 16;
    const std::vector<fixtures::DicomImageSpec> specs =
        fixtures::makeCube("CT", side, [side](int x, int y, int z) -> uint16_t {
            // The centre lies between voxels at 7.5, and d is a squared distance, so 36 means a
            // radius of 6. Voxel (2, 7, 7) has d = 30.75 and is inside; (1, 7, 7) has 42.75 and
            // stays 0.
            const float c = (side - 1) / 2.0f;
            const float d = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c);
            return d < 36.0f ? 1064 : 0;
        });
    fs::create_directories(folder);
    fixtures::writeSeries(folder, specs);
    return folder;
}

// Writes four blocks, each a count line followed by that many "position value" lines. Positions
// run evenly from 0 to 1 inclusive, so points must be at least 2 or the division has a zero
// divisor.
void writeTransferFunction(const std::string& path, int points)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int block = 0; block < 4; ++block) {
        out << points << '\n';
        // The values jump about between 0.1 and 0.892, so neighbouring points do not lie on a
        // straight line. For i = 1, 7919 % 100 is 19, which gives 0.5 + 0.4 * -31 / 50 = 0.252.
        for (int i = 0; i < points; ++i)
            out << double(i) / (points - 1) << ' ' << 0.5 + 0.4 * ((i * 7919) % 100 - 50) / 50.0 << '\n';
    }
}

// Each marker takes three lines: label, position, colour. A firstLabel that is not empty replaces
// "M1" only; the others keep their numbered names.
void writeMarkers(const std::string& path, int count, const std::string& firstLabel = std::string())
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    char line[160];
    for (int i = 0; i < count; ++i) {
        // Coordinates stay between -0.5 and 0.499 and the pattern repeats every 1000 markers.
        // Marker i = 1 gets (-0.463, -0.409, -0.487).
        const float x = ((i * 37) % 1000) / 1000.0f - 0.5f;
        const float y = ((i * 91) % 1000) / 1000.0f - 0.5f;
        const float z = ((i * 13) % 1000) / 1000.0f - 0.5f;
        if (i == 0 && !firstLabel.empty())
            out << firstLabel << '\n';
        else
            out << "M" << i + 1 << '\n';
        std::snprintf(line, sizeof line, "vec3(%f, %f, %f)\nvec4(0.000000, 0.500000, 0.000000, 1.000000)\n", x, y, z);
        out << line;
    }
}

// Holds the main window that a case works on. open() has to succeed first, because the other
// methods use the window and the first view of each kind without testing them. Nothing here
// deletes the window; it lasts until the child process ends.
struct Station {
    QMainWindowLumo* window = nullptr;

    bool open(const std::string& folder)
    {
        window = new QMainWindowLumo();
        window->show();
        processEvents(200);
        if (!lumoDataManager::getInstance()->loadVolume(writeVolume(folder + "/ct")))
            return false;
        processEvents(300);
        // The cases address views and dialogs by index 0, so the volume must have opened exactly
        // one tab.
        if (window->getNumberOfTabs() != 1)
            return false;
        QElapsedTimer timer;
        timer.start();
        QWidget* view = window->datasetTabs().volumeViews3D().value(0);
        // Mapping happens while events are handled, so the loop keeps turning them for up to 30
        // seconds. The flag is tested again on return because the loop may also have ended on the
        // time limit.
        while (view != nullptr && !view->testAttribute(Qt::WA_Mapped) && timer.elapsed() < 30000)
            processEvents(20);
        paintViews();
        processEvents(100);
        return view != nullptr && view->testAttribute(Qt::WA_Mapped);
    }

    // "Markers on Volume" shown with "Enable markers" ticked.
    QDialogMarker* markerDialog()
    {
        QDialogMarker* dialog = window->dialogMarker();
        dialog->show();
        auto* box = dialog->findChild<QGroupBox*>("m_groupBoxMarker");
        box->setChecked(true);
        // In Qt, setChecked() emits toggled but not clicked, so clicked is emitted by hand for
        // slots that wait for a user's tick.
        emit box->clicked(true);
        paintViews();
        processEvents(200);
        return dialog;
    }

    // Draws every view of the tab once.
    void paintViews()
    {
        window->datasetTabs().volumeViews3D().value(0)->updateGL();
        window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL).value(0)->updateGL();
        window->datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL).value(0)->updateGL();
        window->datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL).value(0)->updateGL();
    }
};

int runTransferFunction(const std::string& folder, int points)
{
    Station s;
    if (!s.open(folder))
        return 2;
    QDialogTF* dialog = s.window->datasetTabs().transferFunctionDialogs().value(0);
    if (dialog == nullptr)
        return 3;
    dialog->show();
    processEvents(100);
    const std::string path = folder + "/points.tff";
    writeTransferFunction(path, points);
    // Taken after the file is written, so that generating the input counts neither as time nor as
    // added memory.
    const long before = statusKiB("VmRSS:");
    Clock clock;
    {
        lumoDialogScript script;
        // The answer is queued before loadTF() runs, so the request for a file name is met without
        // a user.
        script.then(R::OpenFileName, A::acceptText(QString::fromStdString(path)));
        dialog->loadTF();
    }
    const double load = clock.seconds();
    // repaint() paints at once instead of queueing an update, so the next reading includes the
    // paint. That reading comes from the same clock and therefore contains the load as well.
    dialog->getGradientEditor()->repaint();
    const double painted = clock.seconds();
    const int read = dialog->getGradientEditor()->redShade()->pointList().size();
    std::printf("tf %d: load %.3f s, load and paint %.3f s, %+.1f MB, %d points in the red strip\n", points, load,
                painted, megabytes(statusKiB("VmRSS:") - before), read);
    return 0;
}

int runMarkers(const std::string& folder, int count)
{
    Station s;
    if (!s.open(folder))
        return 2;
    QDialogMarker* dialog = s.markerDialog();
    const std::string path = folder + "/markers.txt";
    writeMarkers(path, count);
    // One 3D frame before any marker is loaded, as the baseline for the 3D frame timed after the
    // load.
    Clock empty3D;
    s.window->datasetTabs().volumeViews3D().value(0)->updateGL();
    const double without = empty3D.seconds();
    const long before = statusKiB("VmRSS:");
    Clock clock;
    {
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(QString::fromStdString(path)));
        dialog->findChild<QPushButton*>("m_pBLoadMarkers")->click();
    }
    const double load = clock.seconds();
    s.paintViews();
    const double painted = clock.seconds();
    // The views have already drawn the markers once, so this second round leaves out work done
    // only for a first frame.
    Clock frame;
    s.paintViews();
    const double second = frame.seconds();
    Clock frame3D;
    s.window->datasetTabs().volumeViews3D().value(0)->updateGL();
    const double view3D = frame3D.seconds();
    const long loaded = statusKiB("VmRSS:");
    const int held = dialog->markerSet3D() ? dialog->markerSet3D()->getNumberOfMarkers() : -1;
    std::printf("markers %d: load %.3f s, load and first frames %.3f s, next frames %.3f s (3D view %.3f s, "
                "%.3f s without markers), "
                "%+.1f MB, %d markers, %d rows, dialog %d px wide\n",
                count, load, painted, second, view3D, without, megabytes(loaded - before), held, dialog->table()->rowCount(),
                dialog->width());
    // Read only when the result is printed, so the figure covers the click, a repaint of the views
    // and at least 100 ms of event handling.
    Clock removal;
    dialog->findChild<QPushButton*>("m_pButtonRemoveAllMarkers")->click();
    s.paintViews();
    processEvents(100);
    // An allocator may keep freed pages, so resident memory alone does not show whether the
    // markers were released. The bytes held by the 3D set and the three 2D sets are added up as
    // well; a set that does not exist counts as 0.
    std::size_t heldAfter = dialog->markerSet3D() ? dialog->markerSet3D()->heldBytes() : 0;
    for (int o = 0; o < 3; ++o)
        heldAfter += dialog->markerSet2D(o) ? dialog->markerSet2D(o)->heldBytes() : 0;
    std::printf("markers %d: remove all %.3f s, %.1f MB of %.1f given back (resident), %d rows, the sets hold "
                "%zu bytes\n",
                count, removal.seconds(), megabytes(loaded - statusKiB("VmRSS:")), megabytes(loaded - before),
                dialog->table()->rowCount(), heldAfter);
    return 0;
}

// With typed false the long label is the first one in the file. With typed true the file has short
// labels, and the long one is entered afterwards by editing the first row.
int runLongLabel(const std::string& folder, long length, bool typed)
{
    Station s;
    if (!s.open(folder))
        return 2;
    QDialogMarker* dialog = s.markerDialog();
    const std::string path = folder + "/label.txt";
    const std::string label(static_cast<std::size_t>(length), 'L');
    writeMarkers(path, 3, typed ? std::string() : label);
    // Messages go to stderr because runChild() disables std::cout; they are visible only when
    // BENCH_VERBOSE is set.
    lumoDialogScript::setFailureHandler([](const QString& m) { std::cerr << m.toStdString() << std::endl; });
    Clock clock;
    {
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(QString::fromStdString(path)));
        // Loading a long label from a file is expected to raise an information box. In the typed
        // case the box is expected only after the text is entered, so its answer is queued later.
        if (!typed)
            script.then(R::Information, A::press(QMessageBox::Ok));
        dialog->findChild<QPushButton*>("m_pBLoadMarkers")->click();
        if (typed) {
            script.then(R::Text, A::acceptText(QString::fromStdString(label)));
            script.then(R::Information, A::press(QMessageBox::Ok));
            dialog->tableItemDoubleClicked(dialog->table()->item(0, 1));
        }
    }
    s.paintViews();
    processEvents(200);
    std::printf("label of %ld characters (%s): %.3f s, kept %d characters, dialog %d px wide\n", length,
                typed ? "typed" : "in a file", clock.seconds(),
                dialog->markerSet3D() ? dialog->markerSet3D()->getLabel(0).size() : -1, dialog->width());
    return 0;
}

int runChild(int argc, char** argv, const std::string& kind, long n, const std::string& folder)
{
    if (std::getenv("BENCH_VERBOSE") == nullptr)
        std::freopen("/dev/null", "w", stderr);
    QApplication app(argc, argv);
    // Must follow the QApplication, which on Unix adopts the user's locale. A decimal comma would
    // otherwise get into the vec3 lines written by snprintf.
    std::setlocale(LC_NUMERIC, "C");
    // The program's own chatter stays off the figures.
    std::cout.setstate(std::ios::failbit);
    int code = 1;
    if (kind == "tf")
        code = runTransferFunction(folder, int(n));
    else if (kind == "markers")
        code = runMarkers(folder, int(n));
    else if (kind == "label-file")
        code = runLongLabel(folder, n, false);
    else if (kind == "label-typed")
        code = runLongLabel(folder, n, true);
    // _Exit() does not flush stdio, so figures still buffered for a pipe or file would be lost
    // without this. It also skips static destructors.
    std::fflush(stdout);
    std::_Exit(code);
}

// Runs one case in a new process and returns 0 or 1, so main() can add up failures and carry on
// after a crash.
int runFresh(const char* kind, long n, const std::string& folder)
{
    // Parent and child write to the same stdout; flushing first keeps their lines in order.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string count = std::to_string(n);
        // These five arguments are what main() tests for with argc == 5, so both places must
        // change together.
        execl("/proc/self/exe", "bench_large_input", "--child", kind, count.c_str(), folder.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl() fails; 127 then appears as the exit code in the parent's
        // message.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("%s %ld: failed (%s %d)\n", kind, n, WIFSIGNALED(status) ? "signal" : "exit code",
                    WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, argv[2], std::atol(argv[3]), argv[4]);

    const std::string folder = argc > 1 ? argv[1]
                                        : (fs::temp_directory_path() / ("bench_large_input_" +
                                                                        std::to_string(getpid())))
                                              .string();
    fs::create_directories(folder);
    int failures = 0;
    failures += runFresh("tf", 8000, folder + "/tf8000");
    failures += runFresh("tf", GradientEditor::kMaxPointsPerBlock, folder + "/tf65536");
    failures += runFresh("markers", 32767, folder + "/markers");
    failures += runFresh("label-file", 16384, folder + "/label-file");
    failures += runFresh("label-typed", 5L << 20, folder + "/label-typed");
    // Only the temporary folder named after the process id is deleted; a folder given on the
    // command line stays with its files.
    if (argc <= 1)
        fs::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
