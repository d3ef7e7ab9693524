#ifndef LUMO_TOOL_TAB_DIFFUSION_INTERFACE_H
#define LUMO_TOOL_TAB_DIFFUSION_INTERFACE_H

#include "renderer/render/lumoBaseToolTabObserver.h"

#include <string>

class QTabDiffusion;

// What the diffusion tab asks of the objects it steers. Volume numbers are
// 1-based.
class lumoToolTabDiffusionInterface : public lumoBaseToolTabObserver<QTabDiffusion>
{
public:
    virtual ~lumoToolTabDiffusionInterface() = default;

    virtual void changeToDWIMode() {}
    virtual void changeToDTIMode() {}
    virtual void setDWIVolume(int n) { (void)n; }
    virtual void showColorCodedFA() {}
    virtual void showFA() {}
    virtual void showMD() {}
    virtual unsigned short getNumberOfVolumes() { return 1; }
    virtual void getGradientDirection(unsigned short n, float &x, float &y, float &z)
    {
        (void)n;
        x = y = z = 0.0f;
    }
    // Why the last switch to DTI mode could not show a map ("" when it did).
    virtual std::string getDTIErrorMessage() const { return std::string(); }
};

#endif // LUMO_TOOL_TAB_DIFFUSION_INTERFACE_H
