#include <cerrno>
#include <cstdio>

#include "platform/file-streams.h"
#include "platform/wide-win.h"

namespace tessaly::sys {

std::FILE* OpenForReading(const std::string& path) { return ::_wfopen(Wide(path).c_str(), L"rbN"); }

bool SeekTo(std::FILE* file, std::int64_t offset) {
  return ::_fseeki64(file, offset, SEEK_SET) == 0;
}

int AppendToFile(const std::string& path, std::string_view bytes) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrnoFromLastError();
  // A handle opened for appending only does not keep two writers apart
  // everywhere (Wine lost lines so): the whole file is locked while the end is
  // found and the line written.
  OVERLAPPED whole{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    const int error = ErrnoFromLastError();
    CloseHandle(file);
    return error;
  }
  int error = 0;
  DWORD written = 0;
  LARGE_INTEGER end{};
  if (!SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_END) ||
      !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
    error = ErrnoFromLastError();
  else if (written != bytes.size())
    error = EIO;
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(file);
  return error;
}

}  // namespace tessaly::sys
