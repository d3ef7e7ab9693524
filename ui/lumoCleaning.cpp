#include "ui/lumoCleaning.h"

#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "ui/lumoDialogs.h"

#include <new>

bool lumoCleanVolume(QWidget* parent, QWidgetOpenGL3D* view)
{
    if (view == nullptr)
        return false;
    try {
        view->extractLargestConnectedComponent();
    } catch (const std::bad_alloc&) {
        lumoDialogs::warning(parent, QStringLiteral("Alert"),
                             QStringLiteral("There is not enough memory to extract the largest connected "
                                            "component; the volume is unchanged."));
        return false;
    }
    return true;
}
