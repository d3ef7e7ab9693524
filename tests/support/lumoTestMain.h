#ifndef LUMO_TEST_MAIN_H
#define LUMO_TEST_MAIN_H

// The one main of every test program (tests/support/lumoTestMain.cpp). A test
// file that needs more than gtest's own start says so once, at namespace
// scope:
//
//   LUMO_TEST_MAIN(settings)
//   {
//       settings.application = lumoTest::MainSettings::Widgets;
//       settings.failScriptErrors = true;
//   }

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lumoTest {

struct MainSettings
{
    enum Application
    {
        OnFirstUse, // none before the cases; lumoTest::application() makes one
        Core,       // a QCoreApplication
        Widgets,    // a QApplication (an X display unless offscreen)
    };
    Application application = OnFirstUse;
    // The QApplication on the offscreen platform (no display needed).
    bool offscreen = false;
    // A dialog-script failure fails the case at hand instead of ending the
    // program.
    bool failScriptErrors = false;
    // Set before the application object is made.
    std::vector<std::pair<std::string, std::string>> environment;
    // Runs once the application object is made, before the cases; a result of
    // 0 or more ends the program with that result, without the cases.
    std::function<int()> before;
    // Runs after the cases.
    std::function<void()> after;
};

// Changes the settings of the shared main (returns true, for a static
// initialiser).
bool configureMain(void (*change)(MainSettings&));

} // namespace lumoTest

#define LUMO_TEST_MAIN(settings)                                                                                       \
    static void lumoTestMainSettings(lumoTest::MainSettings&);                                                         \
    static const bool lumoTestMainConfigured = lumoTest::configureMain(&lumoTestMainSettings);                         \
    static void lumoTestMainSettings(lumoTest::MainSettings& settings)

#endif // LUMO_TEST_MAIN_H
