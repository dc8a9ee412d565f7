// The job thread: from the typed address to the result, then the final reset.
#pragma once

#include "job/job-state.h"

namespace tessaly {

// The job thread's entry. Installs the job's cancel token on the thread; a stop
// (RequestJobStop / StopJob) makes it end at its next step without any further
// visible change.
void RunJob(JobContext& ctx);

// The document probe on the job's state: docId and title always, the page list
// (emptied first), the text document's address (kind 2) and, with
// extractImages, the picture list (kind 1); a stop ends the batch fetching.
// With `pictureCandidates`, the picture list is left empty and every picture
// address goes there unsized instead (KeepLargePictures).
ProbeKind ProbeDocument(JobContext& ctx, const Text& documentAddress,
                        TextList* pictureCandidates = nullptr);

// Creates the job's locks, clears the result box, lays the status and counter
// labels over it, and reads the options and the thread count. False when a stop
// came first (then nothing was changed).
bool PrepareJob(JobContext& ctx);

// Idle look again, locks deleted, workers released. Nothing when a stop has
// begun, which does this itself.
void FinalJobReset(JobContext& ctx);

// The idle look and the job's locks and worker handles released: the end of
// the final reset and of a stop.
void ShowIdle(JobContext& ctx);

// The four texts of a slide document's result, appended in this order.
TextList SlideInstructions(const Text& docId);

}  // namespace tessaly
