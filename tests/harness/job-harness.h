// One program's worth of window model and presenter for a test, with every
// change, message box and opened path recorded in order.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "content-data.h"
#include "doc-service.h"
#include "held-answer.h"
#include "job/job-state.h"
#include "job/job-texts.h"
#include "model/job-presenter.h"
#include "model/window-model.h"
#include "model/window-texts.h"
#include "platform/codepage.h"
#include "shared-service.h"
#include "support/file-system.h"
#include "web/web-settings.h"

namespace tessaly::testing {

// Converts a UTF-8 literal into the GBK-encoded Text that the window model and job compare
// against.
inline Text Gbk(const char* utf8) { return Utf8ToGbk(utf8); }

// A folder of its own per test, removed afterwards.
class ScratchFolder {
 public:
  // The folder name carries the given name and the process id, so test programs running at once do
  // not share a folder. remove_all first clears anything a run left behind when it ended before
  // its destructor ran.
  explicit ScratchFolder(const std::string& name) {
    path_ = std::filesystem::temp_directory_path() /
            ("tessaly-job-test-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  // Names are relative to the folder root even when `under` is given, and they are sorted so
  // comparisons do not depend on directory order. Because the error_code form is used, a missing
  // folder yields an empty list instead of throwing.
  std::vector<std::string> Entries(const std::filesystem::path& under = {}) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_ / under, error)) {
      names.push_back(std::filesystem::relative(entry.path(), path_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

// Which fields are filled depends on kind: a Change entry uses change, a MessageBox entry uses
// text and title, and an Open entry puts the path in text.
struct Recorded {
  enum class Kind { Change, MessageBox, Open, PendingEvents } kind;
  ControlChange change;
  Text text, title;
};

class JobHarness {
 public:
  // Members are built in declaration order (window, presenter, state), so presenter already exists
  // when state binds to its job's record. Calling Service() starts the shared document service if
  // it is not yet running.
  JobHarness() : state(presenter.JobForTesting().StateForTesting()) {
    Service().ExportEnvironment();
    ReloadWebSettingsForTesting();
    window.FillThreadCountBox();
    // All three hooks append under the same mutex the readers take, so entries from the job thread
    // and the test thread form one ordered log.
    window.AddObserver([this](const ControlChange& change) {
      std::lock_guard lock(mutex_);
      log_.push_back({Recorded::Kind::Change, change, {}, {}});
    });
    window.SetMessageBoxHandler(
        [this](const Text& text, const Text& title, const WindowModel::StillWanted& stillWanted) {
          // A message box whose stillWanted already returns false when it arrives is not recorded.
          if (!stillWanted()) return;
          std::lock_guard lock(mutex_);
          log_.push_back({Recorded::Kind::MessageBox, {}, text, title});
        });
    window.SetOpenHook([this](const Text& path) {
      std::lock_guard lock(mutex_);
      log_.push_back({Recorded::Kind::Open, {}, path, {}});
    });
  }

  // threads is counted from 1, while the combo box index counts from 0. For example, 3 threads
  // selects index 2. 选择框1 is checked when blank lines are not to be kept.
  void Configure(const std::string& address, int threads, bool keepBlankLines = false,
                 bool trim = false, bool images = false) {
    window.SetText(Control::编辑框2, address);
    window.SetSelectedIndex(Control::组合框1, threads - 1);
    window.SetChecked(Control::选择框1, !keepBlankLines);
    window.SetChecked(Control::选择框2, trim);
    window.SetChecked(Control::选择框3, images);
  }

  // Starts the job as the Extract button does and waits until its thread ends.
  void Run() {
    // Blocks until the job thread ends, so anything a test needs to do while the job runs must
    // call Run from another thread.
    presenter.ClickExtractButton();
    presenter.WaitForJob();
  }

  std::vector<Recorded> Log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::size_t LogSize() const {
    std::lock_guard lock(mutex_);
    return log_.size();
  }

  // Captions of one control in the order they were set.
  std::vector<Text> TextsOf(Control control) const {
    std::vector<Text> texts;
    for (const auto& entry : Log()) {
      if (entry.kind == Recorded::Kind::Change && entry.change.control == control &&
          entry.change.property == Property::Text) {
        texts.push_back(entry.change.text);
      }
    }
    return texts;
  }

  // The paths handed to the open hook, in the order they were opened.
  std::vector<Text> Opened() const {
    std::vector<Text> paths;
    for (const auto& entry : Log()) {
      if (entry.kind == Recorded::Kind::Open) paths.push_back(entry.text);
    }
    return paths;
  }

  WindowModel window;
  JobPresenter presenter{window};
  // The job's own record, for what the events do not tell.
  JobState& state;

 private:
  mutable std::mutex mutex_;
  std::vector<Recorded> log_;
};

// Polls `condition` every 5 ms for at most `timeout`.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  // With a zero timeout the loop never runs and only the final check counts.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Checks once more after the deadline, so a condition that became true during the last sleep is
  // still reported.
  return condition();
}

inline std::size_t RequestsWithPathPrefix(const std::string& prefix) {
  std::size_t count = 0;
  // rfind(prefix, 0) == 0 tests whether the path starts with the prefix, and the bool adds 0 or 1.
  // The count covers every request the shared service has recorded since its last ClearRequests,
  // so earlier tests' requests are included.
  for (const auto& request : Service().Requests()) count += request.Path().rfind(prefix, 0) == 0;
  return count;
}

// Holds the answer to one page's content until `release` says so or 10 s pass.
inline std::shared_ptr<HeldAnswer> HoldPage(const sim::SimDocument& document, int page,
                                            std::function<bool()> release) {
  // Uses the program's shared service.
  return HoldPageOf(Service(), document, page, std::move(release));
}

}  // namespace tessaly::testing
