// A calibration whose thread cannot start: with every new thread refused
// (a preloaded library makes pthread_create fail with EAGAIN), "calibrate"
// still ends in a calibration, the entered points stay and the program goes
// on. The program runs as a child, this binary started again with
// LUMO_NO_THREAD_CHILD set and the library preloaded.
#include "../../ui/test_app_dialogs_common.h"
#include "lumoTrackerSimulator.h"

#include "QDigitizer/ui/QDialogConnectionSetting.h"
#include "QDigitizer/ui/QDialogDigitizer.h"
#include "QDigitizer/ui/lumoTrackerProtocol.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoRenderHelpers.h"
#include "tests/support/lumoTestChild.h"
#include "tests/support/lumoTestMain.h"
#include "utilities/lumoThreadStart.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSpinBox>

#include <glm/gtc/matrix_transform.hpp>

#include <dlfcn.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace
{
// Path of this binary, filled in by the before hook at the end and read by the test to start the
// child; it has to be set before the cases run.
std::string g_self;

const std::vector<glm::vec3> kVolumePoints = {
    {0.5f, 0.1f, -0.2f}, {-0.4f, 0.3f, 0.1f}, {0.1f, -0.5f, 0.4f}, {-0.2f, -0.3f, -0.5f},
    {0.3f, 0.45f, 0.3f}, {-0.5f, -0.1f, 0.35f}, {0.2f, 0.2f, -0.45f}, {-0.1f, 0.5f, -0.1f},
};

// The child: one volume, a connected tracker, eight points on each side
// touched under a rigid motion, then "calibrate" with threads refused.
int runChild()
{
    using Switch = void (*)(int);
    // Looks the switch up at run time among the libraries already loaded, so the binary links
    // without it. Null means the preload did not take effect, and going on would test a
    // calibration with threads available.
    const auto refuse = reinterpret_cast<Switch>(dlsym(RTLD_DEFAULT, "lumoRefuseThreadStarts"));
    if (refuse == nullptr) {
        std::cout << "the refusing library is not loaded" << std::endl;
        return 3;
    }
    // Declared ahead of the station, so it is destroyed after it: the simulated port outlives the
    // window connected to it.
    lumoTrackerSimulator device;
    device.offerToTheProgram();
    dialogsTest::Workstation station;
    station.open({"CT"}, "no_thread_child", true);
    QMainWindowLumo* window = station.window;
    QDialogDigitizer* dialog = window->dialogDigitizer();
    window->on_actionCalibrationTest_triggered();
    dialog->connectionSetting()->tracker()->setQueryWait(3000);
    dialog->connectionSetting()->m_comboBoxEnumerator->setCurrentText(QString::fromStdString(device.portPath()));
    dialog->m_pushButtonConnect->click();
    if (!lumoTest::waitFor([&] { return dialog->ledName() == ":/led_green"; }, 30000))
        return 4;
    dialog->m_spinBNumberPointsForCalibration->setValue(int(kVolumePoints.size()));
    dialog->m_pushBStartSelectionPointsOnVolume->click();
    for (const glm::vec3& v : kVolumePoints) {
        // The volume point travels through this static member, so it is set before the signal goes
        // out; the event's 10, 10 is the same for all eight.
        lumoControl::m_cursorPoint = v;
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(10, 10), Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
        emit window->mousePressEvent3D(&e, station.renderer3D(0));
    }
    dialog->m_pushBStartSelectionPointsOnPatient->click();
    const float extent = getMaxPhysicalExtent(station.renderer3D(0)->getAcquisition());
    glm::mat4 motion = glm::translate(glm::mat4(1.0f), glm::vec3(0.04f, -0.03f, 0.05f));
    // glm::rotate multiplies on the right, so a point is turned by 11 degrees first and shifted
    // afterwards.
    motion = glm::rotate(motion, glm::radians(11.0f), glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)));
    for (int i = 0; i < int(kVolumePoints.size()); ++i) {
        // A press right after another is refused.
        dialogsTest::processEvents(lumoTrackerProtocol::kRepeatMs + 10);
        // The inverse is applied to the touched side, so that the motion takes the touched points
        // back onto the volume points. The fourth component 1 makes the shift count.
        const glm::vec4 s = glm::inverse(motion) * glm::vec4(kVolumePoints[size_t(i)], 1.0f);
        // Maps -1..1 to 0..extent/10: with an extent of 200, a coordinate of 0.5 is pressed at
        // 0.75 * 20 = 15.
        device.press((glm::vec3(s) + 1.0f) * 0.5f * (extent / 10.0f));
        // A timeout is not acted on here; the count after the loop catches a missing point.
        lumoTest::waitFor([&] { return dialog->pointsOnPatient().size() == i + 1; }, 30000);
    }
    if (dialog->pointsOnPatient().size() != int(kVolumePoints.size()))
        return 5;

    // Refusal begins only now, so connecting and collecting the points run with threads available,
    // and it ends as soon as the click returns.
    refuse(1);
    std::thread probe;
    // Proves that the refusal is in force: the parent looks for the 0, so a calibration that did
    // get its thread cannot pass.
    std::cout << "a thread starts while refused: " << lumoThreadStart(probe, [] {}) << std::endl;
    dialog->m_pButtonCalibrateDigitizer->click();
    refuse(0);
    // Lets events queued by the click be handled before the state is read.
    dialogsTest::processEvents(50);
    std::cout << "points: " << dialog->pointsOnVolume().size() << " " << dialog->pointsOnPatient().size()
              << std::endl;
    std::cout << "calibrated: " << dialog->isCalibrated() << std::endl;
    std::cout << "result: " << dialog->m_labelCalibrationResult->text().toStdString() << std::endl;
    std::cout << "still here" << std::endl;
    dialog->m_pushButtonDisconnect->click();
    return 0;
}

TEST(DigitizerNoThread, ACalibrationWithoutAThreadKeepsThePointsAndTheProgram)
{
    const QString dir = QString::fromLocal8Bit(qgetenv("LUMO_TEST_TMP")) + "/no_thread";
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMO_NO_THREAD_CHILD", "1");
    env.insert("LUMO_TEST_TMP", dir);
    // Set in the child's environment only; the parent keeps starting threads as usual.
    env.insert("LD_PRELOAD", LUMO_THREAD_REFUSAL);
    // The sanitizer's runtime is not first among the libraries when one is
    // preloaded.
    env.insert("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0");
    // The child's own waits add up to at most 30000 + 8 * 30000 = 270000, below this limit, which
    // leaves room for it to report 4 or 5 itself.
    const lumoTest::ChildRun run = lumoTest::runChild(g_self, env, dir, 400000);
    const std::string& out = run.output;
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.ended) << out;
    EXPECT_EQ(run.status, QProcess::NormalExit) << out;
    EXPECT_EQ(run.code, 0) << out;
    EXPECT_NE(out.find("a thread starts while refused: 0"), std::string::npos) << out;
    // The line end is part of the match, so a count such as 80 does not pass for 8.
    EXPECT_NE(out.find("points: 8 8\n"), std::string::npos) << out;
    EXPECT_NE(out.find("calibrated: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("result: Calibrated: residual "), std::string::npos) << out;
    EXPECT_NE(out.find("still here"), std::string::npos) << out;
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.before = [] {
        g_self = QFileInfo("/proc/self/exe").canonicalFilePath().toStdString();
        // -1 lets the cases run. The child's results are 0, 3, 4 and 5, so none of them is
        // mistaken for it.
        return std::getenv("LUMO_NO_THREAD_CHILD") != nullptr ? runChild() : -1;
    };
}
