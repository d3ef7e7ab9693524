// The structure walk every file passes before GDCM sees it (in this process).
#include "fuzz/lumoFuzzSupport.h"
#include "model/lumoDicomFileCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = lumoFuzz::scratch() + "/check.dcm";
    lumoFuzz::writeFile(path, data, size);
    checkDicomFile(path);
    return 0;
}
