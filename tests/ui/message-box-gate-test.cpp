/*
 * Tests MessageBoxGate, through which a thread other than the window's asks for a box and blocks
 * until it is answered, declined or the gate is closed. FakeWindow plays the window's thread. The
 * gate's post callback only queues steps, RunSteps runs them when a test says so, and the show
 * callback records the text and keeps the answer for later. This lets each test decide exactly
 * when a box appears and when it is answered.
 */
#include "ui/message-box-gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// The window's side: steps queued for its thread, run when the test says so.
struct FakeWindow {
  std::mutex mutex;
  std::vector<std::function<void()>> steps;
  std::vector<Text> shown;
  std::vector<MessageBoxGate::Answer> answers;
  // The test's own thread is given as the window's thread, so calls made from it are neither
  // queued nor waited for.
  MessageBoxGate gate{std::this_thread::get_id(),
                      [this](std::function<void()> step) {
                        std::lock_guard lock(mutex);
                        steps.push_back(std::move(step));
                      },
                      [this](const Text& text, const Text&, MessageBoxGate::Answer answer) {
                        shown.push_back(text);
                        answers.push_back(std::move(answer));
                      }};

  std::size_t StepCount() {
    std::lock_guard lock(mutex);
    return steps.size();
  }
  // Steps are swapped out under the lock and run after it is released, so a step that posts again
  // cannot deadlock on the mutex.
  void RunSteps() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(mutex);
      now.swap(steps);
    }
    for (auto& step : now) step();
  }
  bool WaitForStep() {
    // Polls for up to about two seconds.
    for (int i = 0; i < 2000 && StepCount() == 0; ++i) std::this_thread::sleep_for(1ms);
    return StepCount() != 0;
  }
};

TEST(MessageBoxGate, TheJobWaitsUntilTheBoxIsAnswered) {
  FakeWindow window;
  const auto handler = window.gate.Handler();
  auto job = std::async(std::launch::async, [&] { handler("text", "title", [] { return true; }); });
  ASSERT_TRUE(window.WaitForStep());
  window.RunSteps();
  ASSERT_EQ(window.shown, std::vector<Text>{"text"});
  // No return within 50 ms shows the job is still blocked on the unanswered box.
  EXPECT_EQ(job.wait_for(50ms), std::future_status::timeout);
  window.answers.front()();
  EXPECT_EQ(job.wait_for(5s), std::future_status::ready);
}

TEST(MessageBoxGate, ABoxNoLongerWantedIsNotShownAndReleasesTheJob) {
  FakeWindow window;
  const auto handler = window.gate.Handler();
  auto job =
      std::async(std::launch::async, [&] { handler("text", "title", [] { return false; }); });
  ASSERT_TRUE(window.WaitForStep());
  window.RunSteps();
  EXPECT_TRUE(window.shown.empty());
  EXPECT_EQ(job.wait_for(5s), std::future_status::ready);
}

TEST(MessageBoxGate, TheWindowsOwnThreadNeverWaits) {
  FakeWindow window;
  window.gate.Handler()("text", "title", [] { return true; });
  EXPECT_EQ(window.StepCount(), 0u);
}

TEST(MessageBoxGate, TheWindowsEndReleasesEveryWaitAndLaterBoxes) {
  FakeWindow window;
  const auto handler = window.gate.Handler();
  auto job = std::async(std::launch::async, [&] { handler("text", "title", [] { return true; }); });
  ASSERT_TRUE(window.WaitForStep());
  window.gate.Close();
  EXPECT_EQ(job.wait_for(5s), std::future_status::ready);
  // An answer after the end changes nothing, and a later box is not waited for.
  window.RunSteps();
  window.answers.front()();
  auto later =
      std::async(std::launch::async, [&] { handler("later", "title", [] { return true; }); });
  EXPECT_EQ(later.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(window.StepCount(), 0u);
}

}  // namespace
}  // namespace tessaly
