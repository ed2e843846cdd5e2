// Mix job control: one mix at a time on a worker thread, kept in step with the window. Mix starts
// the worker, which asks for the output file, puts the menu in its running state, decodes the
// overlay and runs the mix; Stop and the close box clear the running flag and wait up to
// 5000 ms for the worker; the finishing step restores the menu and shows the final status text.
#pragma once

#include "mix/mix_job.h"

namespace MixJob {

// Puts the menu in its running state and sets the running flag; on the user-interface thread,
// in the same step as the Save dialog's answer, so that no command can slip in between.
void Begin();

// Clears the running flag, waits (when `wait`) up to 5000 ms for the job's worker, restores
// the menu if the job was still pending, and shows the final status text; under the lock.
void Finish(bool wait);

}  // namespace MixJob

// Creates the job's completion event and starts its worker thread, which asks for the output
// file and then runs MixJob::Begin and the mix. False when the worker of an earlier job has not
// ended yet (after a stop that timed out; the user is told so) or no thread can be started.
bool StartMixWorker();

// True while a worker thread runs.
bool MixWorkerRunning();

// After a stop that gave up waiting, the old worker may still run and read the source and
// overlay records: Mix and the two Open commands are refused (the user is told) until it has
// ended. True when refused.
bool RefuseWhileMixWorkerRuns();

// Clears the running flag and waits for the worker to end, however long it takes: the process
// must not end under a worker that still uses what it releases. Dialogs must have been shut
// down first (ui::ShutdownUiCalls), so that the worker waits for nobody.
void WaitForMixWorker();
