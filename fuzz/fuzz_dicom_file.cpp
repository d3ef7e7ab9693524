// Import of one file, as File > Open does it.
#include "fuzz/lumoFuzzSupport.h"
#include "model/lumoDicomReader.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = lumoFuzz::scratch() + "/one.dcm";
    lumoFuzz::writeFile(path, data, size);
    try {
        delete importAcquisition(path);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
