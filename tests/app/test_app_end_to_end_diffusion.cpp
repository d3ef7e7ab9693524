// A user's road through a diffusion study: "Open File..." on a diffusion
// file, the Diffusion tool tab (volume number, DTI), a CT tab beside it and
// back.
#include "model/lumoDiffAcquisition.h"
#include "renderer/lumoTextureRegistry.h"
#include "renderer/render/lumoRender3DDiff.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "samples/lumoSampleStudy.h"
#include "tests/model/dti_fit/dtiPhantom.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoTestGL.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTabDiffusion.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

using lumoTest::waitFor;

QImage grabView(QWidget* view)
{
    view->repaint();
    QApplication::processEvents();
    return static_cast<QGLWidget*>(view)->grabFrameBuffer();
}

TEST(AppEndToEndDiffusion, OpenFileThenVolumesThenTensorMapThenACTTab)
{
    lumoTest::application();
    QMainWindowLumo window;
    window.resize(720, 600);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));

    // The tool tab sits after "Viewer Tools".
    auto* tools = window.findChild<QTabWidget*>("m_tabWidgetTools");
    ASSERT_NE(tools, nullptr);
    auto* tab = window.findChild<QTabDiffusion*>();
    ASSERT_NE(tab, nullptr);
    const int page = tools->indexOf(tab);
    ASSERT_GE(page, 1);
    EXPECT_EQ(tools->tabText(page), "Diffusion");
    EXPECT_EQ(tools->tabText(page - 1), "Viewer Tools");
    auto* spin = tab->findChild<QSpinBox*>("m_spinBoxVolumeNumber");
    auto* dti = tab->findChild<QRadioButton*>("m_radioButtonDTI");
    auto* dwi = tab->findChild<QRadioButton*>("m_radioButtonDWI");
    auto* gx = tab->findChild<QLineEdit*>("m_lineEditGradientDirectionX");
    EXPECT_FALSE(dwi->isEnabled());

    const std::string dir = fixtures::scratchDir("e2e_diffusion");
    dtiphantom::Layout layout;
    layout.block = 4;
    layout.slices = 4;
    dtiphantom::writePhantom(dir + "/dwi.dcm", layout);
    lumoTest::openFileAsUser(window, QString::fromStdString(dir + "/dwi.dcm"));
    ASSERT_EQ(window.getNumberOfTabs(), 1);
    QWidget* tabPage = window.getDatasetTabWidget()->widget(0);
    EXPECT_EQ(tabPage->findChildren<QWidgetOpenGL3D*>().size(), 1);
    ASSERT_EQ(tabPage->findChildren<QWidgetOpenGL2D*>().size(), 3);
    auto* r3d = dynamic_cast<lumoRender3DDiff*>(window.datasetTabs().volumeViews3D()[0]->getRenderer());
    ASSERT_NE(r3d, nullptr);
    lumoDiffAcquisition* record = r3d->getDiffusionRecord();
    ASSERT_NE(record, nullptr);

    tools->setCurrentIndex(page);
    EXPECT_TRUE(spin->isEnabled());
    EXPECT_EQ(spin->maximum(), 33);
    EXPECT_EQ(gx->text(), "0");

    // Volume 2: its gradient shows; the 3D view now shows that volume.
    spin->setValue(2);
    const dtiphantom::Vec3 g = dtiphantom::gradientSet(32)[0];
    EXPECT_EQ(gx->text(), QTabDiffusion::gradientText(static_cast<float>(g.x())));
    EXPECT_EQ(r3d->getShownVolume(), 2);
    QWidgetOpenGL2D* axial = window.datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0];
    ASSERT_TRUE(waitFor([&] { return axial->isVisible() && axial->testAttribute(Qt::WA_Mapped); }));
    const QImage dwiImage = grabView(axial);

    // DTI: the map is fitted and shown in all four views.
    dti->click();
    ASSERT_TRUE(r3d->isDTIMode());
    ASSERT_NE(r3d->getEstimator(), nullptr);
    EXPECT_FALSE(QApplication::overrideCursor());
    EXPECT_FALSE(spin->isEnabled());
    const QImage dtiImage = grabView(axial);
    EXPECT_NE(dwiImage, dtiImage);
    for (QWidget* view : {static_cast<QWidget*>(window.datasetTabs().volumeViews3D()[0]),
                          static_cast<QWidget*>(window.datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL)[0]),
                          static_cast<QWidget*>(window.datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL)[0])})
        EXPECT_FALSE(grabView(view).isNull());
    EXPECT_FALSE(lumoTextureRegistry::getInstance()->isPending3D(record->getId(), 0));

    // The sample CT in a second tab: the controls go off.
    const QString study = QString::fromStdString(lumoTest::scratchDir()) + "/sample-study";
    QDir(study).removeRecursively();
    lumoSampleStudy::write(study.toStdString());
    lumoTest::openFolderAsUser(window, study + "/CT");
    ASSERT_EQ(window.getNumberOfTabs(), 2);
    EXPECT_FALSE(dwi->isEnabled());
    EXPECT_FALSE(dti->isEnabled());

    // Back to the diffusion tab: DTI restored, the CT tab off again.
    window.getDatasetTabWidget()->setCurrentIndex(0);
    EXPECT_TRUE(dti->isChecked());
    EXPECT_TRUE(dti->isEnabled());
    EXPECT_EQ(spin->maximum(), 33);
    EXPECT_EQ(spin->value(), 2);
    window.getDatasetTabWidget()->setCurrentIndex(1);
    EXPECT_FALSE(dti->isEnabled());
    window.getDatasetTabWidget()->setCurrentIndex(0);
    dwi->click();
    EXPECT_FALSE(r3d->isDTIMode());
    EXPECT_EQ(r3d->getShownVolume(), 2);

    // A registration tab made current: nothing on the diffusion tab steers
    // the diffusion views any more, not even a control changed by program.
    const int reg = window.addRegistrationTab(new QWidget());
    window.on_m_tabWidget_reg_currentChanged(reg);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "added" : "switched to");
        for (QWidget* control : {static_cast<QWidget*>(dwi), static_cast<QWidget*>(dti), static_cast<QWidget*>(spin)})
            EXPECT_FALSE(control->isEnabled());
        EXPECT_TRUE(tab->getObservers().empty());
        dti->setChecked(true);
        spin->setValue(3);
        EXPECT_FALSE(r3d->isDTIMode());
        EXPECT_EQ(r3d->getShownVolume(), 2);
        dwi->setChecked(true);
        // Back to the diffusion tab, then to the registration tab as a user
        // switches tabs.
        window.getDatasetTabWidget()->setCurrentIndex(0);
        EXPECT_TRUE(dwi->isEnabled());
        EXPECT_EQ(tab->getObservers().size(), 4u);
        window.getDatasetTabWidget()->setCurrentIndex(reg);
    }
}

} // namespace
