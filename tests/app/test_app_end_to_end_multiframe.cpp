// A user opens a multi-frame (enhanced) CT or MR file with "Open File..."
// beside the classic series of the same slices, opened with "Open
// Directory..." and the pre-processing dialog: the two tabs hold the same
// voxels, spacing, origin and direction, their slice views show the same
// pictures, and an uneven step is asked about in the same words.
#include "model/lumoAcquisition.h"
#include "renderer/render/lumoRender3D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "renderer/widgets/lumoViewOrder.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QMainWindowLumo.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

// Each case builds one list of slice specs and writes it twice, as a classic series and as one
// multi-frame file. The test opens both in the same window through scripted dialogs, so the
// classic volume is tab 0 and the file's is tab 1. Geometry, voxels and slice pictures of the two
// tabs are then compared with each other rather than with stored values. Both tabs are removed at
// the end of a case, because the next one again counts on tabs 0 and 1.
typedef lumoDialogRequest R;
typedef lumoDialogReply A;

using lumoTest::waitFor;

// Samples of 12 columns x 10 rows that tell every side of a slice and every
// slice apart: a bright block off the centre, its value growing with the
// slice, over a ramp.
std::vector<fixtures::DicomImageSpec> slices(const std::string& modality, const std::array<double, 6>& orientation,
                                             const std::array<double, 3>& first, const std::array<double, 3>& along,
                                             const std::vector<double>& at)
{
    const int cols = 12, rows = 10;
    std::vector<fixtures::DicomImageSpec> specs =
        fixtures::makeSeries(modality, static_cast<int>(at.size()), rows, cols);
    for (size_t i = 0; i < at.size(); ++i) {
        fixtures::DicomImageSpec& s = specs[i];
        s.orientation = orientation;
        s.position = std::array<double, 3>{first[0] + at[i] * along[0], first[1] + at[i] * along[1],
                                           first[2] + at[i] * along[2]};
        // Without a slice location, the place of a slice is told by its position, first + at[i] *
        // along.
        s.sliceLocation.reset();
        s.pixelSpacing = std::array<double, 2>{1.0, 1.0};
        s.seriesDescription = "twin";
        if (modality == "CT") {
            s.rescaleIntercept = "-1024";
            s.rescaleSlope = "1";
        }
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                s.pixels[size_t(y * cols + x)] = static_cast<uint16_t>(
                    1000 + 10 * x + 3 * y + (x >= 7 && x < 10 && y >= 1 && y < 4 ? 1000 + 200 * int(i) : 0));
    }
    return specs;
}

// The values as one text, so that a single comparison covers them all and a failure shows both
// sides. Hexfloat writes floating-point values without rounding: the smallest difference counts,
// even -0 against 0.
std::string geometry(const lumoAcquisition& a)
{
    std::ostringstream o;
    o << std::hexfloat;
    for (unsigned short i = 0; i < 3; ++i) {
        o << a.getDimensions(i) << ',' << a.getPixelSpacing(i) << ',' << a.getOrigin(i) << '|';
        for (unsigned short j = 0; j < 3; ++j)
            o << a.getDirCos(i, j) << ',';
    }
    o << '|' << a.getRescaleSlope() << ',' << a.getRescaleIntercept() << ',' << a.getNegativeIntensityShift();
    return o.str();
}

std::vector<uint16_t> voxels(const lumoAcquisition& a)
{
    // The first factor is widened so that the whole product is computed as size_t.
    const size_t n = size_t(a.getDimensions(0)) * a.getDimensions(1) * a.getDimensions(2);
    return std::vector<uint16_t>(a.getImageBuffer(), a.getImageBuffer() + n);
}

// The pictures of a volume tab's three slice views.
std::vector<QImage> slicePictures(QMainWindowLumo& window, int tab)
{
    window.getDatasetTabWidget()->setCurrentIndex(tab);
    std::vector<QImage> pictures;
    for (int focus : {LUMO_FOCUS_AXIAL, LUMO_FOCUS_SAGITTAL, LUMO_FOCUS_CORONAL}) {
        QWidgetOpenGL2D* view = window.datasetTabs().volumeViews2D(focus)[tab];
        EXPECT_TRUE(waitFor([view] { return view->isVisible() && view->testAttribute(Qt::WA_Mapped); }));
        view->updateGL();
        pictures.push_back(view->grabFrameBuffer(false));
    }
    return pictures;
}

lumoAcquisition* volumeOf(QMainWindowLumo& window, int tab)
{
    return window.datasetTabs().volumeViews3D()[tab]->getRenderer()->getAcquisition();
}

TEST(AppEndToEndMultiFrame, FilesShowWhatTheClassicSeriesOfTheirSlicesShows)
{
    // Qt needs the application object before the first widget is constructed.
    lumoTest::application();
    QMainWindowLumo window;
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.testAttribute(Qt::WA_Mapped); }));

    // Row cross column gives the slice normal: (0, 0, -1) for axialUp, along which z falls from -1
    // to -15, but (-1, 0, 0) for sagittal, whose frames run against it from x = -30 to -19.5.
    const std::array<double, 6> axial{1, 0, 0, 0, 1, 0}, axialUp{1, 0, 0, 0, -1, 0}, sagittal{0, 1, 0, 0, 0, -1};
    const std::array<double, 3> x{1, 0, 0}, z{0, 0, 1};
    fixtures::MultiFrameLayout shared, perFrame;
    shared.spacingBetweenSlices = 1.5;
    perFrame.sharedOrientation = perFrame.sharedMeasures = perFrame.sharedRescale = false;
    std::vector<double> rightToLeft, headToFeet, gap{0, 2, 4, 6, 8, 12, 14, 16};
    for (int i = 0; i < 8; ++i) {
        rightToLeft.push_back(1.5 * i);
        headToFeet.push_back(-2.0 * i);
    }
    // The asked flag decides both whether a Yes is queued for each open and whether a question is
    // expected at all.
    struct Case
    {
        const char* name;
        std::vector<fixtures::DicomImageSpec> slices; // in the order of the frames
        fixtures::MultiFrameLayout layout;
        bool asked; // about uneven steps
    };
    const Case cases[] = {
        {"sagittal MR, frames right to left", slices("MR", sagittal, {-30, 0, 0}, x, rightToLeft), shared, false},
        {"axial CT, rows to the front, below z = 0", slices("CT", axialUp, {0, 0, -1}, z, headToFeet), perFrame, false},
        {"axial MR, rows to the front, below z = 0", slices("MR", axialUp, {0, 0, -1}, z, headToFeet), shared, false},
        {"axial CT, one frame missing", slices("CT", axial, {0, 0, 0}, z, gap), shared, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = fixtures::scratchDir("e2e_multiframe");
        fixtures::writeSeries(dir + "/classic", c.slices);
        // The file gets a folder of its own, so that opening the classic folder does not find it
        // too.
        std::filesystem::create_directories(dir + "/file");
        const std::string file = dir + "/file/frames.dcm";
        fixtures::writeMultiFrame(file, c.slices, c.layout);

        QStringList asked;
        for (const std::string& path : {dir + "/classic", file}) {
            // Replies are queued before the open, in the order the dialogs come: the file name,
            // then the question.
            lumoDialogScript script;
            if (path == file)
                script.then(R::OpenFileName, A::acceptText(QString::fromStdString(file)));
            if (c.asked)
                script.then(R::Question, A::press(QMessageBox::Yes));
            if (path == file)
                window.on_actionOpen_File_triggered();
            else
                lumoTest::openFolderAsUser(window, QString::fromStdString(path), &script);
            EXPECT_EQ(script.pending(), 0);
            for (const lumoDialogRequest& r : script.requests()) {
                if (r.kind == R::OpenFileName)
                    continue;
                // Any recorded request besides the file dialog must be this question, so an
                // unexpected dialog fails here.
                EXPECT_EQ(r.title, QString("Uneven slice spacing"));
                // The paths differ between the two opens and are masked to make the texts
                // comparable.
                asked << QString(r.text).replace(QString::fromStdString(path), "PATH");
            }
        }
        ASSERT_EQ(window.getNumberOfTabs(), 2);
        if (c.asked) {
            ASSERT_EQ(asked.size(), 2);
            EXPECT_EQ(asked[1], asked[0]);
            // Counted from 1, slices 5 and 6 are gap[4] = 8 and gap[5] = 12.
            EXPECT_TRUE(asked[1].contains("Slices 5 and 6 lie 4.00 mm apart.")) << asked[1].toStdString();
        } else {
            EXPECT_TRUE(asked.isEmpty()) << asked.join("\n").toStdString();
        }
        const lumoAcquisition& classic = *volumeOf(window, 0);
        const lumoAcquisition& frames = *volumeOf(window, 1);
        EXPECT_EQ(geometry(frames), geometry(classic));
        EXPECT_TRUE(voxels(frames) == voxels(classic));
        const std::vector<QImage> classicPictures = slicePictures(window, 0);
        const std::vector<QImage> framePictures = slicePictures(window, 1);
        for (size_t v = 0; v < 3; ++v)
            EXPECT_TRUE(framePictures[v] == classicPictures[v]) << "view " << v;
        // The higher index goes first, since removing tab 0 would move tab 1 down to 0. The
        // classic and frames references are not used past this point.
        window.removeTab(1);
        window.removeTab(0);
    }
    window.close();
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.failScriptErrors = true;
}
