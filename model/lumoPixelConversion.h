#ifndef LUMO_PIXEL_CONVERSION_H
#define LUMO_PIXEL_CONVERSION_H

#include "model/lumoAcquisition.h"
#include "model/lumoDicomProcessor.h"

#include <utility>
#include <vector>

// How a modality turns stored samples into volume values.
enum class lumoModalityKind { CT, PET, MR, SPECT };

// Conversion of the pixel data of one file after another into 16-bit
// volume words, and the final shift of the whole volume.
//
// Each file is stored relative to its own low value (its minimum when that
// is negative, else 0); `finish` then moves every file onto the volume's
// global minimum, so that all stored words lie in 0..umax <= 65535.
class lumoSampleConverter
{
public:
    explicit lumoSampleConverter(lumoModalityKind kind) : m_kind(kind) {}

    // Converts the pixel data of the current file into a new array (array
    // new) and updates the record's value range. False, with nothing
    // allocated, when the data cannot be used (message on the error stream
    // naming `className`).
    // With a target, the samples are written there instead (samples stays
    // null), and only when their byte length equals `capacity`.
    bool convert(const lumoGDCMHandles& handles, int scalarType, lumoAcquisition* acquisition,
                 unsigned short*& samples, unsigned int& length, const char* className,
                 unsigned char* target = nullptr, unsigned int capacity = 0);

    // Shifts the record's samples by the global minimum once all files are in.
    void finish(lumoAcquisition* acquisition, int scalarType);

    // Smallest signed sample seen (CT; 65535 before any).
    int signedMinimum() const { return m_signedMinimum; }

private:
    lumoModalityKind m_kind;
    std::vector<std::pair<unsigned int, int>> m_lows; // words and low value of each file
    int m_signedMinimum = 65535;
    std::vector<char> m_decoded; // decoding scratch, reused from file to file
    bool m_haveFileIntercept = false;
    float m_fileIntercept = 0.0f;
};

#endif
