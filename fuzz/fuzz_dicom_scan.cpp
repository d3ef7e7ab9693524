// The pre-processing dialog's scan and grouping of a folder of up to four files.
#include "fuzz/lumoFuzzSupport.h"
#include "model/lumoDicomGrouper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = lumoFuzz::writeFolder(data, size);
    const lumoDicomGrouper::TagList tags{ gdcm::Tag(0x0010, 0x0010), gdcm::Tag(0x0020, 0x000D),
                                          gdcm::Tag(0x0008, 0x0060), gdcm::Tag(0x0008, 0x0008),
                                          gdcm::Tag(0x0020, 0x0037) };
    const lumoDicomFolderScan scan = scanDicomFolder(folder, tags);
    if (scan.groups.size() != scan.table.size())
        __builtin_trap();
    return 0;
}
