// Writes the sample study into the folder given (parts already there are kept).
#include "samples/lumoSampleStudy.h"

#include <iostream>
#include <stdexcept>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER" << std::endl;
        return 2;
    }
    try {
        const std::vector<std::string> written = lumoSampleStudy::write(argv[1]);
        if (written.empty())
            std::cout << "Sample study in " << argv[1] << " is complete." << std::endl;
        for (const std::string& part : written)
            std::cout << "Sample study: wrote " << argv[1] << "/" << part << std::endl;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}
