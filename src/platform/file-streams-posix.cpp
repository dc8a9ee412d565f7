#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file-streams.h"

namespace tessaly::sys {

std::FILE* OpenForReading(const std::string& path) { return std::fopen(path.c_str(), "rbe"); }

bool SeekTo(std::FILE* file, std::int64_t offset) {
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int AppendToFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  // One write: O_APPEND puts it at the end as one piece, whoever else writes.
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  int error = written < 0 ? errno : (static_cast<std::size_t>(written) != bytes.size() ? EIO : 0);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace tessaly::sys
