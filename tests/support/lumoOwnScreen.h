#ifndef LUMO_TEST_OWN_SCREEN_H
#define LUMO_TEST_OWN_SCREEN_H

// Runs the case at hand again in a child of this test program, on an X
// server of its own (Xvfb) with one screen of the given size: the screen a
// user has, and no other test's window over the program's windows while the
// case clicks through the server.
//
//   TEST(Suite, Case)
//   {
//       if (!lumoTest::onOwnScreen(QSize(1600, 1000)))
//           return; // the child ran the case
//       ...
//   }

#include "tests/support/lumoTestChild.h"
#include "tests/support/lumoTestGL.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSize>

#include <gtest/gtest.h>

#include <string>

namespace lumoTest {

// True in the child, where the case goes on; in the program itself, runs the
// child, reports its failure as the case's own and returns false.
inline bool onOwnScreen(const QSize& screen, int waitMs = 600000)
{
    const QString size = QString("%1x%2").arg(screen.width()).arg(screen.height());
    if (qEnvironmentVariable("LUMO_TEST_OWN_SCREEN") == size)
        return true;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString("%1.%2").arg(info->test_suite_name(), info->name());

    // The server prints the display number it took.
    QProcess server;
    server.start("Xvfb", {"-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"});
    if (!server.waitForStarted(20000)) {
        ADD_FAILURE() << "Xvfb did not start";
        return false;
    }
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.endsWith('\n') && clock.elapsed() < 30000 && server.state() == QProcess::Running) {
        server.waitForReadyRead(200);
        number += server.readAllStandardOutput();
    }
    if (!number.endsWith('\n')) {
        ADD_FAILURE() << "Xvfb gave no display: " << server.readAllStandardError().toStdString();
        server.kill();
        server.waitForFinished(10000);
        return false;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
    env.remove("XAUTHORITY");
    env.insert("LUMO_TEST_OWN_SCREEN", size);
    env.insert("GTEST_FILTER", name);
    const ChildRun run = runChild(QCoreApplication::applicationFilePath().toStdString(), env,
                                  QString::fromStdString(scratchDir()), waitMs);
    server.terminate();
    if (!server.waitForFinished(10000)) {
        server.kill();
        server.waitForFinished(10000);
    }
    EXPECT_TRUE(run.started && run.ended && run.status == QProcess::NormalExit && run.code == 0)
        << name.toStdString() << " on a " << size.toStdString() << " screen (exit " << run.code << "):\n"
        << run.output;
    return false;
}

} // namespace lumoTest

#endif // LUMO_TEST_OWN_SCREEN_H
