// The "3D Tools", "2D Tools" and "Viewer Tools" pages driven through their
// widgets, on a main window holding two volume tabs (a CT and an MR series
// written at test time and read through the data manager): slider couplings,
// ranges, per-tab records across the two tabs, what reaches the views, and
// that clipping and thresholds change the 3D picture.
#include "model/lumoAcquisition.h"
#include "renderer/lumoControl.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTab2DTools.h"
#include "ui/QTab3DTools.h"
#include "ui/QTabViewerTools.h"
#include "ui/lumoDataManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Volume sizes of the two tabs (x = columns, y = rows, z = slices).
constexpr int kCtX = 24, kCtY = 20, kCtZ = 16;
// Each MR size differs from the CT size on the same axis (16 against 24, 16 against 20, 12 against
// 16), so a range left over from the other tab shows up as a wrong maximum.
constexpr int kMrX = 16, kMrY = 16, kMrZ = 12;

// Made by window() at first use, shared by all cases and deleted in the runner's after hook.
// Slider positions, ticked boxes and per-tab records therefore carry over from case to case, which
// is why many cases begin or end with a reset.
QMainWindowLumo* g_window = nullptr;

// A bright block on a dark background, so that cutting or thresholding it
// shows in the 3D view.
std::vector<fixtures::DicomImageSpec> blockSeries(const std::string& modality, int dx, int dy, int dz,
                                                  const std::string& seriesUID)
{
    // The slice count comes first, then dy before dx: rows go ahead of columns here, the reverse
    // of this function's own parameter order.
    std::vector<fixtures::DicomImageSpec> specs =
        fixtures::makeSeries(modality, dz, static_cast<uint16_t>(dy), static_cast<uint16_t>(dx), 0.0, 1.0);
    for (int k = 0; k < dz; ++k) {
        fixtures::DicomImageSpec& spec = specs[static_cast<size_t>(k)];
        // One UID on all dz images makes them a single series. The two callers pass different
        // UIDs, so the CT and the MR stay apart.
        spec.seriesUID = seriesUID;
        // Sized to one slice and indexed as j * dx + i, row by row, so the inner loop must run
        // over the columns.
        spec.pixels.assign(static_cast<size_t>(dx) * dy, 0);
        for (int j = 0; j < dy; ++j)
            for (int i = 0; i < dx; ++i) {
                // The margins use integer division. For the CT (24 x 20 x 16) the block covers
                // columns 6 to 17, rows 5 to 14 and slices 3 to 12; for the MR (16 x 16 x 12)
                // columns and rows 4 to 11 and slices 2 to 9. The background left on each side is
                // what clipping can remove without touching the block.
                const bool inside = i >= dx / 4 && i < dx - dx / 4 && j >= dy / 4 && j < dy - dy / 4 &&
                                    k >= dz / 5 && k < dz - dz / 5;
                // Inside the CT block the samples run from 1588 (i 6, j 5, k 3) to 1752 (i 17, j
                // 14, k 12), far above the background of 20. The slope gives neighbouring voxels
                // different values, so the threshold range is wide and the block is not one flat
                // level.
                spec.pixels[static_cast<size_t>(j) * dx + i] =
                    static_cast<uint16_t>(inside ? 1500 + 10 * i + 5 * j + k : 20);
            }
    }
    return specs;
}

using lumoTest::waitFor;

// Makes and shows the main window without loading anything, so that the cases about the state
// before any volume can use it. Once volumes are loaded it returns the same window with its tabs.
QMainWindowLumo* window()
{
    if (g_window == nullptr) {
        g_window = new QMainWindowLumo();
        g_window->resize(600, 520);
        g_window->show();
        waitFor([] { return g_window->isVisible(); });
    }
    return g_window;
}

// The window with its two volume tabs, loaded on first use.
// The tab records as the two tabs were made, before any case changed them.
std::vector<lumoDatasetTab> g_newTabs;

// Having no tabs is the condition for loading, so later calls return at once with the window as
// the earlier cases left it. The checks are EXPECT and not ASSERT because googletest's fatal
// checks need a function that returns void.
QMainWindowLumo* loadedWindow()
{
    QMainWindowLumo* w = window();
    if (w->getNumberOfTabs() == 0) {
        const std::string root = fixtures::scratchDir("tool_tabs");
        const std::string ct = root + "/ct";
        const std::string mr = root + "/mr";
        fixtures::writeSeries(ct, blockSeries("CT", kCtX, kCtY, kCtZ, "1.2.826.0.1.3680043.9.7539.11"));
        fixtures::writeSeries(mr, blockSeries("MR", kMrX, kMrY, kMrZ, "1.2.826.0.1.3680043.9.7539.12"));
        EXPECT_TRUE(lumoDataManager::getInstance()->loadVolume(ct));
        EXPECT_TRUE(lumoDataManager::getInstance()->loadVolume(mr));
        EXPECT_EQ(w->getNumberOfTabs(), 2);
        // The cases use each 3D view's renderer directly, so loading is not finished until every
        // view has one and it is initialised. The wait runs the condition again and again until it
        // holds or the wait gives up.
        waitFor([w] {
            for (QWidgetOpenGL3D* v : w->datasetTabs().volumeViews3D())
                if (v->getRenderer() == nullptr || !v->getRenderer()->isInitialized())
                    return false;
            return true;
        });
        // Copies, not references: the live records change with every slider move, while these keep
        // the starting values that the case about new tabs compares with.
        for (int i = 0; i < w->datasetTabs().count(); ++i)
            g_newTabs.push_back(w->datasetTabs().at(i));
    }
    return w;
}

// Makes a tab current with its controls enabled, loading the volumes first if needed. Selecting
// the tab that is already current makes Qt send no change signal, so the controls are then not
// filled again from the record. The ASSERT leaves this helper only; the calling case goes on.
void selectTab(int position)
{
    loadedWindow()->getDatasetTabWidget()->setCurrentIndex(position);
    // Comes after the switch so that it acts on the new current tab. Cases that need the controls
    // disabled must not come through here.
    loadedWindow()->enableComponents(true);
    QApplication::processEvents();
    ASSERT_EQ(loadedWindow()->getCurrentTabIndex(), position);
}

// What a user's click does to a button (pressed, released, clicked, toggled).
void click(QAbstractButton* button)
{
    // Ends this helper before a null button is used; the case that called it continues with the
    // failure recorded.
    ASSERT_NE(button, nullptr);
    // QAbstractButton::click() does nothing on a disabled button, so a tool that is locked keeps
    // its state here. Code that must change a disabled box uses setChecked() instead.
    button->click();
    QApplication::processEvents();
}

// Delivers press and release straight to the widget, so it needs neither keyboard focus nor a turn
// of the event loop. On a combo box an arrow key counts as the user's choice and emits activated,
// which setCurrentIndex() does not.
void keyClick(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& position)
{
    lumoTest::sendMouse(widget, type, position);
}

// Looks through all descendants of the page by object name and by type, so a widget of another
// class under the right name also counts as not found. A miss is recorded with the name, but null
// is still returned, and callers use the result at once.
template <class T> T* find(QWidget* page, const char* name)
{
    T* widget = page->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// The three page getters go through window() and not loadedWindow(), so finding a widget never
// loads the volumes. The slider and spin box helpers below rely on this in the cases that run
// before any tab exists.
QWidget* tab3D()
{
    return window()->tab3DTools();
}
QWidget* tab2D()
{
    return window()->tab2DTools();
}
QWidget* tabViewer()
{
    return window()->tabViewerTools();
}
QSlider* slider3D(const char* name) { return find<QSlider>(tab3D(), name); }
QSpinBox* spin3D(const char* name) { return find<QSpinBox>(tab3D(), name); }
QSlider* slider2D(const char* name) { return find<QSlider>(tab2D(), name); }

// Here k is the tab position, 0 for the CT and 1 for the MR, since they were loaded in that order.
// The view keeps the renderer; callers must not delete it. Unlike the page getters, this loads the
// volumes if they are not there.
lumoRender3D* renderer3D(int k)
{
    return loadedWindow()->datasetTabs().volumeViews3D()[k]->getRenderer();
}

// A clipping box in slider units, 0 up to the volume's dimension. The member order matters:
// shownBox() and the literals given to expectBox() fill it by position, as left, right, bottom,
// top, back, front.
struct Box
{
    int xLeft, xRight, yBottom, yTop, zBack, zFront;
};

// Reads what the sliders show, which can differ from the tab's record and from the view's box; the
// cases compare the three separately.
Box shownBox()
{
    return {slider3D("m_sliderClipXLeft")->value(), slider3D("m_sliderClipXRight")->value(),
            slider3D("m_sliderClipYBottom")->value(), slider3D("m_sliderClipYTop")->value(),
            slider3D("m_sliderClipZBack")->value(), slider3D("m_sliderClipZFront")->value()};
}

// Compares a box with a tab's stored state, not with the widgets. Non-fatal checks, so one run
// reports all the borders that differ.
void expectBox(const Box& box, const lumo3DToolsState& s)
{
    EXPECT_EQ(s.xLeft, box.xLeft);
    EXPECT_EQ(s.xRight, box.xRight);
    EXPECT_EQ(s.yBottom, box.yBottom);
    EXPECT_EQ(s.yTop, box.yTop);
    EXPECT_EQ(s.zBack, box.zBack);
    EXPECT_EQ(s.zFront, box.zFront);
}

// Compares boxes as the views hold them, in floats from -1 to 1 rather than slider units.
// EXPECT_FLOAT_EQ allows a few units in the last place, so a box that was computed again from the
// same sliders still passes.
void expectSameClipBox(const lumoClipBox& a, const lumoClipBox& b)
{
    EXPECT_FLOAT_EQ(a.xLeft, b.xLeft);
    EXPECT_FLOAT_EQ(a.xRight, b.xRight);
    EXPECT_FLOAT_EQ(a.yBottom, b.yBottom);
    EXPECT_FLOAT_EQ(a.yTop, b.yTop);
    EXPECT_FLOAT_EQ(a.zBack, b.zBack);
    EXPECT_FLOAT_EQ(a.zFront, b.zFront);
}

// Picture of the current tab's 3D view.
QImage grab3D(int k)
{
    QWidgetOpenGL3D* view = loadedWindow()->datasetTabs().volumeViews3D()[k];
    // Draws now instead of waiting for a paint event, so changes made just before are in the
    // picture. Some callers drop the picture and want only this frame, because the cut at the 3D
    // cursor is applied while drawing.
    view->updateGL();
    return view->grabFrameBuffer(false);
}

// Pixels whose grey value differs by more than 24 between the two pictures.
int changedPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 24)
                ++count;
    return count;
}

// Pixels that differ from the clear colour (read at the bottom left corner,
// outside the centred square the volume is drawn in).
int volumePixels(const QImage& image)
{
    // QImage counts rows from the top, so height - 2 lies near the bottom edge; the sample is
    // taken one pixel in from both edges.
    const int background = qGray(image.pixel(1, image.height() - 2));
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - background) > 24)
                ++count;
    return count;
}

// ---------------------------------------------------------------------------
// Before any volume

TEST(AppTabs, WithoutATabTheControlsReachNothing)
{
    QMainWindowLumo* w = window();
    // Another order of cases or a repeated run may have loaded the volumes already, and the window
    // cannot go back to having no tabs, so the case then skips itself.
    if (w->getNumberOfTabs() != 0)
        GTEST_SKIP() << "volumes already loaded";
    ASSERT_EQ(w->getCurrentTabIndex(), -1);

    // Enabled from the start: the 3D cursor box and the two combo boxes.
    QCheckBox* cursor = find<QCheckBox>(tab3D(), "m_checkBox_3DCursorOnSurface");
    ASSERT_TRUE(cursor->isEnabled());
    // Clicked twice so that the box ends unticked. The box is shared by the whole window, and the
    // later case on the cursor asserts that it starts off.
    click(cursor);
    EXPECT_TRUE(cursor->isChecked());
    click(cursor);
    QComboBox* fbo = find<QComboBox>(tabViewer(), "m_comboBoxFBOSize");
    QComboBox* steps = find<QComboBox>(tabViewer(), "m_comboBoxSteps");
    EXPECT_TRUE(fbo->isEnabled());
    EXPECT_TRUE(steps->isEnabled());
    // With no tab there is no current view to receive the choice; the handlers have to cope with
    // the index of -1 checked above. The later case on these combo boxes sets its own start index,
    // so the new positions do no harm.
    keyClick(fbo, Qt::Key_Down);
    keyClick(steps, Qt::Key_Down);

    // Calls that the other tabs and the main window make.
    w->tab3DTools()->resetClipping();
    // From here on nothing is compared call by call. What is tested is that each entry point
    // returns with no current tab, as index -1 used on a record or a view list would reach outside
    // it.
    w->tab3DTools()->setEnable3DCursorOnSurface(true);
    w->tab2DTools()->updateCursorStateToggled(true);
    w->tab2DTools()->setSlicesFromCursor();
    w->tab3DTools()->updateValuesComponents(8, 8, 8);
    w->tab2DTools()->updateValuesComponents(8, 8, 8);
    w->tabViewerTools()->updateValuesComponents(0, 10);
    slider3D("m_sliderClipXLeft")->setValue(50);
    slider2D("m_sliderAxialSlice")->setValue(30);
    // Switching on and off runs both handlers, each of which would normally move slices and reset
    // the clipping box of the current tab.
    find<QCheckBox>(tab2D(), "m_checkBoxSynchronizeWithClipping")->setChecked(true);
    find<QCheckBox>(tab2D(), "m_checkBoxSynchronizeWithClipping")->setChecked(false);
    find<QCheckBox>(tab2D(), "m_checkBoxMouseMovePlane2D")->setChecked(true);
    find<QCheckBox>(tab2D(), "m_checkBoxMouseMovePlane2D")->setChecked(false);
    find<QSlider>(tabViewer(), "m_hSliderThresholdLower")->setValue(40);
    EXPECT_TRUE(w->datasetTabs().count() == 0);
    EXPECT_TRUE(w->datasetTabs().count() == 0);
    EXPECT_TRUE(w->datasetTabs().count() == 0);
    // The pair order holds without a tab too.
    EXPECT_GE(slider3D("m_sliderClipXRight")->value(), slider3D("m_sliderClipXLeft")->value());
    // A static shared by all cases, so it is put back by hand instead of trusting that the
    // handlers did it without a tab.
    lumoControl::m_syncWithClipping = false;
}

// Qt numbers buttons that join a group without an id from -2 downwards, in the order they are
// added, and keeps -1 for no button. The ids thus depend on the form's order, and the same number
// means different tools: -2 is scale in the 3D group but rotation in the 2D group. Adding or
// moving a button in a form changes what the views receive.
TEST(AppTabs, FormsCarryTheirButtonIdsAndStartDisabled)
{
    QMainWindowLumo* w = window();
    QButtonGroup* g3 = w->tab3DTools()->getButtonGroupMouseTools3D();
    EXPECT_EQ(g3->id(find<QRadioButton>(tab3D(), "m_radioButtonMouseScale3D")), -2);
    EXPECT_EQ(g3->id(find<QRadioButton>(tab3D(), "m_radioButtonMouseMove3D")), -3);
    EXPECT_EQ(g3->id(find<QRadioButton>(tab3D(), "m_radioButtonMouseRotation3D")), -4);
    QButtonGroup* g2 = w->tab2DTools()->getButtonGroupMouseTools2D();
    EXPECT_EQ(g2->id(find<QRadioButton>(tab2D(), "m_radioButtonMouseRotation2D")), -2);
    EXPECT_EQ(g2->id(find<QRadioButton>(tab2D(), "m_radioButtonMouseScale2D")), -3);
    EXPECT_EQ(g2->id(find<QRadioButton>(tab2D(), "m_radioButtonMouseMove2D")), -4);
    // These ids are also what a tab's record stores as voxelOrderId, so the two getters must agree
    // with the group.
    QButtonGroup* gv = w->tabViewerTools()->getButtonGroupVoxelOrderView2D();
    EXPECT_EQ(gv->id(find<QRadioButton>(tabViewer(), "m_radioButtonRadiological")), -2);
    EXPECT_EQ(gv->id(find<QRadioButton>(tabViewer(), "m_radioButtonNeurological")), -3);
    EXPECT_EQ(w->tabViewerTools()->getIdRadiological(), -2);
    EXPECT_EQ(w->tabViewerTools()->getIdNeurological(), -3);
    // isHidden() tells whether the widget itself was hidden. isVisible() would also be false for a
    // widget that merely sits on a page not shown at the moment.
    EXPECT_TRUE(find<QRadioButton>(tabViewer(), "m_radioButtonNeurological")->isHidden());
    EXPECT_TRUE(find<QWidget>(tab2D(), "m_spinBoxAngleRotationMPR")->isHidden());
    EXPECT_TRUE(find<QWidget>(tab2D(), "m_labelAngleRotationMPR")->isHidden());

    // The combo boxes' items and form choices.
    QComboBox* fbo = find<QComboBox>(tabViewer(), "m_comboBoxFBOSize");
    QComboBox* steps = find<QComboBox>(tabViewer(), "m_comboBoxSteps");
    // The case on the render target counts on these positions: from index 4, "2x", one step up is
    // full size and two steps up is one half.
    ASSERT_EQ(fbo->count(), 7);
    EXPECT_EQ(fbo->itemText(0), "1/8 of Rendertarget");
    EXPECT_EQ(fbo->itemText(4), "2x Rendertarget");
    ASSERT_EQ(steps->count(), 11);
    EXPECT_EQ(steps->itemText(0), "Auto");
    EXPECT_EQ(steps->itemText(10), "1000");
    // The spin box reaches below zero although the slider stops at 0. The case on spin boxes and
    // sliders depends on this to enter -5.
    EXPECT_EQ(find<QSpinBox>(tab3D(), "m_spinBoxXLeftClipping")->minimum(), -100);

    // The disabled state can be seen only before the first volume: selectTab() enables the
    // controls and nothing returns the window to zero tabs.
    if (w->getNumberOfTabs() == 0) {
        EXPECT_FALSE(slider3D("m_sliderClipXLeft")->isEnabled());
        EXPECT_FALSE(find<QRadioButton>(tab3D(), "m_radioButtonMouseRotation3D")->isEnabled());
        EXPECT_FALSE(slider2D("m_sliderAxialSlice")->isEnabled());
        EXPECT_FALSE(find<QCheckBox>(tabViewer(), "m_checkBoxEnableThreshold")->isEnabled());
        EXPECT_FALSE(find<QSlider>(tabViewer(), "m_hSliderThresholdUpper")->isEnabled());
    }
}

// ---------------------------------------------------------------------------
// New tabs

TEST(AppTabs, NewTabsGetWholeBoxMiddleSlicesAndFullThresholdRange)
{
    QMainWindowLumo* w = loadedWindow();
    ASSERT_EQ(w->getNumberOfTabs(), 2);
    ASSERT_EQ(g_newTabs.size(), 2u);
    // Checked against the copies taken at loading, because earlier cases may have moved the live
    // records. The right, top and front borders equal the dimension itself, 24 for 24 columns,
    // since a border can lie behind the last voxel.
    expectBox({0, kCtX, 0, kCtY, 0, kCtZ}, g_newTabs[0].tools3D);
    expectBox({0, kMrX, 0, kMrY, 0, kMrZ}, g_newTabs[1].tools3D);
    const struct
    {
        int axial, coronal, sagittal;
    } halves[2] = {{kCtZ / 2, kCtY / 2, kCtX / 2}, {kMrZ / 2, kMrY / 2, kMrX / 2}};
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        const lumo2DToolsState& s = g_newTabs[t].tools2D;
        EXPECT_EQ(s.axialSlice, halves[t].axial);
        EXPECT_EQ(s.coronalSlice, halves[t].coronal);
        EXPECT_EQ(s.sagittalSlice, halves[t].sagittal);
        EXPECT_FALSE(s.syncWithClip3D);
        lumoAcquisition* a = renderer3D(t)->getAcquisition();
        // For a CT the record holds the acquisition's extremes less the shift; for the MR the
        // shift counts as 0 and the extremes are taken as they are.
        const int shift = a->getModality() == "CT" ? a->getNegativeIntensityShift() : 0;
        const lumoViewerToolsState& v = g_newTabs[t].toolsViewer;
        EXPECT_EQ(v.thresholdLower, a->getUmin() - shift);
        EXPECT_EQ(v.thresholdUpper, a->getUmax() - shift);
        EXPECT_FALSE(v.thresholdEnabled);
        EXPECT_EQ(v.voxelOrderId, -2);
    }

    // Each tab shows its own ranges and values when it becomes current.
    const int dims[2][3] = {{kCtX, kCtY, kCtZ}, {kMrX, kMrY, kMrZ}};
    // The widgets exist once and are refilled at each switch, so the ranges are read after each
    // selection. A maximum of 24 left on the MR tab would mean that the refill was missed.
    for (int t : {0, 1}) {
        SCOPED_TRACE(t);
        selectTab(t);
        const char* x[] = {"m_sliderClipXLeft", "m_sliderClipXRight"};
        const char* y[] = {"m_sliderClipYBottom", "m_sliderClipYTop"};
        const char* z[] = {"m_sliderClipZBack", "m_sliderClipZFront"};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(slider3D(x[i])->maximum(), dims[t][0]);
            EXPECT_EQ(slider3D(y[i])->maximum(), dims[t][1]);
            EXPECT_EQ(slider3D(z[i])->maximum(), dims[t][2]);
            EXPECT_EQ(slider3D(x[i])->minimum(), 0);
        }
        EXPECT_EQ(spin3D("m_spinBoxXRightClipping")->maximum(), dims[t][0]);
        EXPECT_EQ(spin3D("m_spinBoxZFrontClipping")->maximum(), dims[t][2]);
        EXPECT_EQ(slider2D("m_sliderSagitalSlice")->maximum(), dims[t][0]);
        EXPECT_EQ(slider2D("m_sliderCoronalSlice")->maximum(), dims[t][1]);
        EXPECT_EQ(slider2D("m_sliderAxialSlice")->maximum(), dims[t][2]);
        // The live record, not the starting copy: another case may have moved the slice, and the
        // slider has to show the tab's present value.
        const int axial = w->datasetTabs().at(t).tools2D.axialSlice;
        EXPECT_EQ(slider2D("m_sliderAxialSlice")->value(), axial);
        EXPECT_EQ(find<QSpinBox>(tab2D(), "m_spinBoxAxialSlice")->value(), axial);
        QSlider* lower = find<QSlider>(tabViewer(), "m_hSliderThresholdLower");
        QSlider* upper = find<QSlider>(tabViewer(), "m_hSliderThresholdUpper");
        // The ranges never leave the volume's extremes, so they are compared with the starting
        // copies, while the two values below are compared with the live record.
        EXPECT_EQ(lower->minimum(), g_newTabs[t].toolsViewer.thresholdLower);
        EXPECT_EQ(upper->maximum(), g_newTabs[t].toolsViewer.thresholdUpper);
        EXPECT_EQ(lower->value(), w->datasetTabs().at(t).toolsViewer.thresholdLower);
        EXPECT_EQ(upper->value(), w->datasetTabs().at(t).toolsViewer.thresholdUpper);
        // Compares two truth values, so it holds for either order: the button is ticked exactly
        // when the record still has the id it started with.
        EXPECT_EQ(find<QRadioButton>(tabViewer(), "m_radioButtonRadiological")->isChecked(),
                  w->datasetTabs().at(t).toolsViewer.voxelOrderId == g_newTabs[t].toolsViewer.voxelOrderId);
        EXPECT_TRUE(slider3D("m_sliderClipXLeft")->isEnabled());
        EXPECT_TRUE(find<QCheckBox>(tabViewer(), "m_checkBoxEnableThreshold")->isEnabled());
    }
}

// ---------------------------------------------------------------------------
// 3D tools

TEST(AppTabs, ClippingPairsStayOrderedAndReachTheView)
{
    QMainWindowLumo* w = loadedWindow();
    selectTab(0);
    // The couplings below are traced from the whole box, 0 to 24, 0 to 20 and 0 to 16, so what an
    // earlier case left must go first.
    w->tab3DTools()->resetClipping();
    QSlider* left = slider3D("m_sliderClipXLeft");
    QSlider* right = slider3D("m_sliderClipXRight");

    // The moved slider wins; its partner follows.
    right->setValue(10);
    // The left border passes the right one, 15 against 10, and drags it along. Without the
    // coupling the box would have its left border behind its right one.
    left->setValue(15);
    EXPECT_EQ(right->value(), 15);
    EXPECT_EQ(spin3D("m_spinBoxXRightClipping")->value(), 15);
    EXPECT_EQ(w->datasetTabs().at(0).tools3D.xLeft, 15);
    EXPECT_EQ(w->datasetTabs().at(0).tools3D.xRight, 15);
    lumoClipBox box = renderer3D(0)->getClipBox();
    // Slider units become view units by 2 * value / dimension - 1: 15 of 24 gives 0.25. Both
    // sliders stand at 15, and the view then gets 0.24 on the left and 0.25 on the right.
    const float x = 2.0f * 15.0f / kCtX - 1.0f;
    EXPECT_FLOAT_EQ(box.xRight, x);
    EXPECT_NEAR(box.xLeft, x - 0.01f, 1e-5f); // never a flat box
    // The same coupling the other way: the right border drops from 15 to 5 and pulls the left one
    // with it.
    right->setValue(5);
    EXPECT_EQ(left->value(), 5);

    // The rows depend on each other and must run in this order. Bottom 12 leaves the top at 20;
    // top 4 pulls the bottom down to 4. Back 9 leaves the front at 16; front 3 pulls the back down
    // to 3; back 11 then pushes the front from 3 up to 11.
    const struct
    {
        const char* moved;
        int value;
        const char* partner;
        int expected;
    } pairs[] = {
        {"m_sliderClipYBottom", 12, "m_sliderClipYTop", kCtY},
        {"m_sliderClipYTop", 4, "m_sliderClipYBottom", 4},
        {"m_sliderClipZBack", 9, "m_sliderClipZFront", kCtZ},
        {"m_sliderClipZFront", 3, "m_sliderClipZBack", 3},
        {"m_sliderClipZBack", 11, "m_sliderClipZFront", 11},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.moved);
        slider3D(p.moved)->setValue(p.value);
        EXPECT_EQ(slider3D(p.partner)->value(), p.expected);
    }

    // Whole z range: the front slider's fraction arrives as back (1), the
    // back slider's as front (0); the view's z back bound is +1.
    w->tab3DTools()->resetClipping();
    box = renderer3D(0)->getClipBox();
    EXPECT_FLOAT_EQ(box.zBack, 1.0f);
    EXPECT_FLOAT_EQ(box.zFront, -1.0f);
    EXPECT_FLOAT_EQ(box.xLeft, -1.0f);
    EXPECT_FLOAT_EQ(box.yTop, 1.0f);
    // Half of 16 slices is the fraction 0.5, and 2 * 0.5 - 1 is 0. The back slider thus moves the
    // view's front bound from -1 to 0, while the view's back bound stays at 1 and the record still
    // keeps 8 under zBack.
    slider3D("m_sliderClipZBack")->setValue(kCtZ / 2);
    box = renderer3D(0)->getClipBox();
    EXPECT_FLOAT_EQ(box.zFront, 0.0f);
    EXPECT_FLOAT_EQ(box.zBack, 1.0f);
    expectBox({0, kCtX, 0, kCtY, kCtZ / 2, kCtZ}, w->datasetTabs().at(0).tools3D);
    w->tab3DTools()->resetClipping();
}

TEST(AppTabs, SpinBoxesAndSlidersEditEachOther)
{
    loadedWindow();
    selectTab(0);
    QSpinBox* spin = spin3D("m_spinBoxXLeftClipping");
    QSlider* slider = slider3D("m_sliderClipXLeft");
    // Each side writes to the other. This ends because Qt sends valueChanged only when a value
    // really changes: spin box 7 sets the slider to 7, which sets the spin box to the 7 it already
    // has.
    spin->setValue(7);
    EXPECT_EQ(slider->value(), 7);
    slider->setValue(3);
    EXPECT_EQ(spin->value(), 3);
    // Below the slider's minimum: the slider clamps to 0; once it stands at
    // 0 the spin box keeps its own value.
    spin->setValue(-5);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(spin->value(), 0);
    spin->setValue(-5);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(spin->value(), -5);
    // Brings the spin box level with the slider again, so that the next case does not start with
    // -5 on show.
    spin->setValue(0);
    // Spin boxes clamp at the volume's dimension.
    spin3D("m_spinBoxYTopClipping")->setValue(500);
    EXPECT_EQ(slider3D("m_sliderClipYTop")->value(), kCtY);
}

// Follows the box through record, widgets and view while the tabs change. Refilling the sliders at
// a switch also makes them send valueChanged, and the point is that these signals must not
// overwrite a record or move a view's box.
TEST(AppTabs, ClippingBoxIsKeptPerTabAndNotResentOnSwitch)
{
    QMainWindowLumo* w = loadedWindow();
    selectTab(0);
    w->tab3DTools()->resetClipping();
    // One border from each pair is moved off its end, so a record restored in part or with axes
    // swapped is noticed.
    slider3D("m_sliderClipXLeft")->setValue(6);
    slider3D("m_sliderClipYTop")->setValue(14);
    slider3D("m_sliderClipZFront")->setValue(9);
    const Box boxA = shownBox();
    // Taken before the first switch. The view's box is compared with it again after tab B's slider
    // has moved and after the return to tab A.
    const lumoClipBox viewA = renderer3D(0)->getClipBox();

    selectTab(1);
    expectBox(shownBox(), w->datasetTabs().at(1).tools3D);
    EXPECT_EQ(shownBox().xRight, kMrX);
    const lumoClipBox viewB = renderer3D(1)->getClipBox();
    // Within the MR's 16 columns and short of the end, so it changes both tab B's record and its
    // view. Tab A must keep 24 in its record.
    slider3D("m_sliderClipXRight")->setValue(10);
    EXPECT_EQ(w->datasetTabs().at(1).tools3D.xRight, 10);
    EXPECT_EQ(w->datasetTabs().at(0).tools3D.xRight, kCtX); // tab A's record untouched
    expectSameClipBox(renderer3D(0)->getClipBox(), viewA);
    EXPECT_NE(renderer3D(1)->getClipBox().xRight, viewB.xRight);
    // Tab B's box after the move. Returning to tab A must leave this one alone as well.
    const lumoClipBox viewBMoved = renderer3D(1)->getClipBox();

    selectTab(0);
    const Box restored = shownBox();
    EXPECT_EQ(restored.xLeft, boxA.xLeft);
    EXPECT_EQ(restored.yTop, boxA.yTop);
    EXPECT_EQ(restored.zFront, boxA.zFront);
    EXPECT_EQ(spin3D("m_spinBoxZFrontClipping")->value(), boxA.zFront);
    expectSameClipBox(renderer3D(0)->getClipBox(), viewA);
    expectSameClipBox(renderer3D(1)->getClipBox(), viewBMoved);

    selectTab(1);
    EXPECT_EQ(shownBox().xRight, 10);
    // resetClipping() works on the current tab, so each tab has to be selected in turn to leave
    // both boxes whole.
    w->tab3DTools()->resetClipping();
    selectTab(0);
    w->tab3DTools()->resetClipping();
}

TEST(AppTabs, MouseToolsAndResetOfThe3DView)
{
    QMainWindowLumo* w = loadedWindow();
    selectTab(0);
    QWidgetOpenGL3D* view = w->datasetTabs().volumeViews3D()[0];
    // In the 3D group -2 is scale, -3 is move and -4 is rotation.
    click(find<QRadioButton>(tab3D(), "m_radioButtonMouseScale3D"));
    EXPECT_EQ(view->getIdButtomMenuMouseTools(), -2);
    click(find<QRadioButton>(tab3D(), "m_radioButtonMouseMove3D"));
    EXPECT_EQ(view->getIdButtomMenuMouseTools(), -3);
    EXPECT_EQ(w->datasetTabs().volumeViews3D()[1]->getIdButtomMenuMouseTools(), -4); // the other tab's view
    // Set on the renderer directly, without the mouse, to give the reset something to undo. The
    // last check expects the identity again.
    renderer3D(0)->setScaleMatrix(glm::mat4(2.0f));
    click(find<QPushButton>(tab3D(), "m_pushButtonResetMouseTools3D"));
    // Resetting the 3D tools goes back to rotation and ticks its button. The 2D reset is
    // different: it leaves no tool, -1.
    EXPECT_EQ(view->getIdButtomMenuMouseTools(), -4);
    EXPECT_TRUE(find<QRadioButton>(tab3D(), "m_radioButtonMouseRotation3D")->isChecked());
    EXPECT_EQ(renderer3D(0)->getScaleMatrix(), glm::mat4(1.0f));
}

TEST(AppTabs, CursorBoxDrivesTheViewsAndThe2DMouseTools)
{
    QMainWindowLumo* w = loadedWindow();
    selectTab(0);
    QCheckBox* cursor = find<QCheckBox>(tab3D(), "m_checkBox_3DCursorOnSurface");
    // The click below toggles, so it switches the cursor on only if the box starts unticked. An
    // ASSERT, because everything after it would otherwise test the opposite state.
    ASSERT_FALSE(cursor->isChecked());
    QRadioButton* zoom2D = find<QRadioButton>(tab2D(), "m_radioButtonMouseScale2D");
    // A 2D tool is chosen first so that the cursor has something to take away; in the 2D group -3
    // is scale.
    click(zoom2D);
    EXPECT_EQ(w->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0]->getIdButtomMenuMouseTools(), -3);

    click(cursor);
    EXPECT_TRUE(renderer3D(0)->getEnable3DCursorOnSurface());
    EXPECT_FALSE(renderer3D(1)->getEnable3DCursorOnSurface());
    for (QWidgetOpenGL2D* v :
         {w->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0], w->datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL)[0],
          w->datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL)[0]}) {
        // All three orientations of the tab get the cursor and lose their mouse tool, since both
        // would want the same mouse movements.
        EXPECT_TRUE(v->getEnableCursor());
        EXPECT_EQ(v->getIdButtomMenuMouseTools(), -1);
    }
    // Unticked as well as disabled: the button must not suggest a tool that the views no longer
    // have.
    EXPECT_FALSE(zoom2D->isChecked());
    EXPECT_FALSE(zoom2D->isEnabled());
    EXPECT_FALSE(find<QPushButton>(tab2D(), "m_pushButtonResetMouseTools2D")->isEnabled());

    // Off: cursors hidden, the 2D mouse tools come back and work.
    click(cursor);
    EXPECT_FALSE(renderer3D(0)->getEnable3DCursorOnSurface());
    EXPECT_FALSE(w->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0]->getEnableCursor());
    EXPECT_TRUE(zoom2D->isEnabled());
    // Enabling the pages again must agree with the cursor being off and leave the tools usable.
    w->enableComponents(true);
    EXPECT_TRUE(zoom2D->isEnabled());
}

TEST(AppTabs, CursorOffGivesThe2DMouseToolsBackUnlessSomethingElseHoldsThem)
{
    QMainWindowLumo* w = loadedWindow();
    selectTab(0);
    w->enableComponents(true);
    QCheckBox* cursor = find<QCheckBox>(tab3D(), "m_checkBox_3DCursorOnSurface");
    QCheckBox* movePlane = find<QCheckBox>(tab2D(), "m_checkBoxMouseMovePlane2D");
    const QList<QAbstractButton*> tools{find<QRadioButton>(tab2D(), "m_radioButtonMouseRotation2D"),
                                        find<QRadioButton>(tab2D(), "m_radioButtonMouseScale2D"),
                                        find<QRadioButton>(tab2D(), "m_radioButtonMouseMove2D"),
                                        find<QPushButton>(tab2D(), "m_pushButtonResetMouseTools2D")};
    // True only if all four controls are in the wanted state, so enabled(false) means that all are
    // locked and is not the same as enabled(true) being false.
    auto enabled = [&](bool want) {
        for (QAbstractButton* b : tools)
            if (b->isEnabled() != want)
                return false;
        return true;
    };
    // Ticked and unticked twice: every tool is back each time and reaches the views.
    for (int round = 0; round < 2; ++round) {
        click(cursor);
        EXPECT_TRUE(enabled(false)) << round;
        click(cursor);
        EXPECT_TRUE(enabled(true)) << round;
    }
    click(find<QRadioButton>(tab2D(), "m_radioButtonMouseMove2D"));
    EXPECT_EQ(w->datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL)[0]->getIdButtomMenuMouseTools(), -4);
    click(find<QPushButton>(tab2D(), "m_pushButtonResetMouseTools2D"));
    EXPECT_EQ(w->datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL)[0]->getIdButtomMenuMouseTools(), -1);

    // A plane tool keeps them disabled through a cursor round trip; its own
    // switch-off gives them back.
    click(movePlane);
    click(cursor);
    click(cursor);
    EXPECT_TRUE(enabled(false));
    click(movePlane);
    EXPECT_TRUE(enabled(true));

    // Tool tabs disabled as a whole (a dialog holding them): the cursor's
    // switch-off does not enable the mouse tools alone.
    w->enableComponents(false);
    // setChecked() and not click(): a click has no effect on a disabled box, while setChecked()
    // changes it and runs its toggled handlers.
    cursor->setChecked(true);
    cursor->setChecked(false);
    EXPECT_TRUE(enabled(false));
    // With the cursor off and no plane tool on, nothing holds the mouse tools any more, so
    // enabling the pages brings all four back.
    w->enableComponents(true);
    EXPECT_TRUE(enabled(true));
}

// ---------------------------------------------------------------------------
// 2D tools

TEST(AppTabs, SliceSlidersMoveTheirViewAndTheRecord)
{
    QMainWindowLumo* w = loadedWindow();
    // The first tab's views at their middle slices, whatever came before.
    selectTab(0);
    // Goes to 7 first so that the reset to 8 is a real change. A slider already at 8 would send no
    // signal, and the view would not be told its slice.
    slider2D("m_sliderAxialSlice")->setValue(kCtZ / 2 - 1);
    click(find<QPushButton>(tab2D(), "m_pushButtonResetSlices"));
    selectTab(1);
    // Three different values, 3, 11 and 2, one of them entered through a spin box, so a slider
    // wired to the wrong view or record field cannot pass.
    slider2D("m_sliderAxialSlice")->setValue(3);
    find<QSpinBox>(tab2D(), "m_spinBoxCoronalSlice")->setValue(11);
    slider2D("m_sliderSagitalSlice")->setValue(2);
    EXPECT_EQ(w->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[1]->getRenderer()->getSliceIndex(), 3u);
    EXPECT_EQ(w->datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL)[1]->getRenderer()->getSliceIndex(), 11u);
    EXPECT_EQ(w->datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL)[1]->getRenderer()->getSliceIndex(), 2u);
    // Tab A's view must still agree with its own record, which shows that tab B's sliders did not
    // reach it.
    EXPECT_EQ(w->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0]->getRenderer()->getSliceIndex(),
              static_cast<unsigned>(w->datasetTabs().at(0).tools2D.axialSlice));
    EXPECT_EQ(w->datasetTabs().at(1).tools2D.axialSlice, 3);
    EXPECT_EQ(w->datasetTabs().at(1).tools2D.coronalSlice, 11);
    EXPECT_EQ(w->datasetTabs().at(1).tools2D.sagittalSlice, 2);
    EXPECT_EQ(w->datasetTabs().at(0).tools2D.axialSlice, kCtZ / 2);

    selectTab(0);
    EXPECT_EQ(slider2D("m_sliderAxialSlice")->value(), kCtZ / 2);
    selectTab(1);
    EXPECT_EQ(slider2D("m_sliderAxialSlice")->value(), 3);
    EXPECT_EQ(slider2D("m_sliderCoronalSlice")->value(), 11);

    // "Reset Sliders": half of each maximum.
    click(find<QPushButton>(tab2D(), "m_pushButtonResetSlices"));
    // Half of the maxima 12, 16 and 16, so the axial slice returns to 6 and the other two to 8.
    EXPECT_EQ(w->datasetTabs().at(1).tools2D.axialSlice, kMrZ / 2);
    EXPECT_EQ(w->datasetTabs().at(1).tools2D.coronalSlice, kMrY / 2);
    EXPECT_EQ(w->datasetTabs().at(1).tools2D.sagittalSlice, kMrX / 2);
    EXPECT_EQ(w->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[1]->getRenderer()->getSliceIndex(),
              static_cast<unsigned>(kMrZ / 2));

    // The slice last shown per orientation comes back through the cursor path.
    lumoControl::m_sliceNumbers[0] = 4;
    lumoControl::m_sliceNumbers[1] = 5;
    lumoControl::m_sliceNumbers[2] = 6;
    w->tab2DTools()->setSlicesFromCursor();
    EXPECT_EQ(w->datasetTabs().at(1).tools2D.axialSlice, 4);
    EXPECT_EQ(w->datasetTabs().at(1).tools2D.sagittalSlice, 5);
    EXPECT_EQ(w->datasetTabs().at(1).tools2D.coronalSlice, 6);
    click(find<QPushButton>(tab2D(), "m_pushButtonResetSlices"));
}

TEST(AppTabs, PressingASliceSliderFocusesItsView)
{
    QMainWindowLumo* w = loadedWindow();
    selectTab(0);
    click(find<QPushButton>(tab2D(), "m_pushButtonResetSlices"));
    // Each row expects another focus than the row before, so a press that does nothing is noticed.
    // The numbers are 1 for axial, 2 for sagittal and 3 for coronal.
    const struct
    {
        const char* slider;
        int focus;
    } cases[] = {{"m_sliderSagitalSlice", 2}, {"m_sliderCoronalSlice", 3}, {"m_sliderAxialSlice", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slider);
        QSlider* s = slider2D(c.slider);
        // Real mouse events, since the focus follows the press itself; setValue() would move the
        // slice without one.
        sendMouse(s, QEvent::MouseButtonPress, s->rect().center());
        sendMouse(s, QEvent::MouseButtonRelease, s->rect().center());
        EXPECT_EQ(w->getLastFocusInCurrentTab(), c.focus);
    }
    // Depending on the widget style a press at the centre can move the handle, so the middle
    // slices are set again.
    click(find<QPushButton>(tab2D(), "m_pushButtonResetSlices"));
}

TEST(AppTabs, SyncWithClip3DCutsTheBoxAtTheSlice)
{
    QMainWindowLumo* w = loadedWindow();
    selectTab(0);
    // 0 is the radiological order. The shared value decides which slider of a pair a slice moves,
    // so it is fixed before the first cut.
    lumoControl::m_voxelOrder = 0;
    QCheckBox* sync = find<QCheckBox>(tab2D(), "m_checkBoxSynchronizeWithClipping");
    // Moved off 0 so that the whole box expected after switching on proves that the box was reset.
    slider3D("m_sliderClipXLeft")->setValue(4);

    // On with "Radiological": slices go to the border, the box stays whole.
    sync->setChecked(true);
    EXPECT_TRUE(lumoControl::m_syncWithClipping);
    EXPECT_TRUE(w->datasetTabs().at(0).tools2D.syncWithClip3D);
    // These borders are the positions where a cut removes nothing. The axial slice sets zBack, so
    // 0 gives 0; the sagittal slice sets xRight, so 24 gives 24; the coronal slice sets yBottom as
    // 20 less the slice, so 20 gives 0.
    EXPECT_EQ(slider2D("m_sliderAxialSlice")->value(), 0);
    EXPECT_EQ(slider2D("m_sliderCoronalSlice")->value(), kCtY);
    EXPECT_EQ(slider2D("m_sliderSagitalSlice")->value(), kCtX);
    EXPECT_EQ(shownBox().xLeft, 0);
    EXPECT_EQ(shownBox().xRight, kCtX);
    EXPECT_EQ(shownBox().yBottom, 0);
    EXPECT_EQ(shownBox().zBack, 0);

    // The coronal slice counts from the opposite end to the y sliders: slice 5 puts the bottom
    // border at 20 - 5 = 15. The other two cuts below take the slice number as it is.
    slider2D("m_sliderCoronalSlice")->setValue(5);
    EXPECT_EQ(shownBox().yBottom, kCtY - 5);
    slider2D("m_sliderAxialSlice")->setValue(6);
    EXPECT_EQ(shownBox().zBack, 6);
    slider2D("m_sliderSagitalSlice")->setValue(9);
    EXPECT_EQ(shownBox().xRight, 9);
    EXPECT_EQ(w->datasetTabs().at(0).tools3D.xRight, 9);
    // 2 * 9 / 24 - 1 is -0.25. The cut has gone from the slice slider through the clipping slider
    // and the record to the view.
    EXPECT_FLOAT_EQ(renderer3D(0)->getClipBox().xRight, 2.0f * 9 / kCtX - 1.0f);

    // Neurological order takes the other slider of each pair.
    lumoControl::m_voxelOrder = 1;
    // Slice 20 sets the left border to 24 - 20 = 4, and the axial slice 10 sets the front border.
    // Both stay on their own side of the earlier cuts, xRight 9 and zBack 6, so the pair coupling
    // does not interfere.
    slider2D("m_sliderSagitalSlice")->setValue(20);
    EXPECT_EQ(shownBox().xLeft, kCtX - 20);
    slider2D("m_sliderAxialSlice")->setValue(10);
    EXPECT_EQ(shownBox().zFront, 10);
    // Back to the radiological order before the tabs change; the value is shared by both tabs and
    // by the later cases.
    lumoControl::m_voxelOrder = 0;

    // Kept per tab: tab B shows its own (off) switch, tab A's comes back.
    selectTab(1);
    EXPECT_FALSE(sync->isChecked());
    EXPECT_FALSE(lumoControl::m_syncWithClipping);
    selectTab(0);
    EXPECT_TRUE(sync->isChecked());
    EXPECT_TRUE(lumoControl::m_syncWithClipping);

    // Off: middle slices, whole box.
    sync->setChecked(false);
    EXPECT_FALSE(lumoControl::m_syncWithClipping);
    EXPECT_EQ(slider2D("m_sliderAxialSlice")->value(), kCtZ / 2);
    EXPECT_EQ(slider2D("m_sliderCoronalSlice")->value(), kCtY / 2);
    EXPECT_EQ(slider2D("m_sliderSagitalSlice")->value(), kCtX / 2);
    expectBox({0, kCtX, 0, kCtY, 0, kCtZ}, w->datasetTabs().at(0).tools3D);

    // A tab being set up shows the switch off; the shared switch must not
    // stay on behind it.
    sync->setChecked(true);
    // Sets up the page again as for a new volume while sync is on. The ticked box, the shared
    // switch and the tab's record all have to go off together.
    w->tab2DTools()->initializeComponents(kCtX, kCtY, kCtZ);
    EXPECT_FALSE(sync->isChecked());
    EXPECT_FALSE(lumoControl::m_syncWithClipping);
    EXPECT_FALSE(w->datasetTabs().at(0).tools2D.syncWithClip3D);
    EXPECT_EQ(w->datasetTabs().at(0).tools2D.axialSlice, kCtZ / 2);
    w->tab3DTools()->resetClipping();
}

TEST(AppTabs, ACursorCutEndsInItsOwnTabWhateverTheOtherTabDid)
{
    QMainWindowLumo* w = loadedWindow();
    // Plane tools change what the cursor and sync may do, so the case makes sense only with none
    // of them on.
    ASSERT_FALSE(lumoControl::m_planeMode);
    QCheckBox* sync = find<QCheckBox>(tab2D(), "m_checkBoxSynchronizeWithClipping");
    QCheckBox* cursor = find<QCheckBox>(tab3D(), "m_checkBox_3DCursorOnSurface");
    QSlider* axial = slider2D("m_sliderAxialSlice");
    const glm::vec3 point(0.1f, -0.1f, 0.2f);
    // A default box is the whole volume, and it serves as the expected box once a cut has ended.
    const lumoClipBox whole;
    // The axial view focused, "Sync with Clip 3D" on, the 3D cursor on: the
    // tab's box is cut at the cursor's z.
    auto cutAtTheCursor = [&](int tab) {
        selectTab(tab);
        // The box may still be ticked from the tab before. Unticking it first makes the click
        // further down switch the cursor on and not off.
        if (cursor->isChecked())
            click(cursor);
        sendMouse(axial, QEvent::MouseButtonPress, axial->rect().center());
        sendMouse(axial, QEvent::MouseButtonRelease, axial->rect().center());
        ASSERT_EQ(w->getLastFocusInCurrentTab(), LUMO_FOCUS_AXIAL);
        sync->setChecked(true);
        click(cursor);
        // The cursor point is shared by both tabs and is set by hand here, after the cursor is on
        // and before the frame that uses it.
        lumoControl::m_cursorPoint = point;
        grab3D(tab);
        EXPECT_TRUE(renderer3D(tab)->isCutApplied());
        // The uncut back bound is 1, so a value below 0.9 shows that it was moved; the exact place
        // is not tested.
        EXPECT_LT(renderer3D(tab)->getClipBox().zBack, 0.9f);
    };
    cutAtTheCursor(0);
    // An ASSERT inside the lambda leaves only the lambda. This check stops the case itself if the
    // cut was not set up.
    ASSERT_FALSE(HasFailure());
    const lumoClipBox cutA = renderer3D(0)->getClipBox();
    cutAtTheCursor(1);
    ASSERT_FALSE(HasFailure());

    // Tab B ends its cut by switching sync off, its cursor still on: its
    // whole box comes back; tab A's cut stays.
    sync->setChecked(false);
    // The box comes back while drawing, so a frame is needed before it is compared.
    grab3D(1);
    expectSameClipBox(renderer3D(1)->getClipBox(), whole);
    EXPECT_FALSE(renderer3D(1)->isCutApplied());
    expectSameClipBox(renderer3D(0)->getClipBox(), cutA);
    EXPECT_TRUE(renderer3D(0)->isCutApplied());

    // Back on tab A, whose view has not drawn since, the cursor goes off at
    // once: A's whole box comes back on its next frame.
    w->getDatasetTabWidget()->setCurrentIndex(0);
    ASSERT_TRUE(sync->isChecked());
    ASSERT_TRUE(cursor->isChecked());
    click(cursor);
    // The view was on a page in the background; it is drawn only after the window system has
    // mapped it again.
    ASSERT_TRUE(lumoTest::waitFor([w] { return w->datasetTabs().volumeViews3D()[0]->testAttribute(Qt::WA_Mapped); }));
    grab3D(0);
    expectSameClipBox(renderer3D(0)->getClipBox(), whole);
    EXPECT_FALSE(renderer3D(0)->isCutApplied());

    // Both tabs as the other cases expect them: sync and cursor off, the
    // whole box, middle slices.
    sync->setChecked(false);
    w->tab3DTools()->resetClipping();
    click(find<QPushButton>(tab2D(), "m_pushButtonResetSlices"));
    selectTab(1);
    // Two clicks leave the box as it was, but run both its switches with tab B current, so that
    // tab B's views are told too.
    click(cursor);
    click(cursor);
    w->tab3DTools()->resetClipping();
    click(find<QPushButton>(tab2D(), "m_pushButtonResetSlices"));
    EXPECT_FALSE(lumoControl::m_syncWithClipping);
    selectTab(0);
}

TEST(AppTabs, ResetOfThe2DMouseToolsLeavesNoTool)
{
    QMainWindowLumo* w = loadedWindow();
    selectTab(0);
    w->enableComponents(true);
    // One view per orientation of tab A, fetched once. The tab is not changed below, so the
    // pointers stay good.
    QWidgetOpenGL2D* views[3] = {w->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0],
                                 w->datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL)[0],
                                 w->datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL)[0]};
    click(find<QRadioButton>(tab2D(), "m_radioButtonMouseMove2D"));
    for (QWidgetOpenGL2D* v : views)
        EXPECT_EQ(v->getIdButtomMenuMouseTools(), -4);
    click(find<QRadioButton>(tab2D(), "m_radioButtonMouseRotation2D"));
    EXPECT_EQ(views[1]->getIdButtomMenuMouseTools(), -2);
    // Something for the reset to undo: choosing a tool alone leaves the matrix at identity, and
    // the check at the end would then prove nothing.
    views[0]->getRenderer()->setScaleMatrix(glm::mat4(3.0f));
    click(find<QPushButton>(tab2D(), "m_pushButtonResetMouseTools2D"));
    for (QWidgetOpenGL2D* v : views)
        EXPECT_EQ(v->getIdButtomMenuMouseTools(), -1);
    // A user cannot untick the last button of an exclusive group, so the reset itself has to clear
    // the choice.
    EXPECT_EQ(w->tab2DTools()->getButtonGroupMouseTools2D()->checkedButton(), nullptr);
    EXPECT_EQ(views[0]->getScaleMatrix(), glm::mat4(1.0f));
    // Again with no tool: nothing more happens.
    click(find<QPushButton>(tab2D(), "m_pushButtonResetMouseTools2D"));
    EXPECT_EQ(views[2]->getIdButtomMenuMouseTools(), -1);
}

TEST(AppTabs, PlaneToolsExcludeEachOtherAndLockTheOtherControls)
{
    QMainWindowLumo* w = loadedWindow();
    selectTab(0);
    w->enableComponents(true);
    QCheckBox* rotate = find<QCheckBox>(tab2D(), "m_checkBoxMouseRotationPlane2D");
    QCheckBox* move = find<QCheckBox>(tab2D(), "m_checkBoxMouseMovePlane2D");
    QCheckBox* sync = find<QCheckBox>(tab2D(), "m_checkBoxSynchronizeWithClipping");
    QCheckBox* cursor2D = find<QCheckBox>(tab2D(), "m_checkBoxCursor");
    QCheckBox* cursor3D = find<QCheckBox>(tab3D(), "m_checkBox_3DCursorOnSurface");
    QRadioButton* rotation2D = find<QRadioButton>(tab2D(), "m_radioButtonMouseRotation2D");

    // Switched on first so that rotate plane has to switch it off, which also brings the slices
    // back from the border to the middle.
    sync->setChecked(true);
    click(rotate);
    EXPECT_TRUE(rotate->isChecked());
    EXPECT_TRUE(lumoControl::m_rotatePlane);
    EXPECT_TRUE(lumoControl::m_planeMode);
    EXPECT_TRUE(w->datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL)[0]->getPlaneTool());
    EXPECT_FALSE(rotation2D->isEnabled());
    EXPECT_FALSE(cursor2D->isEnabled());
    // Rotate plane also locks the 3D cursor, while sync stays usable but unticked. Move plane does
    // it the other way round: it locks sync and leaves the 3D cursor free.
    EXPECT_FALSE(cursor3D->isEnabled());
    EXPECT_TRUE(sync->isEnabled());
    EXPECT_FALSE(sync->isChecked());
    EXPECT_FALSE(lumoControl::m_syncWithClipping);
    EXPECT_EQ(slider2D("m_sliderAxialSlice")->value(), kCtZ / 2);

    // Move plane while rotate plane is on: only move plane stays.
    click(move);
    EXPECT_TRUE(move->isChecked());
    EXPECT_FALSE(rotate->isChecked());
    EXPECT_FALSE(lumoControl::m_rotatePlane);
    EXPECT_TRUE(lumoControl::m_movePlane);
    EXPECT_TRUE(lumoControl::m_planeMode);
    EXPECT_TRUE(w->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0]->getPlaneTool());
    EXPECT_FALSE(sync->isEnabled());
    EXPECT_FALSE(rotation2D->isEnabled());
    EXPECT_FALSE(cursor2D->isEnabled());
    EXPECT_TRUE(cursor3D->isEnabled()); // freed by rotate plane's switch-off

    // With the last plane tool off, everything it locked is free again.
    click(move);
    EXPECT_FALSE(lumoControl::m_planeMode);
    EXPECT_FALSE(w->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0]->getPlaneTool());
    EXPECT_TRUE(sync->isEnabled());
    EXPECT_TRUE(rotation2D->isEnabled());
    EXPECT_TRUE(cursor2D->isEnabled());
}

// ---------------------------------------------------------------------------
// Viewer tools

TEST(AppTabs, ThresholdSwitchAndSlidersReachThe3DView)
{
    QMainWindowLumo* w = loadedWindow();
    selectTab(1);
    QCheckBox* enable = find<QCheckBox>(tabViewer(), "m_checkBoxEnableThreshold");
    QSlider* lower = find<QSlider>(tabViewer(), "m_hSliderThresholdLower");
    QSlider* upper = find<QSlider>(tabViewer(), "m_hSliderThresholdUpper");
    QSpinBox* lowerSpin = find<QSpinBox>(tabViewer(), "m_spinBoxThresholdLower");
    ASSERT_FALSE(enable->isChecked());
    // The sliders stay locked until the switch is on, although the switch itself is already
    // enabled.
    EXPECT_FALSE(lower->isEnabled());

    click(enable);
    EXPECT_TRUE(lower->isEnabled());
    EXPECT_TRUE(upper->isEnabled());
    EXPECT_TRUE(lowerSpin->isEnabled());
    EXPECT_TRUE(w->datasetTabs().at(1).toolsViewer.thresholdEnabled);
    // The middle of the range differs from both ends, so it cannot be confused with an untouched
    // or a reset slider.
    const int value = (lower->minimum() + lower->maximum()) / 2;
    lowerSpin->setValue(value);
    EXPECT_EQ(lower->value(), value);
    EXPECT_EQ(w->datasetTabs().at(1).toolsViewer.thresholdLower, value);
    EXPECT_EQ(renderer3D(1)->getThresholdLowerIndex(), value);
    // Three below the top keeps it above the lower value, and away from the maximum that switching
    // off restores.
    upper->setValue(upper->maximum() - 3);
    EXPECT_EQ(renderer3D(1)->getThresholdUpperIndex(), upper->maximum() - 3);

    // Another tab shows its own (off) switch; coming back re-applies ours.
    selectTab(0);
    EXPECT_FALSE(enable->isChecked());
    EXPECT_FALSE(lower->isEnabled());
    EXPECT_EQ(lower->value(), w->datasetTabs().at(0).toolsViewer.thresholdLower);
    selectTab(1);
    EXPECT_TRUE(enable->isChecked());
    EXPECT_TRUE(lower->isEnabled());
    EXPECT_EQ(lower->value(), value);

    // Off: the range opens fully and the view is told.
    click(enable);
    // Switching off does more than lock the sliders: it opens both ends, and this goes to the view
    // and to the record. The chosen range is therefore not remembered for the next time it is
    // switched on.
    EXPECT_EQ(lower->value(), lower->minimum());
    EXPECT_EQ(upper->value(), upper->maximum());
    EXPECT_EQ(renderer3D(1)->getThresholdLowerIndex(), lower->minimum());
    EXPECT_EQ(renderer3D(1)->getThresholdUpperIndex(), upper->maximum());
    EXPECT_FALSE(w->datasetTabs().at(1).toolsViewer.thresholdEnabled);
    EXPECT_EQ(w->datasetTabs().at(1).toolsViewer.thresholdLower, lower->minimum());
    EXPECT_FALSE(lower->isEnabled());
}

TEST(AppTabs, RenderTargetAndStepsGoToTheCurrentViewOnly)
{
    selectTab(0);
    QComboBox* fbo = find<QComboBox>(tabViewer(), "m_comboBoxFBOSize");
    QComboBox* steps = find<QComboBox>(tabViewer(), "m_comboBoxSteps");
    // Noted beforehand, since an earlier case may have changed it; only that it stays the same
    // matters.
    const float otherScale = renderer3D(1)->getFBOScale();
    // Sets the starting position without counting as a choice by the user; the key press that
    // follows does count, and moves from index 3 to 4.
    fbo->setCurrentIndex(3);
    keyClick(fbo, Qt::Key_Down); // "2x Rendertarget"
    EXPECT_EQ(fbo->currentIndex(), 4);
    EXPECT_FLOAT_EQ(renderer3D(0)->getFBOScale(), 2.0f);
    EXPECT_FLOAT_EQ(renderer3D(1)->getFBOScale(), otherScale);
    // From index 0, "Auto", two steps down give index 2, which is also the number the view
    // reports. Two steps up return it to 0.
    steps->setCurrentIndex(0);
    keyClick(steps, Qt::Key_Down);
    keyClick(steps, Qt::Key_Down);
    EXPECT_EQ(renderer3D(0)->getSteps(), 2);
    keyClick(steps, Qt::Key_Up); // back towards "Auto"
    keyClick(steps, Qt::Key_Up);
    EXPECT_EQ(renderer3D(0)->getSteps(), 0);

    // Not kept per tab: the boxes show the last choice on the other tab.
    selectTab(1);
    EXPECT_EQ(fbo->currentIndex(), 4);
    // One step up from 4 gives index 3, full size, and this goes to tab B's view because that tab
    // is now the current one.
    keyClick(fbo, Qt::Key_Up);
    EXPECT_FLOAT_EQ(renderer3D(1)->getFBOScale(), 1.0f);
    selectTab(0);
    // The box already stands at 3 from tab B, so one step up gives index 2 and the scale 0.5; the
    // step down leaves tab A at 1.
    keyClick(fbo, Qt::Key_Up); // "1/2 of Rendertarget"
    EXPECT_FLOAT_EQ(renderer3D(0)->getFBOScale(), 0.5f);
    keyClick(fbo, Qt::Key_Down);
    EXPECT_FLOAT_EQ(renderer3D(0)->getFBOScale(), 1.0f);
}

TEST(AppTabs, VoxelOrderGoesToTheSliceViewsAndIsKeptPerTab)
{
    QMainWindowLumo* w = loadedWindow();
    selectTab(0);
    QRadioButton* radiological = find<QRadioButton>(tabViewer(), "m_radioButtonRadiological");
    // Shown neurological button or not, the id path is the group's.
    w->tabViewerTools()->clickedGroupVoxelOrder(-3);
    EXPECT_EQ(w->datasetTabs().at(0).toolsViewer.voxelOrderId, -3);
    EXPECT_EQ(w->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0]->getRenderer()->getVoxelOrder(), 1);
    EXPECT_EQ(w->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[1]->getRenderer()->getVoxelOrder(), 0);
    selectTab(1);
    // Tab B's record still has the radiological id, so the button goes back to it here and to the
    // neurological one on the return to tab A.
    EXPECT_TRUE(radiological->isChecked());
    selectTab(0);
    EXPECT_TRUE(find<QRadioButton>(tabViewer(), "m_radioButtonNeurological")->isChecked());
    click(radiological);
    EXPECT_EQ(w->datasetTabs().at(0).toolsViewer.voxelOrderId, -2);
    EXPECT_EQ(w->datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL)[0]->getRenderer()->getVoxelOrder(), 0);
    // The order is shared state that the sync and registration cases depend on, so it is set back
    // explicitly.
    lumoControl::m_voxelOrder = 0;
}

// ---------------------------------------------------------------------------
// Pictures

TEST(AppTabs, ClippingAndThresholdVisiblyChangeThe3DView)
{
    QMainWindowLumo* w = loadedWindow();
    selectTab(0);
    w->tab3DTools()->resetClipping();
    const QImage whole = grab3D(0);
    EXPECT_LE(whole.width() * whole.height(), 400 * 400);
    // The block's size in pixels is the measure for all checks below, so they hold for any size of
    // view. With too few pixels the shares of it would mean nothing, hence the ASSERT that
    // follows.
    const int shown = volumePixels(whole);
    ASSERT_GT(shown, 100) << "the block should show in the 3D view";

    // Cut away most of x: less of the block shows.
    slider3D("m_sliderClipXLeft")->setValue(kCtX * 2 / 3);
    const QImage clipped = grab3D(0);
    EXPECT_GT(changedPixels(whole, clipped), shown / 10);
    EXPECT_LT(volumePixels(clipped), shown * 2 / 3);

    // Back to the whole box: the first picture again.
    w->tab3DTools()->resetClipping();
    // Allows about two percent of the block plus one pixel: with 1000 pixels shown, fewer than 21
    // may differ.
    EXPECT_LT(changedPixels(whole, grab3D(0)), shown / 50 + 1);

    // A lower threshold above every sample hides the block.
    QCheckBox* enable = find<QCheckBox>(tabViewer(), "m_checkBoxEnableThreshold");
    QSlider* lower = find<QSlider>(tabViewer(), "m_hSliderThresholdLower");
    click(enable);
    lower->setValue(lower->maximum());
    const QImage thresholded = grab3D(0);
    // Checked both as a change and as a loss: a picture that only became brighter would pass the
    // first check but not the second.
    EXPECT_GT(changedPixels(whole, thresholded), shown / 10);
    EXPECT_LT(volumePixels(thresholded), shown / 2);
    // Switching off opens the range fully, so the slider need not be moved back before the
    // pictures are compared.
    click(enable);
    EXPECT_LT(changedPixels(whole, grab3D(0)), shown / 50 + 1);
}

// ---------------------------------------------------------------------------
// After a registration (shared state set by hand)

TEST(AppTabs, AfterARegistrationTheSharedBoxAndSlicesAreShown)
{
    QMainWindowLumo* w = loadedWindow();
    selectTab(0);
    w->tab3DTools()->resetClipping();
    click(find<QPushButton>(tab2D(), "m_pushButtonResetSlices"));
    // The ids tell the pages which tab is the reference, here the CT, and which one is floating,
    // the MR.
    const short referenceId = static_cast<short>(renderer3D(0)->getAcquisition()->getId());
    const short floatingId = static_cast<short>(renderer3D(1)->getAcquisition()->getId());
    lumoControl::m_registrationReferenceVolumeId = referenceId;
    lumoControl::m_registrationFloatingVolumeId = floatingId;
    lumoControl::m_registrationDone = true;
    // The clip corners are fractions of the volume, 0 to 1. Reference and floating volume get
    // different corners, so mixing them up gives a wrong box.
    lumoControl::m_clipMin = glm::vec3(0.25f, 0.5f, 0.0f);
    lumoControl::m_clipMax = glm::vec3(0.75f, 1.0f, 0.5f);
    lumoControl::m_floatingClipMin = glm::vec3(0.5f, 0.25f, 0.25f);
    lumoControl::m_floatingClipMax = glm::vec3(1.0f, 0.75f, 0.75f);
    // The reference tab takes these slice numbers as they are, while the floating tab works from
    // the fractions below, since its volume has other dimensions.
    lumoControl::m_axialSliceIndex = 3;
    lumoControl::m_coronalSliceIndex = 4;
    lumoControl::m_sagittalSliceIndex = 5;
    lumoControl::m_axialSliceFraction = 0.25f;
    lumoControl::m_coronalSliceFraction = 0.5f;
    lumoControl::m_sagittalSliceFraction = 0.75f;
    // The identity maps a point onto itself, so the fractions reach the floating volume unchanged
    // and the expected slices can be worked out by hand.
    lumoControl::m_sliceRegistrationMatrix = glm::mat4(1.0f);
    w->setRegistrationTabReady(false);

    // Floating tab: the mapped box and slices, tools disabled.
    w->getDatasetTabWidget()->blockSignals(true);
    w->getDatasetTabWidget()->setCurrentIndex(1);
    w->getDatasetTabWidget()->blockSignals(false);
    w->updateValuesComponents(1);
    EXPECT_FALSE(slider3D("m_sliderClipXLeft")->isEnabled());
    EXPECT_FALSE(slider2D("m_sliderAxialSlice")->isEnabled());
    // Fractions times 16, 16 and 12: x from 8 to 16, y from 4 to 12. In z the maximum 0.75 gives
    // the back border, 9, and the minimum 0.25 the front border, 3, so the back value is the
    // larger one here.
    expectBox({kMrX / 2, kMrX, kMrY / 4, kMrY * 3 / 4, kMrZ * 3 / 4, kMrZ / 4}, w->datasetTabs().at(1).tools3D);
    EXPECT_EQ(slider3D("m_sliderClipXLeft")->value(), kMrX / 2);
    // 0.25 of 12 is 3, 0.5 of 16 is 8 and 0.75 of 16 is 12.
    EXPECT_EQ(w->datasetTabs().at(1).tools2D.axialSlice, static_cast<int>(0.25f * kMrZ));
    EXPECT_EQ(w->datasetTabs().at(1).tools2D.coronalSlice, static_cast<int>(0.5f * kMrY));
    EXPECT_EQ(w->datasetTabs().at(1).tools2D.sagittalSlice, static_cast<int>(0.75f * kMrX));
    EXPECT_FLOAT_EQ(lumoControl::m_registeredSlicePoint.x, 0.75f);

    // Before the registration tab exists, slices reach neither views nor record.
    const unsigned shownSlice = w->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[1]->getRenderer()->getSliceIndex();
    slider2D("m_sliderAxialSlice")->setValue(1);
    // The slider now shows 1, but the record stays at the mapped slice, 3.
    EXPECT_EQ(w->datasetTabs().at(1).tools2D.axialSlice, static_cast<int>(0.25f * kMrZ));
    EXPECT_EQ(w->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[1]->getRenderer()->getSliceIndex(), shownSlice);
    // Once it exists the floating volume's record follows, its views do not.
    w->setRegistrationTabReady(true);
    slider2D("m_sliderAxialSlice")->setValue(2);
    EXPECT_EQ(w->datasetTabs().at(1).tools2D.axialSlice, 2);
    EXPECT_EQ(w->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[1]->getRenderer()->getSliceIndex(), shownSlice);

    // Reference tab: the shared box and slices; its clipping writes the box.
    w->getDatasetTabWidget()->blockSignals(true);
    w->getDatasetTabWidget()->setCurrentIndex(0);
    w->getDatasetTabWidget()->blockSignals(false);
    w->updateValuesComponents(0);
    EXPECT_TRUE(slider3D("m_sliderClipXLeft")->isEnabled());
    // Fractions times 24, 20 and 16: x from 6 to 18, y from 10 to 20, back 8 and front 0, with the
    // z borders swapped in the same way as on the floating tab.
    expectBox({kCtX / 4, kCtX * 3 / 4, kCtY / 2, kCtY, kCtZ / 2, 0}, w->datasetTabs().at(0).tools3D);
    EXPECT_EQ(w->datasetTabs().at(0).tools2D.axialSlice, 3);
    EXPECT_EQ(w->datasetTabs().at(0).tools2D.coronalSlice, 4);
    EXPECT_EQ(w->datasetTabs().at(0).tools2D.sagittalSlice, 5);
    // Voxel-order buttons follow the shared order on every tab.
    EXPECT_TRUE(find<QRadioButton>(tabViewer(), "m_radioButtonRadiological")->isChecked());

    // On the reference tab a clipping slider also writes the shared corner: 12 of 24 is 0.5. It
    // stays below the right border at 18, so no other border moves.
    slider3D("m_sliderClipXLeft")->setValue(12);
    EXPECT_FLOAT_EQ(lumoControl::m_clipMin.x, 12.0f / kCtX);
    slider2D("m_sliderCoronalSlice")->setValue(7);
    EXPECT_EQ(w->datasetTabs().at(0).tools2D.coronalSlice, 7);

    // Back to the state before the registration.
    lumoControl::m_registrationDone = false;
    lumoControl::m_registrationReferenceVolumeId = -1;
    lumoControl::m_registrationFloatingVolumeId = -1;
    w->setRegistrationTabReady(false);
    w->enableComponents(true);
    // Tab A is already current, so selecting it alone would refresh nothing. Going to tab B and
    // back shows both tabs under the normal rules again.
    selectTab(1);
    selectTab(0);
    w->tab3DTools()->resetClipping();
}

} // namespace

// The cases run in the scratch folder.
LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    // A successful change of folder gives -1 and not 0; a failed one gives 2. The folder has to be
    // set before the first case, since relative paths are resolved against it.
    settings.before = [] { return chdir(lumoTest::scratchDir().c_str()) != 0 ? 2 : -1; };
    settings.after = [] {
        // The window is a plain pointer that nothing else frees, and Qt needs widgets gone before
        // the application object ends. Null afterwards, so that a late call to window() would not
        // use the deleted one.
        delete g_window;
        g_window = nullptr;
        // Comes after the delete, because destroying the GL views can change which context is
        // current.
        lumoTest::makeCurrent();
    };
}
