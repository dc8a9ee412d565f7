// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>

#include "platform/console.h"
#include "platform/wide-win.h"

namespace tessaly {

namespace {

// A manual-reset event created once on first call; once set it stays set, so every later wait
// returns at once.
HANDLE StopEvent() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Runs on a thread the system starts for the event; setting the event wakes WaitForStopRequest.
BOOL WINAPI OnConsoleEvent(DWORD kind) {
  switch (kind) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      SetEvent(StopEvent());
      // The job stops and the program ends on its own; a closing console
      // ends it anyway once this returns.
      if (kind == CTRL_CLOSE_EVENT) Sleep(5000);
      return TRUE;
    default:
      // Other events go on to the next handler.
      return FALSE;
  }
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  // The narrow argv uses the ANSI code page, so the UTF-16 command line is split again and each
  // argument narrowed; argv is the fallback only when that split fails.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(sys::Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

void PrepareStandardStreams() {
  // Binary mode on all three streams, set before anything is read or written.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

namespace {

HANDLE ConsoleOf(std::FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  // GetConsoleMode succeeds only for a console handle, so pipes and files give null.
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

}  // namespace

bool EnableTerminalControls(std::FILE* stream) {
  const HANDLE console = ConsoleOf(stream);
  DWORD mode = 0;
  if (!console || !GetConsoleMode(console, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool IsUnicodeConsole(std::FILE* stream) { return ConsoleOf(stream) != nullptr; }

bool WriteStreamText(std::FILE* stream, std::string_view text) {
  const HANDLE console = ConsoleOf(stream);
  if (!console) {
    errno = 0;
    const bool written =
        std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
    if (!written && errno == 0) errno = EIO;
    return written;
  }
  // The console shows UTF-16 as it is, whatever its code page would make of
  // the bytes.
  std::fflush(stream);
  const std::wstring wide = sys::Wide(text);
  std::size_t at = 0;
  while (at < wide.size()) {
    // Written in pieces of at most 1 << 14 = 16384 units, advancing by what each call reports
    // written.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 1 << 14));
    DWORD written = 0;
    // A call that writes nothing counts as failure rather than looping forever.
    if (!WriteConsoleW(console, wide.data() + at, chunk, &written, nullptr) || written == 0) {
      errno = EIO;
      return false;
    }
    at += written;
  }
  return true;
}

int TerminalColumns(std::FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(handle, &info)) {
    // Width of the visible window, not of the buffer: Left 0 and Right 119 give 120.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

void HoldStopRequests() {
  // Creates the event now, on this thread, before the handler that sets it is installed.
  StopEvent();
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

int WaitForStopRequest() {
  const bool stopped =
      StopEvent() != nullptr && WaitForSingleObject(StopEvent(), INFINITE) == WAIT_OBJECT_0;
  // Every stop reports Ctrl+C's 130; without an event it returns 0 at once.
  return stopped ? 130 : 0;
}

}  // namespace tessaly
