// Import of a folder of up to four files, as the pre-processing dialog opens it.
#include "fuzz/lumoFuzzSupport.h"
#include "model/lumoDicomReader.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = lumoFuzz::writeFolder(data, size);
    try {
        delete importAcquisition(folder);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
