#ifndef LUMO_DICOM_VALUES_H
#define LUMO_DICOM_VALUES_H

#include <gdcmDataSet.h>
#include <gdcmTag.h>

#include <string>

// Reading of top-level DICOM values, independent of the process locale.
namespace lumoDicomValues {

// The data set holds the element at its top level.
bool hasElement(const gdcm::DataSet& ds, const gdcm::Tag& tag);

// Raw value bytes of a present element (empty when absent or empty).
std::string rawValue(const gdcm::DataSet& ds, const gdcm::Tag& tag);

// Text value: leading white space skipped, cut at the first backslash, the
// DICOM padding (trailing blanks and NUL characters) removed. Empty when
// absent or empty. Every text that is shown or goes into a file name is
// read this way.
std::string text(const gdcm::DataSet& ds, const gdcm::Tag& tag);
std::string textOf(const std::string& raw);
// The same with the trailing padding kept, for comparisons with a value as
// it is stored ("DIFFUSION ").
std::string storedText(const gdcm::DataSet& ds, const gdcm::Tag& tag);
std::string storedTextOf(const std::string& raw);

// Up to n decimal values of a present, non-empty element; returns how many
// were parsed (parsing stops at the first value without a number).
int readDecimals(const gdcm::DataSet& ds, const gdcm::Tag& tag, double* out, int n);
int parseDecimals(const std::string& raw, double* out, int n);

// atof-like reading of a present, non-empty element into `value` (text
// without a number gives 0). False, value untouched, when absent or empty.
bool readNumber(const gdcm::DataSet& ds, const gdcm::Tag& tag, double& value);

// atof-like conversion in the "C" locale: leading blanks skipped, stops at
// the first character that cannot continue a number, 0 without a number.
double toDouble(const std::string& s, bool* ok = nullptr);

// "YYYYMMDD" as "DD/MM/YYYY", each part cut at the end of the text.
std::string formatBirthDate(const std::string& value);

// Value without trailing NUL characters and blanks.
std::string stripTrailing(const std::string& value);

} // namespace lumoDicomValues

#endif
