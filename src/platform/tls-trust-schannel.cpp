#include <windows.h>
// After windows.h, which it needs.
#include <curl/curl.h>
#include <wincrypt.h>

#include "platform/system-files.h"
#include "platform/tls-trust.h"

namespace tessaly {

namespace {

// The system's root authorities as PEM.
std::string SystemRootsAsPem() {
  std::string pem;
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (!store) return pem;
  PCCERT_CONTEXT certificate = nullptr;
  while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
    const DWORD flags = CRYPT_STRING_BASE64HEADER | CRYPT_STRING_NOCR;
    DWORD size = 0;
    if (!CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded, flags,
                              nullptr, &size))
      continue;
    std::string text(size, '\0');
    if (!CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded, flags,
                              text.data(), &size))
      continue;
    text.resize(size);
    pem += text;
  }
  CertCloseStore(store, 0);
  return pem;
}

}  // namespace

// Schannel verifies against the system store unless authorities are given,
// and given ones are then its only trust: so the extra bundle goes in joined
// to the system's own roots, which it adds to and never replaces.
struct TlsTrust::State {
  std::string blob;
  bool extra = false;
};

TlsTrust::TlsTrust(const std::string& extraBundle) : state_(std::make_unique<State>()) {
  std::string extra;
  // Read here from its UTF-16 name: libcurl would open the file by an ANSI name.
  if (!extraBundle.empty() && sys::ReadWholeFile(extraBundle, extra) &&
      extra.find("-----BEGIN CERTIFICATE-----") != std::string::npos) {
    state_->blob = SystemRootsAsPem();
    if (!state_->blob.empty() && state_->blob.back() != '\n') state_->blob += '\n';
    state_->blob += extra;
    state_->extra = true;
  }
}

TlsTrust::~TlsTrust() = default;

bool TlsTrust::HasExtraAuthorities() const { return state_->extra; }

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
