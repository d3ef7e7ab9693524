#ifndef LUMO_DTI_ESTIMATOR_H
#define LUMO_DTI_ESTIMATOR_H

#include <Eigen/Core>

#include <cstdint>
#include <string>
#include <vector>

class lumoDiffAcquisition;

// Eigenvalue and eigenvector (x, y, z) of a diffusion tensor.
struct lumoEigenPair
{
    float value = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Second-order diffusion tensors fitted per voxel to the log attenuation of
// the diffusion-weighted volumes, each tensor a non-negative combination of
// 81 rank-one tensors along fixed directions (so positive semi-definite),
// and the maps derived from their eigenvalues.
//
// The reference signal is the mean of the volumes with b = 0; every volume
// with b > 0 and a gradient direction is fitted. A record whose directions
// do not determine a tensor (fewer than six, or all in one plane, or a
// quadric cone), or without a b = 0 volume, is refused.
class DTIEstimator
{
public:
    DTIEstimator();
    ~DTIEstimator();
    DTIEstimator(const DTIEstimator &) = delete;
    DTIEstimator &operator=(const DTIEstimator &) = delete;

    // The whole estimation, once: later calls return true at once. False
    // (nothing fitted, the reason in getErrorMessage and on stderr) for a
    // record the fit cannot use, or when its memory cannot be had
    // (kNoMemoryMessage).
    bool init(lumoDiffAcquisition *record);
    static constexpr const char *kNoMemoryMessage = "There is not enough memory for the tensor fit.";
    bool isInitialized() const { return m_initialized; }
    const std::string &getErrorMessage() const { return m_errorMessage; }

    // New array of voxel-count floats (caller owns), x fastest.
    float *getFractionalAnisotropyVolume() const;
    float FractionalAnisotropy(unsigned int index) const;
    float FractionalAnisotropy(unsigned short x, unsigned short y, unsigned short z) const;
    void ColorCodedFractionalAnisotropy(unsigned int index, float &red, float &green, float &blue) const;
    void ColorCodedFractionalAnisotropy(unsigned short x, unsigned short y, unsigned short z, float &red,
                                        float &green, float &blue) const;
    // New array of 3 x voxel-count floats, red, green, blue per voxel.
    float *getColorCodedFractionalAnisotropyVolume() const;
    void saveTensorCoefficients(const std::string &path) const;

    void setOrder(int order) { m_order = order; }
    void setNumberOfGradients(int n) { m_numberOfGradients = n; }
    // At most the size of the direction table (321).
    void setNumberOfPolynomials(int k);
    int getOrder() const { return m_order; }
    int getNumberOfGradients() const { return m_numberOfGradients; }
    int getNumberOfPolynomials() const { return m_numberOfPolynomials; }

    // Worker threads of the fit (1 by default; 0 = one per core). The result
    // does not depend on it.
    void setThreadCount(int threads) { m_threadCount = threads; }

    // Steps of init.
    void allocMatrixOfMonomials();
    void allocMatrixOfGradients(const std::vector<float> &gradients);
    void allocMatrixOfPolynomials();
    void computeMatrixOfMonomials();
    void computeMatrixOfPolynomials();
    void computeSystemMatrix(const std::vector<float> &bValues);
    static int computeMultiplicity(int order, int powerX, int powerY, int powerZ);
    static void countAxisOccurrences(int tuple, int order, int &x, int &y, int &z);
    // Eigenvalue order by real part, largest first; equal values rank the
    // higher index first.
    static void sortEigenvalues(const double realParts[3], unsigned short order[3]);

    // Results per voxel.
    unsigned int getVoxelCount() const { return m_voxelCount; }
    const float *getTensorCoefficients(unsigned int index) const;
    lumoEigenPair getLargest(unsigned int index) const;
    lumoEigenPair getMiddle(unsigned int index) const;
    lumoEigenPair getSmallest(unsigned int index) const;
    // Voxels whose solve hit the iteration cap (their last feasible
    // iterate is kept).
    unsigned int getCappedVoxelCount() const { return m_cappedVoxels; }
    // Volumes used: the b = 0 references and the fitted ones.
    const std::vector<int> &getReferenceVolumes() const { return m_referenceVolumes; }
    const std::vector<int> &getWeightedVolumes() const { return m_weightedVolumes; }

    // The 321 built-in basis directions (x, y, z per row).
    static const std::vector<float> &directionTable();

    const Eigen::MatrixXd &getSystemMatrix() const { return m_systemMatrix; }
    const Eigen::MatrixXd &getMatrixOfPolynomials() const { return m_polynomials; }
    const Eigen::MatrixXd &getMatrixOfMonomials() const { return m_monomials; }

private:
    bool selectVolumes(lumoDiffAcquisition *record);
    void fitSlices(lumoDiffAcquisition *record, int firstSlice, int lastSlice, unsigned int &capped);
    // Every slice, on worker threads when there are several.
    void fitAllSlices(lumoDiffAcquisition *record);
    void loadDirectionTable();

    int m_order = 0;
    int m_numberOfGradients = 0;
    int m_numberOfPolynomials = 0;
    Eigen::MatrixXd m_gradients;
    Eigen::MatrixXd m_directions;
    Eigen::MatrixXd m_monomials;
    Eigen::MatrixXd m_polynomials;
    Eigen::MatrixXd m_polynomialsTransposed;
    Eigen::MatrixXd m_coefficientMap;
    Eigen::MatrixXd m_systemMatrix;
    unsigned short m_dimX = 0;
    unsigned short m_dimY = 0;
    unsigned short m_dimZ = 0;
    unsigned int m_voxelCount = 0;
    std::vector<float> m_coefficients;
    std::vector<lumoEigenPair> m_largest;
    std::vector<lumoEigenPair> m_middle;
    std::vector<lumoEigenPair> m_smallest;
    bool m_initialized = false;

    std::vector<int> m_referenceVolumes;
    std::vector<int> m_weightedVolumes;
    std::vector<float> m_bValues;
    unsigned int m_cappedVoxels = 0;
    int m_threadCount = 1;
    std::string m_errorMessage;
};

#endif // LUMO_DTI_ESTIMATOR_H
