#ifndef LUMO_DICOM_FILE_CHECK_H
#define LUMO_DICOM_FILE_CHECK_H

#include <cstdint>
#include <string>

// Structure test of a file before GDCM parses it: GDCM stops the process on
// some files cut short inside an element, and trusts the sizes a header
// states, so such files are never handed to it.
enum class lumoDicomFileState {
    Complete,    // every element lies within the file
    Truncated,   // a DICOM file (with its "DICM" preamble) cut short
    NotDicom,    // no element structure, or one cut short without a preamble
    Unreadable,  // complete, but GDCM cannot parse it safely (MR Image Storage
                 // with a Rescale Intercept and no Rescale Slope value; an
                 // item or delimiter tag out of place)
    Oversized,   // the image it states (rows x columns x frames x samples)
                 // is larger than lumoMaxPixelDataBytes or than its pixel
                 // data can hold
    Overinflated // deflated: its data set inflates beyond
                 // lumoMaxPixelDataBytes (inflating stops there)
};

// Largest decoded pixel data of one file, whatever the modality (1 GiB).
constexpr uint64_t lumoMaxPixelDataBytes = uint64_t(1) << 30;

// Walks the element headers of the file (values are skipped, not read). The
// data set of a deflated file is walked as it inflates, a piece at a time;
// what that finds is kept for the file while it stays unchanged.
lumoDicomFileState checkDicomFile(const std::string& path);

// The Series Instance UID (without padding; empty when absent) of a
// Complete file and whether it holds pixel data, from the same walk; false
// for a file that is not Complete.
bool dicomFileSeries(const std::string& path, std::string& series, bool& pixelData);

// The file's meta information names the deflated explicit VR little endian
// transfer syntax (the rest of the file is not looked at).
bool dicomFileIsDeflated(const std::string& path);

// "The file /a/b.dcm inflates beyond the limit of 1024 MB!"
std::string lumoOverinflatedText(const std::string& path);

// Throws std::runtime_error (`who` + "Failed to read: " + path, or the size
// refused) unless the file is Complete.
void requireCompleteDicomFile(const std::string& path, const std::string& who);

#endif
