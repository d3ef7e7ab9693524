#ifndef LUMODATAMANAGER_H
#define LUMODATAMANAGER_H

#include <QList>
#include <QString>

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <vector>

class QMainWindowLumo;
class lumoAbstractRender;
class lumoAcquisition;
class lumoAcquisitionAbstract;
class lumoDiffAcquisition;
class lumoTransferFunctionTable;
class RegistrationListener;
struct RegistrationOptions;

// Everything one loaded volume brings in: the volume record, the renderers
// that draw it (3D, sagittal, coronal, axial) and the transfer-function table
// handed to them. A registration dataset has renderers only.
class lumoDataSet
{
public:
    lumoDataSet() = default;
    // Releases what the record owns (the manager keeps its records to the
    // end of the process; this serves records that never reach it).
    ~lumoDataSet();
    lumoDataSet(const lumoDataSet&) = delete;
    lumoDataSet& operator=(const lumoDataSet&) = delete;

    lumoAcquisitionAbstract* getAcquisition() const { return m_acquisition; }
    void setAcquisition(lumoAcquisitionAbstract* acquisition) { m_acquisition = acquisition; }

    const QList<lumoAbstractRender*>& getRenderers() const { return m_renderers; }
    QList<lumoAbstractRender*>& getRenderers() { return m_renderers; }
    void addRenderer(lumoAbstractRender* renderer) { m_renderers.append(renderer); }

    lumoTransferFunctionTable* getTransferFunction() const { return m_transferFunction; }
    void setTransferFunction(lumoTransferFunctionTable* table) { m_transferFunction = table; }

    // The table built for the record (umax + 1 entries).
    unsigned short* getEqualizationTable() const { return m_equalizationTable; }
    void setEqualizationTable(unsigned short* table) { m_equalizationTable = table; }

private:
    lumoAcquisitionAbstract* m_acquisition = nullptr;
    QList<lumoAbstractRender*> m_renderers;
    lumoTransferFunctionTable* m_transferFunction = nullptr;
    unsigned short* m_equalizationTable = nullptr;
};

// Owner of every loaded dataset, in load order: dataset i is shown in the
// main window's tab i. Made on first use, never destroyed.
class lumoDataManager
{
public:
    static lumoDataManager* getInstance();

    // Reads the DICOM file or folder into a new dataset and hands its
    // renderers to the main window, which adds a tab for them. Throws
    // std::runtime_error (the reader's, one naming what the volume lacks, or
    // one telling why the graphics driver cannot hold its texture); nothing
    // is kept then. False, nothing read or kept, while the main
    // window takes no further volume, and for an acquisition type that has
    // no views. A volume the views would not show truly - a folder whose
    // slice positions are not evenly spaced, or whose slices are tilted
    // against their stacking (a sheared grid) - is opened only when `ask`,
    // given a title and the text that says why, agrees; false when it does
    // not or is empty. Memory that cannot be had for the volume ends with a
    // std::runtime_error that says how much it needs.
    using VolumeQuestion = std::function<bool(const QString& title, const QString& text)>;
    bool loadVolume(const std::string& path, const VolumeQuestion& ask = VolumeQuestion());
    // The last loadVolume ended because the user declined to open the volume.
    bool loadCancelled() const { return m_loadCancelled; }

    // Replaces the table of dataset `index` (ownership passes here) and
    // registers it for upload. Ignored (the table is freed) for an index
    // outside the list or a registration dataset.
    void setTransferFunction(int index, lumoTransferFunctionTable* table);

    // The registration set of two scalar volume datasets (renderers of kinds
    // 5, 7, 6, 8, each given both volumes; the 3D one also the listener and
    // the options), appended and handed to the main window. Null, nothing
    // made, unless both indexes name distinct scalar volumes.
    void createRegistrationWindows(int reference, int floating);
    lumoDataSet* createRegistrationRenderers(int reference, int floating, RegistrationListener* listener,
                                             RegistrationOptions* options);
    // The scalar volume (types 1 to 4) of dataset `index`, else null.
    lumoAcquisition* getScalarAcquisition(int index) const;

    int getDataSetCount() const { return static_cast<int>(m_dataSets.size()); }
    // Takes dataset `index` (or the given one) out of the list, so that the
    // later ones move up with their tabs; the record itself lives on to the
    // end of the process, as its renderers may still be drawn. False when
    // there is no such dataset.
    bool removeDataSet(int index);
    bool removeDataSet(const lumoDataSet* dataSet);
    // Null for an index outside the list.
    lumoDataSet* getDataSet(int index) const;

    // Steps of a load, usable on their own. Each throws std::runtime_error
    // for a record it cannot show; nothing is registered or kept then.
    lumoDataSet* createRenderers(lumoAcquisition* acquisition);
    lumoDataSet* createDiffusionRenderers(lumoDiffAcquisition* acquisition);
    void registerTextures(lumoDataSet* dataSet);
    void registerDiffusionTextures(lumoDataSet* dataSet);
    // New array of the volume's samples mapped through `table`, x fastest.
    // 8-bit volumes are read byte by byte.
    unsigned short* applyEqualization(lumoAcquisition* acquisition, const unsigned short* table);

    // The default table: 256 entries, entry i = floor(255 i / 256).
    static lumoTransferFunctionTable* createDefaultTransferFunction(unsigned short bitsAllocated);

private:
    lumoDataManager() = default;
    lumoDataManager(const lumoDataManager&) = delete;
    lumoDataManager& operator=(const lumoDataManager&) = delete;

    void appendAndShow(lumoDataSet* dataSet);
    // Uploads the volume's texture now, in the main window's shared context,
    // so that a volume the driver cannot hold is refused before it gets a
    // tab. Why it failed; empty when it did not, or when there is no window.
    std::string uploadVolumeTexture(short volumeId);

    std::vector<lumoDataSet*> m_dataSets;
    std::vector<lumoDataSet*> m_removedDataSets;
    bool m_loadCancelled = false;
};

// Process-wide cell through which the data manager reaches the main window.
class lumoMainWindowHolder
{
public:
    static lumoMainWindowHolder* getInstance();
    void setMainWindow(QMainWindowLumo* window);
    QMainWindowLumo* getMainWindow() const;
    // Hands a copy of the list to QMainWindowLumo::addVolumeTab; nothing
    // happens while no main window is set.
    void addRenderers(const QList<lumoAbstractRender*>& renderers);

private:
    QMainWindowLumo* m_mainWindow = nullptr;
};

// Equalisation table of a volume as stored: 8-bit samples are read as bytes,
// others as 16-bit words; the table covers umax and every stored sample
// (at most 65536 entries). `entries` receives the count. Throws
// std::runtime_error when the buffer is shorter than the dimensions claim.
unsigned short* lumoBuildEqualizationTable(const lumoAcquisition* acquisition, std::size_t& entries);

// Why opening a volume failed, for the user's message: the exception's
// sentence (lumoUserSentence), or a plain one for a lack of memory.
QString lumoOpenFailureReason(const std::exception& failure);
// The text of a failure as a user reads it: without the names of the
// functions it passed through ("lumoDicomProcessor::sortFunc -> ") that
// the error stream keeps, and without surrounding blanks.
QString lumoUserSentence(const QString& text);

#endif
