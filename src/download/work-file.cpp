#include "download/work-file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "support/file-system.h"

namespace tessaly {

namespace {

constexpr int kMaxNumber = 1000;

Text NumberedWorkPath(const Text& finalPath, int number) {
  if (number == 1) return finalPath + ".tmp";
  return finalPath + "." + std::to_string(number) + ".tmp";
}

// The permissions an ordinary new file of this user gets; read from the
// kernel because umask() itself cannot be read without changing it.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) == 0) {
        return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
      }
    }
    return static_cast<mode_t>(0644);
  }();
  return mode;
}

bool WriteAll(int fd, std::string_view bytes, std::int64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// For file systems without hard links or no-replace renames (FAT on a USB
// stick, say): a new exclusive file filled from the descriptor.
int CopyToNewFile(int from, const std::string& to) {
  const int fd =
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NewFileMode());
  if (fd < 0) return errno;
  char buffer[1 << 16];
  std::int64_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(from, buffer, sizeof buffer, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 ||
        (n > 0 && !WriteAll(fd, std::string_view(buffer, static_cast<std::size_t>(n)), offset))) {
      const int error = errno == 0 ? EIO : errno;
      ::close(fd);
      ::unlink(to.c_str());
      return error;
    }
    if (n == 0) break;
    offset += n;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

}  // namespace

std::int64_t FreeBytesOn(int fd) {
  struct statvfs info {};
  if (::fstatvfs(fd, &info) != 0) return -1;
  const auto blocks = static_cast<unsigned long long>(info.f_bavail);
  const auto unit = static_cast<unsigned long long>(info.f_frsize ? info.f_frsize : info.f_bsize);
  if (unit != 0 && blocks > static_cast<unsigned long long>(INT64_MAX) / unit) return INT64_MAX;
  return static_cast<std::int64_t>(blocks * unit);
}

Text NumberedPath(const Text& path, std::int64_t number) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == Text::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  const bool hasExtension = dot != Text::npos && dot > nameStart;
  const std::size_t cut = hasExtension ? dot : path.size();
  return path.substr(0, cut) + " (" + std::to_string(number) + ")" + path.substr(cut);
}

WorkFile::~WorkFile() {
  if (fd_ >= 0) ::close(fd_);
}

WorkFileError WorkFile::Create(const Text& finalPath, std::int64_t size) {
  Discard();
  const std::size_t slash = finalPath.rfind('/');
  if (slash != Text::npos && slash > 0 && !EnsureDirectory(finalPath.substr(0, slash + 1))) {
    return WorkFileError::CannotCreate;
  }
  if (size < 0) return WorkFileError::CannotSize;
  for (int number = 1; number <= kMaxNumber; ++number) {
    const Text candidate = NumberedWorkPath(finalPath, number);
    const int fd = ::open(ToSystemPath(candidate).c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return WorkFileError::CannotCreate;
    }
    fd_ = fd;
    path_ = candidate;
    RegisterLeftover(path_);
    const WorkFileError sized = Resize(size);
    if (sized != WorkFileError::None) Discard();
    return sized;
  }
  return WorkFileError::CannotCreate;
}

WorkFileError WorkFile::Resize(std::int64_t size) {
  if (fd_ < 0 || size < 0) return WorkFileError::CannotSize;
  if (::ftruncate(fd_, 0) != 0) return WorkFileError::CannotSize;
  // The length is set sparse, so a disk that cannot hold the file would only
  // fail far into the download: refuse it now.
  const std::int64_t free = FreeBytesOn(fd_);
  if (free >= 0 && size > free) return WorkFileError::NoSpace;
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    return errno == EFBIG || errno == ENOSPC || errno == EINVAL ? WorkFileError::NoSpace
                                                                : WorkFileError::CannotSize;
  }
  return WorkFileError::None;
}

bool WorkFile::WriteAt(std::int64_t offset, std::string_view bytes) const {
  if (fd_ < 0 || offset < 0) return false;
  return WriteAll(fd_, bytes, offset);
}

bool WorkFile::StillNamesThisFile() const {
  if (fd_ < 0) return false;
  struct stat mine {};
  struct stat named {};
  if (::fstat(fd_, &mine) != 0) return false;
  if (::lstat(ToSystemPath(path_).c_str(), &named) != 0) return false;
  return S_ISREG(named.st_mode) && named.st_dev == mine.st_dev && named.st_ino == mine.st_ino;
}

bool WorkFile::MoveIntoPlace(const Text& finalPath, Text& placed) {
  if (fd_ < 0) return false;
  if (::fsync(fd_) != 0 && errno != EINVAL) return false;
  ::fchmod(fd_, NewFileMode());
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int number = 1; number <= kMaxNumber; ++number) {
    const Text target = number == 1 ? finalPath : NumberedPath(finalPath, number);
    const std::string to = ToSystemPath(target);
    // Linked by descriptor, so whatever now stands at the work file's name
    // cannot take its place; a link never replaces an existing name.
    int error =
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    if (error != 0 && error != EEXIST) {
      // No /proc, or a file system without hard links.
      if (StillNamesThisFile()) {
        if (::renameat2(AT_FDCWD, ToSystemPath(path_).c_str(), AT_FDCWD, to.c_str(),
                        RENAME_NOREPLACE) == 0) {
          placed = target;
          ForgetLeftover(path_);
          path_.clear();
          Discard();
          return true;
        }
        error = errno;
      }
      if (error != EEXIST) error = CopyToNewFile(fd_, to);
    }
    if (error == EEXIST) continue;
    if (error != 0) return false;
    placed = target;
    Discard();
    return true;
  }
  return false;
}

void WorkFile::Discard() {
  if (fd_ < 0) return;
  ForgetLeftover(path_);
  if (!path_.empty() && StillNamesThisFile()) ::unlink(ToSystemPath(path_).c_str());
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace tessaly
