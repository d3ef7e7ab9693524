// Slices as a user steps and plays them: a series of few thick slices opened
// through "Open Directory...", the axial view focused by a click, the player
// buttons of the bottom bar, and a diffusion file played the same way.
#include "renderer/render/lumoRender2D.h"
#include "renderer/widgets/QWidgetOpenGL2D.h"
#include "samples/DicomFixtureBuilder.h"
#include "tests/model/dti_fit/dtiPhantom.h"
#include "tests/support/lumoOpenFolder.h"
#include "tests/support/lumoTestMain.h"
#include "tests/support/lumoTestGL.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTab2DTools.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using lumoTest::waitFor;

constexpr int kSlices = 6;

QPushButton* button(QMainWindowLumo& w, const char* name)
{
    QPushButton* b = w.findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

QSlider* axialSlider(QMainWindowLumo& w)
{
    return w.tab2DTools()->findChild<QSlider*>(QStringLiteral("m_sliderAxialSlice"));
}

// The colour at the centre of the view, freshly drawn.
QRgb centreColour(QWidgetOpenGL2D* view)
{
    view->updateGL();
    const QImage image = view->grabFrameBuffer();
    return image.pixel(image.width() / 2, image.height() / 2);
}

int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// A click on the view: it becomes the focused view of its tab.
void focus(QWidgetOpenGL2D* view)
{
    const QPoint at(view->width() / 2, view->height() / 2);
    lumoTest::sendMouse(view, QEvent::MouseButtonPress, at);
    lumoTest::sendMouse(view, QEvent::MouseButtonRelease, at);
    QApplication::processEvents();
}

// Play, until the slider has moved on by `steps`; then Pause.
bool playSteps(QMainWindowLumo& w, QSlider* slider, int steps)
{
    int moves = 0;
    const QMetaObject::Connection c =
        QObject::connect(slider, &QSlider::valueChanged, [&moves](int) { ++moves; });
    button(w, "m_pushButtonPlay")->click();
    const bool moved = waitFor([&] { return moves >= steps; }, 10000);
    button(w, "m_pushButtonPause")->click();
    QObject::disconnect(c);
    return moved;
}

// Thick axial slices alternating between two values.
std::string writeAlternatingSeries()
{
    const std::string dir = fixtures::scratchDir("playback_series");
    std::vector<fixtures::DicomImageSpec> specs = fixtures::makeSeries("CT", kSlices, 16, 16, 0.0, 4.0);
    for (int k = 0; k < kSlices; ++k)
        specs[static_cast<size_t>(k)].pixels.assign(16 * 16, static_cast<uint16_t>(k % 2 == 0 ? 200 : 1800));
    fixtures::writeSeries(dir, specs);
    return dir;
}

class SlicePlayback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lumoTest::application();
        window.resize(720, 600);
        window.show();
        ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
    }
    QMainWindowLumo window;
};

TEST_F(SlicePlayback, EachSliceOfAFolderShowsAloneAndPlayAdvancesTheFocusedView)
{
    lumoTest::openFolderAsUser(window, QString::fromStdString(writeAlternatingSeries()));
    ASSERT_EQ(window.getNumberOfTabs(), 1);
    QWidgetOpenGL2D* axial = window.datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0];
    ASSERT_TRUE(waitFor([&] { return axial->isVisible() && axial->testAttribute(Qt::WA_Mapped); }));
    focus(axial);
    ASSERT_EQ(window.getLastFocusInCurrentTab(), 1);
    QSlider* slider = axialSlider(window);
    // The slider runs from 0 to the slice count inclusive.
    ASSERT_EQ(slider->minimum(), 0);
    ASSERT_EQ(slider->maximum(), kSlices);

    // First, then Next through every slice: even slices show one colour,
    // odd ones the other, never a mix of neighbours.
    button(window, "m_pushButtonFirst")->click();
    ASSERT_EQ(axial->getRenderer()->getSliceIndex(), 0u);
    std::vector<QRgb> shown;
    for (int n = 0; n < kSlices; ++n) {
        if (n > 0)
            button(window, "m_pushButtonNext")->click();
        ASSERT_EQ(axial->getRenderer()->getSliceIndex(), static_cast<unsigned>(n));
        shown.push_back(centreColour(axial));
    }
    EXPECT_GT(distance(shown[0], shown[1]), 60);
    for (int n = 2; n < kSlices; ++n)
        EXPECT_LE(distance(shown[static_cast<size_t>(n)], shown[static_cast<size_t>(n % 2)]), 6) << "slice " << n;

    // Last, and Next from there back to the first.
    button(window, "m_pushButtonLast")->click();
    EXPECT_EQ(axial->getRenderer()->getSliceIndex(), static_cast<unsigned>(slider->maximum()));
    button(window, "m_pushButtonNext")->click();
    EXPECT_EQ(axial->getRenderer()->getSliceIndex(), 0u);

    // Play moves the focused view on by itself; Pause stops it.
    ASSERT_TRUE(playSteps(window, slider, 3));
    const unsigned paused = axial->getRenderer()->getSliceIndex();
    EXPECT_EQ(static_cast<int>(paused), slider->value());
    EXPECT_NE(paused, 0u);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 400)
        QApplication::processEvents();
    EXPECT_EQ(axial->getRenderer()->getSliceIndex(), paused);
    EXPECT_LE(distance(centreColour(axial), shown[paused % 2]), 6);
}

TEST_F(SlicePlayback, PlayAdvancesAFocusedDiffusionView)
{
    const std::string dir = fixtures::scratchDir("playback_diffusion");
    dtiphantom::Layout layout;
    layout.block = 4;
    layout.slices = 4;
    dtiphantom::writePhantom(dir + "/dwi.dcm", layout);
    lumoTest::openFileAsUser(window, QString::fromStdString(dir + "/dwi.dcm"));
    ASSERT_EQ(window.getNumberOfTabs(), 1);
    QWidgetOpenGL2D* axial = window.datasetTabs().volumeViews2D(LUMO_FOCUS_AXIAL)[0];
    ASSERT_TRUE(waitFor([&] { return axial->isVisible() && axial->testAttribute(Qt::WA_Mapped); }));
    focus(axial);
    ASSERT_EQ(window.getLastFocusInCurrentTab(), 1);
    const unsigned before = axial->getRenderer()->getSliceIndex();
    ASSERT_TRUE(playSteps(window, axialSlider(window), 1));
    EXPECT_NE(axial->getRenderer()->getSliceIndex(), before);
    EXPECT_EQ(static_cast<int>(axial->getRenderer()->getSliceIndex()), axialSlider(window)->value());
}

// The player icons point where their buttons go: First and Back to the
// left, Next and Last to the right.
TEST_F(SlicePlayback, PlayerIconsPointWhereTheyGo)
{
    const struct
    {
        const char* name;
        bool left;
    } cases[] = {{"m_pushButtonFirst", true},
                 {"m_pushButtonBack", true},
                 {"m_pushButtonNext", false},
                 {"m_pushButtonLast", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage icon = button(window, c.name)->icon().pixmap(32, 32).toImage();
        ASSERT_EQ(icon.width(), 32);
        // Inked height per column: a triangle pointing left grows from its
        // tip in small steps to the right, one pointing right shrinks.
        auto height = [&icon](int x) {
            int h = 0;
            for (int y = 0; y < icon.height(); ++y)
                h += qAlpha(icon.pixel(x, y)) >= 128 ? 1 : 0;
            return h;
        };
        int growing = 0, shrinking = 0;
        for (int x = 0; x + 1 < icon.width(); ++x) {
            const int d = height(x + 1) - height(x);
            if (d > 0 && d <= 4)
                ++growing;
            else if (d < 0 && d >= -4)
                ++shrinking;
        }
        EXPECT_EQ(growing > shrinking, c.left) << growing << " " << shrinking;
    }
}

} // namespace

// The cases run in the scratch folder.
LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.before = [] { return chdir(lumoTest::scratchDir().c_str()) != 0 ? 2 : -1; };
}
