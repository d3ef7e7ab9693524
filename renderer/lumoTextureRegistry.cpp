#include "renderer/lumoTextureRegistry.h"

#include "utilities/lumoTextFileReader.h"

#include <algorithm>
#include <future>
#include <iostream>
#include <new>
#include <system_error>
#include <utility>

#include <cstdint>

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

lumoTextureRegistry *lumoTextureRegistry::getInstance()
{
    static lumoTextureRegistry *instance = new lumoTextureRegistry();
    return instance;
}

lumoTextureRegistry::~lumoTextureRegistry()
{
    for (lumoTextureEntry &entry : m_entries3D)
        freePending3D(entry);
    for (lumoTextureEntry &entry : m_entries1D) {
        delete entry.pending1D;
        entry.pending1D = nullptr;
    }
}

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

void lumoTextureRegistry::freePending3D(lumoTextureEntry &entry)
{
    if (entry.pending3D) {
        lumoFreeTextureData(entry.pending3D->data, entry.pending3D->type);
        delete entry.pending3D;
        entry.pending3D = nullptr;
    }
}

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

void lumoTextureRegistry::addTexture3D(short volumeId, GLint internalFormat, GLsizei width, GLsizei height,
                                       GLsizei depth, GLenum format, GLenum type, void *data, int slot)
{
    if (volumeId < 0) {
        // Nothing is registered, but the array was handed over all the same.
        lumoFreeTextureData(data, type);
        return;
    }
    auto *pending = new lumoTexture3DData{internalFormat, width, height, depth, format, type, data};
    if (lumoTextureEntry *entry = find(m_entries3D, volumeId, slot)) {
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
    if (entry->pending3D)
        uploadTexture3D(*entry);
    return entry->texture;
}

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

lumoGLErrorSource lumoTextureRegistry::setUploadErrorSource(lumoGLErrorSource source)
{
    const lumoGLErrorSource previous = m_uploadErrorSource;
    m_uploadErrorSource = source;
    return previous;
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
// An unsized one-channel format keeps only 8 bits of float data on some
// drivers: store the samples at their own precision.
GLint sizedSingleChannel(GLint internalFormat, GLenum type)
{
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
    if (d.data == nullptr || d.format != GL_RED || d.width <= 0 || d.height <= 0 || d.depth <= 0)
        return set;
    const glm::ivec3 dims(d.width, d.height, d.depth);
    const GLint format = sizedSingleChannel(d.internalFormat, d.type);
    if (d.type == GL_UNSIGNED_SHORT && format == GL_R16)
        set.ranges = lumoBrickRanges(static_cast<const std::uint16_t *>(d.data), dims, 1.0f / 65535.0f);
    else if (d.type == GL_UNSIGNED_BYTE && format == GL_R8) {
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
    if (maxSide > 0 && side > maxSide)
        return "The volume is too large to show: its " + voxelsText(d) + " exceed the " + std::to_string(maxSide) +
               " voxels along each axis that this graphics driver holds.";
    GLint proxyWidth = 0;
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
    const char *name = glErrorName(error);
    return "The volume cannot be shown: the graphics driver refused its " + voxelsText(d) + " (GL error " +
           (*name ? std::string("GL_") + name : std::to_string(error)) + ").";
}
}

void lumoTextureRegistry::uploadTexture3D(lumoTextureEntry &entry)
{
    const lumoTexture3DData &d = *entry.pending3D;
    const GLint internalFormat = sizedSingleChannel(d.internalFormat, d.type);
    // Errors left by earlier calls are theirs, not the upload's.
    checkGLError(__FILE__, __LINE__);
    entry.failure = refusalOf(d, internalFormat);
    if (!entry.failure.empty()) {
        discardFailedUpload(entry);
        return;
    }
    // The ranges are taken from the samples on other threads while the
    // driver copies them (both only read them).
    std::future<lumoBrickRangeSet> bricks;
    try {
        bricks = std::async(std::launch::async, [&d] { return brickRangesOf(d); });
    } catch (const std::system_error &) {
        // No thread to be had: after the copy, on this one.
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLuint texture = entry.texture;
    if (texture == 0)
        glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    glTexImage3D(GL_TEXTURE_3D, 0, internalFormat, d.width, d.height, d.depth, 0, d.format, d.type, d.data);
    const GLenum error = m_uploadErrorSource ? m_uploadErrorSource() : glGetError();
    entry.texture = texture;
    entry.failure = failureOf(error, d, internalFormat);
    if (!entry.failure.empty()) {
        glBindTexture(GL_TEXTURE_3D, 0);
        if (bricks.valid())
            bricks.wait();
        discardFailedUpload(entry);
        return;
    }
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glBindTexture(GL_TEXTURE_3D, 0);
    lumoBrickRangeSet ranges;
    try {
        ranges = bricks.valid() ? bricks.get() : brickRangesOf(d);
    } catch (const std::bad_alloc &) {
        // No ranges without their memory: the ray caster reads every sample.
        ranges = lumoBrickRangeSet();
    }
    entry.bricks = std::make_shared<const lumoBrickRangeSet>(std::move(ranges));
    entry.generation = ++m_uploads;
    freePending3D(entry);
}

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
    entry.generation = ++m_uploads;
    freePending3D(entry);
}
