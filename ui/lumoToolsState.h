#ifndef LUMO_TOOLS_STATE_H
#define LUMO_TOOLS_STATE_H

#include <cstdint>

// Per-tab state of the tool tabs. The main window keeps one record of each
// kind for every dataset tab (volume and registration tabs alike), in tab
// order; a new tab starts with a zeroed record.

// "3D Tools": the six clipping slider values (0 to the axis dimension).
struct lumo3DToolsState
{
    std::int32_t xLeft = 0;
    std::int32_t xRight = 0;
    std::int32_t yBottom = 0;
    std::int32_t yTop = 0;
    std::int32_t zBack = 0;
    std::int32_t zFront = 0;
};

// "2D Tools": the three slice slider values and the sync-with-clip switch.
struct lumo2DToolsState
{
    std::int32_t axialSlice = 0;
    std::int32_t coronalSlice = 0;
    std::int32_t sagittalSlice = 0;
    bool syncWithClip3D = false;
};

// "Viewer Tools": the noise thresholds, their switch and the voxel-order
// button id (-2 radiological, -3 neurological).
struct lumoViewerToolsState
{
    std::int32_t thresholdLower = 0;
    std::int32_t thresholdUpper = 0;
    bool thresholdEnabled = false;
    std::int32_t voxelOrderId = 0;
};

#endif // LUMO_TOOLS_STATE_H
