#include "ui/lumoDataManager.h"

#include "model/lumoAcquisition.h"
#include "model/lumoDiffAcquisition.h"
#include "model/lumoDicomChild.h"
#include "model/lumoDicomReader.h"
#include "model/lumoHistogramEqualization.h"
#include "renderer/lumoOpenGL.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoTextureRegistry.h"
#include "renderer/lumoTransferFunctionTable.h"
#include "renderer/render/lumoAbstractRender.h"
#include "renderer/render/lumoRenderFactory.h"
#include "renderer/render/lumoRenderRegistration2D.h"
#include "renderer/render/lumoRenderRegistration3D.h"
#include "renderer/tools/lumoVolumeUpload.h"
#include "ui/QMainWindowLumo.h"
#include "utilities/lumoParallelFor.h"
#include "utilities/lumoTrace.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

// Slots of a volume's textures in the registry.
constexpr int kVolumeSlot = 0;
constexpr int kTransferFunctionSlot = 1;

// Throws unless the record holds a whole volume of samples.
void checkVolume(const lumoAcquisition* a, const char* operation)
{
    const std::string who = std::string("lumoDataManager::") + operation + " -> ";
    if (!a)
        throw std::runtime_error(who + "No volume!");
    const std::size_t n = lumoVoxelCount(a);
    // A file of one frame (a single CT or MR image, say) is read as a plane.
    if (n == 0 && a->getDimensions(0) > 0 && a->getDimensions(1) > 0 && a->getDimensions(2) == 0)
        throw std::runtime_error(who + "The file holds a single image (" + std::to_string(a->getDimensions(0)) + " x " +
                                 std::to_string(a->getDimensions(1)) +
                                 " pixels), not a volume: a volume needs at least two slices.");
    if (n == 0)
        throw std::runtime_error(who + "The volume has no voxels (dimensions " +
                                 std::to_string(a->getDimensions(0)) + " x " + std::to_string(a->getDimensions(1)) +
                                 " x " + std::to_string(a->getDimensions(2)) + ")!");
    const int size = a->getImageBufferSize();
    if (!a->getImageBuffer() || size <= 0 || static_cast<std::size_t>(size) < n * a->getBytesPerSample())
        throw std::runtime_error(who + "The volume's samples (" + std::to_string(std::max(size, 0)) +
                                 " bytes) do not fill its " + std::to_string(n) + " voxels!");
}

// Sample i of the record's buffer, as stored.
inline unsigned int sampleAt(const unsigned short* words, const unsigned char* bytes, std::size_t i)
{
    return bytes ? bytes[i] : words[i];
}

// Removes the renderers from the process-wide 3D list and deletes them.
void deleteRenderers(QList<lumoAbstractRender*>& renderers)
{
    for (lumoAbstractRender* r : renderers) {
        if (!r)
            continue;
        auto& list = lumoRenderFactory::renderers3D;
        list.erase(std::remove(list.begin(), list.end(), r), list.end());
        delete r;
    }
    renderers.clear();
}

// New renderers of the given kinds; all of them or none.
QList<lumoAbstractRender*> makeRenderers(const std::vector<int>& kinds, const char* operation)
{
    QList<lumoAbstractRender*> made;
    for (int kind : kinds) {
        const lumoRendererKind k = static_cast<lumoRendererKind>(kind);
        lumoAbstractRender* r = lumoRenderFactory::createRenderer(k);
        if (!r) {
            deleteRenderers(made);
            throw std::runtime_error(std::string("lumoDataManager::") + operation +
                                     " -> The renderer of kind " + std::to_string(kind) +
                                     " is not available in this build!");
        }
        made.append(r);
    }
    return made;
}

void registerTransferFunction(short volumeId, lumoTransferFunctionTable* table, GLenum format)
{
    lumoTextureRegistry::getInstance()->addTexture1D(volumeId, GL_RGBA, table->getSize(), format,
                                                     GL_UNSIGNED_BYTE, table->getData(), kTransferFunctionSlot);
}

// Frees a dataset whose load failed, leaving its volume record to the caller.
void discard(lumoDataSet* dataSet)
{
    if (auto* a = dynamic_cast<lumoAcquisition*>(dataSet->getAcquisition()))
        if (a->getEqualizationTable() == dataSet->getEqualizationTable())
            a->setEqualizationTable(nullptr);
    dataSet->setAcquisition(nullptr);
    delete dataSet;
}

// A dataset of the volume with its textures registered and the renderers
// given the volume and its table; on failure nothing is kept.
template <class Acquisition, class Register>
lumoDataSet* assembleDataSet(Acquisition* acquisition, QList<lumoAbstractRender*>& renderers,
                             const Register& registerTextures)
{
    auto* dataSet = new lumoDataSet;
    dataSet->setAcquisition(acquisition);
    try {
        registerTextures(dataSet);
    } catch (...) {
        discard(dataSet);
        deleteRenderers(renderers);
        throw;
    }
    for (lumoAbstractRender* r : renderers) {
        r->setAcquisition(acquisition);
        r->setTransferFunction(dataSet->getTransferFunction());
        dataSet->addRenderer(r);
    }
    return dataSet;
}

// While it lives, the reading child's word of a volume's shape makes the
// volume's texture storage (see lumoTextureRegistry::prepareTexture3D) and
// the views' programs in the main window's shared context, while the child
// reads on; storage not taken goes at its end.
class WhileTheVolumeIsRead
{
public:
    WhileTheVolumeIsRead()
    {
        setDicomVolumeShapeHook([](const lumoVolumeShape& shape) {
            QMainWindowLumo* window = lumoMainWindowHolder::getInstance()->getMainWindow();
            if (!window || (shape.bytesPerSample != 1 && shape.bytesPerSample != 2))
                return;
            window->makeSharedContextCurrent();
            lumoTraceStep("texture-prepare");
            lumoTextureRegistry::getInstance()->prepareTexture3D(
                GL_RED, static_cast<GLsizei>(shape.columns), static_cast<GLsizei>(shape.rows),
                static_cast<GLsizei>(shape.slices), GL_RED,
                shape.bytesPerSample == 1 ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT);
            lumoTraceStep("programs-build");
            lumoRenderFactory::buildVolumeViewPrograms();
            lumoTraceStep("programs-built");
        });
    }
    ~WhileTheVolumeIsRead()
    {
        setDicomVolumeShapeHook(nullptr);
        lumoTextureRegistry* registry = lumoTextureRegistry::getInstance();
        QMainWindowLumo* window = lumoMainWindowHolder::getInstance()->getMainWindow();
        if (window && registry->getPreparedTexture3D() != 0) {
            window->makeSharedContextCurrent();
            registry->dropPreparedTexture3D();
        }
    }
    WhileTheVolumeIsRead(const WhileTheVolumeIsRead&) = delete;
    WhileTheVolumeIsRead& operator=(const WhileTheVolumeIsRead&) = delete;
};

} // namespace

// ---------------------------------------------------------------------------
// lumoDataSet

lumoDataSet::~lumoDataSet()
{
    deleteRenderers(m_renderers);
    delete m_transferFunction;
    if (auto* a = dynamic_cast<lumoAcquisition*>(m_acquisition)) {
        if (a->getEqualizationTable() == m_equalizationTable)
            a->setEqualizationTable(nullptr);
        // A texture not uploaded yet would be made from the samples freed here.
        lumoTextureRegistry::getInstance()->dropPendingLookups(a->getId());
    }
    delete[] m_equalizationTable;
    delete m_acquisition;
}

// ---------------------------------------------------------------------------
// Equalisation of a stored volume

unsigned short* lumoBuildEqualizationTable(const lumoAcquisition* acquisition, std::size_t& entries)
{
    checkVolume(acquisition, "registerTextures");
    const std::size_t n = lumoVoxelCount(acquisition);
    const unsigned short* words = acquisition->getImageBuffer();
    const unsigned char* bytes =
        acquisition->getBytesPerSample() == 1 ? reinterpret_cast<const unsigned char*>(words) : nullptr;

    // The table must reach every stored sample, whatever umax says (8-bit
    // samples are kept as read, umax is in rescaled units).
    unsigned int largest = static_cast<unsigned int>(std::min(std::max(acquisition->getUmax(), 0), 65535));
    std::vector<unsigned int> largestOfPart(lumoParallelThreads(n, std::size_t(1) << 20), 0);
    lumoParallelForRanges(n, std::size_t(1) << 20, [&](std::size_t begin, std::size_t end, unsigned part) {
        unsigned int top = 0;
        for (std::size_t i = begin; i < end; ++i)
            top = std::max(top, sampleAt(words, bytes, i));
        largestOfPart[part] = top;
    });
    for (unsigned int top : largestOfPart)
        largest = std::max(largest, top);

    unsigned short* table = nullptr;
    if (bytes) {
        std::vector<unsigned short> widened(bytes, bytes + n);
        table = buildEqualizationTable(acquisition, widened.data(), largest);
    } else {
        table = buildEqualizationTable(acquisition, words, largest);
    }
    entries = static_cast<std::size_t>(largest) + 1;
    return table;
}

QString lumoOpenFailureReason(const std::exception& failure)
{
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr)
        return QString::fromStdString(lumoNotEnoughMemoryText(0));
    return lumoUserSentence(QString::fromUtf8(failure.what()));
}

QString lumoUserSentence(const QString& text)
{
    // "lumoDicomReader::importDicomImage -> ", "lumoDicomReader -> ", one
    // or several.
    static const QRegularExpression names(QStringLiteral("^(?:[A-Za-z_]\\w*(?:::~?[A-Za-z_]\\w*)*\\s*->\\s*)+"));
    QString sentence = text;
    sentence.remove(names);
    return sentence.trimmed();
}

// ---------------------------------------------------------------------------
// lumoDataManager

lumoDataManager* lumoDataManager::getInstance()
{
    static lumoDataManager* instance = new lumoDataManager;
    return instance;
}

lumoDataSet* lumoDataManager::getDataSet(int index) const
{
    if (index < 0 || index >= getDataSetCount())
        return nullptr;
    return m_dataSets[static_cast<std::size_t>(index)];
}

lumoTransferFunctionTable* lumoDataManager::createDefaultTransferFunction(unsigned short bitsAllocated)
{
    int size = 0;
    unsigned char* data = nullptr;
    const unsigned short bits = std::max<unsigned short>(1, std::min<unsigned short>(bitsAllocated, 16));
    createTransferFunctionRamp(4, 0, 1 << bits, size, data, bits);
    return new lumoTransferFunctionTable(data, static_cast<unsigned short>(size), 3);
}

bool lumoDataManager::removeDataSet(int index)
{
    lumoDataSet* dataSet = getDataSet(index);
    if (dataSet == nullptr)
        return false;
    m_dataSets.erase(m_dataSets.begin() + index);
    m_removedDataSets.push_back(dataSet);
    return true;
}

bool lumoDataManager::removeDataSet(const lumoDataSet* dataSet)
{
    const auto found = std::find(m_dataSets.begin(), m_dataSets.end(), dataSet);
    return found != m_dataSets.end() && removeDataSet(static_cast<int>(found - m_dataSets.begin()));
}

bool lumoDataManager::loadVolume(const std::string& path, const VolumeQuestion& ask)
{
    // The main window shows at most two volumes; a dataset it would refuse
    // is not read, so that datasets and tabs stay in step.
    if (QMainWindowLumo* window = lumoMainWindowHolder::getInstance()->getMainWindow())
        if (!window->canOpenVolume())
            return false;
    m_loadCancelled = false;
    // The volume's texture is made as soon as the reading child tells its
    // shape: the driver clears the new storage while the child reads, and
    // the upload only fills it; the views' programs are built meanwhile.
    // Storage the upload did not take goes when the load ends, however it
    // ends.
    const WhileTheVolumeIsRead meanwhile;
    std::vector<lumoSliceGap> gaps;
    lumoTraceStep("import");
    std::unique_ptr<lumoAcquisitionAbstract> acquisition(importAcquisition(path, &gaps));
    lumoTraceStep("imported");
    if (!acquisition)
        throw std::runtime_error("lumoDataManager::loadVolume -> No volume could be read from " + path + "!");
    // A volume is never shown at a spacing its slice positions contradict
    // unless the user agrees.
    if (!gaps.empty()) {
        QStringList lines;
        bool apart = false, repeated = false;
        for (const lumoSliceGap& g : gaps) {
            const bool same = lumoSliceGap::samePosition(g.distance);
            (same ? repeated : apart) = true;
            if (lines.size() > 10)
                continue;
            if (lines.size() == 10) {
                lines << QString("... (%1 more)").arg(gaps.size() - 10);
                continue;
            }
            lines << (same ? QString("Slices %1 and %2 lie at the same position.").arg(g.after + 1).arg(g.after + 2)
                           : QString("Slices %1 and %2 lie %3 mm apart.")
                                 .arg(g.after + 1)
                                 .arg(g.after + 2)
                                 .arg(g.distance, 0, 'f', 2));
        }
        const QString text =
            QString("The slice positions of \"%1\" are not evenly spaced: the volume would be shown with a "
                    "spacing of %2 mm between all slices.\n%3\n%4%5Open it anyway?")
                .arg(QString::fromUtf8(path.c_str()), QString::number(gaps.front().expected, 'f', 2), lines.join("\n"),
                     apart ? QStringLiteral("Slices may be missing. ") : QString(),
                     repeated ? QStringLiteral("Slices may be repeated. ") : QString());
        if (!ask || !ask(QStringLiteral("Uneven slice spacing"), text)) {
            m_loadCancelled = true;
            return false;
        }
    }
    // Nor on a sheared grid: shapes would be slanted and distances across
    // slices would not be true millimetres.
    const auto* scalar = dynamic_cast<const lumoAcquisition*>(acquisition.get());
    if (scalar && scalar->getSliceTilt() > 0.0) {
        const QString text =
            QString("The slices of \"%1\" are tilted by %2\u00b0 against the line they are stacked along "
                    "(gantry tilt): the volume would be shown on a sheared grid, with shapes slanted and "
                    "distances across slices not in true millimetres. Open it anyway?")
                .arg(QString::fromUtf8(path.c_str()))
                .arg(scalar->getSliceTilt(), 0, 'f', 1);
        if (!ask || !ask(QStringLiteral("Tilted slices"), text)) {
            m_loadCancelled = true;
            return false;
        }
    }

    lumoDataSet* dataSet = nullptr;
    const int type = acquisition->getAcquisitionType();
    if (type >= MRI_T1_T2_ACQUISITION && type <= CT_ACQUISITION) {
        auto* volume = dynamic_cast<lumoAcquisition*>(acquisition.get());
        if (!volume)
            throw std::runtime_error("lumoDataManager::loadVolume -> The record of " + path + " is not a volume!");
        try {
            dataSet = createRenderers(volume);
        } catch (const std::bad_alloc&) {
            // Shown to the user as it stands.
            throw std::runtime_error(lumoNotEnoughMemoryText(lumoVoxelCount(volume) * volume->getBytesPerSample()));
        }
    } else if (type == DIFF_MRI_ACQUISITION) {
        auto* diffusion = dynamic_cast<lumoDiffAcquisition*>(acquisition.get());
        if (!diffusion)
            throw std::runtime_error("lumoDataManager::loadVolume -> The record of " + path +
                                     " is not a diffusion volume!");
        dataSet = createDiffusionRenderers(diffusion);
    } else {
        return false;
    }
    // A volume the graphics driver cannot hold is never shown blank: it is
    // told and nothing of it is kept.
    lumoTraceStep("renderers-made");
    std::string failure;
    try {
        failure = uploadVolumeTexture(acquisition->getId());
    } catch (const std::bad_alloc&) {
        failure = lumoNotEnoughMemoryText(scalar ? lumoVoxelCount(scalar) * scalar->getBytesPerSample() : 0);
    }
    lumoTraceStep("uploaded");
    if (!failure.empty()) {
        lumoTextureRegistry::getInstance()->removeTextures(acquisition->getId());
        discard(dataSet);
        throw std::runtime_error(failure);
    }
    acquisition.release();
    appendAndShow(dataSet);
    lumoTraceStep("tab-added");
    return true;
}

std::string lumoDataManager::uploadVolumeTexture(short volumeId)
{
    // Without a main window there is no view, and no context to upload in.
    QMainWindowLumo* window = lumoMainWindowHolder::getInstance()->getMainWindow();
    if (!window)
        return std::string();
    window->makeSharedContextCurrent();
    lumoTextureRegistry* registry = lumoTextureRegistry::getInstance();
    registry->getTexture3D(volumeId, kVolumeSlot);
    return registry->getUploadFailure3D(volumeId, kVolumeSlot);
}

void lumoDataManager::appendAndShow(lumoDataSet* dataSet)
{
    m_dataSets.push_back(dataSet);
    lumoMainWindowHolder::getInstance()->addRenderers(dataSet->getRenderers());
}

lumoDataSet* lumoDataManager::createRenderers(lumoAcquisition* acquisition)
{
    checkVolume(acquisition, "createRenderers");
    // 3D, sagittal, coronal, axial.
    QList<lumoAbstractRender*> renderers =
        makeRenderers({ LUMO_RENDERER_3D_GL_330_CORE_DORVEN, LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE,
                        LUMO_RENDERER_2D_CORONAL_GL_330_CORE, LUMO_RENDERER_2D_AXIAL_GL_330_CORE },
                      "createRenderers");

    return assembleDataSet(acquisition, renderers, [this](lumoDataSet* d) { registerTextures(d); });
}

void lumoDataManager::registerTextures(lumoDataSet* dataSet)
{
    auto* acquisition = dataSet ? dynamic_cast<lumoAcquisition*>(dataSet->getAcquisition()) : nullptr;
    checkVolume(acquisition, "registerTextures");

    std::size_t entries = 0;
    unsigned short* table = lumoBuildEqualizationTable(acquisition, entries);
    dataSet->setEqualizationTable(table);
    acquisition->setEqualizationTable(table);
    // 65536 entries wrap to 0, which the readers take as 65536.
    acquisition->setEqualizationTableSize(static_cast<unsigned short>(entries));

    lumoTransferFunctionTable* tf = createDefaultTransferFunction(acquisition->getBitsAllocated());
    dataSet->setTransferFunction(tf);
    registerTransferFunction(acquisition->getId(), tf, GL_RED);

    // Mapped from the record's samples at the upload, without a copy of the
    // volume; an 8-bit volume is uploaded as bytes.
    addEqualizedVolumeTexture(acquisition, table);
}

unsigned short* lumoDataManager::applyEqualization(lumoAcquisition* acquisition, const unsigned short* table)
{
    checkVolume(acquisition, "applyEqualization");
    if (!table)
        return new unsigned short[lumoVoxelCount(acquisition)]();
    return applyLookupTable(acquisition, acquisition->getImageBuffer(), table);
}

lumoDataSet* lumoDataManager::createDiffusionRenderers(lumoDiffAcquisition* acquisition)
{
    if (!acquisition)
        throw std::runtime_error("lumoDataManager::createDiffusionRenderers -> No diffusion volume!");
    if (acquisition->getDimensions(3) == 0)
        throw std::runtime_error("lumoDataManager::createDiffusionRenderers -> The diffusion data hold no volume!");
    if (static_cast<std::size_t>(acquisition->getDimensions(0)) * acquisition->getDimensions(1) *
            acquisition->getDimensions(2) ==
        0)
        throw std::runtime_error("lumoDataManager::createDiffusionRenderers -> The diffusion volumes have no voxels!");

    // Diffusion 3D, then sagittal, coronal, axial re-tagged as the ordinary
    // 2D kinds so that the ordinary 2D view accepts them (their orientation
    // stays that of their own kind). The diffusion renderers are not part of
    // every build; without them nothing is made.
    QList<lumoAbstractRender*> renderers =
        makeRenderers({ LUMO_RENDERER_DIFFUSION_3D_GL_330_CORE, LUMO_RENDERER_DIFFUSION_2D_SAGITTAL_GL_330_CORE,
                        LUMO_RENDERER_DIFFUSION_2D_CORONAL_GL_330_CORE, LUMO_RENDERER_DIFFUSION_2D_AXIAL_GL_330_CORE },
                      "createDiffusionRenderers");
    renderers[1]->setRendererKind(LUMO_RENDERER_2D_SAGITTAL_GL_330_CORE);
    renderers[2]->setRendererKind(LUMO_RENDERER_2D_CORONAL_GL_330_CORE);
    renderers[3]->setRendererKind(LUMO_RENDERER_2D_AXIAL_GL_330_CORE);

    return assembleDataSet(acquisition, renderers, [this](lumoDataSet* d) { registerDiffusionTextures(d); });
}

void lumoDataManager::registerDiffusionTextures(lumoDataSet* dataSet)
{
    auto* acquisition = dataSet ? dynamic_cast<lumoDiffAcquisition*>(dataSet->getAcquisition()) : nullptr;
    if (!acquisition)
        throw std::runtime_error("lumoDataManager::registerDiffusionTextures -> No diffusion volume!");
    if (acquisition->getDimensions(3) == 0)
        throw std::runtime_error("lumoDataManager::registerDiffusionTextures -> The diffusion data hold no volume!");
    // Volume 0 becomes current and keeps its table in the record.
    unsigned short* equalized = acquisition->getEqualizedVolume(0);
    if (!equalized)
        throw std::runtime_error("lumoDataManager::registerDiffusionTextures -> The first diffusion volume has no "
                                 "samples!");

    lumoTransferFunctionTable* tf = createDefaultTransferFunction(acquisition->getBitsAllocated());
    dataSet->setTransferFunction(tf);
    registerTransferFunction(acquisition->getId(), tf, GL_RED);
    lumoTextureRegistry::getInstance()->addTexture3D(acquisition->getId(), GL_RED, acquisition->getDimensions(0),
                                                     acquisition->getDimensions(1), acquisition->getDimensions(2),
                                                     GL_RED, GL_UNSIGNED_SHORT, equalized, kVolumeSlot);
}

void lumoDataManager::setTransferFunction(int index, lumoTransferFunctionTable* table)
{
    lumoDataSet* dataSet = getDataSet(index);
    if (!dataSet || !dataSet->getAcquisition()) {
        // The table was handed over; nothing else will free it.
        delete table;
        return;
    }
    if (!table || table == dataSet->getTransferFunction())
        return;

    lumoTransferFunctionTable* old = dataSet->getTransferFunction();
    dataSet->setTransferFunction(table);
    registerTransferFunction(dataSet->getAcquisition()->getId(), table, GL_RGBA);
    // The renderers draw the registry's texture; they are only kept from
    // holding the released table.
    for (lumoAbstractRender* r : dataSet->getRenderers())
        if (r)
            r->setTransferFunction(table);
    delete old;
}

void lumoDataManager::createRegistrationWindows(int reference, int floating)
{
    createRegistrationRenderers(reference, floating, nullptr, nullptr);
}

lumoAcquisition* lumoDataManager::getScalarAcquisition(int index) const
{
    const lumoDataSet* dataSet = getDataSet(index);
    if (!dataSet || !dataSet->getAcquisition())
        return nullptr;
    const int type = dataSet->getAcquisition()->getAcquisitionType();
    if (type < MRI_T1_T2_ACQUISITION || type > CT_ACQUISITION)
        return nullptr;
    return dynamic_cast<lumoAcquisition*>(dataSet->getAcquisition());
}

lumoDataSet* lumoDataManager::createRegistrationRenderers(int reference, int floating, RegistrationListener* listener,
                                                          RegistrationOptions* options)
{
    lumoAcquisition* ref = getScalarAcquisition(reference);
    lumoAcquisition* flo = getScalarAcquisition(floating);
    // Only two scalar volumes can be registered (a diffusion record is not one).
    if (!ref || !flo || reference == floating) {
        std::cerr << "lumoDataManager::createRegistrationRenderers -> Two scalar volume datasets are needed!"
                  << std::endl;
        return nullptr;
    }
    QList<lumoAbstractRender*> renderers;
    try {
        renderers = makeRenderers({ LUMO_RENDERER_REGISTRATION_3D_GL_330_CORE,
                                    LUMO_RENDERER_REGISTRATION_2D_SAGITTAL_GL_330_CORE,
                                    LUMO_RENDERER_REGISTRATION_2D_CORONAL_GL_330_CORE,
                                    LUMO_RENDERER_REGISTRATION_2D_AXIAL_GL_330_CORE },
                                  "createRegistrationRenderers");
    } catch (const std::runtime_error& e) {
        std::cerr << e.what() << std::endl;
        return nullptr;
    }
    auto* renderer3D = static_cast<lumoRenderRegistration3D*>(renderers[0]);
    renderer3D->setAcquisitions(ref, flo);
    renderer3D->setRegistrationListener(listener);
    renderer3D->setRegistrationOptions(options);
    // An uninitialised view has no box yet: the whole volume then.
    for (lumoAbstractRender* r : getDataSet(reference)->getRenderers())
        if (const auto* view = dynamic_cast<const lumoRender3D*>(r); view != nullptr && view->isInitialized())
            renderer3D->setReferenceClipBox(view->getClipBox());
    for (int i = 1; i < renderers.size(); ++i)
        static_cast<lumoRenderRegistration2D*>(renderers[i])->setAcquisitions(ref, flo);

    auto* dataSet = new lumoDataSet();
    for (lumoAbstractRender* r : renderers)
        dataSet->addRenderer(r);
    appendAndShow(dataSet);
    return dataSet;
}

// ---------------------------------------------------------------------------
// lumoMainWindowHolder

lumoMainWindowHolder* lumoMainWindowHolder::getInstance()
{
    static lumoMainWindowHolder* instance = new lumoMainWindowHolder;
    return instance;
}

void lumoMainWindowHolder::setMainWindow(QMainWindowLumo* window) { m_mainWindow = window; }

QMainWindowLumo* lumoMainWindowHolder::getMainWindow() const { return m_mainWindow; }

void lumoMainWindowHolder::addRenderers(const QList<lumoAbstractRender*>& renderers)
{
    if (!m_mainWindow)
        return;
    QList<lumoAbstractRender*> copy = renderers;
    m_mainWindow->addVolumeTab(copy);
}
