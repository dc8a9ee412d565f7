// A local stand-in for the document service, on the test server: view pages
// with the document's script data and its json and png lists, batch view pages,
// page content data, page pictures, and the faults a real network shows.
//
// Texts are GBK bytes, as the service sends them. Addresses use the service's
// host name; TESSALY_CONNECT_TO (ConnectTo()) sends that host to this server.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "content-data.h"
#include "generated-documents.h"
#include "png-writer.h"
#include "sim-document.h"
#include "test-server.h"

namespace tessaly::sim {

class DocService {
 public:
  DocService();
  ~DocService();  // Stop()
  DocService(const DocService&) = delete;
  DocService& operator=(const DocService&) = delete;

  // Loopback, free ports. False when the server cannot listen.
  bool Start();
  void Stop();

  int HttpPort() const;
  int HttpsPort() const;
  // "wenku.baidu.com:443:127.0.0.1:HTTPS,wenku.baidu.com:80:127.0.0.1:HTTP".
  std::string ConnectTo() const;
  std::string CaBundlePath() const;
  // Sets TESSALY_CONNECT_TO and TESSALY_CA_BUNDLE to this service and clears the
  // proxy variables, for a process about to reach the service. The web settings
  // are read once: a process that has already made a request reloads them.
  void ExportEnvironment() const;

  // Replaces a document of the same id, whose pages' slow answers then count
  // from none again. Ids "gen<N>" (N from 0 to 20000) not
  // added explicitly are served as GeneratedDocument(id, N).
  void AddDocument(SimDocument document);
  std::shared_ptr<const SimDocument> Document(const std::string& id) const;

  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();
  TestServer& Server() { return server_; }

  // "https://wenku.baidu.com/view/ID.html".
  static std::string ViewAddress(const std::string& id, bool https = true);
  static std::string ContentAddress(const SimDocument& document, int page);
  static std::string ImageAddress(const SimDocument& document, int page);

  // The view page for the pages from `firstPage` on (1 for the first view page).
  static std::string ViewPage(const SimDocument& document, int firstPage);

 private:
  ScriptedReply AnswerView(const RecordedRequest& request);
  ScriptedReply AnswerContent(const RecordedRequest& request);
  ScriptedReply AnswerImage(const RecordedRequest& request);
  std::shared_ptr<const SimDocument> Find(const std::string& id);

  TestServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const SimDocument>> documents_;
  std::map<std::string, int> contentRequests_;  // "id/page" -> requests so far
};

}  // namespace tessaly::sim
