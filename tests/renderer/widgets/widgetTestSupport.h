#ifndef LUMO_WIDGET_TEST_SUPPORT_H
#define LUMO_WIDGET_TEST_SUPPORT_H

// Shared pieces of the view-widget tests: a registered synthetic volume, a
// window standing in for the main window, synthetic mouse events.

#include "../render/render3dTestVolume.h"

#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoTextureRegistry.h"
#include "tests/support/lumoTestGL.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMouseEvent>
#include <QStringList>

#include <cstring>
#include <functional>
#include <vector>

class lumoRender2D;
class lumoRender3D;

namespace widgetTest {

inline const unsigned char *greyRamp()
{
    static std::vector<unsigned char> table = [] {
        std::vector<unsigned char> t(256 * 4);
        for (int i = 0; i < 256; ++i) {
            t[i * 4] = t[i * 4 + 1] = t[i * 4 + 2] = static_cast<unsigned char>(i);
            t[i * 4 + 3] = 255;
        }
        return t;
    }();
    return table.data();
}

// A volume with its 3D texture and a grey transfer function registered.
struct Volume
{
    Volume(int dx, int dy, int dz, const std::function<float(int, int, int)> &value)
        : volume(dx, dy, dz, [&](int x, int y, int z) { return static_cast<unsigned short>(value(x, y, z) * 65535.0f); })
    {
        const size_t n = static_cast<size_t>(dx) * dy * dz;
        unsigned short *copy = new unsigned short[n];
        std::memcpy(copy, volume.get()->getImageBuffer(), n * sizeof(unsigned short));
        addVolumeTexture(volume.get(), copy);
        lumoTextureRegistry::getInstance()->addTexture1D(volume.get()->getId(), GL_RGBA8, 256, GL_RGBA,
                                                         GL_UNSIGNED_BYTE, greyRamp(), 1);
    }
    lumoAcquisition *get() const { return volume.get(); }
    Render3DTestVolume volume;
};

inline QGLFormat viewFormat()
{
    QGLFormat format;
    format.setVersion(3, 3);
    format.setProfile(QGLFormat::CoreProfile);
    format.setDepth(true);
    format.setAlpha(true);
    return format;
}

// Lets the window system map and paint until done() or two seconds pass.
inline bool waitFor(const std::function<bool()> &done)
{
    return lumoTest::waitFor(done, 2000);
}

// A view widget of window at w x h widget pixels, shown and initialised.
template <class W, class R> W *showView(QWidget &window, R *renderer, int w, int h)
{
    W *widget = new W(renderer, viewFormat(), &window, lumoTest::glContext(), Qt::WindowFlags());
    widget->setGeometry(0, 0, w, h);
    window.resize(w + 10, h + 10);
    window.show();
    widget->show();
    // Shown: its first frame is on the screen.
    waitFor([&] {
        return widget->isVisible() && widget->isValid() && renderer->isInitialized() && widget->framesShown() > 0;
    });
    // On a loaded display server the child can come up at Qt's default
    // child size (100 x 30) instead of the one asked for: ask again until
    // it holds.
    waitFor([&] {
        if (widget->size() != QSize(w, h))
            widget->setGeometry(0, 0, w, h);
        return widget->size() == QSize(w, h);
    });
    widget->updateGL();
    return widget;
}

inline void press(QWidget *w, float x, float y, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, y), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void move(QWidget *w, float x, float y, Qt::MouseButtons buttons = Qt::LeftButton)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void release(QWidget *w, float x, float y, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(x, y), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace widgetTest

#endif
