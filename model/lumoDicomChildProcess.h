#ifndef LUMO_DICOM_CHILD_PROCESS_H
#define LUMO_DICOM_CHILD_PROCESS_H

// The program's side of a reading child (see lumoDicomChild.h): starting
// one, the one started ahead, and the wait for its messages.

#include "model/lumoDicomChild.h"
#include "model/lumoDicomGrouper.h"
#include "model/lumoDicomReader.h"

#include <memory>
#include <string>
#include <vector>

// One job of a child: what it told before it ended.
struct lumoDicomRun
{
    bool ended = false; // the end message came and the child exited normally
    lumoDicomStep step = lumoDicomStep::Clear; // the last step announced
    std::string file;                          // and its file
    bool failed = false;
    std::string error;
    std::unique_ptr<lumoAcquisitionAbstract> record;
    std::vector<lumoSliceGap> gaps;
    lumoDicomFolderScan scan;
};

// Runs the job `args` (see runDicomWorker) in a child, the one started ahead
// when it serves; throws std::runtime_error when no child can be started.
lumoDicomRun runDicomJob(const std::vector<std::string>& args);

#endif
