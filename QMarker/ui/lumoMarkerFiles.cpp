#include "QMarker/ui/lumoMarkerFiles.h"

#include "QMarker/ui/lumoMarkerText.h"
#include "renderer/lumoRenderHelpers.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

const char* const kMarkerFileNotOpen = "The file is not open.";
const char* const kMarkerFileEmpty = "The file is empty.";
const char* const kMarkerFileNotSaved = "The file was not saved.";
const char* const kMarkerFileNothing = "The file holds no record that could be read; nothing was loaded.";

namespace {

// Detailed problems listed in a message; the rest are counted.
constexpr int kListedProblems = 10;

// The colour of a marker without one of its own.
const glm::vec4 kDefaultMarkerColor(0.0f, 0.0f, 0.5f, 0.5f);

// The file's lines without their line feeds (and a carriage return before
// one); a final line feed starts no line.
lumoMarkerReadResult::Status readLines(const QString& path, std::vector<QByteArray>& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lumoMarkerReadResult::NotOpen;
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        return lumoMarkerReadResult::Empty;
    int start = 0;
    while (start < data.size()) {
        int end = data.indexOf('\n', start);
        const bool last = end < 0;
        if (last)
            end = data.size();
        int length = end - start;
        if (!last && length > 0 && data.at(end - 1) == '\r')
            --length;
        lines.push_back(data.mid(start, length));
        start = end + 1;
    }
    return lumoMarkerReadResult::Read;
}

lumoMarkerReadResult openLines(const QString& path, std::vector<QByteArray>& lines)
{
    lumoMarkerReadResult result;
    result.status = readLines(path, lines);
    return result;
}

bool writeLines(const QString& path, const QByteArray& text, QString* error)
{
    QSaveFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size() &&
                    file.commit();
    if (!ok && error)
        *error = QString::fromLatin1(kMarkerFileNotSaved) + QStringLiteral("\n") + path +
                 QStringLiteral("\n") + file.errorString();
    return ok;
}

QString lineNote(int line, const QString& what)
{
    return QStringLiteral("Line %1: %2").arg(line).arg(what);
}

} // namespace

QString lumoMarkerReadResult::message() const
{
    if (status == NotOpen)
        return QString::fromLatin1(kMarkerFileNotOpen);
    if (status == Empty)
        return QString::fromLatin1(kMarkerFileEmpty);
    if (problems.isEmpty() && !markers.isEmpty())
        return QString();
    QStringList text;
    if (markers.isEmpty())
        text << QString::fromLatin1(kMarkerFileNothing);
    for (int i = 0; i < problems.size() && i < kListedProblems; ++i)
        text << problems.at(i);
    if (problems.size() > kListedProblems)
        text << QStringLiteral("... and %1 more.").arg(problems.size() - kListedProblems);
    return text.join(QLatin1Char('\n'));
}

bool writeMarkerFile(const QString& path, const QList<lumoMarker>& markers, QString* error)
{
    QByteArray text;
    for (const lumoMarker& m : markers) {
        text += m.label.toUtf8();
        text += '\n';
        text += QByteArray::fromStdString(vec3Text(m.position));
        text += '\n';
        text += QByteArray::fromStdString(vec4Text(m.color));
        text += '\n';
    }
    return writeLines(path, text, error);
}

lumoMarkerReadResult readMarkerFile(const QString& path, int capacity)
{
    std::vector<QByteArray> lines;
    lumoMarkerReadResult result = openLines(path, lines);
    if (result.status != lumoMarkerReadResult::Read)
        return result;

    lumoMarker record;
    bool positionRead = false;
    int recordLine = 0;
    bool ended = false;
    std::size_t n = 0;
    for (; n < lines.size() && !ended; ++n) {
        const std::string line = lines[n].toStdString();
        const int number = static_cast<int>(n) + 1;
        switch (n % 3) {
        case 0:
            if (line.empty()) {
                ended = true;
                break;
            }
            record = lumoMarker();
            record.position = glm::vec3(0.0f);
            record.color = glm::vec4(0.0f);
            record.label = QString::fromUtf8(lines[n]);
            recordLine = number;
            break;
        case 1:
            positionRead = parseVec3(line, record.position);
            break;
        default: {
            const bool colorRead = parseVec4(line, record.color);
            if (!positionRead || !colorRead) {
                result.problems << lineNote(recordLine, QStringLiteral("the %1 of marker \"%2\" could not be read; "
                                                                       "the marker was skipped.")
                                                            .arg(positionRead ? QStringLiteral("colour")
                                                                              : QStringLiteral("position"))
                                                            .arg(record.label));
                break;
            }
            if (result.markers.size() >= capacity) {
                result.problems << QStringLiteral("The file holds more markers than a set can take; only the "
                                                  "first %1 were loaded.")
                                       .arg(capacity);
                return result;
            }
            result.markers << record;
        }
        }
    }
    if (!ended && n % 3 != 0)
        result.problems << lineNote(recordLine, QStringLiteral("the file ends inside the record of marker \"%1\"; "
                                                               "it was skipped.")
                                                    .arg(record.label));
    return result;
}

QString digitizerPointsPath(const QString& markerFile)
{
    return QFileInfo(markerFile).absolutePath() + QStringLiteral("/digpts.txt");
}

bool writeDigitizerPoints(const QString& markerFile, const QList<lumoMarker>& markers,
                          const lumoAcquisition* volume, QString* error)
{
    const QString path = digitizerPointsPath(markerFile);
    if (volume == nullptr) {
        if (error)
            *error = QString::fromLatin1(kMarkerFileNotSaved) + QStringLiteral("\n") + path;
        return false;
    }
    QByteArray text;
    for (const lumoMarker& m : markers) {
        text += m.label.toUtf8();
        text += ":\t";
        text += vec3ToText(vertexToPhysical(volume, m.position)).toUtf8();
        text += '\n';
    }
    return writeLines(path, text, error);
}

lumoMarkerReadResult readInputSettings(const QString& path, std::vector<std::string>& labels,
                                       std::vector<glm::vec4>& colors)
{
    std::vector<QByteArray> lines;
    lumoMarkerReadResult result = openLines(path, lines);
    if (result.status != lumoMarkerReadResult::Read)
        return result;
    labels.clear();
    colors.clear();
    std::string label;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string line = lines[n].toStdString();
        if (n % 2 == 0) {
            if (line.empty())
                break;
            label = line;
            continue;
        }
        glm::vec4 color(0.0f);
        if (!parseVec4(line, color)) {
            result.problems << lineNote(static_cast<int>(n) + 1,
                                        QStringLiteral("the colour of \"%1\" could not be read; the entry was skipped.")
                                            .arg(QString::fromStdString(label)));
            continue;
        }
        labels.push_back(label);
        colors.push_back(color);
        result.markers << lumoMarker{QString::fromStdString(label), glm::vec3(0.0f), color};
    }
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
    std::vector<QByteArray> lines;
    lumoMarkerReadResult result = openLines(path, lines);
    if (result.status != lumoMarkerReadResult::Read)
        return result;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string line = lines[n].toStdString();
        if (line.empty())
            break;
        const int number = static_cast<int>(n) + 1;
        glm::vec3 point(0.0f);
        if (!parseVec3(line, point)) {
            result.problems << lineNote(number, QStringLiteral("the point could not be read and was skipped."));
            continue;
        }
        if (result.markers.size() >= capacity) {
            result.problems << QStringLiteral("The file holds more points than a set can take; only the first %1 "
                                              "were loaded.")
                                   .arg(capacity);
            break;
        }
        result.markers << lumoMarker{QString::number(number), point, kDefaultMarkerColor};
    }
    return result;
}
