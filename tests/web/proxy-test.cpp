// The proxy rule on every request path, against libcurl's own reading of the
// environment and through a real proxy (tinyproxy).
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tinyproxy-process.h"
#include "web-test-server.h"
#include "web/http-object-request.h"
#include "web/proxy-rule.h"
#include "web/remote-content-length.h"
#include "web/request-object.h"
#include "web/web-failure.h"
#include "web/web-page-request.h"
#include "web/web-settings.h"

namespace tessaly {
namespace {

using sim::RecordedRequest;
using sim::ScriptedReply;
using testing::TinyProxy;
using testing::WebTest;

// Tests here set proxy variables. TearDown clears them and reloads, so the next test starts with
// no proxy variables set.
class ProxyTest : public WebTest {
 protected:
  void TearDown() override {
    testing::ClearProxyEnvironment();
    ReloadWebSettingsForTesting();
  }

  // Clearing first keeps variables from an earlier case out of this one. The reload applies the
  // new set, because settings are read only then.
  static void SetEnvironment(const std::vector<std::pair<const char*, std::string>>& values) {
    testing::ClearProxyEnvironment();
    for (const auto& [name, value] : values) ::setenv(name, value.c_str(), 1);
    ReloadWebSettingsForTesting();
  }

  // Routes on the shared server standing for the service's kinds of answer.
  void RouteDocument() {
    server().Route("/p/view.html", [](const RecordedRequest&) { return ScriptedReply::Ok(kView); });
    server().Route("/p/content.json",
                   [](const RecordedRequest&) { return ScriptedReply::Ok(kContent, "text/json"); });
    server().Route("/p/1.png", [](const RecordedRequest&) { return ScriptedReply::Ok(Png()); });
    // file.txt answers a partial 206 with Content-Range only when the exact Range "bytes=2-5"
    // arrives, and the full ten bytes otherwise. A Range header lost on the way therefore shows up
    // as status 200.
    server().Route("/p/file.txt", [](const RecordedRequest& r) {
      if (r.Header("Range") != "bytes=2-5") return ScriptedReply::Ok("0123456789");
      ScriptedReply reply = ScriptedReply::Ok("2345");
      reply.status = 206;
      reply.headers = {{"Content-Range", "bytes 2-5/10"}};
      return reply;
    });
  }

  // Every path the jobs use, on `base`; true when each one got its answer.
  static void ExpectEveryPathAnswers(const std::string& base) {
    SCOPED_TRACE(base);
    // One call makes five server requests: the page, two objects, one length probe and the ranged
    // request. Tests below count on that number.
    EXPECT_EQ(WebPageRequest({.address = base + "/p/view.html"}).body, kView);
    EXPECT_EQ(LastWebFailure(), "");
    EXPECT_EQ(HttpObjectRequest(base + "/p/content.json"), kContent);
    EXPECT_EQ(LastWebFailure(), "");
    EXPECT_EQ(HttpObjectRequest(base + "/p/1.png"), Png());
    EXPECT_EQ(RemoteContentLength(base + "/p/1.png"), static_cast<std::int64_t>(Png().size()));
    EXPECT_EQ(LastWebFailure(), "");
    // The request object is opened, given a header, sent and then waited on in that order. Its
    // Range header shows that caller headers survive the proxy.
    HttpRequestObject range;
    ASSERT_TRUE(range.Open("GET", base + "/p/file.txt", true));
    EXPECT_TRUE(range.SetRequestHeader("Range", "bytes=2-5"));
    range.Send();
    EXPECT_TRUE(range.WaitForResponse(10));
    EXPECT_EQ(range.Status(), 206);
    EXPECT_EQ(range.ResponseBody(), "2345");
    EXPECT_EQ(LastWebFailure(), "");
  }

  // Every path fails, each saying `reason`, and nothing reaches the server.
  void ExpectEveryPathFails(const std::string& base, const std::string& reason) {
    SCOPED_TRACE(base);
    const std::size_t before = server().RequestCount();
    // The reason is cleared before each path, so a reason left by the previous path cannot satisfy
    // the next check.
    SetLastWebFailure("");
    EXPECT_EQ(WebPageRequest({.address = base + "/p/view.html"}).body, "");
    EXPECT_EQ(LastWebFailure(), reason);
    SetLastWebFailure("");
    EXPECT_EQ(HttpObjectRequest(base + "/p/content.json"), "");
    EXPECT_EQ(LastWebFailure(), reason);
    SetLastWebFailure("");
    EXPECT_EQ(RemoteContentLength(base + "/p/1.png"), 0);
    EXPECT_EQ(LastWebFailure(), reason);
    SetLastWebFailure("");
    // A HEAD request whose wait returns false counts as the request-object path failing with the
    // same reason.
    HttpRequestObject probe;
    ASSERT_TRUE(probe.Open("HEAD", base + "/p/file.txt", true));
    probe.Send();
    EXPECT_FALSE(probe.WaitForResponse(10));
    EXPECT_EQ(LastWebFailure(), reason);
    // An unchanged count shows that no path reached the server by any route.
    EXPECT_EQ(server().RequestCount(), before);
  }

  std::string TlsBase() { return server().HttpsBase(); }
  std::string HttpPortText() { return std::to_string(server().HttpPort()); }
  std::string HttpsPortText() { return std::to_string(server().HttpsPort()); }

  // Binary content with CR, LF and high bytes that must come back unchanged. Its 1508-byte size is
  // also what RemoteContentLength must report.
  static std::string Png() { return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(1500, 'p'); }
  static constexpr const char* kView = "<html>view page</html>";
  static constexpr const char* kContent = "{\"body\":[]}";
};

// A proxy that records what reaches it; a tunnel request is refused at once.
std::unique_ptr<sim::TestServer> RecordingProxy() {
  auto proxy = std::make_unique<sim::TestServer>(sim::TestServer::Options{true, false});
  EXPECT_TRUE(proxy->Start());
  // Plain requests answer "proxied" and are recorded. CONNECT gets 403, so an https request still
  // counts as sent to this proxy even though no tunnel opens.
  proxy->SetFallback([](const RecordedRequest& r) {
    return r.method == "CONNECT" ? ScriptedReply::Status(403) : ScriptedReply::Ok("proxied");
  });
  return proxy;
}

// Which of `proxies` libcurl itself sends `url` to (-1: none), with CURLOPT_PROXY
// and CURLOPT_NOPROXY set only when given.
int LibcurlsChoice(const std::string& url, const std::vector<sim::TestServer*>& proxies,
                   const char* proxy = nullptr, const char* noProxy = nullptr,
                   const std::string& resolve = {}) {
  // Counts are cleared first, so the index found below reflects this call alone.
  for (sim::TestServer* p : proxies) p->ClearRequests();
  CURL* easy = curl_easy_init();
  // The CURLOPT_RESOLVE entry, in host:port:address form, pins a host name to 127.0.0.1. Named
  // hosts in the no-proxy cases can then reach the local server without DNS.
  curl_slist* resolveList = resolve.empty() ? nullptr : curl_slist_append(nullptr, resolve.c_str());
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  if (proxy) curl_easy_setopt(easy, CURLOPT_PROXY, proxy);
  if (noProxy) curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy);
  if (resolveList) curl_easy_setopt(easy, CURLOPT_RESOLVE, resolveList);
  // The test CA bundle lets https connect. The transfer's result is ignored; only which proxy
  // recorded a request matters.
  curl_easy_setopt(easy, CURLOPT_CAINFO, testing::SharedServer().CaBundlePath().c_str());
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 5000L);
  // The callback discards the body but reports every byte as taken, so libcurl neither stops with
  // a write error nor prints the body to stdout.
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION,
      +[](char*, size_t size, size_t count, void*) { return size * count; });
  curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  curl_slist_free_all(resolveList);
  // If several proxies recorded a request, the last index wins; -1 means the request went direct.
  int chosen = -1;
  for (std::size_t i = 0; i < proxies.size(); ++i)
    if (proxies[i]->RequestCount() > 0) chosen = static_cast<int>(i);
  return chosen;
}

// The chosen proxy text must equal a proxy's HttpBase exactly. "" means direct (-1), and any other
// text gives -2, so a differently spelled proxy never passes for a match.
int IndexOf(const std::string& proxy, const std::vector<sim::TestServer*>& proxies) {
  for (std::size_t i = 0; i < proxies.size(); ++i)
    if (proxy == proxies[i]->HttpBase()) return static_cast<int>(i);
  return proxy.empty() ? -1 : -2;
}

// Each environment is applied, then libcurl's own choice for an http and an https URL is compared
// with ChooseProxy on the rule read from the same variables. Indices 0, 1 and 2 are proxies A, B
// and C.
TEST_F(ProxyTest, VariablesAreReadAsLibcurlReadsThem) {
  const auto a = RecordingProxy(), b = RecordingProxy(), c = RecordingProxy();
  const std::vector<sim::TestServer*> proxies = {a.get(), b.get(), c.get()};
  const std::string A = a->HttpBase(), B = b->HttpBase(), C = c->HttpBase();
  struct Case {
    std::vector<std::pair<const char*, std::string>> environment;
    int http, https;  // the proxy's index, -1 direct
  };
  const std::vector<Case> cases = {
      {{{"http_proxy", A}}, 0, -1},
      {{{"HTTP_PROXY", A}}, -1, -1},
      {{{"HTTPS_PROXY", B}}, -1, 1},
      {{{"https_proxy", B}, {"HTTPS_PROXY", C}}, -1, 1},
      {{{"https_proxy", ""}, {"HTTPS_PROXY", C}}, -1, 2},
      {{{"all_proxy", C}}, 2, 2},
      {{{"ALL_PROXY", C}, {"http_proxy", A}}, 0, 2},
      {{{"all_proxy", B}, {"ALL_PROXY", C}}, 1, 1},
      {{{"http_proxy", A}, {"no_proxy", "127.0.0.1"}}, -1, -1},
      {{{"all_proxy", A}, {"NO_PROXY", "127.0.0.0/8"}}, -1, -1},
      {{{"all_proxy", A}, {"no_proxy", ""}, {"NO_PROXY", "127.0.0.1"}}, -1, -1},
      {{{"all_proxy", A}, {"no_proxy", "localhost"}, {"NO_PROXY", "127.0.0.1"}}, 0, 0},
      {{{"all_proxy", C}, {"no_proxy", "*"}}, -1, -1},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& [name, value] : c.environment) label += std::string(name) + "=" + value + " ";
    SCOPED_TRACE(label);
    SetEnvironment(c.environment);
    // The rule is read once per case, after SetEnvironment has reloaded the settings.
    const auto rule = CurrentWebSettings()->proxy;
    const std::string http = base() + "/v", https = TlsBase() + "/v";
    EXPECT_EQ(LibcurlsChoice(http, proxies), c.http);
    EXPECT_EQ(LibcurlsChoice(https, proxies), c.https);
    EXPECT_EQ(IndexOf(ChooseProxy(rule, http).proxy, proxies), c.http);
    EXPECT_EQ(IndexOf(ChooseProxy(rule, https).proxy, proxies), c.https);
  }
}

// libcurl gets the recording proxy plus the list as CURLOPT_NOPROXY; if nothing reached the proxy,
// libcurl bypassed it. NoProxyMatches must agree. The cases cover suffix and leading-dot matching,
// case, trailing dots, separators, the wildcard, entries with ports, and IPv4 and IPv6 masks
// including out-of-range and signed prefix lengths.
TEST_F(ProxyTest, NoProxyMatchesAsLibcurlMatches) {
  const auto proxy = RecordingProxy();
  const std::string port = HttpPortText();
  struct Case {
    std::string host, list;
  };
  const std::vector<Case> cases = {
      {"example.com", "example.com"},
      {"www.example.com", "example.com"},
      {"nonexample.com", "example.com"},
      {"example.com", ".example.com"},
      {"www.example.com", ".example.com"},
      {"example.com", "www.example.com"},
      {"EXAMPLE.com", "example.COM"},
      {"example.com", "example.com."},
      {"example.com", "com"},
      {"example.com", "ample.com"},
      {"a.example.com", "b.org, example.com"},
      {"a.example.com", "b.org example.com"},
      {"a.example.com", ",,b.org,,"},
      {"example.com", "*"},
      {"example.com", "*,other.org"},
      {"example.com", "example.com:" + port},
      {"127.0.0.1", "127.0.0.1"},
      {"127.0.0.1", "127.0.0.2"},
      {"127.0.0.1", "127.0.0.0/8"},
      {"127.0.0.1", "127.0.0.0/24"},
      {"127.0.0.1", "127.0.1.0/24"},
      {"127.0.0.1", "0.0.0.0/1"},
      {"127.0.0.1", "128.0.0.0/1"},
      {"127.0.0.1", "127.0.0.1/32"},
      {"127.0.0.1", "127.0.0.0/33"},
      {"127.0.0.1", "127.0.0.1/0"},
      {"127.0.0.1", "127.0.0.0/-31"},
      {"127.0.0.1", "127.0.0.0/-1"},
      {"127.0.0.1", "0.0.0.0/-0"},
      {"127.0.0.1", "127.0.0.0/+8"},
      {"127.0.0.1", "127.0.0.0/8x"},
      {"127.0.0.1", "127.0.0.0/300"},
      {"127.0.0.1", "localhost"},
      {"127.0.0.1", "0.1"},
      {"localhost", "127.0.0.1"},
      {"[::1]", "::1"},
      {"[::1]", "::/0"},
      {"[::1]", "::2"},
      {"[::1]", "::/-1"},
      {"[::1]", "::/-120"},
      {"[::1]", "::1/129"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " in \"" + c.list + "\"");
    // Host names, meaning those not starting with a digit or '[', need a resolve entry to reach
    // 127.0.0.1. Numeric and bracketed IPv6 hosts connect as written.
    const bool name = c.host.front() != '[' && !std::isdigit(static_cast<unsigned char>(c.host[0]));
    const std::string resolve = name ? c.host + ":" + port + ":127.0.0.1" : "";
    const std::string url = "http://" + c.host + ":" + port + "/np";
    const bool libcurlBypasses = LibcurlsChoice(url, {proxy.get()}, proxy->HttpBase().c_str(),
                                                c.list.c_str(), resolve) == -1;
    EXPECT_EQ(NoProxyMatches(c.host, c.list), libcurlBypasses);
  }
}

TEST(ChooseProxy, OverrideAndNamedProxiesAreNeverBypassed) {
  ProxyRule rule;
  rule.httpProxy = "http://h:1";
  rule.httpsProxy = "http://s:2";
  rule.noProxy = "listed.example";
  EXPECT_EQ(ChooseProxy(rule, "http://a.example/").proxy, "http://h:1");
  EXPECT_EQ(ChooseProxy(rule, "HTTPS://a.example/").proxy, "http://s:2");
  EXPECT_EQ(ChooseProxy(rule, "https://listed.example/").proxy, "");
  EXPECT_EQ(ChooseProxy(rule, "http://a.example/").noProxy, "listed.example");
  EXPECT_TRUE(ChooseProxy(rule, "http://a.example/").fromEnvironment);
  rule.override = "http://o:3";
  for (const char* url : {"http://a.example/", "https://listed.example/"}) {
    const ProxyChoice choice = ChooseProxy(rule, url);
    EXPECT_EQ(choice.proxy, "http://o:3") << url;
    EXPECT_EQ(choice.noProxy, "") << url;
    EXPECT_FALSE(choice.fromEnvironment) << url;
  }
  rule.override = "";
  EXPECT_EQ(ChooseProxy(rule, "http://a.example/").proxy, "");
}

// A bare host:port becomes allProxy. "scheme=host" entries, split by ';' or space, fill the
// per-scheme fields; scheme case is ignored and unknown schemes are dropped. In the bypass list,
// "<local>" expands to three loopback names, "*.x" becomes ".x", plain names stay, other patterns
// with '*' are dropped, and the result is joined with commas.
TEST(ProxyRuleFromSystemSetting, TheSystemsWordingBecomesTheRule) {
  struct Case {
    const char* proxy;
    const char* bypass;
    const char* http;
    const char* https;
    const char* all;
    const char* noProxy;
  };
  const Case cases[] = {
      {"proxy.lan:3128", "", "", "", "proxy.lan:3128", ""},
      {"http=h:1;https=s:2", "", "h:1", "s:2", "", ""},
      {"HTTP=h:1 ftp=f:3", "", "h:1", "", "", ""},
      {"https=s:2;;", "<local>", "", "s:2", "", "localhost,127.0.0.1,::1"},
      {"p:8080", "*.corp.example;intranet;10.*;a*b.example", "", "", "p:8080",
       ".corp.example,intranet"},
  };
  for (const Case& c : cases) {
    const ProxyRule rule = ProxyRuleFromSystemSetting(c.proxy, c.bypass);
    EXPECT_EQ(rule.httpProxy, c.http) << c.proxy;
    EXPECT_EQ(rule.httpsProxy, c.https) << c.proxy;
    EXPECT_EQ(rule.allProxy, c.all) << c.proxy;
    EXPECT_EQ(rule.noProxy, c.noProxy) << c.bypass;
    EXPECT_FALSE(rule.override.has_value());
  }
  // Read as a proxy variable would be: the bypass list is honoured.
  const ProxyRule rule = ProxyRuleFromSystemSetting("p:8080", "*.corp.example");
  EXPECT_EQ(ChooseProxy(rule, "https://wiki.corp.example/").proxy, "");
  EXPECT_EQ(ChooseProxy(rule, "https://elsewhere.example/").proxy, "p:8080");
}

// Every path goes through the proxy as plain http: five requests each carry its Via header, and
// the proxy log shows their absolute URLs. A host that TESSALY_CONNECT_TO maps is then reached
// through a CONNECT tunnel to the mapped address instead.
TEST_F(ProxyTest, HttpOnEveryPathGoesThroughTheProxy) {
  TinyProxy proxy({443, server().HttpsPort(), server().HttpPort()});
  ASSERT_TRUE(proxy.Start()) << proxy.Problem();
  RouteDocument();
  SetEnvironment({{"http_proxy", proxy.Url()}});
  ExpectEveryPathAnswers(base());
  const auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const RecordedRequest& r : requests)
    EXPECT_NE(r.Header("Via").find("tinyproxy"), std::string::npos) << r.requestLine;
  for (const char* path : {"view.html", "content.json", "1.png", "file.txt"})
    EXPECT_TRUE(proxy.LogShows("http://127.0.0.1:" + HttpPortText() + "/p/" + path)) << path << "\n"
                                                                                     << proxy.Log();

  // A host that TESSALY_CONNECT_TO sends elsewhere is tunnelled to that place.
  server().ClearRequests();
  ExpectEveryPathAnswers("http://wenku.baidu.com");
  EXPECT_EQ(server().RequestCount(), 5u);
  EXPECT_TRUE(proxy.LogShows("CONNECT 127.0.0.1:" + HttpPortText())) << proxy.Log();
}

TEST_F(ProxyTest, HttpsOnEveryPathTunnelsThroughTheProxyAndIsStillVerified) {
  TinyProxy proxy({443, server().HttpsPort()});
  ASSERT_TRUE(proxy.Start()) << proxy.Problem();
  RouteDocument();
  SetEnvironment({{"https_proxy", proxy.Url()}});
  ExpectEveryPathAnswers("https://wenku.baidu.com");
  ExpectEveryPathAnswers(TlsBase());
  const auto requests = server().Requests();
  // Ten requests arrive over TLS inside tunnels. The first five carry the mapped name as Host, and
  // the next five carry the loopback address with the TLS port.
  ASSERT_EQ(requests.size(), 10u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_TRUE(requests[i].tls);
    EXPECT_EQ(requests[i].Header("Host"),
              i < 5 ? "wenku.baidu.com" : "127.0.0.1:" + HttpsPortText());
  }
  EXPECT_TRUE(proxy.LogShows("CONNECT 127.0.0.1:" + HttpsPortText())) << proxy.Log();

  // Without the test authority the tunnel still opens, and the certificate
  // is refused inside it.
  testing::UseServerSettings(false);
  server().ClearRequests();
  // The log size is taken first, so the search below covers only the tunnels opened after the test
  // authority was dropped.
  const std::size_t tunnels = proxy.Log().size();
  ExpectEveryPathFails("https://wenku.baidu.com", "certificate rejected");
  EXPECT_NE(proxy.Log().find("CONNECT 127.0.0.1:" + HttpsPortText(), tunnels), std::string::npos);
}

// The proxy is started with 443 but not the server's TLS port. It answers the CONNECT with 403,
// and every path reports that status in its reason.
TEST_F(ProxyTest, ProxyRefusingATunnelIsAFailureWithItsReason) {
  TinyProxy proxy({443});  // not the server's port
  ASSERT_TRUE(proxy.Start()) << proxy.Problem();
  RouteDocument();
  SetEnvironment({{"https_proxy", proxy.Url()}});
  ExpectEveryPathFails(TlsBase(), "proxy refused the connection (HTTP 403)");
  EXPECT_TRUE(proxy.LogShows("CONNECT 127.0.0.1:" + HttpsPortText())) << proxy.Log();
}

// A free loopback port with nothing listening serves as the proxy, and the failure reason names
// the proxy. Without proxy variables, the same port is the target itself and the reason is plain
// "connection refused".
TEST_F(ProxyTest, DeadProxyFailsEveryPathWithTheProxyReason) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort());
  RouteDocument();
  SetEnvironment({{"http_proxy", dead}, {"https_proxy", dead}});
  ExpectEveryPathFails(base(), "could not connect to the proxy");
  ExpectEveryPathFails("https://wenku.baidu.com", "could not connect to the proxy");
  // The same port without a proxy reads differently.
  SetEnvironment({});
  ExpectEveryPathFails(dead, "connection refused");
}

TEST_F(ProxyTest, OverrideReplacesTheEnvironment) {
  TinyProxy proxy({443, server().HttpsPort()});
  ASSERT_TRUE(proxy.Start()) << proxy.Problem();
  RouteDocument();
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort());
  SetEnvironment({{"http_proxy", dead}, {"https_proxy", dead}, {"no_proxy", "127.0.0.1"}});
  // Created before any override is set, so the named override must also reach an object that
  // already exists.
  HttpRequestObject madeEarlier;

  // "" is direct, whatever the variables say.
  SetProxyOverride("");
  ExpectEveryPathAnswers(base());
  ExpectEveryPathAnswers("https://wenku.baidu.com");
  for (const RecordedRequest& r : server().Requests()) EXPECT_FALSE(r.HasHeader("Via"));

  // A named override is used even for hosts that no_proxy lists.
  SetProxyOverride(proxy.Url());
  server().ClearRequests();
  ExpectEveryPathAnswers(base());
  for (const RecordedRequest& r : server().Requests())
    EXPECT_NE(r.Header("Via").find("tinyproxy"), std::string::npos) << r.requestLine;
  ASSERT_TRUE(madeEarlier.Open("GET", base() + "/p/view.html"));
  madeEarlier.Send();
  EXPECT_EQ(madeEarlier.ResponseBody(), kView);
  EXPECT_NE(server().Requests().back().Header("Via").find("tinyproxy"), std::string::npos);

  // Back to the environment: its dead proxy, except for no_proxy hosts.
  SetProxyOverride(std::nullopt);
  ExpectEveryPathFails("https://wenku.baidu.com", "could not connect to the proxy");
  server().ClearRequests();
  ExpectEveryPathAnswers(base());
  for (const RecordedRequest& r : server().Requests()) EXPECT_FALSE(r.HasHeader("Via"));
}

// Each kind of failure leaves its own short text. A stalled route gives "time-out", a free port
// gives "connection refused", and a control byte in the address gives "address refused". A later
// success resets the reason to "".
TEST_F(ProxyTest, FailureReasons) {
  server().Route("/stall", [](const RecordedRequest&) { return ScriptedReply::Stall(); });
  EXPECT_EQ(HttpObjectRequest(base() + "/stall", 0, {}, {}, nullptr, nullptr, nullptr, nullptr,
                              false, {}, {}, 1),
            "");
  EXPECT_EQ(LastWebFailure(), "time-out");
  EXPECT_EQ(
      WebPageRequest({.address = "http://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort())})
          .body,
      "");
  EXPECT_EQ(LastWebFailure(), "connection refused");
  EXPECT_EQ(WebPageRequest({.address = std::string("http://a\x01")}).body, "");
  EXPECT_EQ(LastWebFailure(), "address refused");
  server().Route("/ok", [](const RecordedRequest&) { return ScriptedReply::Ok("ok"); });
  EXPECT_EQ(WebPageRequest({.address = base() + "/ok"}).body, "ok");
  EXPECT_EQ(LastWebFailure(), "");

  // Per thread: another thread's failure is not this one's.
  std::string elsewhere;
  // The reason is kept per thread. The other thread sees its own refused connection, while this
  // thread keeps the empty reason from its last success.
  std::thread other([&] {
    RemoteContentLength("http://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort()));
    elsewhere = LastWebFailure();
  });
  other.join();
  EXPECT_EQ(elsewhere, "connection refused");
  EXPECT_EQ(LastWebFailure(), "");
}

}  // namespace
}  // namespace tessaly
