/*
 * Keeps 1D and 3D textures by volume id and slot and uploads them late: addTexture only parks a
 * pending record, and the next getTexture makes the GL texture, so that call needs a current
 * context. A 3D upload takes either an owned array or voxels mapped through a lookup table; the
 * latter go in slabs, mapped on other threads while the calling thread copies. prepareTexture3D
 * can make the storage for a lookup upload ahead of time. Each upload, even a failed 3D one,
 * changes the entry's generation, which tells users to fetch the texture again.
 */
#include "renderer/lumoTextureRegistry.h"

#include "model/lumoDicomReader.h"
#include "utilities/lumoParallelFor.h"
#include "utilities/lumoTextFileReader.h"
#include "utilities/lumoThreadStart.h"
#include "utilities/lumoTrace.h"

// Its warning against GLEW is about the framework's GL function wrappers,
// which are not used here.
#pragma push_macro("__GLEW_H__")
#undef __GLEW_H__
#include <QOffscreenSurface>
#include <QOpenGLContext>
#pragma pop_macro("__GLEW_H__")
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>

#include <cstdint>

// delete[] needs the element type the array was made with, which a void pointer has lost, so type
// must be the GL type matching that allocation. Types not listed are freed as unsigned bytes.
void lumoFreeTextureData(void *data, GLenum type)
{
    if (!data)
        return;
    switch (type) {
    case GL_UNSIGNED_SHORT: delete[] static_cast<std::uint16_t *>(data); break;
    case GL_SHORT: delete[] static_cast<std::int16_t *>(data); break;
    case GL_FLOAT: delete[] static_cast<float *>(data); break;
    case GL_UNSIGNED_INT: delete[] static_cast<std::uint32_t *>(data); break;
    case GL_INT: delete[] static_cast<std::int32_t *>(data); break;
    case GL_BYTE: delete[] static_cast<std::int8_t *>(data); break;
    case GL_UNSIGNED_BYTE:
    default: delete[] static_cast<std::uint8_t *>(data); break;
    }
}

// The object lives on the heap behind a static pointer, so its destructor does not run by itself
// at process exit.
lumoTextureRegistry *lumoTextureRegistry::getInstance()
{
    static lumoTextureRegistry *instance = new lumoTextureRegistry();
    return instance;
}

// Frees only what still waits for upload. GL textures are left alone; removeTextures is the call
// that deletes those.
lumoTextureRegistry::~lumoTextureRegistry()
{
    for (lumoTextureEntry &entry : m_entries3D)
        freePending3D(entry);
    for (lumoTextureEntry &entry : m_entries1D) {
        delete entry.pending1D;
        entry.pending1D = nullptr;
    }
}

// The pointer leads into the vector, so it holds only until the next push_back or erase. The add
// methods replace the pending record of an existing entry, which keeps a volume id and slot pair
// unique.
lumoTextureEntry *lumoTextureRegistry::find(std::vector<lumoTextureEntry> &list, short volumeId, int slot)
{
    for (lumoTextureEntry &entry : list)
        if (entry.volumeId == volumeId && entry.slot == slot)
            return &entry;
    return nullptr;
}

const lumoTextureEntry *lumoTextureRegistry::find(const std::vector<lumoTextureEntry> &list, short volumeId,
                                                  int slot)
{
    for (const lumoTextureEntry &entry : list)
        if (entry.volumeId == volumeId && entry.slot == slot)
            return &entry;
    return nullptr;
}

// Does nothing when no upload is waiting. A lookup upload has null data, so only its record is
// deleted.
void lumoTextureRegistry::freePending3D(lumoTextureEntry &entry)
{
    if (entry.pending3D) {
        lumoFreeTextureData(entry.pending3D->data, entry.pending3D->type);
        delete entry.pending3D;
        entry.pending3D = nullptr;
    }
}

// Replaces an upload that is still waiting for the same volume and slot. An entry that already has
// a texture keeps its GL name, which the next getTexture1D refills. A negative volume id registers
// nothing.
void lumoTextureRegistry::addTexture1D(short volumeId, GLint internalFormat, GLsizei width, GLenum format,
                                       GLenum type, const void *data, int slot)
{
    if (volumeId < 0)
        return;
    auto *pending = new lumoTexture1DData{internalFormat, width, format, type, data};
    if (lumoTextureEntry *entry = find(m_entries1D, volumeId, slot)) {
        delete entry->pending1D;
        entry->pending1D = pending;
        return;
    }
    lumoTextureEntry entry;
    entry.slot = slot;
    entry.volumeId = volumeId;
    entry.pending1D = pending;
    m_entries1D.push_back(entry);
}

// Takes over data, which must come from new[] with the element type that type stands for. It is
// freed after the upload, when it is replaced, or at once for a negative volume id, so the caller
// must not touch it afterwards.
void lumoTextureRegistry::addTexture3D(short volumeId, GLint internalFormat, GLsizei width, GLsizei height,
                                       GLsizei depth, GLenum format, GLenum type, void *data, int slot)
{
    if (volumeId < 0) {
        // Nothing is registered, but the array was handed over all the same.
        lumoFreeTextureData(data, type);
        return;
    }
    auto *pending = new lumoTexture3DData{internalFormat, width, height, depth, format, type, data, false, {}};
    if (lumoTextureEntry *entry = find(m_entries3D, volumeId, slot)) {
        // Without this, freePending3D would delete the array that the new record has just taken
        // over.
        if (entry->pending3D && entry->pending3D->data == data)
            entry->pending3D->data = nullptr; // the same array registered again
        freePending3D(*entry);
        entry->pending3D = pending;
        return;
    }
    lumoTextureEntry entry;
    entry.slot = slot;
    entry.volumeId = volumeId;
    entry.pending3D = pending;
    m_entries3D.push_back(entry);
}

// Registers voxels and a table in place of finished texels. They are read at upload time, so they
// must still be there when getTexture3D is called; dropPendingLookups withdraws the upload if they
// have to go earlier.
void lumoTextureRegistry::addTexture3D(short volumeId, GLint internalFormat, GLsizei width, GLsizei height,
                                       GLsizei depth, GLenum format, GLenum type, const lumoTexture3DLookup &lookup,
                                       int slot)
{
    if (volumeId < 0)
        return;
    auto *pending = new lumoTexture3DData{internalFormat, width, height, depth, format, type, nullptr, true, lookup};
    if (lumoTextureEntry *entry = find(m_entries3D, volumeId, slot)) {
        freePending3D(*entry);
        entry->pending3D = pending;
        return;
    }
    lumoTextureEntry entry;
    entry.slot = slot;
    entry.volumeId = volumeId;
    entry.pending3D = pending;
    m_entries3D.push_back(entry);
}

GLuint lumoTextureRegistry::getTexture1D(short volumeId, int slot)
{
    lumoTextureEntry *entry = find(m_entries1D, volumeId, slot);
    if (!entry)
        return 0;
    if (entry->pending1D)
        uploadTexture1D(*entry);
    return entry->texture;
}

GLuint lumoTextureRegistry::getTexture3D(short volumeId, int slot)
{
    lumoTextureEntry *entry = find(m_entries3D, volumeId, slot);
    if (!entry)
        return 0;
    // A failed upload also clears the pending record, so it is not tried again on the next call; 0
    // is returned until the texture is registered anew.
    if (entry->pending3D)
        uploadTexture3D(*entry);
    return entry->texture;
}

// 0 when nothing is registered. One counter serves the 1D and 3D textures together, so a number
// may jump by more than one: compare it for change and do not read it as a count.
unsigned lumoTextureRegistry::getGeneration1D(short volumeId, int slot) const
{
    const lumoTextureEntry *entry = find(m_entries1D, volumeId, slot);
    return entry ? entry->generation : 0;
}

unsigned lumoTextureRegistry::getGeneration3D(short volumeId, int slot) const
{
    const lumoTextureEntry *entry = find(m_entries3D, volumeId, slot);
    return entry ? entry->generation : 0;
}

// Null both for an unknown entry and for an upload that gave no ranges, so a non-null result has
// at least one range.
std::shared_ptr<const lumoBrickRangeSet> lumoTextureRegistry::getBrickRanges3D(short volumeId, int slot) const
{
    const lumoTextureEntry *entry = find(m_entries3D, volumeId, slot);
    return entry && entry->bricks && !entry->bricks->ranges.empty() ? entry->bricks : nullptr;
}

bool lumoTextureRegistry::isPending1D(short volumeId, int slot) const
{
    const lumoTextureEntry *entry = find(m_entries1D, volumeId, slot);
    return entry && entry->pending1D;
}

bool lumoTextureRegistry::isPending3D(short volumeId, int slot) const
{
    const lumoTextureEntry *entry = find(m_entries3D, volumeId, slot);
    return entry && entry->pending3D;
}

std::string lumoTextureRegistry::getUploadFailure3D(short volumeId, int slot) const
{
    const lumoTextureEntry *entry = find(m_entries3D, volumeId, slot);
    return entry ? entry->failure : std::string();
}

// Needs a current GL context when any of the volume's textures has been uploaded. The pending
// records and GL names are released before the erase, because entries hold them as plain pointers
// and numbers and erasing an entry frees neither.
void lumoTextureRegistry::removeTextures(short volumeId)
{
    const auto ofVolume = [volumeId](const lumoTextureEntry &entry) { return entry.volumeId == volumeId; };
    for (lumoTextureEntry &entry : m_entries3D) {
        if (!ofVolume(entry))
            continue;
        freePending3D(entry);
        if (entry.texture != 0)
            glDeleteTextures(1, &entry.texture);
    }
    for (lumoTextureEntry &entry : m_entries1D) {
        if (!ofVolume(entry))
            continue;
        delete entry.pending1D;
        entry.pending1D = nullptr;
        if (entry.texture != 0)
            glDeleteTextures(1, &entry.texture);
    }
    m_entries3D.erase(std::remove_if(m_entries3D.begin(), m_entries3D.end(), ofVolume), m_entries3D.end());
    m_entries1D.erase(std::remove_if(m_entries1D.begin(), m_entries1D.end(), ofVolume), m_entries1D.end());
}

// For voxels that are about to go away. The entries stay, so getTexture3D then returns the texture
// of an earlier upload, or 0 if there was none.
void lumoTextureRegistry::dropPendingLookups(short volumeId)
{
    for (lumoTextureEntry &entry : m_entries3D)
        if (entry.volumeId == volumeId && entry.pending3D && entry.pending3D->fromLookup)
            freePending3D(entry);
}

// Replaces glGetError as the source of upload errors; null brings glGetError back. The former
// source is returned so that the caller can restore it.
lumoGLErrorSource lumoTextureRegistry::setUploadErrorSource(lumoGLErrorSource source)
{
    const lumoGLErrorSource previous = m_uploadErrorSource;
    m_uploadErrorSource = source;
    return previous;
}

std::size_t lumoTextureRegistry::setUploadSlabBytes(std::size_t bytes)
{
    const std::size_t previous = m_slabBytes;
    // At least 1, and a value below the size of one slice still gives slabs of one slice.
    m_slabBytes = std::max<std::size_t>(bytes, 1);
    return previous;
}

GLenum lumoTextureRegistry::uploadError() const
{
    return m_uploadErrorSource ? m_uploadErrorSource() : glGetError();
}

void lumoTextureRegistry::uploadTexture1D(lumoTextureEntry &entry)
{
    const lumoTexture1DData &d = *entry.pending1D;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLuint texture = entry.texture;
    if (texture == 0)
        glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_1D, texture);
    glTexImage1D(GL_TEXTURE_1D, 0, d.internalFormat, d.width, 0, d.format, d.type, d.data);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_1D, 0);
    entry.texture = texture;
    entry.generation = ++m_uploads;
    delete entry.pending1D;
    entry.pending1D = nullptr;
}

namespace {
// Sets `flag` under `mutex` and wakes the waiters of `changed` when it goes.
struct SetOnLeaving
{
    std::mutex &mutex;
    std::condition_variable &changed;
    bool &flag;
    // The flag changes under the mutex, so a waiter cannot test its condition, miss the change and
    // then sleep through the notice. Being a destructor, it also runs when the scope is left by an
    // exception.
    ~SetOnLeaving()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            flag = true;
        }
        changed.notify_all();
    }
};

// An unsized one-channel format keeps only 8 bits of float data on some
// drivers: store the samples at their own precision.
GLint sizedSingleChannel(GLint internalFormat, GLenum type)
{
    // A format the caller has already sized is kept, and so is GL_RED with a type not listed
    // below, such as GL_SHORT.
    if (internalFormat != GL_RED)
        return internalFormat;
    switch (type) {
    case GL_UNSIGNED_SHORT: return GL_R16;
    case GL_FLOAT: return GL_R32F;
    case GL_UNSIGNED_BYTE: return GL_R8;
    default: return internalFormat;
    }
}

// The brick ranges of a single-channel upload, with the values the
// normalised texture holds (8-bit values as read back at 16 bits).
lumoBrickRangeSet brickRangesOf(const lumoTexture3DData &d)
{
    lumoBrickRangeSet set;
    // An empty set means that the ranges are not known. Only the pairs of sample type and stored
    // format below are handled, since for others the samples need not equal what the texture
    // returns.
    if (d.data == nullptr || d.format != GL_RED || d.width <= 0 || d.height <= 0 || d.depth <= 0)
        return set;
    const glm::ivec3 dims(d.width, d.height, d.depth);
    const GLint format = sizedSingleChannel(d.internalFormat, d.type);
    if (d.type == GL_UNSIGNED_SHORT && format == GL_R16)
        set.ranges = lumoBrickRanges(static_cast<const std::uint16_t *>(d.data), dims, 1.0f / 65535.0f);
    else if (d.type == GL_UNSIGNED_BYTE && format == GL_R8) {
        // Taken as whole numbers from 0 to 255, then widened by 257: 255 becomes 65535 and so 1.0,
        // and 128 becomes 32896 / 65535, the same as 128 / 255. The casts to int keep the product
        // exact.
        set.ranges = lumoBrickRanges(static_cast<const std::uint8_t *>(d.data), dims, 1.0f);
        for (glm::vec2 &r : set.ranges)
            r = glm::vec2(static_cast<float>(static_cast<int>(r.x) * 257), static_cast<float>(static_cast<int>(r.y) * 257)) *
                (1.0f / 65535.0f);
    }
    else if (d.type == GL_FLOAT && format == GL_R32F)
        set.ranges = lumoBrickRanges(static_cast<const float *>(d.data), dims, 1.0f);
    if (!set.ranges.empty())
        set.volumeSize = dims;
    return set;
}

// Texel of a lookup upload for a voxel value.
inline unsigned int texelOf(const lumoTexture3DLookup &l, bool bytes, unsigned int voxel)
{
    // Needs a table with at least one entry, since entries - 1 would wrap on 0; lookupUsable sees
    // to that before this is reached. With 4096 entries, voxel 5000 takes entry 4095.
    const unsigned int texel = l.table[std::min(voxel, l.entries - 1)];
    return bytes ? std::min(texel, 255u) : texel;
}

// Only 8-bit and 16-bit one-channel texels can be made from a table; anything else is refused
// before the upload starts.
bool lookupUsable(const lumoTexture3DData &d)
{
    const lumoTexture3DLookup &l = d.lookup;
    return l.voxels && l.table && l.entries > 0 && d.format == GL_RED &&
           (d.type == GL_UNSIGNED_SHORT || d.type == GL_UNSIGNED_BYTE);
}

// The brick ranges a lookup upload's texels have (as brickRangesOf gives
// them for the array of those texels), taken from its voxels through the
// table.
lumoBrickRangeSet brickRangesOfLookup(const lumoTexture3DData &d)
{
    lumoBrickRangeSet set;
    const GLint format = sizedSingleChannel(d.internalFormat, d.type);
    const bool bytes = d.type == GL_UNSIGNED_BYTE && format == GL_R8;
    if (!lookupUsable(d) || (!bytes && !(d.type == GL_UNSIGNED_SHORT && format == GL_R16)) || d.width <= 0 ||
        d.height <= 0 || d.depth <= 0)
        return set;
    // Voxels past the table take its last entry, as they do past the values.
    const lumoTexture3DLookup &l = d.lookup;
    // One value for each voxel value that can differ, so the table is walked once here and not for
    // every voxel. A 4096-entry table gives 4096 values for 16-bit voxels but 256 for byte voxels,
    // which cannot reach further.
    std::vector<float> values(std::min<std::size_t>(l.entries, l.byteVoxels ? 256 : 65536));
    for (std::size_t v = 0; v < values.size(); ++v) {
        const unsigned int texel = texelOf(l, bytes, static_cast<unsigned int>(v));
        // The same arithmetic as in brickRangesOf, so both ways give equal ranges for equal
        // texels.
        values[v] = bytes ? static_cast<float>(static_cast<int>(texel) * 257) * (1.0f / 65535.0f)
                          : static_cast<float>(texel) * (1.0f / 65535.0f);
    }
    const glm::ivec3 dims(d.width, d.height, d.depth);
    set.ranges = l.byteVoxels ? lumoBrickRangesThrough(static_cast<const std::uint8_t *>(l.voxels), dims, values)
                              : lumoBrickRangesThrough(static_cast<const std::uint16_t *>(l.voxels), dims, values);
    if (!set.ranges.empty())
        set.volumeSize = dims;
    return set;
}

template <typename Voxel, typename Texel>
void mapTexels(const lumoTexture3DLookup &l, std::size_t first, std::size_t count, Texel *out)
{
    const Voxel *voxels = static_cast<const Voxel *>(l.voxels) + first;
    const unsigned short *table = l.table;
    const unsigned int last = l.entries - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned int texel = table[std::min<unsigned int>(voxels[i], last)];
        // Byte texels are limited before the cast: 300 becomes 255, where the cast alone would
        // leave 44.
        out[i] = static_cast<Texel>(std::is_same<Texel, std::uint8_t>::value ? std::min(texel, 255u) : texel);
    }
}

// Texels [first, first + count) of a lookup upload into out.
void fillTexels(const lumoTexture3DData &d, std::size_t first, std::size_t count, void *out)
{
    // The types are chosen once per call, so that the loop in mapTexels has no branch on them.
    // first counts voxels from the start of the volume, while out receives its first texel at
    // index 0.
    const lumoTexture3DLookup &l = d.lookup;
    if (d.type == GL_UNSIGNED_BYTE) {
        auto *texels = static_cast<std::uint8_t *>(out);
        if (l.byteVoxels)
            mapTexels<std::uint8_t>(l, first, count, texels);
        else
            mapTexels<std::uint16_t>(l, first, count, texels);
    } else {
        auto *texels = static_cast<std::uint16_t *>(out);
        if (l.byteVoxels)
            mapTexels<std::uint8_t>(l, first, count, texels);
        else
            mapTexels<std::uint16_t>(l, first, count, texels);
    }
}

// Bytes a texel of the sized one-channel formats takes (4 for others).
std::uint64_t bytesPerTexel(GLint internalFormat)
{
    switch (internalFormat) {
    case GL_R8: return 1;
    case GL_R16: return 2;
    default: return 4;
    }
}

std::uint64_t textureBytes(const lumoTexture3DData &d, GLint internalFormat)
{
    // The cast on the first factor makes the whole product 64-bit; 2048 x 2048 x 2048 would not
    // fit in 32 bits.
    return static_cast<std::uint64_t>(d.width) * d.height * d.depth * bytesPerTexel(internalFormat);
}

std::string voxelsText(const lumoTexture3DData &d)
{
    return std::to_string(d.width) + " x " + std::to_string(d.height) + " x " + std::to_string(d.depth) + " voxels";
}

// Why the driver will not take the upload, checked before any storage is
// asked for: a side over its 3D texture limit, or a texture its proxy
// refuses (too many bytes for it). Empty when it may be tried.
std::string refusalOf(const lumoTexture3DData &d, GLint internalFormat)
{
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxSide);
    const GLsizei side = std::max(d.width, std::max(d.height, d.depth));
    // maxSide stays 0 when the query gives nothing, and the test is then skipped rather than
    // refusing every volume.
    if (maxSide > 0 && side > maxSide)
        return "The volume is too large to show: its " + voxelsText(d) + " exceed the " + std::to_string(maxSide) +
               " voxels along each axis that this graphics driver holds.";
    GLint proxyWidth = 0;
    // A proxy texture takes no memory: the driver only works out whether it could hold one like
    // it, and reports a width of 0 if not.
    glTexImage3D(GL_PROXY_TEXTURE_3D, 0, internalFormat, d.width, d.height, d.depth, 0, d.format, d.type, nullptr);
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
    if (proxyWidth == 0)
        return "The volume is too large to show: this graphics driver cannot hold its " + voxelsText(d) + " (" +
               lumoByteCountText(textureBytes(d, internalFormat)) + ") as one 3D texture.";
    return std::string();
}

// Why the upload failed, from the error the driver reported after it.
std::string failureOf(GLenum error, const lumoTexture3DData &d, GLint internalFormat)
{
    if (error == GL_NO_ERROR)
        return std::string();
    if (error == GL_OUT_OF_MEMORY)
        return "The volume is too large to show: the graphics memory ran out while its " + voxelsText(d) + " (" +
               lumoByteCountText(textureBytes(d, internalFormat)) + ") were loaded.";
    // An error whose name is empty is shown by its number.
    const char *name = glErrorName(error);
    return "The volume cannot be shown: the graphics driver refused its " + voxelsText(d) + " (GL error " +
           (*name ? std::string("GL_") + name : std::to_string(error)) + ").";
}
}

// Checks the request, starts the brick ranges on another thread, gets the storage, copies or fills
// it, then publishes texture, ranges and generation together. The range thread reads the pending
// record through a reference, so that record may be freed only once the thread has finished; hence
// the wait on the failure path and freePending3D as the last step.
void lumoTextureRegistry::uploadTexture3D(lumoTextureEntry &entry)
{
    const lumoTexture3DData &d = *entry.pending3D;
    const GLint internalFormat = sizedSingleChannel(d.internalFormat, d.type);
    // Errors left by earlier calls are theirs, not the upload's.
    checkGLError(__FILE__, __LINE__);
    entry.failure = refusalOf(d, internalFormat);
    if (entry.failure.empty() && d.fromLookup && !lookupUsable(d))
        entry.failure = "The volume cannot be shown: its " + voxelsText(d) + " have no samples to upload.";
    if (!entry.failure.empty()) {
        discardFailedUpload(entry);
        return;
    }
    // The ranges are taken from the samples on other threads while the
    // driver copies them, or clears the storage a lookup fills (all only
    // read the samples).
    const auto rangesOf = [&d] { return d.fromLookup ? brickRangesOfLookup(d) : brickRangesOf(d); };
    std::future<lumoBrickRangeSet> bricks;
    try {
        bricks = std::async(std::launch::async, rangesOf);
    } catch (const std::system_error &) {
        // No thread to be had: after the copy, on this one.
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLuint texture = entry.texture;
    // Storage made ahead is used only for an entry without a texture; one that has a texture keeps
    // its name and gets new storage under it.
    const GLuint prepared = texture == 0 && d.fromLookup ? takePrepared(d, internalFormat) : 0;
    if (prepared == 0 && d.fromLookup)
        dropPreparedTexture3D(); // its memory goes before this upload asks for its own
    if (prepared != 0) {
        lumoTraceStep("upload-into-prepared");
        texture = prepared;
    } else if (texture == 0)
        glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    // Stored before the error is known, so that discardFailedUpload finds the name and can delete
    // it.
    entry.texture = texture;
    // A lookup's storage is asked for first (unless it was made ahead), so
    // that a texture the driver cannot hold is told before any slab is made.
    if (prepared == 0)
        glTexImage3D(GL_TEXTURE_3D, 0, internalFormat, d.width, d.height, d.depth, 0, d.format, d.type,
                     d.fromLookup ? nullptr : d.data);
    // For an array this error covers the copy too. For a lookup it covers only the storage, and
    // fillFromLookup asks again after each slab.
    entry.failure = failureOf(uploadError(), d, internalFormat);
    if (entry.failure.empty() && d.fromLookup)
        entry.failure = fillFromLookup(d, internalFormat);
    if (!entry.failure.empty()) {
        glBindTexture(GL_TEXTURE_3D, 0);
        // discardFailedUpload deletes the record that the range thread may still be reading.
        if (bricks.valid())
            bricks.wait();
        discardFailedUpload(entry);
        return;
    }
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Outside the volume a sample takes the border colour, so the edge voxels are not drawn out
    // beyond it.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glBindTexture(GL_TEXTURE_3D, 0);
    lumoBrickRangeSet ranges;
    try {
        // get() waits for the thread and throws again here what it threw there, so the catch below
        // covers both ways of taking the ranges.
        ranges = bricks.valid() ? bricks.get() : rangesOf();
    } catch (const std::bad_alloc &) {
        // No ranges without their memory: the ray caster reads every sample.
        ranges = lumoBrickRangeSet();
    }
    // A new shared object replaces the old one, so a user still holding the earlier ranges can go
    // on reading them unchanged.
    entry.bricks = std::make_shared<const lumoBrickRangeSet>(std::move(ranges));
    entry.generation = ++m_uploads;
    freePending3D(entry);
}

// Fills the texture bound to GL_TEXTURE_3D, whose storage must already exist. Returns an empty
// string when all slabs are in, otherwise the text of the failure. The sides must be above zero,
// since the slice size is divided by.
std::string lumoTextureRegistry::fillFromLookup(const lumoTexture3DData &d, GLint internalFormat)
{
    const std::size_t texelBytes = d.type == GL_UNSIGNED_BYTE ? 1 : 2;
    const std::size_t sliceTexels = static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height);
    const std::size_t total = sliceTexels * static_cast<std::size_t>(d.depth);
    // As many whole slices as fit in m_slabBytes, but at least one and at most the depth. For 512
    // x 512 x 300 texels of 2 bytes, a slice takes 524288 bytes; a limit of 4194304 gives 8 slices
    // to a slab and 38 slabs, the last with only 4 slices.
    const GLsizei slabSlices = static_cast<GLsizei>(std::max<std::size_t>(
        1, std::min<std::size_t>(m_slabBytes / (sliceTexels * texelBytes), static_cast<std::size_t>(d.depth))));
    const std::size_t slabTexels = sliceTexels * static_cast<std::size_t>(slabSlices);
    const GLsizei slabs = (d.depth + slabSlices - 1) / slabSlices;
    // Two buffers: the threads map the next slab while the driver copies one.
    // Small pages: the few megabytes are soon touched, whereas large ones
    // may first have to be made by moving memory about, on every thread
    // that touches one.
    const std::size_t slabBytes = slabTexels * texelBytes;
    // A single slab needs one buffer only; the second pointer below then marks the end of the
    // block and is not used.
    const std::size_t buffered = slabBytes * static_cast<std::size_t>(std::min(slabs, 2));
    std::unique_ptr<unsigned char[]> block;
    try {
        // Plain new[] leaves the bytes unset; std::make_unique would clear them first, only for
        // the mapping to write over them.
        block.reset(new unsigned char[buffered]);
    } catch (const std::bad_alloc &) {
        return lumoNotEnoughMemoryText(textureBytes(d, internalFormat));
    }
    unsigned char *buffers[2] = {block.get(), block.get() + slabBytes};

    // Copies one mapped slab to its place along z, cutting the last one to the slices left. GL has
    // read the buffer by the time glTexSubImage3D returns, which is what lets the buffer take
    // another slab afterwards.
    const auto upload = [&](GLsizei slab) {
        const GLsizei z = slab * slabSlices;
        glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, z, d.width, d.height, std::min(slabSlices, d.depth - z), d.format,
                        d.type, buffers[slab % 2]);
        return failureOf(uploadError(), d, internalFormat);
    };
    // The slabs are mapped on the loop's threads, but for one core left to
    // the driver's copy on this thread.
    const unsigned cores = lumoParallelThreads(slabTexels, std::size_t(1) << 16);
    // Maps one slab in as many parts as the pool has threads. The end of one part is the start of
    // the next, so nothing is left out or written twice: 10 texels in 4 parts split at 0, 2, 5, 7
    // and 10. Voxels are found from the start of the volume, texels from the start of the buffer.
    const auto map = [&](lumoWorkerPool &pool, GLsizei slab) {
        const std::size_t first = static_cast<std::size_t>(slab) * slabTexels;
        const std::size_t count = std::min(slabTexels, total - first);
        const std::size_t parts = static_cast<std::size_t>(pool.threads());
        pool.run(pool.threads(), [&](int part) {
            const std::size_t begin = count * static_cast<std::size_t>(part) / parts;
            const std::size_t end = count * static_cast<std::size_t>(part + 1) / parts;
            fillTexels(d, first + begin, end - begin, buffers[slab % 2] + begin * texelBytes);
        });
    };
    try {
        // Slab s may be mapped once slab s - 2, the last in its buffer, is
        // copied; it may be copied once mapped.
        std::mutex mutex;
        std::condition_variable changed;
        // Both are counts of finished slabs, not indices: mapped is 1 once slab 0 is ready. They
        // and the two flags are read and written across threads under the mutex.
        GLsizei mapped = 0, copied = 0;
        bool stop = false, ended = false;
        // Its place matters. On leaving, stopOnLeaving below goes first and sets stop; then this
        // future's destructor waits for the thread; only then do the flags, the condition and the
        // mutex that the thread uses go. In another order the wait could last forever or the
        // thread could use dead variables.
        std::future<void> mapping;
        if (slabs > 1) {
            try {
                mapping = std::async(std::launch::async, [&] {
                    // However it ends, this thread no longer waits for it.
                    const SetOnLeaving end{mutex, changed, ended};
                    lumoWorkerPool pool(static_cast<int>(cores > 1 ? cores - 1 : 1));
                    for (GLsizei slab = 0; slab < slabs; ++slab) {
                        {
                            std::unique_lock<std::mutex> lock(mutex);
                            // Slabs 0 and 1 pass at once, each having a buffer of its own. Slab 2
                            // waits for copied to reach 1, meaning that slab 0 has left the buffer
                            // they share.
                            changed.wait(lock, [&] { return stop || copied >= slab - 1; });
                            if (stop)
                                return;
                        }
                        // Run without the lock, so that the other thread can copy and report in
                        // the meantime.
                        map(pool, slab);
                        {
                            std::lock_guard<std::mutex> lock(mutex);
                            mapped = slab + 1;
                        }
                        changed.notify_all();
                    }
                });
            } catch (const std::system_error &) {
                // No thread to be had: each slab mapped, then copied, here.
            }
        }
        // Leaving early, the mapping is stopped before it is waited for.
        const SetOnLeaving stopOnLeaving{mutex, changed, stop};
        // Taken for a single slab, which leaves nothing to overlap, and when no thread could be
        // started.
        if (!mapping.valid()) {
            lumoWorkerPool pool(static_cast<int>(cores));
            for (GLsizei slab = 0; slab < slabs; ++slab) {
                map(pool, slab);
                const std::string failure = upload(slab);
                if (!failure.empty())
                    return failure;
            }
            return std::string();
        }
        std::string failure;
        for (GLsizei slab = 0; slab < slabs && failure.empty(); ++slab) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // ended alone does not mean failure: the thread also ends normally while the last
                // slabs still wait to be copied. Only ended with this slab not mapped means that
                // it gave up.
                changed.wait(lock, [&] { return mapped > slab || ended; });
                if (mapped <= slab)
                    break; // the mapping failed: get() tells how
            }
            failure = upload(slab);
            {
                std::lock_guard<std::mutex> lock(mutex);
                // copied and stop change under one lock, so the mapping thread sees a failed copy
                // before it takes the freed buffer for another slab.
                copied = slab + 1;
                stop = !failure.empty();
            }
            changed.notify_all();
        }
        // Waits for the thread and passes on what it threw; running out of memory there becomes
        // the text returned below.
        mapping.get();
        return failure;
    } catch (const std::bad_alloc &) {
        return lumoNotEnoughMemoryText(textureBytes(d, internalFormat));
    }
}

// A 3D texture's storage being made on a thread of its own, in a context
// that shares the textures of the one that asked for it.
struct lumoPreparingTexture
{
    // Members are destroyed from the last to the first, so the thread object goes before the
    // context, and the context before the surface it was made current on.
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QThread> thread;
    GLuint texture = 0; // made, once the thread has ended
};

namespace {

// The storage in the current context: its name, 0 when the driver refused it.
GLuint makeStorage(GLint sized, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                   const std::function<GLenum()> &error)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    glTexImage3D(GL_TEXTURE_3D, 0, sized, width, height, depth, 0, format, type, nullptr);
    glBindTexture(GL_TEXTURE_3D, 0);
    // The name exists even when its storage was refused, so it is deleted before 0 is returned.
    // The error function comes from the caller, because the error must be asked for in the context
    // that is current on this thread.
    if (error() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

} // namespace

// Makes empty storage for a later lookup upload of the same size and format, and holds at most one
// such texture. On the thread path, true means only that the work has begun: a refusal shows
// later, when finishPrepared finds no texture and getPreparedTexture3D returns 0.
bool lumoTextureRegistry::prepareTexture3D(GLint internalFormat, GLsizei width, GLsizei height, GLsizei depth,
                                           GLenum format, GLenum type)
{
    dropPreparedTexture3D();
    // Carries no samples; it is built only so that refusalOf can check the size.
    const lumoTexture3DData d{internalFormat, width, height, depth, format, type, nullptr, true, {}};
    const GLint sized = sizedSingleChannel(internalFormat, type);
    // Errors left by earlier calls are theirs.
    checkGLError(__FILE__, __LINE__);
    if (width <= 0 || height <= 0 || depth <= 0 || !refusalOf(d, sized).empty())
        return false;
    QOpenGLContext *current = QOpenGLContext::currentContext();
    if (m_prepareOnThread && current && QOpenGLContext::supportsThreadedOpenGL()) {
        auto making = std::make_shared<lumoPreparingTexture>();
        // Surface and context are set up on the calling thread, since Qt may back an offscreen
        // surface with a window, which belongs on the GUI thread.
        making->surface.reset(new QOffscreenSurface(current->screen()));
        making->surface->setFormat(current->format());
        making->surface->create();
        making->context.reset(new QOpenGLContext());
        making->context->setFormat(current->format());
        making->context->setShareContext(current);
        making->context->setScreen(current->screen());
        // Qt can create a context and still fail to share it. The texture name would then mean
        // nothing to the caller's context, so the sharing is checked as well.
        if (making->surface->isValid() && making->context->create() && making->context->shareContext() == current) {
            QThread *gui = QThread::currentThread();
            // The context is the thread's from before its start to its end.
            std::promise<void> given;
            // The new thread waits on this until the context has been moved to it. The thread is
            // started first, so if the start fails the context has not moved and can be destroyed
            // here.
            std::shared_future<void> moved = given.get_future().share();
            lumoPreparingTexture *m = making.get();
            // The function holds a plain pointer, because a shared one would have the object keep
            // itself alive through the thread it owns. m_prepared keeps the object until
            // finishPrepared has waited for the thread.
            making->thread.reset(QThread::create([m, moved, gui, sized, width, height, depth, format, type] {
                moved.wait();
                if (m->context->makeCurrent(m->surface.get())) {
                    m->texture = makeStorage(sized, width, height, depth, format, type, [] { return glGetError(); });
                    // The storage is there before another context uses it.
                    glFinish();
                    m->context->doneCurrent();
                }
                // Qt lets only the thread an object lives in move it elsewhere, so the context is
                // handed back from here, whether or not it could be made current.
                m->context->moveToThread(gui);
            }));
            if (lumoThreadStart(*making->thread)) {
                making->context->moveToThread(making->thread.get());
                given.set_value();
                m_prepared = Prepared{0, sized, width, height, depth, making};
                return true;
            }
            // No thread to be had: made here.
        }
    }
    // Reached when threads are turned off or not supported, or when sharing or starting failed.
    // The storage is then made during this call, so a refusal is known at once.
    const GLuint texture = makeStorage(sized, width, height, depth, format, type, [this] { return uploadError(); });
    if (texture == 0)
        return false;
    m_prepared = Prepared{texture, sized, width, height, depth, nullptr};
    return true;
}

// Blocks until the thread has ended, after which its result can be read without a lock. Does
// nothing when no thread is at work. The other users of m_prepared call this first, because the
// texture name is 0 until then.
void lumoTextureRegistry::finishPrepared()
{
    if (!m_prepared.making)
        return;
    m_prepared.making->thread->wait();
    m_prepared.texture = m_prepared.making->texture;
    m_prepared.making.reset();
    // The size and format are cleared along with it, so no record is left describing storage that
    // was not made.
    if (m_prepared.texture == 0)
        m_prepared = Prepared();
}

GLuint lumoTextureRegistry::getPreparedTexture3D()
{
    finishPrepared();
    return m_prepared.texture;
}

bool lumoTextureRegistry::setPrepareOnThread(bool onThread)
{
    const bool previous = m_prepareOnThread;
    m_prepareOnThread = onThread;
    return previous;
}

void lumoTextureRegistry::dropPreparedTexture3D()
{
    // Storage still being made has no name to delete yet, so the thread is waited for first.
    finishPrepared();
    if (m_prepared.texture != 0)
        glDeleteTextures(1, &m_prepared.texture);
    m_prepared = Prepared();
}

// Gives the prepared texture away when format and all three sides match. The record is then
// cleared without deleting anything, so the caller owns the name. On a mismatch it returns 0 and
// leaves the storage in place for uploadTexture3D to drop.
GLuint lumoTextureRegistry::takePrepared(const lumoTexture3DData &d, GLint internalFormat)
{
    finishPrepared();
    const Prepared &p = m_prepared;
    if (p.texture == 0 || p.internalFormat != internalFormat || p.width != d.width || p.height != d.height ||
        p.depth != d.depth)
        return 0;
    // p refers to m_prepared itself, so the name is copied out before the record is reset.
    const GLuint texture = p.texture;
    m_prepared = Prepared();
    return texture;
}

// Expects entry.failure to be set and no thread to be reading the pending record any more. The
// entry itself stays, so that getUploadFailure3D can still tell the reason.
void lumoTextureRegistry::discardFailedUpload(lumoTextureEntry &entry)
{
    // Nothing is drawn from a texture that holds no volume: it goes, with
    // the samples it was to hold.
    std::cerr << "lumoTextureRegistry::uploadTexture3D -> volume " << entry.volumeId << ": " << entry.failure
              << std::endl;
    if (entry.texture != 0)
        glDeleteTextures(1, &entry.texture);
    entry.texture = 0;
    entry.bricks.reset();
    // A failure counts as a change too: users holding the old name must learn that the texture has
    // been deleted.
    entry.generation = ++m_uploads;
    freePending3D(entry);
}
