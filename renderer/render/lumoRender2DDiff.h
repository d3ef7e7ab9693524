#ifndef LUMO_RENDER_2D_DIFF_H
#define LUMO_RENDER_2D_DIFF_H

#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoToolTabDiffusionInterface.h"

class lumoDiffAcquisition;

// Slice view of a diffusion dataset: the ordinary slice renderer over a
// scalar wrapper of the record's volume 0, drawn with the diffusion slice
// program. It samples the texture the 3D diffusion renderer registers under
// the record's id, so it shows whatever volume or map that one shows.
class lumoRender2DDiff : public lumoRender2D, public lumoToolTabDiffusionInterface
{
public:
    lumoRender2DDiff();
    explicit lumoRender2DDiff(lumoDiffAcquisition *record);
    ~lumoRender2DDiff() override;

    void initialize() override;
    // Takes a diffusion record; makes (and owns) the wrapper of volume 0.
    void setAcquisition(lumoAcquisitionAbstract *acquisition) override;
    lumoAcquisition *getAcquisition() override { return m_wrapper; }

    void changeToDTIMode() override;
    void changeToDWIMode() override;
    void setDWIVolume(int n) override;

    lumoDiffAcquisition *getDiffusionRecord() const { return m_record; }
    lumoShaderProgram *getSliceProgram() const { return m_sliceProgram; }

private:
    void releaseWrapper();

    lumoDiffAcquisition *m_record = nullptr;
    lumoAcquisition *m_wrapper = nullptr;
    bool m_diffusionProgram = false;
};

#endif // LUMO_RENDER_2D_DIFF_H
