#ifndef LUMO_REORIENTATION_H
#define LUMO_REORIENTATION_H

class lumoAcquisition;

// Mirrors and permutes the samples of a finished volume in place so that x
// runs to the patient's left, y to posterior and z to superior; updates the
// dimensions, spacing and direction cosines to match. Always true.
bool reorientVolumeToLPS(lumoAcquisition* acquisition);

#endif
