/*
 * Checks RemoteContentLength against the scripted test server. Each size case answers with headers
 * only and then stalls, so the function has to take the size from Content-Length without reading a
 * body, and it has to return within two seconds. The other tests cover a redirect to HTTPS,
 * certificate checking, and a proxy taken from the http_proxy environment variable.
 */
#include "web/remote-content-length.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "web-test-server.h"

namespace tessaly {
namespace {

using sim::RecordedRequest;
using sim::ScriptedReply;
using testing::WebTest;

class RemoteContentLengthTest : public WebTest {};

TEST_F(RemoteContentLengthTest, AnnouncedSizes) {
  struct Case {
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::int64_t expected;
  };
  // A missing header and a negative value both expect 0. The value 5000000000 is beyond 32-bit
  // range, so the result must carry a 64-bit size.
  const std::vector<Case> cases = {
      {"/small", {{"Content-Length", "999"}}, 999},
      {"/big", {{"Content-Length", "5000000000"}}, 5000000000LL},
      {"/none", {}, 0},
      {"/negative", {{"Content-Length", "-5"}}, 0},
  };
  for (const Case& c : cases) {
    // The case is captured by value because the route handler outlives this loop iteration.
    server().Route(c.path, [c](const RecordedRequest&) {
      ScriptedReply reply;
      reply.headers = c.headers;
      // With the automatic length turned off, the only length header is the one the case supplies,
      // and "/none" sends no length header at all.
      reply.addContentLength = false;
      // The body is never sent: a reader waiting for it would hang.
      reply.kind = ScriptedReply::Kind::kStallAfterHeaders;
      return reply;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RemoteContentLength(base() + c.path), c.expected) << c.path;
    // Finishing under two seconds shows the function never waited for the stalled body.
    EXPECT_LT(testing::SecondsSince(start), 2.0);
  }
  const auto requests = server().Requests();
  // One recorded request per case means no retries and no extra probes.
  ASSERT_EQ(requests.size(), cases.size());
  EXPECT_EQ(requests[0].requestLine, "GET /small HTTP/1.1");
  // Host is the only header expected, so the size request adds no User-Agent or other header.
  EXPECT_EQ(requests[0].headerLines,
            (std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(server().HttpPort())}));
}

TEST_F(RemoteContentLengthTest, FollowsRedirectsAndVerifiesHttps) {
  server().Route("/pic", [](const RecordedRequest&) {
    return ScriptedReply::Redirect(302, "https://static.baidu.com/real.png");
  });
  server().Route("/real.png", [](const RecordedRequest&) {
    return ScriptedReply::Ok(std::string(4096, 'p'), "image/png");
  });
  // Getting 4096 means the 302 to the HTTPS address was followed and that transfer succeeded.
  EXPECT_EQ(RemoteContentLength("http://static.baidu.com/pic"), 4096);
  testing::UseServerSettings(false);
  // Once the server settings are switched off, the same HTTPS address must give 0, so a failed
  // fetch maps to 0 rather than to an error value.
  EXPECT_EQ(RemoteContentLength("https://static.baidu.com/real.png"), 0);
}

TEST_F(RemoteContentLengthTest, HonoursTheProxyEnvironment) {
  sim::TestServer proxy(sim::TestServer::Options{true, false});
  ASSERT_TRUE(proxy.Start());
  proxy.SetFallback(
      [](const RecordedRequest&) { return ScriptedReply::Ok(std::string(1234, 'x')); });
  ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.HttpPort())).c_str(), 1);
  // The proxy variable takes effect only after this reload. The second reload after unsetenv keeps
  // the proxy out of later tests.
  ReloadWebSettingsForTesting();
  EXPECT_EQ(RemoteContentLength("http://pictures.example/p.png"), 1234);
  ::unsetenv("http_proxy");
  ReloadWebSettingsForTesting();
  ASSERT_EQ(proxy.RequestCount(), 1u);
  // The proxy saw the full address in the request line, as a forwarding proxy expects.
  EXPECT_EQ(proxy.Requests().front().requestLine, "GET http://pictures.example/p.png HTTP/1.1");
}

}  // namespace
}  // namespace tessaly
