/*
 * Exercises the scripted test server over raw sockets: exact recording of request lines, header
 * lines and bodies, reuse of one kept-alive connection, the choice between exact and prefix
 * routes, prompt closing of stalled connections by Stop, and the test certificate maker. RawClient
 * writes and reads bytes directly, so each test can compare the exact wire text with what the
 * server reports through Requests, WaitForRequests and ConnectionCount.
 */
#include "test-server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test-certificates.h"

namespace tessaly::sim {
namespace {

// A plain socket client, so that what goes on the wire is exactly ours.
class RawClient {
 public:
  // A failed connect is only stored in connected_, not asserted, so each test checks connected()
  // itself before relying on the socket.
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The 5 s receive timeout keeps Read from blocking for ever when the server neither answers
    // nor closes.
    timeval timeout{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  void Send(const std::string& data) {
    // A short send fails the assertion, which returns only from this helper, so the test carries
    // on and fails later at its own checks.
    ASSERT_EQ(::send(fd_, data.data(), data.size(), 0), static_cast<long>(data.size()));
  }
  // Reads until `count` bytes or the peer closes.
  std::string Read(std::size_t count) {
    std::string out;
    char buffer[4096];
    // Chunks of up to 4096 bytes are appended whole, so the result can be longer than count; a
    // close, an error or the 5 s timeout ends the loop early with whatever arrived.
    while (out.size() < count) {
      const long got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(TestServer, RecordsRequestsExactlyAndKeepsConnectionsAlive) {
  TestServer server(TestServer::Options{true, false});
  ASSERT_TRUE(server.Start());
  EXPECT_GT(server.HttpPort(), 0);
  server.Route("/a", [](const RecordedRequest& r) {
    ScriptedReply reply = ScriptedReply::Ok("A:" + r.body, "");
    reply.headers = {{"x-lower", "v"}, {"X-Upper", "W"}};
    return reply;
  });
  RawClient client(server.HttpPort());
  ASSERT_TRUE(client.connected());
  // Mixed-case header names and a value with extra spaces show that headerLines keep the bytes as
  // sent, while Header("x-two") ignores letter case and trims the value to "spaced".
  client.Send(
      "POST /a?q=1 HTTP/1.1\r\nhOsT: here\r\nX-Two:  spaced \r\nContent-Length: 3\r\n\r\nxyz");
  // Route header names keep their own case, and Content-Length 5 counts "A:" plus the three body
  // bytes echoed from the request.
  const std::string expected =
      "HTTP/1.1 200 OK\r\nx-lower: v\r\nX-Upper: W\r\nContent-Length: 5\r\n\r\nA:xyz";
  EXPECT_EQ(client.Read(expected.size()), expected);
  // A second request on the same socket, with one 3-byte chunk and the zero-size end chunk, checks
  // keep-alive and chunked decoding; /missing has no route, so the answer is a 404.
  client.Send(
      "GET /missing HTTP/1.1\r\nHost: here\r\nTransfer-Encoding: "
      "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  EXPECT_EQ(client.Read(10).substr(0, 12), "HTTP/1.1 404");
  // Recording can lag the replies, so the test waits up to 2 s for both requests before reading
  // them.
  ASSERT_TRUE(server.WaitForRequests(2, std::chrono::milliseconds(2000)));
  const auto requests = server.Requests();
  EXPECT_EQ(requests[0].requestLine, "POST /a?q=1 HTTP/1.1");
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].Path(), "/a");
  EXPECT_EQ(requests[0].Query(), "q=1");
  EXPECT_EQ(requests[0].headerLines,
            (std::vector<std::string>{"hOsT: here", "X-Two:  spaced ", "Content-Length: 3"}));
  EXPECT_EQ(requests[0].Header("x-two"), "spaced");
  EXPECT_EQ(requests[0].body, "xyz");
  EXPECT_EQ(requests[1].body, "abc");
  // The same connection id on both requests and a count of one prove the second request reused the
  // first connection.
  EXPECT_EQ(requests[0].connection, requests[1].connection);
  EXPECT_EQ(server.ConnectionCount(), 1u);
}

TEST(TestServer, RoutesPreferExactThenLongestPrefix) {
  TestServer server(TestServer::Options{true, false});
  ASSERT_TRUE(server.Start());
  // Exact routes win over prefixes, then the longest prefix wins: "/p/x" matches only "/p",
  // "/p/q/y" matches both and takes "/p/q", and "/p/q/exact" takes its exact route.
  server.RoutePrefix("/p", [](const RecordedRequest&) { return ScriptedReply::Ok("short"); });
  server.RoutePrefix("/p/q", [](const RecordedRequest&) { return ScriptedReply::Ok("long"); });
  server.Route("/p/q/exact", [](const RecordedRequest&) { return ScriptedReply::Ok("exact"); });
  for (const auto& [path, expected] : std::vector<std::pair<std::string, std::string>>{
           {"/p/x", "short"}, {"/p/q/y", "long"}, {"/p/q/exact", "exact"}}) {
    RawClient client(server.HttpPort());
    // Connection: close makes the server close after the reply, so Read(1000) ends at the close
    // instead of at the 5 s timeout.
    client.Send("GET " + path + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    const std::string reply = client.Read(1000);
    // The body is whatever follows the blank line that ends the headers.
    EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), expected) << path;
  }
}

TEST(TestServer, StopEndsStalledConnectionsPromptly) {
  TestServer server(TestServer::Options{true, false});
  ASSERT_TRUE(server.Start());
  // Every unrouted request, including "/", gets a stall, so the connection stays open with no
  // reply.
  server.SetFallback([](const RecordedRequest&) { return ScriptedReply::Stall(); });
  RawClient client(server.HttpPort());
  client.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  // Waiting for the recorded request makes sure the stall is under way before Stop is timed.
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::milliseconds(2000)));
  const auto start = std::chrono::steady_clock::now();
  server.Stop();
  // A stall that Stop left alone would last until the client closes.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 6.0);
  EXPECT_EQ(client.Read(1), "");
}

TEST(TestCertificates, MadeForTheRequestedNames) {
  // The leaf is asked for one DNS name and one IP address; the checks cover only the PEM markers,
  // that CA and leaf differ, and that a shared bundle path exists.
  const TestCertificates certificates = MakeTestCertificates({"example.test"}, {"127.0.0.1"});
  EXPECT_NE(certificates.caCertPem.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  EXPECT_NE(certificates.leafCertPem.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  EXPECT_NE(certificates.leafKeyPem.find("PRIVATE KEY-----"), std::string::npos);
  EXPECT_NE(certificates.caCertPem, certificates.leafCertPem);
  EXPECT_FALSE(SharedTestCaBundlePath().empty());
}

}  // namespace
}  // namespace tessaly::sim
