/*
 * Serves simulated documents from a local HTTP and HTTPS server. The constructor routes three path
 * prefixes to AnswerView, AnswerContent and AnswerImage. Documents live in a map guarded by
 * mutex_, held as shared pointers to const, so an answer in progress keeps its document even if
 * AddDocument replaces it. Find also builds "genN" documents on first request. Each reply starts
 * as the normal answer or the one the document's fault calls for, then gains the document's
 * latency and any per-batch or slow-answer delay. Per-page request counts, reset by AddDocument,
 * decide which content answers are slow.
 */
#include "doc-service.h"

#include <charconv>
#include <cstdlib>

#include "support/text.h"
#include "test-certificates.h"

namespace tessaly::sim {
namespace {

// Highest page count accepted for a "genN" id that Find builds on demand.
constexpr int kMaxGeneratedPages = 20000;

// kNone breaks out to a plain Ok with the content. kCutOff sends the first half, rounded down: 101
// bytes of content give 50. kEndless hands Stream a 65536-byte block with no pause; kTrickle hands
// it two bytes with a 250 ms pause.
ScriptedReply FaultReply(Fault fault, const std::string& content) {
  switch (fault) {
    case Fault::kNone:
      break;
    case Fault::kNotFound:
      return ScriptedReply::Status(404, "<html><body>404 Not Found</body></html>");
    case Fault::kEmptyBody:
      return ScriptedReply::Ok("", "application/json");
    case Fault::kCutOff:
      return ScriptedReply::Ok(content.substr(0, content.size() / 2), "application/json");
    case Fault::kNoItemList:
      return ScriptedReply::Ok("{\"error_code\":1,\"error_msg\":\"page not ready\"}",
                               "application/json");
    case Fault::kStall:
      return ScriptedReply::Stall();
    case Fault::kClose:
      return ScriptedReply::Close();
    case Fault::kEndless:
      return ScriptedReply::Stream(std::string(1 << 16, 'x'), std::chrono::milliseconds(0));
    case Fault::kTrickle:
      return ScriptedReply::Stream("xx", std::chrono::milliseconds(250));
  }
  return ScriptedReply::Ok(content);
}

// "/sim/content/ID/7.json" -> id and page; false when it does not parse.
bool SplitResource(const std::string& path, const std::string& prefix, const std::string& suffix,
                   std::string& id, int& page) {
  // The path must be longer than prefix and suffix together and match both. The last slash splits
  // the rest, so "a/b/3" gives id "a/b" and page 3. A slash at 0 means an empty id and is refused.
  if (path.size() <= prefix.size() + suffix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::string rest = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  const std::size_t slash = rest.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  id = rest.substr(0, slash);
  const std::string number = rest.substr(slash + 1);
  // The whole number must parse, so "7x" fails. A sign is accepted, so "-1" parses to -1; the
  // callers' page < 1 check refuses it.
  const auto result = std::from_chars(number.data(), number.data() + number.size(), page);
  return result.ec == std::errc() && result.ptr == number.data() + number.size();
}

// The value of the first piece starting with key and "=": "pn=51&x=1" with key "pn" gives "51",
// and "pnx=3" does not match. A missing key gives an empty string.
std::string QueryValue(const std::string& query, const std::string& key) {
  for (const std::string& piece : SplitText(query, "&")) {
    if (piece.compare(0, key.size() + 1, key + "=") == 0) return piece.substr(key.size() + 1);
  }
  return {};
}

}  // namespace

// The handlers capture this, and the destructor stops the server before the members they use are
// destroyed.
DocService::DocService() {
  server_.RoutePrefix("/view/",
                      [this](const RecordedRequest& request) { return AnswerView(request); });
  server_.RoutePrefix("/sim/content/",
                      [this](const RecordedRequest& request) { return AnswerContent(request); });
  server_.RoutePrefix("/sim/image/",
                      [this](const RecordedRequest& request) { return AnswerImage(request); });
}

DocService::~DocService() { Stop(); }

bool DocService::Start() { return server_.Start(); }
void DocService::Stop() { server_.Stop(); }
int DocService::HttpPort() const { return server_.HttpPort(); }
int DocService::HttpsPort() const { return server_.HttpsPort(); }

// Maps the service host's ports 443 and 80 to the local HTTPS and HTTP ports, in one
// comma-separated string.
std::string DocService::ConnectTo() const {
  return std::string(kServiceHost) + ":443:127.0.0.1:" + std::to_string(HttpsPort()) + "," +
         kServiceHost + ":80:127.0.0.1:" + std::to_string(HttpPort());
}

std::string DocService::CaBundlePath() const { return server_.CaBundlePath(); }

// Both variables are overwritten if already set. The proxy variables are removed so that a proxy
// setting cannot carry the requests off the local server.
void DocService::ExportEnvironment() const {
  ::setenv("TESSALY_CONNECT_TO", ConnectTo().c_str(), 1);
  ::setenv("TESSALY_CA_BUNDLE", CaBundlePath().c_str(), 1);
  for (const char* name :
       {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    ::unsetenv(name);
  }
}

void DocService::AddDocument(SimDocument document) {
  std::lock_guard lock(mutex_);
  const std::string id = document.id;
  // Replaces any earlier document with the same id.
  documents_[id] = std::make_shared<const SimDocument>(std::move(document));
  // A document added again starts over with its slow answers, as on its first
  // run (a test repeated in one process).
  const std::string prefix = id + "/";
  // Counts are keyed "id/page", so seeking from "id/" and stopping at the first key without that
  // prefix erases only this id's counts; "a/" does not match "ab/1".
  for (auto it = contentRequests_.lower_bound(prefix);
       it != contentRequests_.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
    it = contentRequests_.erase(it);
}

// Returns a shared pointer, so the caller keeps the document even if it is replaced meanwhile;
// null when the id is unknown.
std::shared_ptr<const SimDocument> DocService::Document(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = documents_.find(id);
  return found == documents_.end() ? nullptr : found->second;
}

std::shared_ptr<const SimDocument> DocService::Find(const std::string& id) {
  if (auto document = Document(id)) return document;
  // Only "gen" followed by one to six characters qualifies. "gen200" builds and registers a
  // 200-page document. "gen" alone is too short, "gen-5" is refused by the pages < 0 check, and
  // "gen20001" is over the limit.
  if (id.size() < 4 || id.size() > 9 || id.compare(0, 3, "gen") != 0) return nullptr;
  int pages = -1;
  const auto result = std::from_chars(id.data() + 3, id.data() + id.size(), pages);
  if (result.ec != std::errc() || result.ptr != id.data() + id.size() || pages < 0 ||
      pages > kMaxGeneratedPages) {
    return nullptr;
  }
  AddDocument(GeneratedDocument(id, pages));
  return Document(id);
}

std::vector<RecordedRequest> DocService::Requests() const { return server_.Requests(); }
void DocService::ClearRequests() { server_.ClearRequests(); }

std::string DocService::ViewAddress(const std::string& id, bool https) {
  return std::string(https ? "https://" : "http://") + kServiceHost + "/view/" + id + ".html";
}

std::string DocService::ContentAddress(const SimDocument& document, int page) {
  return document.contentScheme + "://" + kServiceHost + "/sim/content/" + document.id + "/" +
         std::to_string(page) + ".json";
}

std::string DocService::ImageAddress(const SimDocument& document, int page) {
  return document.contentScheme + "://" + kServiceHost + "/sim/image/" + document.id + "/" +
         std::to_string(page) + ".png";
}

ScriptedReply DocService::AnswerView(const RecordedRequest& request) {
  const std::string path = request.Path();
  const std::string suffix = ".html";
  // Six is the length of "/view/", so the id is what lies between it and ".html".
  if (path.size() <= 6 + suffix.size() ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return ScriptedReply::Status(404);
  }
  const auto document = Find(path.substr(6, path.size() - 6 - suffix.size()));
  if (!document) return ScriptedReply::Status(404, "<html><body>404 Not Found</body></html>");
  int firstPage = 1;
  const std::string pn = QueryValue(request.Query(), "pn");
  // An unparsable or absent pn leaves firstPage at 1, and values below 1 are raised to 1.
  std::from_chars(pn.data(), pn.data() + pn.size(), firstPage);
  if (firstPage < 1) firstPage = 1;
  // batchFault applies only to requests past the first page, and only when set; otherwise
  // viewFault is used.
  const Fault fault = firstPage > 1 && document->batchFault != Fault::kNone ? document->batchFault
                                                                            : document->viewFault;
  ScriptedReply reply = fault == Fault::kNone ? ScriptedReply::Ok(ViewPage(*document, firstPage),
                                                                  "text/html; charset=gbk")
                                              : FaultReply(fault, ViewPage(*document, firstPage));
  reply.delay += document->latency;
  // Requests starting at pages 51, 101 and so on are batches 1, 2 and so on. pn=101 adds
  // batchDelays[1] if the list has two entries or more; pn=60 adds nothing.
  if (const int batch = (firstPage - 1) / 50;
      batch >= 1 && (firstPage - 1) % 50 == 0 &&
      static_cast<std::size_t>(batch) <= document->batchDelays.size())
    reply.delay += document->batchDelays[static_cast<std::size_t>(batch) - 1];
  reply.closeAfter = reply.closeAfter || document->closeAfterEveryAnswer;
  return reply;
}

ScriptedReply DocService::AnswerContent(const RecordedRequest& request) {
  std::string id;
  int page = 0;
  if (!SplitResource(request.Path(), "/sim/content/", ".json", id, page))
    return ScriptedReply::Status(404);
  const auto document = Find(id);
  if (!document || page < 1 || page > static_cast<int>(document->pages.size())) {
    return ScriptedReply::Status(404);
  }
  const SimPage& simPage = document->pages[static_cast<std::size_t>(page - 1)];
  int seen = 0;
  {
    std::lock_guard lock(mutex_);
    // seen is the count before this request, so with slowAnswers 2 the first two requests for a
    // page are slow and the third is not. The lock covers only the counter.
    seen = contentRequests_[id + "/" + std::to_string(page)]++;
  }
  ScriptedReply reply = FaultReply(simPage.fault, PageContentJson(simPage, page));
  // Only fault-free replies get this content type; faulted ones keep whatever FaultReply set.
  if (simPage.fault == Fault::kNone)
    reply.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  reply.delay += document->latency;
  if (seen < simPage.slowAnswers) reply.delay += simPage.slowDelay;
  reply.closeAfter = reply.closeAfter || document->closeAfterEveryAnswer;
  return reply;
}

ScriptedReply DocService::AnswerImage(const RecordedRequest& request) {
  std::string id;
  int page = 0;
  if (!SplitResource(request.Path(), "/sim/image/", ".png", id, page))
    return ScriptedReply::Status(404);
  const auto document = Find(id);
  if (!document || page < 1 || page > static_cast<int>(document->pages.size())) {
    return ScriptedReply::Status(404);
  }
  const SimPage& simPage = document->pages[static_cast<std::size_t>(page - 1)];
  // imageFault replies announce a length of 100000000 themselves and ask the server not to add its
  // own.
  if (simPage.imageFault != Fault::kNone) {
    // The size probe reads only the headers: a large announced size keeps the
    // picture in the list, and its fetch meets the fault.
    ScriptedReply reply = FaultReply(simPage.imageFault, {});
    reply.headers.emplace_back("Content-Length", "100000000");
    reply.addContentLength = false;
    return reply;
  }
  ScriptedReply reply;
  reply.status = 200;
  reply.headers = {{"Content-Type", "image/png"}};
  // An explicit imageBody is sent as given; otherwise MakePng builds one from imageBytes, with the
  // page number as its second argument.
  reply.body = simPage.imageBody ? *simPage.imageBody
                                 : MakePng(simPage.imageBytes, static_cast<unsigned>(page));
  if (!simPage.imageContentLength) {
    // Without a length the end of the body is the end of the connection.
    reply.addContentLength = false;
    reply.closeAfter = true;
  }
  // Assigned rather than added, since this reply was built here with no delay of its own.
  reply.delay = document->latency;
  reply.closeAfter = reply.closeAfter || document->closeAfterEveryAnswer;
  return reply;
}

}  // namespace tessaly::sim
