#ifndef LUMO_TEXTURE_REGISTRY_H
#define LUMO_TEXTURE_REGISTRY_H

#include "renderer/lumoBrickRanges.h"
#include "renderer/lumoGLSetup.h"
#include "renderer/lumoOpenGL.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Pending 1D upload. The data stay owned by the caller.
struct lumoTexture1DData
{
    GLint internalFormat;
    GLsizei width;
    GLenum format;
    GLenum type;
    const void *data;
};

// Texels a 3D upload makes at the upload itself instead of taking a whole
// array: stored voxels mapped through a table, texel i = table[min(voxel i,
// entries - 1)], at most 255 for a GL_UNSIGNED_BYTE upload. The voxels and
// the table stay the caller's, and must stay as they are until the upload,
// a newer registration or the removal of the entry.
struct lumoTexture3DLookup
{
    const void *voxels = nullptr; // x fastest
    bool byteVoxels = false;      // one byte a voxel, else 16 bits
    const unsigned short *table = nullptr;
    unsigned int entries = 0;
};

// A lookup upload fills its texture a slab of whole slices at a time (one
// slice at least) from a buffer it reuses: 2 MiB, 4 slices of a 512 x 512
// 16-bit CT. Large enough that a slab's upload call and its share-out over
// the threads cost little beside its copy; small enough that the two slabs
// in flight stay in the processor's cache between being written and being
// copied by the driver, and add next to nothing to the memory of an open
// (one large page each).
constexpr std::size_t kLumoUploadSlabBytes = std::size_t(2) << 20;

// Pending 3D upload. The data belong to the registry (allocated with new[]
// of the element type that `type` names); a lookup upload has none.
struct lumoTexture3DData
{
    GLint internalFormat;
    GLsizei width;
    GLsizei height;
    GLsizei depth;
    GLenum format;
    GLenum type;
    void *data;
    bool fromLookup = false;
    lumoTexture3DLookup lookup;
};

struct lumoTextureEntry
{
    int slot = 0;
    short volumeId = 0;
    GLuint texture = 0;
    unsigned generation = 0; // number of the last upload, unique in the process
    lumoTexture1DData *pending1D = nullptr;
    lumoTexture3DData *pending3D = nullptr;
    // Brick ranges of the last 3D upload, from its voxels (none when its
    // format has none); shared with the renderers that skip by them.
    std::shared_ptr<const lumoBrickRangeSet> bricks;
    // Why the last 3D upload was refused or failed, for the user; empty when
    // it succeeded (the entry then has no texture).
    std::string failure;
};

struct lumoPreparingTexture;

// Frees an array handed over for a 3D upload, as the element type it holds.
void lumoFreeTextureData(void *data, GLenum type);

// Process-wide store of volume (3D) and transfer-function (1D) textures keyed
// by (volume id, slot). Registration only records the data; the first request,
// made with the shared context current, uploads them.
class lumoTextureRegistry
{
public:
    static lumoTextureRegistry *getInstance();
    ~lumoTextureRegistry();

    void addTexture1D(short volumeId, GLint internalFormat, GLsizei width, GLenum format, GLenum type,
                      const void *data, int slot);
    // Takes the data over: they are freed after the upload, when replaced by
    // a newer registration, or at once when the id is negative.
    void addTexture3D(short volumeId, GLint internalFormat, GLsizei width, GLsizei height, GLsizei depth,
                      GLenum format, GLenum type, void *data, int slot);
    // The texels made from `lookup` at the upload (format GL_RED, type
    // GL_UNSIGNED_SHORT or GL_UNSIGNED_BYTE): the texture is allocated
    // whole, then filled slab by slab, so that no copy of the volume is
    // held. Texture and brick ranges are those of the mapped array given to
    // addTexture3D.
    void addTexture3D(short volumeId, GLint internalFormat, GLsizei width, GLsizei height, GLsizei depth,
                      GLenum format, GLenum type, const lumoTexture3DLookup &lookup, int slot);

    GLuint getTexture1D(short volumeId, int slot);
    GLuint getTexture3D(short volumeId, int slot);
    // Number of the entry's last upload (0 none), unique in the process: a
    // texture whose generation moved holds new contents under the same name.
    unsigned getGeneration1D(short volumeId, int slot) const;
    unsigned getGeneration3D(short volumeId, int slot) const;

    size_t getEntryCount1D() const { return m_entries1D.size(); }
    size_t getEntryCount3D() const { return m_entries3D.size(); }
    // Empty-space brick ranges of the entry's last 3D upload, computed from
    // its voxels before they went to the driver; null when there are none.
    std::shared_ptr<const lumoBrickRangeSet> getBrickRanges3D(short volumeId, int slot) const;
    bool isPending1D(short volumeId, int slot) const;
    bool isPending3D(short volumeId, int slot) const;

    // Why the entry's last 3D upload left it without a texture: its size
    // against the driver's 3D texture limit, a size the driver cannot hold,
    // or the GL error after the upload (the graphics memory ran out). Empty
    // when it succeeded or none was made.
    std::string getUploadFailure3D(short volumeId, int slot) const;
    // Drops every entry of the volume, 1D and 3D, with their pending data;
    // their textures are deleted, so the shared context must be current.
    void removeTextures(short volumeId);
    // Drops the volume's pending lookup uploads, with no GL call: for a
    // record whose samples are about to be freed.
    void dropPendingLookups(short volumeId);
    // Where the error after a 3D upload is read (glGetError when null), and
    // after the allocation and each slab of a lookup upload; the tests put a
    // source of their own. Returns the one it replaces.
    lumoGLErrorSource setUploadErrorSource(lumoGLErrorSource source);
    // Bytes of a lookup upload's slab (kLumoUploadSlabBytes unless the tests
    // set another). Returns the one it replaces.
    std::size_t setUploadSlabBytes(std::size_t bytes);

    // Makes the storage of a 3D texture of this size and format, for the
    // next lookup upload of the same size and format to fill without asking
    // for storage (a lookup upload of another size or format deletes it
    // first): the driver clears it (as it clears every new texture)
    // while other work goes on, such as the volume still being read, not at
    // the upload. Where the system allows GL on other threads it is made on
    // a thread of its own, in a context that shares the current one's
    // textures, and the call returns at once; the upload (or the drop)
    // waits for it. Replaces one made before and not taken. The shared
    // context must be current. False, nothing kept, when the driver will
    // not hold it (storage it refuses on the thread is not kept either).
    bool prepareTexture3D(GLint internalFormat, GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                          GLenum type);
    // The name of the storage made ahead and not taken yet (0 none), once
    // it is made.
    GLuint getPreparedTexture3D();
    // Deletes that storage (the shared context must be current).
    void dropPreparedTexture3D();
    // Test-only: false makes prepareTexture3D make the storage on the
    // calling thread. Returns the setting it replaces.
    bool setPrepareOnThread(bool onThread);

private:
    lumoTextureRegistry() = default;
    lumoTextureRegistry(const lumoTextureRegistry &) = delete;
    lumoTextureRegistry &operator=(const lumoTextureRegistry &) = delete;

    static lumoTextureEntry *find(std::vector<lumoTextureEntry> &list, short volumeId, int slot);
    static const lumoTextureEntry *find(const std::vector<lumoTextureEntry> &list, short volumeId, int slot);
    static void freePending3D(lumoTextureEntry &entry);
    void uploadTexture1D(lumoTextureEntry &entry);
    void uploadTexture3D(lumoTextureEntry &entry);
    std::string fillFromLookup(const lumoTexture3DData &d, GLint internalFormat);
    GLenum uploadError() const;
    void discardFailedUpload(lumoTextureEntry &entry);

    // A 3D texture's storage made ahead (see prepareTexture3D), maybe still
    // being made on its thread.
    struct Prepared
    {
        GLuint texture = 0;
        GLint internalFormat = 0; // sized
        GLsizei width = 0, height = 0, depth = 0;
        std::shared_ptr<lumoPreparingTexture> making;
    };
    // Waits for the storage being made, if any.
    void finishPrepared();
    bool m_prepareOnThread = true;
    // The storage made ahead for this upload, taken (0 when there is none
    // of its size and format; one of another goes, with its memory).
    GLuint takePrepared(const lumoTexture3DData &d, GLint internalFormat);

    Prepared m_prepared;
    std::vector<lumoTextureEntry> m_entries3D;
    std::vector<lumoTextureEntry> m_entries1D;
    unsigned m_uploads = 0;
    lumoGLErrorSource m_uploadErrorSource = nullptr;
    std::size_t m_slabBytes = kLumoUploadSlabBytes;
};

#endif // LUMO_TEXTURE_REGISTRY_H
