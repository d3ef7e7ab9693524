// Every text reader of the program on hostile files: 1.2 GB of NUL bytes
// without a line feed and a 3 GB file (both sparse), one 100 MB line of
// commas and 16 MB of random bytes; and, for scale, the OBJ reader on a
// 64 MB mesh that it accepts. Each read runs in a fresh process; prints the
// peak memory above the process's own at the start of the read, the time,
// and what the reader answered.
//
//   bench_readers [FOLDER]   (the files are written there, and removed)
#include "QMarker/ui/lumoMarkerFiles.h"
#include "icp/lumoKeyValueFile.h"
#include "primitives/lumoObjLoader.h"
#include "ui/GradientEditor.h"

#include <QApplication>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One kind of test file: name is the label in the printed table, and stem must match a file name
// that makeFiles writes, because main joins folder, stem and the reader's suffix into the path.
struct HostileFile {
    const char* name;
    std::string stem;
};

// KiB of the process's peak resident set (VmHWM).
long peakKiB()
{
    // Skipping the six characters of the label lets strtol pass the blanks and stop at the unit,
    // so "VmHWM:   10240 kB" gives 10240. -1 means that no such line was found.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Makes the peak resident set start again from the current one.
void resetPeak()
{
    // The temporary stream is flushed and closed at the end of this statement, so the reset has
    // taken place before runChild reads its starting value.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void makeFiles(const std::string& folder, const std::string& suffix)
{
    const std::string base = folder + "/";
    {
        std::ofstream(base + "nul" + suffix, std::ios::binary | std::ios::trunc);
        // Growing an empty file leaves a hole that reads back as NUL bytes, so the gigabytes take
        // next to no disk space where the file system supports sparse files.
        fs::resize_file(base + "nul" + suffix, 1288490188ull);
        std::ofstream(base + "huge" + suffix, std::ios::binary | std::ios::trunc);
        fs::resize_file(base + "huge" + suffix, 3ull << 30);
    }
    {
        std::ofstream out(base + "commas" + suffix, std::ios::binary | std::ios::trunc);
        const std::string block(1 << 20, ',');
        for (int i = 0; i < 100; ++i)
            out << block;
    }
    {
        std::ofstream out(base + "random" + suffix, std::ios::binary | std::ios::trunc);
        std::string block(1 << 20, '\0');
        // The fixed seed gives the same bytes in every run. Unsigned overflow wraps by definition,
        // which the generator relies on.
        std::uint32_t state = 12345;
        for (int i = 0; i < 16; ++i) {
            for (char& c : block) {
                state = state * 1664525u + 1013904223u;
                // Takes the top eight bits, since the low bits of a generator of this kind repeat
                // after short periods.
                c = static_cast<char>(state >> 24);
            }
            out << block;
        }
    }
}

// A grid surface of side x side vertices, two triangles per cell, until the
// file holds about bytes.
void makeMesh(const std::string& path, std::size_t bytes)
{
    std::size_t side = 2;
    // Allows 76 bytes per vertex, for its own line and its share of the faces. For 64 MiB the loop
    // stops at side 939, which gives 881721 vertices and 1759688 triangles.
    while ((side + 1) * (side + 1) * 76 < bytes)
        ++side;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "o grid\n";
    char line[96];
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x) {
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", x / double(side), y / double(side),
                          0.1 * std::sin(0.01 * double(x * y)));
            out << line;
        }
    for (std::size_t y = 0; y + 1 < side; ++y)
        for (std::size_t x = 0; x + 1 < side; ++x) {
            // OBJ counts vertices from 1, hence the + 1. With side 3 the first cell has a = 1, b =
            // 2, c = 4 and d = 5; its faces 1 2 5 and 1 5 4 share the diagonal and have the same
            // winding.
            const std::size_t a = y * side + x + 1, b = a + 1, c = a + side, d = c + 1;
            std::snprintf(line, sizeof line, "f %zu %zu %zu\nf %zu %zu %zu\n", a, b, d, a, d, c);
            out << line;
        }
}

struct Reader {
    const char* name;
    const char* suffix;
    // Reads path; returns a one-line summary of the answer.
    std::function<std::string(const std::string&)> read;
};

// An answer must stay on one line because runFresh reads it only up to the first line feed. Text
// over 90 bytes is cut to 87 plus three dots.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    if (text.size() > 90)
        text = text.substr(0, 87) + "...";
    return text;
}

// The position in this list identifies a reader: the parent passes the index and the child builds
// the list again to look it up. main uses index 5 for the mesh row, so the OBJ entry must stay
// sixth.
std::vector<Reader> readers()
{
    return {
        {"marker file", ".txt",
         [](const std::string& p) {
             return oneLine(readMarkerFile(QString::fromStdString(p)).message().toStdString());
         }},
        {"input settings", ".txt",
         [](const std::string& p) {
             std::vector<std::string> labels;
             std::vector<glm::vec4> colors;
             return oneLine(readInputSettings(QString::fromStdString(p), labels, colors).message().toStdString());
         }},
        {"calibration points", ".txt",
         [](const std::string& p) {
             return oneLine(readPointFile(QString::fromStdString(p), 17).message().toStdString());
         }},
        {"transfer function", ".tff",
         [](const std::string& p) {
             GradientEditor editor;
             editor.resize(300, 172);
             editor.loadFromFile(QString::fromStdString(p));
             return oneLine(editor.lastError().toStdString());
         }},
        {"config.txt", ".txt",
         [](const std::string& p) {
             // Turns an exception, a failed allocation included, into an answer. If it escaped,
             // the child would abort and its measurements would be lost.
             try {
                 lumoKeyValueFile file(p);
                 return std::string("read, ") + std::to_string(file.entries().size()) + " entries";
             } catch (const std::exception& e) {
                 return oneLine(e.what());
             }
         }},
        {"OBJ mesh", ".obj",
         [](const std::string& p) {
             ObjLoader loader;
             // Drops what is written to std::cout during the load, because the child's standard
             // output is the pipe that runFresh parses. The result line goes through printf, which
             // this state does not affect.
             std::cout.setstate(std::ios::failbit);
             const bool ok = loader.loadFile(p);
             std::cout.clear();
             std::size_t triangles = 0;
             for (const ObjMesh& mesh : loader.loadedMeshes)
                 triangles += mesh.triangles.size();
             return ok ? "read, " + std::to_string(triangles) + " triangles" : std::string("refused");
         }},
        {"MTL materials", ".mtl",
         [](const std::string& p) {
             ObjLoader loader;
             return std::string(loader.loadMaterials(p) ? "read" : "refused");
         }},
    };
}

// Child: one reader on one file; prints "<KiB above start> <seconds> <answer>".
int runChild(int argc, char** argv, int reader, const std::string& path)
{
    // Quiet the readers' own error lines.
    std::freopen("/dev/null", "w", stderr);
    // Must be set before the QApplication is constructed, which is when Qt picks its platform
    // plugin; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication adopts the user's locale on Unix, so this has to follow it. With a decimal
    // comma the seconds printed below would not parse in the parent.
    std::setlocale(LC_NUMERIC, "C");
    const Reader r = readers()[static_cast<std::size_t>(reader)];
    // The order matters: reset the peak, note it, then read the file. What Qt and the program
    // already occupy is thereby subtracted from the result.
    resetPeak();
    const long start = peakKiB();
    const auto t0 = std::chrono::steady_clock::now();
    const std::string answer = r.read(path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%ld %.3f %s\n", peakKiB() - start, seconds, answer.c_str());
    return 0;
}

// Returns false when there is nothing to report: no pipe, or output that does not parse. A child
// that crashed or exited with an error still returns true, with kib = -1 and the reason in answer.
bool runFresh(int reader, const std::string& path, long& kib, double& seconds, std::string& answer)
{
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        const std::string index = std::to_string(reader);
        // Starting the program anew gives the reader a heap untouched by earlier reads. The four
        // arguments are the form that main recognises as a child call.
        execl("/proc/self/exe", "bench_readers", "--child", index.c_str(), path.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails; the parent then reports exit code 127.
        _exit(127);
    }
    // The parent must close its own write end, or the read loop below would never see the end of
    // the data.
    close(ends[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    // Drains the pipe before waitpid, so a child with much output cannot block on a full pipe
    // while the parent waits for it.
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        answer = WIFSIGNALED(status) ? std::string("ended by signal ") + std::to_string(WTERMSIG(status))
                                     : "exit code " + std::to_string(WEXITSTATUS(status));
        kib = -1;
        seconds = 0;
        return true;
    }
    char rest[400] = {};
    // Two conversions are enough because the answer may be empty; rest is zeroed for that case.
    // The width 399 leaves room for the terminator.
    if (std::sscanf(text.c_str(), "%ld %lf %399[^\n]", &kib, &seconds, rest) < 2)
        return false;
    answer = rest;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, std::atoi(argv[2]), argv[3]);

    const std::string folder =
        argc > 1 ? argv[1] : (fs::temp_directory_path() / ("bench_readers_" + std::to_string(getpid()))).string();
    fs::create_directories(folder);
    for (const char* suffix : {".txt", ".tff", ".obj", ".mtl"})
        makeFiles(folder, suffix);

    const HostileFile files[] = {
        {"1.2 GB NUL, no LF", "nul"},
        {"100 MB of commas", "commas"},
        {"16 MB random", "random"},
        {"3 GB (sparse)", "huge"},
    };
    makeMesh(folder + "/mesh.obj", 64u << 20);
    std::printf("%-19s %-18s %12s %8s  %s\n", "reader", "file", "peak above", "seconds", "answer");
    int failures = 0;
    const std::vector<Reader> all = readers();
    for (std::size_t r = 0; r < all.size(); ++r)
        for (const HostileFile& f : files) {
            long kib = 0;
            double seconds = 0;
            std::string answer;
            const std::string path = folder + "/" + f.stem + all[r].suffix;
            if (!runFresh(static_cast<int>(r), path, kib, seconds, answer)) {
                std::printf("%-19s %-18s   (no result)\n", all[r].name, f.name);
                ++failures;
                continue;
            }
            // A reader that died is a finding, not a failure of the benchmark: its row shows
            // dashes and the reason, and the exit code is unaffected.
            if (kib < 0)
                std::printf("%-19s %-18s %12s %8s  %s\n", all[r].name, f.name, "-", "-", answer.c_str());
            else
                std::printf("%-19s %-18s %9.1f MB %8.3f  %s\n", all[r].name, f.name, kib / 1024.0, seconds,
                            answer.c_str());
            std::fflush(stdout);
        }
    {
        long kib = 0;
        double seconds = 0;
        std::string answer;
        const std::string mesh = folder + "/mesh.obj";
        const double megabytes = double(fs::file_size(mesh)) / (1 << 20);
        // Here a crash does count as a failure. The last column relates memory to input: a peak of
        // 256 MB on a 64 MB file would print 4.0.
        if (runFresh(5, mesh, kib, seconds, answer) && kib >= 0)
            std::printf("%-19s %-18s %9.1f MB %8.3f  %s (peak / file size %.1f)\n", "OBJ mesh",
                        (std::to_string(int(megabytes + 0.5)) + " MB mesh").c_str(), kib / 1024.0, seconds,
                        answer.c_str(), kib / 1024.0 / megabytes);
        else
            ++failures;
    }
    // Deletes only the folder that the program named itself; one given on the command line stays,
    // with the files in it.
    if (argc <= 1)
        fs::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
