#include "tests/support/lumoTestMain.h"

#include "tests/support/lumoTestDisplay.h"

#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace lumoTest {

namespace {

MainSettings& settings()
{
    static MainSettings s;
    return s;
}

} // namespace

bool configureMain(void (*change)(MainSettings&))
{
    change(settings());
    return true;
}

} // namespace lumoTest

int main(int argc, char** argv)
{
    const lumoTest::MainSettings& s = lumoTest::settings();
    ::testing::InitGoogleTest(&argc, argv);
    for (const auto& variable : s.environment)
        ::setenv(variable.first.c_str(), variable.second.c_str(), 1);
    // Made once and kept for the whole program, as lumoTest::application()
    // keeps the one it makes.
    static int appArgc = argc;
    if (s.application == lumoTest::MainSettings::Core) {
        new QCoreApplication(appArgc, argv);
    } else if (s.application == lumoTest::MainSettings::Widgets) {
        if (s.offscreen)
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const lumoTest::DisplayConnection connecting;
        new QApplication(appArgc, argv);
    }
    // Qt takes the locale of the environment; numbers are read and written
    // with a point.
    std::setlocale(LC_NUMERIC, "C");
    if (s.failScriptErrors)
        lumoDialogScript::setFailureHandler([](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    if (s.before) {
        const int result = s.before();
        if (result >= 0)
            return result;
    }
    const int result = RUN_ALL_TESTS();
    if (s.after)
        s.after();
    return result;
}
