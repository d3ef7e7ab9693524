#include "model/lumoFrameGeometry.h"

#include "model/lumoDicomValues.h"

#include <gdcmItem.h>
#include <gdcmSequenceOfItems.h>

#include <cmath>
#include <cstring>

namespace {

const gdcm::Tag kSharedGroups(0x5200, 0x9229);
const gdcm::Tag kPerFrameGroups(0x5200, 0x9230);
const gdcm::Tag kPlanePosition(0x0020, 0x9113);
const gdcm::Tag kPlaneOrientation(0x0020, 0x9116);
const gdcm::Tag kPixelMeasures(0x0028, 0x9110);
const gdcm::Tag kImagePosition(0x0020, 0x0032);
const gdcm::Tag kImageOrientation(0x0020, 0x0037);
const gdcm::Tag kPixelSpacing(0x0028, 0x0030);
const gdcm::Tag kSliceThickness(0x0018, 0x0050);
const gdcm::Tag kSpacingBetweenSlices(0x0018, 0x0088);

// The items of the sequence `tag` of `ds`; null when absent, empty or not
// a sequence.
gdcm::SmartPointer<gdcm::SequenceOfItems> items(const gdcm::DataSet& ds, const gdcm::Tag& tag)
{
    if (!ds.FindDataElement(tag))
        return nullptr;
    const gdcm::DataElement& de = ds.GetDataElement(tag);
    if (de.IsEmpty())
        return nullptr;
    gdcm::SmartPointer<gdcm::SequenceOfItems> sq = de.GetValueAsSQ();
    return sq && sq->GetNumberOfItems() > 0 ? sq : nullptr;
}

// The macro `tag` of one frame: in the frame's own groups, else in the
// shared ones (either may be null). Its first item is the macro's data set;
// null when neither holds it.
gdcm::SmartPointer<gdcm::SequenceOfItems> macro(const gdcm::DataSet* frame, const gdcm::DataSet* shared,
                                                const gdcm::Tag& tag)
{
    for (const gdcm::DataSet* groups : {frame, shared}) {
        if (!groups)
            continue;
        if (gdcm::SmartPointer<gdcm::SequenceOfItems> sq = items(*groups, tag))
            return sq;
    }
    return nullptr;
}

const gdcm::DataSet& first(const gdcm::SmartPointer<gdcm::SequenceOfItems>& sq)
{
    return sq->GetItem(1).GetNestedDataSet();
}

bool positive(double v)
{
    return std::isfinite(v) && v > 0.0001;
}

} // namespace

bool lumoFrameGeometry::read(const gdcm::DataSet& ds, unsigned int frames, lumoFrameGeometry& out)
{
    gdcm::SmartPointer<gdcm::SequenceOfItems> perFrame = items(ds, kPerFrameGroups);
    if (!perFrame || frames == 0 || perFrame->GetNumberOfItems() < frames)
        return false;
    gdcm::SmartPointer<gdcm::SequenceOfItems> sharedItems = items(ds, kSharedGroups);
    const gdcm::DataSet* shared = sharedItems ? &sharedItems->GetItem(1).GetNestedDataSet() : nullptr;

    lumoFrameGeometry g;
    for (unsigned int f = 0; f < frames; ++f) {
        const gdcm::DataSet& frame = perFrame->GetItem(f + 1).GetNestedDataSet();
        const gdcm::SmartPointer<gdcm::SequenceOfItems> position = macro(&frame, shared, kPlanePosition);
        std::array<double, 3> p{};
        if (!position || lumoDicomValues::readDecimals(first(position), kImagePosition, p.data(), 3) != 3 ||
            !std::isfinite(p[0] + p[1] + p[2]))
            return false;
        g.positions.push_back(p);

        const gdcm::SmartPointer<gdcm::SequenceOfItems> plane = macro(&frame, shared, kPlaneOrientation);
        std::array<double, 6> o{};
        const bool oriented = plane && lumoDicomValues::readDecimals(first(plane), kImageOrientation, o.data(), 6) == 6;
        if (f == 0) {
            g.hasOrientation = oriented;
            g.orientation = o;
        } else if (oriented != g.hasOrientation) {
            g.onePlane = false;
        } else {
            for (int i = 0; i < 6; ++i)
                if (!(std::fabs(o[i] - g.orientation[i]) <= 1e-3))
                    g.onePlane = false;
        }

        if (f == 0) {
            if (const gdcm::SmartPointer<gdcm::SequenceOfItems> sq = macro(&frame, shared, kPixelMeasures)) {
                const gdcm::DataSet* measures = &first(sq);
                std::array<double, 2> ps{};
                g.hasPixelSpacing = lumoDicomValues::readDecimals(*measures, kPixelSpacing, ps.data(), 2) == 2 &&
                                    positive(ps[0]) && positive(ps[1]);
                if (g.hasPixelSpacing)
                    g.pixelSpacing = ps;
                double v = 0.0;
                if (lumoDicomValues::readDecimals(*measures, kSpacingBetweenSlices, &v, 1) == 1 && positive(v))
                    g.spacingBetweenSlices = v;
                v = 0.0;
                if (lumoDicomValues::readDecimals(*measures, kSliceThickness, &v, 1) == 1 && positive(v))
                    g.sliceThickness = v;
            }
        }
    }
    out = g;
    return true;
}

void lumoPutFramesInOrder(unsigned char* data, size_t frameBytes, const std::vector<unsigned int>& order)
{
    std::vector<bool> placed(order.size(), false);
    std::vector<unsigned char> scratch;
    for (size_t start = 0; start < order.size(); ++start) {
        if (placed[start] || order[start] == start) {
            placed[start] = true;
            continue;
        }
        // One cycle: the frame at `start` waits in the scratch memory while
        // each place of the cycle takes the frame it is given.
        scratch.assign(data + start * frameBytes, data + (start + 1) * frameBytes);
        size_t at = start;
        while (order[at] != start) {
            std::memcpy(data + at * frameBytes, data + size_t(order[at]) * frameBytes, frameBytes);
            placed[at] = true;
            at = order[at];
        }
        std::memcpy(data + at * frameBytes, scratch.data(), frameBytes);
        placed[at] = true;
    }
}
