// Marker, "digpts.txt", input-settings and calibration point files and the
// vector text forms they use: parsing, round trips, exact bytes, bad files
// and targets that cannot be written.
#include "QMarker/ui/lumoMarkerFiles.h"
#include "QMarker/ui/lumoMarkerText.h"
#include "model/lumoAcquisition.h"
#include "tests/support/lumoTestGL.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Creates only the shared "files" folder. A caller that uses the result as a folder itself, as the
// digitizer and locked-folder tests do, has to make it first.
QString scratch(const char* name)
{
    const QString dir = QString::fromStdString(lumoTest::scratchDir()) + "/files";
    QDir().mkpath(dir);
    return dir + "/" + QString::fromUtf8(name);
}

// A file that cannot be opened gives a null array, so comparing it with expected text fails
// instead of crashing. Without the Text flag the line ends come back as stored, which the
// exact-byte checks need.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT needs a void function and leaves only this helper when it fails; the calling test
// goes on. The file is closed on return, so the code under test can read the bytes at once.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The caller owns the result. The extent of an axis in millimetres is its count times its spacing,
// for example 24 voxels of 7 mm give 168 mm.
lumoAcquisition* volume(int x, int y, int z, double sx, double sy, double sz)
{
    auto* a = new lumoAcquisition();
    const int d[3] = {x, y, z};
    const double s[3] = {sx, sy, sz};
    for (unsigned short i = 0; i < 3; ++i) {
        a->setDimensions(i, static_cast<unsigned short>(d[i]));
        a->setPixelSpacing(i, s[i]);
    }
    return a;
}

// Expected texts below spell this colour out with six decimals, so changing it means changing
// those strings too.
const glm::vec4 kDefault(0.0f, 0.0f, 0.5f, 0.5f);

} // namespace

TEST(MarkerText, ParsesVectorsAndRejectsBadLinesWithoutThrowing)
{
    // A value that no accepted line yields, so a parser that writes part of its result before it
    // rejects the line is caught.
    const glm::vec3 before(9.0f, 8.0f, 7.0f);
    // One trailing comma adds no fourth piece, while an empty piece in the middle rejects the
    // line. Text after a number is ignored, so "7abc" gives 7, but a piece without a number fails.
    // 1e40 is rejected because it lies beyond the float range of about 3.4e38.
    const struct {
        const char* line;
        bool ok;
        glm::vec3 value;
    } vec3Cases[] = {
        {"vec3(1, 2, 3)", true, {1, 2, 3}},
        {"(1,2,3)", true, {1, 2, 3}},
        {"  vec3( 1 , 2 , 3 )  ", true, {1, 2, 3}},
        {"1,2,3", true, {1, 2, 3}},
        {"1,2,3,", true, {1, 2, 3}},
        {"vec3(1.5e2, -0, 7abc)", true, {150, 0, 7}},
        {"vec3(0.125000, -0.500000, 0.333333)", true, {0.125f, -0.5f, 0.333333f}},
        {"vec3(+1, 2, 3)", true, {1, 2, 3}},
        {"vec3(1, 2)", false, {}},
        {"vec3(1, 2, 3, 4)", false, {}},
        {"vec3(1,,3)", false, {}},
        {"vec3(a,b,c)", false, {}},
        {"vec3(1e40,0,0)", false, {}},
        {"vec3(nan,0,0)", false, {}},
        {"vec3(inf,0,0)", false, {}},
        {"nan", false, {}},
        {"", false, {}},
        {"vec3()", false, {}},
    };
    for (const auto& c : vec3Cases) {
        SCOPED_TRACE(c.line);
        glm::vec3 v = before;
        EXPECT_EQ(parseVec3(c.line, v), c.ok);
        // A rejected line must leave the caller's vector exactly as it was.
        EXPECT_EQ(v, c.ok ? c.value : before);
    }
    // The table cannot check the sign of zero, because -0 and 0 compare equal; signbit tells them
    // apart.
    glm::vec3 negativeZero(1.0f);
    ASSERT_TRUE(parseVec3("vec3(1.5e2, -0, 7abc)", negativeZero));
    EXPECT_TRUE(std::signbit(negativeZero.y));

    const glm::vec4 before4(9.0f);
    // "1,2,3," is a valid vec3 but fails here: the trailing comma does not count as a fourth
    // component.
    const struct {
        const char* line;
        bool ok;
        glm::vec4 value;
    } vec4Cases[] = {
        {"vec4(0.000000, 0.000000, 0.500000, 0.500000)", true, {0, 0, 0.5f, 0.5f}},
        {"vec4(1, 0, 0, 1)", true, {1, 0, 0, 1}},
        {"1,2,3,", false, {}},
        {"vec4(1, 2, 3)", false, {}},
        {"vec4(1, 2, x, 4)", false, {}},
    };
    for (const auto& c : vec4Cases) {
        SCOPED_TRACE(c.line);
        glm::vec4 v = before4;
        EXPECT_EQ(parseVec4(c.line, v), c.ok);
        EXPECT_EQ(v, c.ok ? c.value : before4);
    }

    // The empty piece between two commas is kept and the one after the last comma is dropped. The
    // vector parsers' results for "1,,3" and "1,2,3," match this.
    EXPECT_EQ(splitText("1,,3,", ','), (std::vector<std::string>{"1", "", "3"}));
    EXPECT_EQ(vec3Text({0.125f, -0.5f, 0.333333f}), "vec3(0.125000, -0.500000, 0.333333)");
    EXPECT_EQ(vec4Text(kDefault), "vec4(0.000000, 0.000000, 0.500000, 0.500000)");
    // This form has no prefix and no padding zeros: 128.0 becomes "128", and a small value turns
    // to exponent form. The digitizer lines use the same style.
    EXPECT_EQ(vec3ToText({128.0f, 64.5f, 0.333333f}), "128 64.5 0.333333");
    EXPECT_EQ(vec3ToText({1e-05f, 0.0f, -2.0f}), "1e-05 0 -2");
}

TEST(MarkerFiles, RoundTripsExactBytesAndLineEnds)
{
    // The Nasion example, byte for byte.
    const QString nasion = scratch("nasion.txt");
    // The label, the position and the colour take one line each, and the last line ends with a
    // line feed too.
    ASSERT_TRUE(writeMarkerFile(nasion, {{"Nasion", {0.125f, -0.5f, 0.333333f}, kDefault}}));
    EXPECT_EQ(readAll(nasion), QByteArray("Nasion\nvec3(0.125000, -0.500000, 0.333333)\n"
                                          "vec4(0.000000, 0.000000, 0.500000, 0.500000)\n"));

    // Labels with ":", blanks and non-ASCII letters; positions and colours
    // come back within the six decimals of the text form.
    const QList<lumoMarker> markers = {
        {QString::fromUtf8("Tragus: left"), {-0.987654f, 0.1234567f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}},
        {QString::fromUtf8("  Öhr ñ 耳  "), {0.0f, -1.0f, 0.3333333f}, {0.2f, 0.4f, 0.6f, 0.8f}},
        {QStringLiteral("3"), {1e-7f, -2e-7f, 0.5f}, kDefault},
    };
    const QString path = scratch("round trip.txt");
    ASSERT_TRUE(writeMarkerFile(path, markers));
    const lumoMarkerReadResult read = readMarkerFile(path);
    // Stops here when the file was not read, since the checks below index into the markers.
    ASSERT_EQ(read.status, lumoMarkerReadResult::Read);
    EXPECT_TRUE(read.problems.isEmpty());
    EXPECT_TRUE(read.message().isNull());
    ASSERT_EQ(read.markers.size(), markers.size());
    for (int i = 0; i < markers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.markers[i].label, markers[i].label);
        // Rounding to six decimals moves a value by at most 5e-7: 0.1234567 is stored as 0.123457,
        // and 1e-7 as 0.000000.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(read.markers[i].position[k], markers[i].position[k], 5e-7);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(read.markers[i].color[k], markers[i].color[k], 5e-7);
    }

    // A file from Windows reads like its LF twin.
    QByteArray crlf = readAll(path);
    // The file holds bare line feeds, so this turns every line end into CR LF without doubling a
    // CR.
    crlf.replace("\n", "\r\n");
    const QString windows = scratch("windows.txt");
    writeAll(windows, crlf);
    const lumoMarkerReadResult twin = readMarkerFile(windows);
    // Compared with the markers read back, not with the originals, whose further decimals were
    // already lost in the first file.
    EXPECT_EQ(twin.markers, read.markers);
    EXPECT_TRUE(twin.problems.isEmpty());

    // A numeric locale with a decimal comma changes nothing.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null and changes nothing when the locale is not installed; the checks are
    // then skipped.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
        ASSERT_TRUE(writeMarkerFile(nasion, {{"Nasion", {0.125f, -0.5f, 0.333333f}, kDefault}}));
        EXPECT_TRUE(readAll(nasion).contains("vec3(0.125000, -0.500000, 0.333333)"));
        // value(0) gives a default marker for an empty list, so a failed read shows up as a wrong
        // position and not as an access out of range.
        EXPECT_EQ(readMarkerFile(nasion).markers.value(0).position, glm::vec3(0.125f, -0.5f, 0.333333f));
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // name was copied to a string because a later setlocale call may overwrite the returned text.
    std::setlocale(LC_NUMERIC, old.c_str());

    // Calibration points: vec3 lines, read back labelled by line number.
    const QString points = scratch("points.txt");
    // A point file holds positions only, one line each, so the reader has to supply the labels.
    ASSERT_TRUE(writePointFile(points, {{0.5f, -0.25f, 0.0f}, {1.0f, 1.0f, -1.0f}}));
    EXPECT_EQ(readAll(points), QByteArray("vec3(0.500000, -0.250000, 0.000000)\nvec3(1.000000, 1.000000, -1.000000)\n"));
    const lumoMarkerReadResult p = readPointFile(points);
    ASSERT_EQ(p.markers.size(), 2);
    EXPECT_EQ(p.markers[0].label, "1");
    EXPECT_EQ(p.markers[1].label, "2");
    EXPECT_EQ(p.markers[1].position, glm::vec3(1.0f, 1.0f, -1.0f));
}

TEST(MarkerFiles, DigitizerPointsInMillimetresBesideTheMarkerFile)
{
    // A position from -1 to 1 maps to (p + 1) / 2 * E on every axis, where E is the largest
    // extent. In the second case 0.5 gives 0.75 * 192 = 144, and 0.875 gives 0.9375 * 192 = 180,
    // which is beyond the 168 mm of the z axis because z is scaled by E as well.
    const struct {
        const char* name;
        int x, y, z;
        double sx, sy, sz;
        glm::vec3 position;
        const char* line;
    } cases[] = {
        // Largest extent 256 mm: the centre is 128 128 128.
        {"cubic", 256, 256, 128, 1.0, 1.0, 1.0, {0, 0, 0}, "1:\t128 128 128\n"},
        // 32 x 6, 32 x 6, 24 x 7 mm: E = 192 along x and y.
        {"non-cubic", 32, 32, 24, 6.0, 6.0, 7.0, {-1.0f, 0.5f, 0.875f}, "1:\t0 144 180\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<lumoAcquisition> v(volume(c.x, c.y, c.z, c.sx, c.sy, c.sz));
        const QString dir = scratch(c.name);
        QDir().mkpath(dir);
        // An older points file is in place first, so the byte comparison below also shows that it
        // is replaced and not appended to.
        writeAll(dir + "/digpts.txt", "old\nold\nold\n");
        const QString file = dir + "/markers.txt";
        // The second marker has a colon in its label, which is written unchanged before the
        // separating colon. Its position of 1 on all axes gives E three times.
        const QList<lumoMarker> markers = {{"1", c.position, kDefault}, {"a:b", {1, 1, 1}, kDefault}};
        ASSERT_TRUE(writeMarkerFile(file, markers));
        ASSERT_TRUE(writeDigitizerPoints(file, markers, v.get()));
        EXPECT_EQ(digitizerPointsPath(file), QFileInfo(dir).absoluteFilePath() + "/digpts.txt");
        // Prints 256 or 192 without decimals, the same short form as the digitizer lines.
        const QByteArray e = QByteArray::number(std::max({c.x * c.sx, c.y * c.sy, c.z * c.sz}));
        EXPECT_EQ(readAll(dir + "/digpts.txt"), QByteArray(c.line) + "a:b:\t" + e + " " + e + " " + e + "\n");
        // Two markers of three lines each: writing the points has left the marker file as it was.
        EXPECT_EQ(readAll(file).count('\n'), 6);
    }
}

TEST(MarkerFiles, BadFilesGiveTheirMessageAndKeepTheGoodRecords)
{
    const QByteArray good1 = "A\nvec3(0.1, 0.2, 0.3)\nvec4(1, 0, 0, 1)\n";
    const QByteArray good2 = "B\nvec3(-0.1, 0, 0)\nvec4(0, 1, 0, 1)\n";
    QByteArray garbage;
    // 131 is odd, so the first 256 steps run through every byte value once, NUL, CR and LF
    // included. The bytes are the same on each run.
    for (int i = 0; i < 600; ++i)
        garbage += static_cast<char>((i * 131 + 7) % 256);
    // A bad position or colour costs only its own record, and reading goes on with the next three
    // lines. An empty label line ends the reading without a problem, so B is not reported in that
    // case; when it is the first line, no marker is found at all.
    const struct {
        const char* name;
        QByteArray bytes;  // null: no file
        lumoMarkerReadResult::Status status;
        QStringList labels;
        const char* message;  // part of the message shown; null: none
    } cases[] = {
        {"missing", QByteArray(), lumoMarkerReadResult::NotOpen, {}, "The file is not open."},
        {"empty", QByteArray(""), lumoMarkerReadResult::Empty, {}, "The file is empty."},
        {"first line empty", "\n" + good1, lumoMarkerReadResult::Read, {}, kMarkerFileNothing},
        {"triple cut short", good1 + "B\nvec3(1, 2, 3)\n", lumoMarkerReadResult::Read, {"A"}, "ends inside"},
        {"label only", QByteArray("A\n"), lumoMarkerReadResult::Read, {}, kMarkerFileNothing},
        {"bad position among good", good1 + "X\nvec3(1,,3)\nvec4(0, 0, 1, 1)\n" + good2, lumoMarkerReadResult::Read,
         {"A", "B"}, "position of marker \"X\""},
        {"bad colour among good", good1 + "Y\nvec3(1, 2, 3)\nvec4(a, b, c, d)\n" + good2, lumoMarkerReadResult::Read,
         {"A", "B"}, "colour of marker \"Y\""},
        {"empty label ends the reading", good1 + "\n" + good2, lumoMarkerReadResult::Read, {"A"}, nullptr},
        {"binary garbage", garbage, lumoMarkerReadResult::Read, {}, kMarkerFileNothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = scratch((std::string("bad ") + c.name + ".txt").c_str());
        // A file left by an earlier run would spoil the "missing" case.
        QFile::remove(path);
        // QByteArray("") is empty but not null, so the "empty" case creates a file of zero length
        // while "missing" creates none.
        if (!c.bytes.isNull())
            writeAll(path, c.bytes);
        const lumoMarkerReadResult r = readMarkerFile(path);
        EXPECT_EQ(r.status, c.status);
        QStringList labels;
        for (const lumoMarker& m : r.markers)
            labels << m.label;
        EXPECT_EQ(labels, c.labels);
        if (c.message)
            EXPECT_TRUE(r.message().contains(QString::fromUtf8(c.message))) << r.message().toStdString();
        else
            EXPECT_TRUE(r.message().isNull()) << r.message().toStdString();
    }
    // A marker never takes the position of the record before it.
    const QString path = scratch("bad reuse.txt");
    writeAll(path, good1 + "X\nvec3(1,,3)\nvec4(0, 0, 1, 1)\n");
    const lumoMarkerReadResult r = readMarkerFile(path);
    // Only A may remain. If the failed parse let X keep A's position, there would be two markers
    // here.
    ASSERT_EQ(r.markers.size(), 1);

    // More records than a set holds: the reading stops at capacity.
    QByteArray many;
    for (int i = 0; i < 5; ++i)
        many += QByteArray::number(i) + "\nvec3(0, 0, 0)\nvec4(1, 1, 1, 1)\n";
    writeAll(path, many);
    // The second argument is the capacity: of five valid records, three are kept and the message
    // says so.
    const lumoMarkerReadResult capped = readMarkerFile(path, 3);
    EXPECT_EQ(capped.markers.size(), 3);
    EXPECT_TRUE(capped.message().contains("only the first 3")) << capped.message().toStdString();
}

TEST(MarkerFiles, LabelsHoldNoNulOrLineBreakAndEveryMarkerSurvivesARoundTrip)
{
    // Begins with the line feed that ends the label line, so a label followed by this text is one
    // whole record.
    const QByteArray record = "\nvec3(0.1, 0.2, 0.3)\nvec4(1, 0, 0, 1)\n";
    // Built by count, because a "\0" literal would be taken as an empty string.
    const QByteArray nul(1, '\0');
    // Label lines as found in a file and the labels they give: a NUL or a
    // lone CR is dropped; a line of nothing else reads as the record's number.
    const struct { QByteArray line; const char* label; } lines[] = {
        {"A", "A"},
        {nul, "2"},
        {"B" + nul + "x", "Bx"},
        {"x\ry", "xy"},
        {"\r\r", "5"},
        {"Z", "Z"},
    };
    QByteArray bytes;
    QStringList expected;
    // The substitute number is the record's place counted from 1: the second line, a lone NUL,
    // reads as "2", and the fifth, only CRs, as "5".
    for (const auto& l : lines) {
        bytes += l.line + record;
        expected << QString::fromUtf8(l.label);
    }
    const QString path = scratch("nul labels.txt");
    writeAll(path, bytes);
    auto labelsOf = [](const QList<lumoMarker>& markers) {
        QStringList l;
        for (const lumoMarker& m : markers)
            l << m.label;
        return l;
    };
    const lumoMarkerReadResult read = readMarkerFile(path);
    EXPECT_EQ(labelsOf(read.markers), expected);
    EXPECT_TRUE(read.message().isNull()) << read.message().toStdString();

    // Labels that would break a line or end the reading are written clean;
    // one left empty is written as its place.
    QList<lumoMarker> markers = read.markers;
    // Six markers were read, so these take places 7 to 9. The empty label becomes "7", "a\nb\r"
    // becomes "ab", and the lone NUL becomes "9".
    markers << lumoMarker{QString(), {0, 0, 0}, kDefault} << lumoMarker{QStringLiteral("a\nb\r"), {0, 0, 0}, kDefault}
            << lumoMarker{QString(QChar(0)), {0, 0, 0}, kDefault};
    expected << "7" << "ab" << "9";
    ASSERT_TRUE(writeMarkerFile(path, markers));
    // Three lines for each marker; a line break left inside a label would raise the count.
    EXPECT_EQ(readAll(path).count('\n'), 3 * markers.size());
    EXPECT_FALSE(readAll(path).contains('\0'));
    const lumoMarkerReadResult again = readMarkerFile(path);
    EXPECT_EQ(labelsOf(again.markers), expected);
    EXPECT_TRUE(again.message().isNull()) << again.message().toStdString();

    // The input settings' labels likewise.
    std::vector<std::string> labels;
    std::vector<glm::vec4> colors;
    // Settings come in pairs of label and colour. The NUL-only label takes the number of its pair,
    // "1", and "K" loses both its NUL and the CR of its line end.
    writeAll(path, nul + "\nvec4(1, 0, 0, 1)\nK" + nul + "\r\nvec4(0, 1, 0, 1)\n");
    readInputSettings(path, labels, colors);
    EXPECT_EQ(labels, (std::vector<std::string>{"1", "K"}));
}

TEST(MarkerFiles, ProblemListsKeepACountAndTheFirstTen)
{
    // Far above the number of kept problems, with one problem for each record.
    const int bad = 5000;
    // Each record is one that its reader rejects. The lambdas give the three readers one
    // signature; the settings reader fills two vectors that are dropped here.
    const struct {
        const char* name;
        QByteArray record;
        std::function<lumoMarkerReadResult(const QString&)> read;
    } readers[] = {
        {"markers", "M\nvec3(x)\nvec4(1, 1, 1, 1)\n", [](const QString& p) { return readMarkerFile(p); }},
        {"points", "vec3(1, 2)\n", [](const QString& p) { return readPointFile(p); }},
        {"settings", "S\nvec4(1)\n",
         [](const QString& p) {
             std::vector<std::string> labels;
             std::vector<glm::vec4> colors;
             return readInputSettings(p, labels, colors);
         }},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.name);
        const QString path = scratch((std::string("many problems ") + r.name + ".txt").c_str());
        writeAll(path, r.record.repeated(bad));
        // Keeps anything the reader prints to stderr out of the test's output. Each capture has to
        // be ended before the next pass of the loop starts another.
        testing::internal::CaptureStderr();
        const lumoMarkerReadResult result = r.read(path);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.problemCount, bad);
        EXPECT_EQ(result.problems.size(), lumoMarkerReadResult::kKeptProblems);
        EXPECT_TRUE(result.problems.last().startsWith("Line ")) << result.problems.last().toStdString();
        // The closing line counts what was left out: 5000 - 10 = 4990. The 10 written here must
        // match kKeptProblems.
        EXPECT_TRUE(result.message().endsWith(QString("... and %1 more.").arg(bad - 10)))
            << result.message().toStdString();
    }
}

TEST(MarkerFiles, InputSettingsPairsAndTheirErrors)
{
    // Both vectors start filled, so the checks can tell settings that were kept from settings that
    // were cleared.
    std::vector<std::string> labels{"old"};
    std::vector<glm::vec4> colors{glm::vec4(1.0f)};
    const QString path = scratch("settings.txt");

    // Missing and empty files keep the previous settings.
    QFile::remove(path);
    EXPECT_EQ(readInputSettings(path, labels, colors).status, lumoMarkerReadResult::NotOpen);
    writeAll(path, "");
    EXPECT_EQ(readInputSettings(path, labels, colors).status, lumoMarkerReadResult::Empty);
    EXPECT_EQ(labels, std::vector<std::string>{"old"});

    // The blank line ends the reading without a message, so B is not taken. The result replaces
    // "old" and does not add to it.
    writeAll(path, "A\r\nvec4(1, 0, 0, 1)\r\n\r\nB\r\nvec4(0, 1, 0, 1)\r\n");
    lumoMarkerReadResult r = readInputSettings(path, labels, colors);
    EXPECT_EQ(labels, std::vector<std::string>{"A"});
    EXPECT_EQ(colors, std::vector<glm::vec4>{glm::vec4(1, 0, 0, 1)});
    EXPECT_TRUE(r.message().isNull());

    // A bad colour drops its label as well, so that labels and colours keep matching by index; C
    // is still read after it.
    writeAll(path, QByteArray("Ä\nvec4(1, 0, 0, 1)\nB\nvec4(x)\nC\nvec4(0, 0, 1, 1)\n"));
    r = readInputSettings(path, labels, colors);
    EXPECT_EQ(labels, (std::vector<std::string>{"Ä", "C"}));
    EXPECT_EQ(colors.size(), 2u);
    EXPECT_TRUE(r.message().contains("\"B\"")) << r.message().toStdString();
}

TEST(MarkerFiles, UnwritableTargetsReportAndKeepTheOldFile)
{
    const QString dir = scratch("locked");
    QDir().mkpath(dir);
    const QString file = dir + "/markers.txt";
    writeAll(file, "kept\n");
    // Only the folder loses its write permission, not markers.txt. On Unix this bars creating or
    // replacing files in the folder, while the file itself could still be opened for writing.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Permission bits do not stop root. If the probe file can be created, the folder is not really
    // locked and the checks are skipped.
    const bool locked = !QFileInfo(dir).isWritable() || !QFile(dir + "/probe").open(QIODevice::WriteOnly);
    if (locked) {
        QString error;
        EXPECT_FALSE(writeMarkerFile(file, {{"A", {0, 0, 0}, kDefault}}, &error));
        EXPECT_TRUE(error.startsWith(kMarkerFileNotSaved)) << error.toStdString();
        EXPECT_EQ(readAll(file), QByteArray("kept\n"));
        std::unique_ptr<lumoAcquisition> v(volume(4, 4, 4, 1, 1, 1));
        // Emptied so that the text checked next comes from this second call.
        error.clear();
        EXPECT_FALSE(writeDigitizerPoints(file, {{"A", {0, 0, 0}, kDefault}}, v.get(), &error));
        EXPECT_TRUE(error.startsWith(kMarkerFileNotSaved));
        EXPECT_FALSE(QFile::exists(dir + "/digpts.txt"));
        EXPECT_FALSE(writePointFile(dir + "/points.txt", {glm::vec3(0.0f)}, &error));
    }
    // Gives the folder back its write permission, so it can be used again or removed. The checks
    // above are EXPECTs, so this is reached even when one of them fails.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A folder that does not exist cannot be written either (also as root).
    QString error;
    // An empty marker list leaves the absent folder as the reason for the failure; the writer is
    // expected not to create it.
    EXPECT_FALSE(writeMarkerFile(dir + "/no such folder/m.txt", {}, &error));
    EXPECT_TRUE(error.startsWith(kMarkerFileNotSaved));
    EXPECT_FALSE(writePointFile(dir + "/no such folder/p.txt", {}, &error));
}
