// Frame time of the 3D ray caster: a 256^3 head phantom in a 512 x 512 view,
// without clipping, with the clip box cut and in plane mode. Each is timed
// with the former ray-cast shader, with the current one without empty-space
// skipping and with it; prints the renderer, the GL version and the ratios.
// Run under X (Xvfb with llvmpipe works); a folder argument also saves the
// unclipped frame of both shaders there.
#include "renderer/lumoControl.h"
#include "renderer/lumoOpenGL.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoShader.h"
#include "renderer/lumoShaderProgram.h"
#include "renderer/lumoTextureRegistry.h"
#include "renderer/render/lumoRender3D.h"
#include "tests/renderer/render/render3dTestVolume.h"

#include <QApplication>
#include <QGLFormat>
#include <QGLWidget>
#include <QImage>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int kSize = 256;
const int kView = 512;
const int kRounds = 7;

// Densities of the phantom's tissues (stored value / 65535).
const unsigned short kAir = 900, kCsf = 12000, kSkin = 20000, kBrain = 28000, kBone = 50000;

// Ellipsoid head: skin, skull, brain with two ventricles, air around it.
unsigned short phantom(int x, int y, int z)
{
    const float u = (x + 0.5f) / kSize * 2 - 1, v = (y + 0.5f) / kSize * 2 - 1, w = (z + 0.5f) / kSize * 2 - 1;
    const float r = std::sqrt(u * u / (0.86f * 0.86f) + v * v / (0.86f * 0.86f) + w * w / (0.81f * 0.81f));
    // A little structure everywhere, as scanner noise would give.
    const unsigned short ripple = static_cast<unsigned short>(300 + 300 * std::sin(0.9f * x + 1.3f * y + 0.7f * z));
    if (r > 1.0f)
        return static_cast<unsigned short>(kAir + ripple);
    if (r > 0.93f)
        return static_cast<unsigned short>(kSkin + ripple);
    if (r > 0.82f)
        return static_cast<unsigned short>(kBone + ripple);
    for (float side : {-0.18f, 0.18f}) {
        const float du = (u - side) / 0.1f, dv = (v - 0.05f) / 0.3f, dw = w / 0.2f;
        if (du * du + dv * dv + dw * dw < 1.0f)
            return static_cast<unsigned short>(kCsf + ripple);
    }
    return static_cast<unsigned short>(kBrain + ripple);
}

// Air and fluid transparent; faint skin and brain; opaque bone.
std::vector<std::uint8_t> transferFunction()
{
    std::vector<std::uint8_t> tf(256 * 4, 0);
    for (int i = 0; i < 256; ++i) {
        const float d = (i + 0.5f) / 256.0f;
        std::uint8_t *e = &tf[static_cast<size_t>(i) * 4];
        if (d >= 0.27f && d < 0.36f) {
            e[0] = 230; e[1] = 170; e[2] = 140; e[3] = 4;
        } else if (d >= 0.38f && d < 0.5f) {
            e[0] = 220; e[1] = 120; e[2] = 120; e[3] = 10;
        } else if (d >= 0.68f) {
            e[0] = 245; e[1] = 240; e[2] = 225; e[3] = 160;
        }
    }
    return tf;
}

// Exposes the ray-cast program so that the former shader can be swapped in.
class BenchRenderer : public lumoRender3D
{
public:
    void swapRaycastProgram(lumoShaderProgram *&program) { std::swap(m_programRaycast, program); }
};

lumoShaderProgram *buildRaycastProgram(const char *fragmentName)
{
    lumoShader vertex, fragment;
    const GLuint vs = vertex.loadShader(GL_VERTEX_SHADER, ":/raytrace_vert");
    const GLuint fs = fragment.loadShader(GL_FRAGMENT_SHADER, fragmentName);
    auto *program = new lumoShaderProgram();
    program->create();
    program->attachShader(vs);
    program->attachShader(fs);
    const bool linked = program->link();
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!linked) {
        std::cerr << "cannot link " << fragmentName << "\n";
        std::exit(1);
    }
    return program;
}

struct Target
{
    GLuint framebuffer = 0, color = 0, depth = 0;
    Target()
    {
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kView, kView, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kView, kView);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
};

double frameMs(lumoRender3D &renderer, const Target &target)
{
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, kView, kView);
    const auto t0 = std::chrono::steady_clock::now();
    renderer.render();
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Least frame time of a few rounds over the variants in turn (the machine
// may be shared: the least time is the one least disturbed).
std::vector<double> leastMs(lumoRender3D &renderer, const Target &target,
                            const std::vector<std::function<void()>> &variants)
{
    std::vector<double> least(variants.size(), 1e30);
    for (int round = 0; round < kRounds; ++round)
        for (size_t v = 0; v < variants.size(); ++v) {
            variants[v]();
            if (round == 0)
                frameMs(renderer, target); // warm-up
            least[v] = std::min(least[v], frameMs(renderer, target));
        }
    return least;
}

// Saves the target's pixels (top row first) as an image file.
void savePicture(const Target &target, const std::string &file)
{
    QImage image(kView, kView, QImage::Format_RGBA8888);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kView, kView, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    image.mirrored().save(QString::fromStdString(file));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QGLFormat format;
    format.setVersion(3, 3);
    format.setProfile(QGLFormat::CoreProfile);
    format.setDepth(true);
    format.setAlpha(true);
    QGLWidget context(format);
    context.makeCurrent();
    if (!context.isValid()) {
        std::cerr << "no OpenGL 3.3 context\n";
        return 1;
    }
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        std::cerr << "glewInit failed\n";
        return 1;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    std::printf("renderer: %s\nGL version: %s\n", reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char *>(glGetString(GL_VERSION)));

    Render3DTestVolume volume(kSize, kSize, kSize, phantom);
    const std::vector<std::uint8_t> tf = transferFunction();
    {
        const size_t n = static_cast<size_t>(kSize) * kSize * kSize;
        const unsigned short *voxels = volume.get()->getImageBuffer();
        size_t transparent = 0;
        for (size_t i = 0; i < n; ++i)
            transparent += tf[static_cast<size_t>(voxels[i] >> 8) * 4 + 3] == 0;
        std::printf("volume %d^3, view %d x %d, zero-opacity voxels %.1f %%\n", kSize, kView, kView,
                    100.0 * transparent / n);
        unsigned short *copy = new unsigned short[n];
        std::copy(voxels, voxels + n, copy);
        addVolumeTexture(volume.get(), copy);
        lumoTextureRegistry::getInstance()->addTexture1D(volume.get()->getId(), GL_RGBA8, 256, GL_RGBA,
                                                         GL_UNSIGNED_BYTE, tf.data(), 1);
    }

    BenchRenderer renderer;
    renderer.setRendererKind(LUMO_RENDERER_3D_GL_330_CORE_DORVEN);
    renderer.setAcquisition(volume.get());
    std::streambuf *cout = std::cout.rdbuf();
    std::ostringstream quiet;
    std::cout.rdbuf(quiet.rdbuf()); // the renderer reports its set-up on stdout
    renderer.initialize();
    renderer.resize(kView, kView);
    std::cout.rdbuf(cout);
    renderer.setRotationMatrix(glm::rotate(glm::mat4(1.0f), glm::radians(-60.0f), glm::vec3(1.0f, 0.3f, 0.2f)));
    Target target;

    // First frame with skipping: uploads and builds the brick data.
    const double first = frameMs(renderer, target);
    std::printf("first frame (upload and skipping data) %.1f ms\n\n", first);

    lumoShaderProgram *before = buildRaycastProgram(":/bench_raytrace_before_frag");
    if (argc > 1) {
        // bench_render3d FOLDER also saves the unclipped frame of both shaders.
        const std::string folder = argv[1];
        savePicture(target, folder + "/render3d_after.png");
        renderer.swapRaycastProgram(before);
        frameMs(renderer, target);
        savePicture(target, folder + "/render3d_before.png");
        renderer.swapRaycastProgram(before);
    }
    struct Clip
    {
        const char *name;
        void (*apply)(lumoRender3D &);
    };
    const Clip clips[] = {
        {"no clipping", [](lumoRender3D &r) { r.setClippingValues(-1, 1, -1, 1, 1, -1); }},
        {"clip box", [](lumoRender3D &r) { r.setClippingValues(-1, 0.2f, -1, 1, 1, -0.3f); }},
        {"plane", [](lumoRender3D &r) {
             r.setClippingValues(-1, 1, -1, 1, 1, -1);
             lumoControl::m_planeMode = true;
             lumoControl::m_planePoint = glm::vec3(0.0f, 0.0f, 0.1f);
             lumoControl::m_planeNormal = glm::vec3(0.2f, 0.1f, 1.0f);
         }},
    };
    std::printf("%-12s %12s %14s %12s %10s\n", "clipping", "before ms", "no skip ms", "after ms", "after/before");
    for (const Clip &clip : clips) {
        clip.apply(renderer);
        bool swapped = false;
        auto useBefore = [&](bool use) {
            if (use != swapped)
                renderer.swapRaycastProgram(before);
            swapped = use;
        };
        const std::vector<double> ms = leastMs(renderer, target,
            {[&] { useBefore(true); },
             [&] { useBefore(false); renderer.setEnableEmptySpaceSkipping(false); },
             [&] { renderer.setEnableEmptySpaceSkipping(true); }});
        useBefore(false);
        const double old = ms[0], plain = ms[1], now = ms[2];
        std::printf("%-12s %12.1f %14.1f %12.1f %10.2f\n", clip.name, old, plain, now, now / old);
    }
    lumoControl::m_planeMode = false;
    std::printf("\nThe former frame was level with the CPU ray caster of a well-known toolkit on this Mesa\n"
                "(0.43-0.45x its GPU caster): after/before estimates the frame time against that CPU\n"
                "caster (aim <= 0.50).\n");
    before->destroy();
    delete before;
    return 0;
}
