#ifndef LUMO_RENDER_3D_DIFF_H
#define LUMO_RENDER_3D_DIFF_H

#include "renderer/render/lumoRender3D.h"
#include "renderer/render/lumoToolTabDiffusionInterface.h"

#include <memory>
#include <string>

class DTIEstimator;
class lumoDiffAcquisition;

// 3D view of a diffusion dataset: the ordinary ray caster over a scalar
// wrapper of the shown volume, with the diffusion ray-casting program. It
// answers the diffusion tab: a DWI volume or the fractional-anisotropy map
// (fitted on the first switch to DTI) becomes the texture registered under
// the record's id, which the dataset's slice views sample too.
class lumoRender3DDiff : public lumoRender3D, public lumoToolTabDiffusionInterface
{
public:
    lumoRender3DDiff();
    explicit lumoRender3DDiff(lumoDiffAcquisition *record);
    ~lumoRender3DDiff() override;

    void initialize() override;
    // Takes a diffusion record; makes (and owns) the wrapper of volume 0.
    void setAcquisition(lumoAcquisitionAbstract *acquisition) override;
    // The wrapper; it always holds the record's current table.
    lumoAcquisition *getAcquisition() override { return m_wrapper; }
    void setThresholdLower(int value) override;

    void changeToDTIMode() override;
    void changeToDWIMode() override;
    // n is 1-based; a number naming no volume changes nothing.
    void setDWIVolume(int n) override;
    unsigned short getNumberOfVolumes() override;
    void getGradientDirection(unsigned short n, float &x, float &y, float &z) override;
    std::string getDTIErrorMessage() const override { return m_dtiError; }

    DTIEstimator *getEstimator() const { return m_estimator.get(); }
    lumoDiffAcquisition *getDiffusionRecord() const { return m_record; }
    bool isDTIMode() const { return m_dtiMode; }
    // 1-based number of the volume shown in DWI mode.
    int getShownVolume() const { return m_shownVolume; }

private:
    void releaseWrapper();
    // The eraser and the Hounsfield filter work on the shown volume in DWI
    // mode and on nothing in DTI mode.
    void bindVolumeTools();

    std::unique_ptr<DTIEstimator> m_estimator;
    lumoDiffAcquisition *m_record = nullptr;
    lumoAcquisition *m_wrapper = nullptr;
    bool m_diffusionProgram = false;
    bool m_dtiMode = false;
    int m_shownVolume = 1;
    std::string m_dtiError;
};

#endif // LUMO_RENDER_3D_DIFF_H
