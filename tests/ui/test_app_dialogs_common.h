// Shared set-up of the tool-dialog tests: a main window, a small synthetic
// CT (or MR) series written at test time and loaded through the data
// manager, and read-back of a view's pixels.
#ifndef TEST_APP_DIALOGS_COMMON_H
#define TEST_APP_DIALOGS_COMMON_H

#include "model/lumoAcquisition.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoTestGL.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoDataManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QThread>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

namespace dialogsTest {

// Side of the cubic test volume, in voxels.
constexpr int kSide = 16;

// Stored sample of a voxel of the synthetic volume: air 0 outside a ball of
// radius 6 voxels, soft tissue (HU 40) in the ball, bone (HU 1200) in the
// central cube of 6 voxels. With the CT intercept of -1024, HU = stored - 1024.
inline std::uint16_t phantomValue(int x, int y, int z)
{
    const float c = (kSide - 1) / 2.0f;
    const float dx = x - c, dy = y - c, dz = z - c;
    if (dx > -3.0f && dx < 3.0f && dy > -3.0f && dy < 3.0f && dz > -3.0f && dz < 3.0f)
        return 1024 + 1200;
    if (dx * dx + dy * dy + dz * dz <= 36.0f)
        return 1024 + 40;
    return 0;
}

// Writes the series (one file per slice, 1 mm pixels, 1 mm slices) and
// returns its folder.
inline std::string writePhantom(const std::string& name, const std::string& modality)
{
    const std::string folder = fixtures::scratchDir(name);
    fixtures::writeSeries(folder, fixtures::makeCube(modality, kSide, phantomValue));
    return folder;
}

inline void processEvents(int milliseconds = 50)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    } while (timer.elapsed() < milliseconds);
}

// Waits until a widget is mapped (views draw only then).
inline bool waitMapped(QWidget* widget, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!widget->testAttribute(Qt::WA_Mapped) && timer.elapsed() < milliseconds)
        processEvents(10);
    return widget->testAttribute(Qt::WA_Mapped);
}

// Reaches QGLWidget's protected buffer-swap switch through a member pointer.
struct BufferSwapAccess : QGLWidget {
    using QGLWidget::setAutoBufferSwap;
};

// Draws the view into its back buffer without swapping and reads it.
inline QImage renderView(QGLWidget* view)
{
    void (QGLWidget::*setSwap)(bool) = &BufferSwapAccess::setAutoBufferSwap;
    (view->*setSwap)(false);
    view->updateGL();
    QImage image = view->grabFrameBuffer(false);
    (view->*setSwap)(true);
    return image.convertToFormat(QImage::Format_RGB32);
}

// Pixels whose colour differs between two images of the same size.
inline int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                ++n;
    return n;
}

// Pixels that are not the colour of the top-left corner (the background).
inline int nonBackgroundPixels(const QImage& image)
{
    const QRgb background = image.pixel(0, 0);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                ++n;
    return n;
}

// The main window with one volume tab loaded through the data manager.
struct Workstation {
    QMainWindowLumo* window = nullptr;

    // Creates the window (shown, small unless it keeps its default size)
    // and loads one series per modality.
    void open(const std::vector<std::string>& modalities, const std::string& name, bool defaultSize = false)
    {
        lumoTest::application();
        std::setlocale(LC_NUMERIC, "C");
        window = new QMainWindowLumo();
        if (!defaultSize)
            window->resize(760, 620);
        window->show();
        waitMapped(window);
        int n = 0;
        for (const std::string& modality : modalities) {
            const std::string folder = writePhantom(name + "_" + std::to_string(n++) + "_" + modality, modality);
            ASSERT_TRUE(lumoDataManager::getInstance()->loadVolume(folder)) << folder;
            processEvents(50);
        }
        processEvents(100);
    }

    QWidgetOpenGL3D* view3D(int k = 0) const { return window->datasetTabs().volumeViews3D().value(k, nullptr); }
    QWidgetOpenGL2D* axial(int k = 0) const
    {
        return window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL).value(k, nullptr);
    }
    lumoRender3D* renderer3D(int k = 0) const { return view3D(k) ? view3D(k)->getRenderer() : nullptr; }
    lumoRender2D* rendererAxial(int k = 0) const { return axial(k) ? axial(k)->getRenderer() : nullptr; }
    lumoAcquisition* acquisition(int k = 0) const
    {
        return renderer3D(k) ? renderer3D(k)->getAcquisition() : nullptr;
    }
};

// A press of a 2D view as the view reports it to the main window.
inline void press2D(QMainWindowLumo* window, lumoRender2D* renderer, Qt::MouseButton button)
{
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(10, 10), button, button, Qt::NoModifier);
    emit window->mousePressEvent2D(&event, renderer);
}

} // namespace dialogsTest

#endif
