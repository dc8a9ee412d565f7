// The certificate authorities every https request trusts, prepared once and
// handed to each libcurl transfer in the form its TLS library takes.
#pragma once

#include <memory>
#include <string>

namespace tessaly {

class TlsTrust {
 public:
  // The system's authorities together with those of the PEM file
  // `extraBundle` ("" for none). An unreadable bundle, or one without
  // certificates, adds nothing. Verification is never switched off. libcurl
  // is initialised before.
  explicit TlsTrust(const std::string& extraBundle);
  ~TlsTrust();
  TlsTrust(const TlsTrust&) = delete;
  TlsTrust& operator=(const TlsTrust&) = delete;

  // True when authorities of the extra bundle were taken.
  bool HasExtraAuthorities() const;
  // Sets the trust of a libcurl easy handle; this object outlives the handle's
  // transfers.
  void ApplyTo(void* easy) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tessaly
