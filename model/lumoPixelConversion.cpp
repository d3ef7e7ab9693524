#include "model/lumoPixelConversion.h"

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

// A slope that maps no stored sample to a value of its own is taken as 1,
// an intercept that is no number as 0.
float usableSlope(float slope)
{
    return (slope > 0.0f && std::isfinite(slope)) ? slope : 1.0f;
}

float usableIntercept(float intercept)
{
    return std::isfinite(intercept) ? intercept : 0.0f;
}

// The file's own rescale values (CT and PET), as the frame start reads
// them.
void ownRescale(const gdcm::DataSet& ds, lumoSampleConverter::Converted& c)
{
    double v = 0.0;
    if (lumoDicomValues::readDecimals(ds, gdcm::Tag(0x0028, 0x1052), &v, 1) == 1 && std::isfinite(v)) {
        c.hasIntercept = true;
        c.intercept = static_cast<float>(v);
    }
    if (lumoDicomValues::readDecimals(ds, gdcm::Tag(0x0028, 0x1053), &v, 1) == 1 && v > 0.0 && std::isfinite(v)) {
        c.hasSlope = true;
        c.slope = static_cast<float>(v);
    }
}

} // namespace

bool lumoSampleConverter::convert(const lumoGDCMHandles& handles, int scalarType, lumoAcquisition* acq,
                                  unsigned short*& samples, unsigned int& length, const char* className,
                                  unsigned char* target, unsigned int capacity)
{
    samples = nullptr;
    Converted c = convertFile(handles, scalarType, *acq, className, target, capacity, m_decoded);
    if (!take(c, acq))
        return false;
    samples = c.samples.release();
    length = c.length;
    return true;
}

lumoSampleConverter::Converted lumoSampleConverter::convertFile(const lumoGDCMHandles& handles, int scalarType,
                                                                const lumoAcquisition& acq, const char* className,
                                                                unsigned char* target, unsigned int capacity,
                                                                std::vector<char>& scratch) const
{
    Converted c;
    const std::string who = std::string(className) + "::processPixelData -> ";
    auto fail = [&](const std::string& why) {
        c.message = who + why;
        return std::move(c);
    };
    const gdcm::Image& image = *handles.m_image;
    const gdcm::DataSet& ds = *handles.m_dataSet;

    const bool eightBit = scalarType == gdcm::PixelFormat::UINT8 || scalarType == gdcm::PixelFormat::INT8;
    const bool sixteenBit = scalarType == gdcm::PixelFormat::UINT16 || scalarType == gdcm::PixelFormat::INT16;
    if (!eightBit && !sixteenBit)
        return fail("Unsupported scalar type " + std::to_string(scalarType) + "!");
    const gdcm::PixelFormat& pf = image.GetPixelFormat();
    if (pf.GetSamplesPerPixel() != 1)
        return fail("Only one sample per pixel is supported, the file has " + std::to_string(pf.GetSamplesPerPixel()) +
                    "!");
    const unsigned int bytesPerSample = eightBit ? 1 : 2;
    if (pf.GetBitsAllocated() != 8 * bytesPerSample)
        return fail("The file has " + std::to_string(pf.GetBitsAllocated()) + " bits allocated, the volume " +
                    std::to_string(8 * bytesPerSample) + "!");

    // Bytes the image needs.
    uint64_t needed = bytesPerSample;
    const unsigned int nd = image.GetNumberOfDimensions();
    for (unsigned int i = 0; i < nd && i < 3; ++i)
        needed *= image.GetDimension(i);
    if (needed > static_cast<uint64_t>(INT_MAX))
        return fail("The image is too large!");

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
        if (srcLength > static_cast<uint64_t>(INT_MAX))
            return fail("The image is too large!");
        scratch.resize(srcLength > 0 ? srcLength : 1);
        bool ok = false;
        try {
            ok = image.GetBuffer(scratch.data());
        } catch (...) {
            ok = false;
        }
        if (!ok)
            return fail("The Pixel Data could not be decoded!");
        src = scratch.data();
    }
    if (srcLength < needed)
        return fail("The Pixel Data holds " + std::to_string(srcLength) + " bytes, the image needs " +
                    std::to_string(needed) + "!");
    // Trailing padding is not part of the image.
    const unsigned int L = static_cast<unsigned int>(needed);
    const unsigned char* B = reinterpret_cast<const unsigned char*>(src);
    c.ok = true;

    // Output: the caller's slot when one is given (left alone when the
    // sizes differ), else a new array.
    const unsigned int outLength = eightBit ? L : (L / 2) * 2;
    if (target && outLength != capacity) {
        c.length = outLength;
        return c;
    }
    c.joins = true;
    if (m_kind == lumoModalityKind::CT || m_kind == lumoModalityKind::PET)
        ownRescale(ds, c);

    if (eightBit) {
        c.note = m_kind == lumoModalityKind::CT;
        unsigned char* bytes = target;
        if (!bytes) {
            const unsigned int words = (L + 1) / 2;
            c.samples.reset(new unsigned short[words > 0 ? words : 1]);
            c.samples[words > 0 ? words - 1 : 0] = 0;
            bytes = reinterpret_cast<unsigned char*>(c.samples.get());
        }
        std::memcpy(bytes, B, L);
        // Signed bytes are stored 128 up, so that the byte order is the
        // value order; finish moves the intercept to match.
        if (scalarType == gdcm::PixelFormat::INT8)
            for (unsigned int i = 0; i < L; ++i)
                bytes[i] = static_cast<unsigned char>(bytes[i] ^ 0x80u);
        if (L > 0) {
            int umin = INT_MAX, umax = INT_MIN;
            for (unsigned int i = 0; i < L; ++i) {
                umin = std::min(umin, int(bytes[i]));
                umax = std::max(umax, int(bytes[i]));
            }
            c.ranged = true;
            c.umin = umin;
            c.umax = umax;
        }
        c.length = L;
        return c;
    }

    // 16-bit samples, kept as stored.
    const bool isSigned =
        m_kind == lumoModalityKind::SPECT ? scalarType == gdcm::PixelFormat::INT16 : acq.getPixelRepresentation() == 1;
    unsigned int bits = acq.getBitsStored();
    if (bits == 0 || bits > 16)
        bits = 16;
    bits = std::max(bits, 8u);
    const unsigned int mask = (1u << bits) - 1u;
    const int signBit = 1 << (bits - 1);

    const unsigned int words = L / 2;
    auto sampleAt = [&](unsigned int w) -> int {
        int s = static_cast<int>((B[2 * w] | (B[2 * w + 1] << 8)) & mask);
        if (isSigned && (s & signBit))
            s -= 2 * signBit;
        return s;
    };

    int fileMin = INT_MAX, fileMax = INT_MIN;
    unsigned short* out = target ? reinterpret_cast<unsigned short*>(target) : nullptr;
    if (!out) {
        c.samples.reset(new unsigned short[words > 0 ? words : 1]);
        out = c.samples.get();
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (bits == 16) {
        // Whole 16-bit words taken as they are: two plain passes the
        // compiler vectorises. Every sample minus the low one fits a word.
        auto passes = [&](auto sample) {
            typedef decltype(sample) T;
            for (unsigned int w = 0; w < words; ++w) {
                T v;
                std::memcpy(&v, B + 2 * size_t(w), 2);
                fileMin = std::min(fileMin, int(v));
                fileMax = std::max(fileMax, int(v));
            }
            const int low = (words > 0 && fileMin < 0) ? fileMin : 0;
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
            const int v = sampleAt(w);
            fileMin = std::min(fileMin, v);
            fileMax = std::max(fileMax, v);
        }
        const int low = (words > 0 && fileMin < 0) ? fileMin : 0;
        for (unsigned int w = 0; w < words; ++w)
            out[w] = static_cast<unsigned short>(sampleAt(w) - low);
    }
    const int low = (words > 0 && fileMin < 0) ? fileMin : 0;
    if (words > 0) {
        c.ranged = true;
        c.umin = fileMin - low;
        c.umax = fileMax - low;
        if (isSigned && m_kind == lumoModalityKind::CT) {
            c.hasSignedMinimum = true;
            c.signedMinimum = fileMin;
        }
    }
    c.hasPart = true;
    c.part = Part{words, low, words > 0 ? fileMin : 0, words > 0 ? fileMax : 0, 1.0f, 0.0f};
    c.length = words * 2;
    return c;
}

bool lumoSampleConverter::take(Converted& c, lumoAcquisition* acq)
{
    if (!c.ok) {
        std::cerr << c.message << std::endl;
        return false;
    }
    if (!c.joins)
        return true;
    if (c.note)
        std::cerr << "case: UINT8/INT8" << std::endl;
    if (c.hasIntercept)
        acq->setRescaleIntercept(c.intercept);
    if (c.hasSlope)
        acq->setRescaleSlope(c.slope);
    if (c.ranged) {
        acq->setUmin(std::min(acq->getUmin(), c.umin));
        acq->setUmax(std::max(acq->getUmax(), c.umax));
    }
    if (c.hasSignedMinimum)
        m_signedMinimum = std::min(m_signedMinimum, c.signedMinimum);
    if (c.hasPart) {
        Part part = c.part;
        part.slope = usableSlope(acq->getRescaleSlope());
        part.intercept = usableIntercept(acq->getRescaleIntercept());
        m_parts.push_back(part);
    }
    return true;
}

void lumoSampleConverter::finish(lumoAcquisition* acq, int scalarType)
{
    const bool eightBit = scalarType == gdcm::PixelFormat::UINT8 || scalarType == gdcm::PixelFormat::INT8;
    const bool sixteenBit = scalarType == gdcm::PixelFormat::UINT16 || scalarType == gdcm::PixelFormat::INT16;
    if (!eightBit && !sixteenBit)
        return;

    double slope = usableSlope(acq->getRescaleSlope());
    double intercept = usableIntercept(acq->getRescaleIntercept());
    if (eightBit) {
        if (scalarType == gdcm::PixelFormat::INT8)
            intercept -= 128.0 * slope;
    } else {
        std::vector<const Part*> parts;
        for (const Part& part : m_parts)
            if (part.words > 0)
                parts.push_back(&part);
        if (parts.empty())
            return;
        unsigned short* buffer = acq->getImageBuffer();
        const size_t available = buffer ? static_cast<size_t>(std::max(acq->getImageBufferSize(), 0)) / 2 : 0;

        bool oneScale = true;
        int lowest = 0, smallest = INT_MAX, largest = INT_MIN;
        for (const Part* part : parts) {
            oneScale = oneScale && part->slope == parts[0]->slope && part->intercept == parts[0]->intercept;
            lowest = std::min(lowest, part->low);
            smallest = std::min(smallest, part->minimum);
            largest = std::max(largest, part->maximum);
        }

        if (oneScale) {
            // Word = stored sample - the volume's lowest negative sample.
            size_t at = 0;
            for (const Part& part : m_parts) {
                const size_t end = std::min(available, at + part.words);
                const int delta = part.low - lowest;
                if (delta > 0) {
                    for (size_t w = at; w < end; ++w)
                        buffer[w] = static_cast<unsigned short>(std::min(buffer[w] + delta, 65535));
                }
                at = end;
            }
            slope = parts[0]->slope;
            intercept = static_cast<double>(parts[0]->intercept) + lowest * slope;
            acq->setUmin(smallest - lowest);
            acq->setUmax(std::min(largest - lowest, 65535));
        } else {
            // Files of their own rescale values: one step for all, the finest
            // slope unless the range needs more than 65536 words of it.
            double valueMin = std::numeric_limits<double>::max(), valueMax = -valueMin;
            double step = std::numeric_limits<double>::max();
            for (const Part* part : parts) {
                const double a = part->minimum * double(part->slope) + part->intercept;
                const double b = part->maximum * double(part->slope) + part->intercept;
                valueMin = std::min(valueMin, std::min(a, b));
                valueMax = std::max(valueMax, std::max(a, b));
                step = std::min(step, double(part->slope));
            }
            if ((valueMax - valueMin) / step > 65535.0)
                step = (valueMax - valueMin) / 65535.0;
            step = static_cast<float>(step);
            // The float step may round below what the range needs.
            while ((valueMax - valueMin) / step > 65535.0)
                step = std::nextafter(static_cast<float>(step), std::numeric_limits<float>::max());
            const double origin = static_cast<float>(valueMin);
            int umax = 0;
            size_t at = 0;
            for (const Part& part : m_parts) {
                const size_t end = std::min(available, at + part.words);
                for (size_t w = at; w < end; ++w) {
                    const double value = (double(buffer[w]) + part.low) * part.slope + part.intercept;
                    const long long level = std::llround((value - origin) / step);
                    buffer[w] = static_cast<unsigned short>(std::min<long long>(std::max<long long>(level, 0), 65535));
                    umax = std::max(umax, int(buffer[w]));
                }
                at = end;
            }
            slope = step;
            intercept = origin;
            acq->setUmin(0);
            acq->setUmax(umax);
        }
    }
    acq->setRescaleSlope(static_cast<float>(slope));
    acq->setRescaleIntercept(static_cast<float>(intercept));
    if (m_kind == lumoModalityKind::CT)
        acq->setNegativeIntensityShift(truncToInt(static_cast<float>(-intercept / slope)));
}
