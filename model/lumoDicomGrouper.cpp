/*
 * Checks a folder's files for sound structure, scans the complete ones with GDCM in two passes and
 * partitions them by tag values into groups, with one table row per group. The first pass finds
 * the files the scanner can read; the second supplies the texts for grouping, table rows, left-out
 * counts and series names. Grouping starts from one group of all files and splits it tag by tag.
 * The grouper object keeps the result, so groupFiles must run before getTableValues, with the same
 * scanner. The orderings at the end compare two data sets and share no state with the grouper.
 */
#include "model/lumoDicomGrouper.h"

#include "model/lumoDicomChild.h"
#include "model/lumoDicomFileCheck.h"
#include "model/lumoDicomValues.h"
#include "model/lumoFrameGeometry.h"
#include "model/lumoSliceOrder.h"

#include <gdcmMediaStorage.h>
#include <gdcmSystem.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <set>
#include <stdexcept>

const gdcm::Tag lumoDicomGrouper::orientationTag(0x0020, 0x0037);

namespace {

// Reads the file with GDCM unless its element structure is cut short (GDCM
// stops the process on some such files).
bool readFile(gdcm::Reader& reader, const std::string& path)
{
    // Every state other than Complete counts as a failed read here, an oversized or overinflated
    // file included, so callers cannot tell the reasons apart.
    if (checkDicomFile(path) != lumoDicomFileState::Complete)
        return false;
    reader.SetFileName(path.c_str());
    return reader.Read();
}

// The orientation of the frames of a multi-frame file, which its functional
// groups hold, not its top level; empty for any other file. Only the header is
// read (a deflated file whole, as the scanner reads it).
std::string framesOrientation(const std::string& path)
{
    // Should GDCM stop the process on it, the file is left out of the scan.
    announceDicomStep(lumoDicomStep::Listed, path);
    gdcm::Reader reader;
    reader.SetFileName(path.c_str());
    bool read = false;
    try {
        // Reading up to Pixel Data (7FE0,0010) keeps the samples of a large file out of memory. An
        // exception from GDCM is treated like a failed read: the text stays empty and the row
        // keeps its "-".
        read = dicomFileIsDeflated(path) ? reader.Read() : reader.ReadUpToTag(gdcm::Tag(0x7FE0, 0x0010));
    } catch (...) {
        read = false;
    }
    const std::string text = read ? lumoFramesOrientationText(reader.GetFile().GetDataSet()) : std::string();
    // The announcement is withdrawn only after the data set has been used, so that a later stop of
    // the process is not put down to this file.
    announceDicomStep(lumoDicomStep::Clear);
    return text;
}

// A row without an orientation shows that of its first file's frames.
void showFramesOrientation(const lumoDicomGrouper::TagList& tags, const lumoDicomGrouper::GroupList& groups,
                           lumoDicomGrouper::TableRows& rows)
{
    // Without the orientation in the tag list, find returns end and column equals tags.size().
    // That is one past the last cell of a row, so the size test below skips the rows and no cell
    // is written.
    const size_t column =
        static_cast<size_t>(std::find(tags.begin(), tags.end(), lumoDicomGrouper::orientationTag) - tags.begin());
    for (size_t i = 0; i < rows.size() && i < groups.size(); ++i) {
        // Only the "-" that getTableValues writes for a missing orientation is replaced; an
        // orientation from the top level of the file stays.
        if (column >= rows[i].size() || rows[i][column] != "-" || groups[i].empty())
            continue;
        const std::string text = framesOrientation(groups[i].front());
        if (!text.empty())
            rows[i][column] = text;
    }
}

} // namespace

lumoDicomGrouper::lumoDicomGrouper() = default;

// Each ungrouped file is counted once, under the first tag it lacks: with tags A, B and C, a file
// without B and C adds one to B and nothing to C. Tags with a count of zero get no entry.
std::vector<std::pair<gdcm::Tag, size_t>> countLeftOutFiles(const lumoDicomGrouper::TagList& tags,
                                                            const gdcm::Scanner& scanner,
                                                            const lumoDicomGrouper::GroupList& groups)
{
    std::set<std::string> grouped;
    for (const lumoDicomGrouper::FileList& group : groups)
        grouped.insert(group.begin(), group.end());
    std::vector<size_t> perTag(tags.size(), 0);
    for (const std::string& file : scanner.GetKeys()) {
        if (grouped.count(file))
            continue;
        for (size_t t = 0; t < tags.size(); ++t) {
            // The orientation cannot be the reason for a left-out file, because
            // refineByOrientation keeps the files without one.
            if (tags[t] != lumoDicomGrouper::orientationTag && scanner.GetValue(file.c_str(), tags[t]) == nullptr) {
                ++perTag[t];
                break;
            }
        }
    }
    std::vector<std::pair<gdcm::Tag, size_t>> counts;
    for (size_t t = 0; t < tags.size(); ++t)
        if (perTag[t] > 0)
            counts.emplace_back(tags[t], perTag[t]);
    return counts;
}

// The result is filled in stages, so an early return still hands back the unread files known by
// then, with no groups. Groups, table and series are either all filled, index by index, or all
// empty.
lumoDicomFolderScan scanDicomFolderInProcess(const std::string& folder, const lumoDicomGrouper::TagList& tags)
{
    lumoDicomFolderScan result;
    // GDCM stops the process on some files cut short: only complete files
    // reach the scanner.
    std::vector<std::string> files;
    // Held apart from the result, so that the failure paths below can reset the result and still
    // report these files.
    std::vector<lumoUnreadFile> unread;
    for (const std::string& name : listDicomFolder(folder)) {
        switch (checkDicomFile(name)) {
        case lumoDicomFileState::Complete: files.push_back(name); break;
        case lumoDicomFileState::Truncated: unread.push_back({name, lumoUnreadFile::CutShort}); break;
        case lumoDicomFileState::NotDicom: unread.push_back({name, lumoUnreadFile::NotDicom}); break;
        case lumoDicomFileState::Unreadable: unread.push_back({name, lumoUnreadFile::Malformed}); break;
        case lumoDicomFileState::Oversized: unread.push_back({name, lumoUnreadFile::Oversized}); break;
        case lumoDicomFileState::Overinflated:
            // No later child of the scan inflates it again.
            unread.push_back({name, lumoUnreadFile::Overinflated});
            announceDicomStep(lumoDicomStep::Refused, name);
            break;
        }
    }
    result.unread = unread;
    if (files.empty())
        return result;
    // The grouping tags and the texts that name a group's series.
    const gdcm::Tag seriesNumberTag(0x0020, 0x0011), seriesDescriptionTag(0x0008, 0x103E);
    // The two series tags are added to a copy, and only when absent. They are scanned for their
    // texts alone: grouping and table use the caller's list, so a differing Series Description
    // does not split a group unless the caller asked for it.
    lumoDicomGrouper::TagList scanned = tags;
    for (const gdcm::Tag& tag : {seriesNumberTag, seriesDescriptionTag})
        if (std::find(scanned.begin(), scanned.end(), tag) == scanned.end())
            scanned.push_back(tag);
    auto scan = [&scanned](gdcm::Scanner& scanner, const std::vector<std::string>& names) {
        const bool ok = scanAnnounced(scanner, names, scanned);
        if (!ok)
            std::cerr << "Scanner failed\n";
        return ok;
    };
    try {
        gdcm::Scanner first;
        if (!scan(first, files))
            return result;
        // The second scanner is given only these names. computeGroups starts from the scanner's
        // whole file list, so a name without readable content would otherwise enter the grouping.
        const gdcm::Directory::FilenamesType readable = first.GetKeys();
        for (const std::string& name : files)
            if (!first.IsKey(name.c_str()))
                unread.push_back({name, lumoUnreadFile::NotReadable});
        // Files refused by the structure check and files refused by the scanner were appended one
        // after the other; sorting brings both kinds into one name order.
        std::sort(unread.begin(), unread.end(),
                  [](const lumoUnreadFile& a, const lumoUnreadFile& b) { return a.path < b.path; });
        result.unread = unread;
        if (readable.empty())
            return result;
        gdcm::Scanner second;
        if (!scan(second, readable))
            return result;
        lumoDicomGrouper grouper;
        grouper.setDirectory(folder);
        grouper.groupFiles(tags, second);
        result.table = grouper.getTableValues(tags, second);
        result.groups = grouper.getGroups();
        // Must follow getTableValues, whose "-" cells it looks for. The groups are already made,
        // so this changes the text shown and not the grouping.
        showFramesOrientation(tags, result.groups, result.table);
        result.readableFiles = second.GetKeys().size();
        result.leftOut = countLeftOutFiles(tags, second, result.groups);
        // Taking front() needs non-empty groups. The readable list is not empty at this point, the
        // grouping steps drop empty lists, and getTableValues would have thrown on one.
        for (const lumoDicomGrouper::FileList& group : result.groups) {
            std::vector<std::string> texts;
            for (const gdcm::Tag& tag : {seriesNumberTag, seriesDescriptionTag}) {
                const char* text = second.GetValue(group.front().c_str(), tag);
                texts.push_back(text ? lumoDicomGrouper::stripValue(text) : std::string());
            }
            result.series.push_back(std::move(texts));
        }
    } catch (const std::exception& e) {
        std::cerr << "QDialogGDCMPreProcessFiles::scanDirectory -> " << e.what() << std::endl;
        // The exception may have come after the groups were set and before the table or series
        // were, so all of it is dropped and only the unread files are put back.
        result = lumoDicomFolderScan();
        result.unread = unread;
    }
    // A group, its table row and its series texts belong together by index, so lists of unequal
    // length are not handed out.
    if (result.groups.size() != result.table.size() || result.groups.size() != result.series.size()) {
        result = lumoDicomFolderScan();
        result.unread = unread;
    }
    return result;
}

void lumoDicomGrouper::setDirectory(const std::string& directory)
{
    m_directory = directory;
}

std::string lumoDicomGrouper::getDirectory() const
{
    return m_directory;
}

bool lumoDicomGrouper::isDirectory() const
{
    if (!m_directory.empty() && gdcm::System::FileExists(m_directory.c_str()) &&
        gdcm::System::FileIsDirectory(m_directory.c_str()))
        return true;
    std::cerr << "No such directory: " << m_directory << std::endl;
    return false;
}

bool lumoDicomGrouper::isReadable() const
{
    gdcm::Reader reader;
    // The directory test comes first, so that a folder never reaches the structure check or the
    // reader; it gives the same message as a file that fails to read.
    if (gdcm::System::FileIsDirectory(m_directory.c_str()) || !readFile(reader, m_directory)) {
        std::cerr << "Failed to read: " << m_directory << std::endl;
        return false;
    }
    return true;
}

bool lumoDicomGrouper::isImage(const std::string& path) const
{
    gdcm::Reader reader;
    if (gdcm::System::FileIsDirectory(path.c_str()) || !readFile(reader, path)) {
        std::cerr << "Failed to read: " << path << std::endl;
        return false;
    }
    gdcm::MediaStorage ms;
    // A storage class that cannot be determined gives false with a message, while a known class
    // that is not an image gives false silently.
    if (!ms.SetFromFile(reader.GetFile()) || ms.IsUndefined()) {
        std::cerr << "Unknown MediaStorage" << std::endl;
        return false;
    }
    return gdcm::MediaStorage::IsImage(ms);
}

void lumoDicomGrouper::groupFiles(TagList tags, const gdcm::Scanner& scanner)
{
    m_groups = computeGroups(std::move(tags), scanner);
}

lumoDicomGrouper::TableRows lumoDicomGrouper::getTableValues(TagList tags,
                                                             const gdcm::Scanner& scanner) const
{
    TableRows rows;
    rows.reserve(m_groups.size());
    for (const FileList& group : m_groups) {
        if (group.empty())
            throw std::out_of_range("lumoDicomGrouper::getTableValues -> Empty group!");
        const gdcm::Scanner::TagToValue& mapping = scanner.GetMapping(group.front().c_str());
        std::vector<std::string> row;
        row.reserve(tags.size());
        for (const gdcm::Tag& tag : tags) {
            auto it = mapping.find(tag);
            // Shown in the table and used in folder names: without the DICOM
            // padding, as the grouping compares them.
            if (tag == orientationTag) {
                row.push_back(it != mapping.end() && it->second ? stripValue(it->second) : "-");
                continue;
            }
            // A file without a value for such a tag drops out in computeGroups. With the tags and
            // scanner of the last grouping the text is therefore found; other arguments can end
            // here.
            if (it == mapping.end())
                throw std::out_of_range("lumoDicomGrouper::getTableValues -> No value of " +
                                        tag.PrintAsPipeSeparatedString() + " in " + group.front());
            row.push_back(it->second ? stripValue(it->second) : "");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void lumoDicomGrouper::printGroups(std::ostream& os) const
{
    printGroups(os, m_groups);
}

void lumoDicomGrouper::printGroups(std::ostream& os, const GroupList& groups)
{
    os << "Files: " << std::endl;
    for (const FileList& group : groups) {
        os << "Group: " << std::endl;
        for (const std::string& name : group)
            os << name << std::endl;
    }
}

// Each tag refines the groups left by the tags before it. A file lacking a value for an ordinary
// tag matches none of the values and drops out: if four files have the values 1, 1, 2 and none,
// the result is a group of two and a group of one, and the fourth file is gone.
lumoDicomGrouper::GroupList lumoDicomGrouper::computeGroups(TagList tags,
                                                            const gdcm::Scanner& scanner)
{
    const gdcm::Directory::FilenamesType& all = scanner.GetFilenames();
    GroupList groups(1, FileList(all.begin(), all.end()));
    for (const gdcm::Tag& tag : tags) {
        if (tag == orientationTag) {
            // The current groups are split, not the full file list, so a subgroup stays within the
            // splits made by earlier tags.
            const GroupList subgroups = splitGroupsByTag(tag, scanner, groups);
            refineByOrientation(groups, subgroups);
        } else {
            char text[16];
            // Group and element are 16-bit numbers, so the text has 11 characters and fits the
            // array with its NUL.
            std::snprintf(text, sizeof text, "(%04x,%04x)", tag.GetGroup(), tag.GetElement());
            std::cout << text << std::endl;
            groups = splitGroupsByTag(tag, scanner, groups);
        }
    }
    return groups;
}

// Values form the outer loop, so the latest tag leads the order of the result: groups G and H with
// the values 1 and 2 come out as G1, H1, G2, H2, without the combinations no file has. The order
// is that of text, which puts "10" before "2".
lumoDicomGrouper::GroupList lumoDicomGrouper::splitGroupsByTag(const gdcm::Tag& tag,
                                                               const gdcm::Scanner& scanner,
                                                               const GroupList& groups)
{
    // Distinct values over all files of the scanner, in text order.
    std::set<std::string> values;
    // Stripping must happen before the insertion. Two spellings that differ only in padding would
    // otherwise be two values here, and as files are matched by their stripped text, the same
    // files would land in two groups.
    for (const std::string& v : scanner.GetValues(tag))
        values.insert(stripValue(v));

    GroupList result;
    for (const std::string& v : values) {
        for (const FileList& group : groups) {
            FileList match = getFilenamesFromTagToValue(scanner, group, tag, v.c_str());
            if (!match.empty())
                result.push_back(std::move(match));
        }
    }
    return result;
}

lumoDicomGrouper::GroupList lumoDicomGrouper::splitFilesByTag(const gdcm::Tag& tag,
                                                              const gdcm::Scanner& scanner,
                                                              const FileList& files)
{
    return splitGroupsByTag(tag, scanner, GroupList(1, files));
}

lumoDicomGrouper::FileList lumoDicomGrouper::getFilenamesFromTagToValue(
    const gdcm::Scanner& scanner, const FileList& files, const gdcm::Tag& tag, const char* value)
{
    FileList result;
    if (!value)
        return result;
    const std::string wanted = stripValue(value);
    for (const std::string& name : files) {
        // A null text means the file has no value for the tag; it then matches nothing, not even
        // an empty wanted value. Matches keep the order of the given list.
        const char* text = scanner.GetValue(name.c_str(), tag);
        if (text && stripValue(text) == wanted)
            result.push_back(name);
    }
    return result;
}

// Moves each subgroup out of the groups into one of its own; what remains are the files without an
// orientation. From {a,b,c} with the subgroups {a} and {b}, the passes give {b,c},{a} and then
// {c},{a},{b}, sorted to {a},{b},{c}.
void lumoDicomGrouper::refineByOrientation(GroupList& groups, const GroupList& subgroups)
{
    for (const FileList& subgroup : subgroups)
        groups = separateFiles(groups, subgroup);
    // Groups are ordered by their file names from here on, whatever order the earlier splits left.
    // Sorting also puts equal groups side by side, which unique needs.
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
}

lumoDicomGrouper::GroupList lumoDicomGrouper::separateFiles(const GroupList& groups,
                                                            const FileList& subgroup)
{
    const std::set<std::string> taken(subgroup.begin(), subgroup.end());
    std::set<FileList> seen;
    GroupList result;
    auto add = [&](FileList list) {
        if (seen.insert(list).second)
            result.push_back(std::move(list));
    };
    for (const FileList& group : groups) {
        FileList rest;
        for (const std::string& name : group)
            if (!taken.count(name))
                rest.push_back(name);
        if (rest.empty())
            continue;
        // Sorted, two lists of the same files compare equal in seen. It also makes the first file
        // by name the one that stands for the group in the table.
        std::sort(rest.begin(), rest.end());
        add(std::move(rest));
    }
    add(subgroup);
    return result;
}

std::string lumoDicomGrouper::stripValue(const std::string& value)
{
    return lumoDicomValues::stripTrailing(value);
}

// Free orderings.

namespace {

std::string strippedValue(const gdcm::DataSet& ds, const gdcm::Tag& tag)
{
    return lumoDicomValues::stripTrailing(lumoDicomValues::rawValue(ds, tag));
}

// An element that is present with an empty value counts as having none.
bool hasValue(const gdcm::DataSet& ds, const gdcm::Tag& tag)
{
    return lumoDicomValues::hasElement(ds, tag) && !lumoDicomValues::rawValue(ds, tag).empty();
}

} // namespace

// UIDs are compared as text, so "1.10" goes before "1.9". That brings equal UIDs together; it is
// no numeric order.
bool sortBySeriesInstanceUID(const gdcm::DataSet& first, const gdcm::DataSet& second)
{
    const gdcm::Tag uid(0x0020, 0x000e);
    return strippedValue(first, uid) < strippedValue(second, uid);
}

bool sortByStudyInstanceUID(const gdcm::DataSet& first, const gdcm::DataSet& second)
{
    const gdcm::Tag uid(0x0020, 0x000d);
    if (!hasValue(first, uid))
        return false;
    return strippedValue(first, uid) < strippedValue(second, uid);
}

bool sortByImagePosition(const gdcm::DataSet& first, const gdcm::DataSet& second)
{
    const gdcm::Tag positionTag(0x0020, 0x0032);
    if (lumoDicomValues::hasElement(first, positionTag)) {
        // An absent position leads on to the Slice Location below, while one that is present but
        // empty leaves the pair undecided.
        if (!hasValue(first, positionTag))
            return false;
        double a[3], b[3];
        if (lumoDicomValues::readDecimals(first, positionTag, a, 3) == 3 &&
            lumoDicomValues::readDecimals(second, positionTag, b, 3) == 3) {
            double d[3];
            for (int i = 0; i < 3; ++i)
                d[i] = std::fabs(static_cast<float>(b[i] - a[i]));
            const double eps = 1e-5;
            // The axis with the largest difference decides, if it leads both others by more than
            // eps. Positions (0,0,10) and (0,0,15) differ by (0,0,5), so z decides and 10 < 15
            // gives true. A difference of (3,3,0) has no leading axis, and the Slice Location
            // decides instead.
            for (int k = 0; k < 3; ++k) {
                const int i = (k + 1) % 3, j = (k + 2) % 3;
                if (d[k] - d[i] > eps && d[k] - d[j] > eps)
                    return a[k] < b[k];
            }
        }
    }
    const gdcm::Tag locationTag(0x0020, 0x1041);
    double la = 0.0, lb = 0.0;
    // False for both orders of a pair means that neither goes first.
    if (!lumoDicomValues::readNumber(first, locationTag, la) ||
        !lumoDicomValues::readNumber(second, locationTag, lb))
        return false;
    return la < lb;
}

bool sortByAcquisitionOrder(const gdcm::DataSet& first, const gdcm::DataSet& second)
{
    return lumoSliceGoesBefore(lumoSliceKeys::fromDataSet(first), lumoSliceKeys::fromDataSet(second));
}

std::string getFileModality(const gdcm::Reader& reader)
{
    return strippedValue(reader.GetFile().GetDataSet(), gdcm::Tag(0x0008, 0x0060));
}
