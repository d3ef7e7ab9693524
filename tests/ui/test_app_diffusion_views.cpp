// A diffusion file as the standard writes it - its spacing only in the
// Pixel Measures of the functional groups - opened with "Open File..." in
// the main window at its own size: the views take the file's 2 mm slices
// and show its patient and study texts.
#include "model/lumoAcquisition.h"
#include "renderer/lumoTextRenderer.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoTestGL.h"
#include "ui/QMainWindowLumo.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

TEST(AppDiffusionViews, SpacingFromTheFunctionalGroupsAndTheFilesTexts)
{
    lumoTest::application();
    std::setlocale(LC_NUMERIC, "C");
    const std::string dir = fixtures::scratchDir("diffusion_views");
    fixtures::DicomDiffusionSpec d = fixtures::makeDiffusionSpec(3, 4, 8, 8);
    d.image.sliceThickness.reset();
    d.groupSliceThickness = 2.0;
    d.groupSpacingBetweenSlices.reset();
    d.pixelSpacing = { 0.5, 0.5 };
    d.image.patientID = std::string("DTI-07");
    d.image.birthDate = std::string("19650412");
    d.image.studyDescription = std::string("BRAIN TENSOR");
    fixtures::writeDiffusion(dir + "/dwi.dcm", d);

    QMainWindowLumo window;
    window.show();
    ASSERT_TRUE(lumoTest::waitFor([&] { return window.isVisible(); }));
    lumoTest::openFileAsUser(window, QString::fromStdString(dir + "/dwi.dcm"));
    ASSERT_EQ(window.getNumberOfTabs(), 1);

    struct View
    {
        QWidgetOpenGL2D* widget;
        const char* slab; // the spacing across the view
    } views[] = {
        { window.datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL).value(0), "Slab: 2.000mm" },
        { window.datasetTabs().volumeViews2D(LUMO_FOCUS_SAGITTAL).value(0), "Slab: 0.500mm" },
        { window.datasetTabs().volumeViews2D(LUMO_FOCUS_CORONAL).value(0), "Slab: 0.500mm" },
    };
    for (const View& v : views) {
        ASSERT_NE(v.widget, nullptr);
        lumoRender2D* r = v.widget->getRenderer();
        ASSERT_NE(r, nullptr);
        SCOPED_TRACE(v.slab);
        ASSERT_TRUE(lumoTest::waitFor([&] {
            v.widget->update();
            return r->getTextRenderer() && r->getTextRenderer()->getTextCount() >= 10;
        }));
        // Slices 2 mm apart: the sagittal and coronal views are not squashed.
        EXPECT_DOUBLE_EQ(r->getAcquisition()->getPixelSpacing(2), 2.0);
        lumoTextRenderer* texts = r->getTextRenderer();
        EXPECT_STREQ(texts->getTextItem(3)->text, v.slab);
        EXPECT_STREQ(texts->getTextItem(7)->text, "ID: DTI-07");
        EXPECT_STREQ(texts->getTextItem(8)->text, "Birth: 12/04/1965");
        EXPECT_STREQ(texts->getTextItem(9)->text, "Study: BRAIN TENSOR");
    }
}
