#ifndef LUMO_ICP_DEFAULT_CONFIG_H
#define LUMO_ICP_DEFAULT_CONFIG_H

// The text of icp/config.txt, built in: the calibration's configuration when
// the working directory has no "config.txt".
const char *lumoDefaultCalibrationConfig();

#endif // LUMO_ICP_DEFAULT_CONFIG_H
