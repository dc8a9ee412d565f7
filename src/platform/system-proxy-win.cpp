#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include "platform/system-proxy.h"

namespace tessaly {

namespace {

// A string the call allocated, as UTF-8, and freed.
std::string TakeUtf8(LPWSTR wide) {
  std::string utf8;
  if (!wide) return utf8;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (bytes > 1) {
    utf8.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), bytes, nullptr, nullptr);
    utf8.pop_back();
  }
  GlobalFree(wide);
  return utf8;
}

}  // namespace

SystemProxySetting ReadSystemProxySetting() {
  SystemProxySetting setting;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return setting;
  setting.proxy = TakeUtf8(config.lpszProxy);
  setting.bypass = TakeUtf8(config.lpszProxyBypass);
  // An automatic configuration script is not run: its proxy is not known here.
  TakeUtf8(config.lpszAutoConfigUrl);
  return setting;
}

}  // namespace tessaly
