#ifndef LUMO_REGISTER_TEST_SUPPORT_H
#define LUMO_REGISTER_TEST_SUPPORT_H

// The registration tests' start: the sample study written into the test's
// scratch folder (also the working folder, where the report goes) and its
// CT and MR opened in a shown main window.

#include "samples/lumoSampleStudy.h"
#include "tests/support/lumoTestGL.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoDataManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>

#include <unistd.h>

namespace registerTest {

// The named child widget of `parent`; a failure when there is none.
template <typename T>
T* child(QWidget* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}


// Opens the sample study in `window`; false when a step failed.
inline bool openSampleStudy(QMainWindowLumo& window)
{
    const std::string dir = lumoTest::scratchDir();
    if (::chdir(dir.c_str()) != 0)
        return false;
    const std::string study = dir + "/sample-study";
    QDir(QString::fromStdString(study)).removeRecursively();
    lumoSampleStudy::write(study);
    QFile::remove("SAMPLE01CTMR.reg");
    window.resize(800, 640);
    window.show();
    if (!lumoTest::waitFor([&] { return window.isVisible(); }))
        return false;
    lumoDataManager* manager = lumoDataManager::getInstance();
    return manager->loadVolume(study + "/CT") && manager->loadVolume(study + "/MR");
}

} // namespace registerTest

#endif
