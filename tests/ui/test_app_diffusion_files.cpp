// Diffusion files as scanners and archives store them - frames volume by
// volume, sequences with explicit lengths - opened with "Open File..." in
// the main window: every volume holds its own slices and the tensor map is
// that of the phantom; frames that make no whole volumes are refused.
#include "model/dti_fit/DTIEstimator.h"
#include "model/lumoDiffAcquisition.h"
#include "renderer/render/lumoRender3DDiff.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/model/dti_fit/dtiPhantom.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoTestGL.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTabDiffusion.h"
#include "ui/lumoDialogScript.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

namespace {

using namespace dtiphantom;

// Gathers the diffusion controls of one window by object name. The window owns them, so the
// pointers hold only while it lives. findChild() gives null for a missing name, and the test
// checks them all before use.
struct DiffusionTools
{
    QTabWidget* tools = nullptr;
    QTabDiffusion* tab = nullptr;
    QSpinBox* volume = nullptr;
    QRadioButton* dti = nullptr;
    QRadioButton* dwi = nullptr;
    QLineEdit* gradient[3] = {};

    explicit DiffusionTools(QMainWindowLumo& window)
    {
        tools = window.findChild<QTabWidget*>("m_tabWidgetTools");
        tab = window.findChild<QTabDiffusion*>();
        volume = tab->findChild<QSpinBox*>("m_spinBoxVolumeNumber");
        dti = tab->findChild<QRadioButton*>("m_radioButtonDTI");
        dwi = tab->findChild<QRadioButton*>("m_radioButtonDWI");
        gradient[0] = tab->findChild<QLineEdit*>("m_lineEditGradientDirectionX");
        gradient[1] = tab->findChild<QLineEdit*>("m_lineEditGradientDirectionY");
        gradient[2] = tab->findChild<QLineEdit*>("m_lineEditGradientDirectionZ");
    }
};

TEST(AppDiffusionFiles, EveryVolumeHoldsItsOwnSlicesAndTheTensorMapIsThePhantoms)
{
    lumoTest::application();
    // On Unix, QApplication takes over the locale of the environment, so this has to come after
    // application(). A decimal comma would otherwise affect C functions that read or write
    // numbers.
    std::setlocale(LC_NUMERIC, "C");
    QMainWindowLumo window;
    window.resize(720, 600);
    window.show();
    ASSERT_TRUE(lumoTest::waitFor([&] { return window.isVisible(); }));
    DiffusionTools ui(window);
    ASSERT_TRUE(ui.tools && ui.tab && ui.volume && ui.dti && ui.dwi && ui.gradient[0] && ui.gradient[1] &&
                ui.gradient[2]);

    // One reference and 32 directions. Read slice by slice, the first two
    // files fit the wrong volumes, the third has no weighted volume at all
    // and the second's directions do not determine a tensor.
    struct Case
    {
        const char* name;
        int slices;
        bool volumeByVolume;
        bool explicitLengths;
    } cases[] = {
        {"2 slices, volume by volume", 2, true, false},
        {"6 slices, volume by volume", 6, true, false},
        {"40 slices, volume by volume, explicit lengths", 40, true, true},
        {"3 slices, slice by slice, explicit lengths", 3, false, true},
    };
    // The window and its controls are reused for every case, so each pass has to end without a tab
    // and in DWI mode. With 33 volumes the files hold 66, 198, 1320 and 99 frames.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = fixtures::scratchDir("diffusion_files");
        Layout layout;
        layout.slices = c.slices;
        layout.volumeByVolume = c.volumeByVolume;
        std::string path = dir + "/dwi.dcm";
        writePhantom(path, layout);
        // The file is rewritten under a second name, and that copy is the one opened; the
        // phantom's content stays the same.
        if (c.explicitLengths) {
            fixtures::writeExplicitLengths(path, dir + "/lengths.dcm");
            path = dir + "/lengths.dcm";
        }

        lumoTest::openFileAsUser(window, QString::fromStdString(path));
        // Exactly one tab also proves that the previous pass removed its own.
        ASSERT_EQ(window.getNumberOfTabs(), 1);
        // The cast gives null unless the file was recognised as diffusion data and got the
        // diffusion renderer.
        auto* r3d = dynamic_cast<lumoRender3DDiff*>(window.datasetTabs().volumeViews3D()[0]->getRenderer());
        ASSERT_NE(r3d, nullptr);
        ASSERT_NE(r3d->getDiffusionRecord(), nullptr);
        EXPECT_EQ(r3d->getDiffusionRecord()->getDimensions(2), c.slices);
        // The fourth dimension counts volumes: one reference and 32 weighted ones.
        EXPECT_EQ(r3d->getDiffusionRecord()->getDimensions(3), 33);

        ui.tools->setCurrentIndex(ui.tools->indexOf(ui.tab));
        EXPECT_EQ(ui.volume->maximum(), 33);
        // Volume 2 is the first weighted one: its gradient shows.
        ui.volume->setValue(2);
        // The spin box counts from 1 and volume 1 is the reference, so volume 2 belongs to
        // direction 0 of the set. The expected text goes through the tab's own formatter, after
        // the same narrowing to float.
        const Vec3 g = gradientSet(32)[0];
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ui.gradient[i]->text(), QTabDiffusion::gradientText(static_cast<float>(g[i]))) << i;

        {
            // A script without replies that records any dialog. The fit runs inside click(), so a
            // refusal would be listed by the time the check is made. The braces end the script
            // before the next pass opens its file.
            lumoDialogScript nothingAsked;
            ui.dti->click();
            EXPECT_TRUE(nothingAsked.requests().empty());
        }
        ASSERT_TRUE(r3d->isDTIMode());
        const DTIEstimator* estimator = r3d->getEstimator();
        ASSERT_NE(estimator, nullptr);
        EXPECT_EQ(estimator->getWeightedVolumes().size(), 32u);
        EXPECT_EQ(estimator->getReferenceVolumes().size(), 1u);
        int cols = 0, rows = 0;
        // The phantom gives one tensor per voxel and also sets cols and rows. The counts are
        // compared before the loop, because it uses the same index for the truth and for the
        // estimator.
        const std::vector<Eigen::Matrix3d> truth = layoutTensors(layout, cols, rows);
        ASSERT_EQ(estimator->getVoxelCount(), truth.size());
        // A volume put together from wrong slices would give other signals for a voxel and so
        // another anisotropy. The fatal check stops at the first such voxel instead of reporting
        // thousands.
        for (unsigned int i = 0; i < truth.size(); ++i)
            ASSERT_NEAR(estimator->FractionalAnisotropy(i), fa(truth[i]), 1e-3) << "voxel " << i;

        // Changing back to DWI matters for the next pass: clicking a DTI button that is already
        // checked toggles nothing, so no fit would start.
        ui.dwi->click();
        window.removeTab(0);
    }
}

TEST(AppDiffusionFiles, FramesThatMakeNoWholeVolumesAreRefusedNamingWhatIsMissing)
{
    lumoTest::application();
    std::setlocale(LC_NUMERIC, "C");
    QMainWindowLumo window;
    window.show();
    ASSERT_TRUE(lumoTest::waitFor([&] { return window.isVisible(); }));

    // Stored volume by volume, slice 3 of the second weighted volume is
    // a second copy of slice 3 of the first one.
    const std::string dir = fixtures::scratchDir("diffusion_gaps");
    fixtures::DicomDiffusionSpec d = fixtures::makeDiffusionSpec(3, 3, 4, 4);
    d.frameOrder = fixtures::volumeByVolumeOrder(3, 3);
    // Entries are slice * volumes + volume, counted from 0. Position 3 * 2 + 2 = 8 is the last
    // slice of the last volume and should hold 2 * 3 + 2 = 8; it gets 7, the same slice of volume
    // 1. There are still 9 frames, so their number alone does not give the gap away.
    d.frameOrder[3 * 2 + 2] = 2 * 3 + 1;
    writeDiffusion(dir + "/dwi.dcm", d);

    lumoDialogScript script;
    // Replies are used in this order: first the file name, then the warning. They must be in place
    // before the action is triggered, as both dialogs open inside that call.
    script.then(lumoDialogRequest::OpenFileName, lumoDialogReply::acceptText(QString::fromStdString(dir + "/dwi.dcm")))
        .then(lumoDialogRequest::Warning, lumoDialogReply::press(QMessageBox::Ok));
    window.on_actionOpen_File_triggered();
    // Nothing pending and exactly two requests mean that both dialogs came and no other did.
    EXPECT_EQ(script.pending(), 0);
    EXPECT_EQ(window.getNumberOfTabs(), 0);
    ASSERT_EQ(script.requests().size(), 2u);
    EXPECT_EQ(script.last().title, "Alert");
    // The duplicate leaves one direction without slice 3 and starts a second volume of the other
    // direction, which has slice 3 only. The message therefore names both gaps.
    EXPECT_TRUE(script.last().text.contains("The frames do not form 3 whole volumes of 3 slices: b-value 1000, "
                                            "gradient (0, 1, 0) has no slice 3; b-value 1000, gradient (1, 0, 0) "
                                            "(volume 2 of it) has no slices 1, 2"))
        << script.last().text.toStdString();
}

} // namespace
