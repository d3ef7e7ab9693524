// A volume the graphics driver cannot hold, opened as a user does: the user
// is told why, nothing of it is kept, no tab is added, and the next volume
// opens and shows.
#include "renderer/lumoTextureRegistry.h"
#include "renderer/render/lumoRenderFactory.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoTestMain.h"
#include "tests/ui/test_app_dialogs_common.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef lumoDialogRequest R;
typedef lumoDialogReply A;

// Errors the next 3D uploads report, one each, before the driver's own.
int g_injectedErrors = 0;

GLenum injectedOutOfMemory()
{
    if (g_injectedErrors > 0) {
        --g_injectedErrors;
        return GL_OUT_OF_MEMORY;
    }
    return glGetError();
}

GLint max3DTextureSize(QMainWindowLumo& window)
{
    window.makeSharedContextCurrent();
    GLint side = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &side);
    return side;
}

// A series of `slices` slices of rows x cols.
std::string writeSeries(const std::string& name, int slices, int rows, int cols)
{
    const std::string folder = fixtures::scratchDir(name);
    fixtures::writeSeries(folder,
                          fixtures::makeSeries("CT", slices, static_cast<uint16_t>(rows), static_cast<uint16_t>(cols)));
    return folder;
}

struct RefusedCase
{
    const char* name;
    std::function<std::string()> folder; // written when the case starts
    int injectedErrors;                  // uploads that report GL_OUT_OF_MEMORY
    std::vector<std::string> told;
};

TEST(AppVolumeTooLarge, IsToldFreedAndGetsNoTabAndTheNextVolumeShows)
{
    std::unique_ptr<QMainWindowLumo> window(lumoTest::showMainWindow());
    const GLint limit = max3DTextureSize(*window);
    ASSERT_GT(limit, 0);
    if (limit + 1 > 65535)
        GTEST_SKIP() << "the driver's 3D texture limit " << limit << " is past any DICOM image width";

    const std::vector<RefusedCase> cases = {
        {"wider than the driver's 3D texture limit",
         [limit] { return writeSeries("too_large_wide", 2, 2, limit + 1); },
         0,
         {"too large to show", std::to_string(limit + 1) + " x 2 x 2 voxels",
          "the " + std::to_string(limit) + " voxels along each axis"}},
        {"the graphics memory runs out in the upload",
         [] { return dialogsTest::writePhantom("too_large_memory", "CT"); },
         1,
         {"too large to show", "the graphics memory ran out", "16 x 16 x 16 voxels"}},
    };

    lumoDataManager* manager = lumoDataManager::getInstance();
    lumoTextureRegistry* registry = lumoTextureRegistry::getInstance();
    int tabs = window->getNumberOfTabs();
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = c.folder();
        const int dataSets = manager->getDataSetCount();
        const size_t textures3D = registry->getEntryCount3D(), textures1D = registry->getEntryCount1D();
        const size_t renderers3D = lumoRenderFactory::renderers3D.size();

        g_injectedErrors = c.injectedErrors;
        const lumoGLErrorSource previous = registry->setUploadErrorSource(&injectedOutOfMemory);
        {
            lumoDialogScript script;
            script.then(R::Warning, A::press(QMessageBox::Ok));
            lumoTest::openFolderAsUser(*window, QString::fromStdString(folder), &script);
            EXPECT_EQ(script.pending(), 0);
            EXPECT_EQ(script.requests().size(), 1u);
            const std::string text =
                script.requests().empty() ? std::string() : script.requests()[0].text.toStdString();
            for (const std::string& words : c.told)
                EXPECT_NE(text.find(words), std::string::npos) << "\"" << words << "\" not in: " << text;
        }
        registry->setUploadErrorSource(previous);
        EXPECT_EQ(g_injectedErrors, 0);

        // No tab, and nothing of the volume kept: its dataset, textures and
        // renderers are gone.
        EXPECT_EQ(window->getNumberOfTabs(), tabs);
        EXPECT_EQ(manager->getDataSetCount(), dataSets);
        EXPECT_EQ(registry->getEntryCount3D(), textures3D);
        EXPECT_EQ(registry->getEntryCount1D(), textures1D);
        EXPECT_EQ(lumoRenderFactory::renderers3D.size(), renderers3D);

        // The next volume opens in its own tab and is drawn.
        lumoTest::openFolderAsUser(*window, QString::fromStdString(dialogsTest::writePhantom("too_large_next", "CT")));
        ASSERT_EQ(window->getNumberOfTabs(), ++tabs);
        EXPECT_EQ(manager->getDataSetCount(), dataSets + 1);
        QWidgetOpenGL2D* axial = window->datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL).back();
        ASSERT_TRUE(dialogsTest::waitMapped(axial));
        EXPECT_GT(dialogsTest::nonBackgroundPixels(dialogsTest::renderView(axial)), 0);
        // Room for the next case's volume.
        window->removeTab(window->getNumberOfTabs() - 1);
        --tabs;
    }
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
}
