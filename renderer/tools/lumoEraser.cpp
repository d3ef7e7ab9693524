#include "renderer/tools/lumoEraser.h"

#include "model/lumoAcquisition.h"
#include "renderer/tools/lumoVolumeUpload.h"
#include "primitives/lumoPrimitiveQuad.h"
#include "renderer/lumoOpenGL.h"
#include "renderer/lumoRenderHelpers.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <new>

lumoEraser::lumoEraser()
    : m_quad(new lumoPrimitiveQuad()),
      m_projectionMatrix(1.0f),
      m_modelViewMatrix(1.0f),
      m_enableEraser(false),
      m_eraserSize(1),
      m_cursorPosition(0.0f),
      m_acquisition(nullptr),
      m_mode(1),
      m_scale(0.0f)
{
}

lumoEraser::~lumoEraser()
{
    delete m_quad;
}

void lumoEraser::setShaderProgram(lumoShaderProgram* program)
{
    m_quad->setShaderProgram(program);
}

void lumoEraser::initialize()
{
    m_quad->initialize();
    m_quad->addQuadsDefaultForAll(1, 0.01f, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    m_quad->setTranslation(0, glm::vec3(0.0f, 0.0f, 0.0f));
}

void lumoEraser::setAcquisition(lumoAcquisition* acquisition)
{
    m_acquisition = acquisition;
    int largest = 1;
    if (acquisition) {
        for (int axis = 0; axis < 3; ++axis)
            largest = std::max(largest, static_cast<int>(acquisition->getDimensions(axis)));
    }
    m_scale = 0.5f / static_cast<float>(largest);
}

int lumoEraser::sizeFromItemText(const QString& text)
{
    QString digits = text;
    digits.remove(QLatin1Char('x'));
    return 2 * digits.toInt(nullptr, 10);
}

void lumoEraser::setCursorPosition(const glm::vec3& position)
{
    m_cursorPosition = glm::vec3(position.x, position.y, std::max(position.z, -1.0f));
}

void lumoEraser::drawEraser()
{
    if (!m_enableEraser)
        return;
    std::cout << "drawEraser() -> m_enableEraser = true" << std::endl;

    beginOverlayBlend();

    // Drawn in window pixels, as the carve takes them: the pixel under the
    // cursor position and S - 1 more on each side.
    const glm::vec4 viewport = readViewport();
    const glm::vec3 at = glm::project(m_cursorPosition, m_modelViewMatrix, m_projectionMatrix, viewport);
    const glm::vec3 centre(std::floor(at.x + 0.5f) + 0.5f, std::floor(at.y + 0.5f) + 0.5f, 0.0f);
    const glm::mat4 pixels =
        glm::ortho(viewport.x, viewport.x + viewport.z, viewport.y, viewport.y + viewport.w, -1.0f, 1.0f);
    if (m_quad->bindProgram()) {
        m_quad->setSize(0, 0.5f * static_cast<float>(getRaysPerSide()));
        m_quad->setFirstTextureUnit(0);
        m_quad->setGlobalTranslationForAll(centre);
        m_quad->setMatrices(pixels, glm::mat4(1.0f));
        m_quad->render(0);
        m_quad->releaseProgram();
    }

    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
}

int lumoEraser::eraseAlongRays(const std::vector<glm::vec4>& entries, const std::vector<glm::vec4>& exits,
                               const lumoEraserFootprint* footprint)
{
    if (!m_acquisition)
        return 0;
    unsigned short* voxels = m_acquisition->getImageBuffer();
    const std::size_t rays = std::min(entries.size(), exits.size());

    // Tools that restore the voxels as loaded copy them before the first cut.
    bool writable = false;
    const auto makeWritable = [&]() {
        if (writable)
            return true;
        try {
            m_acquisition->prepareSampleWrite();
        } catch (const std::bad_alloc&) {
            std::cerr << "lumoEraser: not enough memory to keep the voxels as loaded; nothing erased" << std::endl;
            return false;
        }
        writable = true;
        return true;
    };

    int carved = 0;
    for (std::size_t i = 0; i < rays; ++i) {
        const glm::vec4& entry = entries[i];
        const glm::vec4& exit = exits[i];
        // A ray that misses the box or has no length is skipped; the others
        // still carve.
        if (entry.w == 0.0f || exit.w == 0.0f)
            continue;
        const glm::vec3 a = textureToVoxel(m_acquisition, entry);
        const glm::vec3 b = textureToVoxel(m_acquisition, exit);
        const glm::vec3 delta = b - a;
        if (delta.x == 0.0f && delta.y == 0.0f && delta.z == 0.0f)
            continue;
        const float m = std::ceil(std::max(std::fabs(delta.x), std::max(std::fabs(delta.y), std::fabs(delta.z))));
        if (m == 0.0f)
            continue;
        if (!makeWritable())
            return 0;
        eraseSegment(1.0f / (m + 1.0f), a, delta, voxels);
        ++carved;
    }

    // Rays a pixel apart pass voxels by where the view is coarser than the
    // volume: the footprint takes every voxel under the square.
    bool underFootprint = false;
    if (footprint != nullptr && voxels != nullptr) {
        const std::vector<std::pair<std::size_t, int>> runs = footprintRuns(*footprint);
        if (!runs.empty()) {
            if (!makeWritable())
                return 0;
            const bool bytes = m_acquisition->getBytesPerSample() == 1;
            for (const std::pair<std::size_t, int>& run : runs) {
                if (bytes)
                    std::fill_n(reinterpret_cast<unsigned char*>(voxels) + run.first, run.second, 0);
                else
                    std::fill_n(voxels + run.first, run.second, 0);
            }
            underFootprint = true;
        }
    }

    // The texture follows the data whenever a voxel was zeroed.
    if (carved > 0 || underFootprint)
        lumoEqualizeAndRegister(m_acquisition);
    return carved;
}

std::vector<std::pair<std::size_t, int>> lumoEraser::footprintRuns(const lumoEraserFootprint& footprint) const
{
    std::vector<std::pair<std::size_t, int>> runs;
    if (!m_acquisition)
        return runs;
    const glm::ivec3 dims(m_acquisition->getDimensions(0), m_acquisition->getDimensions(1),
                          m_acquisition->getDimensions(2));
    const std::size_t samples = lumoWritableSampleCount(m_acquisition);
    const glm::mat4& m = footprint.voxelToWindow;
    // Only an affine map keeps each row's window positions on a line.
    if (m[0][3] != 0.0f || m[1][3] != 0.0f || m[2][3] != 0.0f || m[3][3] == 0.0f)
        return runs;

    // Voxel indices whose centres t = (index + 0.5) / dim lie in the box.
    glm::ivec3 first, last;
    for (int axis = 0; axis < 3; ++axis) {
        const float n = static_cast<float>(dims[axis]);
        first[axis] = std::max(0, static_cast<int>(std::ceil(footprint.low[axis] * n - 0.5f)));
        last[axis] = std::min(dims[axis] - 1, static_cast<int>(std::floor(footprint.high[axis] * n - 0.5f)));
        if (first[axis] > last[axis])
            return runs;
    }

    // The region as half-planes n . q < c (n . q <= c where the edge is a
    // near one): the square's four sides, bounded by where the swept square
    // reaches, and for a slanting sweep the two sides along it.
    struct HalfPlane
    {
        glm::vec2 n;
        float c;
        bool open;
    };
    std::array<HalfPlane, 6> planes;
    int planeCount = 0;
    const glm::vec4& w = footprint.window;
    const glm::vec2 d = footprint.sweep;
    const auto add = [&](const glm::vec2& n, float c) {
        // The far side of a pixel belongs to the next one.
        planes[static_cast<std::size_t>(planeCount++)] = {n, c, n.x > 0.0f || (n.x == 0.0f && n.y > 0.0f)};
    };
    add(glm::vec2(-1.0f, 0.0f), -std::min(w.x, w.x + d.x));
    add(glm::vec2(1.0f, 0.0f), std::max(w.z, w.z + d.x));
    add(glm::vec2(0.0f, -1.0f), -std::min(w.y, w.y + d.y));
    add(glm::vec2(0.0f, 1.0f), std::max(w.w, w.w + d.y));
    if (d.x != 0.0f && d.y != 0.0f) {
        const glm::vec2 n(-d.y, d.x);
        float lowest = 0.0f, highest = 0.0f;
        for (int corner = 0; corner < 4; ++corner) {
            const float v = glm::dot(n, glm::vec2(corner & 1 ? w.z : w.x, corner & 2 ? w.w : w.y));
            lowest = corner == 0 ? v : std::min(lowest, v);
            highest = corner == 0 ? v : std::max(highest, v);
        }
        add(n, highest);
        add(-n, -lowest);
    }

    // Along a row the window position is p + i * step: each half-plane
    // bounds i to an interval.
    const glm::vec2 step = glm::vec2(m[0]) / m[3][3];
    for (int k = first.z; k <= last.z; ++k) {
        for (int j = first.y; j <= last.y; ++j) {
            const glm::vec2 p =
                glm::vec2(m * glm::vec4(0.0f, static_cast<float>(j), static_cast<float>(k), 1.0f)) / m[3][3];
            double from = first.x, to = last.x;
            for (int h = 0; h < planeCount && from <= to; ++h) {
                const HalfPlane& plane = planes[static_cast<std::size_t>(h)];
                const double along = static_cast<double>(plane.n.x) * step.x + static_cast<double>(plane.n.y) * step.y;
                const double at = static_cast<double>(plane.n.x) * p.x + static_cast<double>(plane.n.y) * p.y;
                const double room = static_cast<double>(plane.c) - at;
                if (along == 0.0) {
                    if (plane.open ? !(room > 0.0) : !(room >= 0.0))
                        to = from - 1.0;
                    continue;
                }
                // at + i along < c (or <=).
                const double t = room / along;
                if (along > 0.0)
                    to = std::min(to, plane.open ? std::ceil(t) - 1.0 : std::floor(t));
                else
                    from = std::max(from, plane.open ? std::floor(t) + 1.0 : std::ceil(t));
            }
            if (from > to)
                continue;
            const std::size_t row =
                static_cast<std::size_t>(dims.x) * (static_cast<std::size_t>(j) + static_cast<std::size_t>(dims.y) * k);
            const std::size_t begin = row + static_cast<std::size_t>(from);
            const std::size_t end = std::min(row + static_cast<std::size_t>(to) + 1, samples);
            if (begin < end)
                runs.emplace_back(begin, static_cast<int>(end - begin));
        }
    }
    return runs;
}

unsigned short* lumoEraser::eraseSegment(float step, const glm::vec3& start, const glm::vec3& delta,
                                         unsigned short* voxels)
{
    if (!m_acquisition || !voxels || !(step > 0.0f))
        return voxels;
    const int dimX = m_acquisition->getDimensions(0);
    const int dimY = m_acquisition->getDimensions(1);
    const int dimZ = m_acquisition->getDimensions(2);
    const std::size_t samples = lumoWritableSampleCount(m_acquisition);
    // An 8-bit volume holds one byte per voxel.
    unsigned char* bytes = m_acquisition->getBytesPerSample() == 1 ? reinterpret_cast<unsigned char*>(voxels) : nullptr;

    // Truncation toward zero keeps a coordinate inside [0, dim) exactly when
    // it lies in (-1, dim); testing the float first keeps the cast defined.
    for (float t = 0.0f; t <= 1.0f + step; t += step) {
        const float fx = delta.x * t + start.x;
        const float fy = delta.y * t + start.y;
        const float fz = delta.z * t + start.z;
        if (!(fx > -1.0f && fx < dimX && fy > -1.0f && fy < dimY && fz > -1.0f && fz < dimZ))
            continue;
        const std::size_t index = static_cast<std::size_t>(static_cast<int>(fx))
                                  + static_cast<std::size_t>(dimX)
                                        * (static_cast<std::size_t>(static_cast<int>(fy))
                                           + static_cast<std::size_t>(dimY) * static_cast<int>(fz));
        if (index >= samples)
            continue;
        if (bytes)
            bytes[index] = 0;
        else
            voxels[index] = 0;
    }
    return voxels;
}
