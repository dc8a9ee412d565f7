/*
 * Each request from a job thread adds a promise to the shared list, and the thread waits on its
 * future after releasing the mutex. The show step is posted to the window's thread, and either its
 * answer or Close fulfils the promise. The handler, the posted step and the answer each hold the
 * State, so it outlives the gate.
 */
#include "ui/message-box-gate.h"

#include <future>
#include <list>
#include <mutex>
#include <utility>

namespace tessaly {

struct MessageBoxGate::State {
  std::mutex mutex;
  bool open = true;
  std::thread::id windowThread;
  PostStep post;
  ShowBox show;
  // A list keeps each entry's iterator valid while other entries are erased.
  std::list<std::promise<void>> waiting;
};

MessageBoxGate::MessageBoxGate(std::thread::id windowThread, PostStep post, ShowBox show)
    : state_(std::make_shared<State>()) {
  state_->windowThread = windowThread;
  state_->post = std::move(post);
  state_->show = std::move(show);
}

WindowModel::MessageBoxHandler MessageBoxGate::Handler() const {
  return [state = state_](const Text& text, const Text& title,
                          const WindowModel::StillWanted& stillWanted) {
    std::future<void> answered;
    {
      std::lock_guard lock(state->mutex);
      // On the window's thread, waiting would block the very thread that must show the box, so the
      // call returns at once.
      if (!state->open || std::this_thread::get_id() == state->windowThread) return;
      auto waiting = state->waiting.emplace(state->waiting.end());
      answered = waiting->get_future();
      Answer answer = [state, waiting] {
        std::lock_guard lock(state->mutex);
        if (!state->open) return;  // the window's end has answered it
        waiting->set_value();
        state->waiting.erase(waiting);
      };
      state->post([state, answer, text, title, stillWanted] {
        // A stop handled on the window's thread before the box came up cancels it.
        if (stillWanted && !stillWanted()) {
          answer();
          return;
        }
        state->show(text, title, answer);
      });
    }
    answered.wait();
  };
}

void MessageBoxGate::Close() const {
  std::lock_guard lock(state_->mutex);
  state_->open = false;
  for (auto& waiting : state_->waiting) waiting.set_value();
  state_->waiting.clear();
}

}  // namespace tessaly
