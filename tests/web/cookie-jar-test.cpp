// The cookies a user brings in a Netscape cookie file, and those the service
// sets, against the addresses the requests go to.
#include "web/cookie-jar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web-test-server.h"
#include "web/http-object-request.h"
#include "web/web-page-request.h"

namespace tessaly {
namespace {

using sim::RecordedRequest;
using sim::ScriptedReply;
using testing::WebTest;

// The fixed current time, in seconds, that every expiry below is compared with.
constexpr std::int64_t kNow = 2000000000;

// One line of a cookie file, the address a request goes to, and the Cookie header value the jar
// should build for that address.
struct FileLineCase {
  const char* line;
  const char* address;
  const char* sent;  // the Cookie header's value; "" for none
};

class CookieFileLines : public ::testing::TestWithParam<FileLineCase> {};

TEST_P(CookieFileLines, SendWhatTheRulesAllow) {
  const FileLineCase& c = GetParam();
  CookieJar jar;
  // A header line goes first, as in a real file; the jar skips it as a comment.
  jar.AddNetscapeText(std::string("# Netscape HTTP Cookie File\n") + c.line + "\n");
  EXPECT_EQ(jar.HeaderFor(c.address, kNow), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CookieFileLines,
    ::testing::Values(
        // The domain, with and without its leading dot; the flag decides subdomains.
        FileLineCase{".example.com\tTRUE\t/\tFALSE\t0\ta\t1", "http://example.com/x", "a=1"},
        FileLineCase{".example.com\tTRUE\t/\tFALSE\t0\ta\t1", "http://www.example.com/x", "a=1"},
        FileLineCase{".example.com\tTRUE\t/\tFALSE\t0\ta\t1", "http://badexample.com/x", ""},
        FileLineCase{".example.com\tTRUE\t/\tFALSE\t0\ta\t1", "http://example.com.evil.org/", ""},
        FileLineCase{"example.com\tFALSE\t/\tFALSE\t0\ta\t1", "http://example.com/", "a=1"},
        FileLineCase{"example.com\tFALSE\t/\tFALSE\t0\ta\t1", "http://www.example.com/", ""},
        FileLineCase{"example.com\tTRUE\t/\tFALSE\t0\ta\t1", "http://a.b.example.com/", "a=1"},
        FileLineCase{".example.com\tFALSE\t/\tFALSE\t0\ta\t1", "http://www.example.com/", ""},
        FileLineCase{"EXAMPLE.com\tTRUE\t/\tFALSE\t0\ta\t1", "http://Example.COM:8080/", "a=1"},
        FileLineCase{"127.0.0.1\tTRUE\t/\tFALSE\t0\ta\t1", "http://127.0.0.1:8080/", "a=1"},
        FileLineCase{"0.0.1\tTRUE\t/\tFALSE\t0\ta\t1", "http://127.0.0.1/", ""},
        // The path is a prefix that ends at a "/".
        FileLineCase{"example.com\tFALSE\t/docs\tFALSE\t0\ta\t1", "http://example.com/docs", "a=1"},
        FileLineCase{"example.com\tFALSE\t/docs\tFALSE\t0\ta\t1", "http://example.com/docs/x?q=1",
                     "a=1"},
        FileLineCase{"example.com\tFALSE\t/docs\tFALSE\t0\ta\t1", "http://example.com/docsx", ""},
        FileLineCase{"example.com\tFALSE\t/docs\tFALSE\t0\ta\t1", "http://example.com/Docs", ""},
        FileLineCase{"example.com\tFALSE\t/docs\tFALSE\t0\ta\t1", "http://example.com/", ""},
        FileLineCase{"example.com\tFALSE\t/docs/\tFALSE\t0\ta\t1", "http://example.com/docs/x",
                     "a=1"},
        FileLineCase{"example.com\tFALSE\t/docs/\tFALSE\t0\ta\t1", "http://example.com/docs", ""},
        // Secure only over https.
        FileLineCase{"example.com\tFALSE\t/\tTRUE\t0\ta\t1", "https://example.com/", "a=1"},
        FileLineCase{"example.com\tFALSE\t/\tTRUE\t0\ta\t1", "http://example.com/", ""},
        FileLineCase{"127.0.0.1\tFALSE\t/\tTRUE\t0\ta\t1", "http://127.0.0.1/", ""},
        // Expiry: 0 is a session cookie, a moment passed is expired.
        FileLineCase{"example.com\tFALSE\t/\tFALSE\t1000\ta\t1", "http://example.com/", ""},
        FileLineCase{"example.com\tFALSE\t/\tFALSE\t2000000000\ta\t1", "http://example.com/", ""},
        FileLineCase{"example.com\tFALSE\t/\tFALSE\t2000000001\ta\t1", "http://example.com/",
                     "a=1"},
        FileLineCase{"example.com\tFALSE\t/\tFALSE\t0\ta\t1", "http://example.com/", "a=1"},
        FileLineCase{"example.com\tFALSE\t/\tFALSE\tsoon\ta\t1", "http://example.com/", ""},
        // HttpOnly cookies are cookies; other "#" lines are comments.
        FileLineCase{"#HttpOnly_.example.com\tTRUE\t/\tFALSE\t0\ta\t1", "http://example.com/",
                     "a=1"},
        FileLineCase{"#.example.com\tTRUE\t/\tFALSE\t0\ta\t1", "http://example.com/", ""},
        FileLineCase{"# example.com\tFALSE\t/\tFALSE\t0\ta\t1", "http://example.com/", ""},
        // Line ends, empty and odd values, lines that are no cookie.
        FileLineCase{"example.com\tFALSE\t/\tFALSE\t0\ta\t1\r", "http://example.com/", "a=1"},
        FileLineCase{"example.com\tFALSE\t/\tFALSE\t0\ta", "http://example.com/", "a="},
        FileLineCase{"example.com\tFALSE\t/\tFALSE\t0\ta\tb=c d", "http://example.com/", "a=b=c d"},
        FileLineCase{"example.com\tFALSE\t/\tFALSE\t0", "http://example.com/", ""},
        FileLineCase{"example.com FALSE / FALSE 0 a 1", "http://example.com/", ""},
        FileLineCase{"example.com\tFALSE\t/\tFALSE\t0\ta\t1", "ftp://example.com/", ""}));

TEST(CookieJar, LongerPathsGoFirstThenFileOrder) {
  CookieJar jar;
  jar.AddNetscapeText(
      ".example.com\tTRUE\t/\tFALSE\t0\tfirst\t1\n"
      ".example.com\tTRUE\t/docs\tFALSE\t0\tdeep\t2\n"
      ".example.com\tTRUE\t/\tFALSE\t0\tsecond\t3\n"
      ".example.com\tTRUE\t/\tFALSE\t0\tfirst\t4\n");
  // The later first=4 replaces first=1, which has the same domain and path, but keeps its place
  // ahead of second; deep matches a longer path and so leads.
  EXPECT_EQ(jar.HeaderFor("http://example.com/docs/1", kNow), "deep=2; first=4; second=3");
}

TEST(CookieJar, CookiesTheServiceSetsFollowTheirAttributes) {
  CookieJar jar;
  // A cookie with no Path takes the page's folder, /view here.
  const std::string page = "https://www.example.com/view/doc.html";
  jar.StoreFromResponse(page, " host=1; Path=/", kNow);
  jar.StoreFromResponse(page, "dom=2; Domain=.example.com; Path=/; HttpOnly", kNow);
  // A Domain outside the page's host is refused, so foreign never appears in any header.
  jar.StoreFromResponse(page, "foreign=3; Domain=other.org", kNow);
  jar.StoreFromResponse(page, "here=4", kNow);  // the page's own folder
  // Max-Age 60 sets the expiry to kNow + 60, which the file text below records.
  jar.StoreFromResponse(page, "sec=5; Secure; Max-Age=60; Path=/", kNow);
  // An Expires date before kNow means the cookie is not kept.
  jar.StoreFromResponse(page, "gone=6; Expires=Wed, 21 Oct 2015 07:28:00 GMT", kNow);
  // here leads because its /view path is longer; the rest follow in the order they were set.
  EXPECT_EQ(jar.HeaderFor("https://www.example.com/view/x", kNow), "here=4; host=1; dom=2; sec=5");
  // Over http on another subdomain only the Domain cookie goes: host is bound to www, and sec
  // needs https.
  EXPECT_EQ(jar.HeaderFor("http://static.example.com/", kNow), "dom=2");
  EXPECT_EQ(jar.HeaderFor("http://other.org/", kNow), "");
  // At kNow + 61, sec has expired, and here does not match the root path.
  EXPECT_EQ(jar.HeaderFor("https://www.example.com/", kNow + 61), "host=1; dom=2");
  // Max-Age=0 takes a cookie away.
  jar.StoreFromResponse(page, "host=x; Path=/; Max-Age=0", kNow);
  EXPECT_EQ(jar.HeaderFor("https://www.example.com/", kNow), "dom=2; sec=5");

  // Written back in the file's own format, read back the same.
  const std::string text = jar.ToNetscapeText(kNow);
  // An HttpOnly cookie is written with the #HttpOnly_ prefix, and its domain keeps the leading dot
  // with the subdomain flag TRUE.
  EXPECT_NE(text.find("#HttpOnly_.example.com\tTRUE\t/\tFALSE\t0\tdom\t2\n"), std::string::npos)
      << text;
  // A host-only cookie is written without a dot and with the flag FALSE, and its Max-Age becomes
  // the absolute expiry kNow + 60.
  EXPECT_NE(
      text.find("www.example.com\tFALSE\t/\tTRUE\t" + std::to_string(kNow + 60) + "\tsec\t5\n"),
      std::string::npos)
      << text;
  CookieJar again;
  again.AddNetscapeText(text);
  EXPECT_EQ(again.HeaderFor("https://www.example.com/view/x", kNow),
            jar.HeaderFor("https://www.example.com/view/x", kNow));
}

// The request paths with a jar installed, and without one.
class CookieRequestTest : public WebTest {
 protected:
  // Removes the installed jar after each test so its cookies do not reach requests in later tests.
  void TearDown() override { InstallCookieJar(nullptr); }
  // Requests to this host are answered by server(), as the recorded requests below show.
  std::string ServiceAddress(const std::string& path) { return "http://wenku.baidu.com" + path; }
};

TEST_F(CookieRequestTest, MatchingCookiesGoWithEveryRequestPathAndSetCookiesComeBack) {
  server().Route("/ck/view", [](const RecordedRequest&) {
    ScriptedReply reply = ScriptedReply::Ok("view");
    reply.headers.emplace_back("Set-Cookie", "fresh=new1; Path=/");
    return reply;
  });
  server().Route("/ck/content", [](const RecordedRequest&) { return ScriptedReply::Ok("{}"); });
  auto jar = std::make_shared<CookieJar>();
  jar->AddNetscapeText(
      ".baidu.com\tTRUE\t/\tFALSE\t0\tSESSION\tsecret-value\n"
      "wenku.baidu.com\tFALSE\t/ck/content\tFALSE\t0\tdeep\tx\n"
      "other.org\tTRUE\t/\tFALSE\t0\tforeign\ty\n");
  InstallCookieJar(jar);

  PageRequest request;
  request.address = ServiceAddress("/ck/view");
  WebPageRequest(request);
  HttpObjectRequest(ServiceAddress("/ck/content"));

  const auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Only SESSION matches /ck/view: deep's path is /ck/content, and foreign belongs to another
  // domain.
  EXPECT_EQ(requests[0].Header("Cookie"), "SESSION=secret-value");
  // The cookie set by the first answer rides along with the next request.
  EXPECT_EQ(requests[1].Header("Cookie"), "deep=x; SESSION=secret-value; fresh=new1");
  // Jar cookies go out on a single Cookie line per request, never split across several lines.
  for (const auto& recorded : requests) {
    std::size_t cookieLines = 0;
    for (const std::string& line : recorded.headerLines)
      cookieLines += line.rfind("Cookie:", 0) == 0;
    EXPECT_EQ(cookieLines, 1u);
  }
}

TEST_F(CookieRequestTest, WithoutAMatchingCookieTheRequestIsByteForByteAsWithoutAJar) {
  server().Route("/ck/plain", [](const RecordedRequest&) { return ScriptedReply::Ok("plain"); });
  const auto send = [&] {
    PageRequest request;
    request.address = ServiceAddress("/ck/plain");
    WebPageRequest(request);
    HttpObjectRequest(ServiceAddress("/ck/plain"));
  };
  send();
  auto jar = std::make_shared<CookieJar>();
  // The jar holds only a cookie for another domain, so no request here matches it.
  jar->AddNetscapeText("other.org\tTRUE\t/\tFALSE\t0\tforeign\ty\n");
  InstallCookieJar(jar);
  send();
  const auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 4u);
  // Each request made with the jar must have the same request line and header lines as its twin
  // sent before the jar was installed.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(requests[i].HasHeader("Cookie"));
    EXPECT_EQ(requests[i].requestLine, requests[i + 2].requestLine);
    EXPECT_EQ(requests[i].headerLines, requests[i + 2].headerLines);
  }
}

}  // namespace
}  // namespace tessaly
