// File > Exit while a calibration runs, with and without Cancel first: the
// program, run as a child process with its own event loop, must end and give
// the tracker's port back. The child is this binary, started again with
// LUMO_EXIT_CHILD set to the way it ends.
#include "../../ui/test_app_dialogs_common.h"
#include "lumoTrackerSimulator.h"

#include "QDigitizer/ui/QDialogConnectionSetting.h"
#include "QDigitizer/ui/QDialogDigitizer.h"
#include "QDigitizer/ui/lumoCalibrationRun.h"
#include "QDigitizer/ui/lumoTrackerProtocol.h"
#include "renderer/lumoControl.h"
#include "tests/support/lumoTestChild.h"
#include "tests/support/lumoTestMain.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace
{
std::string g_self;

// Calls back with every widget as it is shown, while it lives.
class lumoShowWatch : public QObject
{
public:
    explicit lumoShowWatch(std::function<void(QObject*)> shown) : m_shown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    ~lumoShowWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            m_shown(object);
        return false;
    }

private:
    std::function<void(QObject*)> m_shown;
};

const std::vector<glm::vec3> kVolumePoints = {
    {0.5f, 0.1f, -0.2f}, {-0.4f, 0.3f, 0.1f}, {0.1f, -0.5f, 0.4f}, {-0.2f, -0.3f, -0.5f},
    {0.3f, 0.45f, 0.3f}, {-0.5f, -0.1f, 0.35f}, {0.2f, 0.2f, -0.45f}, {-0.1f, 0.5f, -0.1f},
};

// The child: the main window at its default size with one volume, a
// connected tracker, eight points on each side and a long calibration
// (the largest distance grid, points that fit nowhere); Exit once its
// progress dialog is up. The search is held until Exit is asked for, so it
// is still running then however soon it would end.
int runChild(const std::string& way)
{
    lumoTrackerSimulator device;
    device.offerToTheProgram();
    {
        QFile config("config.txt");
        if (!config.open(QIODevice::WriteOnly))
            return 3;
        config.write("MSEThresh 1e-6\nrotMinX -3.1415927\nrotMinY -3.1415927\nrotMinZ -3.1415927\n"
                     "rotWidth 6.2831853\ntransMinX -2\ntransMinY -2\ntransMinZ -2\ntransWidth 4\n"
                     "trimFraction 0.15\ndistTransSize 256\ndistTransExpandFactor 2.0\n");
    }
    dialogsTest::Workstation station;
    station.open({"CT"}, "exit_child", true);
    QMainWindowLumo* window = station.window;
    QDialogDigitizer* dialog = window->dialogDigitizer();
    QAction* exitAction = window->findChild<QAction*>("actionExit");
    if (exitAction == nullptr)
        return 4;
    QElapsedTimer sinceExit;
    int failure = 0;

    QTimer::singleShot(0, [&] {
        window->on_actionCalibrationTest_triggered();
        dialog->connectionSetting()->m_comboBoxEnumerator->setCurrentText(QString::fromStdString(device.portPath()));
        dialog->m_pushButtonConnect->click();
        if (!lumoTest::waitFor([&] { return dialog->ledName() == ":/led_green"; }, 20000)) {
            failure = 5;
            window->close();
            return;
        }
        dialog->m_spinBNumberPointsForCalibration->setValue(8);
        dialog->m_pushBStartSelectionPointsOnVolume->click();
        for (const glm::vec3& v : kVolumePoints) {
            lumoControl::m_cursorPoint = v;
            QMouseEvent e(QEvent::MouseButtonPress, QPointF(10, 10), Qt::MiddleButton, Qt::MiddleButton,
                          Qt::NoModifier);
            emit window->mousePressEvent3D(&e, station.renderer3D(0));
        }
        dialog->m_pushBStartSelectionPointsOnPatient->click();
        for (int i = 0; i < 8; ++i) {
            const float a = float(i) * 2.4f;
            // One touch, one point: a press right after the one before is
            // refused, however quickly the program took that one.
            dialogsTest::processEvents(lumoTrackerProtocol::kRepeatMs + 10);
            device.press(glm::vec3(0.8f + 0.5f * std::sin(a), 0.8f + 0.5f * std::cos(3 * a), 0.3f + 0.1f * i));
            lumoTest::waitFor([&] { return dialog->pointsOnPatient().size() == i + 1; }, 3000);
        }
        if (dialog->pointsOnPatient().size() != 8) {
            std::cout << dialog->pointsOnPatient().size() << " patient points; the position box says:\n"
                      << dialog->m_plainTextEditOuputPositionTest->toPlainText().toStdString() << std::endl;
            failure = 6;
            window->close();
            return;
        }
        auto released = std::make_shared<std::atomic<bool>>(false);
        lumoCalibrationRun::setBeforeSearch([released] {
            while (!*released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        lumoShowWatch watch([&](QObject* shown) {
            auto* progress = qobject_cast<QProgressDialog*>(shown);
            if (progress == nullptr || progress->objectName() != "calibrationProgress")
                return;
            // As a user would, from the event loop behind the dialog.
            QTimer::singleShot(0, progress, [&, progress, released] {
                if (way == "cancel then exit")
                    progress->findChild<QPushButton*>()->click();
                std::cout << "exit requested" << std::endl;
                sinceExit.start();
                *released = true;
                exitAction->trigger();
            });
        });
        dialog->m_pButtonCalibrateDigitizer->click();
        lumoCalibrationRun::setBeforeSearch(nullptr);
    });
    const int code = QApplication::exec();
    std::cout << "ended " << sinceExit.elapsed() << " ms after the exit" << std::endl;
    std::cout << "port open: " << dialog->connectionSetting()->isPortOpen() << std::endl;
    return failure != 0 ? failure : code;
}

TEST(DigitizerExit, ExitDuringACalibrationEndsTheProgramAndGivesThePortBack)
{
    for (const char* way : {"cancel then exit", "exit"}) {
        SCOPED_TRACE(way);
        const QString dir = QString::fromLocal8Bit(qgetenv("LUMO_TEST_TMP")) + "/" + QString(way).replace(' ', '_');
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUMO_EXIT_CHILD", way);
        env.insert("LUMO_TEST_TMP", dir);
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        // Generous: start-up, loading and connecting take most of it on a
        // loaded machine; a program that does not end waits here in vain.
        const lumoTest::ChildRun run = lumoTest::runChild(g_self, env, dir, 240000);
        const std::string& out = run.output;
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.ended) << out;
        EXPECT_EQ(run.status, QProcess::NormalExit) << out;
        EXPECT_EQ(run.code, 0) << out;
        EXPECT_NE(out.find("exit requested"), std::string::npos) << out;
        EXPECT_NE(out.find("port open: 0"), std::string::npos) << out;
        const size_t at = out.find("ended ");
        if (at != std::string::npos)
            std::cout << way << ": " << out.substr(at, out.find('\n', at) - at) << std::endl;
    }
}

} // namespace

// Started again as a child (LUMO_EXIT_CHILD set), the program runs the
// window that is told to exit instead of the cases.
LUMO_TEST_MAIN(settings)
{
    settings.before = [] {
        g_self = QFileInfo("/proc/self/exe").canonicalFilePath().toStdString();
        const char* way = std::getenv("LUMO_EXIT_CHILD");
        return way ? runChild(way) : -1;
    };
}
