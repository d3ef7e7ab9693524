// Markers entered one by one from the stylus, as continuous input makes
// them: the marker dialog takes each synchronised press and the views of the
// tab are drawn once after it. Prints the time one marker takes near the end
// of a long list against near its start, measured in this run.
// Under X (e.g. xvfb-run -a -s "-screen 0 2560x1600x24"):
//
//   bench_marker_input [MARKERS] [FOLDER]   (400 markers; the volume is written in FOLDER, and removed)
#include "QDigitizer/ui/QDialogDigitizer.h"
#include "QMarker/ui/QDialogMarker.h"
#include "QMarker/ui/lumoDigitizerLink.h"
#include "QMarker/ui/lumoMarkerSet3D.h"
#include "renderer/lumoControl.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/DicomFixtureBuilder.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoDataManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPushButton>
#include <QThread>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void processEvents(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < milliseconds);
}

std::string writeVolume(const std::string& folder)
{
    const int side = 16;
    const std::vector<fixtures::DicomImageSpec> specs =
        fixtures::makeCube("CT", side, [side](int x, int y, int z) -> uint16_t {
            const float c = (side - 1) / 2.0f;
            const float d = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c);
            return d < 36.0f ? 1064 : 0;
        });
    fs::create_directories(folder);
    fixtures::writeSeries(folder, specs);
    return folder;
}

void paintViews(QMainWindowLumo* window)
{
    window->datasetTabs().volumeViews3D().value(0)->updateGL();
    window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL).value(0)->updateGL();
    window->datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL).value(0)->updateGL();
    window->datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL).value(0)->updateGL();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int markers = argc > 1 ? std::max(100, std::atoi(argv[1])) : 400;
    const std::string folder = argc > 2 ? argv[2] : (fs::temp_directory_path() / "bench_marker_input").string();
    auto* window = new QMainWindowLumo();
    window->show();
    processEvents(200);
    if (!lumoDataManager::getInstance()->loadVolume(writeVolume(folder + "/ct")))
        return 2;
    processEvents(300);
    QWidget* view = window->datasetTabs().volumeViews3D().value(0);
    QElapsedTimer wait;
    wait.start();
    while (view != nullptr && !view->testAttribute(Qt::WA_Mapped) && wait.elapsed() < 30000)
        processEvents(20);
    if (view == nullptr || !view->testAttribute(Qt::WA_Mapped))
        return 3;

    // The stylus synchronised, markers shown, continuous input started.
    lumoDigitizerLink* link = window->dialogDigitizer()->digitizerLink();
    link->setSynchronized(true);
    window->on_actionMarker_triggered();
    QDialogMarker* dialog = window->dialogMarker();
    auto tick = [dialog](const char* name) {
        auto* box = dialog->findChild<QGroupBox*>(name);
        box->setChecked(true);
        emit box->clicked(true);
    };
    tick("m_groupBoxMarker");
    tick("m_gBFromDigitizer");
    dialog->findChild<QPushButton*>("m_pBStartConinuousInputs")->click();
    paintViews(window);
    processEvents(200);
    if (!dialog->isSelecting())
        return 4;

    // Each press: the marker, then the views drawn, as the next turn does.
    // The dialog's own work (the press and the events it leaves) and the
    // whole, with the views drawn.
    std::vector<double> own, whole;
    for (int i = 0; i < markers; ++i) {
        const float a = 0.37f * float(i);
        const glm::vec3 p(0.4f * std::cos(a), 0.4f * std::sin(a), 0.8f * float(i) / float(markers) - 0.4f);
        const auto start = std::chrono::steady_clock::now();
        lumoControl::m_cursorPoint = p;
        link->pressButton(p);
        own.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        QApplication::processEvents();
        paintViews(window);
        whole.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (dialog->markerSet3D() == nullptr || dialog->markerSet3D()->getNumberOfMarkers() != markers)
        return 5;
    const int span = markers / 8;
    auto ratio = [&](const std::vector<double>& t) {
        double first = 0.0, last = 0.0;
        for (int i = 0; i < span; ++i) {
            first += t[size_t(i)];
            last += t[size_t(markers - span + i)];
        }
        return last / first;
    };
    std::printf("markers %d: one marker near the end of the list takes %.2f times one near its start in the "
                "dialog, %.2f times with the views drawn (the last %d against the first %d)\n",
                markers, ratio(own), ratio(whole), span, span);
    fs::remove_all(folder);
    return 0;
}
