#ifndef LUMO_PIXEL_CONVERSION_H
#define LUMO_PIXEL_CONVERSION_H

#include "model/lumoAcquisition.h"
#include "model/lumoDicomProcessor.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// How a modality turns stored samples into volume values.
enum class lumoModalityKind { CT, PET, MR, SPECT };

// Conversion of the pixel data of one file after another into 16-bit
// volume words, and the final mapping of the whole volume.
//
// The words are the files' stored samples (never rescaled, so no precision
// is lost), each file kept relative to its own low value (its minimum when
// that is negative, else 0). `finish` then moves every file onto one scale:
// with one slope and intercept for all files the words become the stored
// samples less the volume's lowest negative sample; files of differing
// rescale values are mapped onto a common step. Either way the record's
// slope and intercept end as the scale of its words: value = word x slope +
// intercept (lumoAcquisition::getValueScale), umin and umax are words, and
// for CT the negative-intensity shift is the number of words below value 0
// at slope 1 (-intercept / slope).
class lumoSampleConverter
{
private:
    // One converted file: its words, the stored sample its word 0 stands
    // for, its smallest and largest stored sample and its rescale values.
    struct Part
    {
        unsigned int words;
        int low;
        int minimum;
        int maximum;
        float slope;
        float intercept;
    };

public:
    explicit lumoSampleConverter(lumoModalityKind kind) : m_kind(kind) {}

    // Converts the pixel data of the current file into a new array (array
    // new) and updates the record's value range. False, with nothing
    // allocated, when the data cannot be used (message on the error stream
    // naming `className`).
    // With a target, the samples are written there instead (samples stays
    // null), and only when their byte length equals `capacity`.
    // The same as convertFile then take.
    bool convert(const lumoGDCMHandles& handles, int scalarType, lumoAcquisition* acquisition,
                 unsigned short*& samples, unsigned int& length, const char* className,
                 unsigned char* target = nullptr, unsigned int capacity = 0);

    // One file's samples, converted but not yet part of the volume.
    struct Converted
    {
        bool ok = false;
        std::string message;                       // why not ok, for the error stream
        unsigned int length = 0;                   // bytes of samples
        std::unique_ptr<unsigned short[]> samples; // when no target was given
        // The samples were written, and the file's values join the record.
        bool joins = false;
        bool note = false; // the "case" line of 8-bit CT files
        // Rescale values the file states itself.
        bool hasIntercept = false, hasSlope = false;
        float intercept = 0.0f, slope = 1.0f;
        bool ranged = false; // umin, umax: the range of its words
        int umin = 0, umax = 0;
        bool hasPart = false; // 16-bit files; slope and intercept set by take
        Part part{};
        bool hasSignedMinimum = false; // signed CT
        int signedMinimum = 0;
    };

    // The conversion of one file on its own: it reads the record (pixel
    // representation, bits stored) and changes nothing, so that files can be
    // converted on several threads at once, each with its own `scratch`.
    Converted convertFile(const lumoGDCMHandles& handles, int scalarType, const lumoAcquisition& acquisition,
                          const char* className, unsigned char* target, unsigned int capacity,
                          std::vector<char>& scratch) const;

    // Adds a converted file to the converter and the record (its message
    // goes to the error stream); files are taken in file order. Returns
    // converted.ok.
    bool take(Converted& converted, lumoAcquisition* acquisition);

    // The last file taken is a multi-frame image whose frames (now in slice
    // order, `frameWords` words each, at `words`) carry rescale values of
    // their own (slope, intercept): each frame becomes a part of its own, so
    // that finish puts them on one common step as it does the slices of a
    // folder. Nothing changes for 8-bit samples.
    void takeFrameRescale(const std::vector<std::pair<double, double>>& rescale, const unsigned short* words,
                          size_t frameWords);

    // Maps the record's samples onto one scale once all files are in.
    void finish(lumoAcquisition* acquisition, int scalarType);

    // Smallest signed sample seen (CT; 65535 before any).
    int signedMinimum() const { return m_signedMinimum; }

private:
    lumoModalityKind m_kind;
    std::vector<Part> m_parts;
    int m_signedMinimum = 65535;
    std::vector<char> m_decoded; // decoding scratch, reused from file to file
};

#endif
