/*
 * Adapts the main window to the lumoMarkerHost interface, so that code holding the interface can
 * reach tabs, renderers and 3D tools without this window's header. All overrides work through the
 * one pointer given to the constructor.
 */
#ifndef LUMO_MARKER_HOST_WINDOW_H
#define LUMO_MARKER_HOST_WINDOW_H

#include "QMarker/ui/lumoMarkerHost.h"

class QMainWindowLumo;

// The main window as the marker dialog's host.
class lumoMarkerHostWindow : public lumoMarkerHost
{
public:
    explicit lumoMarkerHostWindow(QMainWindowLumo* window) : m_window(window) {}

    int getCurrentTabIndex() const override;
    int getNumberOfTabs() const override;
    lumoTabId getTabId(int tab) const override;
    bool getVolumeTabRenderers(int tab, lumoRender3D*& r3D, lumoRender2D*& sagittal, lumoRender2D*& coronal,
                               lumoRender2D*& axial) const override;
    void enableComponents(bool enable) override;
    void updateWindowsInCurrentTab() override;
    void updateWindow3DInCurrentTab() override;
    void setCursorOnSurface(bool on) override;
    bool isCursorOnSurface() const override;
    void cursorMoved() override;
    void enableMouseTools3D() override;

private:
    // Not owned. The methods use it without a null check, so it must be valid and outlive this
    // object.
    QMainWindowLumo* m_window;
};

#endif
