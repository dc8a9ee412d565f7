// New connections resume a TLS session another transfer made, on any thread,
// but never one made under other settings.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "test-server.h"
#include "web-test-server.h"
#include "web/request-object.h"
#include "web/web-settings.h"

namespace tessaly {
namespace {

using sim::RecordedRequest;
using sim::ScriptedReply;
using sim::TestServer;

// Each test gets a fresh server of its own, so connection counts and any sessions it remembers
// start empty.
class TlsSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ClearProxyEnvironment();
    ASSERT_TRUE(server_.Start());
    server_.Route("/s", [](const RecordedRequest&) { return ScriptedReply::Ok("session"); });
    ::setenv("TESSALY_CA_BUNDLE", server_.CaBundlePath().c_str(), 1);
    ::unsetenv("TESSALY_CONNECT_TO");
    // Settings are read only at a reload, so the new CA bundle and the removed connect-to list
    // take effect only from here.
    ReloadWebSettingsForTesting();
  }
  void TearDown() override { ReloadWebSettingsForTesting(); }

  // One GET on a request object of its own, so on a connection of its own.
  void FetchOnNewObject() {
    HttpRequestObject object;
    ASSERT_TRUE(object.Open("GET", server_.HttpsBase() + "/s"));
    object.Send();
    ASSERT_EQ(object.ResponseBody(), "session");
  }

  std::vector<RecordedRequest> Requests() const { return server_.Requests(); }

  TestServer server_{TestServer::Options{false, true}};
};

TEST_F(TlsSessionTest, ANewConnectionResumesTheSessionOfAnotherThread) {
  FetchOnNewObject();
  // The first fetch makes a full handshake; the fetch on another thread and the final one on the
  // main thread both resume it, while three connections show each object opened its own.
  std::thread other([this] { FetchOnNewObject(); });
  other.join();
  FetchOnNewObject();
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(server_.ConnectionCount(), 3u);
  EXPECT_FALSE(requests[0].tlsResumed);
  EXPECT_TRUE(requests[1].tlsResumed);
  EXPECT_TRUE(requests[2].tlsResumed);
}

TEST_F(TlsSessionTest, NoSessionOfEarlierSettingsIsOffered) {
  FetchOnNewObject();
  // Trusted authorities read again: what was verified before proves nothing now.
  ReloadWebSettingsForTesting();
  FetchOnNewObject();
  FetchOnNewObject();
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].tlsResumed);
  EXPECT_FALSE(requests[1].tlsResumed);
  EXPECT_TRUE(requests[2].tlsResumed);
}

TEST_F(TlsSessionTest, AReusedObjectDropsItsConnectionWhenTheSettingsChange) {
  HttpRequestObject object;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(object.Open("GET", server_.HttpsBase() + "/s"));
    object.Send();
    ASSERT_EQ(object.ResponseBody(), "session");
  }
  // The first two requests shared one connection; after the reload the object opens a new
  // connection with a full handshake rather than reusing the old one.
  ReloadWebSettingsForTesting();
  ASSERT_TRUE(object.Open("GET", server_.HttpsBase() + "/s"));
  object.Send();
  ASSERT_EQ(object.ResponseBody(), "session");
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].connection, requests[1].connection);
  EXPECT_NE(requests[1].connection, requests[2].connection);
  EXPECT_FALSE(requests[2].tlsResumed);
}

}  // namespace
}  // namespace tessaly
