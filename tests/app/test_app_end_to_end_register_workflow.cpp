// The registration workflow as a user drives it on the sample study, one
// step after the other in one window: landmarks picked on their volumes, a
// refused run, a cancelled run and its redo, then the source tabs, tab
// switching and the 2D cursor after the completed run. The steps build on
// each other and run in the order they are written.

#include "model/lumoAcquisition.h"
#include "registration/Registration.h"
#include "renderer/lumoControl.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRenderRegistration2D.h"
#include "renderer/render/lumoRenderRegistration3D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration2D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration3D.h"
#include "registerTestSupport.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "tests/support/lumoTestSteps.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTab2DTools.h"
#include "ui/QTab3DTools.h"
#include "ui/QTabRegister.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using lumoTest::waitFor;

using registerTest::child;

// Copies the forward matrix of the first progress report (the start point)
// out and cancels at the n-th report, as a user's Cancel would. The run's
// handler owns it.
// Keeps the matrix of the first report; cancels at the cancelAt-th report
// past 60% (in the levels: the search takes at most 60%).
class CancellingListener : public RegistrationListener
{
public:
    CancellingListener(int cancelAt, double* first) : m_cancelAt(cancelAt), m_first(first) {}
    void update() override
    {
        if (++m_updates == 1)
            std::copy(m_forwardMatrix, m_forwardMatrix + 16, m_first);
        if (m_progress > 60 && ++m_late == m_cancelAt)
            throw RegistrationAbortException();
    }

private:
    int m_updates = 0;
    int m_late = 0;
    int m_cancelAt;
    double* m_first;
};

QImage frame(QWidgetOpenGL* view)
{
    view->makeContextCurrent();
    return view->grabFreshFrame();
}

// Share of pixels (every second one) that differ from the background (the
// colour of the top-left corner).
double litShare(QWidgetOpenGL* view)
{
    const QImage image = frame(view);
    const int background = qGray(image.pixel(0, 0));
    int lit = 0, all = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2, ++all)
            lit += std::abs(qGray(image.pixel(x, y)) - background) > 30;
    return all > 0 ? double(lit) / all : 0.0;
}

std::string statusText(QMainWindowLumo& window)
{
    return window.getStatusLabel()->text().toStdString();
}

class RegisterWorkflow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        window = new QMainWindowLumo();
        opened = registerTest::openSampleStudy(*window);
    }
    static void TearDownTestSuite()
    {
        QTabRegister::setListenerFactory(nullptr);
        delete window;
        window = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(opened);
        tabs = window->getDatasetTabWidget();
        tab = window->tabRegister();
    }

    QPushButton* button(const char* name) { return child<QPushButton>(tab, name); }
    // 0 axial, 1 sagittal, 2 coronal.
    QSpinBox* sliceSpinBox(int orientation)
    {
        static const char* const names[] = {"m_spinBoxAxialSlice", "m_spinBoxSagitalSlice", "m_spinBoxCoronalSlice"};
        return child<QSpinBox>(window->tab2DTools(), names[orientation]);
    }
    void rightClick(QWidget* view)
    {
        lumoTest::sendMouse(view, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton);
        lumoTest::sendMouse(view, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton);
    }
    // Presses Register with the listener a factory makes; returns the
    // dialogs the press asked for.
    std::vector<lumoDialogRequest> pressRegister(QTabRegister::ListenerFactory factory,
                                                         bool expectAlert = false)
    {
        QTabRegister::setListenerFactory(std::move(factory));
        lumoDialogScript script;
        if (expectAlert)
            script.then(lumoDialogReply::press(QMessageBox::Ok));
        button("m_pushButtonRegister")->click();
        QTabRegister::setListenerFactory(nullptr);
        return script.requests();
    }
    int registrationTabs() const
    {
        int n = 0;
        for (int i = 0; i < tabs->count(); ++i)
            n += window->isTabRegistration(i);
        return n;
    }

    // The steps of the scenario, in order.
    void LandmarksArePickedOnTheirOwnVolumes();
    void RefusedRunAddsNoTab();
    void CancelledRunIsRedoneAndReplaced();
    void SourceTabsStayIntact();
    void TabSwitchKeepsSpinBoxesTextsAndSlicesEqual();
    void EnableCursorPlacesTheCursorAndMovesTheOtherViews();

    static QMainWindowLumo* window;
    static bool opened;
    static int slicesBefore[2][3];
    static double litBefore[2];
    QCheckedTabWidget* tabs = nullptr;
    QTabRegister* tab = nullptr;
};

QMainWindowLumo* RegisterWorkflow::window = nullptr;
bool RegisterWorkflow::opened = false;
int RegisterWorkflow::slicesBefore[2][3] = {};
double RegisterWorkflow::litBefore[2] = {};

// Each landmark button brings up its own volume (reference on the left,
// floating on the right) and says in the status bar how picking ends.
void RegisterWorkflow::LandmarksArePickedOnTheirOwnVolumes()
{
    // The source tabs' 3D views and slices before any registration.
    for (int i = 0; i < 2; ++i) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        litBefore[i] = litShare(window->datasetTabs().volumeViews3D()[i]);
        EXPECT_GT(litBefore[i], 0.01) << "tab " << i;
        for (int o = 0; o < 3; ++o)
            slicesBefore[i][o] = sliceSpinBox(o)->value();
    }

    struct Case
    {
        const char* button;
        int startTab, pickTab;
        glm::vec3 cursor;
        const char* status;
    };
    const Case cases[] = {
        {"m_pushButtonRegisterLandmark1", 1, 0, glm::vec3(0.25f, -0.25f, 0.125f), "reference volume landmark on CT"},
        {"m_pushButtonRegisterLandmark2", 0, 1, glm::vec3(0.0f, 0.0f, 0.0f), "floating volume landmark on MR"},
    };
    for (const Case& c : cases) {
        tabs->setCurrentIndex(c.startTab);
        QApplication::processEvents();
        button(c.button)->click();
        EXPECT_EQ(tabs->currentIndex(), c.pickTab) << c.button;
        EXPECT_TRUE(lumoControl::m_stateRegistrationLandmarkSelection);
        EXPECT_NE(statusText(*window).find(c.status), std::string::npos) << statusText(*window);
        EXPECT_NE(statusText(*window).find("right click"), std::string::npos);
        lumoControl::m_cursorPoint = c.cursor;
        rightClick(window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[c.pickTab]);
        EXPECT_FALSE(lumoControl::m_stateRegistrationLandmarkSelection);
        EXPECT_TRUE(tabs->tabBar()->isEnabled());
        EXPECT_NE(statusText(*window).find("landmark picked"), std::string::npos) << statusText(*window);
    }
    EXPECT_TRUE(tab->isReferenceLandmarkPicked());
    EXPECT_TRUE(tab->isFloatingLandmarkPicked());
}

// A run the engine refuses leaves no tab behind and Register usable.
void RegisterWorkflow::RefusedRunAddsNoTab()
{
    tabs->setChecked(tabs->widget(0), true);
    tabs->setChecked(tabs->widget(1), true);
    lumoAcquisition* mr = lumoDataManager::getInstance()->getScalarAcquisition(1);
    const int threshold = mr->getThreshold();
    // A lower threshold above the largest sample masks the whole volume.
    mr->setThreshold(mr->getUmax() + 1);
    const auto requests = pressRegister(nullptr, true);
    mr->setThreshold(threshold);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, QString("Alert"));
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(registrationTabs(), 0);
    EXPECT_TRUE(window->datasetTabs().registrationViews3D().isEmpty());
    EXPECT_EQ(window->datasetTabs().count(), 2);
    EXPECT_EQ(window->datasetTabs().pages().size(), 2);
    EXPECT_NE(statusText(*window).find("failed"), std::string::npos) << statusText(*window);
    // No progress is shown for a run without a result, and no tick brings it back.
    EXPECT_FALSE(window->timerProgressForced()->isActive());
    waitFor([] { return false; }, 300);
    EXPECT_FALSE(window->getStatusProgressBar()->isVisible());
    EXPECT_EQ(window->getStatusProgressBar()->value(), 0);
    EXPECT_NE(statusText(*window).find("failed"), std::string::npos) << statusText(*window);
}

// Cancel keeps the partial "Reg" tab; Register works again and the new
// result takes its place. The run starts at the landmarks' offset.
void RegisterWorkflow::CancelledRunIsRedoneAndReplaced()
{
    QFile::remove("registration_output.txt");
    double first[16] = {0};
    QString label;
    auto requests = pressRegister([&](QProgressDialog* dialog) {
        label = dialog->labelText();
        return new CancellingListener(40, first);
    });
    EXPECT_TRUE(requests.empty());
    // Which checked tab is the reference is said where the run starts.
    EXPECT_TRUE(label.startsWith("Calculating alignment..."));
    EXPECT_TRUE(label.contains("Reference: CT (tab 1), floating: MR (tab 2)")) << label.toStdString();
    ASSERT_EQ(tabs->count(), 3);
    ASSERT_EQ(window->datasetTabs().registrationViews3D().size(), 1);
    lumoRenderRegistration3D* partial = window->datasetTabs().registrationViews3D()[0]->getRenderer();
    EXPECT_EQ(partial->getOutcome().kind, lumoRegistrationOutcome::Cancelled);
    EXPECT_NE(statusText(*window).find("partial"), std::string::npos) << statusText(*window);
    ASSERT_TRUE(waitFor([&] { return !window->timerProgressForced()->isActive(); }, 3000));
    EXPECT_NE(statusText(*window).find("partial"), std::string::npos) << statusText(*window);

    // The start point maps the floating landmark onto the reference one.
    lumoDataManager* manager = lumoDataManager::getInstance();
    lumoAcquisition* ct = manager->getScalarAcquisition(0);
    lumoAcquisition* mr = manager->getScalarAcquisition(1);
    ASSERT_TRUE(partial->getRegistrationOptions().m_landmarksPicked);
    const glm::vec3 lr = lumoControl::m_registrationReferenceLandmark;
    const glm::vec3 lf = lumoControl::m_registrationFloatingLandmark;
    double f[4], r[3];
    for (unsigned short k = 0; k < 3; ++k) {
        f[k] = lf[k] / mr->getPixelSpacing(k);
        r[k] = lr[k] / ct->getPixelSpacing(k);
    }
    f[3] = 1.0;
    for (int row = 0; row < 3; ++row) {
        double mapped = 0.0;
        for (int c = 0; c < 4; ++c)
            mapped += first[4 * row + c] * f[c];
        EXPECT_NEAR(mapped, r[row], 0.5) << "axis " << row;
    }

    // The engine's record of the cancelled run: its time and best value.
    {
        QFile output("registration_output.txt");
        ASSERT_TRUE(output.open(QIODevice::ReadOnly));
        const std::string text = output.readAll().toStdString();
        EXPECT_NE(text.find("status = 'cancelled'"), std::string::npos);
        const QRegularExpressionMatch m =
            QRegularExpression("tempo\\(s\\): ([-0-9.e]+) / max MI: ([-0-9.e]+)").match(QString::fromStdString(text));
        ASSERT_TRUE(m.hasMatch()) << text;
        EXPECT_GT(m.captured(1).toDouble(), 0.0);
        EXPECT_GT(m.captured(2).toDouble(), 0.0);
    }

    // The landmark buttons stay usable over a partial result.
    {
        lumoDialogScript script;
        button("m_pushButtonRegisterLandmark1")->click();
        EXPECT_TRUE(script.requests().empty());
        EXPECT_TRUE(lumoControl::m_stateRegistrationLandmarkSelection);
        lumoControl::m_cursorPoint = glm::vec3(0.25f, -0.25f, 0.125f);
        rightClick(window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0]);
        EXPECT_FALSE(lumoControl::m_stateRegistrationLandmarkSelection);
    }

    // Register again: the completed run replaces the partial tab.
    requests = pressRegister(nullptr);
    EXPECT_TRUE(requests.empty());
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(registrationTabs(), 1);
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_TRUE(window->isCurrentTabRegistration());
    ASSERT_EQ(window->datasetTabs().registrationViews3D().size(), 1);
    EXPECT_NE(window->datasetTabs().registrationViews3D()[0]->getRenderer(), partial);
    EXPECT_EQ(window->datasetTabs().registrationViews3D()[0]->getRenderer()->getOutcome().kind,
              lumoRegistrationOutcome::Completed);
    EXPECT_EQ(window->datasetTabs().count(), 3);
    EXPECT_EQ(window->datasetTabs().pages().size(), 3);
    EXPECT_EQ(window->datasetTabs().pages()[2], tabs->widget(2));
    QFile report("SAMPLE01CTMR.reg");
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_FALSE(report.readAll().contains("cancelled"));

    // After a completed run the one-registration rule holds.
    {
        lumoDialogScript script;
        script.then(lumoDialogRequest::Information, lumoDialogReply::press(QMessageBox::Ok));
        button("m_pushButtonRegister")->click();
        EXPECT_EQ(tabs->count(), 3);
        button("m_pushButtonRegisterLandmark1")->click();
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.last().text, QString("You can not do more than one register."));
    }
}

// After the completed run both source tabs render their head in 3D as
// before and keep their slices; the reference keeps working 2D tools and
// its whole clip box.
void RegisterWorkflow::SourceTabsStayIntact()
{
    ASSERT_TRUE(lumoControl::m_registrationDone);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "CT" : "MR");
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        const double lit = litShare(window->datasetTabs().volumeViews3D()[i]);
        // The head as before the run (not an empty box).
        EXPECT_GT(lit, 0.7 * litBefore[i]);
        EXPECT_LT(lit, 1.4 * litBefore[i]);
        // The reference's 2D tools work as before (the floating volume's
        // slices follow the reference's).
        QTab2DTools* tools = window->tab2DTools();
        if (i == 0) {
            // Its clipping sliders still span the whole volume.
            for (const char* name : {"m_sliderClipXLeft", "m_sliderClipYBottom", "m_sliderClipZBack"})
                EXPECT_EQ(child<QSlider>(window->tab3DTools(), name)->value(), 0) << name;
            for (const char* name : {"m_sliderClipXRight", "m_sliderClipYTop", "m_sliderClipZFront"}) {
                const QSlider* slider = child<QSlider>(window->tab3DTools(), name);
                EXPECT_EQ(slider->value(), slider->maximum()) << name;
            }
            for (const char* name : {"m_spinBoxAxialSlice", "m_spinBoxSagitalSlice", "m_spinBoxCoronalSlice",
                                     "m_sliderAxialSlice", "m_checkBoxCursor"})
                EXPECT_TRUE(child<QWidget>(tools, name)->isEnabled()) << name;
        }
        for (int o = 0; o < 3; ++o)
            EXPECT_EQ(sliceSpinBox(o)->value(), slicesBefore[i][o]) << "orientation " << o;
    }
}

// On every tab change the spin boxes, the overlay texts and the sampled
// slices of the new current tab agree.
void RegisterWorkflow::TabSwitchKeepsSpinBoxesTextsAndSlicesEqual()
{
    QSpinBox* axial = sliceSpinBox(0);
    const auto agrees = [&](QWidgetOpenGL* view, lumoRender2D* renderer, const char* what) {
        SCOPED_TRACE(what);
        QApplication::processEvents();
        const int value = axial->value();
        EXPECT_EQ(static_cast<int>(renderer->getSliceIndex()), value);
        EXPECT_EQ(renderer->sliceText().rfind("Im: " + std::to_string(value) + "/", 0), 0u) << renderer->sliceText();
        // What the view shows is what it shows when told the spin box's slice.
        const QImage shown = frame(view);
        if (auto* v = dynamic_cast<QWidgetOpenGLRegistration2D*>(view))
            v->setSlices(value);
        else
            static_cast<QWidgetOpenGL2D*>(view)->setSlices(value);
        EXPECT_TRUE(frame(view) == shown);
    };
    ASSERT_EQ(window->datasetTabs().registrationViews2D(LUMO_FOCUS_AXIAL).size(), 1);
    QWidgetOpenGLRegistration2D* fused = window->datasetTabs().registrationViews2D(LUMO_FOCUS_AXIAL)[0];
    QWidgetOpenGL2D* ct = window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0];

    // Within the slices of the CT (the spin box's maximum is the count).
    tabs->setCurrentIndex(2);
    const int high = axial->maximum() * 3 / 4, low = axial->maximum() / 4;
    axial->setValue(high);
    agrees(fused, fused->getRenderer(), "Reg at the higher slice");
    tabs->setCurrentIndex(0);
    EXPECT_EQ(axial->value(), high);
    agrees(ct, ct->getRenderer(), "CT after Reg");
    axial->setValue(low);
    agrees(ct, ct->getRenderer(), "CT at the lower slice");
    tabs->setCurrentIndex(2);
    EXPECT_EQ(axial->value(), low);
    agrees(fused, fused->getRenderer(), "Reg after CT");
    axial->setValue(axial->maximum() / 2);
}

// "Enable cursor": a left click in a slice view draws the cursor there and
// moves the other two views to it, on a dataset tab and on the Reg tab.
void RegisterWorkflow::EnableCursorPlacesTheCursorAndMovesTheOtherViews()
{
    QCheckBox* box = child<QCheckBox>(window->tab2DTools(), "m_checkBoxCursor");
    ASSERT_EQ(window->datasetTabs().registrationViews2D(LUMO_FOCUS_AXIAL).size(), 1);
    struct Case
    {
        int tab;
        const char* name;
        float offset; // of the click from the view's centre, in view sides
    };
    for (const Case& c : {Case{0, "CT", -0.3f}, Case{2, "Reg", 0.3f}}) {
        SCOPED_TRACE(c.name);
        tabs->setCurrentIndex(c.tab);
        QApplication::processEvents();
        const bool fusedTab = c.tab == 2;
        QWidgetOpenGL* axial =
            fusedTab ? static_cast<QWidgetOpenGL*>(window->datasetTabs().registrationViews2D(LUMO_FOCUS_AXIAL)[0])
                     : window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0];
        lumoRender2D* sagittal = fusedTab
                                     ? window->datasetTabs().registrationViews2D(LUMO_FOCUS_SAGITTAL)[0]->getRenderer()
                                     : window->datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL)[0]->getRenderer();
        lumoRender2D* coronal = fusedTab
                                    ? window->datasetTabs().registrationViews2D(LUMO_FOCUS_CORONAL)[0]->getRenderer()
                                    : window->datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL)[0]->getRenderer();
        ASSERT_TRUE(box->isEnabled());
        box->setChecked(true);
        const QImage before = frame(axial);
        const unsigned sagittalBefore = sagittal->getSliceIndex(), coronalBefore = coronal->getSliceIndex();
        // A click inside the square slice, away from where the cursor was.
        const int side = std::min(axial->width(), axial->height());
        const QPoint at(axial->width() / 2 + int(c.offset * side), axial->height() / 2 + int(c.offset * side));
        lumoTest::sendMouse(axial, QEvent::MouseButtonPress, at, Qt::LeftButton);
        lumoTest::sendMouse(axial, QEvent::MouseButtonRelease, at, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_FALSE(frame(axial) == before);
        EXPECT_NE(sagittal->getSliceIndex(), sagittalBefore);
        EXPECT_NE(coronal->getSliceIndex(), coronalBefore);
        // Unchecked, a click moves nothing.
        box->setChecked(false);
        const unsigned sagittalNow = sagittal->getSliceIndex();
        const QPoint other(axial->width() / 2, axial->height() / 2);
        lumoTest::sendMouse(axial, QEvent::MouseButtonPress, other, Qt::LeftButton);
        lumoTest::sendMouse(axial, QEvent::MouseButtonRelease, other, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(sagittal->getSliceIndex(), sagittalNow);
    }
}

// One window and one data manager: the landmarks, the refused, cancelled and
// redone runs and the checks of the result build on each other.
TEST_F(RegisterWorkflow, LandmarksThenRefusedCancelledAndRedoneRuns)
{
    lumoTest::runSteps({
        {"LandmarksArePickedOnTheirOwnVolumes", [this] { LandmarksArePickedOnTheirOwnVolumes(); }},
        {"RefusedRunAddsNoTab", [this] { RefusedRunAddsNoTab(); }},
        {"CancelledRunIsRedoneAndReplaced", [this] { CancelledRunIsRedoneAndReplaced(); }},
        {"SourceTabsStayIntact", [this] { SourceTabsStayIntact(); }},
        {"TabSwitchKeepsSpinBoxesTextsAndSlicesEqual", [this] { TabSwitchKeepsSpinBoxesTextsAndSlicesEqual(); }},
        {"EnableCursorPlacesTheCursorAndMovesTheOtherViews", [this] { EnableCursorPlacesTheCursorAndMovesTheOtherViews(); }},
    });
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
}
