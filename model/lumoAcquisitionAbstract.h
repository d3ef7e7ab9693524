#ifndef LUMO_ACQUISITION_ABSTRACT_H
#define LUMO_ACQUISITION_ABSTRACT_H

#include <string>

// Kind of volume a record holds (stored as an int).
enum AcquisitionType
{
    NO_ACQUISITION = 0,
    MRI_T1_T2_ACQUISITION = 1,
    PET_ACQUISITION = 2,
    SPECT_ACQUISITION = 3,
    CT_ACQUISITION = 4,
    DIFF_MRI_ACQUISITION = 5
};

// Base of every volume record: path, modality text, acquisition type and a
// process-wide id that also keys the volume's textures.
class lumoAcquisitionAbstract
{
public:
    lumoAcquisitionAbstract()
        : m_path(), m_modality(), m_acquisitionType(NO_ACQUISITION),
          m_id(static_cast<short>(s_acquisitionIdCounter++))
    {
    }
    virtual ~lumoAcquisitionAbstract() {}

    std::string getPath() const { return m_path; }
    void setPath(std::string path) { m_path = path; }

    std::string getModality() const { return m_modality; }
    void setModality(std::string modality) { m_modality = modality; }

    int getAcquisitionType() const { return m_acquisitionType; }
    void setAcquisitionType(int type) { m_acquisitionType = type; }

    short getId() const { return m_id; }
    void setId(short id) { m_id = id; }

    // Base dump on the standard output.
    void printAttributes();

    // Value the next record will take as its id (wraps at 65536).
    static unsigned short nextAcquisitionId() { return s_acquisitionIdCounter; }

protected:
    std::string m_path;
    std::string m_modality;
    int m_acquisitionType;
    short m_id;

private:
    static unsigned short s_acquisitionIdCounter;
};

#endif
