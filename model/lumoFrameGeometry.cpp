/*
 * Reads the position, orientation, spacing and rescale of each frame from the functional groups of
 * an enhanced multi-frame DICOM data set. lumoFrameGroups finds the group items, readRecord turns
 * those of one frame into a record, and lumoFrameGeometry::read compares the records with the
 * first one. Frames that cannot share a volume raise std::runtime_error with a message for the
 * user, while missing groups only give false or an empty result. Separate functions check the
 * frame count against the pixel data and put frames in order in memory. A lumoFrameGroups must
 * have been opened successfully before its frames are asked for.
 */
#include "model/lumoFrameGeometry.h"

#include "model/lumoDicomValues.h"

#include <gdcmByteValue.h>
#include <gdcmItem.h>
#include <gdcmSequenceOfItems.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace {

// The two group sequences are looked up in the data set of the file. The other sequences are
// looked up inside one of their items, and the plain values inside those, except Number of Frames,
// which is again at the top.
const gdcm::Tag kSharedGroups(0x5200, 0x9229);
const gdcm::Tag kPerFrameGroups(0x5200, 0x9230);
const gdcm::Tag kFrameContent(0x0020, 0x9111);
const gdcm::Tag kStackID(0x0020, 0x9056);
const gdcm::Tag kPlanePosition(0x0020, 0x9113);
const gdcm::Tag kPlaneOrientation(0x0020, 0x9116);
const gdcm::Tag kPixelMeasures(0x0028, 0x9110);
const gdcm::Tag kPixelValueTransformation(0x0028, 0x9145);
const gdcm::Tag kImagePosition(0x0020, 0x0032);
const gdcm::Tag kImageOrientation(0x0020, 0x0037);
const gdcm::Tag kPixelSpacing(0x0028, 0x0030);
const gdcm::Tag kSliceThickness(0x0018, 0x0050);
const gdcm::Tag kSpacingBetweenSlices(0x0018, 0x0088);
const gdcm::Tag kRescaleIntercept(0x0028, 0x1052);
const gdcm::Tag kRescaleSlope(0x0028, 0x1053);
const gdcm::Tag kNumberOfFrames(0x0028, 0x0008);

// The items of the sequence `tag` of `ds`; null when absent, empty or not
// a sequence.
gdcm::SmartPointer<gdcm::SequenceOfItems> sequenceItems(const gdcm::DataSet& ds, const gdcm::Tag& tag)
{
    if (!ds.FindDataElement(tag))
        return nullptr;
    const gdcm::DataElement& de = ds.GetDataElement(tag);
    if (de.IsEmpty())
        return nullptr;
    gdcm::SmartPointer<gdcm::SequenceOfItems> sq = de.GetValueAsSQ();
    return sq && sq->GetNumberOfItems() > 0 ? sq : nullptr;
}

// A value as stored, for messages: padding removed, at most 64 characters.
std::string shown(const gdcm::DataSet& ds, const gdcm::Tag& tag)
{
    std::string v = lumoDicomValues::stripTrailing(lumoDicomValues::rawValue(ds, tag));
    // Bytes outside printable ASCII become "?", one for each byte, so a damaged value cannot
    // garble the message.
    for (char& c : v)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return v.size() > 64 ? v.substr(0, 64) + "..." : v;
}

std::string number(double v)
{
    // The classic locale keeps the decimal point a point whatever the global locale is.
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os.precision(10);
    os << v;
    return os.str();
}

// Frames count from 0 in the code and from 1 in messages.
std::string frameName(unsigned int f)
{
    return "Frame " + std::to_string(f + 1);
}

// "Frame 3 of 6 has", "Frames 4 to 6 of 6 have", "Frames 1, 3 to 5 of 9 have".
std::string framesHave(const std::vector<unsigned int>& frames, unsigned int total)
{
    // Expects ascending frame numbers. With 0, 2, 3, 4 of 9, the first run is "1" and the second
    // grows from 2 to 4 and gives "3 to 5". A run of just two is written with a comma, as in "4,
    // 5".
    std::string text = frames.size() == 1 ? "Frame " : "Frames ";
    size_t ranges = 0;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1)
            ++j;
        // Eight runs are written out; a ninth ends the list, which keeps the message short when
        // gaps are many.
        if (++ranges > 8) {
            text += " and more";
            break;
        }
        text += (i ? ", " : "") + std::to_string(frames[i] + 1);
        if (j > i)
            text += (j == i + 1 ? ", " : " to ") + std::to_string(frames[j] + 1);
        i = j + 1;
    }
    return text + " of " + std::to_string(total) + (frames.size() == 1 ? " has" : " have");
}

bool spacingInRange(double v)
{
    return std::isfinite(v) && v > lumoFrameGeometry::kSmallestSpacing && v <= lumoFrameGeometry::kLargestSpacing;
}

bool sameSpacing(const std::array<double, 2>& a, const std::array<double, 2>& b)
{
    // The tolerance is relative: near 0.5 mm, values may differ by about 0.0000005 mm. The negated
    // comparison makes NaN count as different.
    for (size_t i = 0; i < 2; ++i)
        if (!(std::fabs(a[i] - b[i]) <= 1e-6 * std::max(std::fabs(a[i]), std::fabs(b[i]))))
            return false;
    return true;
}

// The record of frame f; throws the reason for values no scanner gives.
lumoFrameRecord readRecord(const lumoFrameGroups& groups, unsigned int f)
{
    lumoFrameRecord r;
    // An absent position only leaves hasPosition false, for the caller to judge over all the
    // frames; one that is present but unreadable or out of range throws.
    if (const gdcm::DataSet* position = groups.macro(f, kPlanePosition)) {
        if (lumoDicomValues::hasElement(*position, kImagePosition)) {
            std::array<double, 3> p{};
            bool ok = lumoDicomValues::readDecimals(*position, kImagePosition, p.data(), 3) == 3;
            for (double v : p)
                ok = ok && std::isfinite(v) && std::fabs(v) <= lumoFrameGeometry::kLargestPosition;
            if (!ok)
                throw std::runtime_error(frameName(f) + " has Image Position (Patient) (0020,0032) \"" +
                                         shown(*position, kImagePosition) +
                                         "\": a position is three finite numbers of at most " +
                                         number(lumoFrameGeometry::kLargestPosition) + " mm!");
            r.hasPosition = true;
            r.position = p;
        }
    }

    // Fewer than six numbers count as no orientation and do not throw.
    if (const gdcm::DataSet* plane = groups.macro(f, kPlaneOrientation))
        r.hasOrientation = lumoDicomValues::readDecimals(*plane, kImageOrientation, r.orientation.data(), 6) == 6;

    if (const gdcm::DataSet* measures = groups.macro(f, kPixelMeasures)) {
        if (lumoDicomValues::hasElement(*measures, kPixelSpacing)) {
            std::array<double, 2> ps{};
            if (lumoDicomValues::readDecimals(*measures, kPixelSpacing, ps.data(), 2) != 2 || !spacingInRange(ps[0]) ||
                !spacingInRange(ps[1]))
                throw std::runtime_error(frameName(f) + " has Pixel Spacing (0028,0030) \"" +
                                         shown(*measures, kPixelSpacing) + "\": a pixel spacing is two numbers above " +
                                         number(lumoFrameGeometry::kSmallestSpacing) + " mm and at most " +
                                         number(lumoFrameGeometry::kLargestSpacing) + " mm!");
            r.hasPixelSpacing = true;
            r.pixelSpacing = ps;
        }
        double v = 0.0;
        if (lumoDicomValues::readDecimals(*measures, kSpacingBetweenSlices, &v, 1) == 1) {
            if (!std::isfinite(v) || std::fabs(v) > lumoFrameGeometry::kLargestSpacing)
                throw std::runtime_error(frameName(f) + " has Spacing Between Slices (0018,0088) \"" +
                                         shown(*measures, kSpacingBetweenSlices) +
                                         "\": a spacing is a finite number of at most " +
                                         number(lumoFrameGeometry::kLargestSpacing) + " mm!");
            // A negative or tiny spacing passes the check above but is not stored: -2 leaves the
            // record's initial value in place.
            if (v > lumoFrameGeometry::kSmallestSpacing)
                r.spacingBetweenSlices = v;
        }
        v = 0.0;
        // An unusable thickness is dropped silently, unlike a bad pixel spacing, which refuses the
        // file.
        if (lumoDicomValues::readDecimals(*measures, kSliceThickness, &v, 1) == 1 && spacingInRange(v))
            r.sliceThickness = v;
    }

    if (const gdcm::DataSet* rescale = groups.macro(f, kPixelValueTransformation)) {
        // These defaults change nothing, so a file stating only an intercept of -1024 gets slope 1
        // with it.
        double slope = 1.0, intercept = 0.0;
        const bool hasSlope = lumoDicomValues::readDecimals(*rescale, kRescaleSlope, &slope, 1) == 1;
        const bool hasIntercept = lumoDicomValues::readDecimals(*rescale, kRescaleIntercept, &intercept, 1) == 1;
        r.hasRescale = hasSlope || hasIntercept;
        r.slope = slope;
        r.intercept = intercept;
    }

    // The stack is looked for in the frame's own item only, with no fallback to the shared groups.
    if (const gdcm::DataSet* content = groups.firstItem(groups.frame(f), kFrameContent))
        r.stackID = lumoDicomValues::text(*content, kStackID);
    return r;
}

} // namespace

bool lumoFrameGroups::open(const gdcm::DataSet& ds)
{
    // Opening again releases the sequences held so far, so data set pointers handed out earlier
    // must no longer be used.
    m_kept.clear();
    m_shared = nullptr;
    m_perFrame = sequenceItems(ds, kPerFrameGroups);
    if (!m_perFrame)
        return false;
    if (gdcm::SmartPointer<gdcm::SequenceOfItems> shared = sequenceItems(ds, kSharedGroups)) {
        // m_shared points into this sequence, which therefore has to be kept as long as the
        // pointer is.
        m_kept.push_back(shared);
        m_shared = &shared->GetItem(1).GetNestedDataSet();
    }
    return true;
}

unsigned int lumoFrameGroups::items() const
{
    return m_perFrame ? static_cast<unsigned int>(m_perFrame->GetNumberOfItems()) : 0u;
}

const gdcm::DataSet& lumoFrameGroups::frame(unsigned int f) const
{
    // GDCM numbers sequence items from 1. f must be below items().
    return m_perFrame->GetItem(f + 1).GetNestedDataSet();
}

const gdcm::DataSet* lumoFrameGroups::firstItem(const gdcm::DataSet& ds, const gdcm::Tag& tag) const
{
    gdcm::SmartPointer<gdcm::SequenceOfItems> sq = sequenceItems(ds, tag);
    if (!sq)
        return nullptr;
    // GetValueAsSQ may build a new sequence that only the smart pointer owns. Keeping it here lets
    // the returned pointer outlive this call, until the groups are opened again or destroyed.
    m_kept.push_back(sq);
    return &sq->GetItem(1).GetNestedDataSet();
}

// The frame's own item wins over the shared one. A sequence that is present but empty in the frame
// counts as absent and also falls back to the shared groups.
const gdcm::DataSet* lumoFrameGroups::macro(unsigned int f, const gdcm::Tag& tag) const
{
    if (const gdcm::DataSet* own = firstItem(frame(f), tag))
        return own;
    return m_shared ? firstItem(*m_shared, tag) : nullptr;
}

bool lumoFrameGeometry::read(const gdcm::DataSet& ds, unsigned int frames, lumoFrameGeometry& out)
{
    lumoFrameGroups groups;
    return groups.open(ds) && read(groups, frames, out);
}

bool lumoFrameGeometry::read(const lumoFrameGroups& groups, unsigned int frames, lumoFrameGeometry& out)
{
    // Surplus items are ignored here; lumoCheckFrameCount is what demands an exact match.
    if (frames == 0 || groups.items() < frames)
        return false;

    // Results are built in a local object, so an exception or the early return above leaves `out`
    // untouched.
    lumoFrameGeometry g;
    std::vector<unsigned int> unplaced;
    std::vector<std::string> stacks;
    for (unsigned int f = 0; f < frames; ++f) {
        g.frames.push_back(readRecord(groups, f));
        const lumoFrameRecord& r = g.frames.back();
        if (!r.hasPosition)
            unplaced.push_back(f);
        // Stack IDs are kept once each, in order of appearance. Frames without one do not count as
        // a further stack.
        if (!r.stackID.empty() && std::find(stacks.begin(), stacks.end(), r.stackID) == stacks.end())
            stacks.push_back(r.stackID);
    }
    // Frames without a position leave the file to the geometry GDCM gives it
    // only when no frame has one.
    const bool placed = unplaced.size() < frames;
    if (placed && !unplaced.empty())
        throw std::runtime_error(framesHave(unplaced, frames) + " no Plane Position Sequence (0020,9113): where " +
                                 (unplaced.size() == 1 ? "it lies" : "they lie") + " in the volume is unknown!");
    if (stacks.size() > 1) {
        std::string named;
        // Three stacks read as "A", "B" and "C"; of six, four are named, followed by "and 2 more".
        for (size_t i = 0; i < stacks.size() && i < 4; ++i)
            named += std::string(i == 0 ? "" : i + 1 == stacks.size() ? " and " : ", ") + "\"" + stacks[i] + "\"";
        if (stacks.size() > 4)
            named += " and " + std::to_string(stacks.size() - 4) + " more";
        throw std::runtime_error("The frames belong to " + std::to_string(stacks.size()) + " stacks (Stack ID " +
                                 named + "): a volume is read from one stack!");
    }

    // The first frame speaks for the volume. Slice spacing and thickness are taken from it without
    // comparing the others.
    const lumoFrameRecord& first = g.frames.front();
    g.hasOrientation = first.hasOrientation;
    g.orientation = first.orientation;
    g.hasPixelSpacing = first.hasPixelSpacing;
    g.pixelSpacing = first.pixelSpacing;
    g.spacingBetweenSlices = first.spacingBetweenSlices;
    g.sliceThickness = first.sliceThickness;
    for (unsigned int f = 0; f < frames; ++f) {
        const lumoFrameRecord& r = g.frames[f];
        g.positions.push_back(r.position);
        // Differing orientations do not throw; they clear onePlane and leave the decision to the
        // caller. Each component may differ by 0.001, and NaN counts as different.
        if (r.hasOrientation != first.hasOrientation)
            g.onePlane = false;
        else
            for (int i = 0; i < 6; ++i)
                if (!(std::fabs(r.orientation[size_t(i)] - first.orientation[size_t(i)]) <= 1e-3))
                    g.onePlane = false;
        // A later frame without pixel spacing is accepted, but one that has it when the first has
        // none is refused, with "none" shown for frame 1.
        if (r.hasPixelSpacing && (!first.hasPixelSpacing || !sameSpacing(r.pixelSpacing, first.pixelSpacing))) {
            auto spacing = [](const lumoFrameRecord& x) {
                return x.hasPixelSpacing ? number(x.pixelSpacing[0]) + "\\" + number(x.pixelSpacing[1]) + " mm"
                                         : std::string("none");
            };
            throw std::runtime_error("The frames differ in pixel spacing: " + spacing(first) + " in frame 1, " +
                                     spacing(r) + " in frame " + std::to_string(f + 1) +
                                     ": a volume has one pixel spacing!");
        }
        // Rescale values are compared exactly, since even a small difference means the frames need
        // separate scaling.
        if (r.hasRescale != first.hasRescale || r.slope != first.slope || r.intercept != first.intercept)
            g.oneRescale = false;
    }
    // The loop stored a position for unplaced frames too. Clearing them means positions holds
    // either one real entry per frame or nothing.
    if (!placed)
        g.positions.clear();
    // `out` is filled even when the result is false for lack of positions, so spacing, orientation
    // and rescale can still be used.
    out = g;
    return placed;
}

// Gives the orientation as the first frame stores it, provided every item has one that agrees
// within 0.001 per component; otherwise the text is empty.
std::string lumoFramesOrientationText(const gdcm::DataSet& ds)
{
    lumoFrameGroups groups;
    if (!groups.open(ds))
        return {};
    const gdcm::DataSet* first = groups.macro(0, kPlaneOrientation);
    std::array<double, 6> o{};
    if (!first || lumoDicomValues::readDecimals(*first, kImageOrientation, o.data(), 6) != 6)
        return {};
    for (unsigned int f = 1; f < groups.items(); ++f) {
        const gdcm::DataSet* plane = groups.macro(f, kPlaneOrientation);
        std::array<double, 6> other{};
        if (!plane || lumoDicomValues::readDecimals(*plane, kImageOrientation, other.data(), 6) != 6)
            return {};
        for (size_t i = 0; i < 6; ++i)
            if (!(std::fabs(other[i] - o[i]) <= 1e-3))
                return {};
    }
    return lumoDicomValues::stripTrailing(lumoDicomValues::rawValue(*first, kImageOrientation));
}

// Throws when the stated number of frames disagrees with the pixel data or with the per-frame
// items. Data sets lacking either the number or the per-frame groups pass unchecked.
void lumoCheckFrameCount(const gdcm::DataSet& ds, long long pixelDataBytes, uint64_t frameBytes)
{
    lumoFrameGroups groups;
    if (!lumoDicomValues::hasElement(ds, kNumberOfFrames) || !groups.open(ds))
        return;
    const std::string stated = shown(ds, kNumberOfFrames);
    double count = 0.0;
    // A count is a whole number from 1 to the largest signed 32-bit integer, so "6.5" and "0" are
    // refused.
    const bool isCount = lumoDicomValues::parseDecimals(lumoDicomValues::textOf(stated), &count, 1) == 1 &&
                         count >= 1.0 && count <= 2147483647.0 && count == std::floor(count);
    auto refuse = [&stated](const std::string& holds) {
        throw std::runtime_error("Number of Frames (0028,0008) is \"" + stated + "\", but " + holds + "!");
    };
    // A negative byte count or a zero frame size skips this comparison; the one with the per-frame
    // items still follows.
    if (pixelDataBytes >= 0 && frameBytes > 0) {
        // Whole division drops the remainder: 601 bytes at 100 a frame hold 6 frames.
        const uint64_t held = static_cast<uint64_t>(pixelDataBytes) / frameBytes;
        // Padding after the last frame is no frame.
        if (!isCount || held != static_cast<uint64_t>(count))
            refuse("the Pixel Data holds " + std::to_string(held) + (held == 1 ? " frame" : " frames"));
    }
    // isCount is tested first because converting a negative or oversized double to an unsigned
    // integer is undefined.
    if (!isCount || groups.items() != static_cast<uint64_t>(count))
        refuse("the Per-frame Functional Groups Sequence holds " + std::to_string(groups.items()) +
               (groups.items() == 1 ? " item" : " items"));
}

// Place i receives the frame that was at order[i], in place and with one frame of extra memory.
// `order` must hold each number from 0 to its size minus 1 exactly once, as a cycle ends only on
// returning to its start. With order 2, 0, 1, frames A B C become C A B.
void lumoPutFramesInOrder(unsigned char* data, size_t frameBytes, const std::vector<unsigned int>& order)
{
    std::vector<bool> placed(order.size(), false);
    std::vector<unsigned char> scratch;
    for (size_t start = 0; start < order.size(); ++start) {
        // Places filled by an earlier cycle, and frames already where they belong, need no
        // copying.
        if (placed[start] || order[start] == start) {
            placed[start] = true;
            continue;
        }
        // One cycle: the frame at `start` waits in the scratch memory while
        // each place of the cycle takes the frame it is given.
        scratch.assign(data + start * frameBytes, data + (start + 1) * frameBytes);
        size_t at = start;
        // For order 2, 0, 1, place 0 takes C, then place 2 takes B, and the walk stops at place 1,
        // which wants frame 0. Each copy overwrites a frame that is already saved or moved.
        while (order[at] != start) {
            std::memcpy(data + at * frameBytes, data + size_t(order[at]) * frameBytes, frameBytes);
            placed[at] = true;
            at = order[at];
        }
        // The last place wants the frame from `start`, which was overwritten first, so it comes
        // from the scratch memory.
        std::memcpy(data + at * frameBytes, scratch.data(), frameBytes);
        placed[at] = true;
    }
}
