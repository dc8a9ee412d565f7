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
  // With only FILE_APPEND_DATA every write goes to the end of the file as one
  // piece, as O_APPEND does.
  HANDLE file = CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrnoFromLastError();
  DWORD written = 0;
  int error = 0;
  if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
    error = ErrnoFromLastError();
  else if (written != bytes.size())
    error = EIO;
  CloseHandle(file);
  return error;
}

}  // namespace tessaly::sys
