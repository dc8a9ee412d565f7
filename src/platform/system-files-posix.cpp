/*
 * Implements the POSIX side of the platform file layer. It covers path and type queries, making
 * folders that must be real directories owned by the user, whole-file reads and writes that remove
 * a half-written file rather than leave it, moves that never replace a target, XDG-based special
 * folders, and WorkHandle, which owns one descriptor to a work file. A WorkHandle is opened with
 * CreateExclusive or with OpenOwn against a known FileIdentity, filled with WriteAt at explicit
 * offsets, then either put under its final name with PlaceAt or removed with Discard. Close sets
 * fd_ to -1 and empties path_, and every other member checks fd_ < 0 first. Failures come back as
 * errno values, or as false.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/system-files.h"

namespace tessaly::sys {

namespace {

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Empty input becomes "/", and a path that already ends in '/' is left as it is.
std::string WithSeparator(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Only absolute values count, as the XDG rules ask.
std::string AbsoluteFromEnvironment(const char* name) {
  // Unset and relative values both give "": HOME=home/u is ignored exactly like an unset HOME.
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

std::string HomeDirectory() { return AbsoluteFromEnvironment("HOME"); }

// With XDG_CONFIG_HOME unset and HOME=/home/u, XdgBase("XDG_CONFIG_HOME", ".config") gives
// "/home/u/.config". It gives "" when neither the variable nor HOME is usable.
std::string XdgBase(const char* variable, std::string_view fallbackUnderHome) {
  std::string base = AbsoluteFromEnvironment(variable);
  if (!base.empty()) return base;
  const std::string home = HomeDirectory();
  if (home.empty()) return {};
  return WithSeparator(home) + std::string(fallbackUnderHome);
}

// The user's folder from user-dirs.dirs (lines such as
// XDG_DOCUMENTS_DIR="$HOME/Documents"), else the usual folder under home.
std::string XdgUserDirectory(std::string_view key, std::string_view fallbackUnderHome) {
  const std::string home = HomeDirectory();
  const std::string config = XdgBase("XDG_CONFIG_HOME", ".config");
  if (!config.empty()) {
    std::ifstream in(WithSeparator(config) + "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      // A line for key XDG_DOCUMENTS_DIR must begin with XDG_DOCUMENTS_DIR=" and end with a quote;
      // anything else is skipped.
      const std::string prefix = std::string(key) + "=\"";
      if (!StartsWith(line, prefix) || line.size() < prefix.size() + 1 || line.back() != '"') {
        continue;
      }
      // Strips the prefix and the closing quote: XDG_DOCUMENTS_DIR="$HOME/Docs" yields $HOME/Docs.
      std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
      if (StartsWith(value, "$HOME")) {
        if (home.empty()) return {};
        // substr(5) drops "$HOME" and keeps "/Docs". A home of "/" is not prepended, which avoids
        // "//Docs".
        return home == "/" ? value.substr(5) : home + value.substr(5);
      }
      // Other relative values are skipped and the scan goes on. The first usable line wins, and a
      // missing file gives no lines.
      if (!value.empty() && value[0] == '/') return value;
    }
  }
  if (home.empty()) return {};
  return WithSeparator(home) + std::string(fallbackUnderHome);
}

// A shell folder is found only when it exists, as the system's shell-folder call
// without creation behaves.
std::string ExistingFolder(const std::string& path) {
  // The returned folder always ends in '/', and a missing or non-directory path gives "".
  if (path.empty() || !IsDirectory(path)) return {};
  return WithSeparator(path);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // A short write only advances the view, and an interrupted write is retried. Any other error
    // returns false with errno set.
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool WriteAllAt(int fd, std::string_view bytes, std::int64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pwrite leaves the descriptor's position alone, so several writers can use one descriptor. A
    // zero-byte result counts as failure, so the loop cannot spin.
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The permissions an ordinary new file of this user gets; read from the
// kernel because umask() itself cannot be read without changing it.
mode_t NewFileMode() {
  // Worked out once, at the first call, and cached for the life of the process.
  static const mode_t mode = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) == 0) {
        // stoul skips the tab and reads octal: "Umask:\t0022" gives 022, and 0666 & ~022 = 0644.
        // With no readable Umask line the result is 0644.
        return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
      }
    }
    return static_cast<mode_t>(0644);
  }();
  return mode;
}

// For file systems without hard links or no-replace renames (FAT on a USB
// stick, say): a new exclusive file filled from the descriptor.
int CopyDescriptorToNewFile(int from, const std::string& to) {
  // O_EXCL refuses any existing name, and O_NOFOLLOW refuses a link. Umask still filters the mode.
  const int fd =
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NewFileMode());
  if (fd < 0) return errno;
  char buffer[1 << 16];
  std::int64_t offset = 0;
  for (;;) {
    // Copies from offset 0 with pread, whatever the source descriptor's position is.
    const ssize_t n = ::pread(from, buffer, sizeof buffer, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 ||
        (n > 0 && !WriteAllAt(fd, std::string_view(buffer, static_cast<std::size_t>(n)), offset))) {
      // Gives back errno, or EIO when errno is 0, and removes the partial target so it never looks
      // complete.
      const int error = errno == 0 ? EIO : errno;
      ::close(fd);
      ::unlink(to.c_str());
      return error;
    }
    if (n == 0) break;
    offset += n;
  }
  // A failed close can report a delayed write error, so the copy is removed and that error is
  // returned.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

}  // namespace

// "/usr" gives 1, and a relative "usr" gives 0.
std::size_t RootLength(std::string_view path) { return StartsWith(path, "/") ? 1 : 0; }

bool IsSeparator(char c) { return c == '/'; }

// Length in bytes; no other unit applies here.
std::size_t NameUnits(std::string_view name) { return name.size(); }

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsWritableDirectory(const std::string& path) {
  // Creating entries needs both write and search permission on the folder.
  return IsDirectory(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// The final permissions are 0777 minus the process umask.
bool MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

int MakeOwnDirectory(const std::string& path) {
  // An existing entry is accepted only after the checks below. lstat inspects a link itself, not
  // its target.
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  // Whoever made it can swap what is inside for links of their own.
  if (st.st_uid != ::geteuid()) return EPERM;
  return 0;
}

int MakePrivateDirectoryAt(const std::string& path, bool& created) {
  created = ::mkdir(path.c_str(), 0700) == 0;
  // created is true only when this call made the folder, so a caller knows whether removing it is
  // theirs to do.
  if (!created && errno != EEXIST) return errno;
  // Looked at through a descriptor that cannot follow a link planted there.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // O_NOFOLLOW makes a link at the name fail the open. lstat then tells that case apart so it
  // returns ELOOP, and other open errors pass through.
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
    return error;
  }
  struct stat st {};
  const int statError = ::fstat(fd, &st) == 0 ? 0 : errno;
  ::close(fd);
  if (statError != 0) return statError;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != ::geteuid()) return EPERM;
  // Rejects any group or other permission bit on an existing folder; for example mode 0755 gives
  // EACCES.
  if ((st.st_mode & 077) != 0) return EACCES;
  return 0;
}

bool RemoveEmptyDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool RemoveFile(const std::string& path) {
  struct stat st {};
  // lstat means a link is removed itself, never its target; directories are refused.
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

// Empties only one level. unlinkat with flags 0 cannot remove subfolders, so any that remain make
// the final rmdir fail. Every error is ignored.
void RemoveFileOrFlatFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
  contents.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Only regular files are read; FIFOs and devices return false.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // The size is only a hint for the reservation; the loop reads until end of file, whatever the
  // size was.
  contents.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // On a read error the contents are cleared, so a caller never sees part of a file.
  if (!ok) contents.clear();
  return ok;
}

bool WriteWholeFile(const std::string& path, std::string_view contents) {
  // Truncates and rewrites in place, following links. A failure midway can leave a partial file,
  // unlike WriteNewFile.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, contents);
  return (::close(fd) == 0) && written;
}

bool WriteNewFile(const std::string& path, std::string_view contents, bool& existed) {
  existed = false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    // existed tells a name that is taken apart from every other failure.
    existed = (errno == EEXIST);
    return false;
  }
  bool ok = WriteAll(fd, contents);
  // errno from the write is saved, because close and unlink may overwrite it before the caller
  // reads it.
  const int error = errno;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    // Half a file under its name would look saved.
    ::unlink(path.c_str());
    errno = error;
  }
  return ok;
}

bool ReplaceWithPrivateFile(const std::string& path, std::string_view contents) {
  // mkstemp replaces the six Xs. The work file lies in the same folder as path, so rename can swap
  // it in at once.
  std::string work = path + ".XXXXXX";
  // mkstemp makes the file exclusively, mode 0600.
  const int fd = ::mkstemp(work.data());
  if (fd < 0) return false;
  // fchmod forces 0600 whatever mode mkstemp used.
  bool ok = ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; ok && done < contents.size();) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // rename replaces an existing path in one step, so readers see either the old contents or the
  // new.
  if (ok && ::rename(work.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(work.c_str());
    errno = error;
  }
  return ok;
}

bool CopyToNewFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  // The new file takes the source's permission bits, still filtered by umask; 0644 is used when
  // fstat fails.
  const mode_t mode = ::fstat(in, &st) == 0 ? (st.st_mode & 07777) : 0644;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(to.c_str());
  return ok;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  // Tried first, because one call both moves and refuses an existing target.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  const int renameError = errno;
  // Only errors meaning the flag is unsupported, or that the target is on another file system,
  // lead to the fallbacks; others, EEXIST among them, return false.
  if (renameError != EINVAL && renameError != ENOSYS && renameError != ENOTSUP &&
      renameError != EXDEV) {
    return false;
  }
  struct stat st {};
  // The fallbacks handle regular files only.
  if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // link() fails on an existing target, which keeps the no-replace promise.
  if (renameError != EXDEV && ::link(from.c_str(), to.c_str()) == 0) {
    return ::unlink(from.c_str()) == 0;
  }
  // errno here comes from link: an existing target stops everything. After EXDEV link was never
  // called, so the copy path runs.
  if (errno == EEXIST) return false;
  if (!CopyToNewFile(from, to)) return false;
  // If the source cannot be removed after a good copy, both names exist and false is returned.
  return ::unlink(from.c_str()) == 0;
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  // readlink does not add a terminator, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (!::getcwd(buffer.data(), buffer.size())) return {};
  // Empty when getcwd fails, for example if the directory was removed.
  return buffer.data();
}

std::string EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  // Unset and empty variables both give "".
  return value ? value : "";
}

std::string TemporaryFolder() {
  const std::string tmp = AbsoluteFromEnvironment("TMPDIR");
  // TMPDIR counts only when absolute. The result always ends in '/', e.g. "/tmp/".
  return WithSeparator(tmp.empty() ? std::string("/tmp") : tmp);
}

// Kinds 1 to 12 are the same numbers the Windows build uses. Each result ends in '/' or is "".
std::string SpecialFolder(int kind) {
  switch (kind) {
    case 1:  // documents
      return ExistingFolder(XdgUserDirectory("XDG_DOCUMENTS_DIR", "Documents"));
    case 2:  // favourites: desktops here keep bookmarks in files, not in a folder
      return {};
    case 3:  // desktop
      return ExistingFolder(XdgUserDirectory("XDG_DESKTOP_DIR", "Desktop"));
    case 4:  // fonts
      return ExistingFolder("/usr/share/fonts");
    case 5:  // start menu
    case 6:  // start-menu programs
      return ExistingFolder(WithSeparator(XdgBase("XDG_DATA_HOME", ".local/share")) +
                            "applications");
    case 7:  // start-up
      return ExistingFolder(WithSeparator(XdgBase("XDG_CONFIG_HOME", ".config")) + "autostart");
    case 8:  // application data
      return ExistingFolder(XdgBase("XDG_DATA_HOME", ".local/share"));
    case 9:  // the system's own folder
      return WithSeparator("/usr");
    case 10:  // the system's libraries
      return WithSeparator("/usr/lib");
    case 11:  // temporary folder: like the system call, not checked for existence
      return TemporaryFolder();
    case 12:  // internet cache
      return ExistingFolder(XdgBase("XDG_CACHE_HOME", ".cache"));
    default:
      return {};
  }
}

// Unlike SpecialFolder, the result is not checked to exist and gets no trailing '/'.
std::string DownloadFolder() { return XdgUserDirectory("XDG_DOWNLOAD_DIR", "Downloads"); }

std::vector<std::string> SystemProgramFolders() { return {"/usr", "/usr/local", "/opt"}; }

std::string MakePrivateDirectory(const std::string& parent, const std::string& prefix) {
  // parent is joined directly, so it must end in '/'. For example "/tmp/" with "run-" gives
  // "/tmp/run-XXXXXX", which mkdtemp makes with mode 0700.
  std::string pattern = parent + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

WorkHandle::~WorkHandle() { Close(); }

int WorkHandle::CreateExclusive(const std::string& path) {
  // Close first, so any earlier file is let go but not deleted.
  Close();
  // O_RDWR, because PlaceAt may read the contents back for a copy. Mode 0600 keeps it to this
  // user.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  fd_ = fd;
  path_ = path;
  return 0;
}

int WorkHandle::OpenOwn(const std::string& path, const FileIdentity& expected) {
  Close();
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode) || st.st_nlink != 1 ||
             FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                          static_cast<std::uint64_t>(st.st_ino)} != expected) {
    error = kAnotherFileError;
  } else if (st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0600) {
    error = EPERM;
  }
  // Every mismatch closes the descriptor, so the handle stays closed on failure.
  if (error != 0) {
    ::close(fd);
    return error;
  }
  fd_ = fd;
  path_ = path;
  return 0;
}

FileIdentity WorkHandle::Identity() const {
  struct stat st {};
  // A default FileIdentity is returned when closed or when fstat fails.
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::int64_t WorkHandle::Length() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool WorkHandle::IsOpen() const { return fd_ >= 0; }

int WorkHandle::SetLength(std::int64_t size) {
  if (fd_ < 0) return EBADF;
  // A larger size extends the file with zeros; a smaller one cuts it.
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

std::int64_t WorkHandle::FreeBytes() const {
  struct statvfs info {};
  if (fd_ < 0 || ::fstatvfs(fd_, &info) != 0) return -1;
  const auto blocks = static_cast<unsigned long long>(info.f_bavail);
  // f_bavail counts the blocks an unprivileged user may take. f_frsize is the block unit, and
  // f_bsize is used when it is 0.
  const auto unit = static_cast<unsigned long long>(info.f_frsize ? info.f_frsize : info.f_bsize);
  // Clamped: with a 4096-byte unit, any count above INT64_MAX / 4096 reports INT64_MAX instead of
  // wrapping.
  if (unit != 0 && blocks > static_cast<unsigned long long>(INT64_MAX) / unit) return INT64_MAX;
  return static_cast<std::int64_t>(blocks * unit);
}

bool WorkHandle::WriteAt(std::int64_t offset, std::string_view bytes) const {
  // const because pwrite never moves a shared file position.
  return fd_ >= 0 && WriteAllAt(fd_, bytes, offset);
}

bool WorkHandle::StillNamedBy(const std::string& path) const {
  if (fd_ < 0) return false;
  struct stat mine {};
  struct stat named {};
  if (::fstat(fd_, &mine) != 0) return false;
  // lstat, so a link placed at the name never counts as this file.
  if (::lstat(path.c_str(), &named) != 0) return false;
  return S_ISREG(named.st_mode) && named.st_dev == mine.st_dev && named.st_ino == mine.st_ino;
}

int WorkHandle::PlaceAt(const std::string& to, bool& workNameGone) {
  workNameGone = false;
  if (fd_ < 0) return EBADF;
  // Flushed before any final name exists. EINVAL, from a file system that cannot sync, is
  // tolerated.
  if (::fsync(fd_) != 0 && errno != EINVAL) return errno;
  ::fchmod(fd_, NewFileMode());
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  // Linked by descriptor, so whatever now stands at the work file's name
  // cannot take its place; a link never replaces an existing name.
  int error =
      ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  if (error != 0 && error != EEXIST) {
    // No /proc, or a file system without hard links.
    if (StillNamedBy(path_)) {
      if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        workNameGone = true;
        // The work name moved, so path_ is emptied; a later Discard then removes nothing.
        path_.clear();
        return 0;
      }
      error = errno;
    }
    // A taken target returns EEXIST. Otherwise a copy is made and the work name is left in place.
    if (error != EEXIST) error = CopyDescriptorToNewFile(fd_, to);
  }
  return error;
}

void WorkHandle::Discard() {
  // Unlinks only while the name still refers to this file, so a file someone else put at the name
  // is kept.
  if (fd_ >= 0 && !path_.empty() && StillNamedBy(path_)) ::unlink(path_.c_str());
  Close();
}

void WorkHandle::Close() {
  // Closing never removes the file; use Discard for that.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace tessaly::sys
