#ifndef LUMO_TEST_DEFLATE_BOMB_H
#define LUMO_TEST_DEFLATE_BOMB_H

// A deflated DICOM file that inflates to gigabytes, made in moments.

#include "samples/DicomFixtureBuilder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace lumoTest {

// A deflated DICOM file (deflated explicit VR little endian) of `image`
// whose data set holds `elements` private OB elements (0009,1001...) of
// `elementBytes` zeros each (an even number) before its pixel data: a few
// megabytes on disk that inflate to elements x elementBytes and more. The
// zeros are never held: a mebibyte of them is deflated after a full flush,
// which the next one does not look behind, and its block is repeated.
inline void writeDeflateBomb(const std::string& path, fixtures::DicomImageSpec image, int elements,
                             std::uint32_t elementBytes)
{
    auto marker = [](int k) { return std::string("BOMB0") + static_cast<char>('1' + k); };
    image.extra.push_back({0x0009, 0x0010, "LO", "LUMO TEST BOMB"});
    for (int k = 0; k < elements; ++k)
        image.extra.push_back({0x0009, static_cast<std::uint16_t>(0x1001 + k), "OB", marker(k)});
    const std::string plain = path + ".plain", deflated = path + ".deflated";
    fixtures::writeImage(plain, image);
    fixtures::reencode(plain, deflated, fixtures::Syntax::Deflated);
    auto bytesOf = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Preamble, "DICM" and the meta group, whose first element is its length.
    auto metaEnd = [](const std::string& bytes) {
        if (bytes.size() < 144 || bytes.compare(128, 4, "DICM") != 0)
            throw std::runtime_error("writeDeflateBomb: no meta information");
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 140;
        return std::size_t(144) + (p[0] | p[1] << 8 | p[2] << 16 | std::size_t(p[3]) << 24);
    };
    const std::string explicitFile = bytesOf(plain), deflatedFile = bytesOf(deflated);
    std::filesystem::remove(plain);
    std::filesystem::remove(deflated);
    const std::string dataSet = explicitFile.substr(metaEnd(explicitFile));

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << deflatedFile.substr(0, metaEnd(deflatedFile));
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("writeDeflateBomb: no deflate stream");
    struct End
    {
        z_stream& z;
        ~End() { deflateEnd(&z); }
    } end{z};
    // Deflates `n` bytes and returns what came out.
    auto deflateBytes = [&z](const char* data, std::size_t n, int flush) {
        std::string made;
        char buffer[64 * 1024];
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            made.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || z.avail_in > 0);
        return made;
    };
    const std::vector<char> zeros(std::size_t(1) << 20, 0);
    std::size_t from = 0;
    for (int k = 0; k < elements; ++k) {
        const std::string element =
            std::string("\x09\x00", 2) + static_cast<char>(0x01 + k) + std::string("\x10OB\x00\x00\x06\x00\x00\x00", 9);
        const std::size_t at = dataSet.find(element + marker(k), from);
        if (at == std::string::npos)
            throw std::runtime_error("writeDeflateBomb: no element " + marker(k));
        std::string header = element;
        for (int b = 0; b < 4; ++b)
            header[8 + b] = static_cast<char>(elementBytes >> (8 * b) & 0xFF);
        const std::string before = dataSet.substr(from, at - from) + header;
        out << deflateBytes(before.data(), before.size(), Z_FULL_FLUSH);
        from = at + element.size() + 6;
        const std::size_t chunks = elementBytes / zeros.size();
        std::string last;
        for (std::size_t c = 0; c < chunks; ++c) {
            const std::string block = deflateBytes(zeros.data(), zeros.size(), Z_FULL_FLUSH);
            out << block;
            if (block == last && c + 1 < chunks) {
                // From here on every mebibyte deflates alike.
                for (std::size_t d = c + 1; d < chunks; ++d)
                    out << block;
                break;
            }
            last = block;
        }
        out << deflateBytes(zeros.data(), elementBytes % zeros.size(), Z_FULL_FLUSH);
    }
    out << deflateBytes(dataSet.data() + from, dataSet.size() - from, Z_FINISH);
    if (!out)
        throw std::runtime_error("writeDeflateBomb: could not write " + path);
}

} // namespace lumoTest

#endif
