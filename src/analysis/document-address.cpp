/*
 * Decides whether typed text can be fetched as a document. It rejects spaces and control bytes,
 * then needs either an http(s) scheme followed by a non-empty host, or the service's host at the
 * very start.
 */
#include "analysis/document-address.h"

#include "analysis/service-host.h"

namespace tessaly {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    // Only the text is lowered, so the prefix must be given in lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsDocumentAddress(std::string_view trimmed) {
  for (const char c : trimmed)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  std::string_view rest;
  if (StartsWithNoCase(trimmed, "https://")) {
    rest = trimmed.substr(8);
  } else if (StartsWithNoCase(trimmed, "http://")) {
    rest = trimmed.substr(7);
  } else {
    // Without a scheme the request goes out as http, so only the service's
    // own host is taken for an address.
    const Text& host = ServiceHost();
    // The host must end here, so a longer name that merely begins with it is refused.
    return StartsWithNoCase(trimmed, host) &&
           (trimmed.size() == host.size() || trimmed[host.size()] == '/' ||
            trimmed[host.size()] == ':');
  }
  const std::size_t hostEnd = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, hostEnd);
  const std::size_t at = authority.rfind('@');
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  return !host.empty() && host[0] != ':';
}

}  // namespace tessaly
