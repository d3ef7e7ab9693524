#ifndef LUMO_SAMPLE_STUDY_H
#define LUMO_SAMPLE_STUDY_H

#include <string>
#include <vector>

// A study to try the workstation with, made by the DICOM fixture builder.
// The small one (for tests) is a head-like phantom of one patient as
//   CT/          32 x 32 x 24 axial slices, 6 x 6 x 7 mm, HU rescale
//                (intercept -1024): air, soft tissue 40 HU, a 700 HU shell,
//                a 1500 HU sphere and a 300 HU cylinder along z;
//   MR/          20 sagittal slices of 32 x 32, 8 x 6 x 5 mm, the same
//                phantom in MR contrast (tissue 450 at the shell to 700 at
//                the centre, shell 150, sphere 1000, cylinder 300);
//   head.obj     closed ellipsoid around the phantom's outer shell;
//   cortex.obj   closed, folded surface inside the shell;
//   CT/head.obj, CT/cortex.obj  the same surfaces in the CT folder.
// The surfaces are in the CT volume's model coordinates (its longest axis
// spans -1 to 1).
// The realistic one is a head at 1 mm: CT/ 180 axial slices of 256 x 256,
// MR/ 176 sagittal slices of 256 x 256, the whole head inside both with air
// on every side: scalp, fat, a skull of two tables round the diploe closed
// below by the skull base, CSF, folded grey matter over white matter, deep
// grey nuclei and the ventricles, over a short neck stub; the two surfaces
// lie on the skin and inside the skull.
namespace lumoSampleStudy {

enum class Detail { Small, Realistic };

// Writes each part into folder (created) unless it is there already.
// Returns the parts written ("CT", "MR", "head.obj", "cortex.obj"; the
// surfaces in CT count with it, or as "CT/head.obj", "CT/cortex.obj" when
// only they were missing).
// Throws std::runtime_error when a part cannot be written.
std::vector<std::string> write(const std::string& folder, Detail detail = Detail::Small);

// Hounsfield units of the phantom at a point in millimetres (patient
// coordinates, origin at the phantom's centre).
int ctValueAt(double x, double y, double z);
// MR signal of the phantom at a point in millimetres.
int mrValueAt(double x, double y, double z);

// The same for the realistic head, without its noise.
int realisticCtValueAt(double x, double y, double z);
int realisticMrValueAt(double x, double y, double z);

} // namespace lumoSampleStudy

#endif
