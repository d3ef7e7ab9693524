/*
 * Holds the counter behind the record ids and prints the base part of a record on the standard
 * output.
 */
#include "model/lumoAcquisitionAbstract.h"

#include <iostream>

// The constructor takes the value, then steps it, so the first record gets 0. Ids are stored as
// short: a count of 40000 becomes id -25536.
unsigned short lumoAcquisitionAbstract::s_acquisitionIdCounter = 0;

void lumoAcquisitionAbstract::printAttributes()
{
    const std::string stars(25, '*');
    std::cout << stars << " lumoAcquisitionAbstract Attributes " << stars << std::endl;
    std::cout << "Acquisition path: " << m_path << std::endl;
    switch (m_acquisitionType) {
    case NO_ACQUISITION: std::cout << "Type: NO_ACQUISITION" << std::endl; break;
    case MRI_T1_T2_ACQUISITION: std::cout << "Type: MRI_T1_T2_ACQUISITION" << std::endl; break;
    case PET_ACQUISITION: std::cout << "Type: PET_ACQUISITION" << std::endl; break;
    case SPECT_ACQUISITION: std::cout << "Type: SPECT_ACQUISITION" << std::endl; break;
    default: break;
    }
    std::cout << "Modality: " << m_modality << std::endl;
    std::cout << std::string(86, '*') << std::endl;
}
