#ifndef LUMO_DICOM_FILE_CHECK_H
#define LUMO_DICOM_FILE_CHECK_H

#include <string>

// Structure test of a file before GDCM parses it: GDCM stops the process on
// some files cut short inside an element, so such files are never handed to it.
enum class lumoDicomFileState
{
    Complete,  // every element lies within the file
    Truncated, // a DICOM file (with its "DICM" preamble) cut short
    NotDicom,  // no element structure, or one cut short without a preamble
    Unreadable // complete, but GDCM cannot parse it safely (MR Image Storage
               // with a Rescale Intercept and no Rescale Slope value)
};

// Walks the element headers of the file (values are skipped, not read).
lumoDicomFileState checkDicomFile(const std::string& path);

#endif
