#ifndef LUMO_MARKER_FILES_H
#define LUMO_MARKER_FILES_H

// Marker files (label, vec3 position and vec4 colour lines per marker),
// "digpts.txt" (positions in millimetres), input-settings files (label and
// vec4 colour lines) and calibration point files (one vec3 line per point).
// Lines end with a line feed; a carriage return before it is dropped on
// reading. No dialogs here: the callers show the messages.

#include "QMarker/ui/lumoMarker.h"
#include "utilities/lumoTextFileReader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <glm/glm.hpp>

#include <string>
#include <vector>

class lumoAcquisition;

// A marker set holds at most this many labelled markers.
constexpr int kMaxMarkersPerSet = 32767;

// Bounds of the files read here: marker and input-settings files (a label
// line or a vector line each), and calibration point files (vec3 lines).
constexpr lumoTextLimits kMarkerFileLimits{64ull * 1024 * 1024, 16 * 1024};
constexpr lumoTextLimits kPointFileLimits{1024 * 1024, 1024};

// The messages of the readers and writers (all shown titled "Alert").
extern const char* const kMarkerFileNotOpen;   // "The file is not open."
extern const char* const kMarkerFileEmpty;     // "The file is empty."
extern const char* const kMarkerFileNotSaved;  // "The file was not saved."
extern const char* const kMarkerFileNothing;   // no record could be read

struct lumoMarkerReadResult
{
    // Refused: the file breaks a bound of its format, is no regular file or
    // could not be read to its end; refusal says which, and nothing is read.
    enum Status { Read, NotOpen, Empty, Refused };
    Status status = NotOpen;
    QString refusal;
    // The records read, in file order.
    QList<lumoMarker> markers;
    // What went wrong with single records (skipped) or the capacity: the
    // first kKeptProblems of them, and how many there were in all.
    static constexpr int kKeptProblems = 10;
    QStringList problems;
    int problemCount = 0;
    void addProblem(const QString& problem);
    // Set when the reading stopped at the capacity: the file holds more
    // records than were read, and this says so for a caller that keeps them.
    QString capacityNote;
    // The message to show: null when the file was read without a problem.
    QString message() const;
};

// Writes the markers to path (replaced only once the whole file is written).
// False, with error set, when the file cannot be written.
bool writeMarkerFile(const QString& path, const QList<lumoMarker>& markers, QString* error = nullptr);
// Labels are written as markerLabelText gives them; one left empty is
// written as its 1-based place so that it cannot end the reading.
// Reads a marker file. An empty label line ends the reading; a label line
// of nothing but NUL and CR reads as the record's number; a record whose
// position or colour does not parse is skipped and reported; a label longer
// than kMaxMarkerLabelLength is cut and reported; reading stops at capacity
// with a report.
lumoMarkerReadResult readMarkerFile(const QString& path, int capacity = kMaxMarkersPerSet);

// "digpts.txt" in the absolute folder of markerFile.
QString digitizerPointsPath(const QString& markerFile);
// True when markerFile is that point list itself (by name or through a
// link): saving markers there would have the list replace them.
bool isDigitizerPointsFile(const QString& markerFile);
// Writes "label:\tx y z" per marker, positions in millimetres of volume.
bool writeDigitizerPoints(const QString& markerFile, const QList<lumoMarker>& markers,
                          const lumoAcquisition* volume, QString* error = nullptr);

// Reads label and colour pairs; the labels are the lines' UTF-8 bytes.
// A pair whose colour does not parse is skipped and reported; reading stops
// after kMaxMarkersPerSet pairs with a report. Unless the file was Read the
// lists are left as they were; otherwise they are replaced.
lumoMarkerReadResult readInputSettings(const QString& path, std::vector<std::string>& labels,
                                       std::vector<glm::vec4>& colors);

// Calibration points picked on the volume: one vec3 line per point.
bool writePointFile(const QString& path, const std::vector<glm::vec3>& points, QString* error = nullptr);
// Reads them up to the first empty line; each point is labelled with its
// line number ("1", "2", ...), the default colour of the markers.
lumoMarkerReadResult readPointFile(const QString& path, int capacity = kMaxMarkersPerSet);

#endif
