// The registration renderers in a real context under Xvfb: background
// masking against a model of its three passes, fused slice and ray-cast
// pixels, the plane-mode model matrix and the run with an injected engine.

#include "render3dTestVolume.h"

#include "renderer/lumoControl.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoTextureRegistry.h"
#include "renderer/render/lumoRegistrationResult.h"
#include "renderer/render/lumoRenderFactory.h"
#include "renderer/render/lumoRenderRegistration2D.h"
#include "renderer/render/lumoRenderRegistration3D.h"
#include "tests/support/lumoTestGL.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Transfer functions: entry i has channel `channel` = i (grey for 3; full
// red or green for 4 and 5), alpha 255 (0 for i = 0).
const unsigned char *ramp(int channel)
{
    static std::vector<unsigned char> tables[6];
    std::vector<unsigned char> &t = tables[channel];
    if (t.empty()) {
        t.assign(256 * 4, 0);
        for (int i = 0; i < 256; ++i) {
            if (channel == 3)
                t[i * 4] = t[i * 4 + 1] = t[i * 4 + 2] = static_cast<unsigned char>(i);
            else if (channel >= 4)
                t[i * 4 + channel - 4] = i == 0 ? 0 : 255;
            else
                t[i * 4 + channel] = static_cast<unsigned char>(i);
            t[i * 4 + 3] = i == 0 ? 0 : 255;
        }
    }
    return t.data();
}

// A volume with registered textures; value is the sample in [0, 1].
struct GLVolume
{
    GLVolume(int dx, int dy, int dz, const std::function<float(int, int, int)> &value, int channel,
             double sx = 1.0, double sy = 1.0, double sz = 1.0)
        : volume(dx, dy, dz,
                 [&](int x, int y, int z) { return static_cast<unsigned short>(value(x, y, z) * 65535.0f + 0.5f); },
                 sx, sy, sz)
    {
        const size_t n = static_cast<size_t>(dx) * dy * dz;
        auto *copy = new unsigned short[n];
        std::memcpy(copy, volume.get()->getImageBuffer(), n * sizeof(unsigned short));
        addVolumeTexture(volume.get(), copy);
        lumoTextureRegistry::getInstance()->addTexture1D(volume.get()->getId(), GL_RGBA8, 256, GL_RGBA,
                                                         GL_UNSIGNED_BYTE, ramp(channel), 1);
    }
    lumoAcquisition *get() const { return volume.get(); }
    GLuint texture() const { return lumoTextureRegistry::getInstance()->getTexture3D(volume.get()->getId(), 0); }
    Render3DTestVolume volume;
};

void resetShared()
{
    lumoControl::m_registrationDone = false;
    lumoControl::m_registrationMatrix = glm::mat4(1.0f);
    lumoControl::m_inverseRegistrationMatrix = glm::mat4(1.0f);
    lumoControl::m_planeMode = false;
    lumoControl::m_progressValue = 0.0f;
    lumoControl::m_progressText.clear();
}

std::unique_ptr<lumoRenderRegistration2D> makeSlice(lumoAcquisition *ref, lumoAcquisition *flt, int kind)
{
    std::unique_ptr<lumoRenderRegistration2D> r(static_cast<lumoRenderRegistration2D *>(
        lumoRenderFactory::createRenderer(static_cast<lumoRendererKind>(kind))));
    r->setAcquisitions(ref, flt);
    r->initialize();
    return r;
}

std::vector<std::uint8_t> drawSlice(lumoRenderRegistration2D &r, int size)
{
    lumoTest::RenderTarget target(size, size);
    r.resize(size, size);
    r.loadRegistrationMatrix();
    r.render();
    return target.read();
}

class RegistrationGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lumoTest::makeCurrent());
        resetShared();
    }
    void TearDown() override
    {
        resetShared();
        lumoRenderRegistration3D::setDriver(nullptr);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Masking

TEST_F(RegistrationGL, MaskingKeepsTheBlockAndClearsInFrontOfIt)
{
    // Off-centre block above the noise on a background below it.
    const glm::ivec3 n(16, 12, 10);
    const glm::ivec3 lo(3, 2, 4), hi(8, 6, 7); // inclusive
    auto inBlock = [&](int x, int y, int z) {
        return x >= lo.x && x <= hi.x && y >= lo.y && y <= hi.y && z >= lo.z && z <= hi.z;
    };
    GLVolume v(n.x, n.y, n.z, [&](int x, int y, int z) { return inBlock(x, y, z) ? 1.0f : 0.2f; }, 0);
    std::vector<unsigned short> copy(v.get()->getImageBuffer(), v.get()->getImageBuffer() + n.x * n.y * n.z);

    lumoRenderRegistration3D renderer;
    renderer.maskVolume(copy.data(), n, glm::dvec3(1.0), v.texture(), 0.5f);
    ASSERT_TRUE(lumoTest::drainGLErrors().empty());

    // Kept exactly: the block away from its hit faces (z = lo.z, y = lo.y,
    // y = hi.y may be off by one voxel); cleared: everything else but that band.
    for (int z = 0; z < n.z; ++z)
        for (int y = 0; y < n.y; ++y)
            for (int x = 0; x < n.x; ++x) {
                const unsigned short value = copy[static_cast<size_t>((z * n.y + y) * n.x + x)];
                const bool core = x >= lo.x && x <= hi.x && y > lo.y && y < hi.y && z > lo.z && z <= hi.z;
                const bool band = x >= lo.x && x <= hi.x && y >= lo.y - 1 && y <= hi.y + 1 && z >= lo.z - 1 &&
                                  z <= hi.z;
                if (core) {
                    EXPECT_EQ(value, 65535) << x << "," << y << "," << z;
                } else if (!band) {
                    EXPECT_EQ(value, 0) << x << "," << y << "," << z;
                }
            }
}

TEST_F(RegistrationGL, MaskingOfEmptyAndFullVolumes)
{
    const glm::ivec3 n(8, 6, 5);
    const size_t count = static_cast<size_t>(n.x * n.y * n.z);
    // Nothing above the noise: every column of the z pass is cleared.
    GLVolume empty(n.x, n.y, n.z, [](int, int, int) { return 0.1f; }, 0);
    std::vector<unsigned short> a(empty.get()->getImageBuffer(), empty.get()->getImageBuffer() + count);
    lumoRenderRegistration3D renderer;
    renderer.maskVolume(a.data(), n, glm::dvec3(1.0), empty.texture(), 0.5f);
    EXPECT_EQ(std::count(a.begin(), a.end(), 0), static_cast<long>(count));
    // Everything above: the first sample hits and nothing is cleared.
    GLVolume full(n.x, n.y, n.z, [](int, int, int) { return 1.0f; }, 0);
    std::vector<unsigned short> b(full.get()->getImageBuffer(), full.get()->getImageBuffer() + count);
    renderer.maskVolume(b.data(), n, glm::dvec3(1.0), full.texture(), 0.5f);
    EXPECT_EQ(std::count(b.begin(), b.end(), 0), 0);
}

// ---------------------------------------------------------------------------
// Fused slice

TEST_F(RegistrationGL, FusedSliceBlendsReferenceAndFloating)
{
    const int size = 64;
    GLVolume ref(8, 8, 8, [](int, int, int) { return 200.0f / 255.0f; }, 0);
    GLVolume flt(8, 8, 8, [](int, int, int) { return 100.0f / 255.0f; }, 1);
    auto slice = makeSlice(ref.get(), flt.get(), LUMO_RENDERER_REGISTRATION_2D_AXIAL_GL_330_CORE);
    const struct
    {
        int weight;
        float red, green;
    } cases[] = {{100, 200.0f, 0.0f}, {30, 0.3f * 200.0f, 0.7f * 100.0f}, {0, 0.0f, 100.0f}};
    for (const auto &c : cases) {
        slice->setBlendingFactor(c.weight / 100.0f);
        const std::vector<std::uint8_t> pixels = drawSlice(*slice, size);
        const std::uint8_t *p = lumoTest::pixelAt(pixels, size, size / 2, size / 2);
        EXPECT_NEAR(p[0], c.red, 2.0) << c.weight;
        EXPECT_NEAR(p[1], c.green, 2.0) << c.weight;
        EXPECT_EQ(p[2], 0) << c.weight;
    }
}

TEST_F(RegistrationGL, FusedSliceFollowsTheInverseMatrix)
{
    const int size = 64;
    GLVolume ref(16, 16, 16, [](int, int, int) { return 0.0f; }, 0);
    // A green slab at floating x 8..11.
    GLVolume flt(16, 16, 16, [](int x, int, int) { return x >= 8 && x < 12 ? 1.0f : 0.0f; }, 1);
    auto slice = makeSlice(ref.get(), flt.get(), LUMO_RENDERER_REGISTRATION_2D_AXIAL_GL_330_CORE);
    slice->setBlendingFactor(0.0f);
    auto greenAt = [&](const std::vector<std::uint8_t> &pixels, int voxelX) {
        const int column = static_cast<int>((voxelX + 0.5f) / 16.0f * size);
        return lumoTest::pixelAt(pixels, size, column, size / 2)[1];
    };
    // Identity: the slab where it lies.
    std::vector<std::uint8_t> pixels = drawSlice(*slice, size);
    EXPECT_GT(greenAt(pixels, 9), 200);
    EXPECT_LT(greenAt(pixels, 5), 10);
    // Reference voxel p shows floating voxel p + (4, 0, 0).
    lumoControl::m_inverseRegistrationMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(4.0f, 0.0f, 0.0f));
    pixels = drawSlice(*slice, size);
    EXPECT_GT(greenAt(pixels, 5), 200);
    EXPECT_LT(greenAt(pixels, 9), 10);
}

TEST_F(RegistrationGL, EqualVolumesAtIdentityMatchVoxelForVoxel)
{
    const int size = 32;
    auto value = [](int x, int y, int z) { return ((x * 7 + y * 3 + z * 5) % 16) / 15.0f; };
    GLVolume a(8, 8, 8, value, 3);
    GLVolume b(8, 8, 8, value, 3);
    for (int kind : {LUMO_RENDERER_REGISTRATION_2D_AXIAL_GL_330_CORE, LUMO_RENDERER_REGISTRATION_2D_CORONAL_GL_330_CORE,
                     LUMO_RENDERER_REGISTRATION_2D_SAGITTAL_GL_330_CORE}) {
        auto slice = makeSlice(a.get(), b.get(), kind);
        slice->setBlendingFactor(1.0f);
        const std::vector<std::uint8_t> reference = drawSlice(*slice, size);
        slice->setBlendingFactor(0.0f);
        const std::vector<std::uint8_t> floating = drawSlice(*slice, size);
        int differing = 0;
        for (size_t i = 0; i < reference.size(); ++i)
            differing += std::abs(int(reference[i]) - int(floating[i])) > 1;
        EXPECT_EQ(differing, 0) << kind;
    }
}

// ---------------------------------------------------------------------------
// Fused ray casting

TEST_F(RegistrationGL, RayCastShowsOnlyTheWeightedVolume)
{
    const int size = 96;
    // Full red and full green wherever a volume is above 0.
    auto block = [](int x, int y, int z) { return x > 1 && x < 6 && y > 1 && y < 6 && z > 1 && z < 6 ? 1.0f : 0.0f; };
    GLVolume ref(8, 8, 8, block, 4);
    GLVolume flt(8, 8, 8, block, 5);
    lumoRenderRegistration3D renderer;
    renderer.setAcquisitions(ref.get(), flt.get());
    renderer.initialize();
    const struct
    {
        float weight;
        float red, green;
    } cases[] = {{1.0f, 255.0f, 0.0f}, {0.0f, 0.0f, 255.0f}};
    for (const auto &c : cases) {
        lumoTest::RenderTarget target(size, size);
        renderer.resize(size, size);
        target.bind();
        renderer.setBlendingFactor(c.weight);
        renderer.render();
        const std::vector<std::uint8_t> pixels = target.read();
        const std::uint8_t *centre = lumoTest::pixelAt(pixels, size, size / 2, size / 2);
        EXPECT_NEAR(centre[0], c.red, 3.0) << c.weight;
        EXPECT_NEAR(centre[1], c.green, 3.0) << c.weight;
        EXPECT_EQ(centre[2], 0) << c.weight;
        // Outside the box: grey.
        const std::uint8_t *corner = lumoTest::pixelAt(pixels, size, 2, 2);
        EXPECT_NEAR(corner[0], 128, 2);
        EXPECT_NEAR(corner[2], 128, 2);
    }
    EXPECT_TRUE(lumoTest::drainGLErrors().empty());
}

TEST(RegistrationPlaneModel, NormalsGiveFiniteMatrices)
{
    const glm::mat4 zoom = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    glm::mat4 model(1.0f);
    ASSERT_TRUE(lumoRenderRegistration3D::planeModelMatrix(glm::vec3(0.0f, 1.0f, 0.0f), zoom, model));
    EXPECT_EQ(model, zoom);
    ASSERT_TRUE(lumoRenderRegistration3D::planeModelMatrix(glm::vec3(0.0f, 0.6f, 0.8f), zoom, model));
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(model[c][r], zoom[c][r], 1e-5f);
    ASSERT_TRUE(lumoRenderRegistration3D::planeModelMatrix(glm::vec3(0.0f, 0.0f, 1.0f), zoom, model));
    EXPECT_EQ(model, zoom);
    ASSERT_TRUE(lumoRenderRegistration3D::planeModelMatrix(glm::vec3(0.0f, 0.0f, -1.0f), zoom, model));
    EXPECT_EQ(model, glm::scale(zoom, glm::vec3(1.0f, 1.0f, -1.0f)));
    for (const glm::vec3 &n : {glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.6f, 0.8f, 0.0f), glm::vec3(-1.0f, 0.0f, 0.0f),
                               glm::vec3(0.3f, -0.4f, 0.5f)}) {
        ASSERT_TRUE(lumoRenderRegistration3D::planeModelMatrix(n, zoom, model));
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_TRUE(std::isfinite(model[c][r])) << n.x << " " << n.y << " " << n.z;
    }
    EXPECT_FALSE(lumoRenderRegistration3D::planeModelMatrix(glm::vec3(0.0f), zoom, model));
}

// ---------------------------------------------------------------------------
// The run

namespace {

struct RunFixture
{
    explicit RunFixture(const std::string &patientId)
        : ref(8, 8, 8, [](int x, int, int) { return x > 1 && x < 6 ? 1.0f : 0.0f; }, 0, 2.0, 2.0, 2.0),
          flt(8, 8, 6, [](int, int, int) { return 0.5f; }, 1)
    {
        ref.get()->setModality("CT");
        ref.get()->setPatientID(patientId);
        flt.get()->setModality("MR");
        renderer.setAcquisitions(ref.get(), flt.get());
    }
    std::string reportPath() const { return lumoRegistrationResult::reportFileName(ref.get()->getPatientID(), "CT", "MR"); }
    GLVolume ref;
    GLVolume flt;
    lumoRenderRegistration3D renderer;
};

const double kForward[16] = {1, 0, 0, 1.5, 0, 1, 0, -2, 0, 0, 1, 0.25, 0, 0, 0, 1};
const double kInverse[16] = {1, 0, 0, -1.5, 0, 1, 0, 2, 0, 0, 1, -0.25, 0, 0, 0, 1};

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ChangeDir
{
    explicit ChangeDir(const std::string &dir)
    {
        char buffer[4096];
        previous = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
        EXPECT_EQ(::chdir(dir.c_str()), 0);
    }
    ~ChangeDir() { (void)::chdir(previous.c_str()); }
    std::string previous;
};

} // namespace

TEST_F(RegistrationGL, RunHandsMaskedCopiesToTheEngineAndPublishes)
{
    ChangeDir here(lumoTest::scratchDir());
    RunFixture f("RUN1");
    int calls = 0;
    lumoRenderRegistration3D::setDriver([&](RegistrationVolume &r, RegistrationVolume &fl, double *forward,
                                            double *inverse, RegistrationListener *, const RegistrationOptions *) {
        ++calls;
        EXPECT_EQ(r.m_dimensions[2], 8);
        EXPECT_EQ(fl.m_dimensions[2], 6);
        EXPECT_DOUBLE_EQ(r.m_spacing[0], 2.0);
        EXPECT_NE(r.m_voxelCopy, nullptr);
        // The background in front of the block along z (x 0..1) is cleared.
        EXPECT_EQ(r.m_voxelCopy[0], 0);
        std::copy(kForward, kForward + 16, forward);
        std::copy(kInverse, kInverse + 16, inverse);
        return RegistrationStatus::Completed;
    });
    const lumoRegistrationOutcome outcome = f.renderer.runRegistration();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(outcome.kind, lumoRegistrationOutcome::Completed);
    EXPECT_TRUE(outcome.error.empty()) << outcome.error;
    EXPECT_TRUE(lumoControl::m_registrationDone);
    EXPECT_FLOAT_EQ(lumoControl::m_registrationMatrix[3][0], 1.5f);
    EXPECT_FLOAT_EQ(lumoControl::m_inverseRegistrationMatrix[3][1], 2.0f);
    EXPECT_EQ(lumoControl::m_registrationReferenceVolumeId, static_cast<short>(f.ref.get()->getId()));
    EXPECT_EQ(lumoControl::m_registrationFloatingVolumeId, static_cast<short>(f.flt.get()->getId()));
    EXPECT_FLOAT_EQ(lumoControl::m_progressValue, 1.0f);
    const std::string report = readAll(f.reportPath());
    EXPECT_EQ(report.rfind("RUN1:CT and MR\r\n", 0), 0u);
    EXPECT_NE(report.find("1 0 0 1.5\r\n"), std::string::npos);
    EXPECT_EQ(report.find("cancelled"), std::string::npos);
    // Once per renderer.
    f.renderer.runRegistration();
    EXPECT_EQ(calls, 1);
}

TEST_F(RegistrationGL, CancelledFailedAndUnwritableRunsAreReported)
{
    ChangeDir here(lumoTest::scratchDir());
    {
        RunFixture f("CANCEL");
        lumoRenderRegistration3D::setDriver([](RegistrationVolume &, RegistrationVolume &, double *forward,
                                               double *inverse, RegistrationListener *, const RegistrationOptions *) {
            std::copy(kForward, kForward + 16, forward);
            std::copy(kInverse, kInverse + 16, inverse);
            return RegistrationStatus::Cancelled;
        });
        lumoControl::m_progressValue = 0.25f; // as far as the listener saw the run get
        EXPECT_EQ(f.renderer.runRegistration().kind, lumoRegistrationOutcome::Cancelled);
        EXPECT_TRUE(lumoControl::m_registrationDone);
        EXPECT_NE(readAll(f.reportPath()).find("cancelled"), std::string::npos);
        EXPECT_FLOAT_EQ(lumoControl::m_progressValue, 0.25f);
    }
    resetShared();
    {
        RunFixture f("FAIL");
        lumoRenderRegistration3D::setDriver([](RegistrationVolume &r, RegistrationVolume &fl, double *, double *,
                                               RegistrationListener *, const RegistrationOptions *) -> RegistrationStatus {
            // The engine frees the copies even when it throws.
            delete[] r.m_voxelCopy;
            r.m_voxelCopy = nullptr;
            delete[] fl.m_voxelCopy;
            fl.m_voxelCopy = nullptr;
            throw std::runtime_error("volume too small");
        });
        const lumoRegistrationOutcome outcome = f.renderer.runRegistration();
        EXPECT_EQ(outcome.kind, lumoRegistrationOutcome::Failed);
        EXPECT_NE(outcome.error.find("volume too small"), std::string::npos);
        EXPECT_FALSE(lumoControl::m_registrationDone);
        EXPECT_FLOAT_EQ(lumoControl::m_progressValue, 0.0f); // no result, no progress
    }
    resetShared();
    {
        // A folder in the report's place: the matrices are kept all the same.
        RunFixture f("NOWRITE");
        ::mkdir(f.reportPath().c_str(), 0755);
        lumoRenderRegistration3D::setDriver([](RegistrationVolume &, RegistrationVolume &, double *forward,
                                               double *inverse, RegistrationListener *, const RegistrationOptions *) {
            std::copy(kForward, kForward + 16, forward);
            std::copy(kInverse, kInverse + 16, inverse);
            return RegistrationStatus::Completed;
        });
        const lumoRegistrationOutcome outcome = f.renderer.runRegistration();
        EXPECT_EQ(outcome.kind, lumoRegistrationOutcome::Completed);
        EXPECT_EQ(outcome.error.rfind("File cannot be opened: NOWRITECTMR.reg", 0), 0u) << outcome.error;
        EXPECT_TRUE(lumoControl::m_registrationDone);
        EXPECT_FLOAT_EQ(lumoControl::m_registrationMatrix[3][0], 1.5f);
    }
}

TEST_F(RegistrationGL, BuiltInMatricesReplaceTheEngine)
{
    ChangeDir here(lumoTest::scratchDir());
    RunFixture f("BUILTIN9");
    f.ref.get()->setModality("MR-T1");
    f.flt.get()->setModality("PT");
    lumoRegistrationResult::BuiltIn entry{"BUILTIN9", {}, {}};
    std::copy(kForward, kForward + 16, entry.forward);
    std::copy(kInverse, kInverse + 16, entry.inverse);
    lumoRegistrationResult::builtInTable().push_back(entry);
    bool called = false;
    lumoRenderRegistration3D::setDriver([&](RegistrationVolume &, RegistrationVolume &, double *, double *,
                                            RegistrationListener *, const RegistrationOptions *) {
        called = true;
        return RegistrationStatus::Completed;
    });
    EXPECT_EQ(f.renderer.runRegistration().kind, lumoRegistrationOutcome::BuiltIn);
    lumoRegistrationResult::builtInTable().clear();
    EXPECT_FALSE(called);
    EXPECT_TRUE(lumoControl::m_registrationDone);
    EXPECT_FLOAT_EQ(lumoControl::m_registrationMatrix[3][2], 0.25f);
    EXPECT_FLOAT_EQ(lumoControl::m_progressValue, 1.0f);
    struct stat info;
    EXPECT_NE(::stat("BUILTIN9MR-T1PT.reg", &info), 0);
}
