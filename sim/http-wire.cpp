/*
 * Splits request heads into the fields RecordedRequest exposes, and writes reply status lines and
 * headers. Header lookup compares names after ASCII lowercasing and trimming, and takes the first
 * matching line. ReplyHead reports through hasLength whether a Content-Length went out, so the
 * sender knows whether the body length is announced. Each ScriptedReply factory fills in only the
 * fields its kind needs.
 */
#include "http-wire.h"

#include <algorithm>
#include <utility>

namespace tessaly::sim {

// Only ASCII letters change; GBK and UTF-8 bytes pass through unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Strips spaces and tabs only, not CR or LF.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      // Any status not listed gets the generic phrase "Status".
      return "Status";
  }
}

void ParseRequestHead(std::string_view head, RecordedRequest& request) {
  std::size_t start = 0;
  bool first = true;
  // Loops while start is at most the size, so a head without a final CRLF still yields its last
  // line. A head ending in CRLF adds one empty header line, and an empty head gives an empty
  // request line.
  while (start <= head.size()) {
    std::size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) end = head.size();
    std::string line(head.substr(start, end - start));
    if (first)
      request.requestLine = std::move(line);
    else
      request.headerLines.push_back(std::move(line));
    first = false;
    start = end + 2;
  }
  const std::string& line = request.requestLine;
  // The method runs to the first space, the target to the second, and the version is the rest.
  // With no space the whole line is the method, and the target and version keep their earlier
  // values.
  const std::size_t a = line.find(' ');
  const std::size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
  request.method = line.substr(0, a);
  if (a != std::string::npos)
    request.target = line.substr(a + 1, b == std::string::npos ? b : b - a - 1);
  if (b != std::string::npos) request.version = line.substr(b + 1);
}

std::string ReplyHead(const ScriptedReply& reply, bool& hasLength) {
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                    (reply.reason.empty() ? ReasonPhrase(reply.status) : reply.reason) + "\r\n";
  hasLength = false;
  for (const auto& [name, value] : reply.headers) {
    // A Content-Length set by hand, in any letter case, suppresses the automatic one and still
    // sets hasLength.
    if (Lower(name) == "content-length") hasLength = true;
    out += name + ": " + value + "\r\n";
  }
  if (reply.addContentLength && !hasLength) {
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    hasLength = true;
  }
  out += "\r\n";
  return out;
}

std::string RecordedRequest::Path() const {
  std::string_view rest = target;
  const std::size_t scheme = rest.find("://");
  if (scheme != std::string_view::npos && rest.front() != '/') {
    const std::size_t slash = rest.find('/', scheme + 3);
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  const std::size_t query = rest.find('?');
  return std::string(query == std::string_view::npos ? rest : rest.substr(0, query));
}

std::string RecordedRequest::Query() const {
  // Everything after the first ?, without the ? itself; empty when there is none.
  const std::size_t query = target.find('?');
  return query == std::string::npos ? std::string() : target.substr(query + 1);
}

std::string RecordedRequest::Header(std::string_view name) const {
  const std::string wanted = Lower(name);
  // Returns the trimmed value of the first line whose name matches. A missing header and an empty
  // one both give an empty string, which HasHeader tells apart.
  for (const std::string& line : headerLines) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos &&
        Lower(Trim(std::string_view(line).substr(0, colon))) == wanted)
      return std::string(Trim(std::string_view(line).substr(colon + 1)));
  }
  return {};
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  const std::string wanted = Lower(name);
  for (const std::string& line : headerLines) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos &&
        Lower(Trim(std::string_view(line).substr(0, colon))) == wanted)
      return true;
  }
  return false;
}

std::vector<std::string> RecordedRequest::HeaderNames() const {
  std::vector<std::string> names;
  for (const std::string& line : headerLines)
    names.push_back(line.substr(0, std::min(line.find(':'), line.size())));
  return names;
}

ScriptedReply ScriptedReply::Ok(std::string body, std::string contentType) {
  ScriptedReply reply;
  reply.body = std::move(body);
  if (!contentType.empty()) reply.headers.emplace_back("Content-Type", std::move(contentType));
  return reply;
}

ScriptedReply ScriptedReply::Status(int status, std::string body) {
  ScriptedReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

ScriptedReply ScriptedReply::Redirect(int status, std::string location) {
  ScriptedReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

ScriptedReply ScriptedReply::Raw(std::string bytes, bool closeAfter) {
  ScriptedReply reply;
  reply.kind = Kind::kRaw;
  reply.raw = std::move(bytes);
  reply.closeAfter = closeAfter;
  return reply;
}

ScriptedReply ScriptedReply::Stall() {
  ScriptedReply reply;
  reply.kind = Kind::kStall;
  return reply;
}

ScriptedReply ScriptedReply::Stream(std::string piece, std::chrono::milliseconds interval) {
  ScriptedReply reply;
  // The piece is stored as the body, with no automatic Content-Length, and the connection is
  // marked to close afterwards.
  reply.kind = Kind::kStream;
  reply.body = std::move(piece);
  reply.addContentLength = false;
  reply.closeAfter = true;
  reply.streamInterval = interval;
  return reply;
}

ScriptedReply ScriptedReply::Close() {
  ScriptedReply reply;
  reply.kind = Kind::kClose;
  return reply;
}

}  // namespace tessaly::sim
