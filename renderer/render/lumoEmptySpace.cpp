#include "renderer/render/lumoEmptySpace.h"

#include "utilities/lumoParallelFor.h"

#include <glm/gtc/packing.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <utility>

namespace {
// A shorter leap is always safe; this one is exact in a half float.
const int kMaxLeap = 2048;

// Runs work over [0, items): on threads, or all on the calling thread (a
// job beside the views' drawing keeps to its own).
void forRanges(size_t items, size_t grain, bool threads, const std::function<void(size_t, size_t, unsigned)> &work)
{
    if (threads)
        lumoParallelForRanges(items, grain, work);
    else if (items > 0)
        work(0, items, 0);
}

// The chessboard distance of each brick to the nearest one that is not
// empty, in place: d holds 0 for those and `far` for the others. It is
// separable: along each axis in turn, g(x) = min over y of max(|x - y|,
// f(y)). Lines run on threads when `threads` is set.
template <class Ints>
void chessboardDistances(Ints &d, const glm::ivec3 &n, int far, bool threads)
{
    const size_t count = d.size();
    const size_t strides[3] = {1, static_cast<size_t>(n.x), static_cast<size_t>(n.x) * n.y};
    const int lengths[3] = {n.x, n.y, n.z};
    for (int axis = 0; axis < 3; ++axis) {
        const int length = lengths[axis];
        const size_t stride = strides[axis];
        const size_t lines = length > 0 ? count / length : 0;
        forRanges(lines, 256, threads, [&](size_t begin, size_t end, unsigned) {
            std::vector<int> f(static_cast<size_t>(length));
            for (size_t line = begin; line < end; ++line) {
                // Line index -> its first element: the axis's coordinate is 0.
                const size_t below = line % stride, above = line / stride;
                int *base = d.data() + above * stride * length + below;
                int least = far;
                for (int x = 0; x < length; ++x) {
                    f[x] = base[x * stride];
                    least = std::min(least, f[x]);
                }
                if (least >= far)
                    continue;
                for (int x = 0; x < length; ++x) {
                    int best = f[x];
                    for (int r = 1; r < best; ++r) {
                        if (x - r >= 0)
                            best = std::min(best, std::max(r, f[x - r]));
                        if (x + r < length)
                            best = std::min(best, std::max(r, f[x + r]));
                        if (x - r < 0 && x + r >= length)
                            break;
                    }
                    base[x * stride] = best;
                }
            }
        });
    }
}

size_t brickTotal(const glm::ivec3 &n)
{
    return static_cast<size_t>(std::max(n.x, 0)) * std::max(n.y, 0) * std::max(n.z, 0);
}

// Leaps of the empty bricks, at most kMaxLeap, into `leaps` as half floats
// (the texels of a leap map) with `work` as scratch (both of the brick
// count, allocated by the caller).
template <class Ints, class Leaps>
void cappedLeapsInto(const std::vector<bool> &empty, const glm::ivec3 &n, Ints &work, Leaps &leaps, bool threads)
{
    const int far = n.x + n.y + n.z;
    for (size_t i = 0; i < work.size(); ++i)
        work[i] = empty[i] ? far : 0;
    chessboardDistances(work, n, far, threads);
    forRanges(work.size(), size_t(1) << 16, threads, [&](size_t begin, size_t end, unsigned) {
        for (size_t i = begin; i < end; ++i)
            leaps[i] = glm::packHalf1x16(static_cast<float>(std::min(work[i], kMaxLeap)));
    });
}
} // namespace

glm::ivec3 lumoEmptySpace::brickCount(const glm::ivec3 &dims)
{
    return lumoBrickCount(dims);
}

template <typename T>
std::vector<glm::vec2> lumoEmptySpace::brickRanges(const T *voxels, const glm::ivec3 &dims, float scale)
{
    return lumoBrickRanges(voxels, dims, scale);
}

template std::vector<glm::vec2> lumoEmptySpace::brickRanges(const std::uint8_t *, const glm::ivec3 &, float);
template std::vector<glm::vec2> lumoEmptySpace::brickRanges(const std::uint16_t *, const glm::ivec3 &, float);
template std::vector<glm::vec2> lumoEmptySpace::brickRanges(const float *, const glm::ivec3 &, float);

std::vector<std::uint8_t> lumoEmptySpace::rangeOpacityTable(const std::vector<float> &opacities)
{
    std::vector<std::uint8_t> table(static_cast<size_t>(kBins) * kBins, 0);
    const int entries = static_cast<int>(opacities.size());
    if (entries == 0)
        return table;
    // Bin b holds densities [b, b + 1) / kBins; a density d is filtered from
    // entries floor(d N - 0.5) and the one after it (weight 0 at an integer).
    std::vector<bool> binOpaque(kBins, false);
    for (int b = 0; b < kBins; ++b) {
        const double lo = static_cast<double>(b) / kBins, hi = static_cast<double>(b + 1) / kBins;
        const int first = std::max(static_cast<int>(std::floor(lo * entries - 0.5)), 0);
        const int last = std::min(static_cast<int>(std::ceil(hi * entries - 0.5)), entries - 1);
        for (int e = first; e <= last && !binOpaque[b]; ++e)
            binOpaque[b] = !(opacities[e] == 0.0f);
    }
    for (int lo = 0; lo < kBins; ++lo) {
        bool opaque = false;
        for (int hi = lo; hi < kBins; ++hi) {
            opaque = opaque || binOpaque[hi];
            table[static_cast<size_t>(hi) * kBins + lo] = opaque ? 255 : 0;
        }
    }
    return table;
}

std::vector<float> lumoEmptySpace::leapDistances(const std::vector<bool> &empty, const glm::ivec3 &n)
{
    const size_t count = brickTotal(n);
    const int far = n.x + n.y + n.z;
    if (empty.size() != count)
        return std::vector<float>(count, 0.0f);
    std::vector<int> d(count, far);
    for (size_t i = 0; i < count; ++i)
        if (!empty[i])
            d[i] = 0;
    chessboardDistances(d, n, far, true);
    return std::vector<float>(d.begin(), d.end());
}

bool lumoEmptySpace::thresholdsMatter(const std::vector<std::uint8_t> &table, float lower, float upper,
                                      glm::vec2 densities)
{
    if (table.size() != static_cast<size_t>(kBins) * kBins)
        return true;
    auto bin = [](float v) { return std::min(std::max(static_cast<int>(std::floor(v * kBins)), 0), kBins - 1); };
    auto opaque = [&](float lo, float hi) {
        return table[static_cast<size_t>(bin(hi + kRangeMargin)) * kBins + bin(lo - kRangeMargin)] != 0;
    };
    // Whole bins: one that straddles a threshold counts as outside.
    const bool below = lower > densities.x && opaque(densities.x, lower);
    const bool above = upper < densities.y && opaque(upper, densities.y);
    return below || above;
}

lumoEmptySpace::~lumoEmptySpace()
{
    // A map still being prepared is waited for: its thread reads the ranges.
    if (m_prepared.valid())
        m_prepared.wait();
}

void lumoEmptySpace::release()
{
    for (GLuint &texture : m_leapTextures) {
        if (texture != 0)
            glDeleteTextures(1, &texture);
        texture = 0;
    }
    m_built.volumeTexture = 0;
    m_built.tfTexture = 0;
    m_bricks = glm::ivec3(0);
    m_volumeSize = glm::ivec3(0);
    m_ranges.reset();
    m_opacityTable.clear();
}

void lumoEmptySpace::update(GLuint volumeTexture, unsigned volumeGeneration, GLuint transferFunction,
                            unsigned tfGeneration, float lowerThreshold, float upperThreshold,
                            std::shared_ptr<const lumoBrickRangeSet> known)
{
    try {
        rebuild(volumeTexture, volumeGeneration, transferFunction, tfGeneration, lowerThreshold, upperThreshold,
                std::move(known));
    } catch (const std::bad_alloc &) {
        // Without the memory for its maps nothing is skipped: every sample
        // is read, and the next frame tries again.
        release();
    }
}

void lumoEmptySpace::prepare(GLuint volumeTexture, unsigned volumeGeneration, GLuint transferFunction,
                             unsigned tfGeneration, float lowerThreshold, float upperThreshold,
                             std::shared_ptr<const lumoBrickRangeSet> known)
{
    if (known == nullptr || known->ranges.empty() || volumeTexture == 0)
        return;
    const Inputs inputs{volumeTexture, volumeGeneration, transferFunction, tfGeneration, lowerThreshold,
                        upperThreshold};
    // Maps of these inputs in place already, or on their way.
    if (isReady() && inputs == m_built)
        return;
    if (m_prepared.valid())
        m_prepared.wait();
    try {
        // The buffers are taken from this thread's heap (made on the job's
        // thread, their memory would stay with that thread) and first
        // touched where they are filled.
        Prepared p;
        p.inputs = inputs;
        p.opacityTable = readOpacityTable(transferFunction);
        const size_t n = known->ranges.size();
        p.work.resize(n);
        p.leapAfter.resize(n);
        p.leapBefore.resize(n);
        p.ranges = std::move(known);
        m_prepared = std::async(std::launch::async, [p = std::move(p)]() mutable {
            // At the drawing thread's own priority: the first 3D frame may
            // wait for it, and a lowered one gets next to no time on a busy
            // machine.
            const std::vector<glm::vec2> &ranges = p.ranges->ranges;
            const glm::ivec3 bricks = brickCount(p.ranges->volumeSize);
            // On this thread alone: the views' drawing goes on beside it.
            leapsAfterInto(ranges, bricks, p.opacityTable, p.work, p.leapAfter, false);
            leapsBeforeInto(ranges, bricks, p.inputs.lower, p.inputs.upper, p.work, p.leapBefore, false);
            p.thresholdsMatter = thresholdsMatterFor(ranges, p.opacityTable, p.inputs.lower, p.inputs.upper);
            Scratch().swap(p.work);
            return std::move(p);
        });
    } catch (const std::exception &) {
        // No thread or no memory for it: update builds the maps itself.
        m_prepared = std::future<Prepared>();
    }
}

bool lumoEmptySpace::takePrepared(const Inputs &inputs)
{
    if (!m_prepared.valid())
        return false;
    Prepared p;
    try {
        p = m_prepared.get();
    } catch (const std::exception &) {
        // The job ran out of memory: update builds the maps itself.
        return false;
    }
    if (!(p.inputs == inputs))
        return false;
    m_built = inputs;
    m_ranges = std::move(p.ranges);
    m_volumeSize = m_ranges->volumeSize;
    m_bricks = brickCount(m_volumeSize);
    m_opacityTable = std::move(p.opacityTable);
    m_thresholdsMatter = p.thresholdsMatter;
    upload(kAfterHit, p.leapAfter);
    upload(kBeforeHit, p.leapBefore);
    return true;
}

void lumoEmptySpace::rebuild(GLuint volumeTexture, unsigned volumeGeneration, GLuint transferFunction,
                             unsigned tfGeneration, float lowerThreshold, float upperThreshold,
                             std::shared_ptr<const lumoBrickRangeSet> known)
{
    const bool volumeChanged = volumeTexture != m_built.volumeTexture || volumeGeneration != m_built.volumeGeneration;
    const bool tfChanged = transferFunction != m_built.tfTexture || tfGeneration != m_built.tfGeneration;
    const bool thresholdsChanged = lowerThreshold != m_built.lower || upperThreshold != m_built.upper;
    if (!volumeChanged && !tfChanged && !thresholdsChanged && isReady())
        return;
    if (takePrepared(Inputs{volumeTexture, volumeGeneration, transferFunction, tfGeneration, lowerThreshold,
                            upperThreshold}))
        return;
    if (volumeChanged) {
        m_built.volumeTexture = volumeTexture;
        m_built.volumeGeneration = volumeGeneration;
        if (known != nullptr && !known->ranges.empty()) {
            m_ranges = std::move(known);
            m_volumeSize = m_ranges->volumeSize;
            m_bricks = brickCount(m_volumeSize);
        } else {
            readRanges(volumeTexture);
        }
    }
    if (tfChanged) {
        m_built.tfTexture = transferFunction;
        m_built.tfGeneration = tfGeneration;
        m_opacityTable = readOpacityTable(transferFunction);
    }
    m_built.lower = lowerThreshold;
    m_built.upper = upperThreshold;

    // Each leap map is rebuilt, and uploaded, only when what decides it
    // changed; the other keeps its texture.
    const std::vector<glm::vec2> &bricks = ranges();
    const bool afterStale = volumeChanged || tfChanged || m_leapTextures[kAfterHit] == 0;
    const bool beforeStale = volumeChanged || thresholdsChanged || m_leapTextures[kBeforeHit] == 0;
    Scratch work(bricks.size());
    Leaps leaps(bricks.size());
    if (afterStale) {
        leapsAfterInto(bricks, m_bricks, m_opacityTable, work, leaps, true);
        upload(kAfterHit, leaps);
    }
    if (tfChanged || thresholdsChanged || volumeChanged)
        m_thresholdsMatter = thresholdsMatterFor(bricks, m_opacityTable, m_built.lower, m_built.upper);
    if (beforeStale) {
        leapsBeforeInto(bricks, m_bricks, m_built.lower, m_built.upper, work, leaps, true);
        upload(kBeforeHit, leaps);
    }
}

void lumoEmptySpace::leapsAfterInto(const std::vector<glm::vec2> &ranges, const glm::ivec3 &bricks,
                                    const std::vector<std::uint8_t> &table, Scratch &work, Leaps &leaps,
                                    bool threads)
{
    const bool haveTable = table.size() == static_cast<size_t>(kBins) * kBins;
    auto bin = [](float v) { return std::min(std::max(static_cast<int>(std::floor(v * kBins)), 0), kBins - 1); };
    std::vector<bool> empty(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        const glm::vec2 r = ranges[i];
        const int lo = bin(r.x - kRangeMargin), hi = bin(r.y + kRangeMargin);
        empty[i] = haveTable && table[static_cast<size_t>(hi) * kBins + lo] == 0;
    }
    leapsInto(empty, bricks, work, leaps, threads);
}

void lumoEmptySpace::leapsBeforeInto(const std::vector<glm::vec2> &ranges, const glm::ivec3 &bricks, float lower,
                                     float upper, Scratch &work, Leaps &leaps, bool threads)
{
    std::vector<bool> empty(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        const glm::vec2 r = ranges[i];
        empty[i] = r.y < lower - kRangeMargin || r.x > upper + kRangeMargin;
    }
    leapsInto(empty, bricks, work, leaps, threads);
}

void lumoEmptySpace::leapsInto(const std::vector<bool> &empty, const glm::ivec3 &bricks, Scratch &work, Leaps &leaps,
                               bool threads)
{
    // A brick count that does not fit leaps nowhere.
    if (empty.size() != brickTotal(bricks) || work.size() != empty.size() || leaps.size() != empty.size()) {
        std::fill(leaps.begin(), leaps.end(), glm::packHalf1x16(0.0f));
        return;
    }
    cappedLeapsInto(empty, bricks, work, leaps, threads);
}

bool lumoEmptySpace::thresholdsMatterFor(const std::vector<glm::vec2> &ranges, const std::vector<std::uint8_t> &table,
                                         float lower, float upper)
{
    // Samples never leave the range of the volume's densities.
    glm::vec2 densities(INFINITY, -INFINITY);
    for (const glm::vec2 &r : ranges)
        densities = glm::vec2(std::min(densities.x, r.x), std::max(densities.y, r.y));
    return ranges.empty() || thresholdsMatter(table, lower, upper, densities);
}

const std::vector<glm::vec2> &lumoEmptySpace::ranges() const
{
    static const std::vector<glm::vec2> none;
    return m_ranges ? m_ranges->ranges : none;
}

void lumoEmptySpace::readRanges(GLuint volumeTexture)
{
    m_ranges.reset();
    m_bricks = glm::ivec3(0);
    m_volumeSize = glm::ivec3(0);
    if (volumeTexture == 0)
        return;

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_3D, volumeTexture);
    GLint w = 0, h = 0, d = 0, format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &d);
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    const glm::ivec3 dims(w, h, d);
    if (w <= 0 || h <= 0 || d <= 0) {
        glBindTexture(GL_TEXTURE_3D, 0);
        return;
    }
    const size_t n = static_cast<size_t>(w) * h * d;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    auto read = std::make_shared<lumoBrickRangeSet>();
    read->volumeSize = dims;
    if (format == GL_R32F || format == GL_R16F) {
        std::vector<float> voxels(n);
        glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_FLOAT, voxels.data());
        read->ranges = brickRanges(voxels.data(), dims, 1.0f);
    } else {
        // Normalised fixed-point data, read at 16 bits (8-bit values widen
        // exactly).
        std::vector<std::uint16_t> voxels(n);
        glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_SHORT, voxels.data());
        read->ranges = brickRanges(voxels.data(), dims, 1.0f / 65535.0f);
    }
    glBindTexture(GL_TEXTURE_3D, 0);
    if (!read->ranges.empty()) {
        m_bricks = brickCount(dims);
        m_volumeSize = dims;
        m_ranges = std::move(read);
    }
}

std::vector<std::uint8_t> lumoEmptySpace::readOpacityTable(GLuint transferFunction)
{
    if (transferFunction == 0)
        return {};
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_1D, transferFunction);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_1D, 0, GL_TEXTURE_WIDTH, &width);
    std::vector<float> rgba(static_cast<size_t>(std::max(width, 0)) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (width > 0)
        glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_FLOAT, rgba.data());
    glBindTexture(GL_TEXTURE_1D, 0);
    if (width <= 0)
        return {};
    std::vector<float> opacities(static_cast<size_t>(width));
    for (size_t i = 0; i < opacities.size(); ++i)
        opacities[i] = rgba[i * 4 + 3];
    return rangeOpacityTable(opacities);
}

void lumoEmptySpace::upload(int map, const Leaps &leaps)
{
    GLuint &texture = m_leapTextures[map];
    if (texture != 0)
        glDeleteTextures(1, &texture);
    texture = 0;
    if (ranges().empty() || leaps.size() != ranges().size())
        return;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16F, m_bricks.x, m_bricks.y, m_bricks.z, 0, GL_RED, GL_HALF_FLOAT,
                 leaps.data());
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glTexParameteri(GL_TEXTURE_3D, wrap, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_3D, 0);
}
