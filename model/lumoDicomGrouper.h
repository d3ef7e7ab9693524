#ifndef LUMO_DICOM_GROUPER_H
#define LUMO_DICOM_GROUPER_H

#include <gdcmDataSet.h>
#include <gdcmReader.h>
#include <gdcmScanner.h>
#include <gdcmTag.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Sorts the files of a scanned DICOM folder into groups whose files agree on
// a list of tags. Every value comes from the scanner; nothing is read from
// disk while grouping. Values are compared whole, after their trailing NUL
// characters and blanks are stripped. Image Orientation (Patient) is special:
// a file without it stays in the grouping, in a group of its own.
class lumoDicomGrouper
{
public:
    typedef std::vector<std::string> FileList;
    typedef std::vector<FileList> GroupList;
    typedef std::vector<gdcm::Tag> TagList;
    typedef std::vector<std::vector<std::string>> TableRows;

    lumoDicomGrouper();

    void setDirectory(const std::string& directory);
    std::string getDirectory() const;
    // Existing directory; otherwise prints "No such directory: " + path.
    bool isDirectory() const;
    // The directory read as one DICOM file (kept for callers that pass a file).
    bool isReadable() const;
    // The file's media storage is an image storage.
    bool isImage(const std::string& path) const;

    // Replaces the groups with computeGroups of the arguments.
    void groupFiles(TagList tags, const gdcm::Scanner& scanner);
    // One row per group: the texts of its first file, one per tag, without
    // their trailing blanks and NUL characters ("-" for a missing
    // orientation). Throws std::out_of_range when a group is empty
    // or its first file lacks a text of another tag.
    TableRows getTableValues(TagList tags, const gdcm::Scanner& scanner) const;

    // The groups of the last grouping; a group lists file names exactly as the
    // scanner's file list holds them.
    const GroupList& getGroups() const { return m_groups; }

    void printGroups(std::ostream& os) const;
    static void printGroups(std::ostream& os, const GroupList& groups);

    // Grouping steps.
    static GroupList computeGroups(TagList tags, const gdcm::Scanner& scanner);
    static GroupList splitGroupsByTag(const gdcm::Tag& tag, const gdcm::Scanner& scanner,
                                      const GroupList& groups);
    static GroupList splitFilesByTag(const gdcm::Tag& tag, const gdcm::Scanner& scanner,
                                     const FileList& files);
    // The files of the list whose value for the tag equals value (null: none).
    static FileList getFilenamesFromTagToValue(const gdcm::Scanner& scanner, const FileList& files,
                                               const gdcm::Tag& tag, const char* value);
    static void refineByOrientation(GroupList& groups, const GroupList& subgroups);
    static GroupList separateFiles(const GroupList& groups, const FileList& subgroup);

    // Value without trailing NUL characters and blanks.
    static std::string stripValue(const std::string& value);

    static const gdcm::Tag orientationTag;

private:
    std::string m_directory;
    GroupList m_groups;
};

// A file of a scanned folder that is not read, and why.
struct lumoUnreadFile
{
    enum Reason : unsigned char {
        NotDicom = 0,      // no DICOM element structure
        CutShort = 1,      // a DICOM file cut short
        Malformed = 2,     // elements the DICOM library cannot parse safely
        Oversized = 3,     // states an image larger than its pixel data or the limit
        NotReadable = 4,   // the DICOM library's scanner cannot read it
        StoppedReader = 5, // the reading child crashed on it
        HungReader = 6,    // the reading child stopped answering on it
        Overinflated = 7   // deflated, its data set inflates beyond the limit
    };
    std::string path;
    Reason reason = NotDicom;
};

// What a folder scan finds: the groups and one table row per group.
struct lumoDicomFolderScan
{
    lumoDicomGrouper::GroupList groups;
    lumoDicomGrouper::TableRows table;
    // DICOM files the scanner could read.
    size_t readableFiles = 0;
    // Readable files in no group, counted by the first grouping tag (in the
    // tag list's order) they have no value for.
    std::vector<std::pair<gdcm::Tag, size_t>> leftOut;
    // Per group, what tells its series to a user: the Series Number and the
    // Series Description of its first file, without their padding ("" for
    // an element that is absent).
    lumoDicomGrouper::TableRows series;
    // The folder's files that are not read, in name order.
    std::vector<lumoUnreadFile> unread;
};

// Readable files of the scanner that are in no group, by the first tag of
// the list (the orientation excepted) they lack.
std::vector<std::pair<gdcm::Tag, size_t>> countLeftOutFiles(const lumoDicomGrouper::TagList& tags,
                                                            const gdcm::Scanner& scanner,
                                                            const lumoDicomGrouper::GroupList& groups);

// Lists the folder (listFolderFiles), scans the complete DICOM files for the
// tags and groups them. Files GDCM cannot read are left out; a failure gives
// an empty result (told on the standard error). Runs in a child process: a
// file that stops it is left out and the scan is run again. The files that
// stopped a child, and those refused for inflating beyond the limit, are
// read by no later child of the scan, nor by an import after it while they
// stay unchanged (importAcquisition).
lumoDicomFolderScan scanDicomFolder(const std::string& folder, const lumoDicomGrouper::TagList& tags);
// The same, in this process.
lumoDicomFolderScan scanDicomFolderInProcess(const std::string& folder, const lumoDicomGrouper::TagList& tags);

// Orderings of two data sets: true when the first goes before the second.
bool sortBySeriesInstanceUID(const gdcm::DataSet& first, const gdcm::DataSet& second);
bool sortByStudyInstanceUID(const gdcm::DataSet& first, const gdcm::DataSet& second);
bool sortByImagePosition(const gdcm::DataSet& first, const gdcm::DataSet& second);
// The slice order of a series; throws std::runtime_error when no key decides.
bool sortByAcquisitionOrder(const gdcm::DataSet& first, const gdcm::DataSet& second);
// Modality text of the read file; empty when absent or empty.
std::string getFileModality(const gdcm::Reader& reader);

#endif
