// What the command makes of one job's events: the progress line, the message
// box's text, the opener, the page texts streamed to standard output in page
// order as soon as the pages before them are done, and the job's end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "cli-progress.h"
#include "job/job-events.h"

namespace tessaly::cli {

// Writes what it is given to `out` on a thread of its own, so a slow reader of
// the pipe holds back no page worker.
class StreamWriter {
 public:
  explicit StreamWriter(std::FILE* out);
  ~StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  void Write(std::string bytes);
  // Until everything given has been written and flushed.
  void Flush();
  // The first write error (an errno value); 0 while none.
  int Error();

 private:
  void Run();

  std::FILE* out_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> pending_;
  bool busy_ = false;
  bool ending_ = false;
  int error_ = 0;
  std::thread thread_;
};

class DocumentListener : public JobEvents {
 public:
  using Convert = std::function<std::string(const Text& gbk)>;
  // `stream`: the page texts go there as they become contiguous (none when
  // the text is not written to standard output). `showBox` tells the user the
  // document could not be read; `open` opens a folder or file. Without
  // `opens` the job's "opening" status is not shown either.
  DocumentListener(ProgressPrinter& progress, StreamWriter* stream, Convert convert,
                   std::function<void(const Text& text, const Text& title)> showBox,
                   std::function<void(const Text& path)> open, bool opens);

  void Started() override;
  void PageDone(const PageDoneEvent& event) override;
  void Progress(const ProgressEvent& event) override;
  void DownloadProgress(const DownloadProgressEvent& event) override;
  void CouldNotRead(const std::string& reason, const std::function<bool()>& stillWanted) override;
  void Open(const Text& path) override;
  void FolderRefused(const FolderRefusedEvent& event) override;
  void Finished(const FinishedEvent& event) override;

  // After the job thread has ended.
  const FinishedEvent& Outcome() const { return outcome_; }
  // The result text not streamed yet (GBK): all of it when nothing was, the
  // part after the pages already written otherwise.
  Text Rest() const;

 private:
  void SetStatus(const Text& status);
  void SetCounter(const Text& counter);

  ProgressPrinter& progress_;
  StreamWriter* stream_;
  Convert convert_;
  std::function<void(const Text&, const Text&)> showBox_;
  std::function<void(const Text&)> open_;
  bool opens_;

  std::mutex mutex_;
  Text status_, counter_;                 // as last passed on
  std::map<std::int32_t, Text> waiting_;  // pages done ahead of a gap
  std::int32_t nextPage_ = 1;
  Text streamed_;  // GBK, in page order
  // The download's first report, for its speed.
  std::chrono::steady_clock::time_point downloadStart_;
  std::int64_t downloadFirstBytes_ = -1;
  FinishedEvent outcome_;
};

}  // namespace tessaly::cli
