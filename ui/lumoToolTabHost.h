#ifndef LUMO_TOOL_TAB_HOST_H
#define LUMO_TOOL_TAB_HOST_H

#include "ui/lumoDatasetTabs.h"

class QTab3DTools;
class QTabViewerTools;

// What the tool tabs need of the main window: the current dataset tab's
// views and records, and the other tool tabs.
class lumoToolTabHost
{
public:
    virtual ~lumoToolTabHost() = default;

    virtual bool hasCurrentTab() const = 0;
    virtual bool isCurrentTabRegistration() const = 0;
    virtual bool isCurrentVolumeFloating() const = 0;
    virtual bool isCurrentVolumeReference() const = 0;
    // A finished registration has its tab.
    virtual bool isRegistrationTabReady() const = 0;
    // The current tab's views (all null without a tab).
    virtual lumoTabViews getCurrentViews() const = 0;
    // The current tab's state of each tool tab, kept in the tab's record;
    // null without a tab. Each tool tab asks for its own.
    virtual lumo3DToolsState* getCurrent3DToolsState() = 0;
    virtual lumo2DToolsState* getCurrent2DToolsState() = 0;
    virtual lumoViewerToolsState* getCurrentViewerToolsState() = 0;
    // The current tab's "Sync with Clip 3D" switch, into its record and from
    // there to the renderers.
    virtual void setSyncWithClip3D(bool on) = 0;
    virtual void updateWindow3DInCurrentTab() = 0;
    // As a view taking the focus (a lumoFocusView).
    virtual void lastFocusWidget(int n) = 0;
    virtual QTab3DTools* get3DTools() const = 0;
    virtual QTabViewerTools* getViewerTools() const = 0;
};

#endif // LUMO_TOOL_TAB_HOST_H
