// Eraser and distance-measure dialogs on a loaded CT volume, and what the
// tool dialogs do without a volume tab or on a registration tab.
#include "tests/ui/test_app_dialogs_common.h"

#include "renderer/lumoControl.h"
#include "renderer/tools/lumoEraser.h"
#include "renderer/tools/lumoMeasureLine.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QDialogCTHounsfieldUnits.h"
#include "ui/QDialogEraser.h"
#include "ui/QDialogMeasure.h"
#include "ui/QDialogTF.h"
#include "ui/QTab3DTools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include <string>

using namespace dialogsTest;

namespace {

// The first call builds the workstation and opens the CT volume; later calls return the same one.
// The tests therefore share one window, one volume, one set of dialogs and one eraser state, and a
// test that changes any of these has to put it back for the next.
Workstation& station()
{
    static Workstation* s = nullptr;
    if (!s) {
        s = new Workstation;
        s->open({"CT"}, "dialogs_tools");
    }
    return *s;
}

// Looks a control up by its Qt object name. A missing one is reported by that name, but the check
// is not fatal and the null pointer still goes back to the caller.
template <typename T>
T* child(QWidget* dialog, const char* name)
{
    T* w = dialog->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Takes a copy, so two snapshots made around a step show whether it altered any voxel. The length
// is fixed at kSide cubed, so the acquisition must be a cube of that side.
std::vector<unsigned short> voxels(const lumoAcquisition* a)
{
    const unsigned short* b = a->getImageBuffer();
    return std::vector<unsigned short>(b, b + kSide * kSide * kSide);
}

// x runs fastest and z slowest: (7, 7, 2) is element 7 + 7 * kSide + 2 * kSide * kSide.
// Coordinates are not checked against the range.
unsigned short at(const std::vector<unsigned short>& v, int x, int y, int z)
{
    return v[x + kSide * (y + kSide * z)];
}

bool tabBarEnabled(QMainWindowLumo* w)
{
    return w->getDatasetTabWidget()->tabBar()->isEnabled();
}

// Reads the text on display, after unit conversion and formatting; the dialog's getDistance() is
// checked separately as a number.
QString measureText()
{
    return station().window->dialogMeasure()->findChild<QLineEdit*>("m_lineEditMeasureResult")->text();
}

// Keeps the last value the window sent with enablingComponents. It starts as true, so reading
// false proves that the signal was emitted, while reading true means something only after a lock.
struct EnableSpy {
    QObject context;
    bool last = true;
    explicit EnableSpy(QMainWindowLumo* w)
    {
        // With context as the receiver, Qt drops the connection when the spy is destroyed. The
        // window outlives each spy, and without this a later signal would write through a dangling
        // this.
        QObject::connect(w, &QMainWindowLumo::enablingComponents, &context, [this](bool on) { last = on; });
    }
};

} // namespace

// Runs first, before the window with a volume exists.
TEST(AppDialogsTools, WithoutAVolumeTabTheDialogsDoNothing)
{
    lumoTest::application();
    // A window of its own, with no tab at all, instead of station(), whose window always has the
    // CT volume open.
    auto* window = new QMainWindowLumo();
    ASSERT_EQ(window->getCurrentTabIndex(), -1);

    QDialogEraser* eraser = window->dialogEraser();
    ASSERT_NE(eraser, nullptr);
    EXPECT_EQ(eraser->currentView3D(), nullptr);
    // setChecked() emits toggled but not clicked, so the clicked slot is called by hand. The calls
    // that follow have no result to compare: the test is that they return without a view to work
    // on.
    child<QCheckBox>(eraser, "m_checkBoxEnable")->setChecked(true);
    eraser->on_m_checkBoxEnable_clicked();
    child<QComboBox>(eraser, "m_comboBoxSize")->setCurrentIndex(3);
    eraser->on_m_pushButtonMCC_clicked();
    eraser->on_m_pushButtonReset_clicked();
    eraser->on_m_pushButtonClose_clicked();

    QDialogCTHounsfieldUnits* hu = window->dialogHounsfieldUnits();
    ASSERT_NE(hu, nullptr);
    EXPECT_EQ(hu->currentView3D(), nullptr);
    EXPECT_FALSE(child<QPushButton>(hu, "pushButtonApply")->isEnabled());
    hu->on_pushButtonApply_clicked();
    hu->on_checkBox_1_clicked();
    hu->on_pushButton_2_clicked();
    hu->on_checkBox_clicked();
    hu->on_pushButton_3_clicked();
    hu->on_pushButton_clicked();

    QDialogMeasure* measure = window->dialogMeasure();
    ASSERT_NE(measure, nullptr);
    measure->on_m_pushButtonStartMeasuring_clicked();
    EXPECT_FALSE(measure->isMeasuring());
    EXPECT_TRUE(tabBarEnabled(window));
    // The right button is the one that places measuring points, so the count staying at 0 shows
    // that a press is ignored while no measurement runs, here even with a null renderer.
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(1, 1), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    measure->mousePressEvent2DSlot(&event, nullptr);
    EXPECT_EQ(measure->getCount(), 0);
    measure->on_m_pushButtonReset_CancelMeasuring_clicked();

    delete window;
}

TEST(AppDialogsTools, EraserSizesReachTheRendererAndItsCursor)
{
    Workstation& s = station();
    QDialogEraser* d = s.window->dialogEraser();
    lumoRender3D* r = s.renderer3D();
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->getEraser(), nullptr);
    EXPECT_EQ(d->currentView3D(), s.view3D());
    // isVisibleTo() asks whether the button would show if the dialog did. isVisible() would be
    // false here for any button, since the dialog is not open.
    EXPECT_FALSE(child<QPushButton>(d, "m_pushButtonReset")->isVisibleTo(d));

    auto* combo = child<QComboBox>(d, "m_comboBoxSize");
    ASSERT_EQ(combo->count(), 6);
    // An item "Nx" gives the size 2 * N, and the rays per side are 2 * size - 1: "3x" gives 6 and
    // 11. "1x" comes last so that the shared renderer is left at size 2.
    struct Case {
        const char* item;
        int size;
        int raysPerSide;
    } cases[] = {{"2x", 4, 7}, {"3x", 6, 11}, {"6x", 12, 23}, {"1x", 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        combo->setCurrentText(c.item);
        // The size is held by the renderer and by its eraser object, and both have to follow the
        // combo box.
        EXPECT_EQ(r->getEraserSize(), c.size);
        EXPECT_EQ(r->getEraser()->getEraserSize(), c.size);
        EXPECT_EQ(r->getEraser()->getRaysPerSide(), c.raysPerSide);
        EXPECT_EQ(lumoEraser::sizeFromItemText(c.item), c.size);
    }
}

TEST(AppDialogsTools, EraserSwitchCloseAndTitleBarClose)
{
    Workstation& s = station();
    QDialogEraser* d = s.window->dialogEraser();
    lumoRender3D* r = s.renderer3D();
    auto* enable = child<QCheckBox>(d, "m_checkBoxEnable");

    s.window->on_actionEraser_triggered();
    ASSERT_TRUE(d->isVisible());
    // click() toggles the box and emits clicked, as a user would, so the dialog's slot runs. The
    // result depends on the state before: the clicks here go on, off, and on again for the Close
    // button.
    enable->click();
    EXPECT_TRUE(r->getEnableEraser());
    EXPECT_TRUE(r->getEraser()->getEnableEraser());
    enable->click();
    EXPECT_FALSE(r->getEnableEraser());

    // "Close" switches the eraser off and closes the dialog.
    enable->click();
    child<QPushButton>(d, "m_pushButtonClose")->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(enable->isChecked());
    EXPECT_FALSE(r->getEnableEraser());

    // Closed from the title bar, or hidden, the dialog shows no eraser: none
    // is left on. Shown again, it shows the eraser off.
    for (const char* how : {"title bar", "hidden"}) {
        SCOPED_TRACE(how);
        // Each pass needs the box unchecked, or the click below would switch the eraser off. The
        // check at the end of the pass confirms that this holds for the next one.
        d->show();
        enable->click();
        ASSERT_TRUE(r->getEnableEraser());
        // close() delivers a close event and then hides the dialog, while hide() delivers only the
        // hide event. Code that reacted to the close event alone would leave the eraser on in the
        // second pass.
        if (std::string(how) == "hidden")
            d->hide();
        else
            d->close();
        EXPECT_FALSE(d->isVisible());
        EXPECT_FALSE(r->getEnableEraser());
        d->show();
        EXPECT_FALSE(enable->isChecked());
        d->hide();
    }
}

TEST(AppDialogsTools, EraserCleaningKeepsTheLargestObjectAndResetRestoresTheVolume)
{
    Workstation& s = station();
    QDialogEraser* d = s.window->dialogEraser();
    lumoAcquisition* a = s.acquisition();
    // The voxels and the picture are both taken before anything changes, so that the end of the
    // test can ask for exact equality with them.
    const std::vector<unsigned short> loaded = voxels(a);
    const QImage before = renderView(s.view3D());

    // With the lower noise threshold above the soft tissue only the bone is
    // left, at the largest value, which the upper threshold includes.
    s.view3D()->setThresholdLower(100);
    child<QPushButton>(d, "m_pushButtonMCC")->click();
    const std::vector<unsigned short> cleaned = voxels(a);
    // The expected value is the stored one, 1200 plus an offset of 1024, which makes 2224. The
    // voxel at z = 2 lies outside the kept object and is set to 0.
    EXPECT_EQ(at(cleaned, 7, 7, 7), 1024 + 1200);
    EXPECT_EQ(at(cleaned, 7, 7, 2), 0);
    EXPECT_GT(differingPixels(before, renderView(s.view3D())), 0);

    d->on_m_pushButtonReset_clicked();
    // Reset brings back the voxels, and the threshold is put back separately: the smallest stored
    // value less the intensity shift, so on the scale that setThresholdLower() takes. With 100
    // still set, the last picture would be drawn with another threshold than the first.
    s.view3D()->setThresholdLower(a->getUmin() - a->getNegativeIntensityShift());
    EXPECT_EQ(voxels(a), loaded);
    EXPECT_EQ(differingPixels(before, renderView(s.view3D())), 0);
}

TEST(AppDialogsTools, EnabledEraserCarvesUnderTheMouseAndResetBringsTheVoxelsBack)
{
    Workstation& s = station();
    QDialogEraser* d = s.window->dialogEraser();
    lumoAcquisition* a = s.acquisition();
    const std::vector<unsigned short> loaded = voxels(a);
    const QImage before = renderView(s.view3D());

    d->show();
    child<QComboBox>(d, "m_comboBoxSize")->setCurrentText("2x");
    child<QCheckBox>(d, "m_checkBoxEnable")->click();
    ASSERT_TRUE(s.renderer3D()->getEnableEraser());

    // A right-button drag step over the middle of the view.
    QWidgetOpenGL3D* view = s.view3D();
    const QPointF centre(view->width() / 2.0, view->height() / 2.0);
    // For a move event Qt reports no causing button, and the held ones are in the buttons mask.
    // The drag is therefore NoButton followed by RightButton.
    QMouseEvent move(QEvent::MouseMove, centre, Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    // The view's next frame makes the pick.
    ASSERT_TRUE(lumoTest::waitFor([&] { return !s.renderer3D()->hasPendingPick(); }));
    const std::vector<unsigned short> carved = voxels(a);
    // Counts only voxels that had a value before, as those already 0 in the loaded volume say
    // nothing about the eraser.
    int zeroed = 0;
    for (size_t i = 0; i < carved.size(); ++i)
        if (carved[i] == 0 && loaded[i] != 0)
            ++zeroed;
    EXPECT_GT(zeroed, 0) << "the drag must carve voxels";
    EXPECT_LT(zeroed, kSide * kSide * kSide / 4) << "only the rays under the small square";

    // "Close" switches the eraser off: a further drag carves nothing.
    child<QPushButton>(d, "m_pushButtonClose")->click();
    QApplication::sendEvent(view, &move);
    // The same wait as after the first drag, so that a pick still queued could not carve after the
    // comparison.
    ASSERT_TRUE(lumoTest::waitFor([&] { return !s.renderer3D()->hasPendingPick(); }));
    EXPECT_EQ(voxels(a), carved);

    d->on_m_pushButtonReset_clicked();
    EXPECT_EQ(voxels(a), loaded);
    EXPECT_EQ(differingPixels(before, renderView(s.view3D())), 0);
    // The renderer is shared, so the size goes back to the one the earlier size test left.
    child<QComboBox>(d, "m_comboBoxSize")->setCurrentText("1x");
}

TEST(AppDialogsTools, MeasureShowsTheDistanceInMillimetresCentimetresAndMetres)
{
    Workstation& s = station();
    QDialogMeasure* d = s.window->dialogMeasure();
    EnableSpy spy(s.window);
    auto* units = child<QComboBox>(d, "m_comboBoxMeasureUnits");

    // Before any measurement a unit change shows 0.
    units->setCurrentText("cm.");
    EXPECT_EQ(measureText(), QString("0"));
    units->setCurrentText("mm.");

    s.window->on_actionMeasure_triggered();
    EXPECT_TRUE(d->isVisible());
    // Starting locks the window for the pick: the tab bar is disabled, the other components are
    // told to disable themselves, and the 3D cursor is switched on. The second point undoes all
    // three.
    child<QPushButton>(d, "m_pushButtonStartMeasuring")->click();
    EXPECT_TRUE(d->isMeasuring());
    EXPECT_FALSE(tabBarEnabled(s.window));
    EXPECT_FALSE(spy.last);
    EXPECT_TRUE(s.window->tab3DTools()->get3DCursorCheckBox()->isChecked());

    // Other buttons only record the renderer.
    press2D(s.window, s.rendererAxial(), Qt::LeftButton);
    EXPECT_EQ(d->getCount(), 0);
    EXPECT_EQ(d->getRenderer2D(), s.rendererAxial());
    EXPECT_EQ(d->getRenderer3D(), s.renderer3D());

    // Across the whole 16 mm cube along x.
    lumoControl::m_cursorPoint = glm::vec3(-1.0f, 0.0f, 0.0f);
    press2D(s.window, s.rendererAxial(), Qt::RightButton);
    EXPECT_EQ(d->getCount(), 1);
    EXPECT_TRUE(s.rendererAxial()->getMeasureLine()->getEnable());
    EXPECT_TRUE(s.renderer3D()->getMeasureLine()->getEnable());
    EXPECT_EQ(s.rendererAxial()->getMeasureLine()->getPoints().size(), 1u);

    lumoControl::m_cursorPoint = glm::vec3(1.0f, 0.0f, 0.0f);
    press2D(s.window, s.rendererAxial(), Qt::RightButton);
    EXPECT_FALSE(d->isMeasuring());
    // The cursor coordinates run from -1 to 1 across the cube, so one unit is 8 mm and the 2 units
    // between the points make 16 mm.
    EXPECT_FLOAT_EQ(d->getDistance(), 16.0f);
    EXPECT_EQ(measureText(), QString("16"));
    EXPECT_EQ(lumoControl::m_measureFirstPoint, glm::vec3(-1.0f, 0.0f, 0.0f));
    EXPECT_EQ(lumoControl::m_measureLastPoint, glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(s.rendererAxial()->getMeasureLine()->getPoints().size(), 2u);
    // The completed measurement feeds the Hounsfield dialog's depth
    // transparency: the whole cube is one texture unit deep.
    EXPECT_FLOAT_EQ(s.view3D()->updateDepthDistanceFromMeasure(), 1.0f);
    EXPECT_TRUE(tabBarEnabled(s.window));
    EXPECT_TRUE(spy.last);
    EXPECT_FALSE(s.window->tab3DTools()->get3DCursorCheckBox()->isChecked());

    // The stored distance stays 16 mm and only the text changes: 16 / 10 is 1.6 and 16 / 1000 is
    // 0.016. Ending with "mm." restores the unit for later tests.
    struct Unit {
        const char* units;
        const char* text;
    } table[] = {{"cm.", "1.6"}, {"mts.", "0.016"}, {"mm.", "16"}};
    for (const Unit& u : table) {
        units->setCurrentText(u.units);
        EXPECT_EQ(measureText(), QString(u.text)) << u.units;
    }
    // A unit that is not in the list falls back to the number in millimetres.
    EXPECT_EQ(d->formatDistance("km."), QString("16"));

    // A new measurement empties the result and hides the 2D line until the
    // first pick.
    child<QPushButton>(d, "m_pushButtonStartMeasuring")->click();
    EXPECT_TRUE(measureText().isEmpty());
    EXPECT_FALSE(s.rendererAxial()->getMeasureLine()->getEnable());
    // Cancelled before a first point, the measurement has to release the same locks as a completed
    // one.
    child<QPushButton>(d, "m_pushButtonReset_CancelMeasuring")->click();
    EXPECT_FALSE(d->isMeasuring());
    EXPECT_TRUE(tabBarEnabled(s.window));
    EXPECT_TRUE(spy.last);
    d->hide();
}

TEST(AppDialogsTools, ClosingTheMeasureDialogDuringAPickUnlocksTheWindow)
{
    Workstation& s = station();
    QDialogMeasure* d = s.window->dialogMeasure();
    EnableSpy spy(s.window);
    // The first pass hides the dialog and the second closes it, each after one of the two points.
    // Were the lock kept, the tab bar would stay disabled with no dialog left to end the
    // measurement.
    for (bool viaClose : {false, true}) {
        SCOPED_TRACE(viaClose);
        s.window->on_actionMeasure_triggered();
        child<QPushButton>(d, "m_pushButtonStartMeasuring")->click();
        lumoControl::m_cursorPoint = glm::vec3(0.0f, 0.0f, 0.0f);
        press2D(s.window, s.rendererAxial(), Qt::RightButton);
        ASSERT_EQ(d->getCount(), 1);
        ASSERT_FALSE(tabBarEnabled(s.window));
        if (viaClose)
            d->close();
        else
            d->hide();
        EXPECT_FALSE(d->isMeasuring());
        // The count has to fall back to 0, or the next measurement would take its first point for
        // the second.
        EXPECT_EQ(d->getCount(), 0);
        EXPECT_TRUE(tabBarEnabled(s.window));
        EXPECT_TRUE(spy.last);
        EXPECT_FALSE(s.rendererAxial()->getMeasureLine()->getEnable());
    }
}

// Runs last: the registration tab stays.
TEST(AppDialogsTools, OnARegistrationTabTheDialogsLeaveTheVolumeTabsAlone)
{
    Workstation& s = station();
    QMainWindowLumo* w = s.window;
    lumoRender3D* r = s.renderer3D();
    lumoAcquisition* a = s.acquisition();
    const std::vector<unsigned short> loaded = voxels(a);
    // Read here instead of assumed, so that the test does not depend on which size the earlier
    // tests left.
    const int eraserSize = r->getEraserSize();

    // A registration tab as the register tab adds one (its views are not
    // part of this build).
    auto* page = new QWidget();
    const int position = w->addRegistrationTab(page);
    ASSERT_EQ(position, 1);
    ASSERT_TRUE(w->isCurrentTabRegistration());
    // Position 1 among all tabs is index 0 among the registration tabs, the same number as the CT
    // tab has among the volume tabs. A dialog that used this index without asking for the kind of
    // tab would act on the CT volume.
    ASSERT_EQ(w->getCurrentTabIndexInKind(), 0);   // the index of tab 0's views

    QDialogEraser* eraser = w->dialogEraser();
    EXPECT_EQ(eraser->currentView3D(), nullptr);
    child<QCheckBox>(eraser, "m_checkBoxEnable")->setChecked(true);
    eraser->on_m_checkBoxEnable_clicked();
    // Going by the earlier sizes "5x" would mean 10, so an unchanged size shows that the choice
    // did not reach the CT renderer.
    child<QComboBox>(eraser, "m_comboBoxSize")->setCurrentText("5x");
    eraser->on_m_pushButtonMCC_clicked();
    EXPECT_FALSE(r->getEnableEraser());
    EXPECT_EQ(r->getEraserSize(), eraserSize);
    EXPECT_EQ(voxels(a), loaded);
    // Unchecked by hand, since the dialog is shared and the box was set without a view behind it.
    child<QCheckBox>(eraser, "m_checkBoxEnable")->setChecked(false);

    QDialogCTHounsfieldUnits* hu = w->dialogHounsfieldUnits();
    EXPECT_EQ(hu->currentView3D(), nullptr);
    hu->updateFilterAvailability();
    EXPECT_FALSE(child<QPushButton>(hu, "pushButtonApply")->isEnabled());
    hu->findChild<QCheckBox*>("checkBox_1")->setChecked(true);
    hu->on_checkBox_1_clicked();
    hu->on_pushButtonApply_clicked();
    hu->on_pushButton_2_clicked();
    EXPECT_EQ(voxels(a), loaded);
    hu->findChild<QCheckBox*>("checkBox_1")->setChecked(false);

    QDialogMeasure* measure = w->dialogMeasure();
    measure->on_m_pushButtonStartMeasuring_clicked();
    EXPECT_FALSE(measure->isMeasuring());
    EXPECT_TRUE(tabBarEnabled(w));

    // value(0) gives a null pointer when there is no such entry, which the next check turns into a
    // clean stop.
    QDialogTF* tf = w->datasetTabs().transferFunctionDialogs().value(0);
    ASSERT_NE(tf, nullptr);
    // The signal is emitted directly to make the transfer function dialog let go of the CT
    // renderer. Selecting tab 0 below has to attach it again.
    emit w->tabModalityChanged(position);
    EXPECT_EQ(tf->getRenderer3D(), nullptr);

    // Back on the volume tab the dialogs act on it again.
    w->getDatasetTabWidget()->setCurrentIndex(0);
    EXPECT_EQ(eraser->currentView3D(), s.view3D());
    EXPECT_EQ(tf->getRenderer3D(), r);
}
