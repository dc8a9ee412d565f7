/*
 * Exercises HttpRequestObject, which is driven by Open, then SetRequestHeader and Option calls,
 * then Send, then reads of the status, body and headers. Headers set after Open follow Host and a
 * fixed User-Agent in the order they were set, and a new Open drops them. When the tests pass true
 * as Open's third argument, they call WaitForResponse after Send. Without it, they read Status
 * right after Send returns. Other tests cover refused headers and options, stall and time-out
 * limits, refused connections, certificate checks, and the choice between direct and proxied
 * transfers.
 */
#include "web/request-object.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "web-test-server.h"

namespace tessaly {
namespace {

using sim::RecordedRequest;
using sim::ScriptedReply;
using testing::SecondsSince;
using testing::WebTest;

class RequestObjectTest : public WebTest {};

TEST_F(RequestObjectTest, WithoutCallerHeadersOnlyHostAndItsAgentAreSent) {
  server().Route("/bare", [](const RecordedRequest&) { return ScriptedReply::Ok("bare"); });
  HttpRequestObject object;
  ASSERT_TRUE(object.Open("GET", base() + "/bare", false));
  object.Send();
  EXPECT_TRUE(object.WaitForResponse(5));
  EXPECT_EQ(object.ResponseBody(), "bare");
  const RecordedRequest request = OnlyRequest();
  // The User-Agent joins TESSALY_VERSION by literal concatenation, so its text is fixed when the
  // code is compiled.
  const std::vector<std::string> expected = {
      "Host: 127.0.0.1:" + std::to_string(server().HttpPort()),
      "User-Agent: Mozilla/4.0 (compatible; Tessaly/" TESSALY_VERSION ")"};
  EXPECT_EQ(request.headerLines, expected);
}

TEST_F(RequestObjectTest, HeadersSetInOrderAndRangeProbe) {
  server().Route("/file.txt", [](const RecordedRequest& r) {
    ScriptedReply reply;
    // Only the exact value "bytes=0-1" yields 206 with two bytes. Any other request gets the whole
    // 11-byte "hello world".
    if (r.Header("Range") == "bytes=0-1") {
      reply.status = 206;
      reply.body = "he";
      reply.headers = {{"Content-Range", "bytes 0-1/11"}};
    } else {
      reply.body = "hello world";
      reply.headers = {{"Content-Disposition", "attachment; filename=\"a b.txt\""}};
    }
    return reply;
  });
  HttpRequestObject object;
  // No third argument is passed, and Status is read right after Send, so this Send finishes before
  // it returns.
  ASSERT_TRUE(object.Open("HEAD", base() + "/file.txt"));
  EXPECT_TRUE(object.SetRequestHeader("Range", "bytes=0-1"));
  EXPECT_TRUE(object.SetRequestHeader("Accept", "*/*"));
  object.Send();
  EXPECT_EQ(object.Status(), 206);
  // A HEAD answer has an empty body even though the route supplies "he".
  EXPECT_EQ(object.ResponseBody(), "");
  const RecordedRequest probe = OnlyRequest();
  EXPECT_EQ(probe.requestLine, "HEAD /file.txt HTTP/1.1");
  // The first line (Host) is skipped, so the check is that caller headers come after User-Agent in
  // the order they were set.
  EXPECT_EQ(
      std::vector<std::string>(probe.headerLines.begin() + 1, probe.headerLines.end()),
      (std::vector<std::string>{"User-Agent: Mozilla/4.0 (compatible; Tessaly/" TESSALY_VERSION ")",
                                "Range: bytes=0-1", "Accept: */*"}));

  // Open drops the previous request's headers.
  server().ClearRequests();
  ASSERT_TRUE(object.Open("HEAD", base() + "/file.txt", true));
  object.Send();
  ASSERT_TRUE(object.WaitForResponse(5));
  EXPECT_EQ(object.Status(), 200);
  // Lookup ignores case: "content-length" finds the 11 the server sent for "hello world", and an
  // absent header reads as an empty string.
  EXPECT_EQ(object.GetResponseHeader("content-length"), "11");
  EXPECT_EQ(object.GetResponseHeader("Content-Disposition"), "attachment; filename=\"a b.txt\"");
  EXPECT_EQ(object.GetResponseHeader("X-Missing"), "");
  // Each header line ends in CRLF and the block ends with an empty line. Content-Disposition comes
  // before Content-Length in this reply.
  EXPECT_EQ(object.GetAllResponseHeaders(),
            "Content-Disposition: attachment; filename=\"a b.txt\"\r\nContent-Length: 11\r\n\r\n");
  EXPECT_FALSE(OnlyRequest().HasHeader("Range"));
}

TEST_F(RequestObjectTest, RefusedHeadersAndOptions) {
  HttpRequestObject object;
  // Setting a header before Open is refused.
  EXPECT_FALSE(object.SetRequestHeader("X", "before open"));
  ASSERT_TRUE(object.Open("GET", base() + "/x"));
  EXPECT_FALSE(object.SetRequestHeader("", "v"));
  EXPECT_FALSE(object.SetRequestHeader("Bad Name", "v"));
  // A value holding CRLF is refused, so a caller cannot smuggle a second header line in. The last
  // check of this test confirms nothing named Injected was sent.
  EXPECT_FALSE(object.SetRequestHeader("X", "a\r\nInjected: 1"));
  // An empty value is accepted and is sent as "X-Empty:" with no trailing space.
  EXPECT_TRUE(object.SetRequestHeader("X-Empty", ""));
  // Unknown option number 99 is refused. kOptionEnableRedirects set to 0 is accepted.
  EXPECT_FALSE(object.Option(99, 1));
  EXPECT_TRUE(object.Option(kOptionEnableRedirects, 0));
  server().SetFallback([](const RecordedRequest&) { return ScriptedReply::Ok("x"); });
  object.Send();
  const RecordedRequest request = OnlyRequest();
  EXPECT_EQ(request.headerLines.back(), "X-Empty:");
  EXPECT_FALSE(request.HasHeader("Injected"));
}

TEST_F(RequestObjectTest, WaitForResponseOnAStalledServerGivesUpAfterItsTime) {
  server().Route("/stall", [](const RecordedRequest&) { return ScriptedReply::Stall(); });
  HttpRequestObject object;
  ASSERT_TRUE(object.Open("GET", base() + "/stall", true));
  object.Send();
  const auto start = std::chrono::steady_clock::now();
  // The wait must give up after its own one second: at least 0.95 s with a little tolerance, and
  // under 6 s, far short of the transfer's own stall limit.
  EXPECT_FALSE(object.WaitForResponse(1));
  const double seconds = SecondsSince(start);
  EXPECT_GE(seconds, 0.95);
  // The transfer's own stall time-out is 30 s.
  EXPECT_LT(seconds, 6.0);
  EXPECT_EQ(object.ResponseBody(), "");
  EXPECT_EQ(object.Status(), 0);
  // The server did receive the request, so the false result comes from the stall and not from a
  // failed connection.
  EXPECT_TRUE(server().WaitForRequests(1, std::chrono::milliseconds(5000)));
}

TEST_F(RequestObjectTest, HeadersWithoutTheWholeBodyAreNotAResponse) {
  server().Route("/half", [](const RecordedRequest&) {
    ScriptedReply reply = ScriptedReply::Ok(std::string(1000, 'b'));
    reply.kind = ScriptedReply::Kind::kStallAfterHeaders;
    // The reply sends the headers and the first 10 of 1000 body bytes, then stalls.
    reply.stallAfterBytes = 10;
    return reply;
  });
  HttpRequestObject object;
  ASSERT_TRUE(object.Open("GET", base() + "/half", true));
  object.Send();
  EXPECT_FALSE(object.WaitForResponse(0.5));
  EXPECT_EQ(object.ResponseBody(), "");
  // The status from the headers is already visible, while the body stays empty until all of it has
  // arrived.
  EXPECT_EQ(object.Status(), 200);
  // A second attempt on a reopened object succeeds against a good route.
  server().Route("/good", [](const RecordedRequest&) { return ScriptedReply::Ok("good"); });
  // Reopening the same object starts fresh, and the stalled earlier transfer does not spoil the
  // new one.
  ASSERT_TRUE(object.Open("GET", base() + "/good", true));
  object.Send();
  EXPECT_TRUE(object.WaitForResponse(5));
  EXPECT_EQ(object.ResponseBody(), "good");
}

TEST_F(RequestObjectTest, SetTimeoutsBoundASynchronousSend) {
  server().Route("/stall", [](const RecordedRequest&) { return ScriptedReply::Stall(); });
  HttpRequestObject object;
  // With each value set to 1000, a Send on the stalling route ends after about one second. The 0.9
  // to 4 s window allows for scheduling.
  object.SetTimeouts(1000, 1000, 1000, 1000);
  ASSERT_TRUE(object.Open("GET", base() + "/stall"));
  const auto start = std::chrono::steady_clock::now();
  object.Send();
  const double seconds = SecondsSince(start);
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 4.0);
  // After the bounded Send gave up, there is still no response.
  EXPECT_FALSE(object.WaitForResponse(0));
}

TEST_F(RequestObjectTest, FailedRequestReturnsFalseAtOnce) {
  int freePort = 0;
  {
    // Starting and then destroying a server leaves a port that was just free with nothing
    // listening, so a connection there is expected to be refused.
    sim::TestServer probe(sim::TestServer::Options{true, false});
    ASSERT_TRUE(probe.Start());
    freePort = probe.HttpPort();
  }
  HttpRequestObject object;
  ASSERT_TRUE(object.Open("GET", "http://127.0.0.1:" + std::to_string(freePort) + "/", true));
  object.Send();
  const auto start = std::chrono::steady_clock::now();
  // Far more than a refused connection takes on a loaded machine.
  EXPECT_FALSE(object.WaitForResponse(30));
  // Finishing under 6 s shows WaitForResponse returns once the request fails instead of using all
  // 30 s.
  EXPECT_LT(SecondsSince(start), 6.0);
}

TEST_F(RequestObjectTest, CertificatesAreVerifiedEvenWhenErrorsAreToBeIgnored) {
  // With these settings the HTTPS request gets no response and the server records no request, so
  // the transfer stops before any HTTP is exchanged.
  testing::UseServerSettings(false);
  server().Route("/s", [](const RecordedRequest&) { return ScriptedReply::Ok("secure"); });
  HttpRequestObject object;
  ASSERT_TRUE(object.Open("GET", "https://wenku.baidu.com/s"));
  object.Send();
  EXPECT_FALSE(object.WaitForResponse(5));
  EXPECT_EQ(server().RequestCount(), 0u);

  ASSERT_TRUE(object.Open("GET", "https://wenku.baidu.com/s"));
  // Setting kIgnoreCertificateErrors changes nothing: still no response, no body and no recorded
  // request.
  EXPECT_TRUE(object.Option(kOptionSslErrorIgnoreFlags, kIgnoreCertificateErrors));
  object.Send();
  EXPECT_FALSE(object.WaitForResponse(5));
  EXPECT_EQ(object.ResponseBody(), "");
  EXPECT_EQ(server().RequestCount(), 0u);

  testing::UseServerSettings(true);
  HttpRequestObject verified;
  // The upper-case host reaches the same route once the server settings are on, so host matching
  // here ignores case.
  ASSERT_TRUE(verified.Open("GET", "https://WENKU.baidu.com/s"));
  verified.Send();
  EXPECT_TRUE(verified.WaitForResponse(5));
  EXPECT_EQ(verified.ResponseBody(), "secure");
}

TEST_F(RequestObjectTest, TheEnvironmentsProxyByDefaultUnlessToldDirect) {
  sim::TestServer proxy(sim::TestServer::Options{true, false});
  ASSERT_TRUE(proxy.Start());
  proxy.SetFallback([](const RecordedRequest&) { return ScriptedReply::Ok("proxied"); });
  ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.HttpPort())).c_str(), 1);
  // After this reload, a transfer with no proxy setting goes through the environment's proxy.
  ReloadWebSettingsForTesting();
  server().SetFallback([](const RecordedRequest&) { return ScriptedReply::Ok("direct"); });
  const std::string address = base() + "/a";
  HttpRequestObject object;
  ASSERT_TRUE(object.Open("GET", address));
  object.Send();
  EXPECT_EQ(object.ResponseBody(), "proxied");
  // kDirect bypasses the proxy and kPreconfigured returns to it, which gives two proxied requests
  // and one direct request in the counts below.
  object.SetProxy(ProxySetting::kDirect);
  ASSERT_TRUE(object.Open("GET", address));
  object.Send();
  EXPECT_EQ(object.ResponseBody(), "direct");
  object.SetProxy(ProxySetting::kPreconfigured);
  ASSERT_TRUE(object.Open("GET", address));
  object.Send();
  EXPECT_EQ(object.ResponseBody(), "proxied");
  ::unsetenv("http_proxy");
  ReloadWebSettingsForTesting();
  ASSERT_EQ(proxy.RequestCount(), 2u);
  for (const RecordedRequest& seen : proxy.Requests()) {
    // Each proxied request names the full address and carries no Proxy-Connection header.
    EXPECT_EQ(seen.requestLine, "GET " + address + " HTTP/1.1");
    EXPECT_FALSE(seen.HasHeader("Proxy-Connection"));
  }
  EXPECT_EQ(server().RequestCount(), 1u);
}

}  // namespace
}  // namespace tessaly
