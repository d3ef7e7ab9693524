/*
 * Lists the DICOM series found in a folder and opens the one chosen. openDirectory() settles any
 * earlier work folder, then scanDirectory() fills m_groups, m_tableValues and m_seriesTexts, which
 * share their index with the table rows and with m_groupPaths. A lone series opens from where it
 * is; with several, createWorkSpace() first copies each into a sub-folder, and later openings
 * reuse m_groupPaths. m_hasWorkSpace tells whether m_workSpacePath and m_groupPaths are in use. A
 * folder is deleted only after pathsOverlap() has compared it with the source folder.
 */
#include "ui/QDialogGDCMPreProcessFiles.h"
#include "ui_QDialogGDCMPreProcessFiles.h"

#include "ui/QMainWindowLumo.h"
#include "ui/lumoDataManager.h"
#include "ui/lumoDialogs.h"
#include "utilities/lumoShownText.h"
#include "utilities/lumoTrace.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QSet>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Name of the folder made inside the one the user picks; the series sub-folders go into it.
const char* const kWorkSpaceName = "TempFolder";

// Scanned as the sixth tag, so fillTable() finds its value at row[5]. It shows in the row header's
// tooltip, not in a column.
const gdcm::Tag kSeriesTag(0x0020, 0x000E);

std::string toUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// Bytes that are not valid UTF-8 are replaced here, so converting back need not give the same
// name. Paths used to open or copy files therefore stay std::string, and this text is for display.
QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The path with links resolved as far as it exists; the part that does not
// exist yet is appended as it is.
QString resolvedPath(const QString& path)
{
    // Climbs from the full path to the nearest folder that exists, resolves that one and puts the
    // rest back. If /data/link leads to /srv, then /data/link/new/sub collects "new" and "sub" on
    // the way up and gives /srv/new/sub.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList rest;
    QString current = absolute;
    for (;;) {
        const QFileInfo info(current);
        if (info.exists()) {
            QString resolved = info.canonicalFilePath();
            if (!resolved.isEmpty()) {
                for (const QString& part : rest)
                    resolved = QDir::cleanPath(resolved + "/" + part);
                return resolved;
            }
        }
        const QString parent = info.path();
        // The root is its own parent, which ends the climb; the path is then returned cleaned but
        // unresolved.
        if (parent == current || parent.isEmpty())
            break;
        // Put in front because the climb meets the last part first, while the parts are appended
        // again from the top down.
        rest.prepend(info.fileName());
        current = parent;
    }
    return absolute;
}

// path lies strictly inside folder (both cleaned, absolute).
bool liesInside(const QString& path, const QString& folder)
{
    // The closing slash keeps /a/bc from counting as inside /a/b. The root already ends with one
    // and must not get a second.
    const QString prefix = folder.endsWith('/') ? folder : folder + '/';
    return path.startsWith(prefix) && path.size() > prefix.size();
}

// path is a direct child of folder, by its text alone.
bool isChildOf(const QString& path, const QString& folder)
{
    // Cleaning folds any ".." into the path first, so a name that climbs out of the folder fails
    // the liesInside() test. Links are not followed here.
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!liesInside(p, f))
        return false;
    // Skips the folder and its separator: /w/TempFolder/1_A leaves "1_A". A slash in what remains
    // means a deeper level, not a direct child.
    const QString rest = p.mid(f.endsWith('/') ? f.size() : f.size() + 1);
    return !rest.contains('/') && rest != "." && rest != "..";
}

// A name inside folder that is neither on disk nor taken: the name itself,
// or its stem followed by "_2", "_3", ... and its extension. Names are the
// file system's bytes, whatever their encoding.
std::string uniqueFileName(const std::string& folder, const std::string& name, std::set<std::string>& taken)
{
    std::string candidate = name;
    // The last dot starts the extension, unless it is the first character: "a.dcm" becomes
    // "a_2.dcm", while ".hidden" has no extension and becomes ".hidden_2".
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    struct stat st;
    // lstat() looks at a link itself, so a link whose target is gone still counts as an occupied
    // name.
    for (int n = 2; taken.count(candidate) || ::lstat((folder + "/" + candidate).c_str(), &st) == 0; ++n)
        candidate = stem + "_" + std::to_string(n) + extension;
    // Recorded at once, so that the next file of the same name in this series gets another number
    // whether or not this copy succeeds.
    taken.insert(candidate);
    return candidate;
}

// Copies source to a new file target (never over an existing one or a link).
bool copyFileBytes(const std::string& source, const std::string& target)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL makes the open fail when the name exists, even as a link, so whatever is at the
    // target stays untouched.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t r = ::read(in, buffer, sizeof buffer);
        // A read interrupted by a signal has moved no data and is simply repeated.
        if (r < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and counts as success; a negative result is a read error.
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        // write() may take fewer bytes than offered, so the rest of the block is sent again from
        // where it stopped.
        for (ssize_t done = 0; done < r;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(r - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    // Some file systems report a failed write only on closing, so this result counts too.
    if (::close(out) != 0)
        ok = false;
    // Reached only after this call has created the target, so the partial file removed is its own.
    if (!ok)
        ::unlink(target.c_str());
    return ok;
}

// The text cut to at most `bytes` bytes of UTF-8, on a character boundary.
QString cutToUtf8Bytes(const QString& text, int bytes)
{
    // used counts UTF-8 bytes while i counts UTF-16 units. With a limit of 5, "aé€" takes 1 + 2
    // bytes, and the 3 of "€" would make 6, so "aé" is returned.
    int used = 0;
    int i = 0;
    while (i < text.size()) {
        const uint c = text.at(i).unicode();
        int units = 1, length = 1;
        // A surrogate pair is one character of 4 bytes and is kept or dropped as a whole.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            units = 2;
            length = 4;
        } else if (c >= 0x800) {
            length = 3;
        } else if (c >= 0x80) {
            length = 2;
        }
        if (used + length > bytes)
            break;
        used += length;
        i += units;
    }
    return text.left(i);
}

QString listOf(const QStringList& lines)
{
    // Keeps a message box from growing with the number of failures: 12 lines show as 10 and "...
    // (2 more)".
    const int shown = 10;
    QString text = lines.mid(0, shown).join("\n");
    if (lines.size() > shown)
        text += QString("\n... (%1 more)").arg(lines.size() - shown);
    return text;
}

} // namespace

void addTagsToScanner(const std::vector<gdcm::Tag>& tags, gdcm::Scanner& scanner)
{
    for (const gdcm::Tag& tag : tags)
        scanner.AddTag(tag);
}

QDialogGDCMPreProcessFiles::QDialogGDCMPreProcessFiles(QWidget* parent)
    : QDialog(parent),
      m_ui(new Ui::QDialogGDCMPreProcessFiles),
      m_mainWindow(qobject_cast<QMainWindowLumo*>(parent)),
      m_grouper(new lumoDicomGrouper)
{
    m_ui->setupUi(this);
    // Both start hidden; showLeftOutFiles() brings the list back when a scan has something to
    // report.
    m_ui->m_pushButtonDeleteTempFiles->hide();
    m_ui->m_listLeftOut->hide();
    QTableWidget* table = m_ui->m_tableWidgetData;
    // Following the selection, and not just mouse clicks, makes a row reached with the keyboard
    // count as chosen.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QDialogGDCMPreProcessFiles::takeSelectedRow);
    // A double click on a cell or on a row header opens that row at once.
    connect(table, &QTableWidget::doubleClicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(table->verticalHeader(), &QHeaderView::sectionDoubleClicked, this, &QDialogGDCMPreProcessFiles::openRow);
    // The default loader; setLoadFunction() can replace it. The main window that asks the loader's
    // questions is looked up at the time of asking, not now.
    m_load = [](const std::string& path) {
        return lumoDataManager::getInstance()->loadVolume(path, [](const QString& title, const QString& text) {
            return QMainWindowLumo::askToOpenVolume(lumoMainWindowHolder::getInstance()->getMainWindow(), title, text);
        });
    };
    if (m_mainWindow)
        connect(m_mainWindow, &QMainWindowLumo::clossingApplication, this,
                &QDialogGDCMPreProcessFiles::askWhenClosing);
}

QDialogGDCMPreProcessFiles::~QDialogGDCMPreProcessFiles() = default;

void QDialogGDCMPreProcessFiles::setLoadFunction(LoadFunction load)
{
    // An empty function is accepted; openImage() then returns false without a message.
    m_load = std::move(load);
}

bool QDialogGDCMPreProcessFiles::isDirectory() const
{
    return m_grouper->isDirectory();
}

bool QDialogGDCMPreProcessFiles::isReadable() const
{
    return m_grouper->isReadable();
}

QString QDialogGDCMPreProcessFiles::joinPath(const QString& folder, const QString& name)
{
    return QDir::cleanPath(folder + "/" + name);
}

// Builds "row number_patient_modality" as a single folder name. Row 0 with "A^B C" and "CT" gives
// "1_AB-C_CT". The leading number keeps apart two series that share patient and modality.
QString QDialogGDCMPreProcessFiles::workSpaceFolderName(int row, const std::string& patientName,
                                                        const std::string& modality)
{
    // Slashes are replaced because they would split the name into several folders. Everything from
    // the first "[" on is dropped.
    auto clean = [](QString text) {
        text.replace('/', '_');
        text.replace('\\', '_');
        text.replace(':', '-');
        text.remove('^');
        text.replace(' ', '-');
        const int bracket = text.indexOf('[');
        if (bracket >= 0)
            text.truncate(bracket);
        return text.trimmed();
    };
    const QString number = QString::number(row + 1);
    // A folder name holds at most 255 bytes.
    const QString name =
        cutToUtf8Bytes(clean(number + "_" + fromUtf8(patientName) + "_") + clean(fromUtf8(modality)), 255).trimmed();
    // The bare row number stands in when the cleaned text cannot serve as a folder name.
    if (name.isEmpty() || name == "." || name == "..")
        return number;
    return name;
}

// Row 1 with the texts "3" and "Chest" is labelled "2: Series 3 Chest". The modality takes the
// description's place only when that is empty: "2: Series 3 CT". With nothing to show, the label
// is just "2".
QString QDialogGDCMPreProcessFiles::rowLabel(int row, const std::vector<std::string>& seriesTexts,
                                             const std::string& modality)
{
    auto shown = [](const std::string& text) { return lumoShownText(fromUtf8(text).trimmed()); };
    const QString number = seriesTexts.size() > 0 ? shown(seriesTexts[0]) : QString();
    const QString description = seriesTexts.size() > 1 ? shown(seriesTexts[1]) : QString();
    QStringList parts;
    if (!number.isEmpty())
        parts << QStringLiteral("Series ") + number;
    if (!description.isEmpty())
        parts << description;
    else if (!shown(modality).isEmpty())
        parts << shown(modality);
    const QString label = QString::number(row + 1);
    return parts.isEmpty() ? label : label + QStringLiteral(": ") + parts.join(' ');
}

bool QDialogGDCMPreProcessFiles::pathsOverlap(const QString& first, const QString& second)
{
    // An empty path, such as a folder not chosen yet, overlaps nothing.
    if (first.isEmpty() || second.isEmpty())
        return false;
    // Links are resolved first, so two spellings of one place compare equal. The test then runs
    // both ways, since deleting an outer folder also removes the inner one.
    const QString a = resolvedPath(first);
    const QString b = resolvedPath(second);
    return a == b || liesInside(a, b) || liesInside(b, a);
}

void QDialogGDCMPreProcessFiles::openDirectory(const QString& directory)
{
    // Asked before setDirectory(), because the question and removeWorkSpace() both need m_dirPath
    // to be the folder the copies came from.
    if (m_hasWorkSpace) {
        const QMessageBox::StandardButton answer = lumoDialogs::question(
            this, "Question", "Do you want to delete all files in current Tempory files (\"TempFiles\")?",
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton,
            QString("\"%1\" holds the copies made of the series of \"%2\". Yes deletes it with every copy in "
                    "it; No keeps it on disk, and it is not asked about again. Either way, opening a series of "
                    "a folder of several asks again where to copy them.")
                .arg(lumoShownText(m_workSpacePath), lumoShownText(m_dirPath)));
        // The user may be opening the work folder itself or a series folder in it; deleting it now
        // would remove the images about to be scanned.
        if (answer == QMessageBox::Yes && pathsOverlap(m_workSpacePath, directory)) {
            lumoDialogs::warning(this, "Alert",
                                 QString("The folder \"%1\" is not deleted: it holds or is part of the "
                                         "folder \"%2\" being opened.")
                                     .arg(lumoShownText(m_workSpacePath), lumoShownText(directory)));
        } else if (answer == QMessageBox::Yes) {
            removeWorkSpace();
        }
        // Deleted or kept on disk, it is no longer this dialog's work folder.
        m_hasWorkSpace = false;
        // These paths are indexed by the rows of the previous folder and would name the wrong
        // series for the new one.
        m_groupPaths.clear();
    }

    setDirectory(directory);
    // Nothing of the previous folder may be opened for this one.
    clearScan();
    fillTable();
    // A path that is not a folder is neither scanned nor shown; the table has already been emptied
    // above.
    if (m_grouper->isDirectory()) {
        scanDirectory();
        show();
    }
}

void QDialogGDCMPreProcessFiles::setDirectory(const QString& directory)
{
    // Kept in both places: isDirectory() and isReadable() ask the grouper, while the scan and the
    // overlap tests use m_dirPath.
    m_dirPath = directory;
    m_grouper->setDirectory(toUtf8(directory));
}

// Drops all results that share the row index together, so that no row is left pointing into
// another scan's data. The work folder and m_groupPaths are not touched; openDirectory() deals
// with those.
void QDialogGDCMPreProcessFiles::clearScan()
{
    m_tableValues.clear();
    m_groups.clear();
    m_seriesTexts.clear();
    m_readableFiles = 0;
    m_leftOut.clear();
    m_unread.clear();
    m_ui->m_listLeftOut->clear();
    m_ui->m_listLeftOut->hide();
    m_selectedRow = -1;
    m_ui->textEdit->clear();
    m_ui->m_tableWidgetData->clearSelection();
    m_ui->m_tableWidgetData->setRowCount(0);
}

void QDialogGDCMPreProcessFiles::scanDirectory()
{
    // Two series of one study (two reconstructions of one scan, say) agree
    // on the first five: the series keeps them apart.
    m_tags = {gdcm::Tag(0x0010, 0x0010), gdcm::Tag(0x0020, 0x000D), gdcm::Tag(0x0008, 0x0060),
              gdcm::Tag(0x0008, 0x0008), gdcm::Tag(0x0020, 0x0037), kSeriesTag};
    // The first five labels follow the order of m_tags. The sixth heads the file count, which
    // fillTable() takes from the size of each group, not from a tag.
    m_headerLabels = QStringList{"Patient's Name", "Study UID",         "Modality",
                                 "Image Type",     "Image Orientation", "Number Files"};
    clearScan();

    // Read in a child process: a file GDCM cannot read is left out.
    lumoDicomFolderScan scan = scanDicomFolder(toUtf8(QDir::cleanPath(m_dirPath)), m_tags);
    // groups, table and series run in parallel, one entry per row, and are taken over together.
    m_groups = std::move(scan.groups);
    m_tableValues = std::move(scan.table);
    m_seriesTexts = std::move(scan.series);
    m_readableFiles = scan.readableFiles;
    m_leftOut = std::move(scan.leftOut);
    m_unread = std::move(scan.unread);
    // Runs after the results are moved in, because it reads the group and the series texts
    // belonging to each table row.
    fillTable();
    showLeftOutFiles();
}

namespace {

// The words put in brackets after a file's name. Files that are not DICOM are listed in a sentence
// of their own, without a reason.
const char* unreadReasonText(lumoUnreadFile::Reason reason)
{
    switch (reason) {
    case lumoUnreadFile::NotDicom: return "not DICOM";
    case lumoUnreadFile::CutShort: return "cut short";
    case lumoUnreadFile::Malformed: return "malformed";
    case lumoUnreadFile::Oversized: return "image larger than its data or the limit";
    case lumoUnreadFile::NotReadable: return "unreadable";
    case lumoUnreadFile::StoppedReader: return "the reader crashed on it";
    case lumoUnreadFile::HungReader: return "the reader stopped answering on it";
    case lumoUnreadFile::Overinflated: return "inflates beyond the limit";
    }
    // Reached only for a value that is none of the enumerators.
    return "";
}

// Names shown of each kind of file left out.
const int kNamesShown = 10;

// "a.dcm, b/c.dcm and 3 more": at most kNamesShown names.
QString someNames(const QStringList& names)
{
    QString text = names.mid(0, kNamesShown).join(QStringLiteral(", "));
    if (names.size() > kNamesShown)
        text += QStringLiteral(" and %1 more").arg(names.size() - kNamesShown);
    return text;
}

// One sentence of the note on files left out: its opening and the names it
// goes on with (none for a sentence of its own).
struct LeftOutSentence
{
    QString opening;
    QStringList names;
};

// A tooltip of these lines that wraps, however long a line runs without a
// space: a long run may break after a "/" and every 40 characters.
QString wrappingToolTip(const QStringList& lines)
{
    const QChar breakOpportunity(0x200B); // zero-width space
    QStringList wrapped;
    for (const QString& line : lines) {
        QString text;
        // Counts characters since the last space or break. A run of 100 without a slash can break
        // after the 40th and the 80th.
        int run = 0;
        for (int i = 0; i < line.size(); ++i) {
            text += line[i];
            run = line[i].isSpace() ? 0 : run + 1;
            // A break after the first half of a surrogate pair would split the character, so it
            // waits for the second half.
            const bool inPair = line[i].isHighSurrogate();
            if (!inPair && i + 1 < line.size() && run > 0 && (line[i] == '/' || run >= 40)) {
                text += breakOpportunity;
                run = 0;
            }
        }
        // The <qt> wrapper makes the tooltip rich text, so a "<" or "&" in a file name has to be
        // escaped to show as itself. Escaping after the breaks are placed keeps them from landing
        // inside an entity.
        wrapped << text.toHtmlEscaped();
    }
    return QStringLiteral("<qt>") + wrapped.join(QStringLiteral("<br>")) + QStringLiteral("</qt>");
}

} // namespace

namespace {

// Collects the sentences that leftOutText() and leftOutLines() lay out in their own ways, so both
// report the same facts.
std::vector<LeftOutSentence> leftOutSentences(const QString& dirPath, const std::vector<lumoUnreadFile>& unread,
                                              size_t readableFiles,
                                              const std::vector<std::pair<gdcm::Tag, size_t>>& leftOut,
                                              const std::vector<gdcm::Tag>& tags, const QStringList& headerLabels)
{
    // File names below the folder, as the user chose it, written out where
    // they hold control characters.
    const QString folder = QDir::cleanPath(dirPath) + "/";
    // Under /d/s the file /d/s/b/c.dcm is shown as "b/c.dcm"; a path that does not start with the
    // folder is shown whole.
    auto shown = [&folder](const std::string& path) {
        const QString name = fromUtf8(path);
        return lumoShownText(name.startsWith(folder) ? name.mid(folder.size()) : name);
    };
    // Separated because a stray file that is not DICOM is worth less notice than an image that
    // failed to read.
    QStringList unreadDicom, notDicom;
    for (const lumoUnreadFile& file : unread) {
        if (file.reason == lumoUnreadFile::NotDicom)
            notDicom << shown(file.path);
        else
            unreadDicom << QStringLiteral("%1 (%2)").arg(shown(file.path), unreadReasonText(file.reason));
    }

    std::vector<LeftOutSentence> sentences;
    // Said only when no file failed as DICOM either. A folder of nothing but damaged images gets
    // the "could not be read" sentence instead.
    if (readableFiles == 0 && unreadDicom.isEmpty())
        sentences.push_back({QStringLiteral("The folder holds no DICOM image."), {}});
    QStringList lacks;
    size_t total = 0;
    for (const auto& count : leftOut) {
        const gdcm::Tag& tag = count.first;
        const auto known = std::find(tags.begin(), tags.end(), tag);
        // The position of a tag in tags is also its table column, which gives the name used in the
        // header; -1 means the tag was not scanned.
        const int column = known == tags.end() ? -1 : static_cast<int>(known - tags.begin());
        // Columns 0 to 4 show the first five tags; the series has no column.
        QString name;
        if (tag == kSeriesTag)
            name = QStringLiteral("Series Instance UID ");
        else if (column >= 0 && column < 5 && column < headerLabels.size())
            name = headerLabels[column] + " ";
        QString text = name + QString::asprintf("(%04X,%04X)", tag.GetGroup(), tag.GetElement());
        // Single counts are given only when several tags are involved; with one tag the total
        // already says it.
        if (leftOut.size() > 1)
            text += QStringLiteral(" (%1)").arg(count.second);
        lacks << text;
        total += count.second;
    }
    // Three files lacking (0020,0037) give "3 image files of this folder are in no row: they have
    // no Image Orientation (0020,0037)." If one more lacks the series, the total is 4 and each tag
    // carries its own count.
    if (total > 0)
        sentences.push_back({QStringLiteral("%1 image file%2 of this folder %3 in no row: %4 no %5.")
                                 .arg(total)
                                 .arg(total == 1 ? "" : "s")
                                 .arg(total == 1 ? "is" : "are")
                                 .arg(total == 1 ? "it has" : "they have")
                                 .arg(lacks.join(QStringLiteral(", "))),
                             {}});
    if (!unreadDicom.isEmpty())
        sentences.push_back({QStringLiteral("%1 file%2 of this folder could not be read:")
                                 .arg(unreadDicom.size())
                                 .arg(unreadDicom.size() == 1 ? "" : "s"),
                             unreadDicom});
    if (!notDicom.isEmpty())
        sentences.push_back({QStringLiteral("%1 file%2 of this folder %3 not DICOM:")
                                 .arg(notDicom.size())
                                 .arg(notDicom.size() == 1 ? "" : "s")
                                 .arg(notDicom.size() == 1 ? "is" : "are"),
                             notDicom});
    return sentences;
}

} // namespace

// The note as plain text, one sentence per line, with the names joined behind their opening.
QString QDialogGDCMPreProcessFiles::leftOutText() const
{
    QStringList lines;
    for (const LeftOutSentence& sentence :
         leftOutSentences(m_dirPath, m_unread, m_readableFiles, m_leftOut, m_tags, m_headerLabels))
        lines << (sentence.names.isEmpty() ? sentence.opening
                                           : sentence.opening + " " + someNames(sentence.names) + ".");
    return lines.join(QStringLiteral("\n"));
}

// The note as list lines. A file's line also carries its bare name for the tooltip; openings and
// the "more" line carry an empty one.
std::vector<QDialogGDCMPreProcessFiles::LeftOutLine> QDialogGDCMPreProcessFiles::leftOutLines() const
{
    std::vector<LeftOutLine> lines;
    for (const LeftOutSentence& sentence :
         leftOutSentences(m_dirPath, m_unread, m_readableFiles, m_leftOut, m_tags, m_headerLabels)) {
        lines.push_back({sentence.opening, QString()});
        // Twelve names give ten lines and then "... and 2 more".
        for (int i = 0; i < sentence.names.size() && i < kNamesShown; ++i)
            lines.push_back({QStringLiteral("    ") + sentence.names[i], sentence.names[i]});
        if (sentence.names.size() > kNamesShown)
            lines.push_back(
                {QStringLiteral("    ... and %1 more").arg(sentence.names.size() - kNamesShown), QString()});
    }
    return lines;
}

void QDialogGDCMPreProcessFiles::showLeftOutFiles()
{
    // A line per sentence and per file: a long name is cut in its middle to
    // the list's width (whole in its tooltip), and the list scrolls, so that
    // no name sizes the dialog.
    QListWidget* list = m_ui->m_listLeftOut;
    list->clear();
    const std::vector<LeftOutLine> lines = leftOutLines();
    for (const LeftOutLine& line : lines) {
        // Passing the list to the constructor appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(line.text, list);
        // Lines without a file name repeat their own text here, so a long sentence cut at the
        // list's edge can still be read whole.
        item->setToolTip(wrappingToolTip({line.name.isEmpty() ? line.text : line.name}));
    }
    constexpr int kLinesShown = 6;
    // Nine lines give a list six rows high that scrolls. With no lines there is no first row to
    // measure, so the height is left alone.
    const int shownLines = std::min(static_cast<int>(lines.size()), kLinesShown);
    if (shownLines > 0)
        list->setFixedHeight(shownLines * list->sizeHintForRow(0) + 2 * list->frameWidth());
    list->setVisible(!lines.empty());
}

// Rebuilds the whole table from the scan results. It can be called with no results, as
// openDirectory() does, and then leaves no rows.
void QDialogGDCMPreProcessFiles::fillTable()
{
    QTableWidget* table = m_ui->m_tableWidgetData;
    // clear() removes the items and headers but keeps the table's size, so the counts and labels
    // are set again after it.
    table->clear();
    table->setRowCount(static_cast<int>(m_tableValues.size()));
    table->setColumnCount(m_headerLabels.size());
    table->setHorizontalHeaderLabels(m_headerLabels);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);

    for (size_t i = 0; i < m_tableValues.size(); ++i) {
        const std::vector<std::string>& row = m_tableValues[i];
        const int row_i = static_cast<int>(i);
        // Columns 0 to 4 take the first five tags as they stand. The limits cover a row with fewer
        // values and a table without header labels.
        for (int j = 0; j < 5 && j < static_cast<int>(row.size()) && j < table->columnCount(); ++j)
            table->setItem(row_i, j, new QTableWidgetItem(lumoShownText(fromUtf8(row[j]))));
        // Relies on m_groups having an entry for every row of m_tableValues.
        if (table->columnCount() > 5)
            table->setItem(row_i, 5, new QTableWidgetItem(QString::number(m_groups[i].size())));
        const std::vector<std::string> none;
        // row[2] is the modality, the third tag scanned; rowLabel() uses it when the series has no
        // description.
        auto* header = new QTableWidgetItem(
            rowLabel(row_i, i < m_seriesTexts.size() ? m_seriesTexts[i] : none, row.size() > 2 ? row[2] : ""));
        // Two reconstructions of one scan can look alike in every column, so the series identifier
        // is offered in the tooltip.
        if (row.size() > 5 && !row[5].empty())
            header->setToolTip(
                wrappingToolTip({header->text(), "Series Instance UID " + lumoShownText(fromUtf8(row[5]))}));
        table->setVerticalHeaderItem(row_i, header);
    }
    // A long description is cut at the header's edge (whole in its tooltip):
    // the columns keep their room.
    table->verticalHeader()->setMaximumWidth(table->fontMetrics().averageCharWidth() * 32);
    // The study identifier in column 1 is long and is not fitted to its content; the stretched
    // last column takes the remaining width.
    if (table->columnCount() > 3) {
        table->resizeColumnToContents(0);
        table->resizeColumnToContents(2);
        table->resizeColumnToContents(3);
    }
}

// A click on a row that is already selected changes no selection, so the row is recorded here as
// well as in takeSelectedRow().
void QDialogGDCMPreProcessFiles::on_m_tableWidgetData_clicked(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    m_ui->m_tableWidgetData->selectRow(index.row());
    m_selectedRow = index.row();
    // The row counts from 0 here, while the row headers count from 1.
    m_ui->textEdit->setText(QString::number(m_selectedRow));
}

void QDialogGDCMPreProcessFiles::takeSelectedRow()
{
    const QModelIndexList rows = m_ui->m_tableWidgetData->selectionModel()->selectedRows();
    // No selected row gives -1, which on_m_pushButtonOpenImage_clicked() answers with a request to
    // choose one.
    m_selectedRow = rows.size() == 1 ? rows.front().row() : -1;
    if (m_selectedRow >= 0)
        m_ui->textEdit->setText(QString::number(m_selectedRow));
    else
        m_ui->textEdit->clear();
}

void QDialogGDCMPreProcessFiles::openRow(int row)
{
    if (row < 0 || row >= m_ui->m_tableWidgetData->rowCount())
        return;
    // Selecting the row runs takeSelectedRow() before this call returns, so m_selectedRow is
    // already right for the opening below. If the row was selected before, it is right already.
    m_ui->m_tableWidgetData->selectRow(row);
    on_m_pushButtonOpenImage_clicked();
}

void QDialogGDCMPreProcessFiles::on_m_pushButtonOpenImage_clicked()
{
    lumoTraceStep("open-image");
    // The selected row is checked against both lists, since the code below indexes m_groups and
    // trusts the row count.
    const int rows = static_cast<int>(m_tableValues.size());
    if (m_selectedRow < 0 || m_selectedRow >= rows ||
        m_selectedRow >= static_cast<int>(m_groups.size())) {
        lumoDialogs::message(nullptr, "Please select a row first!");
        return;
    }
    // The main window takes no further volume: nothing is copied or read.
    if (m_mainWindow && !m_mainWindow->canOpenVolume()) {
        lumoDialogs::warning(this, "Alert",
                             "The image was not opened: no further volume can be opened. "
                             "Close a volume first.");
        return;
    }

    // A single series needs no sorting out: nothing is copied, and no work folder is asked for.
    if (rows == 1) {
        const lumoDicomGrouper::FileList& group = m_groups[m_selectedRow];
        // A one-file series is opened by its file, which keeps the exact bytes of its name;
        // otherwise the loader is given the whole folder.
        setOpenPath(group.size() == 1 ? group.front() : toUtf8(m_dirPath));
        // The dialog stays up when the opening fails or is declined, so another row can be tried.
        if (openImage())
            hide();
        return;
    }

    // Only the first opening from a folder of several series comes through here. Later ones find
    // m_hasWorkSpace set and go straight to the copies.
    if (!m_hasWorkSpace) {
        const QMessageBox::StandardButton answer = lumoDialogs::question(
            this, tr("Information"),
            tr("There is more than one image in this directory!!!. It will be necessary to create a "
               "dir \"TempFiles\" to reorganize all images."),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel,
            QString("The folder holds %1 series. Yes asks for a folder in which to make \"%2\": each series "
                    "is copied into a sub-folder of its own there and the chosen one opens from its copy; the "
                    "others then open from theirs without a question until another folder is opened. Cancel "
                    "opens nothing.")
                .arg(rows)
                .arg(kWorkSpaceName));
        if (answer != QMessageBox::Yes) {
            qDebug("cancel");
            return;
        }
        if (!createWorkSpace() || !m_hasWorkSpace)
            return;
    }

    // m_groupPaths has one entry per table row, in row order, so the selected row indexes it
    // directly.
    if (m_selectedRow >= static_cast<int>(m_groupPaths.size()))
        return;
    setOpenPath(m_groupPaths[m_selectedRow]);
    if (openImage())
        hide();
}

// Sets both forms of the path together: the bytes for the loader, and the text that appears in
// messages.
void QDialogGDCMPreProcessFiles::setOpenPath(const std::string& path)
{
    m_openPath = path;
    m_imagePath = fromUtf8(path);
}

// Returns true only when the loader did. A missing path or loader and a refusal by the user give
// false silently; other failures are reported to the user first.
bool QDialogGDCMPreProcessFiles::openImage()
{
    if (m_openPath.empty() || !m_load)
        return false;
    QString failure;
    try {
        // The path as the scan found it: a name that is no UTF-8 keeps its
        // bytes (the text of m_imagePath is for the user).
        if (m_load(m_openPath))
            return true;
        // The loader returns false both for a refusal and for a volume it could not show, and this
        // call tells the two apart.
        if (lumoDataManager::getInstance()->loadCancelled())
            return false; // the user declined: nothing to report
        failure = "The volume could not be shown.";
    } catch (const std::exception& e) {
        // Exceptions stop here and become a message, so the slots that call this need only look at
        // the result.
        std::cerr << e.what() << std::endl;
        failure = lumoOpenFailureReason(e);
    } catch (...) {
        std::cerr << "QDialogGDCMPreProcessFiles::openImage -> Unknown error" << std::endl;
        failure = "Unknown error";
    }
    lumoDialogs::warning(
        this, "Alert",
        QString("The image \"%1\" could not be opened:\n%2").arg(lumoShownText(m_imagePath), lumoShownText(failure)));
    return false;
}

// Checks a proposed work folder, which need not exist yet, before anything is created or deleted
// there. A refusal is explained to the user and createWorkSpace() asks again.
bool QDialogGDCMPreProcessFiles::acceptWorkSpace(const QString& workSpace)
{
    const QFileInfo info(workSpace);
    QString problem;
    // Tested before exists() and isDir(), which look through a link at its target; a link to a
    // folder would pass as a plain folder.
    if (info.isSymLink())
        problem = QString("\"%1\" is a link.").arg(lumoShownText(workSpace));
    else if (info.exists() && !info.isDir())
        problem = QString("\"%1\" exists and is not a folder.").arg(lumoShownText(workSpace));
    else if (pathsOverlap(workSpace, m_dirPath))
        problem = QString("\"%1\" holds or is part of the folder \"%2\" being opened.")
                      .arg(lumoShownText(workSpace), lumoShownText(m_dirPath));
    if (problem.isEmpty())
        return true;
    lumoDialogs::warning(this, "Alert",
                         problem + "\nPlease choose another folder for the \"TempFiles\" directory.");
    return false;
}

bool QDialogGDCMPreProcessFiles::createWorkSpace()
{
    // Each "continue" asks for another place. The loop ends with true once all copies are made,
    // and with false when the user cancels or an operation on disk fails.
    for (;;) {
        const QString parent = lumoDialogs::getExistingDirectory(
            this, tr("Select a directory to create \"TempFiles\" directory."), QDir::currentPath(),
            QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        if (parent.isEmpty())
            return false;

        // Choosing /scratch gives /scratch/TempFolder. Only this inner folder is checked, emptied
        // and filled, never the chosen one itself.
        const QString workSpace = joinPath(parent, kWorkSpaceName);
        if (!acceptWorkSpace(workSpace))
            continue;

        if (QFileInfo(workSpace).exists()) {
            const QMessageBox::StandardButton answer = lumoDialogs::question(
                this, tr("Information"),
                tr("There is a directory with the name \"WorSpace\" in this path. \nYou want to delete "
                   "the files in this directory. \nIf you select \"Yes\" delete all previous files. \nIf "
                   "you select \"No\", you can choose another route to create your WorkSpace."),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel,
                QString("\"%1\" is there already (it may hold the copies of a folder opened before). Yes "
                        "deletes it with everything in it and copies the series of this folder into it anew; No "
                        "asks for another folder; Cancel opens nothing.")
                    .arg(lumoShownText(workSpace)));
            if (answer == QMessageBox::No)
                continue;
            if (answer != QMessageBox::Yes) {
                qDebug("cancel");
                return false;
            }
            // Old contents must be gone before copying, or files of an earlier series could be
            // read as part of a new one. An incomplete deletion therefore stops here.
            if (!QDir(workSpace).removeRecursively()) {
                lumoDialogs::warning(
                    this, "Alert",
                    QString("The folder \"%1\" could not be deleted completely.").arg(lumoShownText(workSpace)));
                return false;
            }
        }

        // The path is recorded before the copying, but m_hasWorkSpace is set only after it has
        // succeeded. A failed attempt is thus never offered for deletion or used for opening.
        m_workSpacePath = workSpace;
        if (!QDir().mkpath(workSpace)) {
            lumoDialogs::warning(this, "Alert",
                                 QString("The folder \"%1\" could not be created.").arg(lumoShownText(workSpace)));
            return false;
        }
        QStringList failures;
        if (!copyGroupsToWorkSpace(QDir(workSpace), failures)) {
            // Only this run's copies are in it: a partial work folder is not kept.
            QDir(workSpace).removeRecursively();
            // The failed run had already filled in paths, and their folders have just been
            // removed.
            m_groupPaths.clear();
            lumoDialogs::warning(this, "Alert",
                                 QString("The images could not be copied into \"%1\":\n%2")
                                     .arg(lumoShownText(workSpace), listOf(failures)));
            return false;
        }
        m_hasWorkSpace = true;
        return true;
    }
}

// Copies every series into a folder of its own and records where each row opens from. It goes on
// after a failure, so that the message can list all that went wrong; the caller discards
// everything if the list is not empty.
bool QDialogGDCMPreProcessFiles::copyGroupsToWorkSpace(const QDir& workSpace, QStringList& failures)
{
    m_groupPaths.clear();
    const QString root = workSpace.path();
    for (size_t i = 0; i < m_tableValues.size() && i < m_groups.size(); ++i) {
        const std::vector<std::string>& row = m_tableValues[i];
        const QString name = workSpaceFolderName(static_cast<int>(i), row.size() > 0 ? row[0] : "",
                                                 row.size() > 2 ? row[2] : "");
        const QString folder = joinPath(root, name);
        const lumoDicomGrouper::FileList& group = m_groups[i];
        // Added before the steps that can skip a series, which keeps the entries in line with the
        // rows. A one-file series is recorded by its source file, the others by their new folder.
        m_groupPaths.push_back(group.size() == 1 ? group.front() : toUtf8(folder));

        // The name was built from text in the images, so it is checked once more to be a direct
        // child of the work folder before anything is written.
        if (!isChildOf(folder, root)) {
            failures << QString("Folder name outside the work folder: %1").arg(lumoShownText(name));
            continue;
        }
        std::cout << folder.toUtf8().constData() << std::endl;
        if (!QDir().mkpath(folder)) {
            failures << QString("Could not create %1").arg(lumoShownText(folder));
            continue;
        }

        // Copied by their own bytes: a name that is not UTF-8 stays as it is.
        std::set<std::string> taken;
        const std::string rawFolder = toUtf8(folder);
        for (const std::string& file : group) {
            // The part after the last slash: /d/s/b/1.dcm gives "1.dcm". Without a slash, npos + 1
            // is 0 and the whole name is kept.
            const std::string base = file.substr(file.find_last_of('/') + 1);
            // A series may be spread over sub-folders that repeat file names, and its copies all
            // go into one folder. A second "1.dcm" becomes "1_2.dcm".
            const std::string name = uniqueFileName(rawFolder, base, taken);
            if (base.empty() || name == "." || name == ".." || !copyFileBytes(file, rawFolder + "/" + name))
                failures << QString("Could not copy %1").arg(lumoShownText(fromUtf8(file)));
        }
    }
    return failures.isEmpty();
}

void QDialogGDCMPreProcessFiles::removeWorkSpace()
{
    if (!m_hasWorkSpace)
        return;
    // The overlap is tested again at the time of deletion, because links may have changed since
    // the folder was accepted. The flag is cleared below in either case, so a folder left on disk
    // is not asked about again.
    if (pathsOverlap(m_workSpacePath, m_dirPath)) {
        std::cerr << "QDialogGDCMPreProcessFiles::removeWorkSpace -> Not deleted, it overlaps "
                  << toUtf8(m_dirPath) << std::endl;
    } else if (!QFileInfo(m_workSpacePath).isSymLink()) {
        // Not done when a link now stands at the recorded path, since the work folder was created
        // as a real one.
        QDir(m_workSpacePath).removeRecursively();
    }
    m_hasWorkSpace = false;
    m_groupPaths.clear();
}

void QDialogGDCMPreProcessFiles::askWhenClosing()
{
    if (!m_hasWorkSpace)
        return;
    const QMessageBox::StandardButton answer = lumoDialogs::question(
        this, "Question", "Do you want to save all files in current Tempory files (\"TempFiles\")?",
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton,
        QString("\"%1\" holds the copies made of the series of \"%2\". Yes keeps it on disk; No deletes it "
                "with every copy in it.")
            .arg(lumoShownText(m_workSpacePath), lumoShownText(m_dirPath)));
    // Any answer other than Yes deletes the copies.
    if (answer == QMessageBox::Yes) {
        qDebug("Exit/Close saving current Tempory files (\"TempFiles\")");
    } else {
        removeWorkSpace();
        qDebug("Exit/Close removing current Tempory files (\"TempFiles\")");
    }
}

// Only the choice is dropped. The scan and any work folder stay, so opening a series after the
// dialog is shown again needs no new copies.
void QDialogGDCMPreProcessFiles::on_m_pushButtonCancel_clicked()
{
    // Nothing is shown as chosen once it is forgotten.
    m_ui->m_tableWidgetData->clearSelection();
    m_selectedRow = -1;
    hide();
}

// Deletes whatever folder the user picks, which need not be the recorded work folder, hence the
// checks and the question before it.
void QDialogGDCMPreProcessFiles::on_m_pushButtonDeleteTempFiles_clicked()
{
    const QString folder = lumoDialogs::getExistingDirectory(
        this, tr("Select a directory to create \"TempFiles\" directory."), QDir::currentPath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty())
        return;

    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink()) {
        lumoDialogs::warning(this, "Alert",
                             QString("\"%1\" is not a folder; nothing is deleted.").arg(lumoShownText(folder)));
        return;
    }
    // Neither the folder being viewed, nor one that contains it, nor one inside it may go.
    if (pathsOverlap(folder, m_dirPath)) {
        lumoDialogs::warning(this, "Alert",
                             QString("The folder \"%1\" is not deleted: it holds or is part of the "
                                     "folder \"%2\" being opened.")
                                 .arg(lumoShownText(folder), lumoShownText(m_dirPath)));
        return;
    }
    const QMessageBox::StandardButton answer = lumoDialogs::question(
        this, "Question",
        QString("Do you want to delete the folder \"%1\" and all files in it?").arg(lumoShownText(folder)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    // The recorded work folder goes with it when it lies in the chosen one.
    const bool holdsWorkSpace =
        m_hasWorkSpace && (resolvedPath(folder) == resolvedPath(m_workSpacePath) ||
                           liesInside(resolvedPath(m_workSpacePath), resolvedPath(folder)));
    // holdsWorkSpace is worked out before this, because resolvedPath() can follow links only while
    // the folders still exist.
    if (!QDir(folder).removeRecursively())
        lumoDialogs::warning(this, "Alert",
                             QString("The folder \"%1\" could not be deleted completely.").arg(lumoShownText(folder)));
    // Forgotten even after an incomplete deletion, since some of the copies may be gone. The next
    // opening from a folder of several series then asks for a work folder again.
    if (holdsWorkSpace) {
        m_hasWorkSpace = false;
        m_groupPaths.clear();
    }
}
