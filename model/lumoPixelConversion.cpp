#include "model/lumoPixelConversion.h"

#include "model/lumoDicomChild.h"

#include "model/lumoDicomValues.h"

#include <gdcmByteValue.h>
#include <gdcmTransferSyntax.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>

namespace {

int truncToInt(float f)
{
    if (!(f == f))
        return 0;
    if (f >= 2147483520.0f)
        return INT_MAX;
    if (f <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(f);
}

// Frame-start reading of the file's own rescale values (CT and PET).
void rereadRescale(const gdcm::DataSet& ds, lumoAcquisition* acq)
{
    double v = 0.0;
    if (lumoDicomValues::readDecimals(ds, gdcm::Tag(0x0028, 0x1052), &v, 1) == 1)
        acq->setRescaleIntercept(static_cast<float>(v));
    if (lumoDicomValues::readDecimals(ds, gdcm::Tag(0x0028, 0x1053), &v, 1) == 1)
        acq->setRescaleSlope(static_cast<float>(v));
}

} // namespace

bool lumoSampleConverter::convert(const lumoGDCMHandles& handles, int scalarType, lumoAcquisition* acq,
                                  unsigned short*& samples, unsigned int& length, const char* className,
                                  unsigned char* target, unsigned int capacity)
{
    samples = nullptr;
    const std::string who = std::string(className) + "::processPixelData -> ";
    const gdcm::Image& image = *handles.m_image;
    const gdcm::DataSet& ds = *handles.m_dataSet;

    const bool eightBit = scalarType == gdcm::PixelFormat::UINT8 || scalarType == gdcm::PixelFormat::INT8;
    const bool sixteenBit = scalarType == gdcm::PixelFormat::UINT16 || scalarType == gdcm::PixelFormat::INT16;
    if (!eightBit && !sixteenBit) {
        std::cerr << who << "Unsupported scalar type " << scalarType << "!" << std::endl;
        return false;
    }
    const gdcm::PixelFormat& pf = image.GetPixelFormat();
    if (pf.GetSamplesPerPixel() != 1) {
        std::cerr << who << "Only one sample per pixel is supported, the file has " << pf.GetSamplesPerPixel()
                  << "!" << std::endl;
        return false;
    }
    const unsigned int bytesPerSample = eightBit ? 1 : 2;
    if (pf.GetBitsAllocated() != 8 * bytesPerSample) {
        std::cerr << who << "The file has " << pf.GetBitsAllocated() << " bits allocated, the volume "
                  << 8 * bytesPerSample << "!" << std::endl;
        return false;
    }

    // Bytes the image needs.
    uint64_t needed = bytesPerSample;
    const unsigned int nd = image.GetNumberOfDimensions();
    for (unsigned int i = 0; i < nd && i < 3; ++i)
        needed *= image.GetDimension(i);
    if (needed > static_cast<uint64_t>(INT_MAX)) {
        std::cerr << who << "The image is too large!" << std::endl;
        return false;
    }

    // Source bytes: native little-endian data straight from the data set,
    // everything else decoded by GDCM.
    const char* src = nullptr;
    uint64_t srcLength = 0;
    const gdcm::Tag pixelData(0x7FE0, 0x0010);
    const gdcm::TransferSyntax& ts = handles.m_file->GetHeader().GetDataSetTransferSyntax();
    const gdcm::ByteValue* bv = nullptr;
    if (ds.FindDataElement(pixelData) && !ts.IsEncapsulated() && ts != gdcm::TransferSyntax::ExplicitVRBigEndian)
        bv = ds.GetDataElement(pixelData).GetByteValue();
    if (bv && bv->GetPointer()) {
        src = bv->GetPointer();
        srcLength = bv->GetLength();
    } else {
        srcLength = image.GetBufferLength();
        if (srcLength > static_cast<uint64_t>(INT_MAX)) {
            std::cerr << who << "The image is too large!" << std::endl;
            return false;
        }
        m_decoded.resize(srcLength > 0 ? srcLength : 1);
        bool ok = false;
        try {
            ok = image.GetBuffer(m_decoded.data());
        } catch (...) {
            ok = false;
        }
        if (!ok) {
            std::cerr << who << "The Pixel Data could not be decoded!" << std::endl;
            return false;
        }
        src = m_decoded.data();
    }
    if (srcLength < needed) {
        std::cerr << who << "The Pixel Data holds " << srcLength << " bytes, the image needs " << needed << "!"
                  << std::endl;
        return false;
    }
    // Trailing padding is not part of the image.
    const unsigned int L = static_cast<unsigned int>(needed);
    const unsigned char* B = reinterpret_cast<const unsigned char*>(src);

    // Output: the caller's slot when one is given (left alone when the
    // sizes differ), else a new array.
    const unsigned int outLength = eightBit ? L : (L / 2) * 2;
    if (target && outLength != capacity) {
        length = outLength;
        return true;
    }

    if (eightBit) {
        if (m_kind == lumoModalityKind::CT)
            std::cerr << "case: UINT8/INT8" << std::endl;
        unsigned short* out = nullptr;
        unsigned char* bytes = target;
        if (!bytes) {
            const unsigned int words = (L + 1) / 2;
            out = new unsigned short[words > 0 ? words : 1];
            out[words > 0 ? words - 1 : 0] = 0;
            bytes = reinterpret_cast<unsigned char*>(out);
        }
        std::memcpy(bytes, B, L);
        bool present[256] = {};
        for (unsigned int i = 0; i < L; ++i)
            present[B[i]] = true;
        const float slope = acq->getRescaleSlope(), intercept = acq->getRescaleIntercept();
        int umin = acq->getUmin(), umax = acq->getUmax();
        for (int b = 0; b < 256; ++b) {
            if (!present[b])
                continue;
            const int x = scalarType == gdcm::PixelFormat::INT8 ? static_cast<signed char>(b) : b;
            const int v = truncToInt(static_cast<float>(x) * slope + intercept);
            umin = std::min(umin, v);
            umax = std::max(umax, v);
        }
        acq->setUmin(umin);
        acq->setUmax(umax);
        samples = out;
        length = L;
        return true;
    }

    // 16-bit samples.
    const bool isSigned = m_kind == lumoModalityKind::SPECT ? scalarType == gdcm::PixelFormat::INT16
                                                            : acq->getPixelRepresentation() == 1;
    if (m_kind == lumoModalityKind::CT && m_haveFileIntercept) {
        // Start from the file's own intercept, not the one shifted for the
        // previous file.
        acq->setRescaleIntercept(m_fileIntercept);
    }
    if (m_kind == lumoModalityKind::CT || m_kind == lumoModalityKind::PET)
        rereadRescale(ds, acq);
    if (m_kind == lumoModalityKind::CT) {
        m_fileIntercept = acq->getRescaleIntercept();
        m_haveFileIntercept = true;
    }
    unsigned int bits = acq->getBitsStored();
    if (bits == 0 || bits > 16)
        bits = 16;
    bits = std::max(bits, 8u);
    const unsigned int mask = (1u << bits) - 1u;
    const int signBit = 1 << (bits - 1);
    const bool rescale = m_kind != lumoModalityKind::CT;
    const float slope = acq->getRescaleSlope(), intercept = acq->getRescaleIntercept();
    const bool identity = !rescale || (slope == 1.0f && intercept == 0.0f);

    const unsigned int words = L / 2;
    auto sampleAt = [&](unsigned int w) -> int {
        int s = static_cast<int>((B[2 * w] | (B[2 * w + 1] << 8)) & mask);
        if (isSigned && (s & signBit))
            s -= 2 * signBit;
        return s;
    };
    auto valueAt = [&](unsigned int w) -> int {
        const int x = sampleAt(w);
        return identity ? x : truncToInt(static_cast<float>(x) * slope + intercept);
    };

    int fileMin = INT_MAX, fileMax = INT_MIN;
    unsigned short* out = nullptr;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (identity && bits == 16) {
        // Whole 16-bit words taken as they are: two plain passes the
        // compiler vectorises. Every value minus the low one fits a word.
        auto passes = [&](auto sample) {
            typedef decltype(sample) T;
            for (unsigned int w = 0; w < words; ++w) {
                T v;
                std::memcpy(&v, B + 2 * size_t(w), 2);
                fileMin = std::min(fileMin, int(v));
                fileMax = std::max(fileMax, int(v));
            }
            const int low = (words > 0 && fileMin < 0) ? fileMin : 0;
            out = target ? reinterpret_cast<unsigned short*>(target) : new unsigned short[words > 0 ? words : 1];
            for (unsigned int w = 0; w < words; ++w) {
                T v;
                std::memcpy(&v, B + 2 * size_t(w), 2);
                out[w] = static_cast<unsigned short>(int(v) - low);
            }
        };
        if (isSigned)
            passes(int16_t());
        else
            passes(uint16_t());
    } else
#endif
    {
        for (unsigned int w = 0; w < words; ++w) {
            const int v = valueAt(w);
            fileMin = std::min(fileMin, v);
            fileMax = std::max(fileMax, v);
        }
        const int low = (words > 0 && fileMin < 0) ? fileMin : 0;
        out = target ? reinterpret_cast<unsigned short*>(target) : new unsigned short[words > 0 ? words : 1];
        for (unsigned int w = 0; w < words; ++w) {
            const int64_t shifted = static_cast<int64_t>(valueAt(w)) - low;
            out[w] = static_cast<unsigned short>(std::min<int64_t>(shifted, 65535));
        }
    }
    const int low = (words > 0 && fileMin < 0) ? fileMin : 0;
    if (words > 0) {
        acq->setUmin(std::min(acq->getUmin(), fileMin));
        acq->setUmax(std::max(acq->getUmax(), fileMax));
    }
    m_lows.emplace_back(words, low);

    if (m_kind == lumoModalityKind::CT) {
        const int shift = truncToInt(std::fabs(acq->getRescaleIntercept()));
        acq->setNegativeIntensityShift(shift);
        if (isSigned) {
            if (words > 0)
                m_signedMinimum = std::min(m_signedMinimum, fileMin);
            if (m_signedMinimum < 0)
                acq->setNegativeIntensityShift(-m_signedMinimum);
        } else {
            acq->setRescaleIntercept(static_cast<float>(shift) + acq->getRescaleIntercept());
        }
    }

    samples = target ? nullptr : out;
    length = words * 2;
    return true;
}

void lumoSampleConverter::finish(lumoAcquisition* acq, int scalarType)
{
    if (scalarType != gdcm::PixelFormat::UINT16 && scalarType != gdcm::PixelFormat::INT16)
        return;
    const int globalLow = std::min(acq->getUmin(), 0);
    if (globalLow < 0) {
        unsigned short* buffer = acq->getImageBuffer();
        const size_t available = buffer ? static_cast<size_t>(std::max(acq->getImageBufferSize(), 0)) / 2 : 0;
        size_t at = 0;
        for (const auto& part : m_lows) {
            const size_t end = std::min(available, at + part.first);
            const int64_t delta = static_cast<int64_t>(part.second) - globalLow;
            if (delta > 0) {
                if (end > at)
                    announceVolumeRewritten();
                for (size_t w = at; w < end; ++w)
                    buffer[w] = static_cast<unsigned short>(std::min<int64_t>(buffer[w] + delta, 65535));
            }
            at = end;
        }
        acq->setUmax(static_cast<int>(std::min<int64_t>(static_cast<int64_t>(acq->getUmax()) - globalLow, INT_MAX)));
        acq->setUmin(0);
        if (m_kind == lumoModalityKind::CT)
            acq->setNegativeIntensityShift(-globalLow);
    }
    if (acq->getUmax() > 65535)
        acq->setUmax(65535);
}
