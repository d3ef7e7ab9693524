#ifndef LUMO_SLICE_ORDER_H
#define LUMO_SLICE_ORDER_H

#include <gdcmDataSet.h>

#include <string>

// The values that order the slices of a series.
struct lumoSliceKeys
{
    bool hasTriggerTime = false;
    double triggerTime = 0.0;
    bool hasPosition = false;
    double position[3] = { 0.0, 0.0, 0.0 };
    bool hasSliceLocation = false;
    double sliceLocation = 0.0;
    bool hasInstanceNumber = false;
    int instanceNumber = 0;

    static lumoSliceKeys fromDataSet(const gdcm::DataSet& ds);
    // From the raw texts of Trigger Time, Image Position (Patient), Slice
    // Location and Instance Number (null: absent).
    static lumoSliceKeys fromTexts(const char* triggerTime, const char* position,
                                   const char* sliceLocation, const char* instanceNumber);
};

// True when a goes before b. A key is used only when both hold it. Throws
// std::runtime_error when no key tells the two apart.
bool lumoSliceGoesBefore(const lumoSliceKeys& a, const lumoSliceKeys& b);

#endif
