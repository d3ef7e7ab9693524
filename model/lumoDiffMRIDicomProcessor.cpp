/*
 * Reads an enhanced multi-frame diffusion MR file through GDCM and fills a lumoDiffAcquisition
 * with its volumes, b-values and gradients. createAcquisition makes the empty record, then
 * processFile runs the steps in a fixed order: the slice count splits the frames into volumes, the
 * frames' functional groups say which volume and slice each belongs to, and the samples are copied
 * by that map, kept in m_frames. Last, samples and gradients are reoriented. A step that cannot go
 * on throws a runtime_error, and an unfinished record is deleted together with the reader.
 */
#include "model/lumoDiffMRIDicomProcessor.h"

#include "model/lumoAcquisition.h"
#include "model/lumoDicomValues.h"
#include "model/lumoReorientation.h"

#include <gdcmByteValue.h>
#include <gdcmDataElement.h>
#include <gdcmItem.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmStringFilter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <locale>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

const gdcm::Tag kModality(0x0008, 0x0060);
const gdcm::Tag kAcquisitionContrast(0x0008, 0x9209);
const gdcm::Tag kSeriesInstanceUID(0x0020, 0x000E);
const gdcm::Tag kNumberOfSlices(0x2001, 0x1018);
const gdcm::Tag kPixelSpacing(0x0028, 0x0030);
const gdcm::Tag kMRDiffusion(0x0018, 0x9117);
const gdcm::Tag kBValue(0x0018, 0x9087);
const gdcm::Tag kDirectionality(0x0018, 0x9075);
const gdcm::Tag kGradientDirection(0x0018, 0x9076);
const gdcm::Tag kGradientOrientation(0x0018, 0x9089);
const gdcm::Tag kPixelData(0x7FE0, 0x0010);

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("lumoDiffMRIDicomProcessor::processDicomFile -> " + what);
}

// n doubles of a binary (FD) element, in the machine's order as GDCM holds
// them; false when absent, empty, of another VR or too short.
bool readDoubles(const gdcm::DataSet& ds, const gdcm::Tag& tag, double* out, int n)
{
    if (!ds.FindDataElement(tag))
        return false;
    const gdcm::DataElement& de = ds.GetDataElement(tag);
    if (de.IsEmpty())
        return false;
    const gdcm::VR vr = de.GetVR();
    // GDCM gives INVALID for elements read in implicit VR and UN for those of unknown type, so
    // both are accepted besides FD; the length test below is then the only check on the bytes.
    if (vr != gdcm::VR::FD && vr != gdcm::VR::INVALID && vr != gdcm::VR::UN)
        return false;
    const gdcm::ByteValue* bv = de.GetByteValue();
    if (!bv || !bv->GetPointer() || bv->GetLength() < sizeof(double) * size_t(n))
        return false;
    std::memcpy(out, bv->GetPointer(), sizeof(double) * size_t(n));
    return true;
}

// Detaches the borrowed samples before the carrier record is destroyed.
struct CarrierDeleter
{
    void operator()(lumoAcquisition* a) const
    {
        // The samples belong to the diffusion volume. Held in a unique_ptr, this also runs when
        // reorienting throws.
        a->setImageBuffer(nullptr);
        delete a;
    }
};

} // namespace

lumoDiffMRIDicomProcessor::lumoDiffMRIDicomProcessor(std::string path)
    : lumoDicomProcessor(path), m_acquisition(nullptr)
{
}

lumoDiffMRIDicomProcessor::~lumoDiffMRIDicomProcessor()
{
    lumoDiffMRIDicomProcessor::deleteGDCMDicomReader();
}

void lumoDiffMRIDicomProcessor::deleteGDCMDicomReader()
{
    lumoDicomProcessor::deleteGDCMDicomReader();
    // Only an unfinished record is deleted here. Once m_processed is true it outlives the
    // processor, and whoever took the pointer has to delete it.
    if (!m_processed && m_acquisition) {
        delete m_acquisition;
        m_acquisition = nullptr;
    }
}

void lumoDiffMRIDicomProcessor::createAcquisition()
{
    delete m_acquisition;
    m_acquisition = new lumoDiffAcquisition;
    m_acquisition->setAcquisitionType(DIFF_MRI_ACQUISITION);
}

void lumoDiffMRIDicomProcessor::processDirectory()
{
}

bool lumoDiffMRIDicomProcessor::processPixelData(unsigned short*& samples, unsigned int& length)
{
    // This path hands out no samples. readPixelData, called from processFile, fills the volumes
    // instead.
    samples = nullptr;
    length = 0;
    return false;
}

bool lumoDiffMRIDicomProcessor::validateModality()
{
    return m_GDCMHandles && isDiffMRI(m_GDCMHandles->m_imageReader);
}

bool lumoDiffMRIDicomProcessor::hasOwnModality(gdcm::ImageReader* reader) const
{
    return isDiffMRI(reader);
}

bool lumoDiffMRIDicomProcessor::isDiffMRI(gdcm::ImageReader* reader)
{
    if (!reader)
        return false;
    const gdcm::DataSet& ds = reader->GetFile().GetDataSet();
    if (!ds.FindDataElement(kModality) || lumoDicomValues::text(ds, kModality) != "MR")
        return false;
    // DICOM pads code strings to an even length with a space, and the comparison is made with that
    // space in place, so the nine letters of DIFFUSION need the tenth character. The same holds
    // for "DIRECTIONAL " further down.
    return lumoDicomValues::storedText(ds, kAcquisitionContrast) == "DIFFUSION ";
}

void lumoDiffMRIDicomProcessor::processFile()
{
    const gdcm::DataSet& ds = *m_GDCMHandles->m_dataSet;
    if (!ds.FindDataElement(kSeriesInstanceUID))
        fail("Series Instance UID attribute not found!");

    m_acquisition->setPath(m_path);
    // The patient and study texts as for the scalar volumes; the modality
    // text is the diffusion record's own.
    readAttributes(m_acquisition);
    m_acquisition->setModality(ds.FindDataElement(kAcquisitionContrast)
                                   ? "MRI-" + lumoDicomValues::text(ds, kAcquisitionContrast)
                                   : std::string());

    // The order matters. readDimensions creates the volumes that later steps write to and gives
    // readFrames its frame count; readSpacing uses the geometry found by readFrames;
    // readDiffusionParameters may overwrite the origin from readOrigin and builds the frame map;
    // readPixelData needs that map and the pixel format.
    readDimensions();
    readFrames();
    readOrigin(m_acquisition);
    readSpacing();
    readPixelFormat(m_acquisition);
    readDirCos(m_acquisition);
    readRescaleParameters(m_acquisition);
    readDiffusionParameters();
    if (!readPixelData())
        fail("Can't process Pixel Data!");

    m_acquisition->printAttributes();
    printDicomInfo();

    // reorientGradients multiplies by the record's direction cosines, which reorientVolumes may
    // replace; swapped, the gradients would be turned by the file's axes instead.
    reorientVolumes();
    reorientGradients();
}

void lumoDiffMRIDicomProcessor::readDimensions()
{
    const gdcm::Image& image = *m_GDCMHandles->m_image;
    m_acquisition->setDimensions(0, static_cast<unsigned short>(image.GetDimension(0)));
    m_acquisition->setDimensions(1, static_cast<unsigned short>(image.GetDimension(1)));
    // GDCM reports all frames of the file as one third dimension. A two-dimensional image leaves
    // this at 0, and the division at the end then gives no volumes.
    unsigned int frames = 0;
    if (image.GetNumberOfDimensions() == 3)
        frames = image.GetDimension(2);
    else if (image.GetNumberOfDimensions() == 2)
        m_acquisition->setDimensions(2, 0);

    const gdcm::DataSet& ds = *m_GDCMHandles->m_dataSet;
    if (!ds.FindDataElement(kNumberOfSlices)) {
        std::cerr << "Number of slices not found!" << std::endl;
        fail("Number of slices not found!");
    }
    gdcm::StringFilter filter;
    filter.SetFile(*m_GDCMHandles->m_file);
    std::string text = filter.ToString(kNumberOfSlices);
    if (lumoDicomValues::stripTrailing(text).empty()) {
        // Under implicit VR the private element has no VR GDCM knows: its
        // bytes are a text (IS) or one 32-bit number (SL).
        const std::string raw = lumoDicomValues::rawValue(ds, kNumberOfSlices);
        // A text holds only digits, signs, blanks and null padding. A binary 24 contains the byte
        // 24, which is none of these, so it is read as a number.
        const bool isText = !raw.empty() && std::all_of(raw.begin(), raw.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || c == '\0';
        });
        if (isText) {
            text = raw;
        } else if (raw.size() == sizeof(int32_t)) {
            int32_t v = 0;
            std::memcpy(&v, raw.data(), sizeof v);
            text = std::to_string(v);
        }
    }
    errno = 0;
    char* end = nullptr;
    const long slices = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character that is no digit, so padding after the number does no
    // harm. The count has to be at least 1 because it divides below, and at most 65535 to fit the
    // unsigned short dimension.
    if (end == text.c_str() || errno == ERANGE || slices <= 0 || slices > 65535)
        fail("Invalid number of slices: \"" + lumoDicomValues::stripTrailing(text) + "\"!");

    m_acquisition->setDimensions(2, static_cast<unsigned short>(slices));
    // Whole volumes only: 120 frames of 24 slices give 5 volumes, and 125 frames also give 5, with
    // the last 5 frames left out. This call allocates the volumes.
    m_acquisition->setDimensions(3, static_cast<unsigned short>(frames / static_cast<unsigned int>(slices)));
}

void lumoDiffMRIDicomProcessor::readFrames()
{
    const unsigned int frames = m_acquisition->getDimensions(2) * m_acquisition->getDimensions(3);
    m_hasGroups = m_groups.open(*m_GDCMHandles->m_dataSet);
    m_hasGeometry = false;
    try {
        m_hasGeometry = m_hasGroups && lumoFrameGeometry::read(m_groups, frames, m_geometry);
    } catch (const std::runtime_error& e) {
        fail(e.what());
    }
}

namespace {

// Slice Thickness, else Spacing Between Slices, of a data set.
bool readSliceSpacing(const gdcm::DataSet& ds, double& z)
{
    const gdcm::Tag thickness(0x0018, 0x0050), spacing(0x0018, 0x0088);
    return lumoDicomValues::readNumber(ds, thickness, z) || lumoDicomValues::readNumber(ds, spacing, z);
}

} // namespace

void lumoDiffMRIDicomProcessor::readSpacing()
{
    const double* gdcmSpacing = m_GDCMHandles->m_image->GetSpacing();
    double spacing[3] = { gdcmSpacing[0], gdcmSpacing[1], gdcmSpacing[2] };
    const gdcm::DataSet& ds = *m_GDCMHandles->m_dataSet;
    const lumoFrameRecord* first = m_hasGeometry ? &m_geometry.frames.front() : nullptr;
    // GDCM cannot derive the spacing of a multi-volume enhanced file (its
    // slice positions repeat) and answers 1, 1: the Pixel Measures of the
    // frames, else the top level's Pixel Spacing.
    if (spacing[0] == 1.0 && spacing[1] == 1.0) {
        double rowColumn[2] = { 0.0, 0.0 };
        if (first && first->hasPixelSpacing) {
            rowColumn[0] = first->pixelSpacing[0];
            rowColumn[1] = first->pixelSpacing[1];
        } else if (lumoDicomValues::readDecimals(ds, gdcm::Tag(0x0028, 0x0030), rowColumn, 2) != 2) {
            rowColumn[0] = rowColumn[1] = 0.0;
        }
        if (rowColumn[0] > 0.0 && rowColumn[1] > 0.0 && std::isfinite(rowColumn[0]) && std::isfinite(rowColumn[1])) {
            // Pixel Spacing lists the distance between rows first and between columns second,
            // while index 0 here is the step from column to column, so the two are swapped: 2.0
            // and 1.5 in the file become 1.5 and 2.0.
            spacing[0] = rowColumn[1];
            spacing[1] = rowColumn[0];
        }
    }
    // A slice distance above 1 from GDCM is taken as it is. One of 1 or less may be just a
    // default, so even 0.8 is looked up again: Slice Thickness comes before Spacing Between Slices
    // at both levels.
    double z = spacing[2];
    // The top level first, then the Pixel Measures of the frames, where the
    // standard puts them.
    if (std::fabs(z) <= 1.0 && !readSliceSpacing(ds, z) && first) {
        if (first->sliceThickness > 0.0)
            z = first->sliceThickness;
        else if (first->spacingBetweenSlices > 0.0)
            z = first->spacingBetweenSlices;
    }
    m_acquisition->setPixelSpacing(0, spacing[0]);
    m_acquisition->setPixelSpacing(1, spacing[1]);
    m_acquisition->setPixelSpacing(2, z);
}

namespace {

const gdcm::Tag kFrameContent(0x0020, 0x9111);
const gdcm::Tag kInStackPosition(0x0020, 0x9057);
const gdcm::Tag kTemporalPosition(0x0020, 0x9128);

// One unsigned 32-bit value (UL) of an element; false when absent, empty or
// too short.
bool readUnsigned(const gdcm::DataSet& ds, const gdcm::Tag& tag, uint32_t& out)
{
    if (!ds.FindDataElement(tag))
        return false;
    const gdcm::DataElement& de = ds.GetDataElement(tag);
    const gdcm::ByteValue* bv = de.IsEmpty() ? nullptr : de.GetByteValue();
    if (!bv || !bv->GetPointer() || bv->GetLength() < sizeof(uint32_t))
        return false;
    std::memcpy(&out, bv->GetPointer(), sizeof(uint32_t));
    return true;
}

// What one frame's functional groups say of it.
struct FrameValues
{
    bool hasPosition = false;
    uint32_t position = 0; // In-Stack Position Number, from 1
    bool hasTemporal = false;
    uint32_t temporal = 0; // Temporal Position Index
    double b = 0.0;
    std::string directionality;           // as stored
    double gradient[3] = {0.0, 0.0, 0.0}; // read for "DIRECTIONAL " only

    // The volume a frame belongs to: its diffusion encoding and temporal
    // position.
    typedef std::tuple<bool, uint32_t, double, std::string, double, double, double> Key;
    Key volumeKey() const
    {
        // Compared exactly, without a tolerance, so b-values 1000 and 1000.5 make two volumes. The
        // stack position is left out because it differs between the slices of one volume; the
        // gradient stays zero for frames that are not directional and cannot separate them.
        return Key(hasTemporal, temporal, b, directionality, gradient[0], gradient[1], gradient[2]);
    }
};

std::string number(double v)
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << v;
    return os.str();
}

// "b-value 1000, gradient (0, 1, 0)", for messages.
std::string describeVolume(const FrameValues& f)
{
    std::string text;
    if (f.hasTemporal)
        text = "temporal position " + std::to_string(f.temporal) + ", ";
    text += "b-value " + number(f.b);
    if (f.directionality == "DIRECTIONAL ")
        text +=
            ", gradient (" + number(f.gradient[0]) + ", " + number(f.gradient[1]) + ", " + number(f.gradient[2]) + ")";
    return text;
}

// "slice 3", "slices 1, 2, 5", at most eight named.
std::string describeSlices(const std::vector<unsigned int>& slices)
{
    std::string text = slices.size() == 1 ? "slice " : "slices ";
    for (size_t i = 0; i < slices.size() && i < 8; ++i)
        text += (i ? ", " : "") + std::to_string(slices[i] + 1);
    if (slices.size() > 8)
        text += " and " + std::to_string(slices.size() - 8) + " more";
    return text;
}

} // namespace

unsigned int lumoDiffMRIDicomProcessor::frameOf(unsigned int volume, unsigned int slice) const
{
    const unsigned int slices = m_acquisition ? m_acquisition->getDimensions(2) : 0;
    // With no map the frames are taken as stored slice by slice: with 5 volumes, volume 2 of slice
    // 3 is frame 3 * 5 + 2 = 17. With a map, entries lie volume by volume. Indices count from 0
    // and are not range-checked.
    if (m_frames.empty())
        return slice * (m_acquisition ? m_acquisition->getDimensions(3) : 0) + volume;
    return m_frames[volume * slices + slice];
}

void lumoDiffMRIDicomProcessor::readDiffusionParameters()
{
    const unsigned int volumes = m_acquisition->getDimensions(3);
    const unsigned int slices = m_acquisition->getDimensions(2);
    const unsigned int frames = volumes * slices; // frames beyond are not read
    // An old map must not survive, as frameOf uses any that is not empty and the entries below are
    // appended.
    m_frames.clear();
    if (!m_hasGroups) {
        std::cerr << "Per-frame Functional Groups Sequence not found" << std::endl;
        fail("Per-frame Functional Groups Sequence not found!");
    }
    if (m_groups.items() < frames)
        fail("Per-frame Functional Groups Sequence holds " + std::to_string(m_groups.items()) + " items for " +
             std::to_string(frames) + " frames!");

    // Every frame's own values.
    std::vector<FrameValues> values(frames);
    unsigned int positioned = 0;
    for (unsigned int f = 0; f < frames; ++f) {
        const std::string frame = " in frame " + std::to_string(f + 1) + "!";
        FrameValues& fv = values[f];
        const gdcm::DataSet& item = m_groups.frame(f);
        if (const gdcm::DataSet* content = m_groups.firstItem(item, kFrameContent)) {
            fv.hasPosition = readUnsigned(*content, kInStackPosition, fv.position);
            fv.hasTemporal = readUnsigned(*content, kTemporalPosition, fv.temporal);
        }
        positioned += fv.hasPosition ? 1 : 0;

        const gdcm::DataSet* d = m_groups.firstItem(item, kMRDiffusion);
        if (!d)
            fail("MR Diffusion Sequence not found" + frame);
        if (!readDoubles(*d, kBValue, &fv.b, 1))
            fail("Diffusion b-value not found" + frame);
        fv.directionality = lumoDicomValues::storedText(*d, kDirectionality);
        if (fv.directionality == "DIRECTIONAL ") {
            const gdcm::DataSet* gradient = m_groups.firstItem(*d, kGradientDirection);
            if (!gradient || !readDoubles(*gradient, kGradientOrientation, fv.gradient, 3))
                fail("Diffusion Gradient Orientation not found" + frame);
        }
    }
    // Stack positions are used for all frames or for none. When only some have one, the search
    // names the first frame without it.
    if (positioned != 0 && positioned != frames) {
        for (unsigned int f = 0; f < frames; ++f)
            if (!values[f].hasPosition)
                fail("In-Stack Position Number not found in frame " + std::to_string(f + 1) + "!");
    }

    if (positioned == 0) {
        // No stack positions: slice by slice, and within a slice volume by
        // volume. Each slice of a volume must carry the volume's encoding.
        for (unsigned int f = volumes; f < frames; ++f) {
            // The first frames, one per volume, define the encodings, so the check starts at the
            // second slice. With 3 volumes, frame index 7 is compared with 7 % 3 = 1 and reported
            // as frame 8, slice 3 of volume 2. No volumes means no frames, so the modulo never
            // meets a 0.
            const unsigned int v = f % volumes;
            if (values[f].volumeKey() != values[v].volumeKey())
                fail("The frames do not form whole volumes: frame " + std::to_string(f + 1) + ", slice " +
                     std::to_string(f / volumes + 1) + " of volume " + std::to_string(v + 1) + ", has " +
                     describeVolume(values[f]) + " where its slice 1 has " + describeVolume(values[v]) +
                     ", and no In-Stack Position Number places the frames otherwise!");
        }
        // The map is stored volume by volume: 3 volumes of 2 slices give 0, 3, 1, 4, 2, 5.
        for (unsigned int v = 0; v < volumes; ++v)
            for (unsigned int s = 0; s < slices; ++s)
                m_frames.push_back(s * volumes + v);
    } else {
        // A volume per encoding (an encoding met again at a stack position
        // starts one more volume of it), each frame at its own position.
        struct Volume
        {
            unsigned int first;  // frame that defines it
            unsigned int repeat; // how many volumes of its encoding came before
            std::vector<int> frames;
        };
        std::vector<Volume> found;
        // Lists, for each encoding, the indices of its volumes in found. Indices stay valid when
        // found grows; pointers would not.
        std::map<FrameValues::Key, std::vector<size_t>> byEncoding;
        for (unsigned int f = 0; f < frames; ++f) {
            const FrameValues& fv = values[f];
            if (fv.position < 1 || fv.position > slices)
                fail("Frame " + std::to_string(f + 1) + " has In-Stack Position Number " + std::to_string(fv.position) +
                     "; the file has " + std::to_string(slices) + " slices!");
            const unsigned int s = fv.position - 1;
            std::vector<size_t>& same = byEncoding[fv.volumeKey()];
            size_t home = found.size();
            // Takes the earliest volume of this encoding whose slot is still free. Four frames of
            // one encoding at positions 1, 1, 2, 2 give: the first opens a volume, the second
            // finds that slot taken and opens another, the third completes the first volume and
            // the fourth the second.
            for (size_t candidate : same) {
                if (found[candidate].frames[s] < 0) {
                    home = candidate;
                    break;
                }
            }
            if (home == found.size()) {
                found.push_back(Volume{f, static_cast<unsigned int>(same.size()), std::vector<int>(slices, -1)});
                same.push_back(home);
            }
            found[home].frames[s] = static_cast<int>(f);
        }
        std::string missing;
        unsigned int incomplete = 0;
        // Every frame sits in exactly one slot, and there are volumes * slices frames. If no
        // volume has a gap, the number found must therefore equal volumes, which is why it is not
        // compared separately.
        for (const Volume& vol : found) {
            std::vector<unsigned int> gaps;
            for (unsigned int s = 0; s < slices; ++s)
                if (vol.frames[s] < 0)
                    gaps.push_back(s);
            if (gaps.empty())
                continue;
            if (++incomplete <= 4) {
                missing += (incomplete > 1 ? "; " : "") + describeVolume(values[vol.first]);
                if (vol.repeat > 0)
                    missing += " (volume " + std::to_string(vol.repeat + 1) + " of it)";
                missing += " has no " + describeSlices(gaps);
            }
        }
        if (incomplete > 4)
            missing += "; and " + std::to_string(incomplete - 4) + " more volumes lack slices";
        if (incomplete > 0)
            fail("The frames do not form " + std::to_string(volumes) + " whole volumes of " + std::to_string(slices) +
                 " slices: " + missing + "!");
        // Volumes in temporal order where every frame gives one, else as
        // they first appear.
        if (std::all_of(values.begin(), values.end(), [](const FrameValues& v) { return v.hasTemporal; }))
            std::stable_sort(found.begin(), found.end(), [&values](const Volume& a, const Volume& b) {
                // The temporal position is part of the key, so the first frame speaks for its
                // whole volume. Being stable, the sort keeps volumes with equal positions in file
                // order.
                return values[a.first].temporal < values[b.first].temporal;
            });
        for (const Volume& vol : found)
            for (unsigned int s = 0; s < slices; ++s)
                m_frames.push_back(static_cast<unsigned int>(vol.frames[s]));
    }

    for (unsigned int v = 0; v < volumes; ++v) {
        // The frame of the first slice stands for the volume, since all its frames share one key.
        // Volumes without a direction keep the zero gradient they were created with, which
        // reorientGradients skips.
        const FrameValues& fv = values[m_frames[v * slices]];
        m_acquisition->setBValue(static_cast<unsigned short>(v), static_cast<float>(fv.b));
        if (fv.directionality == "DIRECTIONAL ")
            m_acquisition->setGradientOrientation(static_cast<unsigned short>(v), static_cast<float>(fv.gradient[0]),
                                                  static_cast<float>(fv.gradient[1]),
                                                  static_cast<float>(fv.gradient[2]));
    }
    // The first voxel lies in the first slice, wherever the file keeps it.
    if (frames > 0 && m_hasGeometry)
        for (unsigned short i = 0; i < 3; ++i)
            m_acquisition->setOrigin(i, m_geometry.frames[m_frames[0]].position[i]);
}

bool lumoDiffMRIDicomProcessor::readPixelData()
{
    if (m_scalarType != gdcm::PixelFormat::UINT16 && m_scalarType != gdcm::PixelFormat::INT16)
        return false;

    lumoDiffAcquisition* acq = m_acquisition;
    const size_t X = acq->getDimensions(0), Y = acq->getDimensions(1), Z = acq->getDimensions(2);
    const size_t V = acq->getDimensions(3);
    const size_t P = X * Y;
    const uint64_t needed = uint64_t(P) * Z * V * 2;

    // Native pixel data must hold every frame read; GDCM would pad a short
    // value when decoding.
    const gdcm::DataSet& ds = *m_GDCMHandles->m_dataSet;
    if (ds.FindDataElement(kPixelData)) {
        // Compressed data is held as fragments and has no byte value, so bv is null and only the
        // check after decoding applies.
        const gdcm::ByteValue* bv = ds.GetDataElement(kPixelData).GetByteValue();
        if (bv && uint64_t(bv->GetLength()) < needed)
            fail("Pixel Data too short: " + std::to_string(bv->GetLength()) + " bytes for " +
                 std::to_string(needed) + " needed!");
    }

    // Samples come from GDCM's decoded buffer, native byte order, whatever
    // the transfer syntax.
    const gdcm::Image& image = *m_GDCMHandles->m_image;
    std::vector<char> source(image.GetBufferLength());
    if (!source.empty() && !image.GetBuffer(source.data()))
        fail("Pixel Data could not be decoded!");
    if (uint64_t(source.size()) < needed)
        fail("Pixel Data too short: " + std::to_string(source.size()) + " bytes for " + std::to_string(needed) +
             " needed!");

    const int bitsAllocated = acq->getBitsAllocated(), bitsStored = acq->getBitsStored();
    const int shift = std::max(0, bitsAllocated - bitsStored);
    // Clears the bits above Bits Stored in the high byte. With 16 allocated and 12 stored, the
    // shift is 4 and the mask 15, so bytes 0x34 and 0xF2 give 0x234 = 564. With a shift of 8 or
    // more the whole high byte is dropped.
    const unsigned int mask = shift >= 8 ? 0u : (255u >> shift);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(source.data());

    for (size_t v = 0; v < V; ++v) {
        unsigned short* voxels = new unsigned short[P * Z > 0 ? P * Z : 1]();
        // A fresh volume answers INT_MAX and INT_MIN, so its first sample sets both limits. The
        // record's own range grows over all volumes.
        int vmin = acq->getUmin(static_cast<unsigned short>(v));
        int vmax = acq->getUmax(static_cast<unsigned short>(v));
        int rmin = acq->getUmin(), rmax = acq->getUmax();
        for (size_t s = 0; s < Z; ++s) {
            // frameOf gives the place in the file, so the samples end up slice after slice
            // whatever order the file uses. It relies on readDiffusionParameters having run.
            const unsigned char* frame = bytes + size_t(frameOf(unsigned(v), unsigned(s))) * P * 2;
            for (size_t p = 0; p < P; ++p) {
                const unsigned int sample = frame[2 * p] + ((frame[2 * p + 1] & mask) << 8);
                voxels[s * P + p] = static_cast<unsigned short>(sample);
                const int value = static_cast<int>(sample);
                vmin = std::min(vmin, value);
                vmax = std::max(vmax, value);
                rmin = std::min(rmin, value);
                rmax = std::max(rmax, value);
            }
        }
        acq->setUmin(static_cast<unsigned short>(v), vmin);
        acq->setUmax(static_cast<unsigned short>(v), vmax);
        acq->setUmin(rmin);
        acq->setUmax(rmax);
        acq->setImageBuffer(static_cast<unsigned short>(v), voxels);
    }
    acq->setImageBufferSize(static_cast<int>(X * Y * Z * 2));
    return true;
}

void lumoDiffMRIDicomProcessor::reorientVolumes()
{
    lumoDiffAcquisition* acq = m_acquisition;
    const unsigned short volumes = acq->getDimensions(3);
    // Without a volume the carrier would never be filled, and the copy at the end would overwrite
    // the record's geometry with the carrier's initial values.
    if (volumes == 0)
        return;
    std::unique_ptr<lumoAcquisition, CarrierDeleter> carrier(new lumoAcquisition);
    for (unsigned short i = 0; i < volumes; ++i) {
        std::cout << "lumoDiffMRIDicomProcessor::reorientVolumes -> Reorient volume " << i << std::endl;
        // Filled again for each volume, since reorientVolumeToLPS may have changed the carrier's
        // dimensions, spacing and cosines for the one before.
        for (unsigned short a = 0; a < 3; ++a) {
            carrier->setDimensions(a, acq->getDimensions(a));
            carrier->setPixelSpacing(a, acq->getPixelSpacing(a));
            for (unsigned short c = 0; c < 3; ++c)
                carrier->setDirCos(a, c, acq->getDirCos(a, c));
        }
        carrier->setBitsAllocated(acq->getBitsAllocated());
        carrier->setImageBuffer(acq->getImageBuffer(i));
        carrier->setImageBufferSize(acq->getImageBufferSize());

        reorientVolumeToLPS(carrier.get());

        // Unchanged direction cosines are the sign that nothing had to be turned. The volumes
        // share one geometry, so the first one answers for all and the method can return.
        bool unchanged = true;
        for (unsigned short r = 0; r < 3; ++r)
            for (unsigned short c = 0; c < 3; ++c)
                unchanged = unchanged && carrier->getDirCos(r, c) == acq->getDirCos(r, c);
        if (unchanged)
            return;
        // The volume takes over whatever buffer the carrier now holds; the carrier drops it on the
        // next pass or through CarrierDeleter.
        acq->setImageBuffer(i, carrier->getImageBuffer());
    }
    // Written back only after the last volume; earlier, the next volume would be loaded with axes
    // that do not match its samples.
    for (unsigned short a = 0; a < 3; ++a) {
        acq->setDimensions(a, carrier->getDimensions(a));
        acq->setPixelSpacing(a, carrier->getPixelSpacing(a));
        for (unsigned short c = 0; c < 3; ++c)
            acq->setDirCos(a, c, carrier->getDirCos(a, c));
    }
}

int lumoDiffMRIDicomProcessor::reorientGradients()
{
    lumoDiffAcquisition* acq = m_acquisition;
    const unsigned short volumes = acq->getDimensions(3);
    double rows[3][3];
    for (unsigned short r = 0; r < 3; ++r)
        for (unsigned short c = 0; c < 3; ++c)
            rows[r][c] = acq->getDirCos(r, c);
    for (unsigned short i = 0; i < volumes; ++i) {
        // Volumes without diffusion weighting, or with a zero gradient, have no direction to turn
        // and stay as they are. The returned count still includes them.
        if (!(acq->getBValue(i) > 0.0f))
            continue;
        float g[3];
        acq->getGradientOrientation(i, g[0], g[1], g[2]);
        if (g[0] == 0.0f && g[1] == 0.0f && g[2] == 0.0f)
            continue;
        float out[3];
        // Each component is the gradient's product with one row of the cosines. Rows (0, 1, 0),
        // (1, 0, 0), (0, 0, 1) turn (1, 0, 0) into (0, 1, 0). The result goes to a separate array
        // because every row needs the old values. A second call would turn the gradient again.
        for (int r = 0; r < 3; ++r)
            out[r] = static_cast<float>(rows[r][0] * double(g[0]) + rows[r][1] * double(g[1]) +
                                        rows[r][2] * double(g[2]));
        acq->setGradientOrientation(i, out[0], out[1], out[2]);
    }
    return volumes;
}
