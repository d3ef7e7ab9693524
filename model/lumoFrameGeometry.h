#ifndef LUMO_FRAME_GEOMETRY_H
#define LUMO_FRAME_GEOMETRY_H

#include "model/lumoSliceStack.h"

#include <gdcmDataSet.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmSmartPointer.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The functional groups of a multi-frame image (Enhanced CT, MR, PET): each
// frame's macros are looked up in its item of the Per-frame Functional
// Groups (5200,9230), then in the Shared Functional Groups (5200,9229).
// GDCM parses a sequence of explicit length under implicit VR anew at every
// look-up: the sequences met are kept here, so that the data sets handed out
// live as long as this object.
class lumoFrameGroups
{
public:
    // False without a non-empty Per-frame Functional Groups Sequence.
    bool open(const gdcm::DataSet& ds);
    // Items of the per-frame groups.
    unsigned int items() const;
    // The item of frame f (from 0; f < items()).
    const gdcm::DataSet& frame(unsigned int f) const;
    // The first item of the macro `tag` of frame f: in the frame's own item,
    // else in the shared groups; null when neither holds it.
    const gdcm::DataSet* macro(unsigned int f, const gdcm::Tag& tag) const;
    // The first item of the sequence `tag` of `ds`; null when there is none.
    const gdcm::DataSet* firstItem(const gdcm::DataSet& ds, const gdcm::Tag& tag) const;

private:
    gdcm::SmartPointer<gdcm::SequenceOfItems> m_perFrame;
    const gdcm::DataSet* m_shared = nullptr;
    mutable std::vector<gdcm::SmartPointer<gdcm::SequenceOfItems>> m_kept;
};

// What the functional groups say of one frame.
struct lumoFrameRecord
{
    bool hasPosition = false; // Plane Position
    std::array<double, 3> position{};
    bool hasOrientation = false; // Plane Orientation
    std::array<double, 6> orientation{};
    bool hasPixelSpacing = false; // Pixel Measures: rows, columns
    std::array<double, 2> pixelSpacing{};
    double spacingBetweenSlices = 0.0; // 0: not stated
    double sliceThickness = 0.0;
    bool hasRescale = false; // Pixel Value Transformation
    double slope = 1.0, intercept = 0.0;
    std::string stackID; // Frame Content; empty: none
};

// The records of the frames of a multi-frame image and what they share.
// Values no scanner gives are refused: a position must be three finite
// numbers of at most kLargestPosition mm, a pixel spacing two numbers above
// kSmallestSpacing and at most kLargestSpacing mm, a Spacing Between Slices
// finite and at most kLargestSpacing mm.
struct lumoFrameGeometry
{
    static constexpr double kLargestPosition = 1e6;
    static constexpr double kSmallestSpacing = 1e-4;
    static constexpr double kLargestSpacing = 1e4;

    std::vector<lumoFrameRecord> frames; // in file order
    lumoSlicePositions positions;        // Plane Position of every frame, in file order
    bool hasOrientation = false;         // Plane Orientation of the first frame
    std::array<double, 6> orientation{};
    bool onePlane = true;         // every frame has the first one's orientation
    bool hasPixelSpacing = false; // Pixel Measures of the first frame (every frame's): rows, columns
    std::array<double, 2> pixelSpacing{};
    double spacingBetweenSlices = 0.0; // 0: not stated
    double sliceThickness = 0.0;
    bool oneRescale = true; // every frame has the first one's rescale values

    // Reads the records of `frames` frames of `groups`. False when the
    // groups have fewer items (nothing read) or no frame has a position (the
    // records and what they share read, no positions); throws
    // std::runtime_error with the reason, for the user, when a value cannot
    // be true, some frames lack a position, the frames differ in pixel
    // spacing or belong to several stacks.
    static bool read(const lumoFrameGroups& groups, unsigned int frames, lumoFrameGeometry& out);
    static bool read(const gdcm::DataSet& ds, unsigned int frames, lumoFrameGeometry& out);
};

// The Image Orientation (Patient) of the frames of a multi-frame image with
// functional groups, as its first frame's Plane Orientation stores it (without
// padding), when every frame has one in that plane; empty otherwise.
std::string lumoFramesOrientationText(const gdcm::DataSet& ds);

// Throws std::runtime_error with the reason, for the user, when the Number
// of Frames of a multi-frame image with functional groups is no count or does
// not match its native Pixel Data (`pixelDataBytes` long, -1 when not known;
// `frameBytes` a frame) or the items of its Per-frame Functional Groups.
void lumoCheckFrameCount(const gdcm::DataSet& ds, long long pixelDataBytes, uint64_t frameBytes);

// Puts the frames of `data`, `frameBytes` each, in the order given: frame
// k becomes the frame that was order[k] (a permutation). One frame of
// scratch memory.
void lumoPutFramesInOrder(unsigned char* data, size_t frameBytes, const std::vector<unsigned int>& order);

#endif
