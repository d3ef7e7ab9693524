// Frame time of the 3D ray caster: a head phantom of 128^3, 256^3 and 512^3
// voxels in views of 512^2 and 1024^2, two samples per voxel of ray length,
// without clipping; then the clip box and plane mode at 256^3 in 512^2. Each
// frame is timed with the current ray-cast shader and with the former one
// (kept with the tests), interleaved in one run; prints min / median ms,
// the nominal samples per second and the ratio of the medians to the former
// shader. No other caster is measured here.
// Run under X (Xvfb with llvmpipe works). Options: --size N (repeatable),
// --frames N, --save FOLDER (the unclipped frames of both shaders), --shader
// FILE (a ray-cast fragment shader timed in place of the current one).
#include "benchGLContext.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoFrameBufferObject.h"
#include "renderer/lumoOpenGL.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoShader.h"
#include "renderer/lumoShaderProgram.h"
#include "renderer/lumoTextureRegistry.h"
#include "renderer/render/lumoRender3D.h"
#include "tests/renderer/render/raycastFormerShader.h"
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
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Densities of the phantom's tissues (stored value / 65535).
const unsigned short kAir = 900, kCsf = 12000, kSkin = 20000, kBrain = 28000, kBone = 50000;

// Ellipsoid head of n^3 voxels: skin, skull, brain with two ventricles, air
// around it.
unsigned short phantom(int n, int x, int y, int z)
{
    const float u = (x + 0.5f) / n * 2 - 1, v = (y + 0.5f) / n * 2 - 1, w = (z + 0.5f) / n * 2 - 1;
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

// From a file, or the former shader's text when the name is empty.
lumoShaderProgram *buildRaycastProgram(const std::string &fragmentName)
{
    lumoShader vertex, fragment;
    const GLuint vs = vertex.loadShader(GL_VERTEX_SHADER, ":/raytrace_vert");
    const GLuint fs = fragmentName.empty() ? fragment.compile(GL_FRAGMENT_SHADER, raycastFormerShader::source())
                                           : fragment.loadShader(GL_FRAGMENT_SHADER, fragmentName);
    auto *program = new lumoShaderProgram();
    program->create();
    program->attachShader(vs);
    program->attachShader(fs);
    const bool linked = program->link();
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!linked) {
        std::cerr << "cannot link " << (fragmentName.empty() ? "the former shader" : fragmentName) << "\n";
        std::exit(1);
    }
    return program;
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// Wall time of a frame; `cpu` gets the process's CPU time over it (all of
// the driver's threads), which a loaded machine disturbs less.
double frameMs(lumoRender3D &renderer, const benchTarget &target, double *cpu = nullptr)
{
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, target.size, target.size);
    glFinish();
    const double c0 = cpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    renderer.render();
    glFinish();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (cpu != nullptr)
        *cpu = cpuMs() - c0;
    return wall;
}

struct Timing
{
    double min = 0.0, median = 0.0, cpuMedian = 0.0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

Timing summarise(const std::vector<double> &ms, const std::vector<double> &cpu)
{
    Timing t;
    t.min = *std::min_element(ms.begin(), ms.end());
    t.median = median(ms);
    t.cpuMedian = median(cpu);
    return t;
}

// Frames of each variant in turn, round after round (the machine may be
// shared: interleaving spreads a disturbance over both).
std::vector<Timing> timeVariants(lumoRender3D &renderer, const benchTarget &target, int frames,
                                 const std::vector<std::function<void()>> &variants)
{
    std::vector<std::vector<double>> ms(variants.size()), cpu(variants.size());
    for (int round = 0; round < frames; ++round)
        for (size_t v = 0; v < variants.size(); ++v) {
            variants[v]();
            if (round == 0)
                frameMs(renderer, target); // warm-up
            double c = 0.0;
            ms[v].push_back(frameMs(renderer, target, &c));
            cpu[v].push_back(c);
        }
    std::vector<Timing> out;
    for (size_t v = 0; v < variants.size(); ++v)
        out.push_back(summarise(ms[v], cpu[v]));
    return out;
}

// Samples the rays of the last frame span at two per voxel of ray length,
// from the entry and exit points the renderer drew (before skipping and
// early ray termination).
double nominalSamples(lumoRender3D &renderer, int voxels)
{
    lumoFrameBufferObject *front = renderer.getFrameBufferFrontFaces();
    lumoFrameBufferObject *back = renderer.getFrameBufferBackFaces();
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, front->getColorTexture());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<float> entry(n * 4), exit(n * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, entry.data());
    glBindTexture(GL_TEXTURE_2D, back->getColorTexture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, exit.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    double samples = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const float *a = &entry[i * 4], *b = &exit[i * 4];
        const double dx = (b[0] - a[0]) * voxels, dy = (b[1] - a[1]) * voxels, dz = (b[2] - a[2]) * voxels;
        samples += 2.0 * std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    return samples;
}

// Saves the target's pixels (top row first) as an image file.
void savePicture(const benchTarget &target, const std::string &file)
{
    QImage image(target.size, target.size, QImage::Format_RGBA8888);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, target.size, target.size, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    image.mirrored().save(QString::fromStdString(file));
}

// Largest channel difference of two frames of the same size.
int frameDifference(const benchTarget &target, lumoRender3D &renderer, BenchRenderer &swapper,
                    lumoShaderProgram *&former)
{
    const size_t n = static_cast<size_t>(target.size) * target.size * 4;
    std::vector<std::uint8_t> now(n), before(n);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    frameMs(renderer, target);
    glReadPixels(0, 0, target.size, target.size, GL_RGBA, GL_UNSIGNED_BYTE, now.data());
    swapper.swapRaycastProgram(former);
    frameMs(renderer, target);
    glReadPixels(0, 0, target.size, target.size, GL_RGBA, GL_UNSIGNED_BYTE, before.data());
    swapper.swapRaycastProgram(former);
    int worst = 0;
    for (size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(now[i] - before[i]));
    return worst;
}

// The current and the former shader timed interleaved; diff gets the
// largest channel difference of their frames. The current one is left in.
std::vector<Timing> timeCurrentAndFormer(BenchRenderer &r, const benchTarget &target, int frames,
                                         lumoShaderProgram *&former, int &diff)
{
    bool swapped = false;
    auto useFormer = [&](bool use) {
        if (use != swapped)
            r.swapRaycastProgram(former);
        swapped = use;
    };
    const std::vector<Timing> t =
        timeVariants(r, target, frames, {[&] { useFormer(false); }, [&] { useFormer(true); }});
    useFormer(false);
    diff = frameDifference(target, r, r, former);
    return t;
}

struct Scene
{
    std::unique_ptr<Render3DTestVolume> volume;
    std::unique_ptr<BenchRenderer> renderer;
};

Scene makeScene(int n, const std::vector<std::uint8_t> &tf, lumoShaderProgram *&replacement)
{
    Scene s;
    const auto t0 = std::chrono::steady_clock::now();
    s.volume.reset(new Render3DTestVolume(n, n, n, [n](int x, int y, int z) { return phantom(n, x, y, z); }));
    const size_t count = static_cast<size_t>(n) * n * n;
    const unsigned short *voxels = s.volume->get()->getImageBuffer();
    size_t transparent = 0;
    for (size_t i = 0; i < count; ++i)
        transparent += tf[static_cast<size_t>(voxels[i] >> 8) * 4 + 3] == 0;
    unsigned short *copy = new unsigned short[count];
    std::copy(voxels, voxels + count, copy);
    addVolumeTexture(s.volume->get(), copy);
    lumoTextureRegistry::getInstance()->addTexture1D(s.volume->get()->getId(), GL_RGBA8, 256, GL_RGBA,
                                                     GL_UNSIGNED_BYTE, tf.data(), 1);
    std::streambuf *cout = std::cout.rdbuf();
    std::ostringstream quiet;
    std::cout.rdbuf(quiet.rdbuf()); // the renderer reports its set-up on stdout
    s.renderer.reset(new BenchRenderer());
    s.renderer->setRendererKind(LUMO_RENDERER_3D_GL_330_CORE_DORVEN);
    s.renderer->setAcquisition(s.volume->get());
    s.renderer->initialize();
    if (replacement != nullptr) {
        s.renderer->swapRaycastProgram(replacement); // the renderer owns it from here
        replacement->destroy();
        delete replacement;
        replacement = nullptr;
    }
    std::cout.rdbuf(cout);
    s.renderer->setRotationMatrix(
        glm::rotate(glm::mat4(1.0f), glm::radians(-60.0f), glm::vec3(1.0f, 0.3f, 0.2f)));
    s.renderer->setClippingValues(-1, 1, -1, 1, 1, -1);
    std::printf("\n%d^3 phantom made in %.0f ms, zero-opacity voxels %.1f %%\n", n,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
                100.0 * transparent / count);
    return s;
}

void resizeQuietly(lumoRender3D &renderer, int view)
{
    std::streambuf *cout = std::cout.rdbuf();
    std::ostringstream quiet;
    std::cout.rdbuf(quiet.rdbuf());
    renderer.resize(view, view);
    std::cout.rdbuf(cout);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes;
    int frames = 9;
    std::string saveFolder;
    std::string shaderFile;
    for (int a = 1; a < argc; ++a) {
        if (!std::strcmp(argv[a], "--size") && a + 1 < argc)
            sizes.push_back(std::atoi(argv[++a]));
        else if (!std::strcmp(argv[a], "--frames") && a + 1 < argc)
            frames = std::max(1, std::atoi(argv[++a]));
        else if (!std::strcmp(argv[a], "--save") && a + 1 < argc)
            saveFolder = argv[++a];
        else if (!std::strcmp(argv[a], "--shader") && a + 1 < argc)
            shaderFile = argv[++a];
        else {
            std::cerr << "usage: bench_render3d [--size N]... [--frames N] [--save FOLDER] [--shader FILE]\n";
            return 2;
        }
    }
    if (sizes.empty())
        sizes = {128, 256, 512};

    QApplication app(argc, argv);
    const std::unique_ptr<QGLWidget> context = benchMakeGLContext();
    if (!context)
        return 1;
    const char *threads = std::getenv("LP_NUM_THREADS");
    std::printf("renderer: %s\nGL version: %s\nLP_NUM_THREADS: %s\nframes per variant: %d\n",
                reinterpret_cast<const char *>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char *>(glGetString(GL_VERSION)), threads ? threads : "(unset)", frames);

    const std::vector<std::uint8_t> tf = transferFunction();
    std::streambuf *cout = std::cout.rdbuf();
    std::ostringstream quiet;
    std::cout.rdbuf(quiet.rdbuf()); // shader compile reports
    lumoShaderProgram *former = buildRaycastProgram(std::string());
    lumoShaderProgram *replacement = shaderFile.empty() ? nullptr : buildRaycastProgram(shaderFile);
    std::cout.rdbuf(cout);
    if (replacement != nullptr)
        std::printf("current shader replaced by %s\n", shaderFile.c_str());

    std::printf("\nunclipped, automatic steps (2 per voxel), empty-space skipping on\n");
    std::printf("%-16s %20s %20s %14s %14s %10s %14s %9s\n", "volume -> view", "current min/med ms",
                "former min/med ms", "cur Msample/s", "fmr Msample/s", "cur/former", "cpu cur/former",
                "max diff");
    for (int n : sizes) {
        Scene scene = makeScene(n, tf, replacement);
        if (!shaderFile.empty()) {
            std::cout.rdbuf(quiet.rdbuf());
            replacement = buildRaycastProgram(shaderFile);
            std::cout.rdbuf(cout);
        }
        BenchRenderer &r = *scene.renderer;
        for (int view : {512, 1024}) {
            resizeQuietly(r, view);
            benchTarget target(view);
            // First frame: uploads and builds the skipping data.
            const double first = frameMs(r, target);
            const double samples = nominalSamples(r, n);
            int diff = 0;
            const std::vector<Timing> t = timeCurrentAndFormer(r, target, frames, former, diff);
            char label[32];
            std::snprintf(label, sizeof label, "%d^3 -> %d^2", n, view);
            std::printf("%-16s %9.1f / %8.1f %9.1f / %8.1f %14.1f %14.1f %10.2f %14.2f %9d   (first frame %.0f ms)\n",
                        label, t[0].min, t[0].median, t[1].min, t[1].median, samples / t[0].median / 1e3,
                        samples / t[1].median / 1e3, t[0].median / t[1].median, t[0].cpuMedian / t[1].cpuMedian,
                        diff, first);
            if (!saveFolder.empty() && view == 512) {
                frameMs(r, target);
                savePicture(target, saveFolder + "/render3d_" + std::to_string(n) + "_current.png");
                r.swapRaycastProgram(former);
                frameMs(r, target);
                savePicture(target, saveFolder + "/render3d_" + std::to_string(n) + "_former.png");
                r.swapRaycastProgram(former);
            }
        }
        if (n != 256)
            continue;
        // Clipping at 256^3 in 512^2.
        resizeQuietly(r, 512);
        benchTarget target(512);
        struct Clip
        {
            const char *name;
            void (*apply)(lumoRender3D &);
        };
        const Clip clips[] = {
            {"clip box", [](lumoRender3D &c) { c.setClippingValues(-1, 0.2f, -1, 1, 1, -0.3f); }},
            {"plane", [](lumoRender3D &c) {
                 c.setClippingValues(-1, 1, -1, 1, 1, -1);
                 lumoControl::m_planeMode = true;
                 lumoControl::m_planePoint = glm::vec3(0.0f, 0.0f, 0.1f);
                 lumoControl::m_planeNormal = glm::vec3(0.2f, 0.1f, 1.0f);
             }},
        };
        std::printf("\n256^3 -> 512^2 with clipping\n%-16s %20s %20s %10s %14s %9s\n", "clipping",
                    "current min/med ms", "former min/med ms", "cur/former", "cpu cur/former", "max diff");
        for (const Clip &clip : clips) {
            clip.apply(r);
            int diff = 0;
            const std::vector<Timing> t = timeCurrentAndFormer(r, target, frames, former, diff);
            std::printf("%-16s %9.1f / %8.1f %9.1f / %8.1f %10.2f %14.2f %9d\n", clip.name, t[0].min,
                        t[0].median, t[1].min, t[1].median, t[0].median / t[1].median,
                        t[0].cpuMedian / t[1].cpuMedian, diff);
        }
        lumoControl::m_planeMode = false;
        r.setClippingValues(-1, 1, -1, 1, 1, -1);
        std::printf("\n");
    }
    std::printf("\nMsample/s: nominal samples (two per voxel of each ray's length in the box, before skipping\n"
                "and early termination) per second of the median frame. cur/former: ratio of the medians\n"
                "of the current and the former ray-cast shader, measured above in this run; cpu cur/former: the\n"
                "same for the process's CPU time per frame (all driver threads). max diff: largest\n"
                "8-bit channel difference between their frames.\n");
    former->destroy();
    delete former;
    return 0;
}
