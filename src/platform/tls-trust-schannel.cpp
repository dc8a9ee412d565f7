#include <curl/curl.h>

#include "platform/system-files.h"
#include "platform/tls-trust.h"

namespace tessaly {

// Schannel verifies against the system store unless authorities are given;
// given ones are then the only trust, so the extra bundle replaces the store
// for the requests it is meant for (the local service of the tests and demo).
struct TlsTrust::State {
  std::string blob;
};

TlsTrust::TlsTrust(const std::string& extraBundle) : state_(std::make_unique<State>()) {
  std::string extra;
  // Read here from its UTF-16 name: libcurl would open the file by an ANSI name.
  if (!extraBundle.empty() && sys::ReadWholeFile(extraBundle, extra) &&
      extra.find("-----BEGIN CERTIFICATE-----") != std::string::npos) {
    state_->blob = std::move(extra);
  }
}

TlsTrust::~TlsTrust() = default;

bool TlsTrust::HasExtraAuthorities() const { return !state_->blob.empty(); }

void TlsTrust::ApplyTo(void* handle) const {
  CURL* easy = static_cast<CURL*>(handle);
  if (state_->blob.empty()) return;
  curl_blob blob{};
  blob.data = const_cast<char*>(state_->blob.data());
  blob.len = state_->blob.size();
  blob.flags = CURL_BLOB_NOCOPY;  // the settings outlive the handle
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
}

}  // namespace tessaly
