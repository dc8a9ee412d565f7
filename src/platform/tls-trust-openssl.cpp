#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fstream>
#include <sstream>

#include "platform/tls-trust.h"

namespace tessaly {

namespace {

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return !in.bad();
}

std::string SystemCaFile() {
  std::string path;
  if (CURL* easy = curl_easy_init()) {
    char* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &info) == CURLE_OK && info) path = info;
    curl_easy_cleanup(easy);
  }
  if (path.empty()) path = "/etc/ssl/certs/ca-certificates.crt";
  return path;
}

std::shared_ptr<X509_STORE> ParseStore(const std::string& pem) {
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return nullptr;
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  if (!store) return nullptr;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return nullptr;
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!infos) return nullptr;
  int added = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 && X509_STORE_add_cert(store.get(), info->x509) == 1) ++added;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  if (added == 0) return nullptr;
  return store;
}

// Hands the shared, already parsed store to the handshake instead of letting
// libcurl parse the bundle again.
CURLcode UseSharedStore(CURL*, void* sslCtx, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslCtx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

}  // namespace

struct TlsTrust::State {
  // The system store followed by the extra authorities; empty when no extra
  // bundle is configured or it cannot be read (the system store alone is used).
  std::string blob;
  // The trusted authorities parsed once: parsing the system bundle for every
  // TLS handshake costs tens of milliseconds of CPU. Empty when it could not be
  // built (libcurl then loads the files itself).
  std::shared_ptr<X509_STORE> store;
};

TlsTrust::TlsTrust(const std::string& extraBundle) : state_(std::make_unique<State>()) {
  std::string extra;
  if (!extraBundle.empty() && ReadWholeFile(extraBundle, extra) &&
      extra.find("-----BEGIN CERTIFICATE-----") != std::string::npos) {
    std::string system;
    ReadWholeFile(SystemCaFile(), system);
    state_->blob = system + "\n" + extra + "\n";
  }
  if (!state_->blob.empty()) {
    state_->store = ParseStore(state_->blob);
  } else {
    std::string system;
    if (ReadWholeFile(SystemCaFile(), system)) state_->store = ParseStore(system);
  }
}

TlsTrust::~TlsTrust() = default;

bool TlsTrust::HasExtraAuthorities() const { return !state_->blob.empty(); }

void TlsTrust::ApplyTo(void* handle) const {
  CURL* easy = static_cast<CURL*>(handle);
  if (state_->store) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &UseSharedStore);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, state_->store.get());
  } else if (!state_->blob.empty()) {
    curl_blob blob{};
    blob.data = const_cast<char*>(state_->blob.data());
    blob.len = state_->blob.size();
    blob.flags = CURL_BLOB_NOCOPY;  // the settings outlive the handle
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
}

}  // namespace tessaly
