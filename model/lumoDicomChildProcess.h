#ifndef LUMO_DICOM_CHILD_PROCESS_H
#define LUMO_DICOM_CHILD_PROCESS_H

// The program's side of a reading child (see lumoDicomChild.h): starting
// one, the one started ahead, and the wait for its messages.

#include "model/lumoDicomWire.h"

#include <string>
#include <vector>

// One job of a child: what it told before it ended (ended: the end message
// came and the child exited normally).
using lumoDicomRun = lumoDicomWire::Run;

// Runs the job `args` (see runDicomWorker) in a child, the one started ahead
// when it serves; throws std::runtime_error when no child can be started.
lumoDicomRun runDicomJob(const std::vector<std::string>& args);

#endif
