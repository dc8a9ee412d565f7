/*
 * Drives one job through the window model as a user would. Start writes the settings into the
 * controls and presses the extract button. Stop presses the button again while it reads 停止. Wait
 * keeps the window's events running until the job thread ends. Result collects the job state's
 * fields, and reads the job's outcome under the result mutex.
 */
#include "ui/extraction.h"

#include "job/job-gate.h"
#include "job/job-texts.h"
#include "ui/extract-button.h"

namespace tessaly {

Extraction::Extraction() { window_.FillThreadCountBox(); }

// Stop comes before Wait; otherwise Wait would last until the job finished by itself.
Extraction::~Extraction() {
  Stop();
  Wait();
}

bool Extraction::Start(const ExtractionSettings& settings) {
  if (window_.GetText(Control::按钮1) != texts::kExtract) return false;
  stopped_ = false;
  window_.SetText(Control::编辑框2, settings.address);
  // The thread box's index is the thread count less one, so 5 threads selects index 4.
  window_.SetSelectedIndex(Control::组合框1, settings.threads - 1);
  window_.SetChecked(Control::选择框1, settings.deleteBlankLines);
  window_.SetChecked(Control::选择框2, settings.trimLines);
  window_.SetChecked(Control::选择框3, settings.extractImages);
  ClickExtractButton(context_);
  return true;
}

void Extraction::Stop() {
  // The caption says whether a job runs, as in the window.
  if (window_.GetText(Control::按钮1) != texts::kStop) return;
  stopped_ = true;
  ClickExtractButton(context_);
}

void Extraction::Wait() { WaitForJobThread(context_); }

ExtractionResult Extraction::Result() {
  ExtractionResult result;
  result.stopped = stopped_;
  result.text = window_.GetText(Control::编辑框1);
  result.docId = state_.docId;
  result.title = state_.title;
  result.pageCount = state_.pageCount;
  result.pageAddresses = state_.PageAddressList;
  result.imageAddresses = state_.ImageAddressList;
  result.failedPages = FailedPages(state_);
  std::lock_guard lock(state_.resultMutex);
  const JobResult& job = state_.result;
  result.kind = job.kind;
  result.failedImages = job.failedImages;
  result.failureReason = job.failureReason;
  result.downloadFailureReason = job.downloadFailureReason;
  result.imageFolder = job.imageFolder;
  result.savedFile = job.savedFile;
  result.outputFailures = job.outputFailures;
  return result;
}

}  // namespace tessaly
