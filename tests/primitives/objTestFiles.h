#ifndef OBJ_TEST_FILES_H
#define OBJ_TEST_FILES_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Scratch folder of the running test (LUMO_TEST_TMP, or one under /tmp).
inline std::string scratchFolder()
{
    const char* env = std::getenv("LUMO_TEST_TMP");
    std::filesystem::path folder = env && *env ? std::filesystem::path(env)
                                               : std::filesystem::temp_directory_path() / "lumo_primitives_tests";
    std::filesystem::create_directories(folder);
    return folder.string();
}

// Writes text as it stands (no line-end conversion) to name in the scratch
// folder and returns the full path.
inline std::string writeScratchFile(const std::string& name, const std::string& text)
{
    const std::string path = scratchFolder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return path;
}

// Number of lines in a captured stream text.
inline int countLines(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

#endif
