/*
 * Runs memory-hungry volume changes and turns a failed allocation into a warning and a false
 * result.
 */
#include "ui/lumoCleaning.h"

#include "renderer/widgets/QWidgetOpenGL3D.h"
#include "ui/lumoDialogs.h"

#include <new>

bool lumoChangeVolume(QWidget* parent, const QString& message, const std::function<void()>& change)
{
    try {
        change();
    } catch (const std::bad_alloc&) {
        lumoDialogs::warning(parent, QStringLiteral("Alert"), message);
        return false;
    }
    return true;
}

bool lumoCleanVolume(QWidget* parent, QWidgetOpenGL3D* view)
{
    if (view == nullptr)
        return false;
    return lumoChangeVolume(parent,
                            QStringLiteral("There is not enough memory to extract the largest connected "
                                           "component; the volume is unchanged."),
                            [view]() { view->extractLargestConnectedComponent(); });
}
