#ifndef LUMO_MARKER_HOST_H
#define LUMO_MARKER_HOST_H

#include <QtGlobal>

class lumoRender2D;
class lumoRender3D;

// A dataset tab's identity: given once when the tab is added and never again
// (0 for none), so that what a dialog keeps for a tab cannot pass to a later
// one.
using lumoTabId = quint64;

// What the marker dialog needs of the main window, which lives above it.
class lumoMarkerHost
{
public:
    virtual ~lumoMarkerHost() = default;

    virtual int getCurrentTabIndex() const = 0;
    virtual int getNumberOfTabs() const = 0;
    // The identity of the tab at a position (0 for a position without a tab).
    virtual lumoTabId getTabId(int tab) const = 0;
    // The renderers of the volume tab at a tab position (3D, sagittal,
    // coronal, axial). False, with nothing written, for a registration tab,
    // -1 or a position without a volume tab.
    virtual bool getVolumeTabRenderers(int tab, lumoRender3D*& r3D, lumoRender2D*& sagittal,
                                       lumoRender2D*& coronal, lumoRender2D*& axial) const = 0;
    virtual void enableComponents(bool enable) = 0;
    virtual void updateWindowsInCurrentTab() = 0;
    virtual void updateWindow3DInCurrentTab() = 0;
    // The 3D tools' "3D Cursor" box and the cursor on the volume surface.
    virtual void setCursorOnSurface(bool on) = 0;
    virtual bool isCursorOnSurface() const = 0;
    // The shared 3D cursor point was moved (by the stylus): the views and
    // the 2D tools' slice sliders follow it as after a pick.
    virtual void cursorMoved() = 0;
    // The 3D mouse tools and their reset, enabled again after enableComponents(false).
    virtual void enableMouseTools3D() = 0;
};

#endif
