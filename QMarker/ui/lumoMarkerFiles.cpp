/*
 * Reads and writes the line-based text files of the markers, input settings and calibration
 * points. The three readers pass a per-line callback to readLines, which runs it under size limits
 * and turns the reader's outcome into a status. The callbacks collect into local lists, and these
 * reach the result only after the whole read has succeeded. Faults in single records go through
 * addProblem, and message() later joins them into one text. The three writers build their text in
 * memory and leave the replacement of the file to writeLines.
 */
#include "QMarker/ui/lumoMarkerFiles.h"

#include "QMarker/ui/lumoMarkerText.h"
#include "renderer/lumoRenderHelpers.h"
#include "utilities/lumoAtomicFile.h"
#include "utilities/lumoTextFileReader.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

// The extern declarations in the header give these four external linkage; a const pointer at
// namespace scope would otherwise be visible in this file only.
const char* const kMarkerFileNotOpen = "The file is not open.";
const char* const kMarkerFileEmpty = "The file is empty.";
const char* const kMarkerFileNotSaved = "The file was not saved.";
const char* const kMarkerFileNothing = "The file holds no record that could be read; nothing was loaded.";

namespace {

// The colour of a marker without one of its own.
const glm::vec4 kDefaultMarkerColor(0.0f, 0.0f, 0.5f, 0.5f);

// Reads path line by line within limits, calling visit(line, number) until
// it returns false. Returns the status; a file that breaks a bound, is no
// regular file or fails while it is read is Refused, with the reader's
// reason in result.refusal. lines gets the number of the last line visited.
template <class Visit>
lumoMarkerReadResult::Status readLines(const QString& path, const lumoTextLimits& limits,
                                       lumoMarkerReadResult& result, int& lines, Visit visit)
{
    lines = 0;
    std::string reason;
    const lumoTextFileReader::Status status =
        lumoReadTextLines(QFile::encodeName(path).toStdString(), limits,
                          [&](const std::string& line, int number) {
                              // Stored before visit runs, so the line at which visit stops the
                              // reading is counted too.
                              lines = number;
                              return visit(line, number);
                          },
                          &reason);
    switch (status) {
    case lumoTextFileReader::Ok:
        return lumoMarkerReadResult::Read;
    case lumoTextFileReader::NotOpen:
        return lumoMarkerReadResult::NotOpen;
    case lumoTextFileReader::Empty:
        return lumoMarkerReadResult::Empty;
    // All other outcomes of the reader end here, and only here is its reason passed on.
    default:
        result.refusal = QString::fromStdString(reason);
        return lumoMarkerReadResult::Refused;
    }
}

// A label line's text: all of its bytes decoded (NUL included), then
// cleaned and cut to the length limit; cut tells whether it was.
QString labelFromLine(const std::string& line, bool& cut)
{
    const QString clean = markerLabelClean(QString::fromUtf8(line.data(), static_cast<int>(line.size())));
    const QString label = markerLabelText(clean);
    // The comparison is with the cleaned text, so that removed characters do not count as a cut:
    // 64 characters and a NUL give 64 against 64. With a surrogate pair across units 64 and 65, 63
    // units are kept of 65 and cut is true.
    cut = label.size() < clean.size();
    return label;
}

QString labelCutNote()
{
    // The single arg call fills both places of %1, so the limit of 64 appears twice in the
    // sentence.
    return QStringLiteral("it is longer than %1 characters and was cut to its first %1.").arg(kMaxMarkerLabelLength);
}

// The whole text goes to a temporary file beside path, renamed over it once
// complete: a failure leaves the old file as it was.
bool writeLines(const QString& path, const QByteArray& text, QString* error)
{
    // Used only after a failure; on success error is left as the caller passed it.
    std::string reason;
    const bool ok = lumoWriteFileAtomically(QFile::encodeName(path).toStdString(),
                                            std::string(text.constData(), static_cast<std::size_t>(text.size())),
                                            &reason);
    if (!ok && error)
        *error = QString::fromLatin1(kMarkerFileNotSaved) + QStringLiteral("\n") + path + QStringLiteral("\n") +
                 QString::fromLocal8Bit(reason.c_str());
    return ok;
}

QString lineNote(int line, const QString& what)
{
    // The text goes in last because it may quote a label from the file: a "%1" inside it would be
    // taken for a place to fill by a later arg call.
    return QStringLiteral("Line %1: %2").arg(line).arg(what);
}

} // namespace

void lumoMarkerReadResult::addProblem(const QString& problem)
{
    // Counting goes on after the list is full: of 12 problems 10 are kept, and message() adds "...
    // and 2 more."
    if (problems.size() < kKeptProblems)
        problems << problem;
    ++problemCount;
}

QString lumoMarkerReadResult::message() const
{
    if (status == NotOpen)
        return QString::fromLatin1(kMarkerFileNotOpen);
    if (status == Empty)
        return QString::fromLatin1(kMarkerFileEmpty);
    if (status == Refused)
        return refusal + QStringLiteral(" Nothing was loaded.");
    // A file that was read but gave no marker is not silent, even without a problem: an empty
    // first line leads to the "no record" text below.
    if (problemCount == 0 && capacityNote.isEmpty() && !markers.isEmpty())
        return QString();
    QStringList text;
    if (markers.isEmpty())
        text << QString::fromLatin1(kMarkerFileNothing);
    text << problems;
    if (problemCount > problems.size())
        text << QStringLiteral("... and %1 more.").arg(problemCount - problems.size());
    if (!capacityNote.isEmpty())
        text << capacityNote;
    return text.join(QLatin1Char('\n'));
}

bool writeMarkerFile(const QString& path, const QList<lumoMarker>& markers, QString* error)
{
    QByteArray text;
    int place = 0;
    for (const lumoMarker& m : markers) {
        const QString label = markerLabelText(m.label);
        text += label.isEmpty() ? QByteArray::number(place + 1) : label.toUtf8();
        text += '\n';
        ++place;
        text += QByteArray::fromStdString(vec3Text(m.position));
        text += '\n';
        text += QByteArray::fromStdString(vec4Text(m.color));
        text += '\n';
    }
    return writeLines(path, text, error);
}

lumoMarkerReadResult readMarkerFile(const QString& path, int capacity)
{
    lumoMarkerReadResult result;
    QList<lumoMarker> markers;
    lumoMarker record;
    // Carries the verdict on the position line over to the colour line, where the record is
    // accepted or skipped as a whole.
    bool positionRead = false;
    int recordLine = 0;
    bool stopped = false;
    int lines = 0;
    result.status = readLines(path, kMarkerFileLimits, result, lines, [&](const std::string& line, int number) {
        switch ((number - 1) % 3) {
        case 0: {
            if (line.empty()) {
                stopped = true;
                return false;
            }
            record = lumoMarker();
            record.position = glm::vec3(0.0f);
            record.color = glm::vec4(0.0f);
            bool cut = false;
            record.label = labelFromLine(line, cut);
            if (record.label.isEmpty())
                record.label = QString::number((number - 1) / 3 + 1);
            if (cut)
                result.addProblem(lineNote(number, QStringLiteral("the label of marker \"%1\" ").arg(record.label) +
                                                       labelCutNote()));
            // Kept because the later faults of a record are found on other lines but reported at
            // its label line.
            recordLine = number;
            return true;
        }
        case 1:
            // Returns true even when the parse fails, so that the colour line is still read as
            // part of this record.
            positionRead = parseVec3(line, record.position);
            return true;
        default: {
            const bool colorRead = parseVec4(line, record.color);
            if (!positionRead || !colorRead) {
                // When both vectors are bad, the position is the one named.
                result.addProblem(lineNote(recordLine, QStringLiteral("the %1 of marker \"%2\" could not be read; "
                                                                      "the marker was skipped.")
                                                           .arg(positionRead ? QStringLiteral("colour")
                                                                             : QStringLiteral("position"))
                                                           .arg(record.label)));
                return true;
            }
            // Checked only for a complete, readable record, so a file with exactly capacity good
            // records gets no note, and broken records after them are still reported as problems.
            if (markers.size() >= capacity) {
                result.capacityNote = QStringLiteral("The file holds more markers than a set can take; only the "
                                                     "first %1 were loaded.")
                                          .arg(capacity);
                stopped = true;
                return false;
            }
            markers << record;
            return true;
        }
        }
    });
    // A read can fail after some records were visited. Their notes are dropped, since nothing is
    // loaded and the message is then about the status alone.
    if (result.status != lumoMarkerReadResult::Read) {
        result.problems.clear();
        result.problemCount = 0;
        result.capacityNote.clear();
        return result;
    }
    result.markers = markers;
    if (!stopped && lines % 3 != 0)
        result.addProblem(lineNote(recordLine, QStringLiteral("the file ends inside the record of marker \"%1\"; "
                                                              "it was skipped.")
                                                   .arg(record.label)));
    return result;
}

QString digitizerPointsPath(const QString& markerFile)
{
    // A relative name is resolved against the current directory; "/data/a.txt" gives
    // "/data/digpts.txt".
    return QFileInfo(markerFile).absolutePath() + QStringLiteral("/digpts.txt");
}

bool isDigitizerPointsFile(const QString& markerFile)
{
    const QFileInfo chosen(markerFile);
    const QFileInfo points(digitizerPointsPath(markerFile));
    // Comparing the names first also works when neither file exists yet.
    if (chosen.absoluteFilePath() == points.absoluteFilePath())
        return true;
    // A link to the point list, or the point list a link to the chosen file.
    const QString a = chosen.canonicalFilePath();
    // The canonical path is empty for a file that does not exist, so without the first test two
    // missing files would count as the same one.
    return !a.isEmpty() && a == points.canonicalFilePath();
}

bool writeDigitizerPoints(const QString& markerFile, const QList<lumoMarker>& markers,
                          const lumoAcquisition* volume, QString* error)
{
    const QString path = digitizerPointsPath(markerFile);
    // Positions cannot be turned into millimetres without a volume. Returning before anything is
    // written keeps an existing point list.
    if (volume == nullptr) {
        if (error)
            *error = QString::fromLatin1(kMarkerFileNotSaved) + QStringLiteral("\n") + path;
        return false;
    }
    QByteArray text;
    for (const lumoMarker& m : markers) {
        // An empty label stays empty here, unlike in writeMarkerFile: the colon still marks where
        // it ends.
        text += markerLabelText(m.label).toUtf8();
        text += ":\t";
        text += vec3ToText(vertexToPhysical(volume, m.position)).toUtf8();
        text += '\n';
    }
    return writeLines(path, text, error);
}

lumoMarkerReadResult readInputSettings(const QString& path, std::vector<std::string>& labels,
                                       std::vector<glm::vec4>& colors)
{
    lumoMarkerReadResult result;
    // Filled in place of the caller's lists, which are swapped in at the end, so that a failed
    // read leaves those untouched.
    std::vector<std::string> readLabels;
    std::vector<glm::vec4> readColors;
    QList<lumoMarker> entries;
    QString label;
    int lines = 0;
    result.status = readLines(path, kMarkerFileLimits, result, lines, [&](const std::string& line, int number) {
        if (number % 2 == 1) {
            if (line.empty())
                return false;
            bool cut = false;
            label = labelFromLine(line, cut);
            if (label.isEmpty())
                label = QString::number(number / 2 + 1);
            if (cut)
                result.addProblem(lineNote(number, QStringLiteral("the label \"%1\" ").arg(label) + labelCutNote()));
            return true;
        }
        glm::vec4 color(0.0f);
        // A skipped pair leaves no gap: if the second pair is bad, the third becomes the second
        // entry and serves the marker at that place.
        if (!parseVec4(line, color)) {
            result.addProblem(lineNote(number, QStringLiteral("the colour of \"%1\" could not be read; the entry "
                                                              "was skipped.")
                                                   .arg(label)));
            return true;
        }
        // The n-th entry serves the marker added to a set of n markers.
        if (entries.size() >= kMaxMarkersPerSet) {
            result.capacityNote = QStringLiteral("The file holds more entries than a set has markers; only the first "
                                                 "%1 were read.")
                                      .arg(kMaxMarkersPerSet);
            return false;
        }
        // The three lists grow together, so one index means the same pair in each.
        readLabels.push_back(label.toStdString());
        readColors.push_back(color);
        entries << lumoMarker{label, glm::vec3(0.0f), color};
        return true;
    });
    if (result.status != lumoMarkerReadResult::Read) {
        result.problems.clear();
        result.problemCount = 0;
        result.capacityNote.clear();
        return result;
    }
    // Reached only with status Read; the caller's former entries are replaced, not appended to,
    // even if no pair was read.
    labels.swap(readLabels);
    colors.swap(readColors);
    result.markers = entries;
    return result;
}

bool writePointFile(const QString& path, const std::vector<glm::vec3>& points, QString* error)
{
    QByteArray text;
    for (const glm::vec3& p : points) {
        text += QByteArray::fromStdString(vec3Text(p));
        text += '\n';
    }
    return writeLines(path, text, error);
}

lumoMarkerReadResult readPointFile(const QString& path, int capacity)
{
    lumoMarkerReadResult result;
    QList<lumoMarker> points;
    int lines = 0;
    result.status = readLines(path, kPointFileLimits, result, lines, [&](const std::string& line, int number) {
        if (line.empty())
            return false;
        glm::vec3 point(0.0f);
        if (!parseVec3(line, point)) {
            result.addProblem(lineNote(number, QStringLiteral("the point could not be read and was skipped.")));
            return true;
        }
        // Tested after the parse, so only one more readable point sets the note; unreadable lines
        // past the capacity do not.
        if (points.size() >= capacity) {
            result.capacityNote = QStringLiteral("The file holds more points than a set can take; only the first %1 "
                                                 "were loaded.")
                                      .arg(capacity);
            return false;
        }
        points << lumoMarker{QString::number(number), point, kDefaultMarkerColor};
        return true;
    });
    if (result.status != lumoMarkerReadResult::Read) {
        result.problems.clear();
        result.problemCount = 0;
        result.capacityNote.clear();
        return result;
    }
    result.markers = points;
    return result;
}
