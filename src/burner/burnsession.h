#pragma once

// What the burner does once its arguments are read, shared by the window and the batch front
// end: reading the project for the job asked, choosing the drive, making the job.

#include "burner/burnargs.h"
#include "burner/burnjob.h"
#include "burner/burnproject.h"

#include <cstdio>
#include <functional>
#include <memory>

namespace fardello {

// The project for the request; no value and the reason in error when it cannot be read or is
// of the other kind (an audio project handed over as a data disc).
std::optional<BurnProject> LoadForBurn(const BurnRequest& request, QString& error);

// The job for the request on drive (ignored when an image is written).
std::unique_ptr<BurnJob> MakeBurnJob(const BurnRequest& request, BurnProject project,
                                     const QString& drive);

// "Data disc: 12 files, 3.40 Mb." / "Audio CD: 10 tracks"
QString DescribeProject(const BurnRequest& request, const BurnProject& project);
// A project with neither files nor folders left: there is no medium to make of it.
bool NothingToWrite(const BurnProject& project);

// The whole job without a window: progress on out, the reason of a failure on err. Answers the
// exit code, and the outcome's sentence in outcome. Missing files are refused here, as nobody
// can be asked. started sees the job before it runs (to cancel it on a signal).
int RunBatch(const BurnRequest& request, std::FILE* out, std::FILE* err,
             const std::function<void(BurnJob*)>& started = {}, QString* outcome = nullptr);

} // namespace fardello
