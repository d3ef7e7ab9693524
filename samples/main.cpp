// Writes the sample study into the folder given (parts already there are
// kept): the realistic head, or with --small the small phantom of the tests.
#include "samples/lumoSampleStudy.h"

#include <iostream>
#include <stdexcept>
#include <string>

int main(int argc, char** argv)
{
    const bool small = argc == 3 && std::string(argv[1]) == "--small";
    if (argc != 2 && !small) {
        std::cerr << "usage: " << argv[0] << " [--small] FOLDER" << std::endl;
        return 2;
    }
    const char* folder = argv[argc - 1];
    try {
        const std::vector<std::string> written = lumoSampleStudy::write(
            folder, small ? lumoSampleStudy::Detail::Small : lumoSampleStudy::Detail::Realistic);
        // Parts are looked at by name only: one already there is not checked.
        if (written.empty())
            std::cout << "Sample study in " << folder
                      << ": every part is there already and was kept as it is; nothing was written (delete the "
                         "folder to write it anew)."
                      << std::endl;
        for (const std::string& part : written)
            std::cout << "Sample study: wrote " << folder << "/" << part << std::endl;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}
