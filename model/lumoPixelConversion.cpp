/*
 * Turns the stored samples of DICOM files into the 8-bit or 16-bit samples of one volume.
 * convertFile converts a file and returns the result without changing the converter or the
 * acquisition; take then folds that result into both, and convert does the two in one go.
 * takeFrameRescale may split the part just taken into frames with rescale values of their own.
 * Once the files are in the image buffer, finish brings their words to one slope and intercept. It
 * walks the recorded parts and the buffer side by side, so files must be taken in the order in
 * which they lie there.
 */
#include "model/lumoPixelConversion.h"

#include "model/lumoDicomValues.h"

#include "utilities/lumoParallelFor.h"

#include <gdcmByteValue.h>
#include <gdcmTransferSyntax.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Converting a float that is NaN or out of range to int is undefined in C++, so those cases are
// settled before the cast.
int truncToInt(float f)
{
    // NaN is the one value that differs from itself.
    if (!(f == f))
        return 0;
    // This is the largest float below 2^31; the next one up no longer fits an int.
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
    // finish divides by slopes that came through here, so zero, negative and NaN must be replaced.
    // NaN fails the first comparison.
    return (slope > 0.0f && std::isfinite(slope)) ? slope : 1.0f;
}

float usableIntercept(float intercept)
{
    return std::isfinite(intercept) ? intercept : 0.0f;
}

// The file's own rescale values, as the frame start reads them.
void ownRescale(const gdcm::DataSet& ds, lumoSampleConverter::Converted& c)
{
    // A value that is missing or unusable leaves its flag false, and take then keeps what the
    // acquisition already holds.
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

// How a file stores its samples.
struct SampleFormat
{
    bool eightBit = false;
    bool signedBytes = false; // INT8: stored 128 up
    bool isSigned = false;    // 16-bit
    // With 12 bits the mask is 0x0FFF and signBit 0x0800; whatever a file keeps in the bits above
    // is dropped.
    unsigned int bits = 16, mask = 0xFFFF;
    int signBit = 1 << 15;
};

// Stored sample w of 16-bit samples at B.
inline int storedWord(const unsigned char* B, std::size_t w, const SampleFormat& f)
{
    // The word is put together from its low byte first, so the result does not depend on the byte
    // order of the machine.
    int s = static_cast<int>((B[2 * w] | (B[2 * w + 1] << 8)) & f.mask);
    // Extends the sign from the highest stored bit: with 12 bits, 0x0FFE is 4094, has bit 0x0800
    // set and becomes 4094 - 4096 = -2.
    if (f.isSigned && (s & f.signBit))
        s -= 2 * f.signBit;
    return s;
}

// The smallest and largest stored sample of items [begin, end) of B (words
// of 16-bit samples, else bytes), folded into lo and hi. Bytes are copied
// to out (which may be B), signed ones 128 up, so that the byte order is
// the value order; finish moves the intercept to match.
void storedRange(const unsigned char* B, unsigned char* out, std::size_t begin, std::size_t end, const SampleFormat& f,
                 int& lo, int& hi)
{
    if (f.eightBit) {
        // When reading in place the bytes are already there, and memcpy must not be given
        // overlapping ranges.
        if (out != B)
            std::memcpy(out + begin, B + begin, end - begin);
        // Flipping the top bit turns -128 into 0, -1 into 127, 0 into 128 and 127 into 255. Doing
        // it twice would undo it, so a byte must go through here once.
        if (f.signedBytes)
            for (std::size_t i = begin; i < end; ++i)
                out[i] = static_cast<unsigned char>(out[i] ^ 0x80u);
        // Scans out rather than B, so that the range is that of the shifted bytes.
        for (std::size_t i = begin; i < end; ++i) {
            lo = std::min(lo, int(out[i]));
            hi = std::max(hi, int(out[i]));
        }
        return;
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Copying two bytes into a word gives the stored value only on a little-endian machine and
    // when no bits need masking; the loop at the end handles the rest. 16-bit samples are only
    // measured here, and out is left to relativeWords.
    if (f.bits == 16) {
        // Whole 16-bit words taken as they are: a plain pass the compiler
        // vectorises.
        auto pass = [&](auto sample) {
            // The argument's value is unused; it carries the type, signed or unsigned, in which
            // the words are read.
            typedef decltype(sample) T;
            int a = lo, b = hi;
            for (std::size_t w = begin; w < end; ++w) {
                T v;
                // memcpy asks for no alignment of B, which a cast to a 16-bit pointer would.
                std::memcpy(&v, B + 2 * w, 2);
                a = std::min(a, int(v));
                b = std::max(b, int(v));
            }
            lo = a;
            hi = b;
        };
        if (f.isSigned)
            pass(int16_t());
        else
            pass(uint16_t());
        return;
    }
#endif
    for (std::size_t w = begin; w < end; ++w) {
        const int v = storedWord(B, w, f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

// Words [begin, end) of out: the stored samples of B (which may be out)
// less `low`. Every sample minus the low one fits a word.
void relativeWords(const unsigned char* B, unsigned char* out, std::size_t begin, std::size_t end,
                   const SampleFormat& f, int low)
{
    // B and out may be the same memory, since a word is read before it is overwritten and goes
    // back to the same two bytes.
    unsigned short* words = reinterpret_cast<unsigned short*>(out);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (f.bits == 16) {
        auto pass = [&](auto sample) {
            typedef decltype(sample) T;
            for (std::size_t w = begin; w < end; ++w) {
                T v;
                std::memcpy(&v, B + 2 * w, 2);
                // With low -1024, a stored -1024 becomes 0 and 3071 becomes 4095. Even the full
                // signed range, -32768 to 32767, ends at 65535.
                words[w] = static_cast<unsigned short>(int(v) - low);
            }
        };
        if (f.isSigned)
            pass(int16_t());
        else
            pass(uint16_t());
        return;
    }
#endif
    for (std::size_t w = begin; w < end; ++w)
        words[w] = static_cast<unsigned short>(storedWord(B, w, f) - low);
}

// Items (samples) a thread of a pass over a large image takes at least.
const std::size_t kGrain = std::size_t(1) << 20;

// Reads `items` stored samples (16-bit words, or bytes) at `offset` of
// `path` into out, several parts at once, each part's range taken as it is
// read (see storedRange). False when the file cannot be read whole.
bool readStoredInto(const std::string& path, uint64_t offset, unsigned char* out, std::size_t items,
                    const SampleFormat& f, int& lo, int& hi)
{
    // The threads share this descriptor; pread takes its own offset, so there is no common file
    // position to guard.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::size_t itemBytes = f.eightBit ? 1 : 2;
    const unsigned parts = lumoParallelThreads(items, kGrain);
    // Each part has a range of its own, so the threads need no lock. The reversed start values
    // leave the result unchanged for a part that saw no samples.
    std::vector<int> partLo(parts, INT_MAX), partHi(parts, INT_MIN);
    std::atomic<bool> failed{false};
    try {
        lumoParallelForRanges(items, kGrain, [&](std::size_t begin, std::size_t end, unsigned part) {
            // A piece at a time, its range taken while it is in the cache.
            const std::size_t piece = std::size_t(1) << 18;
            // Looking at failed before each piece lets the other threads stop early once one has
            // hit an error.
            for (std::size_t at = begin; at < end && !failed; at += piece) {
                const std::size_t n = std::min(piece, end - at);
                unsigned char* to = out + at * itemBytes;
                std::size_t done = 0;
                // pread may deliver fewer bytes than asked for, so it is repeated from where it
                // stopped until the piece is full.
                while (done < n * itemBytes) {
                    const ssize_t got = ::pread(fd, to + done, n * itemBytes - done,
                                                static_cast<off_t>(offset + at * itemBytes + done));
                    // A signal interrupted the call before it read anything; the same read is
                    // tried again.
                    if (got < 0 && errno == EINTR)
                        continue;
                    // Zero means that the file ended before the piece was full, which counts as a
                    // failure just like an error.
                    if (got <= 0) {
                        failed = true;
                        return;
                    }
                    done += static_cast<std::size_t>(got);
                }
                // Source and target are the same memory: signed bytes are shifted in place, 16-bit
                // samples stay as read until the low value of the whole file is known.
                storedRange(out, out, at, at + n, f, partLo[part], partHi[part]);
            }
        });
    } catch (...) {
        // An exception ends here as a failure, so that the descriptor is still closed below.
        failed = true;
    }
    ::close(fd);
    for (unsigned p = 0; p < parts; ++p) {
        lo = std::min(lo, partLo[p]);
        hi = std::max(hi, partHi[p]);
    }
    return !failed;
}

} // namespace

// Converts one file and takes it over at once, with m_decoded as decoding memory that is reused
// from file to file. On failure samples is null and length is left as it was.
bool lumoSampleConverter::convert(const lumoGDCMHandles& handles, int scalarType, lumoAcquisition* acq,
                                  unsigned short*& samples, unsigned int& length, const char* className,
                                  unsigned char* target, unsigned int capacity)
{
    samples = nullptr;
    Converted c = convertFile(handles, scalarType, *acq, className, target, capacity, m_decoded);
    if (!take(c, acq))
        return false;
    // The caller now owns the array, made with new[]. It is null when a target was given, as the
    // samples then lie there.
    samples = c.samples.release();
    length = c.length;
    return true;
}

// Of the converter's own state this reads just m_kind. Decoding memory comes from the caller and
// findings go into the returned value, so the work on a file is separate from take, where the
// order of the files matters.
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
    // Samples are not widened or narrowed: the file must store them in the width of the volume.
    if (pf.GetBitsAllocated() != 8 * bytesPerSample)
        return fail("The file has " + std::to_string(pf.GetBitsAllocated()) + " bits allocated, the volume " +
                    std::to_string(8 * bytesPerSample) + "!");

    // Bytes the image needs.
    uint64_t needed = bytesPerSample;
    const unsigned int nd = image.GetNumberOfDimensions();
    for (unsigned int i = 0; i < nd && i < 3; ++i)
        needed *= image.GetDimension(i);
    // Keeps the byte count within an int, so the narrowing to unsigned int below loses nothing.
    if (needed > static_cast<uint64_t>(INT_MAX))
        return fail("The image is too large!");

    // Source bytes: native little-endian data straight from the data set
    // (or, left in the file, read from it into place below), everything
    // else decoded by GDCM.
    const bool inFile = !handles.m_pixelFile.empty();
    const char* src = nullptr;
    uint64_t srcLength = 0;
    const gdcm::Tag pixelData(0x7FE0, 0x0010);
    const gdcm::TransferSyntax& ts = handles.m_file->GetHeader().GetDataSetTransferSyntax();
    const gdcm::ByteValue* bv = nullptr;
    if (!inFile && ds.FindDataElement(pixelData) && !ts.IsEncapsulated() &&
        ts != gdcm::TransferSyntax::ExplicitVRBigEndian)
        bv = ds.GetDataElement(pixelData).GetByteValue();
    if (inFile) {
        // The samples are still on disk: src stays null, and the length is enough for the size
        // check below.
        srcLength = handles.m_pixelPlace.length;
    } else if (bv && bv->GetPointer()) {
        src = bv->GetPointer();
        srcLength = bv->GetLength();
    } else {
        srcLength = image.GetBufferLength();
        if (srcLength > static_cast<uint64_t>(INT_MAX))
            return fail("The image is too large!");
        // At least one byte, so that there is memory to point to even for an empty image.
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
    c.ok = true;

    // Output: the caller's slot when one is given (left alone when the
    // sizes differ), else a new array.
    const unsigned int outLength = eightBit ? L : (L / 2) * 2;
    // Nothing is converted and joins stays false, so take accepts the result without touching the
    // acquisition or the parts. A caller sees the mismatch by comparing the length with its
    // capacity.
    if (target && outLength != capacity) {
        c.length = outLength;
        return c;
    }
    unsigned char* out = target;
    if (!out) {
        // Rounded up for an odd number of bytes: 5 bytes take 3 words.
        const unsigned int words = (L + 1) / 2;
        c.samples.reset(new unsigned short[words > 0 ? words : 1]);
        // Sets the spare byte of an odd length, which the samples do not reach. The other words
        // are left unset here because they are overwritten below.
        c.samples[words > 0 ? words - 1 : 0] = 0;
        out = reinterpret_cast<unsigned char*>(c.samples.get());
    }

    SampleFormat f;
    f.eightBit = eightBit;
    f.signedBytes = scalarType == gdcm::PixelFormat::INT8;
    // 16-bit samples are kept as stored.
    f.isSigned =
        m_kind == lumoModalityKind::SPECT ? scalarType == gdcm::PixelFormat::INT16 : acq.getPixelRepresentation() == 1;
    unsigned int bits = acq.getBitsStored();
    // A Bits Stored of 0 or above 16 is read as 16, and one below 8 is raised to 8, so the shifts
    // below stay within the word.
    if (bits == 0 || bits > 16)
        bits = 16;
    f.bits = std::max(bits, 8u);
    f.mask = (1u << f.bits) - 1u;
    f.signBit = 1 << (f.bits - 1);
    const std::size_t items = eightBit ? L : L / 2;

    // The stored samples' range, then each made relative to the file's low
    // one (its minimum when that is negative, else 0).
    int fileMin = INT_MAX, fileMax = INT_MIN;
    if (inFile) {
        if (!readStoredInto(handles.m_pixelFile, handles.m_pixelPlace.offset, out, items, f, fileMin, fileMax))
            return fail("The Pixel Data could not be read from the file!");
    } else {
        // For bytes this pass also does the copying to out; for 16-bit samples it only finds the
        // range.
        storedRange(reinterpret_cast<const unsigned char*>(src), out, 0, items, f, fileMin, fileMax);
    }
    // Needs the range of the whole file. A minimum of -1000 gives low -1000, one of 5 gives 0.
    // Bytes are unsigned by now and need no shift.
    const int low = (items > 0 && fileMin < 0 && !eightBit) ? fileMin : 0;
    if (!eightBit) {
        // Words read from the file are already in out and are rewritten there. With fewer than 16
        // bits that is needed even when low is 0, to mask the unused bits and extend the sign.
        const unsigned char* from = inFile ? out : reinterpret_cast<const unsigned char*>(src);
        // In place, samples of 16 bits relative to 0 are their words already.
        if (!inFile || low != 0 || f.bits != 16) {
            if (inFile)
                lumoParallelForRanges(items, kGrain, [&](std::size_t begin, std::size_t end, unsigned) {
                    relativeWords(from, out, begin, end, f, low);
                });
            else
                relativeWords(from, out, 0, items, f, low);
        }
    }

    // From here on the result counts towards the volume, and take will apply it.
    c.joins = true;
    ownRescale(ds, c);
    if (eightBit) {
        c.note = m_kind == lumoModalityKind::CT;
        if (L > 0) {
            c.ranged = true;
            c.umin = fileMin;
            c.umax = fileMax;
        }
        c.length = L;
        return c;
    }
    const unsigned int words = L / 2;
    if (words > 0) {
        c.ranged = true;
        // The range is given in words, that is relative to low: stored values from -1000 to 3000
        // give 0 to 4000.
        c.umin = fileMin - low;
        c.umax = fileMax - low;
        if (f.isSigned && m_kind == lumoModalityKind::CT) {
            c.hasSignedMinimum = true;
            c.signedMinimum = fileMin;
        }
    }
    c.hasPart = true;
    // The part keeps the range as stored, not relative to low, so that finish can compare files of
    // different low values. Without samples the range is 0, not the reversed start values. Slope
    // and intercept are filled in by take.
    c.part = Part{words, low, words > 0 ? fileMin : 0, words > 0 ? fileMax : 0, 1.0f, 0.0f};
    c.length = words * 2;
    return c;
}

// The place at which a file's findings reach the acquisition and m_parts. True also covers a
// result that does not join, which changes nothing.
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
    // Widens the range found so far. For 16-bit files these numbers are relative to each file's
    // own low value, and finish sets them anew on the common scale.
    if (c.ranged) {
        acq->setUmin(std::min(acq->getUmin(), c.umin));
        acq->setUmax(std::max(acq->getUmax(), c.umax));
    }
    if (c.hasSignedMinimum)
        m_signedMinimum = std::min(m_signedMinimum, c.signedMinimum);
    if (c.hasPart) {
        Part part = c.part;
        // Read after the setters above: the part gets the file's own values where it has them,
        // else those the acquisition already held.
        part.slope = usableSlope(acq->getRescaleSlope());
        part.intercept = usableIntercept(acq->getRescaleIntercept());
        m_parts.push_back(part);
    }
    return true;
}

// Replaces the last part by one for each frame, with that frame's slope (first) and intercept
// (second). It must directly follow the take of the file concerned, and `words` must be that
// file's converted words, before finish changes them.
void lumoSampleConverter::takeFrameRescale(const std::vector<std::pair<double, double>>& rescale,
                                           const unsigned short* words, size_t frameWords)
{
    // Three frames of 100 words need a last part of 300. If the sizes disagree, the file keeps its
    // single part and rescale.
    if (m_parts.empty() || !words || frameWords == 0 || m_parts.back().words != rescale.size() * frameWords)
        return;
    const Part file = m_parts.back();
    m_parts.pop_back();
    for (size_t f = 0; f < rescale.size(); ++f) {
        const unsigned short* frame = words + f * frameWords;
        // The words are relative to the file's low value; adding it back below gives the stored
        // range of the frame. The frame is not empty, as frameWords was checked above.
        const auto range = std::minmax_element(frame, frame + frameWords);
        m_parts.push_back(Part{static_cast<unsigned int>(frameWords), file.low, int(*range.first) + file.low,
                               int(*range.second) + file.low, usableSlope(static_cast<float>(rescale[f].first)),
                               usableIntercept(static_cast<float>(rescale[f].second))});
    }
}

// Meant to run once, after the last file is in the image buffer: the parts are not updated to
// match the changed words, so a second run would shift them again.
void lumoSampleConverter::finish(lumoAcquisition* acq, int scalarType)
{
    const bool eightBit = scalarType == gdcm::PixelFormat::UINT8 || scalarType == gdcm::PixelFormat::INT8;
    const bool sixteenBit = scalarType == gdcm::PixelFormat::UINT16 || scalarType == gdcm::PixelFormat::INT16;
    if (!eightBit && !sixteenBit)
        return;

    double slope = usableSlope(acq->getRescaleSlope());
    double intercept = usableIntercept(acq->getRescaleIntercept());
    // A signed byte was stored 128 up, so value = slope * (byte - 128) + intercept, and the 128
    // moves into the intercept.
    if (eightBit) {
        if (scalarType == gdcm::PixelFormat::INT8)
            intercept -= 128.0 * slope;
    } else {
        // Parts without words are left out: their range of 0 to 0 and their rescale values
        // describe no sample.
        std::vector<const Part*> parts;
        for (const Part& part : m_parts)
            if (part.words > 0)
                parts.push_back(&part);
        if (parts.empty())
            return;
        unsigned short* buffer = acq->getImageBuffer();
        // The buffer size is in bytes. With no buffer or a short one the loops below stop at its
        // end, and the scale is still set.
        const size_t available = buffer ? static_cast<size_t>(std::max(acq->getImageBufferSize(), 0)) / 2 : 0;

        bool oneScale = true;
        int lowest = 0, smallest = INT_MAX, largest = INT_MIN;
        // lowest starts at 0, so it is the most negative low value, or 0 when no part has a
        // negative one.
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
                // A part with low -200 in a volume whose lowest is -1000 moves up by 800: its word
                // 0, the stored -200, becomes 800.
                const int delta = part.low - lowest;
                if (delta > 0) {
                    for (size_t w = at; w < end; ++w)
                        buffer[w] = static_cast<unsigned short>(std::min(buffer[w] + delta, 65535));
                }
                at = end;
            }
            slope = parts[0]->slope;
            // Word 0 now stands for the stored sample `lowest`. With lowest -1000, slope 1 and
            // intercept 0 the new intercept is -1000, and word 800 gives -200 again.
            intercept = static_cast<double>(parts[0]->intercept) + lowest * slope;
            acq->setUmin(smallest - lowest);
            // Files of unlike ranges may together span more than a word holds: -10000 in one and
            // 60000 in another make 70000, which is cut to 65535 as the words are.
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
            // Slopes 0.5 and 2 with values from 0 to 8000 keep step 0.5, as 16000 levels fit. A
            // range of 100000 would need 200000, so the step grows to about 1.526.
            if ((valueMax - valueMin) / step > 65535.0)
                step = (valueMax - valueMin) / 65535.0;
            // The acquisition is given its slope as a float, so the words are computed with that
            // rounded step, and the origin below is rounded for the same reason.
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
                    // Adding low restores the stored sample, and the part's own rescale gives its
                    // real value, which is then counted in steps from the origin. With step 0.5,
                    // origin 0 and slope 2, a stored 100 is 200 and becomes word 400.
                    const double value = (double(buffer[w]) + part.low) * part.slope + part.intercept;
                    const long long level = std::llround((value - origin) / step);
                    // The rounded origin may lie slightly above the smallest value, and rounding
                    // may also pass the upper end, so the level is held within a word.
                    buffer[w] = static_cast<unsigned short>(std::min<long long>(std::max<long long>(level, 0), 65535));
                    umax = std::max(umax, int(buffer[w]));
                }
                at = end;
            }
            // Word * step + origin gives back the value, to within the rounding.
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
