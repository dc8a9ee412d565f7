/*
 * Sends WebPageRequest to a local scripted test server and checks the exact wire form of each
 * request: request line, header order, body and Content-Length. It also checks what PageResponse
 * reports back: body, raw headers, location and cookies. Address splitting and cookie merging are
 * free functions, so they are checked from tables without a server. OnlyRequest returns the single
 * recorded request, which is why each looped case clears the server's record first. Malformed or
 * unreachable addresses are checked on the page, object and content-length paths; each path must
 * give its empty result without contacting the server.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "web-test-server.h"
#include "web/http-object-request.h"
#include "web/remote-content-length.h"
#include "web/web-page-request.h"

namespace tessaly {
namespace {

using sim::RecordedRequest;
using sim::ScriptedReply;
using testing::WebTest;

// The whole agent line is compared twice, once with the library's default text and once with what
// reaches the server, so a change on either side fails a test.
const std::string kAgentLine =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; 2Pac; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

// kDefaultPageAgent holds only the header value, so the header name is prefixed here to match the
// wire form.
TEST(PageAgent, DefaultAgentIsTheDocumentedText) {
  EXPECT_EQ("User-Agent: " + std::string(kDefaultPageAgent), kAgentLine);
}

class PageRequestTest : public WebTest {};

// A GET with no caller headers sends Host first, then the agent, then a Referer equal to the
// address itself, then the Accept, Accept-Language and Content-Type defaults. It sends no Cookie
// and no Content-Length. response.extraHeaders returns the same defaults except Host and agent,
// joined with CRLF.
TEST_F(PageRequestTest, ViewPageGetSendsExactlyTheFourDefaultLines) {
  server().Route("/view/abc.html",
                 [](const RecordedRequest&) { return ScriptedReply::Ok("page"); });
  const std::string address = base() + "/view/abc.html";
  const PageResponse response = WebPageRequest({.address = address});
  EXPECT_EQ(response.body, "page");
  const RecordedRequest request = OnlyRequest();
  EXPECT_EQ(request.requestLine, "GET /view/abc.html HTTP/1.1");
  const std::vector<std::string> expected = {
      "Host: 127.0.0.1:" + std::to_string(server().HttpPort()),
      kAgentLine,
      "Referer: " + address,
      "Accept: */*",
      "Accept-Language: zh-cn",
      "Content-Type: application/x-www-form-urlencoded",
  };
  EXPECT_EQ(request.headerLines, expected);
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(response.extraHeaders, "Referer: " + address +
                                       "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: "
                                       "application/x-www-form-urlencoded");
}

// expectedAfterHost lists every line after Host. Host always comes first and is checked on its
// own, since the caller's text cannot move it.
TEST_F(PageRequestTest, CallerHeaderLinesFollowTheirOwnRules) {
  struct Case {
    std::string extra;
    std::vector<std::string> expectedAfterHost;
  };
  server().SetFallback([](const RecordedRequest&) { return ScriptedReply::Ok("x"); });
  const std::string address = base() + "/h";
  const std::vector<Case> cases = {
      // The agent search ignores case: the caller's line is the agent, sent once.
      {"user-agent: Probe/1",
       {"user-agent: Probe/1", "Referer: " + address, "Accept: */*", "Accept-Language: zh-cn",
        "Content-Type: application/x-www-form-urlencoded"}},
      // The Referer search is case-sensitive: both lines go out.
      {"referer: http://elsewhere/",
       {kAgentLine, "referer: http://elsewhere/", "Referer: " + address, "Accept: */*",
        "Accept-Language: zh-cn", "Content-Type: application/x-www-form-urlencoded"}},
      {"User-Agent: Mine/2\r\nAccept: text/html",
       {"User-Agent: Mine/2", "Accept: text/html", "Referer: " + address, "Accept-Language: zh-cn",
        "Content-Type: application/x-www-form-urlencoded"}},
  };
  // In the third case, a caller's Accept line also replaces the default Accept. Caller lines keep
  // their own order and go out ahead of Referer.
  for (const Case& c : cases) {
    server().ClearRequests();
    EXPECT_EQ(WebPageRequest({.address = address, .extraHeaders = c.extra}).body, "x");
    const RecordedRequest request = OnlyRequest();
    // Dropping the Host line leaves only the lines the caller's extra headers can change.
    std::vector<std::string> after(request.headerLines.begin() + 1, request.headerLines.end());
    EXPECT_EQ(after, c.expectedAfterHost) << c.extra;
    EXPECT_EQ(request.headerLines.front(),
              "Host: 127.0.0.1:" + std::to_string(server().HttpPort()));
  }
}

// The cookie text goes out unchanged as the last header line. With no Set-Cookie in the reply,
// response.cookies comes back equal to what was sent.
TEST_F(PageRequestTest, CookiesAreSentInTheirOwnLine) {
  server().SetFallback([](const RecordedRequest&) { return ScriptedReply::Ok("x"); });
  const PageResponse response = WebPageRequest({.address = base() + "/c", .cookies = "a=1; b=2"});
  const RecordedRequest request = OnlyRequest();
  EXPECT_EQ(request.headerLines.back(), "Cookie: a=1; b=2");
  EXPECT_EQ(response.cookies, "a=1; b=2");  // merged with nothing new
}

// Case by case: method 1 sends POST, method 5 sends a GET that still carries the body, and method
// 0 sends a GET with no body. When bodyBytes is not empty, it is sent instead of postText.
TEST_F(PageRequestTest, BodiesAndVerbs) {
  struct Case {
    int method;
    Text postText;
    Bytes bodyBytes;
    std::string requestLine;
    std::string body;
  };
  // The binary body holds a zero byte at index 2, and all four bytes must arrive. This shows the
  // byte body is sent by length, not cut at the zero.
  const std::vector<Case> cases = {
      {1, "q=1&r=2", {}, "POST /p HTTP/1.1", "q=1&r=2"},
      {1, "ignored", Bytes("\x01\x02\x00\x03", 4), "POST /p HTTP/1.1",
       Bytes("\x01\x02\x00\x03", 4)},
      {5, "k=v", {}, "GET /p HTTP/1.1", "k=v"},
      {0, "not sent", {}, "GET /p HTTP/1.1", ""},
  };
  server().SetFallback([](const RecordedRequest&) { return ScriptedReply::Ok("done"); });
  for (const Case& c : cases) {
    server().ClearRequests();
    const PageResponse response = WebPageRequest({.address = base() + "/p",
                                                  .method = c.method,
                                                  .postText = c.postText,
                                                  .bodyBytes = c.bodyBytes});
    EXPECT_EQ(response.body, "done");
    const RecordedRequest request = OnlyRequest();
    EXPECT_EQ(request.requestLine, c.requestLine);
    EXPECT_EQ(request.body, c.body);
    // Every nonzero method adds Content-Length as the last header line. It is 7 for "q=1&r=2", 4
    // for the binary body and 3 for "k=v".
    if (c.method != 0) {
      EXPECT_EQ(request.headerLines.back(), "Content-Length: " + std::to_string(c.body.size()));
      EXPECT_EQ(response.sentBody, c.body);  // postText when bodyBytes is empty
    } else {
      EXPECT_FALSE(request.HasHeader("Content-Length"));
    }
    // None of these headers is added on any method. Cookie stays off because no cookie text was
    // passed.
    for (const char* absent : {"Expect", "Connection", "Pragma", "Accept-Encoding", "Cookie"})
      EXPECT_FALSE(request.HasHeader(absent)) << absent;
  }
}

// The scheme may be left out, in which case the address is read as http on port 80; https gives
// port 443. The host is lowercased, the path keeps its case and query, and a missing path becomes
// "/". UrlHost with true appends the port only when the address writes one, as in
// "host.example:8080".
TEST(AddressSplitting, Cases) {
  struct Case {
    Text address;
    Text host;
    Text hostWithPort;
    int port;
    Text path;
  };
  const std::vector<Case> cases = {
      {"wenku.baidu.com/view/1.html", "wenku.baidu.com", "wenku.baidu.com", 80, "/view/1.html"},
      {"HTTPS://Wenku.Baidu.com/View/A.html", "wenku.baidu.com", "wenku.baidu.com", 443,
       "/View/A.html"},
      {"http://Host.example:8080/Path/X?Q=1", "host.example", "host.example:8080", 8080,
       "/Path/X?Q=1"},
      {"https://wenku.baidu.com", "wenku.baidu.com", "wenku.baidu.com", 443, "/"},
      {"http://a.b.c", "a.b.c", "a.b.c", 80, "/"},
      {"http://h/x", "h", "h", 80, "/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlHost(c.address), c.host) << c.address;
    EXPECT_EQ(UrlHost(c.address, true), c.hostWithPort) << c.address;
    EXPECT_EQ(UrlPort(c.address), c.port) << c.address;
    EXPECT_EQ(UrlPath(c.address), c.path) << c.address;
  }
}

// The body tells which listener answered, "tls" or "plain". A named outside host still lands on
// the local server, with Host keeping the name and the scheme choosing TLS or plain. An upper-case
// scheme works like a lower-case one.
TEST_F(PageRequestTest, AddressesReachTheRightPlaceOnTheWire) {
  server().SetFallback(
      [](const RecordedRequest& r) { return ScriptedReply::Ok(r.tls ? "tls" : "plain"); });
  struct Case {
    Text address;
    std::string body;
    std::string requestLine;
    std::string host;
  };
  const std::vector<Case> cases = {
      {"wenku.baidu.com/view/A.html", "plain", "GET /view/A.html HTTP/1.1", "wenku.baidu.com"},
      {"HTTPS://WENKU.BAIDU.COM/View/B.html?x=Y", "tls", "GET /View/B.html?x=Y HTTP/1.1",
       "wenku.baidu.com"},
      {"http://wenku.baidu.com", "plain", "GET / HTTP/1.1", "wenku.baidu.com"},
      {"127.0.0.1:" + std::to_string(server().HttpPort()) + "/Upper/Case", "plain",
       "GET /Upper/Case HTTP/1.1", "127.0.0.1:" + std::to_string(server().HttpPort())},
  };
  for (const Case& c : cases) {
    server().ClearRequests();
    EXPECT_EQ(WebPageRequest({.address = c.address}).body, c.body) << c.address;
    const RecordedRequest request = OnlyRequest();
    EXPECT_EQ(request.requestLine, c.requestLine) << c.address;
    EXPECT_EQ(request.Header("Host"), c.host) << c.address;
    // Referer is the address exactly as the caller gave it, not the normalized form; in the second
    // case that includes the upper-case scheme.
    EXPECT_EQ(request.Header("Referer"), c.address);
  }
}

// The reply "ab\0cd" is five bytes long, yet only the two bytes before the zero come back as the
// body.
TEST_F(PageRequestTest, BodyIsCutAtItsFirstZeroByte) {
  server().Route(
      "/z", [](const RecordedRequest&) { return ScriptedReply::Ok(std::string("ab\0cd", 5)); });
  EXPECT_EQ(WebPageRequest({.address = base() + "/z"}).body, "ab");
}

// The GBK bytes come back exactly as sent, so the body is neither re-encoded nor treated as UTF-8.
TEST_F(PageRequestTest, BodyBytesComeBackUnchanged) {
  const std::string gbk = Utf8ToGbk("文库页面");
  server().Route("/g", [gbk](const RecordedRequest&) { return ScriptedReply::Ok(gbk); });
  EXPECT_EQ(WebPageRequest({.address = base() + "/g"}).body, gbk);
}

// The /two route answers 302 with two Location lines, and noRedirect keeps that first response.
// location takes the last Location value. rawHeaders holds the status line and every header line
// as received, ending in an empty line; Content-Length is 5 for "moved".
TEST_F(PageRequestTest, LocationAndRawHeaders) {
  server().Route("/two", [](const RecordedRequest&) {
    ScriptedReply reply = ScriptedReply::Status(302, "moved");
    reply.headers = {{"Location", "/first"}, {"Location", "/second"}};
    return reply;
  });
  server().Route("/none", [](const RecordedRequest&) {
    ScriptedReply reply = ScriptedReply::Ok("x", "");
    reply.headers = {{"X-One", "1"}};
    return reply;
  });
  const PageResponse moved = WebPageRequest({.address = base() + "/two", .noRedirect = true});
  EXPECT_EQ(moved.location, "/second");
  EXPECT_EQ(server().RequestCount(), 1u);  // not followed
  EXPECT_EQ(moved.rawHeaders,
            "HTTP/1.1 302 Found\r\nLocation: /first\r\nLocation: /second\r\n"
            "Content-Length: 5\r\n\r\n");

  // With no Location line in the reply, location holds the whole raw header block, so it equals
  // rawHeaders.
  const PageResponse plain = WebPageRequest({.address = base() + "/none"});
  EXPECT_EQ(plain.location, "HTTP/1.1 200 OK\r\nX-One: 1\r\nContent-Length: 1\r\n\r\n");
  EXPECT_EQ(plain.location, plain.rawHeaders);
}

// The http request gets a 302 to an https address and follows it. The second request arrives over
// TLS with Host set to the redirect's host, so the body reads "secure end".
TEST_F(PageRequestTest, RedirectsAreFollowedFromHttpToHttps) {
  server().Route("/start", [](const RecordedRequest&) {
    return ScriptedReply::Redirect(302, "https://wenku.baidu.com/end");
  });
  server().Route("/end", [](const RecordedRequest& r) {
    return ScriptedReply::Ok(r.tls ? "secure end" : "plain end");
  });
  EXPECT_EQ(WebPageRequest({.address = "http://wenku.baidu.com/start"}).body, "secure end");
  const auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Header("Host"), "wenku.baidu.com");
  EXPECT_TRUE(requests[1].tls);
}

// Only each cookie's name=value is kept; expires, path and domain are dropped. cookies joins the
// pairs with "; ", while newCookies lists only this reply's pairs, joined with ";" and no space.
TEST_F(PageRequestTest, SetCookieLinesFillTheCookieTexts) {
  server().Route("/set", [](const RecordedRequest&) {
    ScriptedReply reply = ScriptedReply::Ok("ok");
    reply.headers = {
        {"Set-Cookie", "BAIDUID=ABC:FG=1; expires=Thu, 31-Dec-37 23:55:55 GMT; path=/"},
        {"Set-Cookie", "BIDUPSID=XYZ; domain=.baidu.com"}};
    return reply;
  });
  const PageResponse first = WebPageRequest({.address = base() + "/set"});
  EXPECT_EQ(first.body, "ok");
  EXPECT_EQ(first.cookies, "BAIDUID=ABC:FG=1; BIDUPSID=XYZ");
  EXPECT_EQ(first.newCookies, "BAIDUID=ABC:FG=1;BIDUPSID=XYZ");

  // Carried into the next request and merged with what it sets.
  server().Route("/again", [](const RecordedRequest&) {
    ScriptedReply reply = ScriptedReply::Ok("ok");
    reply.headers = {{"Set-Cookie", "BIDUPSID=deleted; path=/"}};
    return reply;
  });
  // The value "deleted" removes BIDUPSID from the merged cookies, yet newCookies still reports it
  // as set by this reply.
  const PageResponse second =
      WebPageRequest({.address = base() + "/again", .cookies = first.cookies});
  EXPECT_EQ(server().Requests().back().Header("Cookie"), "BAIDUID=ABC:FG=1; BIDUPSID=XYZ");
  EXPECT_EQ(second.cookies, "BAIDUID=ABC:FG=1");
  EXPECT_EQ(second.newCookies, "BIDUPSID=deleted");
}

// Fresh pairs come first, followed by old pairs whose names fresh does not have. A value of
// "deleted" drops that name. Of duplicate names, only the first is kept. Names compare
// case-sensitively, spaces inside a value are removed, and empty pieces after a trailing ";"
// vanish.
TEST(MergeCookies, Table) {
  struct Case {
    Text old;
    Text fresh;
    Text merged;
  };
  const std::vector<Case> cases = {
      {"a=1; b=2", "b=3", "b=3; a=1"},
      {"a=1; b=2", "a=deleted", "b=2"},
      {"a=deleted; b=2", "", "b=2"},
      {"a=1; a=2", "", "a=1"},
      {"A=1", "a=2", "a=2; A=1"},
      {"a=x y", "", "a=xy"},
      {"", "", ""},
      {"a=1;", "b=2;", "b=2; a=1"},
  };
  for (const Case& c : cases) {
    Text old = c.old;
    Text fresh = c.fresh;
    EXPECT_EQ(MergeCookies(old, fresh), c.merged) << c.old << " + " << c.fresh;
    // Both arguments change in place: old receives the merged text, and fresh loses its spaces.
    EXPECT_EQ(old, c.merged);
    EXPECT_EQ(fresh.find(' '), Text::npos);
  }
}

// CookieName trims spaces and keeps the text up to the first '='; a piece with no '=' is all name.
// HasCookieNamed compares names exactly, so "B" does not match "b", and an empty list matches
// nothing.
TEST(CookieName, Cases) {
  EXPECT_EQ(CookieName(" sid =abc"), "sid");
  EXPECT_EQ(CookieName("flag"), "flag");
  EXPECT_EQ(CookieName("k=v=w"), "k");
  EXPECT_TRUE(HasCookieNamed({"a=1", "b=2"}, "b"));
  EXPECT_FALSE(HasCookieNamed({"a=1", "b=2"}, "B"));
  EXPECT_FALSE(HasCookieNamed({}, "a"));
}

// With the fixture's settings, the TLS handshake to the local server succeeds. After
// UseServerSettings(false), the same address is refused before any request is written. finished is
// true, while body and rawHeaders stay empty and the server records nothing.
TEST_F(PageRequestTest, HttpsIsVerifiedWithTheExtraBundleAndRefusedWithoutIt) {
  server().Route("/secure", [](const RecordedRequest&) { return ScriptedReply::Ok("trusted"); });
  EXPECT_EQ(WebPageRequest({.address = "https://wenku.baidu.com/secure"}).body, "trusted");
  EXPECT_EQ(server().RequestCount(), 1u);

  testing::UseServerSettings(false);
  server().ClearRequests();
  const PageResponse refused = WebPageRequest({.address = "https://wenku.baidu.com/secure"});
  EXPECT_TRUE(refused.finished);
  EXPECT_EQ(refused.body, "");
  EXPECT_EQ(refused.rawHeaders, "");  // no response at all
  EXPECT_EQ(server().RequestCount(), 0u);
}

// A named proxy receives the absolute URL in its request line, with Host still naming the target
// and no Proxy-Connection line. The local server sees nothing.
TEST_F(PageRequestTest, NamedProxyForHttpElseTheEnvironmentsProxy) {
  sim::TestServer proxy(sim::TestServer::Options{true, false});
  ASSERT_TRUE(proxy.Start());
  proxy.SetFallback([](const RecordedRequest&) { return ScriptedReply::Ok("from proxy"); });
  const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.HttpPort());

  // A host outside TESSALY_CONNECT_TO, which would otherwise tunnel.
  EXPECT_EQ(WebPageRequest({.address = "http://proxied.example/via", .proxy = proxyAddress}).body,
            "from proxy");
  ASSERT_EQ(proxy.RequestCount(), 1u);
  const RecordedRequest seen = proxy.Requests().front();
  EXPECT_EQ(seen.requestLine, "GET http://proxied.example/via HTTP/1.1");
  EXPECT_EQ(seen.headerLines.front(), "Host: proxied.example");
  EXPECT_FALSE(seen.HasHeader("Proxy-Connection"));
  EXPECT_EQ(server().RequestCount(), 0u);

  // no_proxy never bypasses the proxy a caller names.
  ::setenv("no_proxy", "proxied.example,127.0.0.1", 1);
  // Settings are read from the environment only on reload, so every setenv here is followed by
  // ReloadWebSettingsForTesting.
  ReloadWebSettingsForTesting();
  EXPECT_EQ(WebPageRequest({.address = "http://proxied.example/via", .proxy = proxyAddress}).body,
            "from proxy");
  EXPECT_EQ(proxy.RequestCount(), 2u);

  // Without one the environment's proxy is used, except for no_proxy hosts.
  ::setenv("http_proxy", ("http://" + proxyAddress).c_str(), 1);
  ReloadWebSettingsForTesting();
  EXPECT_EQ(WebPageRequest({.address = "http://elsewhere.example/env"}).body, "from proxy");
  ASSERT_EQ(proxy.RequestCount(), 3u);
  EXPECT_EQ(proxy.Requests().back().requestLine, "GET http://elsewhere.example/env HTTP/1.1");
  EXPECT_FALSE(proxy.Requests().back().HasHeader("Proxy-Connection"));
  server().Route("/direct", [](const RecordedRequest&) { return ScriptedReply::Ok("direct"); });
  EXPECT_EQ(WebPageRequest({.address = base() + "/direct"}).body, "direct");
  EXPECT_EQ(proxy.RequestCount(), 3u);
  // This restores the environment and reloads, so later tests do not inherit proxy variables or
  // no_proxy.
  testing::ClearProxyEnvironment();
  ReloadWebSettingsForTesting();
}

// Addresses a request path does not send: each gives its path's empty result
// and reaches no server.
TEST_F(PageRequestTest, BadAddressesGiveNothingWithoutARequestOnEachPath) {
  server().SetFallback([](const RecordedRequest&) { return ScriptedReply::Ok("reached"); });
  const std::string port = std::to_string(server().HttpPort());
  const std::string here = "http://127.0.0.1:" + port;
  // Bit flags name the three paths, with kEvery being all of them (1|2|4 = 7). Each case lists the
  // paths that must refuse its address.
  enum Paths : unsigned { kPage = 1, kObject = 2, kLength = 4, kEvery = 7 };
  struct Case {
    Text address;
    unsigned paths;  // those that refuse it
  };
  // The page path sends addresses with no scheme as http, while the object and content-length
  // paths refuse them. Userinfo is refused only by the page path. Every path refuses an empty
  // host, non-numeric ports, ports of 65536 and up, 100 KiB paths, CR, LF, other control bytes, an
  // embedded zero, and non-http schemes.
  const std::vector<Case> cases = {
      {"", kEvery},
      {"http://", kEvery},
      {"https:///path", kEvery},
      {"127.0.0.1:" + port + "/no-scheme", kObject | kLength},
      {"no-scheme/x", kObject | kLength},
      {"http://:80/", kEvery},
      {"http://127.0.0.1:abc/x", kEvery},
      {"http://127.0.0.1:port/", kEvery},
      {"http://127.0.0.1:65536/x", kEvery},
      {"http://127.0.0.1:70000/", kEvery},
      {"http://127.0.0.1:99999/x", kEvery},
      {"http://127.0.0.1:1234567/", kEvery},
      {here + "/" + std::string(100 * 1024, 'a'), kEvery},
      {"http://127.0.0.1/" + std::string(100 * 1024, 'q'), kEvery},
      {here + "/a\r\nX-Injected: 1", kEvery},
      {here + "/a\nb", kEvery},
      {here + "/a\x01", kEvery},
      {"http://127.0.0.1/\x7f", kEvery},
      {here + std::string("/a\0b", 4), kEvery},
      {"http://user@127.0.0.1:" + port + "/", kPage},
      {"file:///etc/passwd", kEvery},
      {"ftp://127.0.0.1:" + port + "/", kEvery},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.substr(0, 60));
    if (c.paths & kPage) {
      server().ClearRequests();
      // Cookies and extra headers are passed so that a refused address can be shown to hand them
      // back unchanged.
      const PageResponse response =
          WebPageRequest({.address = c.address, .cookies = "keep=1; me=2", .extraHeaders = "X: y"});
      // finished stays false for a request that was never attempted; the refused connection in the
      // next test sets it true.
      EXPECT_FALSE(response.finished);
      EXPECT_EQ(response.body, "");
      EXPECT_EQ(response.cookies, "keep=1; me=2");
      EXPECT_EQ(response.extraHeaders, "X: y");
      EXPECT_EQ(response.rawHeaders, "");
      EXPECT_EQ(response.location, "");
      EXPECT_EQ(server().RequestCount(), 0u) << "page";
    }
    if (c.paths & kObject) {
      server().ClearRequests();
      // status and headersOut start at marker values, so the check below sees that a refusal
      // overwrites them with 0 and "".
      int status = -7;
      Text headersOut = "unchanged";
      EXPECT_EQ(HttpObjectRequest(c.address, 0, {}, {}, nullptr, nullptr, &headersOut, &status),
                "");
      EXPECT_EQ(status, 0);
      EXPECT_EQ(headersOut, "");
      EXPECT_EQ(server().RequestCount(), 0u) << "object";
    }
    if (c.paths & kLength) {
      server().ClearRequests();
      // 0 is the content-length path's empty result.
      EXPECT_EQ(RemoteContentLength(c.address), 0);
      EXPECT_EQ(server().RequestCount(), 0u) << "content length";
    }
  }
}

// Even when the connection is refused, the cookie text is still rescanned: "a = 1" comes back as
// "a=1", with finished true and no location.
TEST_F(PageRequestTest, RefusedConnectionGivesEmptyResultsButRunsTheScan) {
  // A port that was just free: nothing listens there.
  int freePort = 0;
  {
    sim::TestServer probe(sim::TestServer::Options{true, false});
    ASSERT_TRUE(probe.Start());
    freePort = probe.HttpPort();
  }
  const PageResponse response = WebPageRequest(
      {.address = "http://127.0.0.1:" + std::to_string(freePort) + "/", .cookies = "a = 1"});
  EXPECT_TRUE(response.finished);
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(response.cookies, "a=1");
  EXPECT_EQ(response.location, "");
}

}  // namespace
}  // namespace tessaly
