// Splash screen: closing by its timer after close time / 1000 ticks, the
// "Start" button, the shortened tick of LUMO_SPLASH_MS, and its form.
#include "app/QSplashScreenCopyright.h"
#include "tests/support/lumoTestMain.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace {

// Result of one event loop run: the timeouts seen, including the one that closes the splash, and
// whether the loop ended before the guard ran out.
struct SplashRun {
    int ticks = 0;
    bool closedByTimer = false;
};

// Shows the splash and runs the event loop until the splash, the only
// window, closes (or a guard of a few seconds runs out).
SplashRun runUntilClosed(QSplashScreenCopyright& splash)
{
    SplashRun run;
    QObject::connect(splash.getCloseTimer(), &QTimer::timeout, [&run] { ++run.ticks; });
    splash.show();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, &QCoreApplication::quit);
    // Far longer than needed: the longest case takes 6 ticks of 5 ms. It only keeps a splash that
    // never closes from hanging the test.
    guard.start(8000);
    qApp->exec();
    // A single-shot timer is inactive once it has fired, so a guard still active means that
    // closing the last window ended the loop.
    run.closedByTimer = guard.isActive();
    return run;
}

} // namespace

TEST(AppSplash, TickIntervalFromTheEnvironment)
{
    // Only a whole positive number that is not too large is taken; anything else, such as "20x" or
    // "5000", falls back to 1000 ms.
    const struct {
        const char* value; // null: unset
        int interval;
    } cases[] = { { nullptr, 1000 }, { "", 1000 }, { "abc", 1000 }, { "0", 1000 }, { "-5", 1000 },
                  { "20x", 1000 }, { "5000", 1000 }, { "20", 20 }, { "1", 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("LUMO_SPLASH_MS", c.value, 1);
        else
            unsetenv("LUMO_SPLASH_MS");
        EXPECT_EQ(QSplashScreenCopyright::tickInterval(), c.interval);
    }
    // The last case leaves "1" behind, while the next test expects an interval of 5.
    setenv("LUMO_SPLASH_MS", "5", 1);
}

TEST(AppSplash, ClosesAfterCloseTimeInTicks)
{
    // Every tick adds 1000 to the elapsed time, whatever the real interval, and the splash closes
    // once the close time is reached. With 2500 the sums are 1000, 2000 and 3000, so it takes 3
    // ticks and ends at 3000.
    const struct {
        int closeTime; // 0: the splash's own default
        int ticks;
    } cases[] = { { 6000, 6 }, { 0, 5 }, { 1000, 1 }, { 2500, 3 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closeTime);
        QSplashScreenCopyright splash;
        EXPECT_EQ(splash.getCloseTime(), 5000);
        EXPECT_EQ(splash.getElapsedTime(), 0);
        ASSERT_NE(splash.getCloseTimer(), nullptr);
        EXPECT_TRUE(splash.getCloseTimer()->isActive());
        EXPECT_EQ(splash.getCloseTimer()->interval(), 5);
        // The timer already runs from construction, but no tick can arrive before the event loop
        // starts, so the close time still applies from the first tick.
        if (c.closeTime)
            splash.setCloseTime(c.closeTime);
        const SplashRun run = runUntilClosed(splash);
        EXPECT_TRUE(run.closedByTimer);
        EXPECT_EQ(run.ticks, c.ticks);
        EXPECT_EQ(splash.getElapsedTime(), 1000 * c.ticks);
        EXPECT_FALSE(splash.isVisible());
        EXPECT_EQ(splash.getCloseTimer(), nullptr);
        // No further ticks once closed.
        QCoreApplication::processEvents();
        EXPECT_EQ(splash.getElapsedTime(), 1000 * c.ticks);
    }
}

TEST(AppSplash, StartButtonClosesAtOnce)
{
    QSplashScreenCopyright splash;
    splash.setCloseTime(6000);
    // A QPointer becomes null when its object is deleted, so the timer can be followed after the
    // splash has dropped its own pointer.
    QPointer<QTimer> timer = splash.getCloseTimer();
    splash.show();
    auto* start = splash.findChild<QPushButton*>("m_start_app");
    ASSERT_NE(start, nullptr);
    start->click();
    EXPECT_FALSE(splash.isVisible());
    EXPECT_EQ(splash.getCloseTimer(), nullptr);
    // No event loop runs in this test, so the timer's deferred deletion has to be delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(timer.isNull());
    EXPECT_EQ(splash.getElapsedTime(), 0);
}

TEST(AppSplash, Form)
{
    QSplashScreenCopyright splash;
    EXPECT_EQ(splash.windowTitle(), QString("Lumo"));
    EXPECT_EQ(splash.size(), QSize(848, 577));
    EXPECT_EQ(splash.objectName(), QString("QSplashScreenCopyright"));
    auto* start = splash.findChild<QPushButton*>("m_start_app");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text(), QString("Start"));
    auto* label = splash.findChild<QLabel*>("label");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(label->text().isEmpty());
    EXPECT_EQ(label->minimumHeight(), 383);
    auto* text = splash.findChild<QTextEdit*>("textEdit");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    // Paths starting with ":/" are Qt resources built into the program, so these checks fail if
    // the resource file is not linked in.
    EXPECT_TRUE(QFile::exists(":/Fonts/Ubuntu-R.ttf"));
    EXPECT_TRUE(QFile::exists(":/lumo_logo"));
}

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    // Gives the 5 ms interval when a test is run alone, without the environment test before it.
    settings.environment = {{"LUMO_SPLASH_MS", "5"}};
}
