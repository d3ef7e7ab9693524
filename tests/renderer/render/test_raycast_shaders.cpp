// The ray-cast, diffusion ray-cast and depth-map programs, fed synthetic entry/exit points and a
// small volume, against the CPU reference of the compositing.

#include "raycastReference.h"

#include "renderer/lumoShader.h"
#include "renderer/lumoShaderProgram.h"
#include "tests/support/lumoTestGL.h"

#include <gtest/gtest.h>

#include <glm/gtc/type_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

using namespace raycastReference;

namespace {

struct Ray
{
    glm::vec3 start;
    glm::vec3 end;
};

// Texture coordinates of texel centres along x of an 8-wide volume.
constexpr float kFirstCentre = 0.5f / 8.0f;
constexpr float kLastCentre = 7.5f / 8.0f;

Ray rayAlongX(float y = 0.375f, float z = 0.625f)
{
    return {glm::vec3(kFirstCentre, y, z), glm::vec3(kLastCentre, y, z)};
}

// An 8 x 4 x 4 volume whose density varies along x only.
Volume profileVolume(const std::vector<float> &profile)
{
    Volume v;
    v.width = 8;
    v.height = 4;
    v.depth = 4;
    v.voxels.resize(8 * 4 * 4);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                v.voxels[(static_cast<size_t>(z) * 4 + y) * 8 + x] =
                    static_cast<std::uint16_t>(std::lround(profile[static_cast<size_t>(x)] * 65535.0f));
    return v;
}

// Gentle ramps so that the GPU's filter weights do not matter; alpha fixed,
// and none below the entry `clearBelow`.
TransferFunction rampTransferFunction(std::uint8_t alpha, int clearBelow = 0)
{
    TransferFunction tf;
    tf.rgba.resize(256 * 4);
    for (int i = 0; i < 256; ++i) {
        tf.rgba[static_cast<size_t>(i) * 4 + 0] = static_cast<std::uint8_t>(i);
        tf.rgba[static_cast<size_t>(i) * 4 + 1] = static_cast<std::uint8_t>(255 - i);
        tf.rgba[static_cast<size_t>(i) * 4 + 2] = static_cast<std::uint8_t>(64 + i / 4);
        tf.rgba[static_cast<size_t>(i) * 4 + 3] = i < clearBelow ? 0 : alpha;
    }
    return tf;
}

class ShaderHarness : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lumoTest::makeCurrent());
        lumoTest::drainGLErrors();
        lumoShader vertex;
        lumoShader fragment;
        const GLuint vs = vertex.loadShader(GL_VERTEX_SHADER, ":/raytrace_vert");
        auto build = [&](const char *fragmentName) {
            const GLuint fs = fragment.loadShader(GL_FRAGMENT_SHADER, fragmentName);
            lumoShaderProgram *program = new lumoShaderProgram();
            program->create();
            program->attachShader(vs);
            program->attachShader(fs);
            EXPECT_TRUE(program->link()) << fragmentName;
            glDeleteShader(fs);
            return program;
        };
        m_raycast = build(":/raytrace_with_planar_clipping_frag");
        m_depthFront = build(":/depthmap_frag");
        m_depthBack = build(":/depthmap_back_frag");
        m_raycastDiff = build(":/raytrace_with_planar_clipping_frag_diff");
        glDeleteShader(vs);

        const float quad[16] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
        glGenVertexArrays(1, &m_vao);
        glGenBuffers(1, &m_vbo);
        glBindVertexArray(m_vao);
        glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void *>(8));
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    void TearDown() override
    {
        for (lumoShaderProgram *p : {m_raycast, m_depthFront, m_depthBack, m_raycastDiff}) {
            if (p) {
                p->destroy();
                delete p;
            }
        }
        glDeleteBuffers(1, &m_vbo);
        glDeleteVertexArrays(1, &m_vao);
        EXPECT_TRUE(lumoTest::drainGLErrors().empty());
    }

    static GLuint pointTexture(const std::vector<glm::vec3> &points)
    {
        std::vector<glm::vec4> data;
        for (const glm::vec3 &p : points)
            data.emplace_back(p, 1.0f);
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, static_cast<GLsizei>(points.size()), 1, 0, GL_RGBA, GL_FLOAT,
                     data.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return t;
    }

    // Draws one pixel per ray into a float target and reads the results.
    std::vector<glm::vec4> run(lumoShaderProgram *program, const std::vector<Ray> &rays, const Volume &volume,
                               const TransferFunction &tf, const Settings &s)
    {
        const GLsizei n = static_cast<GLsizei>(rays.size());
        std::vector<glm::vec3> starts, ends;
        for (const Ray &r : rays) {
            starts.push_back(r.start);
            ends.push_back(r.end);
        }
        const GLuint front = pointTexture(starts);
        const GLuint back = pointTexture(ends);

        GLuint volumeTexture = 0;
        glGenTextures(1, &volumeTexture);
        glBindTexture(GL_TEXTURE_3D, volumeTexture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, volume.width, volume.height, volume.depth, 0, GL_RED,
                     GL_UNSIGNED_SHORT, volume.voxels.data());
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glTexParameteri(GL_TEXTURE_3D, wrap, GL_CLAMP_TO_EDGE);

        GLuint tfTexture = 0;
        glGenTextures(1, &tfTexture);
        glBindTexture(GL_TEXTURE_1D, tfTexture);
        glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, tf.size(), 0, GL_RGBA, GL_UNSIGNED_BYTE, tf.rgba.data());
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);

        GLuint target = 0, fbo = 0;
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, n, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, n, 1);
        glClearColor(-1, -1, -1, -1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);

        EXPECT_TRUE(program->bind());
        const GLuint id = program->getProgramId();
        auto loc = [id](const char *name) { return glGetUniformLocation(id, name); };
        glUniform1i(loc("width"), volume.width);
        glUniform1i(loc("height"), volume.height);
        glUniform1i(loc("depth"), volume.depth);
        glUniform1i(loc("steps_mode"), s.stepsMode);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_1D, tfTexture);
        glUniform1i(loc("transferfunction"), 0);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_3D, volumeTexture);
        glUniform1i(loc("volumetexture"), 1);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, back);
        glUniform1i(loc("backface_fbo"), 2);
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, front);
        glUniform1i(loc("frontface_fbo"), 3);
        glActiveTexture(GL_TEXTURE0);
        glUniform4fv(loc("scaleFactors"), 1, glm::value_ptr(s.scaleFactors));
        glUniform1f(loc("lowerNoiseThreshold"), s.lower);
        glUniform1f(loc("upperNoiseThreshold"), s.upper);
        glUniform1i(loc("enableRemoveFromDepth"), s.removeFromDepth ? 1 : 0);
        glUniform1f(loc("depthDistance"), s.depthDistance);
        glUniform4fv(loc("clipping_plane"), 1, glm::value_ptr(s.plane));
        glUniformMatrix4fv(loc("mvp_matrix"), 1, GL_FALSE, glm::value_ptr(s.mvp));
        glBindVertexArray(m_vao);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        glBindVertexArray(0);
        program->release();

        std::vector<glm::vec4> out(static_cast<size_t>(n));
        glReadPixels(0, 0, n, 1, GL_RGBA, GL_FLOAT, out.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        const GLuint textures[5] = {front, back, volumeTexture, tfTexture, target};
        glDeleteTextures(5, textures);
        return out;
    }

    lumoShaderProgram *m_raycast = nullptr;
    lumoShaderProgram *m_depthFront = nullptr;
    lumoShaderProgram *m_depthBack = nullptr;
    lumoShaderProgram *m_raycastDiff = nullptr;
    GLuint m_vao = 0;
    GLuint m_vbo = 0;
};

void expectColor(const glm::vec4 &gpu, const glm::vec4 &cpu, const std::string &what)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(gpu[c], cpu[c], 2e-3f) << what << " channel " << c;
}

const glm::vec4 kGrey(0.5f, 0.5f, 0.5f, 1.0f);

} // namespace

TEST_F(ShaderHarness, CompositingMatchesReference)
{
    struct Case
    {
        const char *name;
        std::vector<float> profile;
        std::uint8_t alpha;
        int clearBelow; // transfer-function entries without opacity
        Settings settings;
        // What the reference must show for the case to test what it says.
        int composited;
        bool cutOff;
        bool planeExit;
        bool grey;
    };
    Settings thresholds;
    thresholds.lower = 0.3f;
    thresholds.upper = 0.6f;
    Settings noHit;
    noHit.lower = 0.95f;
    Settings plane;
    plane.plane = glm::vec4(-1.0f, 0.0f, 0.0f, 0.53f); // skips x < 0.53
    // A quarter of the texture deep: the 4 samples from the surface on (14
    // samples over 7 voxels of a ray along x).
    Settings removeDepth;
    removeDepth.removeFromDepth = true;
    removeDepth.depthDistance = 0.25f;
    Settings removeAll = removeDepth;
    removeAll.depthDistance = 1.0f;
    Settings fixed100;
    fixed100.stepsMode = 100;
    Settings fixed50;
    fixed50.stepsMode = 50;

    const std::vector<float> leading{0.1f, 0.1f, 0.55f, 0.5f, 0.9f, 0.9f, 0.9f, 0.9f};
    const std::vector<float> flat(8, 0.5f);
    const std::vector<float> ramp{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    const Case cases[] = {
        // 14 samples (2 per voxel over 7 voxels); the three leading 0.1
        // samples are ignored, the first hit is the 0.325 midpoint and
        // everything after it (even 0.9) is composited.
        {"thresholds", leading, 20, 0, thresholds, 11, false, false, false},
        {"no sample within thresholds", leading, 20, 0, noHit, 0, false, false, true},
        {"automatic sample count", flat, 3, 0, Settings(), 14, false, false, false},
        {"fixed 100 samples", flat, 3, 0, fixed100, 100, false, false, false},
        {"fixed 50 samples", flat, 3, 0, fixed50, 50, false, false, false},
        {"early cut-off", ramp, 242, 0, Settings(), 2, true, false, false},
        {"plane-opaque exit", ramp, 20, 0, plane, 0, false, true, false},
        {"transparent layer below the surface", ramp, 77, 0, removeDepth, 10, false, false, false},
        // The hit (every density is within the thresholds) has no opacity:
        // the layer begins at the first sample that has some (0.4).
        {"transparent layer below a clear lead", ramp, 77, 100, removeDepth, 10, false, false, false},
        // Nothing with opacity after the layer: the background.
        {"ray ending in the transparent layer", ramp, 77, 0, removeAll, 0, false, false, true},
        {"zero opacity", ramp, 0, 0, Settings(), 14, false, false, true},
    };
    for (const Case &c : cases) {
        const Volume volume = profileVolume(c.profile);
        const TransferFunction tf = rampTransferFunction(c.alpha, c.clearBelow);
        const std::vector<Ray> rays{rayAlongX(), rayAlongX(0.125f, 0.875f),
                                    {glm::vec3(0.25f), glm::vec3(0.25f)}};
        const std::vector<glm::vec4> gpu = run(m_raycast, rays, volume, tf, c.settings);
        ASSERT_EQ(gpu.size(), rays.size());
        for (size_t r = 0; r < rays.size(); ++r) {
            const RayResult cpu = raycast(rays[r].start, rays[r].end, volume, tf, c.settings);
            expectColor(gpu[r], cpu.color, std::string(c.name) + " ray " + std::to_string(r));
            if (r == 2) {
                expectColor(gpu[r], kGrey, "missed ray");
                continue;
            }
            EXPECT_EQ(cpu.samplesComposited, c.composited) << c.name;
            EXPECT_EQ(cpu.cutOff, c.cutOff) << c.name;
            EXPECT_EQ(cpu.planeExit, c.planeExit) << c.name;
            EXPECT_EQ(cpu.color == kGrey, c.grey) << c.name;
        }
    }
}

TEST_F(ShaderHarness, SampleCountShowsInAccumulatedOpacity)
{
    // Constant opacity a: after n samples the opacity is 1 - (1 - a)^n.
    const Volume volume = profileVolume(std::vector<float>(8, 0.5f));
    const TransferFunction tf = rampTransferFunction(3);
    const float a = 3.0f / 255.0f;
    struct Case { int stepsMode; int samples; };
    for (const Case &c : {Case{0, 14}, Case{100, 100}, Case{300, 300}}) {
        Settings s;
        s.stepsMode = c.stepsMode;
        const glm::vec4 gpu = run(m_raycast, {rayAlongX()}, volume, tf, s)[0];
        EXPECT_NEAR(gpu.a, 1.0f - std::pow(1.0f - a, static_cast<float>(c.samples)), 2e-3f) << c.stepsMode;
    }
}

TEST_F(ShaderHarness, DepthMapsMatchReference)
{
    // x of the volume goes to window depth: c.z = 0.8 q.x + 0.1 q.y.
    glm::mat4 mvp(1.0f);
    mvp[0][2] = 0.8f;
    mvp[1][2] = 0.1f;
    mvp[2][2] = 0.0f;
    // A faint shell (voxel 1) in front of a block (2, 3) and a slab (6).
    const std::vector<float> block{0.0f, 0.05f, 0.9f, 0.9f, 0.0f, 0.0f, 0.9f, 0.0f};
    const Volume volume = profileVolume(block);
    const TransferFunction opaque = rampTransferFunction(255);
    // Densities below one half (air, the shell) are transparent.
    TransferFunction clear = opaque;
    for (int i = 0; i < 128; ++i)
        clear.rgba[static_cast<size_t>(i) * 4 + 3] = 0;

    struct Case { const char *name; Settings s; const TransferFunction &tf; };
    Settings plain;
    plain.lower = 0.5f;
    plain.mvp = mvp;
    plain.scaleFactors = glm::vec4(0.5f, 1.0f, 0.75f, 1.0f);
    Settings clipped = plain;
    clipped.plane = glm::vec4(-1.0f, 0.0f, 0.0f, 0.55f); // front map skips x < 0.55
    Settings fixed = plain;
    fixed.stepsMode = 100;
    Settings nothing = plain;
    nothing.lower = 0.95f;
    Settings whole = plain;
    whole.lower = 0.0f;
    Settings belowBlock = whole;
    belowBlock.upper = 0.5f;
    const Case cases[] = {{"plain", plain, opaque},          {"clipped", clipped, opaque},
                          {"fixed steps", fixed, opaque},    {"no surface", nothing, opaque},
                          {"whole range", whole, opaque},    {"transparent shell", whole, clear},
                          {"transparent below the block", belowBlock, clear}};

    const std::vector<Ray> rays{rayAlongX(), rayAlongX(0.875f, 0.125f), {glm::vec3(0.5f), glm::vec3(0.5f)}};
    for (const Case &c : cases) {
        const std::vector<glm::vec4> front = run(m_depthFront, rays, volume, c.tf, c.s);
        const std::vector<glm::vec4> back = run(m_depthBack, rays, volume, c.tf, c.s);
        for (size_t r = 0; r < rays.size(); ++r) {
            const float f = depthMap(rays[r].start, rays[r].end, volume, c.tf, c.s, false);
            const float b = depthMap(rays[r].start, rays[r].end, volume, c.tf, c.s, true);
            EXPECT_NEAR(front[r].r, f, 1e-4f) << c.name << " front ray " << r;
            EXPECT_NEAR(back[r].r, b, 1e-4f) << c.name << " back ray " << r;
            EXPECT_FLOAT_EQ(front[r].g, front[r].r);
            EXPECT_FLOAT_EQ(front[r].a, 1.0f);
        }
    }
    // The reference itself: the plain front map finds the block at voxel 2,
    // the back map and the clipped front map the slab at voxel 6. Over the
    // whole range the air at the entry counts when it is opaque; made
    // transparent, air and shell are passed over and the block is met.
    // Thresholds still restrict: below the block only transparent samples
    // remain and the ray meets nothing.
    auto depthAtVoxel = [&](float voxel) { return windowDepth(glm::vec3((voxel + 0.5f) / 8.0f, 0.375f, 0.625f), plain); };
    const glm::vec3 s = rays[0].start, e = rays[0].end;
    EXPECT_FLOAT_EQ(depthMap(s, e, volume, opaque, plain, false), depthAtVoxel(2.0f));
    EXPECT_FLOAT_EQ(depthMap(s, e, volume, opaque, plain, true), depthAtVoxel(6.0f));
    EXPECT_FLOAT_EQ(depthMap(s, e, volume, opaque, clipped, false), depthAtVoxel(6.0f));
    EXPECT_FLOAT_EQ(depthMap(s, e, volume, opaque, clipped, true), depthAtVoxel(6.0f));
    EXPECT_FLOAT_EQ(depthMap(s, e, volume, opaque, nothing, false), 1.0f);
    EXPECT_FLOAT_EQ(depthMap(s, e, volume, opaque, whole, false), depthAtVoxel(0.0f));
    EXPECT_FLOAT_EQ(depthMap(s, e, volume, clear, whole, false), depthAtVoxel(2.0f));
    EXPECT_FLOAT_EQ(depthMap(s, e, volume, clear, whole, true), depthAtVoxel(6.0f));
    EXPECT_FLOAT_EQ(depthMap(s, e, volume, clear, belowBlock, false), 1.0f);
}

TEST_F(ShaderHarness, DiffusionRaycastMatchesReference)
{
    struct Case
    {
        const char *name;
        std::vector<float> profile;
        std::uint8_t alpha;
        int stepsMode;
        glm::vec4 plane;
    };
    const glm::vec4 none(0.0f);
    const glm::vec4 rightHalf(-1.0f, 0.0f, 0.0f, 0.53f); // skips x < 0.53
    const glm::vec4 everything(1.0f, 0.0f, 0.0f, 0.0f);  // skips x > 0
    const std::vector<float> ramp{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    const std::vector<float> low{0.02f, 0.05f, 0.3f, 0.6f, 0.9f, 0.9f, 0.4f, 0.1f};
    const Case cases[] = {
        {"translucent, all samples", ramp, 20, 0, none},
        {"fixed 50 samples", low, 8, 50, none},
        {"stop at 0.8", ramp, 242, 0, none},
        {"stop after a few samples", low, 90, 0, none},
        {"zero opacity", ramp, 0, 0, none},
        {"plane shows first kept sample", ramp, 20, 0, rightHalf},
        {"all clipped", ramp, 20, 0, everything},
    };
    const std::vector<Ray> rays{rayAlongX(), rayAlongX(0.125f, 0.875f),
                                {glm::vec3(0.2f, 0.9f, 0.1f), glm::vec3(0.8f, 0.3f, 0.7f)},
                                {glm::vec3(0.25f), glm::vec3(0.25f)}};
    for (const Case &c : cases) {
        const Volume volume = profileVolume(c.profile);
        const TransferFunction tf = rampTransferFunction(c.alpha);
        Settings s;
        s.stepsMode = c.stepsMode;
        s.plane = c.plane;
        // The threshold uniforms of the ordinary program must change nothing.
        s.lower = 0.7f;
        s.upper = 0.75f;
        const std::vector<glm::vec4> gpu = run(m_raycastDiff, rays, volume, tf, s);
        ASSERT_EQ(gpu.size(), rays.size());
        for (size_t r = 0; r < rays.size(); ++r) {
            const glm::vec4 cpu = raycastDiffusion(rays[r].start, rays[r].end, volume, tf, c.stepsMode, c.plane);
            expectColor(gpu[r], cpu, std::string(c.name) + " ray " + std::to_string(r));
        }
    }

    // The reference itself on the first ray (14 samples at 1/16 + k/16).
    const Ray ray = rayAlongX();
    const Volume volume = profileVolume(ramp);
    auto diff = [&](std::uint8_t alpha, const glm::vec4 &plane) {
        return raycastDiffusion(ray.start, ray.end, volume, rampTransferFunction(alpha), 0, plane);
    };
    EXPECT_EQ(diff(0, none), kGrey);
    EXPECT_EQ(diff(20, everything), kGrey);
    EXPECT_EQ(raycastDiffusion(glm::vec3(0.25f), glm::vec3(0.25f), volume, rampTransferFunction(20), 0, none), kGrey);
    // Opaque after one sample: the second one ends the ray with the first
    // sample's colour weighted by its opacity.
    const TransferFunction opaque = rampTransferFunction(242);
    const glm::vec4 first = opaque.sample(volume.sample(ray.start));
    const glm::vec4 stopped = diff(242, none);
    EXPECT_NEAR(glm::length(glm::vec3(stopped) - glm::vec3(first) * first.a), 0.0f, 1e-6f);
    EXPECT_EQ(stopped.a, 1.0f);
    // With the plane: the first sample at x >= 0.53 is x = 9/16.
    const TransferFunction light = rampTransferFunction(20);
    const glm::vec4 kept = light.sample(volume.sample(glm::vec3(9.0f / 16.0f, ray.start.y, ray.start.z)));
    EXPECT_EQ(diff(20, rightHalf), glm::vec4(glm::vec3(kept), 1.0f));
}
