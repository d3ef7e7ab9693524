// The data manager with the main window: one tab per loaded dataset, in
// the same order, and no read at all once two volume tabs are open.
#include "model/lumoAcquisition.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoDataManager.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>

namespace {

std::string writeSeries(const std::string& name, uint16_t base)
{
    const std::string dir = fixtures::scratchDir(name);
    std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries("CT", 3, 8, 8);
    for (fixtures::DicomImageSpec& s : specs)
        for (uint16_t& p : s.pixels)
            p = static_cast<uint16_t>(p + base);
    fixtures::writeSeries(dir, specs);
    return dir;
}

} // namespace

TEST(AppDataManagerWindow, OneTabPerDatasetAndAtMostTwoVolumes)
{
    ASSERT_TRUE(lumoTest::makeCurrent());
    QMainWindowLumo window;
    window.resize(900, 700);
    window.show();
    QApplication::processEvents();
    ASSERT_EQ(lumoMainWindowHolder::getInstance()->getMainWindow(), &window);

    lumoDataManager* m = lumoDataManager::getInstance();
    const int datasets = m->getDataSetCount();
    const int tabs = window.getNumberOfTabs();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // A failed load adds neither dataset nor tab.
        EXPECT_THROW(m->loadVolume(fixtures::scratchDir("window_missing") + "/none.dcm"), std::runtime_error);
        EXPECT_EQ(m->getDataSetCount(), datasets + i);
        EXPECT_EQ(window.getNumberOfTabs(), tabs + i);
        ASSERT_TRUE(m->loadVolume(writeSeries("window_" + std::to_string(i), static_cast<uint16_t>(100 * i))));
        QApplication::processEvents();
        EXPECT_EQ(m->getDataSetCount(), datasets + i + 1);
        EXPECT_EQ(window.getNumberOfTabs(), tabs + i + 1);
        EXPECT_EQ(window.datasetTabs().volumeViews3D().size(), i + 1);
    }

    // The third volume is refused before anything is read: even a path that
    // does not exist gives no error.
    EXPECT_FALSE(window.canOpenVolume());
    const unsigned short nextId = lumoAcquisitionAbstract::nextAcquisitionId();
    EXPECT_FALSE(m->loadVolume(writeSeries("window_third", 300)));
    EXPECT_FALSE(m->loadVolume("/no/such/folder"));
    EXPECT_EQ(lumoAcquisitionAbstract::nextAcquisitionId(), nextId);
    EXPECT_EQ(m->getDataSetCount(), datasets + 2);
    EXPECT_EQ(window.getNumberOfTabs(), tabs + 2);
    window.close();
}

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
}
