/*
 * Builds the sort keys of a slice from four raw DICOM texts and compares two slices by them. Both
 * ways of building keys end in the same parsing step, which marks each key present only if its
 * text parsed. The comparison tries trigger time, position, slice location and instance number in
 * that order, and the first key that separates the slices decides.
 */
#include "model/lumoSliceOrder.h"

#include "model/lumoDicomValues.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

bool parseOne(const std::string& raw, double& out)
{
    return lumoDicomValues::parseDecimals(raw, &out, 1) == 1;
}

bool parseInt(const std::string& raw, int& out)
{
    double v = 0.0;
    if (!parseOne(raw, v) || !std::isfinite(v))
        return false;
    // Checked before the cast, since converting a double outside the range of int is undefined.
    // The cast drops any fraction: 3.7 becomes 3.
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        return false;
    out = static_cast<int>(v);
    return true;
}

lumoSliceKeys fromRaw(const std::string& trigger, const std::string& position,
                      const std::string& location, const std::string& instance)
{
    lumoSliceKeys k;
    k.hasTriggerTime = parseOne(trigger, k.triggerTime);
    // All three coordinates or no position at all.
    k.hasPosition = lumoDicomValues::parseDecimals(position, k.position, 3) == 3;
    k.hasSliceLocation = parseOne(location, k.sliceLocation);
    k.hasInstanceNumber = parseInt(instance, k.instanceNumber);
    return k;
}

} // namespace

lumoSliceKeys lumoSliceKeys::fromDataSet(const gdcm::DataSet& ds)
{
    using lumoDicomValues::rawValue;
    return fromRaw(rawValue(ds, gdcm::Tag(0x0018, 0x1060)), rawValue(ds, gdcm::Tag(0x0020, 0x0032)),
                   rawValue(ds, gdcm::Tag(0x0020, 0x1041)), rawValue(ds, gdcm::Tag(0x0020, 0x0013)));
}

lumoSliceKeys lumoSliceKeys::fromTexts(const char* triggerTime, const char* position,
                                       const char* sliceLocation, const char* instanceNumber)
{
    auto s = [](const char* p) { return p ? std::string(p) : std::string(); };
    return fromRaw(s(triggerTime), s(position), s(sliceLocation), s(instanceNumber));
}

bool lumoSliceGoesBefore(const lumoSliceKeys& a, const lumoSliceKeys& b)
{
    if (a.hasTriggerTime && b.hasTriggerTime && a.triggerTime != b.triggerTime)
        return a.triggerTime < b.triggerTime;

    if (a.hasPosition && b.hasPosition) {
        double d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = std::fabs(static_cast<float>(b.position[i] - a.position[i]));
        // One axis must lead both others by more than eps. Offsets (0.5, 0, 3) choose axis 2; (2,
        // 2, 0) or equal positions choose none, and the slice location is tried next.
        const double eps = 1e-5;
        int axis = -1;
        if (d[0] - d[1] > eps && d[0] - d[2] > eps)
            axis = 0;
        else if (d[1] - d[0] > eps && d[1] - d[2] > eps)
            axis = 1;
        else if (d[2] - d[0] > eps && d[2] - d[1] > eps)
            axis = 2;
        if (axis >= 0)
            return a.position[axis] < b.position[axis];
    }

    if (a.hasSliceLocation && b.hasSliceLocation && a.sliceLocation != b.sliceLocation)
        return a.sliceLocation < b.sliceLocation;

    if (a.hasInstanceNumber && b.hasInstanceNumber && a.instanceNumber != b.instanceNumber)
        return a.instanceNumber < b.instanceNumber;

    // Reached also when a slice is compared with itself, so callers must be ready for the throw.
    throw std::runtime_error("lumoDicomProcessor::sortFunc -> There is no other sorting rule! ");
}
