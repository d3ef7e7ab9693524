// Grouping of a scanned DICOM folder by patient, study, modality, image type
// and orientation.
#include "model/lumoDicomGrouper.h"

#include "samples/DicomFixtureBuilder.h"

#include <gdcmReader.h>
#include <gdcmScanner.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <stdexcept>

using namespace fixtures;

namespace {

const gdcm::Tag kPatient(0x0010, 0x0010);
const gdcm::Tag kStudy(0x0020, 0x000d);
const gdcm::Tag kModality(0x0008, 0x0060);
const gdcm::Tag kImageType(0x0008, 0x0008);
const gdcm::Tag kOrientation(0x0020, 0x0037);

// The position in this list is also the column in getTableValues: the tests read r[0] as the
// patient and r[4] as the orientation. Reordering it changes the expected rows and the printed tag
// lines.
const std::vector<gdcm::Tag> kDialogTags = {kPatient, kStudy, kModality, kImageType, kOrientation};

// One file of a test folder; unset texts take the defaults below.
struct FileSpec {
    std::string name;
    // Unset and empty are different inputs: std::nullopt leaves the element out of the file, while
    // an empty string writes the element with no value.
    std::optional<std::string> patient = std::string("DOE^JOHN");
    std::string study = "1.2.3";
    std::string modality = "CT";
    std::string imageType = "ORIGINAL\\PRIMARY\\AXIAL";
    std::optional<std::string> orientation = std::string("1\\0\\0\\0\\1\\0");
    bool padPatient = true;   // false: odd names end in a NUL instead of a blank

    // Not explicit, so that a plain literal such as "a.dcm" can stand in a file list for a file
    // with all the defaults.
    FileSpec(const char* n) : name(n) {}
    // The setters return the object itself so that calls can be chained; the finished object is
    // then copied into the file list before the temporary goes away.
    FileSpec& pat(std::optional<std::string> v) { patient = std::move(v); return *this; }
    FileSpec& stu(const std::string& v) { study = v; return *this; }
    FileSpec& mod(const std::string& v) { modality = v; return *this; }
    FileSpec& type(const std::string& v) { imageType = v; return *this; }
    FileSpec& ori(std::optional<std::string> v) { orientation = std::move(v); return *this; }
    FileSpec& nulPad() { padPatient = false; return *this; }
};

// Turns a FileSpec into the fixture builder's spec. Patient and orientation go in as raw extra
// elements, which allows them to be missing, empty or padded in either way.
DicomImageSpec toImage(const FileSpec& f)
{
    DicomImageSpec s;
    s.modality = f.modality;
    s.studyUID = f.study;
    s.imageType = f.imageType;
    // Clears the builder's own orientation and name so that only the extra elements below can
    // supply them; otherwise a file meant to lack one could still get it.
    s.orientation.reset();
    s.patientName.reset();
    // No element is added for an unset text, and that is what makes the scanner report it as
    // missing.
    if (f.patient)
        s.extra.push_back({0x0010, 0x0010, "PN", *f.patient, f.padPatient});
    if (f.orientation)
        s.extra.push_back({0x0020, 0x0037, "DS", *f.orientation, true});
    return s;
}

// Writes the files and scans them, in the order given, for the tags.
struct ScannedFolder {
    // The scanner knows files by full path, so this prefix is needed both to look up a value and
    // to shorten names for comparison.
    std::string dir;
    gdcm::Scanner scanner;

    ScannedFolder(const std::string& name, const std::vector<FileSpec>& files,
                  const std::vector<gdcm::Tag>& tags = kDialogTags)
    {
        dir = scratchDir("grouper_" + name);
        gdcm::Directory::FilenamesType paths;
        for (const FileSpec& f : files) {
            const std::string path = dir + "/" + f.name;
            writeImage(path, toImage(f));
            // The scan follows the order of this list, not the order of names on disk; tests of
            // "scanner order" depend on it.
            paths.push_back(path);
        }
        // Tags have to be registered before Scan, since the scanner collects values only for tags
        // it was given.
        for (const gdcm::Tag& t : tags)
            scanner.AddTag(t);
        // EXPECT and not ASSERT, because a fatal gtest assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(scanner.Scan(paths));
    }

    // Drops the directory and the slash after it. The path must lie in this folder: one from
    // another ScannedFolder would be cut at the wrong place.
    std::string base(const std::string& path) const { return path.substr(dir.size() + 1); }

    // Keeps the order of groups and of files within a group, so comparing the result checks both
    // orders as well as the membership.
    std::vector<std::vector<std::string>> names(const lumoDicomGrouper::GroupList& groups) const
    {
        std::vector<std::vector<std::string>> out;
        for (const auto& g : groups) {
            out.emplace_back();
            for (const auto& f : g)
                out.back().push_back(base(f));
        }
        return out;
    }
};

typedef std::vector<std::vector<std::string>> Names;

std::string stripped(const std::string& s)
{
    return lumoDicomGrouper::stripValue(s);
}

} // namespace

// Pins the scanner behaviour the grouping cases build on: a present but empty value comes back as
// "", a missing element as a null pointer. That difference separates a group of its own from no
// group at all.
TEST(DicomGrouper, ScannerReportsEmptyAndMissingValuesAsTheGroupingExpects)
{
    ScannedFolder folder("scanner_probe",
                         {FileSpec("a.dcm").pat(std::string("")), FileSpec("b.dcm").pat(std::nullopt)});
    const char* empty = folder.scanner.GetValue((folder.dir + "/a.dcm").c_str(), kPatient);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(folder.scanner.GetValue((folder.dir + "/b.dcm").c_str(), kPatient), nullptr);
}

// Whole folders through the grouping with the dialog's five tags.
TEST(DicomGrouper, GroupsAndRowsOfTypicalFolders)
{
    // The doubled backslash is one separator character in the value. As texts the two first differ
    // at the fifth number, '1' against '0', so ax is the greater one. With both in a folder, the
    // ax files therefore keep the scanner's order and the cor files are sorted by name.
    const std::string ax = "1\\0\\0\\0\\1\\0";
    const std::string cor = "1\\0\\0\\0\\0\\-1";
    struct Case {
        const char* label;
        std::vector<FileSpec> files;     // in scanner order
        Names groups;                    // expected, by file name
        // One row for each group, in the same order as the groups; "-" stands for a missing
        // orientation.
        Names rows;                      // expected patient and orientation texts (stripped)
    } cases[] = {
        {"one series keeps the scanner's order",
         {"c.dcm", "a.dcm", "b.dcm"},
         {{"c.dcm", "a.dcm", "b.dcm"}},
         {{"DOE^JOHN", ax}}},
        {"a file without Patient's Name is in no group",
         {"a.dcm", FileSpec("b.dcm").pat(std::nullopt), "c.dcm"},
         {{"a.dcm", "c.dcm"}},
         {{"DOE^JOHN", ax}}},
        {"files without orientation form their own group, sorted by name",
         {"d.dcm", FileSpec("c.dcm").ori(std::nullopt), "b.dcm", FileSpec("a.dcm").ori(std::nullopt)},
         {{"a.dcm", "c.dcm"}, {"d.dcm", "b.dcm"}},
         {{"DOE^JOHN", "-"}, {"DOE^JOHN", ax}}},
        {"two orientations: the greater text keeps scanner order, the other is sorted",
         {FileSpec("z.dcm").ori(cor), FileSpec("y.dcm").ori(ax), FileSpec("x.dcm").ori(cor),
          FileSpec("w.dcm").ori(ax)},
         {{"x.dcm", "z.dcm"}, {"y.dcm", "w.dcm"}},
         {{"DOE^JOHN", cor}, {"DOE^JOHN", ax}}},
        {"groups come in the order of their first names, not of their values",
         {FileSpec("a1.dcm").pat(std::string("ZED")), FileSpec("z1.dcm").pat(std::string("AMY")),
          FileSpec("a2.dcm").pat(std::string("ZED")), FileSpec("z2.dcm").pat(std::string("AMY"))},
         {{"a1.dcm", "a2.dcm"}, {"z1.dcm", "z2.dcm"}},
         {{"ZED", ax}, {"AMY", ax}}},
        {"an empty Patient's Name is a group of its own",
         {FileSpec("a.dcm").pat(std::string("")), "b.dcm", FileSpec("c.dcm").pat(std::string("")), "d.dcm"},
         {{"a.dcm", "c.dcm"}, {"b.dcm", "d.dcm"}},
         {{"", ax}, {"DOE^JOHN", ax}}},
        {"an empty Patient's Name, no orientation: still no file in two groups",
         {FileSpec("a.dcm").pat(std::string("")).ori(std::nullopt), FileSpec("b.dcm").ori(std::nullopt),
          FileSpec("c.dcm").ori(std::nullopt)},
         {{"a.dcm"}, {"b.dcm", "c.dcm"}},
         {{"", "-"}, {"DOE^JOHN", "-"}}},
        {"a name that extends another is another patient",
         {FileSpec("a.dcm").pat(std::string("AB")).ori(std::nullopt),
          FileSpec("b.dcm").pat(std::string("ABC")).ori(std::nullopt),
          FileSpec("c.dcm").pat(std::string("AB")).ori(std::nullopt)},
         {{"a.dcm", "c.dcm"}, {"b.dcm"}},
         {{"AB", "-"}, {"ABC", "-"}}},
        {"a Study UID that extends another is another study",
         {FileSpec("a.dcm").stu("1.2.3.10").ori(std::nullopt), FileSpec("b.dcm").stu("1.2.3.1").ori(std::nullopt),
          FileSpec("c.dcm").stu("1.2.3.10").ori(std::nullopt)},
         {{"a.dcm", "c.dcm"}, {"b.dcm"}},
         {{"DOE^JOHN", "-"}, {"DOE^JOHN", "-"}}},
        {"an image type that extends another, one orientation: two rows",
         {FileSpec("a.dcm").type("ORIGINAL\\PRIMARY"), FileSpec("b.dcm").type("ORIGINAL\\PRIMARY\\AXIAL"),
          FileSpec("c.dcm").type("ORIGINAL\\PRIMARY")},
         {{"a.dcm", "c.dcm"}, {"b.dcm"}},
         {{"DOE^JOHN", ax}, {"DOE^JOHN", ax}}},
        {"blank and NUL padding of one name are the same name",
         {FileSpec("a.dcm").pat(std::string("ABC")), FileSpec("b.dcm").pat(std::string("ABC")).nulPad()},
         {{"a.dcm", "b.dcm"}},
         {{"ABC", ax}}},
        {"orientations are texts: 1 and 1.0 differ, as do a text and its extension",
         {FileSpec("a.dcm").ori(ax), FileSpec("b.dcm").ori("1.0\\0\\0\\0\\1\\0"),
          FileSpec("c.dcm").ori(ax + ".5")},
         {{"a.dcm"}, {"b.dcm"}, {"c.dcm"}},
         {{"DOE^JOHN", ax}, {"DOE^JOHN", "1.0\\0\\0\\0\\1\\0"}, {"DOE^JOHN", ax + ".5"}}},
        {"modality splits one patient's study",
         {FileSpec("a.dcm").mod("MR"), FileSpec("b.dcm").mod("CT"), FileSpec("c.dcm").mod("MR")},
         {{"a.dcm", "c.dcm"}, {"b.dcm"}},
         {{"DOE^JOHN", ax}, {"DOE^JOHN", ax}}},
    };
    // Numbers the scratch folders so that each case gets a folder name of its own.
    int n = 0;
    for (const Case& c : cases) {
        // Adds the label to any failure message in this pass, as all cases share the same
        // assertion lines.
        SCOPED_TRACE(c.label);
        ScannedFolder folder("case" + std::to_string(n++), c.files);
        lumoDicomGrouper grouper;
        // groupFiles prints tags to standard output. The text is only kept out of the test log
        // here; its content is checked in the printing test.
        testing::internal::CaptureStdout();
        grouper.groupFiles(kDialogTags, folder.scanner);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(folder.names(grouper.getGroups()), c.groups);

        // Must follow groupFiles: the rows describe the groups the grouper holds now, and the same
        // scanner supplies their values.
        const lumoDicomGrouper::TableRows rows = grouper.getTableValues(kDialogTags, folder.scanner);
        ASSERT_EQ(rows.size(), grouper.getGroups().size());
        Names shown;
        for (const auto& r : rows) {
            // Fatal, because r[0] and r[4] are read next. A failure here leaves the whole test, so
            // the remaining cases do not run.
            ASSERT_EQ(r.size(), 5u);
            shown.push_back({stripped(r[0]), stripped(r[4])});
        }
        EXPECT_EQ(shown, c.rows);

        // No file in two groups.
        std::vector<std::string> all;
        for (const auto& g : grouper.getGroups())
            all.insert(all.end(), g.begin(), g.end());
        // Sorting brings equal paths together, so a single pass over neighbours finds any file
        // listed twice, whether in two groups or in one.
        std::sort(all.begin(), all.end());
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    }
}

TEST(DicomGrouper, PrintsTheSplitTagsAndShowsTheScannerTexts)
{
    // Both files have study 1.2.3 and the same defaults otherwise, so the patient's name alone
    // separates them.
    ScannedFolder folder("print", {FileSpec("a.dcm").pat(std::string("ABC")).stu("1.2.3"), "b.dcm"});
    lumoDicomGrouper grouper;
    testing::internal::CaptureStdout();
    grouper.groupFiles(kDialogTags, folder.scanner);
    // Four lines for five tags: the orientation is not printed. The exact text is compared,
    // including the final line break.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(0010,0010)\n(0020,000d)\n(0008,0060)\n(0008,0008)\n");

    // Rows carry the values as scanned without their padding (shown and
    // used in folder names); a group's row is that of its first file.
    const auto rows = grouper.getTableValues(kDialogTags, folder.scanner);
    ASSERT_EQ(rows.size(), 2u);
    // Compared without stripped(), so the grouper itself has to remove the padding. "ABC", "1.2.3"
    // and the 11-character orientation have odd lengths and are padded to even length in the file.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"ABC", "1.2.3", "CT", "ORIGINAL\\PRIMARY\\AXIAL",
                                                 "1\\0\\0\\0\\1\\0"}));
    EXPECT_EQ(rows[1][0], "DOE^JOHN");

    std::ostringstream os;
    // Here the full paths are written, unlike the short names used in the other checks, and the
    // headings end in a blank before the line break.
    grouper.printGroups(os);
    EXPECT_EQ(os.str(), "Files: \nGroup: \n" + folder.dir + "/a.dcm\nGroup: \n" + folder.dir + "/b.dcm\n");
}

TEST(DicomGrouper, EmptyTagListGivesTheWholeListAndEmptyRows)
{
    ScannedFolder folder("notags", {"b.dcm", "a.dcm"});
    lumoDicomGrouper grouper;
    // Without tags nothing splits the list, so b stays before a as scanned. The single group then
    // gives one row with no columns.
    grouper.groupFiles({}, folder.scanner);
    EXPECT_EQ(folder.names(grouper.getGroups()), (Names{{"b.dcm", "a.dcm"}}));
    EXPECT_EQ(grouper.getTableValues({}, folder.scanner), lumoDicomGrouper::TableRows(1));
}

TEST(DicomGrouper, RowOfAFileWithoutAListedTagIsAnOutOfRangeError)
{
    ScannedFolder folder("missing_row", {FileSpec("a.dcm").pat(std::nullopt).ori(std::nullopt)});
    lumoDicomGrouper grouper;
    // Grouping by modality alone keeps the file in a group although it has no patient; with
    // kPatient in this list it would be left out and there would be no row to ask for.
    grouper.groupFiles({kModality}, folder.scanner);
    ASSERT_EQ(grouper.getGroups().size(), 1u);
    // The patient column is asked for but the group's first file has no such value, which throws;
    // a missing orientation gives "-" instead.
    EXPECT_THROW(grouper.getTableValues({kModality, kPatient}, folder.scanner), std::out_of_range);
    // The orientation alone may be missing.
    EXPECT_EQ(grouper.getTableValues({kModality, kOrientation}, folder.scanner),
              (lumoDicomGrouper::TableRows{{"CT", "-"}}));
}

TEST(DicomGrouper, RegroupingReplacesThePreviousGroups)
{
    ScannedFolder first("regroup1", {FileSpec("a.dcm").mod("MR"), "b.dcm"});
    ScannedFolder second("regroup2", {"c.dcm"});
    lumoDicomGrouper grouper;
    // One capture spans both groupFiles calls, since gtest allows only one standard output capture
    // at a time.
    testing::internal::CaptureStdout();
    grouper.groupFiles(kDialogTags, first.scanner);
    EXPECT_EQ(grouper.getGroups().size(), 2u);
    // The same grouper is used on purpose: any group left from the first folder would show up in
    // the comparison below.
    grouper.groupFiles(kDialogTags, second.scanner);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(second.names(grouper.getGroups()), (Names{{"c.dcm"}}));
}

TEST(DicomGrouper, ManyOrientationsStayBoundedAtEveryStep)
{
    // Forty orientation subgroups of one folder.
    std::vector<FileSpec> files;
    for (int i = 0; i < 40; ++i) {
        char name[16];
        // Names run against the scan order: i = 0 gives f39.dcm with an orientation ending in 0,
        // and i = 39 gives f00.dcm ending in 39. The two-digit number makes text order equal
        // number order.
        std::snprintf(name, sizeof name, "f%02d.dcm", 39 - i);
        files.push_back(FileSpec(name).ori("1\\0\\0\\0\\1\\" + std::to_string(i)));
    }
    // Has no orientation, so it belongs to none of the subgroups; its name sorts after every f
    // name and its group comes last.
    files.push_back(FileSpec("nori.dcm").ori(std::nullopt));
    ScannedFolder folder("forty", files);

    // Starts from one group holding all 41 files, so the steps of the orientation split can be
    // watched one at a time.
    lumoDicomGrouper::GroupList groups(1, folder.scanner.GetFilenames());
    const auto subgroups = lumoDicomGrouper::splitGroupsByTag(kOrientation, folder.scanner, groups);
    ASSERT_EQ(subgroups.size(), 40u);
    size_t step = 0;
    for (const auto& p : subgroups) {
        groups = lumoDicomGrouper::separateFiles(groups, p);
        ++step;
        // Taking one subgroup out may add at most one group: 2 after the first step, 41 after the
        // fortieth. Leftover lists that were kept more than once would break this bound and
        // multiply from step to step.
        ASSERT_LE(groups.size(), 1 + step);
    }

    lumoDicomGrouper grouper;
    testing::internal::CaptureStdout();
    grouper.groupFiles(kDialogTags, folder.scanner);
    testing::internal::GetCapturedStdout();
    // 40 orientations plus the file without one. Fatal, because front() and back() below need a
    // list that is not empty.
    ASSERT_EQ(grouper.getGroups().size(), 41u);
    EXPECT_EQ(folder.names(grouper.getGroups()).front(), (std::vector<std::string>{"f00.dcm"}));
    EXPECT_EQ(folder.names(grouper.getGroups()).back(), (std::vector<std::string>{"nori.dcm"}));
}

TEST(DicomGrouper, SeparateFilesKeepsOneOfEqualListsAndSortsTheRest)
{
    const lumoDicomGrouper::GroupList groups = {{"c", "a", "b"}, {"b", "a", "c"}, {"x"}};
    // Removing x and c leaves {a, b} from the first list, the same from the second once sorted,
    // and nothing from the third. The equal lists are kept once, the empty one is dropped, and {x,
    // c} joins as given, unsorted.
    const auto out = lumoDicomGrouper::separateFiles(groups, {"x", "c"});
    EXPECT_EQ(out, (lumoDicomGrouper::GroupList{{"a", "b"}, {"x", "c"}}));

    lumoDicomGrouper::GroupList refined = {{"d", "c"}, {"b", "a"}};
    // With no subgroups to take out, only the order of the groups changes, by first name; {d, c}
    // keeps its inner order. The list is changed in place.
    lumoDicomGrouper::refineByOrientation(refined, {});
    EXPECT_EQ(refined, (lumoDicomGrouper::GroupList{{"b", "a"}, {"d", "c"}}));
}

TEST(DicomGrouper, ValueMatchComparesWholeStrippedValues)
{
    ScannedFolder folder("match", {FileSpec("a.dcm").pat(std::string("AB")), FileSpec("b.dcm").pat(std::string("ABC")),
                                   FileSpec("c.dcm").pat(std::string(""))});
    const lumoDicomGrouper::FileList all(folder.scanner.GetFilenames().begin(),
                                         folder.scanner.GetFilenames().end());
    auto match = [&](const char* v) {
        // Wraps the found files in a one-group list so that names() can shorten the paths; [0]
        // takes that group out again, even if it is empty.
        return folder.names({lumoDicomGrouper::getFilenamesFromTagToValue(folder.scanner, all, kPatient, v)})[0];
    };
    EXPECT_EQ(match("AB"), (std::vector<std::string>{"a.dcm"}));
    EXPECT_EQ(match("ABC"), (std::vector<std::string>{"b.dcm"}));
    // The value searched for is stripped like the scanned one, so trailing blanks do not matter.
    EXPECT_EQ(match("ABC  "), (std::vector<std::string>{"b.dcm"}));
    EXPECT_EQ(match(""), (std::vector<std::string>{"c.dcm"}));
    // "A" begins both "AB" and "ABC" but equals neither, so a prefix must find nothing.
    EXPECT_EQ(match("A"), (std::vector<std::string>{}));
    // A null value is what the scanner returns for a missing element; it matches no file, not even
    // the one with an empty name.
    EXPECT_TRUE(lumoDicomGrouper::getFilenamesFromTagToValue(folder.scanner, all, kPatient, nullptr).empty());

    const auto split = lumoDicomGrouper::splitFilesByTag(kPatient, folder.scanner, all);
    // One group for each distinct value. They come out as "", "AB", "ABC", so c.dcm is first
    // although it was scanned last.
    EXPECT_EQ(folder.names(split), (Names{{"c.dcm"}, {"a.dcm"}, {"b.dcm"}}));
}

TEST(DicomGrouper, DirectoryAndFileChecks)
{
    const std::string dir = scratchDir("grouper_checks");
    writeImage(dir + "/img.dcm", DicomImageSpec());
    // Readable as DICOM but without an image, which separates isImage from a mere reading check;
    // junk.bin is not DICOM at all.
    writeNonImage(dir + "/sr.dcm");
    writeGarbage(dir + "/junk.bin", 300);

    lumoDicomGrouper grouper;
    EXPECT_EQ(grouper.getDirectory(), "");
    // isReadable looks at the path given to setDirectory, so that path may also name a file. An
    // existing directory counts as not readable.
    struct { std::string path; bool isDir; bool readable; } cases[] = {
        {dir, true, false},
        {dir + "/img.dcm", false, true},
        {dir + "/junk.bin", false, false},
        {dir + "/absent", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Any path is accepted and returned unchanged, even an absent one; only the checks below
        // look at the disk.
        grouper.setDirectory(c.path);
        EXPECT_EQ(grouper.getDirectory(), c.path);
        testing::internal::CaptureStderr();
        EXPECT_EQ(grouper.isDirectory(), c.isDir);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.isDir ? "" : "No such directory: " + c.path + "\n");
        // Captured apart from the directory check, so that each message is tied to the call that
        // wrote it.
        testing::internal::CaptureStderr();
        EXPECT_EQ(grouper.isReadable(), c.readable);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.readable ? "" : "Failed to read: " + c.path + "\n");
    }

    testing::internal::CaptureStderr();
    EXPECT_TRUE(grouper.isImage(dir + "/img.dcm"));
    // The file reads correctly, so the answer is false without a message; only a failed read, as
    // with junk.bin below, writes one.
    EXPECT_FALSE(grouper.isImage(dir + "/sr.dcm"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(grouper.isImage(dir + "/junk.bin"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to read: " + dir + "/junk.bin\n");

    gdcm::Reader reader;
    reader.SetFileName((dir + "/img.dcm").c_str());
    ASSERT_TRUE(reader.Read());
    EXPECT_EQ(getFileModality(reader), "CT");
    gdcm::Reader sr;
    sr.SetFileName((dir + "/sr.dcm").c_str());
    ASSERT_TRUE(sr.Read());
    EXPECT_EQ(getFileModality(sr), "SR");
}

namespace {

// Returns a copy of the data set, so it outlives the local reader. EXPECT is used because a fatal
// assertion cannot stand in a function that returns a value.
gdcm::DataSet readDataSet(const std::string& path)
{
    gdcm::Reader r;
    r.SetFileName(path.c_str());
    EXPECT_TRUE(r.Read()) << path;
    return r.GetFile().GetDataSet();
}

} // namespace

TEST(DicomGrouper, DataSetOrderings)
{
    const std::string dir = scratchDir("grouper_orderings");
    // Takes the spec by value and reads the file back, so each data set is fixed when written. The
    // shared s is changed between calls, and later files inherit whatever was not reset.
    auto write = [&](const std::string& name, DicomImageSpec s) {
        writeImage(dir + "/" + name, s);
        return readDataSet(dir + "/" + name);
    };
    DicomImageSpec s;
    s.seriesUID = "1.2.3.1";
    s.studyUID = "1.2.3.1";
    s.position = std::array<double, 3>{0, 0, 5};
    s.sliceLocation = 5;
    const gdcm::DataSet a = write("a.dcm", s);
    // Extends a's UID by one character; as text the shorter one comes first.
    s.seriesUID = "1.2.3.10";
    s.studyUID = "1.2.3.10";
    s.position = std::array<double, 3>{0, 0, 7};
    // Opposed to the position on purpose: b is further along z (7 against 5) but has the smaller
    // slice location (3 against 5), so a test shows which of the two decided.
    s.sliceLocation = 3;
    const gdcm::DataSet b = write("b.dcm", s);
    s.studyUID.reset();
    s.position.reset();
    const gdcm::DataSet noStudyNoPos = write("c.dcm", s);       // slice location 3
    s.sliceLocation = 9;
    const gdcm::DataSet laterLocation = write("d.dcm", s);
    // Adds the position element with an empty value while s.position is unset, so the element
    // exists but holds no numbers.
    s.extra.push_back({0x0020, 0x0032, "DS", "", true});
    const gdcm::DataSet emptyPos = write("e.dcm", s);
    // Without this the next file would carry the empty position element as well as the real one.
    s.extra.clear();
    s.position = std::array<double, 3>{3, 3, 3};
    s.sliceLocation = 1;
    const gdcm::DataSet tied = write("f.dcm", s);               // x, y, z all differ by 3 from origin

    EXPECT_TRUE(sortBySeriesInstanceUID(a, b));
    EXPECT_FALSE(sortBySeriesInstanceUID(b, a));
    // Equal inputs must compare false, as std::sort requires a strict ordering.
    EXPECT_FALSE(sortBySeriesInstanceUID(a, a));

    EXPECT_TRUE(sortByStudyInstanceUID(a, b));
    EXPECT_FALSE(sortByStudyInstanceUID(b, a));
    // A data set without a Study UID does not come before one that has it.
    EXPECT_FALSE(sortByStudyInstanceUID(noStudyNoPos, a));

    EXPECT_TRUE(sortByImagePosition(a, b));           // z dominant, 5 < 7
    EXPECT_FALSE(sortByImagePosition(b, a));
    // Neither file has a position, so the slice locations 3 and 9 decide.
    EXPECT_TRUE(sortByImagePosition(noStudyNoPos, laterLocation));   // no position: slice location
    EXPECT_FALSE(sortByImagePosition(laterLocation, noStudyNoPos));
    // emptyPos has slice location 9, so neither 9 < 3 here nor 9 < 9 in the next check would put
    // it first.
    EXPECT_FALSE(sortByImagePosition(emptyPos, noStudyNoPos));       // present but empty
    EXPECT_FALSE(sortByImagePosition(emptyPos, laterLocation));
    EXPECT_FALSE(sortByImagePosition(noStudyNoPos, noStudyNoPos));   // equal locations

    // No dominant axis: falls back to the slice location (1 < 5).
    DicomImageSpec o;
    o.position = std::array<double, 3>{0, 0, 0};
    o.sliceLocation = 5;
    const gdcm::DataSet origin = write("g.dcm", o);
    // tied is greater on all three axes but still comes first, so the position did not decide
    // here.
    EXPECT_TRUE(sortByImagePosition(tied, origin));
    EXPECT_FALSE(sortByImagePosition(origin, tied));

    // Agrees with the positions (5 before 7) and not with the slice locations (5 and 3).
    EXPECT_TRUE(sortByAcquisitionOrder(a, b));
    EXPECT_FALSE(sortByAcquisitionOrder(b, a));
    // Same position, same location and no instance number: no rule decides.
    try {
        sortByAcquisitionOrder(a, a);
        // Reached only if the comparison returns instead of throwing; without it a missing
        // exception would pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "lumoDicomProcessor::sortFunc -> There is no other sorting rule! ");
    }
}
