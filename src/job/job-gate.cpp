#include "job/job-gate.h"

#include <cstring>

#include "job/job-texts.h"
#include "platform/codepage.h"

namespace tessaly {

bool RequestJobStop(JobState& state) {
  CancelTokenPtr token;
  {
    std::lock_guard lock(state.effectMutex);
    if (state.finished || JobStopped(state)) return false;
    state.stopRequested.store(true, std::memory_order_release);
    token = state.jobCancel;
  }
  if (token) token->Cancel();
  return true;
}

void NoteOutputFailure(JobState& state, WindowModel& window, const Text& path, int error) {
  const std::string reason = error != 0 ? std::strerror(error) : "unknown error";
  {
    std::lock_guard lock(state.resultMutex);
    state.result.outputFailures.push_back(path + ": " + reason);
  }
  window.AppendText(Control::编辑框1, "\r\n" + Text(texts::kCannotSave) + PathForDisplay(path) +
                                          Text(texts::kReasonOpen) + Utf8ToGbk(reason) +
                                          Text(texts::kReasonClose));
}

void ResetJobRun(JobState& state) {
  std::lock_guard lock(state.effectMutex);
  state.stopRequested.store(false, std::memory_order_release);
  state.finished = false;
  state.jobCancel = MakeCancelToken();
  std::lock_guard resultLock(state.resultMutex);
  state.result = JobResult{};
}

}  // namespace tessaly
