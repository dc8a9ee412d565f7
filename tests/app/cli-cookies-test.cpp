// tessaly-cli with a Netscape cookie file: what the service receives, and
// where cookie values must never show.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli-runner.h"
#include "content-data.h"
#include "generated-documents.h"
#include "held-answer.h"
#include "job-harness.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunCli;
using testing::ScratchFolder;
using testing::Service;

// Two distinct values, so that stdout and stderr can be searched for each one and any leak of
// either cookie is caught.
constexpr char kSecret[] = "s3cr3t-cookie-value";
constexpr char kSecureSecret[] = "only-over-https-value";

// Each line follows the Netscape layout: domain, subdomain flag, path, secure flag, expiry, name
// and value, separated by tabs. Each cookie tests one rule. SESSION, marked #HttpOnly_, covers the
// whole domain and every path. SECURE needs TLS. VIEWONLY needs a path starting with /view. OLD
// expired 1000 seconds after the epoch. FOREIGN belongs to another domain.
std::string CookieFile() {
  return std::string("# Netscape HTTP Cookie File\n") +
         "#HttpOnly_.baidu.com\tTRUE\t/\tFALSE\t0\tSESSION\t" + kSecret + "\n" +
         "wenku.baidu.com\tFALSE\t/\tTRUE\t0\tSECURE\t" + kSecureSecret + "\n" +
         "wenku.baidu.com\tFALSE\t/view\tFALSE\t0\tVIEWONLY\tv\n" +
         ".baidu.com\tTRUE\t/\tFALSE\t1000\tOLD\texpired-value\n" +
         ".example.org\tTRUE\t/\tFALSE\t0\tFOREIGN\tforeign-value\n";
}

// Earlier tests stay recorded in the shared service, so each run looks only at requests whose
// sequence is above the mark that LastSequence took before it.
std::vector<sim::RecordedRequest> RequestsAfter(std::size_t sequence) {
  std::vector<sim::RecordedRequest> after;
  for (const auto& request : Service().Requests())
    if (request.sequence > sequence) after.push_back(request);
  return after;
}

// Gives the mark that RequestsAfter uses. It is 0 when nothing has been recorded yet.
std::size_t LastSequence() {
  const auto requests = Service().Requests();
  return requests.empty() ? 0 : requests.back().sequence;
}

TEST(CliCookies, MatchingCookiesReachTheServiceAndTheirValuesShowNowhere) {
  Service().ExportEnvironment();
  Service().AddDocument(sim::GeneratedDocument("clicookie", 3));
  ScratchFolder scratch("clicookie");
  const fs::path cookies = scratch.path() / "cookies.txt";
  std::ofstream(cookies, std::ios::binary) << CookieFile();
  const std::string address = sim::DocService::ViewAddress("clicookie");

  // Two runs with -v, one plain and one with -j. Both must send the same cookies and leak no
  // value. -v prints request lines, which gives a value the most places to slip out.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"-v", "--no-open"}, std::vector<std::string>{"-v", "-j"}}) {
    // The mark is taken again on each pass, so the second run is not judged by the first run's
    // requests.
    const std::size_t before = LastSequence();
    std::vector<std::string> arguments = extra;
    arguments.insert(arguments.end(),
                     {"-d", scratch.path().string(), "--cookies", cookies.string(), address});
    const auto run = RunCli(arguments, scratch.path());
    EXPECT_EQ(run.status, 0) << run.err;
    const auto requests = RequestsAfter(before);
    ASSERT_GE(requests.size(), 4u);  // the view page and three pages
    for (const auto& request : requests) {
      SCOPED_TRACE(request.requestLine);
      const std::string sent = request.Header("Cookie");
      EXPECT_NE(sent.find(std::string("SESSION=") + kSecret), std::string::npos);
      // Comparing two booleans checks both directions: SECURE appears on every TLS request and on
      // no plain one.
      EXPECT_EQ(sent.find("SECURE=") != std::string::npos, request.tls);
      // rfind(prefix, 0) == 0 is a prefix test, so VIEWONLY must go exactly to paths under /view.
      EXPECT_EQ(sent.find("VIEWONLY=v") != std::string::npos,
                request.Path().rfind("/view", 0) == 0);
      EXPECT_EQ(sent.find("OLD="), std::string::npos);
      EXPECT_EQ(sent.find("FOREIGN="), std::string::npos);
    }
    for (const std::string& shown : {run.out, run.err}) {
      EXPECT_EQ(shown.find(kSecret), std::string::npos) << shown;
      EXPECT_EQ(shown.find(kSecureSecret), std::string::npos) << shown;
    }
    // Without request lines on stderr, the leak checks above would pass trivially.
    EXPECT_NE(run.err.find("GET "), std::string::npos) << "-v showed no request";
  }

  // A document that cannot be read: its error texts carry no value either.
  const std::size_t before = LastSequence();
  // The domain matches the cookie file but the route is unknown. The run fails with status 1 after
  // a request that really carried cookies, so the error path has a value it could leak.
  const auto failed = RunCli(
      {"-v", "-j", "--cookies", cookies.string(), "https://wenku.baidu.com/sim/no-such-route.html"},
      scratch.path());
  EXPECT_EQ(failed.status, 1);
  ASSERT_FALSE(RequestsAfter(before).empty());
  EXPECT_FALSE(RequestsAfter(before).front().Header("Cookie").empty());
  for (const std::string& shown : {failed.out, failed.err})
    EXPECT_EQ(shown.find(kSecret), std::string::npos) << shown;
}

TEST(CliCookies, WithoutTheOptionNoCookieIsSent) {
  Service().ExportEnvironment();
  Service().AddDocument(sim::GeneratedDocument("clinocookie", 3));
  ScratchFolder scratch("clinocookie");
  const std::size_t before = LastSequence();
  const auto run = RunCli({"-q", sim::DocService::ViewAddress("clinocookie")}, scratch.path());
  EXPECT_EQ(run.status, 0) << run.err;
  const auto requests = RequestsAfter(before);
  ASSERT_GE(requests.size(), 4u);
  // HasHeader rather than an empty value: with no --cookies, not even an empty Cookie header may
  // go out.
  for (const auto& request : requests) EXPECT_FALSE(request.HasHeader("Cookie"));
}

// Cookies the service sets live for the run; only --cookie-jar writes them.
TEST(CliCookies, TheCookieFileIsNeverWrittenBackButTheJarIs) {
  Service().ExportEnvironment();
  const sim::SimDocument document = sim::GeneratedDocument("clijar", 2);
  Service().AddDocument(document);
  // The route replaces the view page for this document and adds a Set-Cookie. The document is
  // captured by value, so the stored handler owns its copy.
  Service().Server().RoutePrefix("/view/clijar.html", [document](const sim::RecordedRequest&) {
    sim::ScriptedReply reply =
        sim::ScriptedReply::Ok(sim::DocService::ViewPage(document, 1), "text/html; charset=gbk");
    reply.headers.emplace_back("Set-Cookie", "fromservice=given; Domain=.baidu.com; Path=/");
    return reply;
  });
  ScratchFolder scratch("clijar");
  const fs::path cookies = scratch.path() / "cookies.txt";
  std::ofstream(cookies, std::ios::binary) << CookieFile();
  const std::string address = sim::DocService::ViewAddress("clijar");

  std::size_t before = LastSequence();
  auto run = RunCli({"-q", "--cookies", cookies.string(), address}, scratch.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // The service set a cookie, yet the --cookies file still holds the same bytes.
  EXPECT_EQ(ReadFile(cookies), CookieFile());
  // The cookie set with the view page goes with the pages asked for after it.
  const auto requests = RequestsAfter(before);
  ASSERT_GE(requests.size(), 3u);
  // The view page's own request went out before the cookie was set. Only the requests after it,
  // ending with the last page, carry it.
  EXPECT_EQ(requests.front().Header("Cookie").find("fromservice"), std::string::npos);
  EXPECT_NE(requests.back().Header("Cookie").find("fromservice=given"), std::string::npos);

  const fs::path jar = scratch.path() / "jar.txt";
  run = RunCli({"-q", "--cookies", cookies.string(), "--cookie-jar", jar.string(), address},
               scratch.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(cookies), CookieFile());
  struct stat st {};
  ASSERT_EQ(::stat(jar.c_str(), &st), 0);
  // Only the permission bits are compared. They must be owner read and write only, because the jar
  // holds cookie values.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string written = ReadFile(jar);
  EXPECT_EQ(written.rfind("# Netscape HTTP Cookie File\n", 0), 0u);
  EXPECT_NE(written.find(std::string("#HttpOnly_.baidu.com\tTRUE\t/\tFALSE\t0\tSESSION\t") +
                         kSecret + "\n"),
            std::string::npos)
      << written;
  // Domain=.example becomes the subdomain flag TRUE. With no expiry given, the cookie is written
  // with expiry 0, the same as the SESSION line.
  EXPECT_NE(written.find(".baidu.com\tTRUE\t/\tFALSE\t0\tfromservice\tgiven\n"), std::string::npos)
      << written;
  // The expired cookie read from --cookies is dropped, not carried into the jar.
  EXPECT_EQ(written.find("expired-value"), std::string::npos);

  // The jar read back by a later run sends what it holds.
  before = LastSequence();
  // A jar is a valid --cookies input: the very first request of the next run sends the cookie the
  // service set.
  run = RunCli({"-q", "--cookies", jar.string(), address}, scratch.path());
  const auto later = RequestsAfter(before);
  ASSERT_FALSE(later.empty());
  EXPECT_NE(later.front().Header("Cookie").find("fromservice=given"), std::string::npos);
}

}  // namespace
}  // namespace tessaly
