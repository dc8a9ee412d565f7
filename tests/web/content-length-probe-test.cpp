// Size probes one after another keep their connection when the answer's body
// is short enough to read, and give it up when it is not.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "web-test-server.h"
#include "web/remote-content-length.h"

namespace tessaly {
namespace {

using sim::RecordedRequest;
using sim::ScriptedReply;
using testing::WebTest;

class ContentLengthProbeTest : public WebTest {
 protected:
  // Gathers the connection id of each recorded request; the size of the set is the number of
  // distinct connections the probes used.
  std::set<std::size_t> Connections() {
    std::set<std::size_t> connections;
    for (const auto& request : server().Requests()) connections.insert(request.connection);
    return connections;
  }
};

TEST_F(ContentLengthProbeTest, ShortAnswersKeepTheConnection) {
  server().RoutePrefix("/short/", [](const RecordedRequest&) {
    return ScriptedReply::Ok(std::string(1200, 'p'), "image/png");
  });
  // One probe object serves every call, so a connection it keeps can carry the next probe.
  ContentLengthProbe probe;
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(probe.Probe(server().HttpsBase() + "/short/" + std::to_string(i)), 1200) << i;
  EXPECT_EQ(server().RequestCount(), 5u);
  EXPECT_EQ(Connections().size(), 1u);
}

TEST_F(ContentLengthProbeTest, LongAnswersAreNotReadAndCostTheirConnection) {
  // One byte past kShortProbeBodyBytes, the smallest body size the probe leaves unread.
  const long long size = kShortProbeBodyBytes + 1;
  server().RoutePrefix("/long/", [size](const RecordedRequest&) {
    return ScriptedReply::Ok(std::string(static_cast<std::size_t>(size), 'p'), "image/png");
  });
  ContentLengthProbe probe;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(probe.Probe(server().HttpsBase() + "/long/" + std::to_string(i)), size) << i;
  EXPECT_EQ(server().RequestCount(), 3u);
  EXPECT_EQ(Connections().size(), 3u);
}

TEST_F(ContentLengthProbeTest, AShortBodyThatStallsGivesTheSizeAndANewConnection) {
  // The server sends 100 of the 800 body bytes and then stalls; the size still comes from the
  // answer, and the stalled connection is not reused.
  server().RoutePrefix("/stalls/", [](const RecordedRequest&) {
    ScriptedReply reply = ScriptedReply::Ok(std::string(800, 'p'), "image/png");
    reply.kind = ScriptedReply::Kind::kStallAfterHeaders;
    reply.stallAfterBytes = 100;
    return reply;
  });
  ContentLengthProbe probe;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(probe.Probe(server().HttpsBase() + "/stalls/1"), 800);
  EXPECT_EQ(probe.Probe(server().HttpsBase() + "/stalls/2"), 800);
  // Both probes finish within 5 s, so the probe does not wait out the stall.
  EXPECT_LT(testing::SecondsSince(start), 5.0);
  EXPECT_EQ(Connections().size(), 2u);
}

}  // namespace
}  // namespace tessaly
