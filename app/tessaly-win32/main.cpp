// The Windows window program: one window of the system's own controls over one
// job state.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/job-presenter.h"
#include "model/window-model.h"
#include "support/file-system.h"
#include "support/leftovers.h"
#include "support/program-directory.h"
#include "ui/win32/main-window.h"
#include "ui/window-arguments.h"

namespace {

// Each line ends in \r\n because Say hands these bytes unchanged to WriteFile, or converts them
// for the message box. The non-ASCII bytes are UTF-8 and pass through as they stand.
const char* const kUsage =
    "Usage: tessaly [OPTION]... [ADDRESS]\r\n"
    "Opens the window that extracts the text of a document on the document\r\n"
    "service by its address. With ADDRESS the address box starts filled in with\r\n"
    "it; Enter then extracts it.\r\n"
    "\r\n"
    "Options:\r\n"
    "      --help             this text\r\n"
    "      --version          the version\r\n"
    "\r\n"
    "Keys:\r\n"
    "  Enter                  in the address box: \xE6\x8F\x90\xE5\x8F\x96 (extract)\r\n"
    "  Esc                    while a job runs: \xE5\x81\x9C\xE6\xAD\xA2 (stop)\r\n"
    "  Tab                    on to the next control, from the result box too\r\n"
    "  Ctrl+A                 in the result box: select all of it\r\n"
    "\r\n"
    "Environment:\r\n"
    "  TESSALY_CONNECT_TO    HOST1:PORT1:HOST2:PORT2[,...] sends requests for\r\n"
    "                        HOST1:PORT1 to HOST2:PORT2\r\n"
    "  TESSALY_CA_BUNDLE     PEM file of extra certificate authorities to trust\r\n"
    "  http_proxy, https_proxy, all_proxy, no_proxy\r\n"
    "                        the proxy for every request; without them, the\r\n"
    "                        user's proxy settings of the system\r\n"
    "\r\n"
    "Images and downloaded files go below the program's folder when it is\r\n"
    "writable, else below the user's download folder.\r\n"
    "\r\n"
    "Exit status: 0 when the window was closed; 2 bad usage.\r\n";

// Measures first with length -1, so the count includes the terminating NUL. That NUL is written
// into the buffer and then popped off. For example, L"ab" gives bytes = 3 and a result of "ab". A
// count of 0 (failure) or 1 (empty input) gives an empty string.
std::string Utf8Of(const wchar_t* wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), bytes, nullptr, nullptr);
  utf8.pop_back();
  return utf8;
}

// A window program has no console of its own: the text goes to the standard
// handle it was given, else to the console it was started from, else a box.
void Say(DWORD which, const std::string& utf8) {
  // When output is redirected, the handle it was given is used first. Only when there is none does
  // it attach to the parent's console and ask again.
  HANDLE out = GetStdHandle(which);
  if ((!out || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
    out = GetStdHandle(which);
  DWORD written = 0;
  if (out && out != INVALID_HANDLE_VALUE &&
      WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr))
    return;
  // Given an explicit length, the conversion counts no terminator, so wide holds exactly the
  // converted units. The box is the last resort, used only when there is no handle or WriteFile
  // fails.
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  MessageBoxW(nullptr, wide.c_str(), L"Tessaly", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  // The command line in UTF-16, whatever the system's code page.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8Of(wide[i]));
  LocalFree(wide);
  // These pointers point into the strings in arguments. That vector must stay unchanged while argv
  // is in use.
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());

  // Help and version are answered before the address is read or any window exists, and both exit
  // with 0.
  switch (tessaly::FindEarlyRequest(static_cast<int>(argv.size()), argv.data())) {
    case tessaly::EarlyRequest::kHelp:
      Say(STD_OUTPUT_HANDLE, kUsage);
      return 0;
    case tessaly::EarlyRequest::kVersion:
      // TESSALY_VERSION is joined at compile time, so it must expand to a string literal.
      Say(STD_OUTPUT_HANDLE, "tessaly " TESSALY_VERSION "\r\n");
      return 0;
    case tessaly::EarlyRequest::kNone:
      break;
  }
  std::string address;
  std::string error;
  // The first element, the program itself, is dropped; the check for empty keeps begin() + 1
  // within range. A bad address exits with 2, as the usage text promises.
  if (!tessaly::ReadWindowAddress(
          std::vector<std::string>(arguments.begin() + (arguments.empty() ? 0 : 1),
                                   arguments.end()),
          address, error)) {
    Say(STD_ERROR_HANDLE, "tessaly: " + error + "\r\nTry 'tessaly --help'.\r\n");
    return 2;
  }

  // A program folder that is not writable: the user's download folder takes
  // its place.
  const tessaly::Text root = tessaly::DefaultOutputRoot();
  // An empty root leaves the program directory as it was.
  if (!root.empty()) tessaly::SetProgramDirectory(root);

  // The presenter takes the model and the window takes the presenter, so they are built in this
  // order.
  tessaly::WindowModel model;
  tessaly::JobPresenter presenter(model);
  tessaly::Win32MainWindow window(presenter, instance);
  // Without a window handle nothing can be shown, and the program ends with 1.
  if (!window.Handle()) return 1;
  if (!address.empty()) {
    // Measured with an explicit length, like the conversion in Say, so the string gets no extra
    // NUL.
    const int units = MultiByteToWideChar(CP_UTF8, 0, address.data(),
                                          static_cast<int>(address.size()), nullptr, 0);
    std::wstring typed(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, address.data(), static_cast<int>(address.size()), typed.data(),
                        units);
    window.SetAddress(typed);
  }
  // Closing ends the program at once: job, workers and downloads are not
  // waited for, and no destructor may join them.
  window.SetCloseAction([] {
    // Leftovers are removed and C streams flushed first, because _Exit runs neither destructors
    // nor atexit handlers.
    tessaly::RemoveLeftovers();
    std::fflush(nullptr);
    std::_Exit(0);
  });
  // The show state comes from the system's start request, such as minimized.
  ShowWindow(window.Handle(), show);
  UpdateWindow(window.Handle());

  MSG message;
  // GetMessageW returns 0 on WM_QUIT and -1 on error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // When the window reports the message handled, it is neither translated nor dispatched.
    if (window.PreTranslate(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  std::fflush(nullptr);
  // After WM_QUIT, wParam carries the code given to PostQuitMessage.
  std::_Exit(static_cast<int>(message.wParam));
}
