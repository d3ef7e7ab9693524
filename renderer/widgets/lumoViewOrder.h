#ifndef LUMO_VIEW_ORDER_H
#define LUMO_VIEW_ORDER_H

// The two orders in which the four views of a dataset are numbered.

// Focus order: the numbers the views send with lastFocus(int) and the main
// window keeps per tab.
enum lumoFocusView : int
{
    LUMO_FOCUS_NONE = -1,
    LUMO_FOCUS_3D = 0,
    LUMO_FOCUS_AXIAL = 1,
    LUMO_FOCUS_SAGITTAL = 2,
    LUMO_FOCUS_CORONAL = 3
};
constexpr int kLumoFocusViewCount = 4;

// The focus number of a slice view from its renderer's orientation
// (LUMO_AXIAL, LUMO_SAGITTAL, LUMO_CORONAL follow the 3D view).
constexpr int lumoFocusOfOrientation(int orientation)
{
    return LUMO_FOCUS_AXIAL + orientation;
}

// Renderer order: positions in a dataset's renderer list, as the data
// manager makes it.
enum lumoRendererSlot : int
{
    LUMO_RENDERER_SLOT_3D = 0,
    LUMO_RENDERER_SLOT_SAGITTAL = 1,
    LUMO_RENDERER_SLOT_CORONAL = 2,
    LUMO_RENDERER_SLOT_AXIAL = 3
};
constexpr int kLumoRendererSlotCount = 4;

#endif // LUMO_VIEW_ORDER_H
