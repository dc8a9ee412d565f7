/*
 * Checks the parsing of the connect-to list and two settings end to end against the shared server:
 * a redirected host name matches whatever its letter case and reaches the server in lower case in
 * Host, and an unreadable CA bundle adds no authorities, so the server's certificate is refused.
 */
#include "web/web-settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tls-trust.h"
#include "web-test-server.h"
#include "web/web-page-request.h"

namespace tessaly {
namespace {

using sim::RecordedRequest;
using sim::ScriptedReply;

TEST(ParseConnectTo, Entries) {
  // Host names are lowered, spaces around entries trimmed and the empty trailing entry dropped.
  EXPECT_EQ(ParseConnectTo("WENKU.Baidu.com:443:127.0.0.1:8443, a:80:b:81 ,"),
            (std::vector<std::string>{"wenku.baidu.com:443:127.0.0.1:8443", "a:80:b:81"}));
  EXPECT_EQ(ParseConnectTo("::127.0.0.1:9"), (std::vector<std::string>{"::127.0.0.1:9"}));
  // Any bad entry refuses the whole list: too few or too many fields, a port that is not a number,
  // or a space in a host.
  for (const char* bad : {"", "host:80:other", "h:x:o:1", "h:80:o:y", "a:1:b:2:c", "h o:1:b:2"})
    EXPECT_TRUE(ParseConnectTo(bad).empty()) << bad;
}

class WebSettingsTest : public testing::WebTest {};

TEST_F(WebSettingsTest, ConnectToIgnoresLetterCaseAndKeepsTheHostName) {
  server().Route("/case",
                 [](const RecordedRequest& r) { return ScriptedReply::Ok(r.Header("Host")); });
  ::setenv("TESSALY_CONNECT_TO",
           ("WenKu.BAIDU.com:443:127.0.0.1:" + std::to_string(server().HttpsPort())).c_str(), 1);
  ReloadWebSettingsForTesting();
  EXPECT_EQ(WebPageRequest({.address = "https://wenku.baidu.com/case"}).body, "wenku.baidu.com");
  EXPECT_EQ(WebPageRequest({.address = "HTTPS://WENKU.BAIDU.COM/case"}).body, "wenku.baidu.com");
  EXPECT_EQ(server().RequestCount(), 2u);
}

TEST_F(WebSettingsTest, UnreadableBundleLeavesTheSystemStoreAlone) {
  ::setenv("TESSALY_CA_BUNDLE", "/nonexistent/tessaly-ca.pem", 1);
  ReloadWebSettingsForTesting();
  EXPECT_FALSE(CurrentWebSettings()->trust->HasExtraAuthorities());
  server().Route("/s", [](const RecordedRequest&) { return ScriptedReply::Ok("s"); });
  // The certificate check fails before any request goes out, so the body is empty and nothing is
  // recorded.
  EXPECT_EQ(WebPageRequest({.address = "https://wenku.baidu.com/s"}).body, "");
  EXPECT_EQ(server().RequestCount(), 0u);
}

}  // namespace
}  // namespace tessaly
