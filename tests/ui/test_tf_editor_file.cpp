// Transfer-function files, presets and the RGBA table of the editor.
#include "ui/GradientEditor.h"
#include "ui/HoverPoints.h"
#include "ui/ShadeWidget.h"
#include "tests/support/lumoTestMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Drives a GradientEditor through its files, presets and points, and checks both the points of its
// four strips and the table it emits. A file holds four blocks, red, green, blue and opacity, each
// a count followed by x and y fractions; loading scales them by the strip's width and height, with
// y 0 at the top. A change of points then leads to gradient stops and a table of 4096 RGBA
// entries, which TableReceiver takes over and frees. The strips are given a fixed size before any
// points are set, since the expected pixels and table columns depend on it. Files made by the
// tests go to one scratch folder, where later runs overwrite them.
QString scratchDir()
{
    QString dir = qEnvironmentVariable("LUMO_TEST_TMP");
    if (dir.isEmpty())
        dir = QDir::tempPath() + "/lumo_tf_editor_file";
    QDir().mkpath(dir);
    return dir;
}

// Also reads built-in presets through their ":/" paths. A file that cannot be opened gives an
// empty array, so callers assert that saving worked before they compare contents.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Returns void because the ASSERT macros need it. A failed one leaves only this helper: the test
// is marked as failed, but its caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Takes every emitted table and keeps the last one.
struct TableReceiver {
    // Receiver object of both connections. They end when it is destroyed, so the editor may
    // outlive this struct without calling into it.
    QObject context;
    std::unique_ptr<unsigned char[]> last;
    int tables = 0;
    int stopSignals = 0;
    QGradientStops stops;
    explicit TableReceiver(GradientEditor& editor)
    {
        // Each emitted table belongs to its receiver. reset() frees the one before and takes the
        // new one, so only the latest can be inspected.
        QObject::connect(&editor, &GradientEditor::transferFunctionChanged, &context, [this](unsigned char* t) {
            last.reset(t);
            ++tables;
        });
        QObject::connect(&editor, &GradientEditor::gradientStopsChanged, &context, [this](const QGradientStops& s) {
            stops = s;
            ++stopSignals;
        });
    }
    // Four bytes per entry in the order red, green, blue, opacity; entry 4095 starts at byte
    // 16380. Valid only once a table has arrived.
    const unsigned char* entry(int i) const { return last.get() + 4 * i; }
};

// Editor whose four strips are 300 x 40 (hidden; no layout pass needed).
struct EditorFixture : ::testing::Test {
    GradientEditor editor;
    // Runs before each test, and each test gets an editor of its own, so no points carry over.
    void SetUp() override { sizeStrips(300, 40); }
    void sizeStrips(int w, int h)
    {
        for (ShadeWidget* s : strips())
            s->resize(w, h);
    }
    // In the order of the blocks in a file, so index k means the same strip in allPoints() and in
    // the expected counts.
    std::vector<ShadeWidget*> strips() const
    {
        return {editor.redShade(), editor.greenShade(), editor.blueShade(), editor.opacityShade()};
    }
    // Copies of the points of each strip, to compare the state before and after a load.
    std::vector<QPolygonF> allPoints() const
    {
        std::vector<QPolygonF> out;
        for (ShadeWidget* s : strips())
            out.push_back(s->pointList());
        return out;
    }
    // Table column of entry i for strips of the given width.
    static int columnOf(int i, int width) { return static_cast<int>(width * (i / 4096.0)); }
};

// Channel value of the shade at row y of a strip of height h: full at the top,
// zero from 95 % of the height down.
double shadeValue(int y, int h)
{
    // Taken at the middle of the pixel row. For height 40 the ramp ends at 38: row 0 gives 0.5 /
    // 38 and a value near 251.6, while row 38 gives 38.5 / 38, past the end, and so zero.
    const double f = (y + 0.5) / (0.95 * h);
    return f >= 1 ? 0.0 : 255.0 * (1.0 - f);
}

// The size is asserted first, so the loop never reads past the end of the actual points.
void expectPoints(const QPolygonF& actual, const std::vector<QPointF>& expected)
{
    ASSERT_EQ(actual.size(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[int(i)].x(), expected[i].x(), 1e-9) << "point " << i;
        EXPECT_NEAR(actual[int(i)].y(), expected[i].y(), 1e-9) << "point " << i;
    }
}

TEST_F(EditorFixture, DefaultPresetLandsWhereTheStripSizeSays)
{
    TableReceiver rx(editor);
    ASSERT_TRUE(editor.loadFromFile(":/dicom_rmi")) << editor.lastError().toStdString();
    EXPECT_TRUE(editor.lastError().isEmpty());

    expectPoints(editor.opacityShade()->pointList(),
                 {{0, 40}, {127.311, 31}, {155.0421, 9}, {300, 0}});
    for (ShadeWidget* s : {editor.redShade(), editor.greenShade(), editor.blueShade()})
        expectPoints(s->pointList(), {{0, 40}, {300, 0}});
    // Loading clears every lock.
    for (ShadeWidget* s : strips()) {
        // A lock value of 0 leaves the point free to move in every direction.
        for (unsigned int lock : s->hoverPoints()->locks())
            EXPECT_EQ(lock, 0u);
    }

    // One table per strip.
    EXPECT_EQ(rx.tables, 4);
    ASSERT_TRUE(rx.last);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(rx.entry(0)[c], 0) << "channel " << c;

    // Stops: the duplicates at x 0 and 300 collapse, 127.311 and 155.04 truncate.
    ASSERT_EQ(rx.stops.size(), 4);
    // Stops come from the points of all strips together: x is cut to a whole pixel, repeated ones
    // are dropped, and the rest is divided by the strip width.
    EXPECT_DOUBLE_EQ(rx.stops[0].first, 0.0);
    EXPECT_DOUBLE_EQ(rx.stops[1].first, 127.0 / 300);
    EXPECT_DOUBLE_EQ(rx.stops[2].first, 155.0 / 300);
    EXPECT_DOUBLE_EQ(rx.stops[3].first, 1.0);
}

TEST_F(EditorFixture, TableSamplesTheStripsAtKnownPositions)
{
    TableReceiver rx(editor);
    ASSERT_TRUE(editor.loadFromFile(":/dicom_rmi"));
    ASSERT_TRUE(rx.last);

    // Entry -> expected grey row and opacity row under the polylines.
    struct Case { int entry; int greyRow; int alphaRow; };
    // Entry 1024 of 4096 falls on x = 300 * 0.25 = 75. The grey line is at 40 - 40 * 75 / 300 = 30
    // there, and the opacity line at 40 - 9 * 75 / 127.311 = 34.7, hence row 35. At x 150 the
    // opacity is on its steep part, from y 31 to y 9, and has reached 13.
    const Case cases[] = {
        {0, 39, 39},     // x 0: both at the bottom (limited to height - 1)
        {1024, 30, 35},  // x 75
        {2048, 20, 13},  // x 150
        {2117, 19, 9},   // x 155, just left of the steep rise's top
        {4095, 0, 0},    // x 299
    };
    for (const Case& c : cases) {
        const unsigned char* e = rx.entry(c.entry);
        const int x = columnOf(c.entry, 300);
        SCOPED_TRACE(testing::Message() << "entry " << c.entry << " x " << x);
        // One row changes the value by 255 / 38, about 6.7, so a tolerance of 3 still tells
        // neighbouring rows apart.
        EXPECT_NEAR(e[0], shadeValue(c.greyRow, 40), 3.0);
        // The three colour strips hold the same points, so the entry must be grey.
        EXPECT_EQ(e[0], e[1]);
        EXPECT_EQ(e[1], e[2]);
        EXPECT_NEAR(e[3], shadeValue(c.alphaRow, 40), 3.0);
        // The entry is exactly the strips' samples at that column.
        EXPECT_EQ(e[0], qRed(editor.redShade()->sampleColor(x)));
        EXPECT_EQ(e[3], qAlpha(editor.opacityShade()->sampleColor(x)));
    }
    // A grey ramp that never falls, an opacity that never falls.
    for (int i = 1; i < 4096; ++i) {
        // x never goes down from one entry to the next and both lines only rise, so each entry is
        // compared with the one before it.
        ASSERT_GE(rx.entry(i)[0], rx.entry(i - 1)[0]) << i;
        ASSERT_GE(rx.entry(i)[3], rx.entry(i - 1)[3]) << i;
    }
}

TEST_F(EditorFixture, PositionsOutsideThePolylineAndTheBottomRowsSampleZero)
{
    const QString path = scratchDir() + "/partial.tff";
    // Red covers only the middle half; green lies on the bottom edge; blue
    // sits at 96 % of the height; opacity full everywhere.
    writeFile(path, "2\n0.25 0\n0.75 0\n2\n0 1\n1 1\n2\n0 0.96\n1 0.96\n2\n0 0\n1 0\n");
    TableReceiver rx(editor);
    ASSERT_TRUE(editor.loadFromFile(path));
    ASSERT_TRUE(rx.last);
    for (int i = 0; i < 4096; ++i) {
        // About 13 or 14 entries in a row share one of the 300 columns.
        const int x = columnOf(i, 300);
        const unsigned char* e = rx.entry(i);
        // The red line runs from 0.25 * 300 = 75 to 0.75 * 300 = 225, both ends included; beyond
        // them there is no line to sample.
        if (x < 75 || x > 225)
            ASSERT_EQ(e[0], 0) << "entry " << i;
        else
            ASSERT_GT(e[0], 240) << "entry " << i;
        ASSERT_EQ(e[1], 0) << "entry " << i;
        // 0.96 * 40 = 38.4 lies in row 38, where the shade has already reached zero, so blue is
        // zero although its line is above the bottom edge.
        ASSERT_EQ(e[2], 0) << "entry " << i;
        ASSERT_GT(e[3], 240) << "entry " << i;
    }
}

TEST_F(EditorFixture, BlocksWithoutPointsClearEveryStripAndZeroTheTable)
{
    const QString path = scratchDir() + "/empty_blocks.tff";
    // Four counts of zero are a valid file: it loads, and the old points go.
    writeFile(path, "0\n0\n0\n0\n");
    TableReceiver rx(editor);
    ASSERT_TRUE(editor.loadFromFile(path));
    for (ShadeWidget* s : strips())
        EXPECT_TRUE(s->pointList().isEmpty());
    // A table is sent even when no strip has points, so a receiver does not keep showing the old
    // one.
    ASSERT_TRUE(rx.last);
    for (int i = 0; i < GradientEditor::kTableBytes; ++i)
        ASSERT_EQ(rx.last[i], 0) << i;
}

TEST_F(EditorFixture, EveryPresetLoadsAndRoundTrips)
{
    // Points expected per block. An empty list means that only the general check below, at least
    // two points in each strip, applies.
    struct Preset { const char* name; std::vector<int> counts; };
    const Preset presets[] = {
        {":/dicom_rmi", {2, 2, 2, 4}},
        {":/dicom_rmi_initial", {2, 2, 2, 2}},
        {":/dicom_rmi1", {}},
        {":/dicom_pet", {}},
        {":/dicom_pet_20_step", {30, 34, 30, 2}},
        {":/dicom_pet_hot_meta_blue", {}},
    };
    TableReceiver rx(editor);
    const QString first = scratchDir() + "/first.tff";
    const QString second = scratchDir() + "/second.tff";
    for (const Preset& p : presets) {
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(editor.loadFromFile(p.name)) << editor.lastError().toStdString();
        if (!p.counts.empty()) {
            const auto pts = allPoints();
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(pts[k].size(), p.counts[k]) << "block " << k;
        }
        for (const QPolygonF& pts : allPoints())
            EXPECT_GE(pts.size(), 2);

        // The first save may round the preset's numbers. Loading that file and saving again must
        // then give the same bytes, so repeated saves do not drift.
        ASSERT_TRUE(editor.saveToFile(first));
        ASSERT_TRUE(editor.loadFromFile(first));
        ASSERT_TRUE(editor.saveToFile(second));
        EXPECT_EQ(readAll(first), readAll(second));
    }
    // All points of the initial preset lie at the top-left corner.
    ASSERT_TRUE(editor.loadFromFile(":/dicom_rmi_initial"));
    for (const QPolygonF& pts : allPoints())
        expectPoints(pts, {{0, 0}, {0, 0}});
}

TEST_F(EditorFixture, SavingTheDefaultPresetReproducesItByteForByte)
{
    const QByteArray preset = readAll(":/dicom_rmi");
    // 14 lines are the four counts plus 2 + 2 + 2 + 4 points. Fixing the size as well makes sure
    // that the comparison below is not between two empty arrays.
    ASSERT_EQ(preset.size(), 69);
    EXPECT_EQ(preset.count('\n'), 14);
    ASSERT_TRUE(editor.loadFromFile(":/dicom_rmi"));
    const QString path = scratchDir() + "/rmi_copy.tff";
    ASSERT_TRUE(editor.saveToFile(path));
    EXPECT_EQ(readAll(path), preset);
}

TEST_F(EditorFixture, NumbersAreWrittenAsPercentGInTheClassicLocale)
{
    // A wide strip makes small fractions: 1 / 10000 and 0.1 / 10000.
    sizeStrips(10000, 40);
    // German writes a comma as the decimal sign. The file must keep the point whatever the default
    // locale is.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Points are given in pixels and written as fractions: 0.1 / 10000 becomes 1e-05 and 1 / 10000
    // becomes 0.0001, on either side of the place where %g changes to an exponent. The heights 20
    // and 10 of 40 become 0.5 and 0.25.
    editor.redShade()->assignPoints(QPolygonF() << QPointF(0, 40) << QPointF(0.1, 20) << QPointF(1, 10)
                                                << QPointF(5000, 0) << QPointF(10000, 13.3333333));
    const QString path = scratchDir() + "/format.tff";
    ASSERT_TRUE(editor.saveToFile(path));
    // Put back only after the save, so the number format is tested under the German locale while
    // the rest of the program gets the C locale again.
    QLocale::setDefault(QLocale::c());
    const QList<QByteArray> lines = readAll(path).split('\n');
    // The count and five points, which are read by index below.
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], "5");
    EXPECT_EQ(lines[1], "0 1");
    EXPECT_EQ(lines[2], "1e-05 0.5");
    EXPECT_EQ(lines[3], "0.0001 0.25");
    EXPECT_EQ(lines[4], "0.5 0");
    char expected[64];
    std::snprintf(expected, sizeof expected, "%g %g", 1.0, 13.3333333 / 40);
    EXPECT_EQ(lines[5], QByteArray(expected));
    EXPECT_FALSE(readAll(path).contains('\r'));
}

TEST_F(EditorFixture, CrLfLinesAndFreeWhitespaceReadLikeLineFeeds)
{
    const QString lf = scratchDir() + "/lf.tff";
    const QString crlf = scratchDir() + "/crlf.tff";
    const QByteArray text = "2\n0 1\n1 0\n3\n0 1\n0.5 0.5\n1 0\n2\n0 1\n1 0\n2\n0 1\n1 0.25\n";
    writeFile(lf, text);
    QByteArray crlfText = text;
    crlfText.replace("\n", "\r\n");
    // Must follow the line-end replacement, because the text searched for contains the new line
    // end. It puts a tab before a number and splits one point over two lines.
    crlfText.replace("3\r\n0 1", "3 \t 0\r\n   1");
    writeFile(crlf, crlfText);

    ASSERT_TRUE(editor.loadFromFile(lf));
    const auto fromLf = allPoints();
    // Replaces the points in between, so the equality below can come only from the second file and
    // not from points left by the first.
    ASSERT_TRUE(editor.loadFromFile(":/dicom_rmi"));
    ASSERT_TRUE(editor.loadFromFile(crlf)) << editor.lastError().toStdString();
    EXPECT_EQ(allPoints(), fromLf);
    expectPoints(editor.greenShade()->pointList(), {{0, 40}, {150, 20}, {300, 0}});
}

TEST_F(EditorFixture, PointsOutsideTheStripAreClampedIntoIt)
{
    const QString path = scratchDir() + "/outside.tff";
    // The red fractions -0.5 and 2 are limited to 0 and 1 across, 1.5 and -1 to 1 and 0 down,
    // which gives the corners (0, 40) and (300, 0).
    writeFile(path, "2\n-0.5 1.5\n2 -1\n2\n0 1\n1 0\n2\n0 1\n1 0\n2\n0 1\n1 0\n");
    ASSERT_TRUE(editor.loadFromFile(path));
    expectPoints(editor.redShade()->pointList(), {{0, 40}, {300, 0}});
}

TEST_F(EditorFixture, BadFilesAreRefusedAndChangeNothing)
{
    // Three good blocks. Put after a faulty red block, they leave that block as the only reason
    // for refusal; put in front, they make the fault fall in the opacity block.
    const QByteArray tail = "2\n0 1\n1 0\n2\n0 1\n1 0\n2\n0 1\n1 0\n";
    struct Case { const char* what; QByteArray text; const char* errorPart; };
    // The message must name what is wrong, not just report a failure. The garbage row passes its
    // length, 12, because its first byte is zero and would end a plain string.
    const Case cases[] = {
        {"empty file", "", "ends before the red point count"},
        {"blank file", " \r\n\t\n", "ends before the red point count"},
        {"truncated inside a block", "2\n0 1\n1 0\n2\n0 1\n1", "ends inside the green block"},
        {"truncated after a block", "2\n0 1\n1 0\n", "ends before the green point count"},
        {"count larger than the points", "5\n0 1\n1 0\n", "5 points announced, 2 found"},
        {"count larger, at the end", tail + "9\n0 1\n1 0\n", "9 points announced, 2 found"},
        {"word for a number", "2\n0 abc\n1 0\n" + tail, "\"abc\" in the red block is not a number"},
        {"number with junk", "2\n0 1x\n1 0\n" + tail, "not a number"},
        {"comma decimal", "2\n0 0,5\n1 0\n" + tail, "not a number"},
        {"nan", "2\n0 nan\n1 0\n" + tail, "not a number"},
        {"infinity", "2\n0 inf\n1 0\n" + tail, "not a number"},
        {"huge real", "2\n0 1e999\n1 0\n" + tail, "not a number"},
        {"fractional count", "2.5\n0 1\n1 0\n" + tail, "is not a whole number"},
        {"word count", "two\n0 1\n1 0\n" + tail, "is not a whole number"},
        {"huge count", "2147483647\n0 1\n1 0\n" + tail, "exceeds the limit"},
        {"count beyond 64 bits", "99999999999999999999999\n0 1\n" + tail, "exceeds the limit"},
        {"count just over the limit", "65537\n0 1\n" + tail, "exceeds the limit"},
        {"binary garbage", QByteArray("\x00\x01\xff\x7f garbage", 12), "not a whole number"},
    };

    TableReceiver rx(editor);
    ASSERT_TRUE(editor.loadFromFile(":/dicom_rmi"));
    // Every refused file is compared with this state, so a loader that fills some strips before it
    // finds the fault would fail here.
    const auto before = allPoints();
    const int tablesBefore = rx.tables;
    const QString path = scratchDir() + "/bad.tff";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.text);
        EXPECT_FALSE(editor.loadFromFile(path));
        EXPECT_TRUE(editor.lastError().contains(QLatin1String(c.errorPart)))
            << editor.lastError().toStdString();
        // The message also names the file, so the user knows which one was refused.
        EXPECT_TRUE(editor.lastError().contains(path));
        EXPECT_EQ(allPoints(), before);
    }
    // A refused file sends no table either, so the picture does not change.
    EXPECT_EQ(rx.tables, tablesBefore);

    // Missing file, a folder, an oversized file.
    EXPECT_FALSE(editor.loadFromFile(scratchDir() + "/does_not_exist.tff"));
    EXPECT_TRUE(editor.lastError().contains("cannot be opened"));
    EXPECT_FALSE(editor.loadFromFile(scratchDir()));
    {
        QFile big(scratchDir() + "/big.tff");
        ASSERT_TRUE(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // One byte over the limit, made by setting the size and not by writing the contents.
        ASSERT_TRUE(big.resize(GradientEditor::kMaxFileBytes + 1));
    }
    EXPECT_FALSE(editor.loadFromFile(scratchDir() + "/big.tff"));
    EXPECT_TRUE(editor.lastError().contains("too large"));
    EXPECT_EQ(allPoints(), before);
    EXPECT_EQ(rx.tables, tablesBefore);

    // The limit itself is accepted.
    QByteArray limit = "65536\n";
    for (int i = 0; i < 65536; ++i)
        limit += "0.5 0.5\n";
    writeFile(path, limit + tail);
    EXPECT_TRUE(editor.loadFromFile(path)) << editor.lastError().toStdString();
    // 65536 points are accepted while 65537 were refused above, which fixes the limit to the exact
    // count.
    EXPECT_EQ(editor.redShade()->pointList().size(), 65536);
}

TEST_F(EditorFixture, CountsBelowOneGiveNoPointsAndTrailingTextIsIgnored)
{
    const QByteArray two = "2\n0 1\n1 0\n";
    struct Case { const char* what; QByteArray text; std::vector<int> counts; };
    // A negative count reads as zero points, even one too small for 64 bits, while a huge positive
    // one is refused. Reading stops after the fourth block, so the row with a fifth block keeps
    // one opacity point and ignores the rest.
    const Case cases[] = {
        {"negative count", "-1\n" + two + two + two, {0, 2, 2, 2}},
        {"negative opacity count", two + two + two + "-3\n", {2, 2, 2, 0}},
        {"count below 64 bits", "-99999999999999999999999\n" + two + two + two, {0, 2, 2, 2}},
        {"text after the opacity block", two + two + two + two + "extra 1 2\n", {2, 2, 2, 2}},
        {"a fifth block", two + two + two + "1\n0.5 0.5\n" + two, {2, 2, 2, 1}},
    };
    const QString path = scratchDir() + "/lenient.tff";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives all strips points again before each row, so a count of 0 shows that the load
        // cleared the strip.
        ASSERT_TRUE(editor.loadFromFile(":/dicom_rmi"));
        writeFile(path, c.text);
        ASSERT_TRUE(editor.loadFromFile(path)) << editor.lastError().toStdString();
        const auto pts = allPoints();
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(pts[k].size(), c.counts[k]) << "block " << k;
    }
}

TEST(TransferFunctionParser, ReadsFractionsAndLeavesTheOutputAloneOnFailure)
{
    GradientEditor::Blocks blocks;
    QString error;
    // Read as one red point, no green, two blue with a plus sign on the count, and no opacity. The
    // parser needs no line breaks, and its points stay fractions, not pixels.
    ASSERT_TRUE(GradientEditor::parseTransferFunction("1 0.25 0.75 0 +2 0 1 1 0 0", blocks, &error));
    EXPECT_EQ(blocks[0], QPolygonF() << QPointF(0.25, 0.75));
    EXPECT_TRUE(blocks[1].isEmpty());
    EXPECT_EQ(blocks[2].size(), 2);
    EXPECT_TRUE(blocks[3].isEmpty());

    // The output must be the same after a failed parse, so callers can pass blocks that are in
    // use.
    const GradientEditor::Blocks kept = blocks;
    EXPECT_FALSE(GradientEditor::parseTransferFunction("1 0.25", blocks, &error));
    EXPECT_EQ(blocks, kept);
    EXPECT_FALSE(error.isEmpty());
    // Numbers with a reported line.
    EXPECT_FALSE(GradientEditor::parseTransferFunction("1\n0 0\n0\n\n0\nx", blocks, &error));
    EXPECT_TRUE(error.startsWith("line 6:")) << error.toStdString();
}

TEST_F(EditorFixture, SaveToAnUnwritablePathFailsAndWritesNothing)
{
    // The folder in between does not exist, and saving must not create it.
    const QString path = scratchDir() + "/no_such_folder/out.tff";
    EXPECT_FALSE(editor.saveToFile(path));
    EXPECT_TRUE(editor.lastError().contains("cannot be opened for writing"));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(EditorFixture, StopBeyondTheOpacityStripEndsTheUpdateWithoutSignals)
{
    // Stop positions are divided by the width of the opacity strip, so this narrower strip lets a
    // point in a wider one end up past 1.
    editor.opacityShade()->resize(100, 40);
    const QPolygonF inside = QPolygonF() << QPointF(0, 40) << QPointF(100, 0);
    for (ShadeWidget* s : strips())
        s->assignPoints(inside);
    // Connected after the strips have their points, so the counts start at zero for the changes
    // below.
    TableReceiver rx(editor);
    // A red point at x 300 gives the stop position 3.
    editor.redShade()->assignPoints(QPolygonF() << QPointF(0, 40) << QPointF(300, 0));
    EXPECT_EQ(rx.tables, 0);
    EXPECT_EQ(rx.stopSignals, 0);
    // Back inside the range, the next change works as usual: one table and one stop signal, so the
    // skipped update left nothing blocked.
    editor.redShade()->assignPoints(QPolygonF() << QPointF(0, 40) << QPointF(100, 0));
    EXPECT_EQ(rx.tables, 1);
    EXPECT_EQ(rx.stopSignals, 1);
}

TEST_F(EditorFixture, ApplyStopsSetsEveryStripAndLocksItsEnds)
{
    QGradientStops stops;
    // The middle colour has different channels to tell the strips apart. y is height * (1 - value
    // / 255): red 255 gives 0, green 51 gives 32, blue 0 gives 40, and opacity 102 gives 24.
    stops << QGradientStop(0, QColor(0, 0, 0, 0)) << QGradientStop(0.5, QColor(255, 51, 0, 102))
          << QGradientStop(1, QColor(255, 255, 255, 255));
    editor.applyStops(stops);
    expectPoints(editor.redShade()->pointList(), {{0, 40}, {150, 0}, {300, 0}});
    expectPoints(editor.greenShade()->pointList(), {{0, 40}, {150, 32}, {300, 0}});
    expectPoints(editor.blueShade()->pointList(), {{0, 40}, {150, 40}, {300, 0}});
    expectPoints(editor.opacityShade()->pointList(), {{0, 40}, {150, 24}, {300, 0}});
    for (ShadeWidget* s : strips()) {
        // The first point is locked to the left edge and the last to the right, while the middle
        // one stays free.
        EXPECT_EQ(s->hoverPoints()->locks(),
                  (QVector<unsigned int>{HoverPoints::LockToLeft, 0u, HoverPoints::LockToRight}));
    }
}

TEST(TransferTable, WithoutAReceiverNoTableIsMade)
{
    // Leak check: ownership of an emitted table passes to its receiver, so an
    // editor nobody listens to must not allocate one (LSan would fail here).
    GradientEditor editor;
    for (ShadeWidget* s : {editor.redShade(), editor.greenShade(), editor.blueShade(), editor.opacityShade()})
        s->resize(200, 40);
    ASSERT_TRUE(editor.loadFromFile(":/dicom_pet"));
    // Asked for directly, the table belongs to the caller, who must free it.
    std::unique_ptr<unsigned char[]> table(editor.buildTransferTable());
    // Byte 16383, the opacity of the last entry and the last byte of the table.
    EXPECT_GT(table[4 * 4095 + 3], 200);
}

} // namespace

// GradientEditor and its strips are widgets, which need a QApplication even when they are never
// shown.
LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.offscreen = true;
}
