#ifndef QDIALOGGDCMPREPROCESSFILES_H
#define QDIALOGGDCMPREPROCESSFILES_H

#include "model/lumoDicomGrouper.h"

#include <QDialog>
#include <QDir>
#include <QModelIndex>
#include <QString>
#include <QStringList>

#include <gdcmScanner.h>
#include <gdcmTag.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMainWindowLumo;

namespace Ui {
class QDialogGDCMPreProcessFiles;
}

// Scans a DICOM folder tree, lists one row per group of files that agree on
// patient, study, modality, image type, orientation and series, and hands
// the chosen group to the data manager. A folder of several groups is first
// copied, one sub-folder per group, into the work folder "TempFolder" under
// a parent folder that the user chooses.
class QDialogGDCMPreProcessFiles : public QDialog
{
    Q_OBJECT
public:
    // Reads one path: false when nothing was opened, std::exception on failure.
    typedef std::function<bool(const std::string& path)> LoadFunction;

    explicit QDialogGDCMPreProcessFiles(QWidget* parent);
    ~QDialogGDCMPreProcessFiles() override;

    // The whole flow of a new folder: gives up the current work folder,
    // scans the folder and shows the dialog when the folder exists.
    void openDirectory(const QString& directory);

    // Replaces the loading of the chosen path (default: the data manager).
    void setLoadFunction(LoadFunction load);

    QString getImagePath() const { return m_imagePath; }
    void setImagePath(const QString& path)
    {
        m_imagePath = path;
        m_openPath = path.toUtf8().toStdString();
    }
    QString getDirPath() const { return m_dirPath; }
    bool hasWorkSpace() const { return m_hasWorkSpace; }
    void setHasWorkSpace(bool value) { m_hasWorkSpace = value; }
    QString getWorkSpacePath() const { return m_workSpacePath; }
    int getSelectedRow() const { return m_selectedRow; }
    // Rows of the table: the texts of each group's first file, one per
    // grouping tag (the five shown in the columns, then its Series Instance
    // UID).
    const lumoDicomGrouper::TableRows& getTableValues() const { return m_tableValues; }
    // Groups of the last scan (empty after a scan that found nothing).
    const lumoDicomGrouper::GroupList& getGroups() const { return m_groups; }
    // What the last scan found outside the rows, a line each: how many image
    // files lack which grouping tag, or that the folder holds no DICOM image;
    // which files could not be read and why; which files are not DICOM.
    // Empty when every file is in a row.
    QString leftOutText() const;
    // The same as the list under the table shows it, a line each: a
    // sentence, or one file's name relative to the folder with its reason
    // (`name` holds the whole of it, for its tooltip; empty for a sentence).
    struct LeftOutLine
    {
        QString text;
        QString name;
    };
    std::vector<LeftOutLine> leftOutLines() const;
    // Per row, the path opened for it from the work folder.
    const std::vector<std::string>& getGroupPaths() const { return m_groupPaths; }
    bool isDirectory() const;
    bool isReadable() const;

    // Joins a folder and a name with "/" and cleans the result.
    static QString joinPath(const QString& folder, const QString& name);
    // Name of the work-folder sub-folder of a row (counted from 0): row + 1,
    // the patient's name and the modality, made safe as one folder name.
    static QString workSpaceFolderName(int row, const std::string& patientName,
                                       const std::string& modality);
    // Header of a row (counted from 0): its number, as in the sub-folder
    // names, and its series by number and description ("2: Series 3
    // Bone"); without a description, by number and modality ("1: Series 3
    // CT", "1: CT"). Control characters of the texts are written out.
    static QString rowLabel(int row, const std::vector<std::string>& seriesTexts, const std::string& modality);
    // True when one of the two paths equals the other or lies inside it
    // (links resolved as far as the paths exist).
    static bool pathsOverlap(const QString& first, const QString& second);

public slots:
    void askWhenClosing();
    void on_m_pushButtonOpenImage_clicked();
    void on_m_tableWidgetData_clicked(const QModelIndex& index);
    void on_m_pushButtonCancel_clicked();
    void on_m_pushButtonDeleteTempFiles_clicked();

private:
    // The row shown as selected, however it was chosen (a cell, its header,
    // the keyboard), is the row "Open Image" opens.
    void takeSelectedRow();
    // A double-click on a row: that row, then "Open Image".
    void openRow(int row);
    void setDirectory(const QString& directory);
    void clearScan();
    void scanDirectory();
    void fillTable();
    // The note under the table on files the rows leave out.
    void showLeftOutFiles();
    bool createWorkSpace();
    bool copyGroupsToWorkSpace(const QDir& workSpace, QStringList& failures);
    void removeWorkSpace();
    // The path opened next (its bytes as listed) and its text.
    void setOpenPath(const std::string& path);
    bool openImage();
    // The work folder may be used: it is neither the scanned folder nor
    // inside it nor around it, and it is no link. Tells the user otherwise.
    bool acceptWorkSpace(const QString& workSpace);

    std::unique_ptr<Ui::QDialogGDCMPreProcessFiles> m_ui;
    QMainWindowLumo* m_mainWindow = nullptr;
    QString m_dirPath;
    std::unique_ptr<lumoDicomGrouper> m_grouper;
    QString m_imagePath;
    std::string m_openPath;
    std::vector<gdcm::Tag> m_tags;
    QStringList m_headerLabels;
    lumoDicomGrouper::TableRows m_tableValues;
    lumoDicomGrouper::GroupList m_groups;
    // Per row, the Series Number and Series Description of its first file.
    lumoDicomGrouper::TableRows m_seriesTexts;
    // What the last scan found outside the table's rows.
    size_t m_readableFiles = 0;
    std::vector<std::pair<gdcm::Tag, size_t>> m_leftOut;
    std::vector<lumoUnreadFile> m_unread;
    int m_selectedRow = -1;
    std::vector<std::string> m_groupPaths;
    QString m_workSpacePath;
    bool m_hasWorkSpace = false;
    LoadFunction m_load;
};

// Adds each tag of the list to the scanner.
void addTagsToScanner(const std::vector<gdcm::Tag>& tags, gdcm::Scanner& scanner);

#endif
