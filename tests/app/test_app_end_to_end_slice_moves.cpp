// Slices moved every way a user moves them while 2D Tools > "Enable cursor"
// is on: a number typed into the spin box, the slider dragged, Next and Back,
// and playback; in the axial, sagittal and coronal views of the sample
// study's CT tab, then of the Reg tab after a registration. After each move
// the view draws the slice its control names, its overlay text names the
// same slice, a fresh frame keeps it, and a left click in the view keeps it
// and puts the cursor on it. Switching tabs with the cursor on shows each
// tab's own slices the same way.
#include "registerTestSupport.h"
#include "registration/Registration.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoTextRenderer.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRenderRegistration2D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration2D.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoTestKeys.h"
#include "tests/support/lumoTestMain.h"
#include "tests/support/lumoTestSteps.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTab2DTools.h"
#include "ui/QTabRegister.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using lumoTest::sendMouse;
using lumoTest::waitFor;
using registerTest::child;

QMainWindowLumo* g_window = nullptr;

const char* const kOrientationNames[3] = {"axial", "sagittal", "coronal"};
const char* const kSpinBoxes[3] = {"m_spinBoxAxialSlice", "m_spinBoxSagitalSlice", "m_spinBoxCoronalSlice"};
const char* const kSliders[3] = {"m_sliderAxialSlice", "m_sliderSagitalSlice", "m_sliderCoronalSlice"};

// A slice view of the current tab (0 axial, 1 sagittal, 2 coronal) with its
// renderer, of either tab kind.
struct SliceView
{
    QWidgetOpenGL* widget = nullptr;
    lumoRender2D* renderer = nullptr;
};

SliceView currentView(int orientation)
{
    const lumoTabViews views = g_window->getCurrentViews();
    const int focus = LUMO_FOCUS_AXIAL + orientation;
    if (QWidgetOpenGLRegistration2D* v = views.registration2D(focus))
        return {v, v->getRenderer()};
    QWidgetOpenGL2D* v = views.volume2D(focus);
    return {v, v != nullptr ? v->getRenderer() : nullptr};
}

QSpinBox* spinBox(int orientation) { return child<QSpinBox>(g_window->tab2DTools(), kSpinBoxes[orientation]); }
QSlider* slider(int orientation) { return child<QSlider>(g_window->tab2DTools(), kSliders[orientation]); }
QPushButton* button(const char* name) { return child<QPushButton>(g_window, name); }

// The slice the drawn quad samples: its texture coordinate along the view
// axis (voxel order 0: x sagittal, 1 - y coronal, z axial), in slices.
int drawnSlice(const lumoRender2D* r)
{
    const glm::vec3 t = r->getQuadTexCoords()[0];
    const float along = r->getOrientation() == 1 ? t.x : (r->getOrientation() == 2 ? 1.0f - t.y : t.z);
    return static_cast<int>(std::floor(along * r->getSliceCount()));
}

// The slice that holds the 3D cursor point along the view axis.
int cursorSlice(const lumoRender2D* r)
{
    const glm::vec3 k = lumoControl::m_cursorPoint;
    const glm::vec3 s(r->getScaleFactors());
    const glm::vec3 v = r->getVoxelSize();
    switch (r->getOrientation()) {
    case 1: return static_cast<int>(std::floor((k.x + s.x) / (2.0f * v.x)));
    case 2: return static_cast<int>(std::floor((s.y - k.y) / (2.0f * v.y)));
    default: return static_cast<int>(std::floor((k.z + s.z) / (2.0f * v.z)));
    }
}

std::string overlayText(const lumoRender2D* r)
{
    const lumoTextItem* item = r->getTextRenderer()->getTextItem(0);
    return item != nullptr && item->text != nullptr ? std::string(item->text) : std::string();
}

// The image, the overlay text and the renderer's slice all name `slice`.
void expectShows(const SliceView& view, int slice, const char* when)
{
    SCOPED_TRACE(when);
    const lumoRender2D* r = view.renderer;
    EXPECT_EQ(drawnSlice(r), slice) << "the image shows another slice";
    EXPECT_EQ(overlayText(r).rfind("Im: " + std::to_string(slice) + "/", 0), 0u)
        << "the overlay reads \"" << overlayText(r) << "\" over slice " << slice;
    EXPECT_EQ(static_cast<int>(r->getSliceIndex()), slice);
}

// After a move to `slice`: the frame it drew, the next frame, then a left
// click in the view (away from its centre) all show that slice, and the
// click puts the cursor on it.
void expectMovedTo(int orientation, int slice)
{
    const SliceView view = currentView(orientation);
    ASSERT_NE(view.renderer, nullptr);
    expectShows(view, slice, "the frame of the move");
    view.widget->updateGL();
    expectShows(view, slice, "the next frame");

    const int side = std::min(view.widget->width(), view.widget->height());
    const QPoint at(view.widget->width() / 2 - side / 5, view.widget->height() / 2 + side / 7);
    sendMouse(view.widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
    expectShows(view, slice, "the click's press");
    sendMouse(view.widget, QEvent::MouseButtonRelease, at, Qt::LeftButton);
    QApplication::processEvents();
    expectShows(view, slice, "after the click");
    EXPECT_EQ(cursorSlice(view.renderer), slice) << "the click put the cursor on a slice not shown";
    EXPECT_EQ(spinBox(orientation)->value(), slice) << "the click moved the slice control";
}

// A slice some way from `from`, inside the view's volume.
int farSlice(const SliceView& view, int from)
{
    const int count = static_cast<int>(view.renderer->getSliceCount());
    return from < count / 2 ? from + count / 3 : from - count / 3;
}

// The ways a user moves the slice of a view; each returns the slice its
// control shows afterwards.
int typeNumber(int orientation)
{
    QSpinBox* box = spinBox(orientation);
    const int target = farSlice(currentView(orientation), box->value());
    lumoTest::typeNumber(box, QString::number(target), true);
    QApplication::processEvents();
    EXPECT_EQ(box->value(), target);
    return box->value();
}

// Drags the slider's handle a third of its groove.
int dragSlider(int orientation)
{
    QSlider* s = slider(orientation);
    QStyleOptionSlider option;
    option.initFrom(s);
    option.orientation = s->orientation();
    option.minimum = s->minimum();
    option.maximum = s->maximum();
    option.sliderPosition = s->sliderPosition();
    option.sliderValue = s->value();
    option.singleStep = s->singleStep();
    option.pageStep = s->pageStep();
    option.upsideDown = false;
    const QRect handle = s->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, s);
    const QPoint from = handle.center();
    const int shift = (s->value() < (s->minimum() + s->maximum()) / 2 ? 1 : -1) * s->width() / 3;
    const QPoint to(from.x() + shift, from.y());
    const int before = s->value();
    sendMouse(s, QEvent::MouseButtonPress, from, Qt::LeftButton);
    EXPECT_TRUE(s->isSliderDown()) << "the press missed the handle";
    for (int step = 1; step <= 4; ++step)
        sendMouse(s, QEvent::MouseMove, QPoint(from.x() + shift * step / 4, from.y()), Qt::LeftButton);
    sendMouse(s, QEvent::MouseButtonRelease, to, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_NE(s->value(), before) << "the drag did not move the slider";
    return s->value();
}

// Focuses the view with a click (the player acts on the focused view's
// slider), then Next three times and Back once.
int nextAndBack(int orientation)
{
    const SliceView view = currentView(orientation);
    const QPoint centre(view.widget->width() / 2, view.widget->height() / 2);
    sendMouse(view.widget, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    sendMouse(view.widget, QEvent::MouseButtonRelease, centre, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(g_window->getLastFocusInCurrentTab(), LUMO_FOCUS_AXIAL + orientation);
    const int before = slider(orientation)->value();
    for (const char* name : {"m_pushButtonNext", "m_pushButtonNext", "m_pushButtonNext", "m_pushButtonBack"})
        button(name)->click();
    EXPECT_EQ(slider(orientation)->value(), before + 2);
    return slider(orientation)->value();
}

// Play on the focused view until the slider has moved on twice, then Pause.
int play(int orientation)
{
    QSlider* s = slider(orientation);
    EXPECT_EQ(g_window->getLastFocusInCurrentTab(), LUMO_FOCUS_AXIAL + orientation);
    int moves = 0;
    const QMetaObject::Connection c = QObject::connect(s, &QSlider::valueChanged, [&moves](int) { ++moves; });
    button("m_pushButtonPlay")->click();
    EXPECT_TRUE(waitFor([&] { return moves >= 2; }, 20000));
    button("m_pushButtonPause")->click();
    QObject::disconnect(c);
    QApplication::processEvents();
    return s->value();
}

struct Way
{
    const char* name;
    int (*move)(int orientation);
};

// In this order: playback runs on the view that Next and Back focused.
const Way kWays[] = {
    {"typed number", typeNumber},
    {"slider", dragSlider},
    {"Next and Back", nextAndBack},
    {"playback", play},
};

void enableCursor()
{
    auto* box = child<QCheckBox>(g_window->tab2DTools(), "m_checkBoxCursor");
    ASSERT_TRUE(box->isEnabled());
    if (!box->isChecked())
        box->click();
    ASSERT_TRUE(box->isChecked());
}

// Every way in every view of the current tab.
void everyWayInEveryView()
{
    enableCursor();
    for (int orientation = 0; orientation < 3; ++orientation) {
        const SliceView view = currentView(orientation);
        ASSERT_NE(view.renderer, nullptr) << kOrientationNames[orientation];
        ASSERT_TRUE(waitFor([&] { return view.widget->testAttribute(Qt::WA_Mapped); }));
        // The cursor placed first in another view: it names a slice of this
        // view that the moves leave.
        const SliceView other = currentView((orientation + 1) % 3);
        const QPoint at(other.widget->width() / 2 + 7, other.widget->height() / 2 - 5);
        sendMouse(other.widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
        sendMouse(other.widget, QEvent::MouseButtonRelease, at, Qt::LeftButton);
        QApplication::processEvents();
        for (const Way& way : kWays) {
            SCOPED_TRACE(testing::Message() << kOrientationNames[orientation] << " view, " << way.name);
            const int slice = way.move(orientation);
            expectMovedTo(orientation, slice);
        }
    }
}

void OpenTheStudy()
{
    ASSERT_TRUE(registerTest::openSampleStudy(*g_window));
    ASSERT_EQ(g_window->getNumberOfTabs(), 2);
}

void OnTheCTTab()
{
    g_window->getDatasetTabWidget()->setCurrentIndex(0);
    QApplication::processEvents();
    everyWayInEveryView();
}

// With the cursor on, each tab shows the slices its spin boxes name when it
// becomes current again, under texts that name them.
void TabSwitchesShowTheTabsSlices()
{
    QCheckedTabWidget* tabs = g_window->getDatasetTabWidget();
    enableCursor();
    const int typed[2] = {3, 17};
    for (int tab : {0, 1}) {
        tabs->setCurrentIndex(tab);
        QApplication::processEvents();
        lumoTest::typeNumber(spinBox(0), QString::number(typed[tab]), true);
        QApplication::processEvents();
    }
    for (int tab : {0, 1, 0}) {
        SCOPED_TRACE(testing::Message() << "back on tab " << tab);
        tabs->setCurrentIndex(tab);
        QApplication::processEvents();
        EXPECT_EQ(spinBox(0)->value(), typed[tab]);
        for (int orientation = 0; orientation < 3; ++orientation) {
            SCOPED_TRACE(kOrientationNames[orientation]);
            const SliceView view = currentView(orientation);
            ASSERT_NE(view.renderer, nullptr);
            expectShows(view, spinBox(orientation)->value(), "the tab's first frames");
            view.widget->updateGL();
            expectShows(view, spinBox(orientation)->value(), "the next frame");
        }
    }
}

// Cancels the run at its first report: the partial result gets its Reg tab.
class CancelAtOnce : public RegistrationListener
{
public:
    void update() override { throw RegistrationAbortException(); }
};

void OnTheRegTab()
{
    QCheckedTabWidget* tabs = g_window->getDatasetTabWidget();
    tabs->setChecked(tabs->widget(0), true);
    tabs->setChecked(tabs->widget(1), true);
    QTabRegister::setListenerFactory([](QProgressDialog*) { return new CancelAtOnce(); });
    {
        lumoDialogScript script;
        child<QPushButton>(g_window->tabRegister(), "m_pushButtonRegister")->click();
        EXPECT_TRUE(script.requests().empty());
    }
    QTabRegister::setListenerFactory(nullptr);
    ASSERT_TRUE(lumoControl::m_registrationDone);
    ASSERT_EQ(tabs->count(), 3);
    ASSERT_TRUE(g_window->isCurrentTabRegistration());
    ASSERT_NE(currentView(0).widget, nullptr);
    ASSERT_TRUE(qobject_cast<QWidgetOpenGLRegistration2D*>(currentView(0).widget) != nullptr);
    everyWayInEveryView();
}

TEST(AppEndToEndSliceMoves, EveryMoveShowsItsSliceUnderItsTextAndAClickKeepsIt)
{
    lumoTest::runSteps({
        {"OpenTheStudy", OpenTheStudy},
        {"OnTheCTTab", OnTheCTTab},
        {"TabSwitchesShowTheTabsSlices", TabSwitchesShowTheTabsSlices},
        {"OnTheRegTab", OnTheRegTab},
    });
}

} // namespace

// One shown window at its default size for the whole program.
LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
    settings.before = [] {
        g_window = lumoTest::showMainWindow();
        return -1;
    };
    settings.after = [] {
        QTabRegister::setListenerFactory(nullptr);
        delete g_window;
        g_window = nullptr;
        lumoTest::makeCurrent();
    };
}
