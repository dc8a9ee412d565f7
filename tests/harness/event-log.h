// A job listener for tests: every event in the order it came, from any thread.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "job/job-events.h"

namespace tessaly::testing {

// An empty marker recorded for Started, because the variant needs a type of its own for each event
// that carries no data.
struct StartedEntry {};
// Only the reason is kept: the callback passed to CouldNotRead is dropped, so the log never calls
// it.
struct CouldNotReadEntry {
  std::string reason;
};
struct OpenEntry {
  Text path;
};
using EventEntry = std::variant<StartedEntry, ProbedEvent, PageDoneEvent, ProgressEvent, TextEvent,
                                PictureSavedEvent, DownloadProgressEvent, OutputFailedEvent,
                                FolderRefusedEvent, CouldNotReadEntry, OpenEntry, FinishedEvent>;

// Every override funnels into Add, so events from different job threads land in the single order
// in which they took the mutex.
class EventLog : public JobEvents {
 public:
  void Started() override { Add(StartedEntry{}); }
  void Probed(const ProbedEvent& e) override { Add(e); }
  void PageDone(const PageDoneEvent& e) override { Add(e); }
  void Progress(const ProgressEvent& e) override { Add(e); }
  void TextChanged(const TextEvent& e) override { Add(e); }
  void PictureSaved(const PictureSavedEvent& e) override { Add(e); }
  void DownloadProgress(const DownloadProgressEvent& e) override { Add(e); }
  void OutputFailed(const OutputFailedEvent& e) override { Add(e); }
  void FolderRefused(const FolderRefusedEvent& e) override { Add(e); }
  void CouldNotRead(const std::string& reason, const std::function<bool()>&) override {
    Add(CouldNotReadEntry{reason});
  }
  void Open(const Text& path) override { Add(OpenEntry{path}); }
  void Finished(const FinishedEvent& e) override { Add(e); }

  // Returns a copy made under the lock, so a test can walk it while job threads keep appending.
  std::vector<EventEntry> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::size_t Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  // The events of one kind, in order.
  template <typename Event>
  std::vector<Event> Of() const {
    std::vector<Event> found;
    for (const EventEntry& entry : Entries())
      if (const auto* event = std::get_if<Event>(&entry)) found.push_back(*event);
    return found;
  }

 private:
  void Add(EventEntry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }

  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<EventEntry> entries_;
};

}  // namespace tessaly::testing
