/*
 * Turns one job's events into what the command shows and writes. DocumentListener is called from
 * the job's threads and guards its state with one mutex. It passes status and counter texts to the
 * ProgressPrinter only when they change, and it holds finished pages until every page before them
 * is done. It then hands their converted text to a StreamWriter, whose own thread drains a queue
 * to the output. After the job ends, Outcome and Rest give the result and the part of its text not
 * yet streamed.
 */
#include "cli-listener.h"

#include <cerrno>

#include "cli-messages.h"
#include "job/job-texts.h"
#include "model/job-presenter.h"
#include "model/window-texts.h"
#include "platform/console.h"
#include "platform/messages.h"
#include "support/text.h"

namespace tessaly::cli {

namespace {

// The job's statuses are Chinese, as the window shows them; outside a Chinese
// locale the command says the same in English.
StatusTexts LocalStatusFor(const ProgressEvent& event) {
  if (ChineseMessages()) return StatusFor(event);
  // In English, a Pages event at 40% with 4 of 10 done gives "Extracted: 40%" and "(page 4 of
  // 10)". The third field says whether the counter is to change.
  const std::string percent = std::to_string(event.percent) + "%";
  const std::string of = std::to_string(event.done) + " of " + std::to_string(event.total) + ")";
  switch (event.phase) {
    case JobPhase::Pages:
      return {"Extracted: " + percent, "(page " + of, true};
    case JobPhase::Joining:
      return {"Converting...", "", true};
    case JobPhase::Joined:
      return {"Converted", "", false};
    case JobPhase::Pictures:
      if (event.done == 0) return {"Saving images...", "", false};
      return {"Saving images..." + percent, "(image " + of, true};
    case JobPhase::Opening:
      return {"Opening...", "", false};
  }
  return {};
}

}  // namespace

// thread_ is the last member, so it starts only after the mutex, queue and flags that Run uses
// have been constructed.
StreamWriter::StreamWriter(std::FILE* out) : out_(out), thread_([this] { Run(); }) {}

StreamWriter::~StreamWriter() {
  {
    std::lock_guard lock(mutex_);
    // Run returns only once pending_ is also empty, so the destructor writes everything still
    // queued before it returns.
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void StreamWriter::Write(std::string bytes) {
  if (bytes.empty()) return;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(bytes));
  }
  changed_.notify_all();
}

void StreamWriter::Flush() {
  std::unique_lock lock(mutex_);
  // busy_ covers the text that Run has taken off the queue but not yet finished writing.
  changed_.wait(lock, [&] { return pending_.empty() && !busy_; });
}

int StreamWriter::Error() {
  std::lock_guard lock(mutex_);
  return error_;
}

void StreamWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return ending_ || !pending_.empty(); });
    if (pending_.empty()) return;
    std::string bytes = std::move(pending_.front());
    pending_.pop_front();
    busy_ = true;
    // The write runs unlocked, so a slow reader does not hold up callers of Write and Error.
    lock.unlock();
    const bool written = WriteStreamText(out_, bytes);
    // A failed write that leaves errno at 0 still records EIO, and only the first error is kept.
    const int error = written ? 0 : (errno != 0 ? errno : EIO);
    lock.lock();
    if (error != 0 && error_ == 0) error_ = error;
    busy_ = false;
    changed_.notify_all();
  }
}

DocumentListener::DocumentListener(ProgressPrinter& progress, StreamWriter* stream, Convert convert,
                                   std::function<void(const Text&, const Text&)> showBox,
                                   std::function<void(const Text&)> open, bool opens)
    : progress_(progress),
      stream_(stream),
      convert_(std::move(convert)),
      showBox_(std::move(showBox)),
      open_(std::move(open)),
      opens_(opens) {}

void DocumentListener::SetStatus(const Text& status) {
  if (status == status_) return;
  status_ = status;
  progress_.SetStatus(status);
}

void DocumentListener::SetCounter(const Text& counter) {
  if (counter == counter_) return;
  counter_ = counter;
  progress_.SetCounter(counter);
}

void DocumentListener::Started() {
  std::lock_guard lock(mutex_);
  SetStatus(ChineseMessages() ? Text(texts::kExtracting) : Text("Extracting..."));
  SetCounter("");
}

void DocumentListener::PageDone(const PageDoneEvent& event) {
  if (!stream_) return;
  std::lock_guard lock(mutex_);
  // Example: if pages 2 and 3 finish first, they wait here while nextPage_ stays 1. Page 1 then
  // releases all three in order, and nextPage_ becomes 4. streamed_ keeps the unconverted text for
  // Rest.
  waiting_[event.number] = event.text;
  std::string ready;
  for (auto it = waiting_.find(nextPage_); it != waiting_.end(); it = waiting_.find(nextPage_)) {
    streamed_ += it->second;
    ready += convert_(it->second);
    waiting_.erase(it);
    ++nextPage_;
  }
  // The text is queued while the lock is still held, so the texts of two pages cannot reach the
  // queue out of order. A page held back leaves ready empty, and Write ignores empty text.
  stream_->Write(std::move(ready));
}

void DocumentListener::Progress(const ProgressEvent& event) {
  std::lock_guard lock(mutex_);
  // Nothing is opened, so nothing is said to be.
  if (event.phase == JobPhase::Opening && !opens_) return;
  const StatusTexts shown = LocalStatusFor(event);
  // The window's order: the counter is cleared before the joining status.
  if (event.phase == JobPhase::Joining) {
    SetCounter(shown.counter);
    SetStatus(shown.status);
    return;
  }
  const bool statusChanged = shown.status != status_;
  // Only the fields that changed are passed to Update, and the others are passed as null. A
  // counter that the event does not mark as changed is never compared.
  const bool counterChanged = shown.counterChanged && shown.counter != counter_;
  if (statusChanged) status_ = shown.status;
  if (counterChanged) counter_ = shown.counter;
  if (statusChanged || counterChanged)
    progress_.Update(statusChanged ? &status_ : nullptr, counterChanged ? &counter_ : nullptr);
}

void DocumentListener::DownloadProgress(const DownloadProgressEvent& event) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // The first report is the baseline: 1000000 more bytes after 2 seconds gives 500000 bytes a
  // second. Under half a second, the speed passed on is -1.
  if (downloadFirstBytes_ < 0) {
    downloadStart_ = now;
    downloadFirstBytes_ = event.bytes;
  }
  // The speed over the whole download so far, once there is enough of it.
  const double seconds = std::chrono::duration<double>(now - downloadStart_).count();
  const double speed =
      seconds >= 0.5 ? static_cast<double>(event.bytes - downloadFirstBytes_) / seconds : -1;
  progress_.SetDetail(DownloadDetail(event.bytes, event.total, speed));
  SetStatus(ChineseMessages() ? DownloadStatusFor(event)
                              : "Downloaded " + std::to_string(event.percent) + "%");
}

void DocumentListener::CouldNotRead(const std::string&, const std::function<bool()>& stillWanted) {
  if (!stillWanted()) return;
  if (ChineseMessages())
    showBox_(Text(texts::kFailed), Text(texts::kNoticeTitle));
  else
    showBox_("the document could not be extracted", "Notice:");
}

void DocumentListener::Open(const Text& path) { open_(path); }

void DocumentListener::FolderRefused(const FolderRefusedEvent& event) {
  progress_.Message(Fill(_("not using {1}: {2}"), {event.path, event.reason}));
}

void DocumentListener::Finished(const FinishedEvent& event) {
  std::lock_guard lock(mutex_);
  outcome_ = event;
}

Text DocumentListener::Rest() const {
  // Example: streamed "AB" and text "ABCD" give "CD". A text that does not start with what was
  // streamed gives nothing, so no page is written twice.
  const Text& text = outcome_.text;
  // The job's text begins with the pages in order, so what was streamed is
  // its beginning; a stopped job's text may be shorter still.
  if (text.size() <= streamed_.size()) return {};
  if (text.compare(0, streamed_.size(), streamed_) != 0) return {};
  return text.substr(streamed_.size());
}

}  // namespace tessaly::cli
