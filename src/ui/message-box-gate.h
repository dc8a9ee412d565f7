// The job thread's wait for a window's message box, shared by the windows: the
// box is shown on the window's thread behind the job's earlier changes, and the
// job goes on once it is answered, or at once when the window ends first.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "model/window-model.h"

namespace tessaly {

class MessageBoxGate {
 public:
  using Answer = std::function<void()>;
  // Shows the box on the window's thread; `answer` is called once it is answered.
  using ShowBox = std::function<void(const Text& text, const Text& title, Answer answer)>;
  // Runs a step on the window's thread after every change queued before it.
  using PostStep = std::function<void(std::function<void()> step)>;

  MessageBoxGate(std::thread::id windowThread, PostStep post, ShowBox show);

  // For WindowModel::SetMessageBoxHandler. Only a thread other than the
  // window's waits; a box whose moment has passed (not still wanted when its
  // turn comes) is not shown. Stays usable after the window is gone.
  WindowModel::MessageBoxHandler Handler() const;
  // The window's end: every wait ends, and no later box is shown or waited for.
  void Close() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tessaly
