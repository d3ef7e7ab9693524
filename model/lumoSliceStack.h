#ifndef LUMO_SLICE_STACK_H
#define LUMO_SLICE_STACK_H

#include "model/lumoDicomReader.h"

#include <array>
#include <vector>

class lumoAcquisition;

// Image Position (Patient) of every slice of a volume, in slice order.
typedef std::vector<std::array<double, 3>> lumoSlicePositions;

// The geometry a stack of slices takes from their positions (`positions`,
// in the volume's slice order; empty when a slice has none): row Z of
// `acquisition` turned to the way the slices run when every step runs
// against it; the z spacing the usual step between neighbours (left as it
// is when no two slices lie apart); the tilt of the stack against row Z.
// Returns the neighbours whose distance is not that spacing.
std::vector<lumoSliceGap> lumoStackSlices(lumoAcquisition& acquisition, const lumoSlicePositions& positions);

#endif
