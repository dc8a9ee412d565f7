// The job thread: from the typed address to the result, then the final reset.
#pragma once

#include "job/job-state.h"

namespace tessaly {

// The job thread's entry, for one job's settings. Installs the job's cancel
// token on the thread; a stop (Job::Stop) makes it end at its next step with
// nothing reported but its Finished.
void RunJob(JobContext& ctx, const JobSettings& settings);

// The document probe on the job's state: docId and title always, the page list
// (emptied first), the text document's address (kind 2) and, with
// extractImages, the picture list (kind 1); a stop ends the batch fetching.
// With `pictureCandidates`, the picture list is left empty and every picture
// address goes there unsized instead (KeepLargePictures).
ProbeKind ProbeDocument(JobContext& ctx, const Text& documentAddress,
                        TextList* pictureCandidates = nullptr);

// Opens the page queue, reads the options and the thread count from the
// settings and reports Started. False when a stop came first (then nothing
// was reported).
bool PrepareJob(JobContext& ctx, const JobSettings& settings);

// What the job leaves, as its Finished event tells it.
FinishedEvent JobSummary(JobState& state);

// Joins the workers, closes the page queue and reports Finished: under the
// change gate unless a stop has begun.
void FinishJob(JobContext& ctx);

// The four texts of a slide document's result, appended in this order.
TextList SlideInstructions(const Text& docId);

}  // namespace tessaly
