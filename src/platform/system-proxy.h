// The proxy the user set for the whole system, where the system keeps one
// (Windows: the Internet settings). Read where no proxy variable is set.
#pragma once

#include <string>

namespace tessaly {

struct SystemProxySetting {
  // "host:port", or "http=host:port;https=host:port", as the system words it.
  std::string proxy;
  // Hosts to reach directly, separated by ";" ("<local>", "*.example.com").
  std::string bypass;
};

// Empty on systems without such a setting, and where none is set.
SystemProxySetting ReadSystemProxySetting();

}  // namespace tessaly
