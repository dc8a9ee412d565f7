// The window's side of a job: turns the job's events into the window model's
// captions, widths, texts and boxes, and the Extract/Stop click into a job
// started or stopped. Both windows use it; the command listens to the job
// itself.
#pragma once

#include <atomic>

#include "job/job-events.h"
#include "job/job.h"
#include "model/window-model.h"

namespace tessaly {

// The status label's text and the counter label's text for a progress report.
struct StatusTexts {
  Text status;
  Text counter;
  bool counterChanged = false;
};
StatusTexts StatusFor(const ProgressEvent& progress);
Text DownloadStatusFor(const DownloadProgressEvent& progress);
// The pages a job could not read, a line each: "第N页提取失败", a run of three
// or more pages as "第A-B页提取失败" (a broken link can fail thousands), and
// the pages never asked for as one more run.
TextList FailedPageLines(const std::vector<std::int32_t>& failedPages, PageSpan unfetched);
// Why a document could not be read, in the user's words (GBK): the job's
// reason (UTF-8, as the command prints it) put into Chinese; empty for none.
Text ReasonForUser(const std::string& reason);
// The message box of a document that could not be read: "提取失败", then the
// reason on a line of its own when there is one.
Text FailureBoxText(const std::string& reason);
// The line after the result text that names where the job's pictures went
// ("图片已保存到：DIR"); empty when none were saved.
Text FolderLine(const FinishedEvent& event);
// The line that names the file a download produced ("文件已保存为：FILE").
Text SavedFileLine(const FinishedEvent& event);

class JobPresenter : public JobEvents {
 public:
  // `window` must outlive the presenter.
  explicit JobPresenter(WindowModel& window);
  // Stops a job still under way and waits for its thread.
  ~JobPresenter() override;

  WindowModel& Window() { return window_; }
  Job& JobForTesting() { return job_; }

  // The click on 按钮1, by its caption: "提取" sets "停止" and starts a job
  // with the window's settings (after the previous job thread has ended);
  // "停止" disables the button, stops the job, enables it and sets "提取";
  // anything else nothing. On the window's thread.
  void ClickExtractButton();
  // The job's settings as the window's controls give them.
  JobSettings SettingsFromWindow() const;
  // Lets each busy page finish under "正在停止..." (handling the window's
  // pending events), then shows the idle window. Nothing when the job has
  // reported its end already.
  void StopJob();
  // Until the job thread has ended, handling pending events meanwhile.
  void WaitForJob();
  // The close handler's part before the program ends: asks the job to end,
  // without waiting.
  void EndForExit();

  // The page attempts every later job gets; the protocol's by default, shorter
  // only in tests.
  void SetPageFetchPolicy(const PageFetchPolicy& policy) { pageFetch_ = policy; }

  // JobEvents, on the job's threads.
  void Started() override;
  void Probed(const ProbedEvent& event) override;
  void Progress(const ProgressEvent& event) override;
  void TextChanged(const TextEvent& event) override;
  void DownloadProgress(const DownloadProgressEvent& event) override;
  void CouldNotRead(const std::string& reason, const std::function<bool()>& stillWanted) override;
  void Open(const Text& path) override;
  void Finished(const FinishedEvent& event) override;

 private:
  // The idle look: caption, full bar, labels hidden.
  void ShowIdle();
  // Until the next job the status label tells what ended the last one.
  void ShowOutcome(const Text& status);

  WindowModel& window_;
  PageFetchPolicy pageFetch_;
  // A plain-text download keeps the button disabled until it ends.
  std::atomic<bool> downloading_{false};
  Job job_{*this};
};

}  // namespace tessaly
