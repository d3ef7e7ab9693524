// The digitizer dialog in the main window with a simulated tracker on a pty:
// connection, reset cycle, calibration points, calibration through the
// bridge and synchronised presses.
#include "../../ui/test_app_dialogs_common.h"
#include "lumoTrackerSimulator.h"

#include "QDigitizer/ui/QDialogConnectionSetting.h"
#include "QDigitizer/ui/QDialogDigitizer.h"
#include "QDigitizer/ui/lumoTrackerProtocol.h"
#include "QMarker/ui/QDialogMarker.h"
#include "QMarker/ui/lumoDigitizerLink.h"
#include "QMarker/ui/lumoMarkerSet3D.h"
#include "QMarker/ui/lumoMarkerText.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoRenderHelpers.h"
#include "ui/QTab2DTools.h"
#include "ui/lumoDialogScript.h"
#include "tests/support/lumoFileSizeLimit.h"
#include "tests/support/lumoHostileFiles.h"
#include "tests/support/lumoOwnScreen.h"
#include "tests/support/lumoServerMouse.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSlider>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QElapsedTimer>
#include <QDir>
#include <QGroupBox>
#include <QThread>
#include "ui/QCheckedTabWidget.h"
#include <QTimer>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

namespace {

using dialogsTest::Workstation;
typedef lumoDialogRequest R;
typedef lumoDialogReply A;

// The query wait of the cases with a tracker that answers at once.
constexpr int kAnswerWaitMs = 3000;

lumoTrackerSimulator& device()
{
    static lumoTrackerSimulator* sim = new lumoTrackerSimulator();
    return *sim;
}

Workstation& station()
{
    static Workstation* s = nullptr;
    if (s == nullptr) {
        setenv("LUMO_SERIAL_PORTS", device().portPath().c_str(), 1);
        setenv("LUMO_TRACKER_TICK_MS", "10", 1);
        s = new Workstation();
        // The main window at its default size, as a user meets the dialog.
        s->open({"CT", "MR"}, "digitizer_dialog", true);
        // Replies in time however loaded the machine is; the cases of a
        // silent or late tracker set the usual wait.
        s->window->dialogDigitizer()->connectionSetting()->tracker()->setQueryWait(kAnswerWaitMs);
    }
    return *s;
}

QMainWindowLumo* window() { return station().window; }
QDialogDigitizer* dialog()
{
    return window()->dialogDigitizer();
}
QDialogConnectionSetting* settings() { return dialog()->connectionSetting(); }

void showTab(int index)
{
    window()->getDatasetTabWidget()->setCurrentIndex(index);
    dialogsTest::processEvents(20);
    dialogsTest::renderView(station().view3D(window()->getCurrentTabIndexInKind()));
}

// Ticks of the reset cycle: LED and state text after each.
struct TickLog
{
    std::vector<std::pair<QString, QString>> ticks;
    QMetaObject::Connection c;
    TickLog()
    {
        QTimer* timer = dialog()->findChild<QTimer*>("m_resetTimer");
        EXPECT_NE(timer, nullptr);
        c = QObject::connect(timer, &QTimer::timeout, [this] {
            ticks.emplace_back(dialog()->ledName(), dialog()->m_lineEditStatusTracker->text());
        });
    }
    ~TickLog() { QObject::disconnect(c); }
};

// 30 s by default, as the other GUI tests: the machines are loaded.
bool waitFor(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        dialogsTest::processEvents(5);
    return done();
}

// Disconnected, with the simulated device chosen in the settings.
void chooseDevice(lumoTrackerSimulator::Mode mode)
{
    dialog()->m_pushButtonDisconnect->click();
    device().setMode(mode);
    settings()->tracker()->setQueryWait(mode == lumoTrackerSimulator::Mode::Answering ? kAnswerWaitMs : 50);
    settings()->m_comboBoxEnumerator->setCurrentText(QString::fromStdString(device().portPath()));
}

void connectDevice()
{
    if (settings()->isPortOpen() && dialog()->ledName() == ":/led_green")
        return;
    chooseDevice(lumoTrackerSimulator::Mode::Answering);
    dialog()->m_pushButtonConnect->click();
    ASSERT_TRUE(waitFor([] { return dialog()->ledName() == ":/led_green"; }));
}

const std::vector<std::pair<QString, QString>> kCycle = {
    {":/led_gray", "Wait for the device status"},   {":/led_gray", "Wait for the device status."},
    {":/led_yellow", "Wait for the device status.."}, {":/led_yellow", "Wait for the device status..."},
    {":/led_gray", "Wait for the device status"},   {":/led_gray", "Wait for the device status."},
    {":/led_yellow", "Wait for the device status.."}, {":/led_yellow", "Wait for the device status..."},
    {":/led_gray", "Wait for the device status"},
};

TEST(DigitizerConnection, VirtualPortIsListedAndAnAnsweringDeviceEndsGreen)
{
    station();
    // As a user first meets it: closed and disconnected, whatever came before.
    if (dialog()->isVisible()) {
        dialog()->m_pushButtonDisconnect->click();
        dialog()->hide();
    }
    device().setMode(lumoTrackerSimulator::Mode::Answering);
    EXPECT_FALSE(dialog()->isVisible());
    window()->on_actionCalibrationTest_triggered();
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_EQ(dialog()->resetTick(), 10);
    const QString port = QString::fromStdString(device().portPath());
    const QString message = settings()->m_plainTextEditMessage->toPlainText();
    EXPECT_TRUE(message.contains("\nVirtual:\n" + port)) << message.toStdString();
    EXPECT_EQ(dialog()->ledName(), ":/led_red");

    settings()->m_comboBoxEnumerator->setCurrentText(port);
    device().clearReceived();
    TickLog log;
    dialog()->m_pushButtonConnect->click();
    ASSERT_TRUE(waitFor([] { return dialog()->ledName() == ":/led_green"; }));
    ASSERT_EQ(log.ticks.size(), 10u);
    for (size_t i = 0; i < kCycle.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log.ticks[i], kCycle[i]);
    }
    EXPECT_EQ(log.ticks[9].first, ":/led_green");
    EXPECT_EQ(dialog()->m_lineEditStationFound->text(), "1");
    EXPECT_EQ(dialog()->m_lineEditStatusTracker->text(), "Tracker ready");
    EXPECT_FALSE(dialog()->m_pushButtonConnect->isEnabled());
    EXPECT_TRUE(dialog()->m_pushButtonDisconnect->isEnabled());
    const std::string got = device().received();
    EXPECT_EQ(got.rfind("F\nu\nu\n", 0), 0u) << got;
    const size_t w = got.find("W\n");
    ASSERT_NE(w, std::string::npos);
    EXPECT_NE(got.find("e1,1\r", w), std::string::npos);

    // A rescan while connected keeps the connection.
    settings()->pushButton->click();
    EXPECT_TRUE(settings()->isPortOpen());
    EXPECT_EQ(settings()->m_comboBoxEnumerator->currentText(), port);
    int station = 0;
    QString text;
    EXPECT_TRUE(settings()->tracker()->getTrackerState(station, text));
}

TEST(DigitizerConnection, SilentDeviceRunsThreeCyclesThenDisconnects)
{
    station();
    chooseDevice(lumoTrackerSimulator::Mode::Silent);
    TickLog log;
    lumoDialogScript script;
    script.then(R::Information, A::press(QMessageBox::Ok));
    dialog()->m_pushButtonConnect->click();
    ASSERT_TRUE(waitFor([] { return !settings()->isPortOpen(); }, 60000));
    // The give-up is said once the tick is over.
    ASSERT_TRUE(waitFor([&] { return script.pending() == 0; }, 30000));
    EXPECT_EQ(script.last().title, "Alert Conexion");
    EXPECT_TRUE(script.last().text.startsWith("The tracker does not answer")) << script.last().text.toStdString();
    EXPECT_EQ(log.ticks.size(), 30u);
    EXPECT_EQ(dialog()->ledName(), ":/led_red");
    EXPECT_TRUE(dialog()->m_pushButtonConnect->isEnabled());
    EXPECT_EQ(dialog()->m_lineEditStatusTracker->text(), "");
    EXPECT_EQ(dialog()->m_lineEditStationFound->text(), "");
    device().setMode(lumoTrackerSimulator::Mode::Answering);
}

TEST(DigitizerConnection, DisconnectInMidCycleStopsIt)
{
    station();
    chooseDevice(lumoTrackerSimulator::Mode::Answering);
    TickLog log;
    dialog()->m_pushButtonConnect->click();
    ASSERT_TRUE(waitFor([&] { return log.ticks.size() >= 3; }));
    EXPECT_NE(dialog()->ledName(), ":/led_green");
    ASSERT_TRUE(dialog()->m_pushButtonDisconnect->isEnabled());
    dialog()->m_pushButtonDisconnect->click();
    device().clearReceived();
    dialogsTest::processEvents(300);
    EXPECT_EQ(device().received(), "");
    EXPECT_TRUE(dialog()->m_pushButtonConnect->isEnabled());
    EXPECT_EQ(dialog()->ledName(), ":/led_red");
    // Connect works again and a new cycle starts from its first tick.
    log.ticks.clear();
    dialog()->m_pushButtonConnect->click();
    ASSERT_TRUE(waitFor([] { return dialog()->ledName() == ":/led_green"; }));
    ASSERT_EQ(log.ticks.size(), 10u);
    EXPECT_EQ(log.ticks[0], kCycle[0]);
}

// A fixed rigid motion in the view's normalised space.
glm::mat4 knownMotion()
{
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(0.06f, -0.04f, 0.05f));
    return glm::rotate(m, glm::radians(12.0f), glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)));
}

// The stylus point (cm) that the motion carries onto volume point v.
glm::vec3 patientPoint(const glm::vec3& v, const glm::mat4& motion = knownMotion())
{
    const float extentCm = getMaxPhysicalExtent(station().acquisition(0)) / 10.0f;
    const glm::vec4 s = glm::inverse(motion) * glm::vec4(v, 1.0f);
    return (glm::vec3(s) + 1.0f) * 0.5f * extentCm;
}

const std::vector<glm::vec3> kVolumePoints = {
    {0.5f, 0.1f, -0.2f}, {-0.4f, 0.3f, 0.1f}, {0.1f, -0.5f, 0.4f}, {-0.2f, -0.3f, -0.5f},
    {0.3f, 0.45f, 0.3f}, {-0.5f, -0.1f, 0.35f}, {0.2f, 0.2f, -0.45f}, {-0.1f, 0.5f, -0.1f},
};

// A stylus press entered as the next patient point. It comes well after
// the one before (a press within a few tens of ms of the last is refused).
void pressPatientPoint(const glm::vec3& p)
{
    const int before = dialog()->pointsOnPatient().size();
    dialogsTest::processEvents(lumoTrackerProtocol::kRepeatMs + 10);
    device().press(p);
    EXPECT_TRUE(waitFor([before] { return dialog()->pointsOnPatient().size() > before; }));
}

void middleClick()
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(10, 10), Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    emit window()->mousePressEvent3D(&e, station().renderer3D(0));
}

// Eight volume points picked on the first tab (cursor set, middle click).
void pickVolumePoints()
{
    showTab(0);
    connectDevice();
    dialog()->m_pushBResetCancelPointsOnVolume->click();
    dialog()->m_spinBNumberPointsForCalibration->setValue(8);
    dialog()->m_pushBStartSelectionPointsOnVolume->click();
    for (const glm::vec3& v : kVolumePoints) {
        lumoControl::m_cursorPoint = v;
        middleClick();
    }
}

// Eight volume points picked, eight stylus presses, calibrated (kept from
// a case before when the first tab still holds that calibration).
void calibrateFirstTab()
{
    showTab(0);
    if (dialog()->isCalibrated() && dialog()->pointsOnVolume().toVector().toStdVector() == kVolumePoints &&
        dialog()->pointsOnPatient().size() == 8) {
        connectDevice();
        return;
    }
    pickVolumePoints();
    QMouseEvent left(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    emit window()->mousePressEvent3D(&left, station().renderer3D(0));
    dialog()->m_pushBStartSelectionPointsOnPatient->click();
    for (const glm::vec3& v : kVolumePoints) {
        pressPatientPoint(patientPoint(v));
    }
    ASSERT_EQ(dialog()->pointsOnPatient().size(), 8);
    dialog()->m_pButtonCalibrateDigitizer->click();
    ASSERT_TRUE(dialog()->isCalibrated());
}

TEST(DigitizerCalibration, PickedPointsAndPressesCalibrateAndSynchronise)
{
    station();
    pickVolumePoints();
    middleClick(); // a ninth click adds nothing
    lumoMarkerSet3D* set = dialog()->markerSet();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->getNumberOfMarkers(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(set->getLabel(i), QString::number(i + 1));
        EXPECT_EQ(set->getPosition(i), kVolumePoints[i]);
    }
    calibrateFirstTab();
    // The result names its residual and the points kept after trimming.
    const QString result = dialog()->m_labelCalibrationResult->text();
    EXPECT_TRUE(
        QRegularExpression("^Calibrated: residual [0-9]+\\.[0-9]{2} mm over the 6 of 8 points kept, "
                           "[0-9]+\\.[0-9]{2} mm over all 8\\.\nDropped: point [1-8] at [0-9]+\\.[0-9]{2} mm, "
                           "point [1-8] at [0-9]+\\.[0-9]{2} mm\\.\nPoint by point: [0-9]+\\.[0-9]{2} mm RMS over "
                           "all 8, worst point [1-8] at [0-9]+\\.[0-9]{2} mm; worst kept point [1-8] at "
                           "0\\.00 mm\\.$")
            .match(result)
            .hasMatch())
        << result.toStdString();
    const glm::mat4 m = dialog()->calibrationMatrix();
    const glm::mat4 k = knownMotion();
    for (int c = 0; c < 3; ++c) {
        const float cosAngle = glm::dot(glm::normalize(glm::vec3(m[c])), glm::vec3(k[c]));
        EXPECT_GT(cosAngle, std::cos(glm::radians(1.5f))) << c;
    }
    EXPECT_LT(glm::length(glm::vec3(m[3]) - glm::vec3(k[3])), 0.015f);

    int presses = 0, linkPresses = 0;
    glm::vec3 emitted(0.0f);
    auto c1 = QObject::connect(dialog(), &QDialogDigitizer::buttonPressed, [&](glm::vec3 p) {
        ++presses;
        emitted = p;
    });
    auto c2 = QObject::connect(dialog()->digitizerLink(), &lumoDigitizerLink::buttonPressed,
                               [&](glm::vec3) { ++linkPresses; });
    dialog()->m_checkBoxSynchronizeWithCursor->click();
    ASSERT_TRUE(dialog()->isSynchronized());
    EXPECT_TRUE(dialog()->digitizerLink()->isSynchronized());
    const glm::vec3 target(0.15f, -0.25f, 0.3f);
    lumoControl::m_cursorPoint = glm::vec3(0.0f);
    // The slice views follow the cursor (their cursor on); the 2D tools'
    // sliders follow the views.
    const QList<lumoRender2D*> views2D = {
        window()->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL).value(0)->getRenderer(),
        window()->datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL).value(0)->getRenderer(),
        window()->datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL).value(0)->getRenderer()};
    const QList<QSlider*> sliders = {window()->tab2DTools()->findChild<QSlider*>("m_sliderAxialSlice"),
                                     window()->tab2DTools()->findChild<QSlider*>("m_sliderSagitalSlice"),
                                     window()->tab2DTools()->findChild<QSlider*>("m_sliderCoronalSlice")};
    for (lumoRender2D* r : views2D)
        r->setEnableCursor(true);
    std::vector<unsigned> slicesBefore;
    for (lumoRender2D* r : views2D)
        slicesBefore.push_back(r->getSliceIndex());
    device().press(patientPoint(target));
    // The views follow once the event loop turns after the press.
    EXPECT_TRUE(waitFor([&] {
        for (int o = 0; o < 3; ++o)
            if (views2D[o]->getSliceIndex() == slicesBefore[size_t(o)])
                return false;
        return presses == 1;
    }));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(linkPresses, 1);
    EXPECT_LT(glm::length(lumoControl::m_cursorPoint - target), 0.015f);
    EXPECT_EQ(emitted, lumoControl::m_cursorPoint);
    for (int o = 0; o < 3; ++o) {
        SCOPED_TRACE(o);
        EXPECT_NE(views2D[o]->getSliceIndex(), slicesBefore[size_t(o)]);
        EXPECT_EQ(sliders[o]->value(), int(views2D[o]->getSliceIndex()));
    }
    for (lumoRender2D* r : views2D)
        r->setEnableCursor(false);

    // Get position moves the cursor without a signal.
    const glm::vec3 other(-0.3f, 0.2f, 0.1f);
    device().setPosition(patientPoint(other));
    dialog()->m_pushButtonGetPosition->click();
    EXPECT_LT(glm::length(lumoControl::m_cursorPoint - other), 0.015f);
    EXPECT_EQ(presses, 1);
    // A garbage press changes nothing.
    const glm::vec3 before = lumoControl::m_cursorPoint;
    device().writeRaw("01    nan  1.000  2.000" + std::string(22, ' ') + "\r\n");
    EXPECT_TRUE(
        waitFor([] { return dialog()->m_plainTextEditOuputPositionTest->toPlainText().contains("not a number"); }));
    EXPECT_EQ(lumoControl::m_cursorPoint, before);
    EXPECT_EQ(presses, 1);

    // The other tab is neither calibrated nor synchronised; the calibration
    // and the synchronisation stay with their tab.
    showTab(1);
    EXPECT_FALSE(dialog()->isSynchronized());
    EXPECT_FALSE(dialog()->m_checkBoxSynchronizeWithCursor->isChecked());
    EXPECT_FALSE(dialog()->isCalibrated());
    device().press(patientPoint(target));
    dialogsTest::processEvents(60);
    EXPECT_EQ(presses, 1);
    showTab(0);
    EXPECT_TRUE(dialog()->isCalibrated());
    EXPECT_TRUE(dialog()->isSynchronized());
    EXPECT_TRUE(dialog()->m_checkBoxSynchronizeWithCursor->isChecked());
    // Unticked, a press moves nothing.
    dialog()->m_checkBoxSynchronizeWithCursor->click();
    EXPECT_FALSE(dialog()->isSynchronized());
    device().press(patientPoint(target));
    dialogsTest::processEvents(60);
    EXPECT_EQ(presses, 1);
    QObject::disconnect(c1);
    QObject::disconnect(c2);
}

TEST(DigitizerCalibration, RefusalsAreShownAndLeaveItUncalibrated)
{
    station();
    showTab(1);
    dialog()->m_pushBResetCancelPointsOnVolume->click();
    {
        // Empty lists: the bridge refuses.
        lumoDialogScript script;
        script.then(R::Information, A::press(QMessageBox::Ok));
        dialog()->m_pButtonCalibrateDigitizer->click();
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.last().title, "Alert");
        EXPECT_FALSE(script.last().text.isEmpty());
    }
    EXPECT_FALSE(dialog()->isCalibrated());
    EXPECT_FALSE(dialog()->m_checkBoxSynchronizeWithCursor->isEnabled());
    {
        // The box is reached only when it is enabled; the slot still refuses.
        lumoDialogScript script;
        script.then(R::Information, A::press(QMessageBox::Ok));
        dialog()->m_checkBoxSynchronizeWithCursor->setChecked(true);
        dialog()->on_m_checkBoxSynchronizeWithCursor_clicked();
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.last().text, "The digitizer is not calibrated.\nPlease calibrate it again.");
    }
    EXPECT_FALSE(dialog()->isSynchronized());
    EXPECT_FALSE(dialog()->m_checkBoxSynchronizeWithCursor->isChecked());
}

// Eight presses of points unrelated to the volume points.
void pressUnrelatedPoints()
{
    pickVolumePoints();
    dialog()->m_pushBStartSelectionPointsOnPatient->click();
    const float extentCm = getMaxPhysicalExtent(station().acquisition(0)) / 10.0f;
    for (int i = 0; i < 8; ++i) {
        const float a = float(i) * 2.4f;
        pressPatientPoint(glm::vec3(0.5f + 0.3f * std::sin(a), 0.5f + 0.3f * std::cos(3 * a), 0.2f + 0.07f * i) *
                          extentCm);
    }
    ASSERT_EQ(dialog()->pointsOnPatient().size(), 8);
}

QProgressDialog* calibrationProgress()
{
    return dialog()->findChild<QProgressDialog*>("calibrationProgress");
}

TEST(DigitizerCalibration, RunsBehindAModalProgressDialogAndRefusesAPoorFit)
{
    station();
    pressUnrelatedPoints();
    // While the search runs, events are served and the progress dialog is up.
    bool sawProgress = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        QProgressDialog* p = calibrationProgress();
        if (p != nullptr && p->isVisible()) {
            sawProgress = true;
            EXPECT_EQ(p->windowTitle(), "LUMO");
            EXPECT_TRUE(p->isModal());
        }
    });
    probe.start(5);
    lumoDialogScript script;
    script.then(R::Information, A::press(QMessageBox::Ok));
    dialog()->m_pButtonCalibrateDigitizer->click();
    probe.stop();
    EXPECT_TRUE(sawProgress);
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.last().title, "Alert");
    EXPECT_TRUE(script.last().text.contains("the residual")) << script.last().text.toStdString();
    const QRegularExpressionMatch units = QRegularExpression("the residual ([0-9.]+) ").match(script.last().text);
    const QRegularExpressionMatch mm = QRegularExpression("Residual: ([0-9]+\\.[0-9]{2}) mm\\.$").match(script.last().text);
    ASSERT_TRUE(units.hasMatch() && mm.hasMatch()) << script.last().text.toStdString();
    // The volume is 16 mm across: a normalised unit is 8 mm.
    EXPECT_NEAR(mm.captured(1).toDouble(), 8.0 * units.captured(1).toDouble(), 0.006)
        << script.last().text.toStdString();
    EXPECT_FALSE(dialog()->isCalibrated());
    EXPECT_FALSE(dialog()->m_checkBoxSynchronizeWithCursor->isEnabled());
    EXPECT_TRUE(dialog()->m_labelCalibrationResult->text().isEmpty());
}

// Presses the calibration progress dialog's Cancel as soon as it shows.
struct CancelWhenShown
{
    QTimer timer;
    CancelWhenShown()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QProgressDialog* p = calibrationProgress();
            if (p != nullptr && p->isVisible()) {
                timer.stop();
                p->findChild<QPushButton*>()->click();
            }
        });
        timer.start(5);
    }
};

TEST(DigitizerCalibration, CancelStopsTheSearch)
{
    station();
    pressUnrelatedPoints();
    CancelWhenShown cancel;
    lumoDialogScript script;
    script.then(R::Information, A::press(QMessageBox::Ok));
    dialog()->m_pButtonCalibrateDigitizer->click();
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.last().text, "The calibration was cancelled");
    EXPECT_FALSE(dialog()->isCalibrated());
}

// A scratch folder made the working folder while it lives: the calibration
// reads "config.txt" and writes "calibration_output.txt" there.
struct WorkingFolder
{
    QString path, previous = QDir::currentPath();
    explicit WorkingFolder(const QString& name)
        : path(QString::fromLocal8Bit(qgetenv("LUMO_TEST_TMP")) + "/" + name)
    {
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        QDir::setCurrent(path);
    }
    ~WorkingFolder() { QDir::setCurrent(previous); }
    QStringList lines(const QString& file) const
    {
        QFile f(path + "/" + file);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split('\n') : QStringList();
    }
};

TEST(DigitizerCalibration, CancelStopsTheDistanceGridBeingBuilt)
{
    station();
    pressUnrelatedPoints();
    // The largest grid: its build alone takes a long while.
    WorkingFolder folder("cancel_grid");
    {
        QFile config(folder.path + "/config.txt");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("MSEThresh 0.001\nrotMinX -3.1415927\nrotMinY -3.1415927\nrotMinZ -3.1415927\n"
                     "rotWidth 6.2831853\ntransMinX -2\ntransMinY -2\ntransMinZ -2\ntransWidth 4\n"
                     "trimFraction 0.15\ndistTransSize 256\ndistTransExpandFactor 2.0\n");
    }
    CancelWhenShown cancel;
    lumoDialogScript script;
    script.then(R::Information, A::press(QMessageBox::Ok));
    testing::internal::CaptureStdout();
    dialog()->m_pButtonCalibrateDigitizer->click();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.last().text, "The calibration was cancelled");
    EXPECT_FALSE(dialog()->isCalibrated());
    // The worker ended in the stage it was in: the search never began.
    EXPECT_EQ(out.find("Registering..."), std::string::npos) << out;
}

TEST(DigitizerCalibration, TheResultNamesTheTwoTouchesThatWereOff)
{
    station();
    window()->on_actionCalibrationTest_triggered();
    dialog()->tabWidgetDigitizer->setCurrentIndex(0);
    pickVolumePoints();
    dialog()->m_pushBStartSelectionPointsOnPatient->click();
    // Points 3 and 6 are touched 0.6 units (4.8 mm) beyond their places.
    for (int i = 0; i < 8; ++i) {
        glm::vec3 v = kVolumePoints[size_t(i)];
        if (i == 2 || i == 5)
            v += 0.6f * glm::normalize(v);
        pressPatientPoint(patientPoint(v));
    }
    ASSERT_EQ(dialog()->pointsOnPatient().size(), 8);
    WorkingFolder folder("dropped_touches");
    dialog()->m_pButtonCalibrateDigitizer->click();
    ASSERT_TRUE(dialog()->isCalibrated());

    // The dialog makes room for the result's wrapped lines: the result is
    // shown whole, and no button or box of the pages is squeezed below its
    // own height.
    ASSERT_TRUE(dialog()->isVisible());
    QWidget* page = dialog()->findChild<QWidget*>("tabCalibration");
    ASSERT_NE(page, nullptr);
    auto squeezed = [page] {
        QStringList names;
        QLabel* label = dialog()->m_labelCalibrationResult;
        if (label->height() < label->heightForWidth(label->width()))
            names << label->objectName();
        for (QWidget* w : page->findChildren<QWidget*>())
            if (w->isVisible() && (qobject_cast<QPushButton*>(w) != nullptr || qobject_cast<QSpinBox*>(w) != nullptr) &&
                w->height() < w->sizeHint().height())
                names << w->objectName();
        return names;
    };
    waitFor([&] { return squeezed().isEmpty(); }, 30000);
    EXPECT_EQ(squeezed().join(", ").toStdString(), "");
    const QString result = dialog()->m_labelCalibrationResult->text();
    const QRegularExpressionMatch m =
        QRegularExpression("^Calibrated: residual ([0-9.]+) mm over the 6 of 8 points kept, ([0-9.]+) mm over "
                           "all 8\\.\nDropped: point 3 at ([0-9.]+) mm, point 6 at ([0-9.]+) mm\\.\n"
                           "Point by point: ([0-9.]+) mm RMS over all 8, worst point ([36]) at ([0-9.]+) mm; "
                           "worst kept point ([124578]) at ([0-9.]+) mm\\.$")
            .match(result);
    ASSERT_TRUE(m.hasMatch()) << result.toStdString();
    EXPECT_LT(m.captured(1).toDouble(), 0.3);
    EXPECT_GT(m.captured(2).toDouble(), 1.0);
    // The two touches lie 4.8 mm from their places.
    EXPECT_NEAR(m.captured(3).toDouble(), 4.8, 1.0);
    EXPECT_NEAR(m.captured(4).toDouble(), 4.8, 1.0);
    // By number as well, and the kept points land on their own.
    EXPECT_NEAR(m.captured(5).toDouble(), m.captured(2).toDouble(), 0.3);
    EXPECT_NEAR(m.captured(7).toDouble(), 4.8, 1.0);
    EXPECT_LT(m.captured(9).toDouble(), 0.3);

    // The file says the same, and how its matrix is used on tracker points:
    // the volume is 16 mm across, so a centimetre is 1.25 normalised units.
    const QStringList lines = folder.lines("calibration_output.txt");
    ASSERT_GE(lines.size(), 21);
    auto value = [&](int line, const QString& key) {
        EXPECT_TRUE(lines[line].startsWith(key + " ")) << lines[line].toStdString();
        return lines[line].section(' ', -1).toDouble();
    };
    EXPECT_NEAR(value(7, "residualKeptMm"), m.captured(1).toDouble(), 0.006);
    EXPECT_NEAR(value(8, "residualAllMm"), m.captured(2).toDouble(), 0.006);
    EXPECT_EQ(lines[9], "pointsKept 6");
    EXPECT_EQ(lines[10], "pointsTotal 8");
    EXPECT_NEAR(value(11, "droppedPoint 3"), m.captured(3).toDouble(), 0.006);
    EXPECT_NEAR(value(12, "droppedPoint 6"), m.captured(4).toDouble(), 0.006);
    EXPECT_EQ(lines[14], "trackerScale 1.25");
    EXPECT_EQ(lines[15], "trackerOffset -1");
    EXPECT_NEAR(value(16, "pairedRmsAllMm"), m.captured(5).toDouble(), 0.006);
    EXPECT_NEAR(value(17, "pairedRmsKeptMm"), m.captured(1).toDouble(), 0.3);
    EXPECT_NEAR(value(18, "pairedWorstPoint " + m.captured(6)), m.captured(7).toDouble(), 0.006);
    EXPECT_NEAR(value(19, "worstKeptPoint " + m.captured(8)), m.captured(9).toDouble(), 0.006);
    EXPECT_LT(value(20, "layoutErrorMm"), 5.0);
    // Raw tracker point 1 through the file's numbers reaches volume point 1.
    const QList<glm::vec3> patient = dialog()->pointsOnPatient();
    QStringList numbers;
    for (int l = 1; l < 7; ++l)
        numbers += lines[l].split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(numbers.size(), 12);
    const glm::vec3 s = 1.25f * patient[0] - 1.0f;
    for (int r = 0; r < 3; ++r) {
        const double q = numbers[3 * r].toDouble() * s.x + numbers[3 * r + 1].toDouble() * s.y +
                         numbers[3 * r + 2].toDouble() * s.z + numbers[9 + r].toDouble();
        EXPECT_NEAR(q, kVolumePoints[0][r], 0.015) << r;
    }
}

// Picks the volume points on the first tab and touches them in order.
void pickAndTouch(const std::vector<glm::vec3>& volume, const std::vector<glm::vec3>& touches)
{
    showTab(0);
    connectDevice();
    dialog()->m_pushBResetCancelPointsOnVolume->click();
    dialog()->m_spinBNumberPointsForCalibration->setValue(int(volume.size()));
    dialog()->m_pushBStartSelectionPointsOnVolume->click();
    for (const glm::vec3& v : volume) {
        lumoControl::m_cursorPoint = v;
        middleClick();
    }
    dialog()->m_pushBStartSelectionPointsOnPatient->click();
    for (const glm::vec3& p : touches)
        pressPatientPoint(p);
    ASSERT_EQ(dialog()->pointsOnPatient().size(), int(touches.size()));
}

TEST(DigitizerCalibration, AFitAgainstTheOrderAndALayoutThatCannotFixThePoseAreRefused)
{
    station();
    // Twelve points in six pairs, each the other turned 180 degrees about the
    // vertical axis: turned over, the known motion fits them by nearness.
    std::vector<glm::vec3> symmetric;
    for (int i = 0; i < 6; ++i) {
        const float a = 1.05f * float(i), h = 0.1f + 0.12f * float(i);
        const glm::vec3 p(0.6f * std::cos(a) * (1 - h), 0.7f * std::sin(a) * (1 - h), h);
        symmetric.push_back(p);
        symmetric.push_back(glm::vec3(-p.x, -p.y, p.z));
    }
    // The search finds the true or the turned-over motion by chance. With
    // the tracker turned by half a turn about that axis before the known
    // motion, the turned-over motion is the known one, and a rotation domain
    // around it makes the search find that one.
    const glm::mat4 half = glm::rotate(glm::mat4(1.0f), glm::pi<float>(), glm::vec3(0, 0, 1));
    const glm::quat q = glm::quat_cast(glm::mat3(knownMotion()));
    const glm::vec3 v = glm::axis(q) * glm::angle(q);
    QString config = "MSEThresh 0.001\ntransMinX -2\ntransMinY -2\ntransMinZ -2\ntransWidth 4\n"
                     "trimFraction 0.15\ndistTransSize 100\ndistTransExpandFactor 2.0\nrotWidth 0.5\n";
    for (int a = 0; a < 3; ++a)
        config += QString("rotMin%1 %2\n").arg(QChar('X' + a)).arg(std::max(v[a] - 0.25f, -3.14f), 0, 'f', 6);
    // Eight points along a line across the volume, a hundredth of it off.
    std::vector<glm::vec3> line;
    for (int i = 0; i < 8; ++i)
        line.push_back(
            glm::vec3(-0.6f + 0.17f * float(i), 0.1f * float(i) - 0.3f, 0.2f + 0.01f * float(i % 2 * 2 - 1)) +
            glm::vec3(0.006f, -0.01f, 0) * float(i % 3 - 1));
    struct Case
    {
        const char* name;
        std::vector<glm::vec3> volume;
        glm::mat4 motion;
        QString config;
        QString message;
    } cases[] = {
        {"a symmetric layout turned over", symmetric, half * knownMotion(), config,
         "^The points do not fit in the order given: 10 of the 10 points kept by the fit lie farther than 0\\.32 mm "
         "from their own volume points, point [0-9]+ at [0-9.]+ mm\\. Point by point: [0-9.]+ mm RMS over all 12, "
         "worst point [0-9]+ at [0-9.]+ mm; residual 0\\.00 mm to the nearest volume points over the 10 kept\\. "},
        {"points along a line", line, knownMotion(), QString(),
         "^The model points lie too close to one line to fix the rotation about it \\([0-9.]+ mm RMS from a line "
         "[0-9.]+ mm long\\): with touches 1 mm off, the expected error at their far extent is [0-9.]+ mm, above "
         "the limit of 5 mm\\."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<glm::vec3> touches;
        for (const glm::vec3& p : c.volume)
            touches.push_back(patientPoint(p, c.motion));
        pickAndTouch(c.volume, touches);
        WorkingFolder folder("refused_fit");
        if (!c.config.isEmpty()) {
            QFile file(folder.path + "/config.txt");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.config.toLatin1());
        }
        lumoDialogScript script;
        script.then(R::Information, A::press(QMessageBox::Ok));
        dialog()->m_pButtonCalibrateDigitizer->click();
        ASSERT_EQ(script.requests().size(), 1u)
            << "calibrated: " << dialog()->m_labelCalibrationResult->text().toStdString();
        EXPECT_EQ(script.last().title, "Alert");
        EXPECT_TRUE(QRegularExpression(c.message).match(script.last().text).hasMatch())
            << script.last().text.toStdString();
        EXPECT_FALSE(dialog()->isCalibrated());
        EXPECT_FALSE(dialog()->m_checkBoxSynchronizeWithCursor->isEnabled());
        EXPECT_TRUE(dialog()->m_labelCalibrationResult->text().isEmpty());
        EXPECT_FALSE(QFile::exists(folder.path + "/calibration_output.txt"));
    }
}

lumoTrackerProtocol* tracker()
{
    return settings()->tracker();
}
QDialogMarker* markerDialog()
{
    return window()->dialogMarker();
}

// The device answers position queries ms late and status queries at once,
// while it lives.
struct LateDevice
{
    explicit LateDevice(int ms)
    {
        device().setMode(lumoTrackerSimulator::Mode::Late);
        device().setLateMs(ms);
        device().setLateStatusMs(0);
        // Late whatever the load: only once the query has given it up.
        device().setLateUntilNextCommand(true);
        tracker()->setQueryWait(50);
    }
    ~LateDevice()
    {
        device().setMode(lumoTrackerSimulator::Mode::Answering);
        device().setLateStatusMs(-1);
        device().setLateUntilNextCommand(false);
        tracker()->setQueryWait(kAnswerWaitMs);
    }
};

// Waits until the device has sent n position replies in all and the tracker
// owes none.
bool waitSettled(int n)
{
    return waitFor([n] { return device().positionRepliesSent() >= n && tracker()->owedReplies() == 0; }, 30000);
}

// Holds the GUI thread, as a long handler does, for ms and until the device
// has sent n position replies in all, which then wait to be read.
void holdThread(int ms, int n)
{
    QElapsedTimer t;
    t.start();
    auto waiting = [] { return device().unread() + tracker()->unreadBytes(); };
    while ((t.elapsed() < ms || device().positionRepliesSent() < n || waiting() < 47) && t.elapsed() < 20000)
        QThread::msleep(5);
}

// "Get  position" on the Connection page, as a user clicks it.
void clickGetPosition()
{
    dialog()->tabWidgetDigitizer->setCurrentIndex(1);
    ASSERT_TRUE(dialog()->m_pushButtonGetPosition->isEnabled());
    dialog()->m_pushButtonGetPosition->click();
}

// Late replies to "Get  position" (two queries a click): late by ms, or
// 250 ms late while the program is busy for 1.5 s right after the click.
struct LateCase
{
    int lateMs;
    int clicks;
    bool busy;
};
const LateCase kLateCases[] = {{120, 2, false}, {400, 2, false}, {1200, 1, false}, {2500, 1, false}, {250, 1, true}};

// Clicks "Get  position" (through click) as the case says and waits until
// every reply has come and been settled.
void clickLate(const LateCase& k, const std::function<void()>& click = clickGetPosition)
{
    int replies = device().positionRepliesSent();
    for (int i = 0; i < k.clicks; ++i) {
        click();
        replies += 2;
        if (k.busy)
            QTimer::singleShot(0, [replies] { holdThread(1500, replies); });
    }
    EXPECT_TRUE(waitSettled(replies));
}

TEST(DigitizerConnection, LateRepliesToGetPositionAreNeverTakenForPresses)
{
    station();
    window()->on_actionCalibrationTest_triggered();
    pickVolumePoints();
    for (const LateCase& k : kLateCases) {
        SCOPED_TRACE(testing::Message() << k.lateMs << " ms late" << (k.busy ? ", busy" : ""));
        dialog()->tabWidgetDigitizer->setCurrentIndex(0);
        dialog()->m_pushBStartSelectionPointsOnPatient->click();
        ASSERT_FALSE(dialog()->m_pushBStartSelectionPointsOnPatient->isEnabled());
        device().setPosition(patientPoint(kVolumePoints[1]));
        {
            LateDevice late(k.lateMs);
            clickLate(k);
            EXPECT_EQ(dialog()->m_lineENumberPointsEnteredOnPatient->text(), "0");
            EXPECT_TRUE(dialog()->pointsOnPatient().isEmpty());
            EXPECT_TRUE(dialog()->m_plainTextEditOuputPositionTest->toPlainText().contains(
                "A late reply to an earlier position query: not taken as a press."));

            // A real press after them counts once, with its own point.
            const glm::vec3 pressed = patientPoint(kVolumePoints[0]);
            pressPatientPoint(pressed);
            clickLate(k);
            EXPECT_EQ(dialog()->m_lineENumberPointsEnteredOnPatient->text(), "1");
            EXPECT_EQ(dialog()->pointsOnPatient().size(), 1);
            EXPECT_LT(glm::length(dialog()->pointsOnPatient().value(0) - pressed), 1e-3f);
        }
        dialog()->tabWidgetDigitizer->setCurrentIndex(0);
        dialog()->m_pushBResetCancelPointsOnPatient->click();
    }
}

// Continuous marker input from the stylus, started or stopped as a user does.
void markerInput(bool on)
{
    window()->on_actionMarker_triggered();
    auto click = [](const char* name, bool checked) {
        QGroupBox* box = markerDialog()->findChild<QGroupBox*>(name);
        box->setChecked(checked);
        emit box->clicked(checked);
    };
    auto clickBox = [&](bool checked) { click("m_gBFromDigitizer", checked); };
    if (on) {
        // The markers shown, then input from the digitizer.
        click("m_groupBoxMarker", true);
        clickBox(true);
        markerDialog()->findChild<QPushButton*>("m_pBStartConinuousInputs")->click();
    } else {
        QPushButton* stop = markerDialog()->findChild<QPushButton*>("m_pBStopContinuousInputs");
        if (stop->isEnabled())
            stop->click();
        clickBox(false);
    }
}

int markerCount()
{
    lumoMarkerSet3D* set = markerDialog()->markerSet3D();
    return set != nullptr ? set->getNumberOfMarkers() : -1;
}

TEST(DigitizerCalibration, LateRepliesWhileSynchronisedMoveNothing)
{
    station();
    calibrateFirstTab();
    int presses = 0;
    auto c = QObject::connect(dialog(), &QDialogDigitizer::buttonPressed, [&](glm::vec3) { ++presses; });
    dialog()->m_checkBoxSynchronizeWithCursor->click();
    ASSERT_TRUE(dialog()->isSynchronized());
    const glm::vec3 cursor(0.1f, 0.2f, -0.1f), other(-0.3f, 0.2f, 0.1f);
    device().setPosition(patientPoint(other));
    markerInput(true);
    ASSERT_TRUE(markerDialog()->isSelecting());
    const int markers = markerCount();
    for (const LateCase& k : kLateCases) {
        SCOPED_TRACE(testing::Message() << k.lateMs << " ms late" << (k.busy ? ", busy" : ""));
        lumoControl::m_cursorPoint = cursor;
        LateDevice late(k.lateMs);
        // "Get  position", then marker input started straight away.
        clickLate(k, [] {
            markerInput(false);
            clickGetPosition();
            markerInput(true);
        });
        EXPECT_EQ(presses, 0);
        EXPECT_EQ(markerCount(), markers);
        EXPECT_EQ(lumoControl::m_cursorPoint, cursor);
    }
    // Answered in time, Get position moves the cursor, still without a press.
    markerInput(false);
    clickGetPosition();
    EXPECT_LT(glm::length(lumoControl::m_cursorPoint - other), 0.015f);
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(markerCount(), markers);
    QObject::disconnect(c);
    dialog()->m_checkBoxSynchronizeWithCursor->click();
    EXPECT_FALSE(dialog()->isSynchronized());
    dialog()->tabWidgetDigitizer->setCurrentIndex(0);
}

// Waits, serving no events, until the host has read n bytes from the device
// that it has not classed: they come in together at the next turn of the
// event loop.
bool waitUnread(int n)
{
    QElapsedTimer t;
    t.start();
    auto done = [n] { return device().unread() == 0 && tracker()->unreadBytes() >= n; };
    while (!done() && t.elapsed() < 10000)
        QThread::msleep(2);
    return done();
}

// A user's click on a button, queued behind what the event loop holds.
void postClick(QPushButton* b)
{
    const QPointF at = QRectF(b->rect()).center();
    QCoreApplication::postEvent(
        b, new QMouseEvent(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        b, new QMouseEvent(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// The first tab calibrated and synchronised, markers taken from the stylus;
// markers is the count then.
void startSynchronisedMarkers(int& markers)
{
    station();
    calibrateFirstTab();
    dialog()->m_checkBoxSynchronizeWithCursor->click();
    ASSERT_TRUE(dialog()->isSynchronized());
    markerInput(true);
    ASSERT_TRUE(markerDialog()->isSelecting());
    markers = markerCount();
}

void stopSynchronisedMarkers()
{
    markerInput(false);
    dialog()->m_checkBoxSynchronizeWithCursor->click();
    EXPECT_FALSE(dialog()->isSynchronized());
}

// Presses written by the tracker's hand: each after its wait (ms from the
// start), on a thread of their own, while the test serves the program.
// written holds when each went out (ms from the start) once it is joined.
struct Hand
{
    std::thread thread;
    std::vector<double> written;
    Hand(std::vector<std::pair<int, glm::vec3>> presses)
    {
        written.resize(presses.size());
        thread = std::thread([this, presses] {
            const auto start = std::chrono::steady_clock::now();
            for (size_t i = 0; i < presses.size(); ++i) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(presses[i].first));
                device().press(presses[i].second);
                written[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            }
        });
    }
    void join()
    {
        if (thread.joinable())
            thread.join();
    }
    ~Hand() { join(); }
};

// Two hundred presses in one burst while marker input runs: the views
// follow once per turn of the event loop, and a click on Stop right after
// the first marker takes effect before the next presses.
TEST(DigitizerCalibration, ABurstOfPressesLeavesStopAnswering)
{
    int markers = 0;
    ASSERT_NO_FATAL_FAILURE(startSynchronisedMarkers(markers));
    // Slice updates: a few for each time the views follow the cursor.
    int taken = 0, follows = 0;
    QPushButton* stop = markerDialog()->findChild<QPushButton*>("m_pBStopContinuousInputs");
    auto c1 = QObject::connect(tracker(), &lumoTrackerProtocol::buttonPressed, [&](glm::vec3) {
        if (++taken == 1)
            postClick(stop);
    });
    auto c2 = QObject::connect(window(), &QMainWindowLumo::updateSlices2DFromSlideAndCursor, [&] { ++follows; });
    std::string burst;
    const int n = 200;
    glm::vec3 last(0.0f);
    for (int i = 0; i < n; ++i) {
        const float a = 0.03f * float(i);
        last = glm::vec3(0.3f * std::cos(a), 0.3f * std::sin(a), 0.1f);
        burst += lumoTrackerSimulator::positionRecord(patientPoint(last));
    }
    device().writeRaw(burst);
    ASSERT_TRUE(waitUnread(lumoTrackerProtocol::kPressBatch * 47));
    ASSERT_TRUE(waitFor([&] { return taken == n && tracker()->undelivered() == 0; }, 300000));
    dialogsTest::processEvents(50);
    EXPECT_FALSE(markerDialog()->isSelecting());
    EXPECT_GT(markerCount(), markers);
    EXPECT_LE(markerCount(), markers + lumoTrackerProtocol::kPressBatch);
    // The views followed the cursor (each time repainting every view and
    // moving the slice sliders) far fewer times than presses came.
    EXPECT_LT(follows, n / 2);
    EXPECT_LT(glm::length(lumoControl::m_cursorPoint - last), 0.015f);
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    stopSynchronisedMarkers();
}

// Presses 20 ms apart while each takes the program 100 ms (views drawn on a
// slow machine): a click on Stop while presses wait acts after the press in
// hand, not after a batch of them.
TEST(DigitizerCalibration, StopActsAfterThePressInHandWhilePressesAreSlow)
{
    int markers = 0;
    ASSERT_NO_FATAL_FAILURE(startSynchronisedMarkers(markers));
    QPushButton* stop = markerDialog()->findChild<QPushButton*>("m_pBStopContinuousInputs");
    int taken = 0;
    QStringList refused;
    int atClick = -1;
    auto c = QObject::connect(tracker(), &lumoTrackerProtocol::buttonPressed, [&](glm::vec3) {
        // Clicked while presses wait behind the one in hand.
        if (++taken == 8) {
            postClick(stop);
            atClick = markerCount();
        }
        QThread::msleep(100);
    });
    auto c2 = QObject::connect(tracker(), &lumoTrackerProtocol::pressRefused, [&](QString why) { refused << why; });
    // Gone before an assertion can leave the test.
    struct Disconnect
    {
        QMetaObject::Connection a, b;
        ~Disconnect()
        {
            QObject::disconnect(a);
            QObject::disconnect(b);
        }
    } disconnect{c, c2};
    const int n = 40;
    std::vector<std::pair<int, glm::vec3>> presses;
    for (int i = 0; i < n; ++i)
        presses.push_back({20 * i, patientPoint(glm::vec3(0.01f * float(i), 0.1f, 0.1f))});
    {
        Hand hand(presses);
        // Each turn draws the views: on a loaded machine, seconds.
        ASSERT_TRUE(waitFor([&] { return !markerDialog()->isSelecting(); }, 180000))
            << taken << " taken; " << refused.join("; ").toStdString() << " undelivered "
            << tracker()->undelivered() << " unread " << tracker()->unreadBytes() << "+" << device().unread()
            << " stop " << stop->isEnabled() << stop->isVisible() << " markers " << markerCount();
    }
    ASSERT_TRUE(waitFor([&] { return taken + refused.size() == n && tracker()->undelivered() == 0; }, 300000))
        << taken << " taken; " << refused.join("; ").toStdString();
    EXPECT_EQ(taken, n) << refused.join("; ").toStdString();
    // The marker of the press in hand, and at most one handed on with it.
    EXPECT_GT(atClick, markers);
    EXPECT_LE(markerCount(), atClick + 2);
    stopSynchronisedMarkers();
}

// Twenty touches 250 ms apart while the program is busy for six seconds,
// and a click on Stop, through the X server, after the last of them: each
// touch that came before Stop is a marker, and a touch after Stop is none.
TEST(DigitizerCalibration, EveryTouchThatCameBeforeStopIsAMarker)
{
    // No other test's window under the pointer while the hand is on it.
    lumoTest::application();
    if (!lumoTest::onOwnScreen(QSize(2560, 1600)))
        return;
    int markers = 0;
    ASSERT_NO_FATAL_FAILURE(startSynchronisedMarkers(markers));
    lumoTest::ServerMouse mouse;
    ASSERT_TRUE(mouse.isOpen()) << "no X server with XTest";
    QPushButton* stop = markerDialog()->findChild<QPushButton*>("m_pBStopContinuousInputs");
    ASSERT_TRUE(stop->isEnabled());
    markerDialog()->raise();
    dialogsTest::processEvents(50);
    int x = 0, y = 0;
    mouse.windowOrigin(static_cast<unsigned long>(markerDialog()->winId()), x, y);
    const QPoint at = stop->mapTo(markerDialog(), stop->rect().center()) + QPoint(x, y);
    const int n = 20;
    std::vector<glm::vec3> touched;
    for (int i = 0; i < n; ++i)
        touched.push_back(glm::vec3(0.3f * std::cos(0.3f * float(i)), 0.3f * std::sin(0.3f * float(i)), 0.1f));
    std::thread hand;
    // A timer's handler, as a frame or a slow tool holds the program.
    QTimer::singleShot(1, [&] {
        hand = std::thread([&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(250 * i));
                device().press(patientPoint(touched[size_t(i)]));
            }
            std::this_thread::sleep_until(start + std::chrono::milliseconds(250 * n + 250));
            mouse.moveTo(at.x(), at.y());
            mouse.press(1);
            mouse.release(1);
            mouse.sync();
        });
        QThread::msleep(6000);
    });
    EXPECT_TRUE(waitFor([] { return !markerDialog()->isSelecting(); }, 120000));
    if (hand.joinable())
        hand.join();
    EXPECT_TRUE(waitFor([] { return tracker()->undelivered() == 0 && tracker()->unreadBytes() == 0; }));
    dialogsTest::processEvents(50);
    ASSERT_EQ(markerCount(), markers + n);
    lumoMarkerSet3D* set = markerDialog()->markerSet3D();
    for (int i = 0; i < n; ++i)
        EXPECT_LT(glm::length(set->getPosition(markers + i) - touched[size_t(i)]), 0.015f) << i;
    // A touch after Stop moves the cursor and makes no marker.
    const glm::vec3 after(-0.2f, 0.1f, 0.3f);
    dialogsTest::processEvents(lumoTrackerProtocol::kRepeatMs + 10);
    device().press(patientPoint(after));
    EXPECT_TRUE(waitFor([&] { return glm::length(lumoControl::m_cursorPoint - after) < 0.015f; }));
    dialogsTest::processEvents(50);
    EXPECT_EQ(markerCount(), markers + n);
    stopSynchronisedMarkers();
}

// Fifty press records in one burst while patient points are entered: one
// point, and each of the others named as a press too soon after the last.
TEST(DigitizerCalibration, ABurstOfPressesEntersOnePatientPoint)
{
    station();
    pickVolumePoints();
    dialog()->m_pushBStartSelectionPointsOnPatient->click();
    dialog()->m_plainTextEditOuputPositionTest->clear();
    int handled = 0;
    auto c1 = QObject::connect(tracker(), &lumoTrackerProtocol::buttonPressed, [&](glm::vec3) { ++handled; });
    auto c2 = QObject::connect(tracker(), &lumoTrackerProtocol::pressRefused, [&](QString) { ++handled; });
    std::string burst;
    for (int i = 0; i < 50; ++i)
        burst += lumoTrackerSimulator::positionRecord(patientPoint(kVolumePoints[size_t(i) % kVolumePoints.size()]));
    device().writeRaw(burst);
    ASSERT_TRUE(waitUnread(int(burst.size())));
    ASSERT_TRUE(waitFor([&] { return handled == 50; }, 180000));
    ASSERT_EQ(dialog()->pointsOnPatient().size(), 1);
    EXPECT_LT(glm::length(dialog()->pointsOnPatient()[0] - patientPoint(kVolumePoints[0])), 1e-3f);
    EXPECT_EQ(dialog()->m_plainTextEditOuputPositionTest->toPlainText().count("Press once for each point."), 49);
    // A press well after the last counts.
    pressPatientPoint(patientPoint(kVolumePoints[1]));
    EXPECT_EQ(dialog()->pointsOnPatient().size(), 2);
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    dialog()->m_pushBResetCancelPointsOnPatient->click();
}

// The patient-point messages of the position box.
int countInBox(const QString& text)
{
    return dialog()->m_plainTextEditOuputPositionTest->toPlainText().count(text);
}

// Patient-point entry started afresh on the first tab, the box cleared.
void startPatientPoints()
{
    pickVolumePoints();
    dialog()->tabWidgetDigitizer->setCurrentIndex(0);
    dialog()->m_pushBResetCancelPointsOnPatient->click();
    dialog()->m_pushBStartSelectionPointsOnPatient->click();
    ASSERT_FALSE(dialog()->m_pushBStartSelectionPointsOnPatient->isEnabled());
    dialog()->m_plainTextEditOuputPositionTest->clear();
}

// One touch, one point, by when the presses came: the second of two presses
// 30 or 45 ms apart is refused with that interval, however long the
// program took over the first.
TEST(DigitizerCalibration, ATouchRightAfterAnotherIsRefusedWithTheIntervalItCameAt)
{
    station();
    for (int gapMs : {30, 45}) {
        SCOPED_TRACE(testing::Message() << gapMs << " ms apart");
        startPatientPoints();
        // The first press of each pair makes the views follow, as a user's
        // machine does while it draws them.
        auto slow = QObject::connect(tracker(), &lumoTrackerProtocol::buttonPressed, [] { QThread::msleep(120); });
        std::vector<std::pair<int, glm::vec3>> presses;
        for (int pair = 0; pair < 3; ++pair) {
            const glm::vec3 p = patientPoint(kVolumePoints[size_t(pair)]);
            presses.push_back({600 * pair, p});
            presses.push_back({600 * pair + gapMs, p + glm::vec3(0.5f, 0.0f, 0.0f)});
        }
        Hand hand(presses);
        EXPECT_TRUE(waitFor(
            [] { return countInBox("Press once for each point.") + dialog()->pointsOnPatient().size() >= 6; },
            120000));
        hand.join();
        dialogsTest::processEvents(100);
        QObject::disconnect(slow);
        // A loaded machine may hold the hand itself past the limit: such a
        // pair is two touches.
        int quick = 0, unclear = 0;
        std::vector<double> gaps;
        for (int pair = 0; pair < 3; ++pair) {
            gaps.push_back(hand.written[size_t(2 * pair + 1)] - hand.written[size_t(2 * pair)]);
            if (gaps.back() < lumoTrackerProtocol::kRepeatMs - 4)
                ++quick;
            else if (gaps.back() < lumoTrackerProtocol::kRepeatMs + 4)
                ++unclear;
        }
        const int points = dialog()->pointsOnPatient().size();
        EXPECT_LE(points, 6 - quick);
        EXPECT_GE(points, 6 - quick - unclear);
        EXPECT_LT(glm::length(dialog()->pointsOnPatient().value(0) - patientPoint(kVolumePoints[0])), 1e-3f);
        // The interval each refused press came at, not when it was handled.
        const QRegularExpression refused("A press (\\d+) ms after the one before");
        auto it = refused.globalMatch(dialog()->m_plainTextEditOuputPositionTest->toPlainText());
        int n = 0;
        while (it.hasNext()) {
            const int ms = it.next().captured(1).toInt();
            EXPECT_LT(ms, lumoTrackerProtocol::kRepeatMs);
            EXPECT_TRUE(std::any_of(gaps.begin(), gaps.end(), [ms](double g) { return std::abs(g - ms) < 10.0; }))
                << ms << " ms";
            ++n;
        }
        EXPECT_EQ(n, 6 - points);
    }
    dialog()->m_pushBResetCancelPointsOnPatient->click();
}

// Three touches 600 ms apart while the program is busy for a second: each
// is entered, none refused as too soon after the one before.
TEST(DigitizerCalibration, TouchesThatCameWhileTheProgramWasBusyAreEachEntered)
{
    station();
    startPatientPoints();
    // A long handler (a view drawn, a file read) holds the program.
    QTimer::singleShot(0, [] { QThread::msleep(1000); });
    {
        Hand hand({{50, patientPoint(kVolumePoints[0])},
                   {650, patientPoint(kVolumePoints[1])},
                   {1250, patientPoint(kVolumePoints[2])}});
        dialogsTest::processEvents(1);
        EXPECT_TRUE(waitFor([] { return dialog()->pointsOnPatient().size() >= 3; }, 120000));
    }
    dialogsTest::processEvents(100);
    ASSERT_EQ(dialog()->pointsOnPatient().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(glm::length(dialog()->pointsOnPatient()[i] - patientPoint(kVolumePoints[size_t(i)])), 1e-3f);
    EXPECT_EQ(countInBox("Press once for each point."), 0);
    dialog()->m_pushBResetCancelPointsOnPatient->click();
}

// A tracker that answers every query its wait after the query came, in
// order, the replies overlapping.
struct OverlappingLateDevice
{
    explicit OverlappingLateDevice(int ms)
    {
        device().setMode(lumoTrackerSimulator::Mode::Late);
        device().setLateMs(ms);
        device().setLateFromEachCommand(true);
        tracker()->setQueryWait(50);
    }
    ~OverlappingLateDevice()
    {
        device().setMode(lumoTrackerSimulator::Mode::Answering);
        device().setLateFromEachCommand(false);
        tracker()->setQueryWait(kAnswerWaitMs);
    }
};

// "Get  position" with every reply a little past the program's wait: once
// they have all come, a press 0.9 s after the click is a patient point.
TEST(DigitizerCalibration, APressAfterEveryLateReplyHasComeIsEntered)
{
    station();
    for (int lateMs : {52, 60, 120}) {
        SCOPED_TRACE(testing::Message() << lateMs << " ms late");
        startPatientPoints();
        {
            OverlappingLateDevice late(lateMs);
            QElapsedTimer sinceClick;
            sinceClick.start();
            clickGetPosition();
            dialog()->tabWidgetDigitizer->setCurrentIndex(0);
            while (sinceClick.elapsed() < 900)
                dialogsTest::processEvents(5);
            device().press(patientPoint(kVolumePoints[0]));
            EXPECT_TRUE(waitFor([] { return dialog()->pointsOnPatient().size() >= 1; }, 5000))
                << dialog()->m_plainTextEditOuputPositionTest->toPlainText().toStdString();
        }
        EXPECT_TRUE(waitFor([] { return tracker()->owedReplies() == 0; }, 5000));
    }
    dialog()->m_pushBResetCancelPointsOnPatient->click();
}

// A tracker silent for 6 s after "Get  position", then answering its status
// queries again: a press soon after it answers is a patient point.
TEST(DigitizerCalibration, APressSoonAfterASilentTrackerAnswersAgainIsEntered)
{
    station();
    startPatientPoints();
    tracker()->setQueryWait(50);
    device().setMode(lumoTrackerSimulator::Mode::Silent);
    clickGetPosition();
    dialog()->tabWidgetDigitizer->setCurrentIndex(0);
    dialogsTest::processEvents(6000);
    const int replies = device().repliesSent();
    device().setMode(lumoTrackerSimulator::Mode::Answering);
    ASSERT_TRUE(waitFor([replies] { return device().repliesSent() > replies; }, 5000));
    dialogsTest::processEvents(300);
    device().press(patientPoint(kVolumePoints[0]));
    EXPECT_TRUE(waitFor([] { return dialog()->pointsOnPatient().size() >= 1; }, 800))
        << dialog()->m_plainTextEditOuputPositionTest->toPlainText().toStdString();
    tracker()->setQueryWait(kAnswerWaitMs);
    dialog()->m_pushBResetCancelPointsOnPatient->click();
}

TEST(DigitizerCalibration, TabsWithoutAVolumeDisableThePointControls)
{
    station();
    showTab(0);
    for (int index : {-1, 7, 99}) {
        SCOPED_TRACE(index);
        dialog()->tabChanged(index);
        EXPECT_FALSE(dialog()->tabWidgetPointsOnVolume->isEnabled());
        EXPECT_EQ(dialog()->markerSet(), nullptr);
        dialog()->m_pushBStartSelectionPointsOnVolume->click();
        dialog()->fromButtonClick(glm::vec3(1.0f));
        middleClick();
    }
    showTab(1);
    showTab(0);
    EXPECT_TRUE(dialog()->tabWidgetPointsOnVolume->isEnabled());
    EXPECT_EQ(dialog()->markerSet(), station().renderer3D(0)->getMarkerSetDigitizer());
}

TEST(DigitizerPointFiles, SaveLoadRoundTripAndRefusalsKeepThePoints)
{
    station();
    calibrateFirstTab();
    const QString dir = QString::fromLocal8Bit(qgetenv("LUMO_TEST_TMP"));
    QDir().mkpath(dir);
    const QString file = dir + "/points.txt";
    {
        lumoDialogScript script;
        script.then(R::SaveFileName, A::acceptText(file));
        dialog()->m_pBSavePointsOnVolume->click();
        EXPECT_EQ(script.requests().size(), 1u);
    }
    {
        lumoDialogScript script;
        script.then(R::SaveFileName, A::acceptText(dir + "/no/such/folder/p.txt"))
            .then(R::Information, A::press(QMessageBox::Ok));
        dialog()->m_pBSavePointsOnVolume->click();
        ASSERT_EQ(script.requests().size(), 2u);
        EXPECT_TRUE(script.last().text.startsWith("The file was not saved."));
    }
    const QList<glm::vec3> saved = dialog()->pointsOnVolume();
    // Bad files: 20 points, 3 points, a bad line; and a cancelled dialog.
    auto writeFile = [&](const QString& name, int points, bool badLine) {
        QFile f(dir + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < points; ++i)
            f.write(badLine && i == 2 ? "vec3(1, x, 2)\n" : (vec3Text(glm::vec3(0.01f * i)) + "\n").c_str());
        return dir + "/" + name;
    };
    const QString bad[] = {writeFile("twenty.txt", 20, false), writeFile("three.txt", 3, false),
                           writeFile("bad.txt", 6, true)};
    for (const QString& path : bad) {
        SCOPED_TRACE(path.toStdString());
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(path)).then(R::Information, A::press(QMessageBox::Ok));
        dialog()->m_pBLoadPointsOnVolume->click();
        EXPECT_TRUE(script.last().text.contains("nothing was loaded")) << script.last().text.toStdString();
        EXPECT_EQ(dialog()->pointsOnVolume(), saved);
        EXPECT_EQ(dialog()->pointsOnPatient().size(), 8);
        EXPECT_TRUE(dialog()->isCalibrated());
    }
    {
        lumoDialogScript script;
        script.then(R::OpenFileName, A::reject()).then(R::Information, A::press(QMessageBox::Ok));
        dialog()->m_pBLoadPointsOnVolume->click();
        EXPECT_EQ(script.last().text, "The file was not loaded.");
    }
    EXPECT_EQ(dialog()->pointsOnVolume(), saved);
    // Reset, then the saved file brings the points back; the patient points go.
    dialog()->m_pushBResetCancelPointsOnVolume->click();
    EXPECT_TRUE(dialog()->pointsOnVolume().isEmpty());
    {
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(file));
        dialog()->m_pBLoadPointsOnVolume->click();
    }
    const QList<glm::vec3> loaded = dialog()->pointsOnVolume();
    ASSERT_EQ(loaded.size(), saved.size());
    for (int i = 0; i < saved.size(); ++i)
        EXPECT_LE(glm::length(loaded[i] - saved[i]), 1e-6f);
    EXPECT_EQ(dialog()->markerSet()->getNumberOfMarkers(), 8);
    EXPECT_EQ(dialog()->m_spinBNumberPointsForCalibration->value(), 8);
    EXPECT_TRUE(dialog()->pointsOnPatient().isEmpty());
    EXPECT_FALSE(dialog()->isCalibrated());
}

// A save that fails half-way (a full disk) leaves the old point file whole,
// no temporary file beside it, and says so.
TEST(DigitizerPointFiles, ASaveOnAFullDiskKeepsTheOldFile)
{
    station();
    calibrateFirstTab();
    const QString dir = QString::fromLocal8Bit(qgetenv("LUMO_TEST_TMP")) + "/full disk";
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString file = dir + "/points.txt";
    QByteArray old;
    for (int i = 0; i < 8; ++i)
        old += QByteArray::fromStdString(vec3Text(glm::vec3(0.5f))) + "\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    {
        lumoTest::FileSizeLimit limit(60);
        ASSERT_TRUE(limit.active());
        lumoDialogScript script;
        script.then(R::SaveFileName, A::acceptText(file)).then(R::Information, A::press(QMessageBox::Ok));
        dialog()->m_pBSavePointsOnVolume->click();
        ASSERT_EQ(script.requests().size(), 2u);
        EXPECT_EQ(script.last().title, "Alert");
        EXPECT_TRUE(script.last().text.startsWith("The file was not saved.")) << script.last().text.toStdString();
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"points.txt"});
}

// Huge, endless-line and garbage files through the calibration points'
// "Load": refused with the bound they break, never called empty; the points
// stay.
TEST(DigitizerPointFiles, HostileFilesAreRefusedWithTheBoundTheyBreak)
{
    station();
    showTab(0);
    const std::string dir = lumoTest::scratchDir() + "/hostile";
    const std::vector<lumoTest::HostileFile> files = lumoTest::makeHostileFiles(dir, ".txt");
    const QString good = QString::fromStdString(dir + "/good.txt");
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (int i = 0; i < 6; ++i)
            f.write((vec3Text(glm::vec3(0.1f * i, 0.05f, -0.1f * i)) + "\n").c_str());
    }
    {
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(good));
        dialog()->m_pBLoadPointsOnVolume->click();
    }
    const QList<glm::vec3> loaded = dialog()->pointsOnVolume();
    ASSERT_EQ(loaded.size(), 6);

    typedef lumoTest::HostileFile F;
    const std::map<F::Kind, QString> expected = {
        {F::SparseNoLineFeed, "The file is too large: 1.2 GB; the limit is 1 MB. Nothing was loaded."},
        {F::GiantLine, "Line 1 is longer than 1024 characters. Nothing was loaded."},
        {F::RandomBytes, "Line 96 is longer than 1024 characters. Nothing was loaded."},
        {F::ThreeGigabytes, "The file is too large: 3 GB; the limit is 1 MB. Nothing was loaded."},
    };
    for (const F& f : files) {
        SCOPED_TRACE(f.name);
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(QString::fromStdString(f.path)))
            .then(R::Information, A::press(QMessageBox::Ok));
        dialog()->m_pBLoadPointsOnVolume->click();
        ASSERT_EQ(script.requests().size(), 2u);
        EXPECT_EQ(script.last().title, "Alert");
        EXPECT_TRUE(script.last().text.startsWith(expected.at(f.kind))) << script.last().text.toStdString();
        EXPECT_FALSE(script.last().text.contains("empty")) << script.last().text.toStdString();
        EXPECT_EQ(dialog()->pointsOnVolume(), loaded);
    }
}

// A refused point file is described as it is: one of 46,000 points holds too
// many (none of them is loaded), one a byte over the limit is over it.
TEST(DigitizerPointFiles, RefusalsTellWhatTheFileHolds)
{
    station();
    showTab(0);
    const QString dir = QString::fromStdString(lumoTest::scratchDir() + "/refusals");
    QDir().mkpath(dir);
    const QByteArray point = "vec3(1, 2, 3)\n";
    QByteArray overLimit(1024 * 1024 + 1, ' ');
    overLimit[0] = '\n';
    const struct
    {
        const char* name;
        QByteArray bytes;
        QString says;
    } cases[] = {
        {"many.txt", point.repeated(46000),
         "The file must hold 4 to 16 points, one per line; nothing was loaded.\nIt holds more than 16."},
        {"over.txt", overLimit,
         "The file is too large: 1,048,577 bytes; the limit is 1,048,576 bytes (1 MB). Nothing was loaded."},
    };
    const QList<glm::vec3> before = dialog()->pointsOnVolume();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + "/" + c.name;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(c.bytes), c.bytes.size());
        f.close();
        lumoDialogScript script;
        script.then(R::OpenFileName, A::acceptText(path)).then(R::Information, A::press(QMessageBox::Ok));
        dialog()->m_pBLoadPointsOnVolume->click();
        ASSERT_EQ(script.requests().size(), 2u);
        EXPECT_EQ(script.last().text.toStdString(), c.says.toStdString());
        EXPECT_EQ(dialog()->pointsOnVolume(), before);
    }
}

TEST(DigitizerConnection, ThePositionBoxKeepsItsLastThousandLines)
{
    station();
    connectDevice();
    dialog()->m_plainTextEditOuputPositionTest->clear();
    // 1,100 refused presses, each a line naming its field.
    std::string records;
    for (int i = 0; i < 1100; ++i) {
        char field[16];
        std::snprintf(field, sizeof field, "n%04d", i);
        records += "01   " + std::string(field) + "  2.000  3.000" + std::string(21, ' ') + "\r\n";
        if (i % 100 == 99) {
            device().writeRaw(records);
            records.clear();
            dialogsTest::processEvents(30);
        }
    }
    ASSERT_TRUE(waitFor([] {
        return dialog()->m_plainTextEditOuputPositionTest->toPlainText().contains("n1099");
    }));
    QPlainTextEdit* box = dialog()->m_plainTextEditOuputPositionTest;
    EXPECT_EQ(box->blockCount(), 1000);
    EXPECT_FALSE(box->toPlainText().contains("\"n0099\""));
    EXPECT_TRUE(box->toPlainText().contains("\"n0100\""));
}

// A device of its own for each case that hangs one up, listed and
// connected: the one the other cases use stays usable.
lumoTrackerSimulator& connectDeviceToHangUp()
{
    auto* spare = new lumoTrackerSimulator();
    setenv("LUMO_SERIAL_PORTS", (device().portPath() + ":" + spare->portPath()).c_str(), 1);
    dialog()->m_pushButtonDisconnect->click();
    settings()->findChild<QPushButton*>("pushButton")->click();
    settings()->m_comboBoxEnumerator->setCurrentText(QString::fromStdString(spare->portPath()));
    EXPECT_EQ(settings()->m_comboBoxEnumerator->currentText().toStdString(), spare->portPath());
    dialog()->m_pushButtonConnect->click();
    EXPECT_TRUE(waitFor([] { return dialog()->ledName() == ":/led_green"; }));
    return *spare;
}

TEST(DigitizerHangUp, ShowsTheAlertAndDisconnects)
{
    station();
    lumoTrackerSimulator& spare = connectDeviceToHangUp();
    ASSERT_FALSE(::testing::Test::HasFailure());
    lumoDialogScript script;
    script.then(R::Information, A::press(QMessageBox::Ok));
    spare.hangUp();
    ASSERT_TRUE(waitFor([&] { return script.pending() == 0; }, 30000));
    EXPECT_EQ(script.last().title, "Alert Conexion");
    EXPECT_TRUE(script.last().text.contains("(the device hung up)")) << script.last().text.toStdString();
    EXPECT_FALSE(settings()->isPortOpen());
    EXPECT_EQ(dialog()->ledName(), ":/led_red");
    EXPECT_TRUE(dialog()->m_pushButtonConnect->isEnabled());
}

// The connection lost while markers are taken from the stylus: the input
// ends, the digitizer dialog is usable to connect again, and once it is
// synchronised again Start takes markers.
TEST(DigitizerHangUp, MarkerInputEndsAndStartsAgainOnceReconnected)
{
    station();
    calibrateFirstTab();
    ASSERT_FALSE(::testing::Test::HasFailure());
    lumoTrackerSimulator& spare = connectDeviceToHangUp();
    ASSERT_FALSE(::testing::Test::HasFailure());
    dialog()->m_checkBoxSynchronizeWithCursor->click();
    ASSERT_TRUE(dialog()->isSynchronized());
    markerInput(true);
    ASSERT_TRUE(markerDialog()->isSelecting());
    QGroupBox* fromDigitizer = markerDialog()->findChild<QGroupBox*>("m_gBFromDigitizer");
    QPushButton* start = markerDialog()->findChild<QPushButton*>("m_pBStartConinuousInputs");
    QPushButton* stop = markerDialog()->findChild<QPushButton*>("m_pBStopContinuousInputs");
    ASSERT_TRUE(stop->isEnabled());

    lumoDialogScript script;
    script.then(R::Information, A::press(QMessageBox::Ok));
    spare.hangUp();
    ASSERT_TRUE(waitFor([&] { return script.pending() == 0; }, 30000));
    EXPECT_EQ(script.last().title, "Alert Conexion");
    EXPECT_FALSE(markerDialog()->isSelecting());
    EXPECT_FALSE(fromDigitizer->isChecked());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(dialog()->m_pushButtonConnect->isEnabled());

    connectDevice();
    ASSERT_FALSE(::testing::Test::HasFailure());
    dialog()->m_checkBoxSynchronizeWithCursor->click();
    ASSERT_TRUE(dialog()->isSynchronized());
    markerInput(true);
    EXPECT_TRUE(markerDialog()->isSelecting());
    EXPECT_TRUE(stop->isEnabled());
    const int markers = markerCount();
    const glm::vec3 touched(0.1f, 0.2f, 0.1f);
    dialogsTest::processEvents(lumoTrackerProtocol::kRepeatMs + 10);
    device().press(patientPoint(touched));
    ASSERT_TRUE(waitFor([&] { return markerCount() == markers + 1; }));
    EXPECT_LT(glm::length(markerDialog()->markerSet3D()->getPosition(markers) - touched), 0.015f);
    stopSynchronisedMarkers();
}

} // namespace
