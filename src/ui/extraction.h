// The one way a front end reaches the core: start a job with its settings, ask
// it to stop, observe the window model, read the result. The front ends never
// read the job's state or the button's caption themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/probe-kind.h"
#include "job/job-state.h"
#include "model/window-model.h"
#include "support/text.h"

namespace tessaly {

struct ExtractionSettings {
  Text address;  // GBK, as typed
  int threads = 5;
  bool deleteBlankLines = true;
  bool trimLines = false;
  bool extractImages = false;
};

struct ExtractionResult {
  ProbeKind kind = ProbeKind::Failed;
  bool stopped = false;
  Text text;  // the result box, GBK
  Text docId;
  Text title;
  std::int32_t pageCount = 0;
  TextList pageAddresses;
  TextList imageAddresses;
  std::vector<std::int32_t> failedPages;  // ascending
  std::int32_t failedImages = 0;
  std::string failureReason;   // UTF-8: why the document could not be read
  Text downloadFailureReason;  // GBK, as the result box shows it
  Text imageFolder;            // paths, as written
  Text savedFile;
  std::vector<std::string> outputFailures;  // "path: reason", UTF-8
};

class Extraction {
 public:
  Extraction();
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;
  // Stops a job still under way and waits for its thread.
  ~Extraction();

  // The model a front end observes and installs its hooks on.
  WindowModel& Model() { return window_; }
  // For a window front end, whose handlers work on the whole context.
  JobContext& Context() { return context_; }

  // Fills the controls from the settings and presses 提取. False when a job
  // is running already.
  bool Start(const ExtractionSettings& settings);
  // As pressing 停止 while the job runs; nothing otherwise. Safe from any thread.
  void Stop();
  // Until the job thread has ended.
  void Wait();
  // What the last job left; meaningful after Wait.
  ExtractionResult Result();

 private:
  JobState state_;
  WindowModel window_;
  JobContext context_{state_, window_};
  std::atomic<bool> stopped_{false};
};

}  // namespace tessaly
