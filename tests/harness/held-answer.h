// Answers the simulator holds back until the test has seen what it waits for,
// so that a test never has to act before a server's timer runs out.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "content-data.h"
#include "doc-service.h"
#include "test-server.h"

namespace tessaly::testing {

// `heldOut` tells whether the 10 s ran out before `release` held.
struct HeldAnswer {
  std::function<bool()> release;
  std::atomic<bool> answered{false};
  std::atomic<bool> heldOut{false};
};

// Holds every answer on paths starting with `prefix` until `release` holds or
// 10 s pass, then sends `reply`. The route outlives the test: `release` should
// own what it reads.
inline std::shared_ptr<HeldAnswer> HoldAnswers(sim::TestServer& server, const std::string& prefix,
                                               std::function<bool()> release,
                                               sim::ScriptedReply reply) {
  const auto held = std::make_shared<HeldAnswer>();
  held->release = std::move(release);
  server.RoutePrefix(prefix, [held, reply](const sim::RecordedRequest&) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!held->release() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    held->heldOut = !held->release();
    held->answered = true;
    return reply;
  });
  return held;
}

// The answer to one page's content.
inline std::shared_ptr<HeldAnswer> HoldPageOf(sim::DocService& service,
                                              const sim::SimDocument& document, int page,
                                              std::function<bool()> release) {
  const sim::SimPage& content = document.pages[static_cast<std::size_t>(page - 1)];
  return HoldAnswers(
      service.Server(), "/sim/content/" + document.id + "/" + std::to_string(page) + ".json",
      std::move(release),
      sim::ScriptedReply::Ok(sim::PageContentJson(content, page), "application/json"));
}

// The answer to the document's first view page.
inline std::shared_ptr<HeldAnswer> HoldView(sim::DocService& service,
                                            const sim::SimDocument& document,
                                            std::function<bool()> release) {
  return HoldAnswers(
      service.Server(), "/view/" + document.id + ".html", std::move(release),
      sim::ScriptedReply::Ok(sim::DocService::ViewPage(document, 1), "text/html; charset=gbk"));
}

// A flag a route can read after the test that set it has ended.
inline std::shared_ptr<std::atomic<bool>> Flag() { return std::make_shared<std::atomic<bool>>(); }

}  // namespace tessaly::testing
