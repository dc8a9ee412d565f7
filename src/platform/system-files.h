// The file-system calls of the operating system, in one place.
//
// Paths are in the program's path encoding: the bytes the system gave on
// POSIX, UTF-8 on Windows (converted to UTF-16 for the wide calls). A call that
// fails leaves a POSIX error number in errno on both systems, so callers report
// one set of reasons.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::sys {

#ifdef _WIN32
inline constexpr std::string_view kSeparator = "\\";
// Names differ only in letter case: the same file.
inline constexpr bool kPathsIgnoreCase = true;
#else
inline constexpr std::string_view kSeparator = "/";
inline constexpr bool kPathsIgnoreCase = false;
#endif

// How many leading bytes of `path` name its root ("/", "C:\", "\\server\share\"); 0
// for a relative path.
std::size_t RootLength(std::string_view path);
bool IsSeparator(char c);

// The most one name in a path may take, in the units the file systems count:
// bytes of the path encoding on POSIX, UTF-16 code units on Windows.
inline constexpr std::size_t kMaxNameUnits = 255;
// How many of those units `name` (in the path encoding) takes.
std::size_t NameUnits(std::string_view name);

bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
// True when this process may create files in the existing folder.
bool IsWritableDirectory(const std::string& path);

bool MakeDirectory(const std::string& path);
// Makes the folder when missing, then checks what stands there without
// following it: 0 for a real folder of this user, else ELOOP (a link or other
// reparse point), ENOTDIR (not a folder), EPERM (another user's folder, POSIX
// only) or why it could not be made.
int MakeOwnDirectory(const std::string& path);
// A folder only this user may enter: made exclusively with mode 0700 (`created`
// true), or the one already there when it is a real folder of this user that
// no one else may enter. 0, or ELOOP (a link or other reparse point), ENOTDIR,
// EPERM (another user's), EACCES (group or others may enter it), or why it
// could not be made. Windows checks the link and the kind only: the folder
// takes its parent's access list, and ownership is not compared there.
int MakePrivateDirectoryAt(const std::string& path, bool& created);
bool RemoveEmptyDirectory(const std::string& path);
// Removes a file (never a folder) by name.
bool RemoveFile(const std::string& path);
// Removes a file, or a folder together with the files directly in it.
void RemoveFileOrFlatFolder(const std::string& path);

bool ReadWholeFile(const std::string& path, std::string& contents);
// Creates or truncates the file.
bool WriteWholeFile(const std::string& path, std::string_view contents);
// Creates the file only when no entry of that name exists (a link there
// counts); a file written in part is removed again. `existed` says why it failed.
bool WriteNewFile(const std::string& path, std::string_view contents, bool& existed);
// Replaces `path` (or makes it) with a file readable by this user only (mode
// 0600; on Windows the folder's access list), written beside it first so that
// a failure leaves the old file as it was. A link at `path` is replaced, never
// followed.
bool ReplaceWithPrivateFile(const std::string& path, std::string_view contents);
// Copies into a file that must not exist yet.
bool CopyToNewFile(const std::string& from, const std::string& to);
// Gives a regular file a new name, never replacing one; falls back to a copy
// where the file system cannot rename or link across.
bool MoveFileNoReplace(const std::string& from, const std::string& to);

// The running program's file, empty when unknown.
std::string ExecutablePath();
// The current folder, empty when it cannot be read.
std::string CurrentDirectory();
// A variable of the environment in the path encoding; empty when unset.
std::string EnvironmentPath(const char* name);

// The folder for temporary files ($TMPDIR or /tmp; the user's temporary folder
// on Windows), ending in the separator.
std::string TemporaryFolder();
// A system folder by kind, as SpecialFolderPath numbers them, ending in the
// separator; empty when unknown or missing.
std::string SpecialFolder(int kind);
// The user's download folder, possibly missing still; empty when unknown.
std::string DownloadFolder();
// The folders installed programs live in: /usr (with /usr/local) and /opt;
// on Windows the Program Files folders.
std::vector<std::string> SystemProgramFolders();
// A new folder only this user can enter, named `prefix` plus a random part
// under `parent` (which ends in the separator); empty on failure.
std::string MakePrivateDirectory(const std::string& parent, const std::string& prefix);

// The error number OpenOwn gives when another file stands at the name: MinGW
// has no ESTALE, so ENXIO stands in for it on both systems.
inline constexpr int kAnotherFileError = ENXIO;

// Which file an open handle is, whatever its name: device and inode on POSIX,
// volume serial number and file index on Windows.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file opened for reading and writing, for a download that is written by
// several threads and put in place by the handle, never reopened by name.
class WorkHandle {
 public:
  WorkHandle() = default;
  ~WorkHandle();
  WorkHandle(const WorkHandle&) = delete;
  WorkHandle& operator=(const WorkHandle&) = delete;

  // Creates `path` exclusively (no entry of that name, links included), readable by
  // this user only. 0, EEXIST when the name is taken, or another error number.
  int CreateExclusive(const std::string& path);
  // Opens a work file an earlier run left, only when it is still that file
  // and still this user's alone: not a link (O_NOFOLLOW; no reparse point on
  // Windows), a regular file with one name, the identity `expected`, owned
  // by this user with mode 0600 (POSIX; Windows does not compare the owner).
  // 0, or ELOOP (a link), kAnotherFileError (another file), EPERM (another user's or a
  // wider mode), or why it could not be opened.
  int OpenOwn(const std::string& path, const FileIdentity& expected);
  FileIdentity Identity() const;
  // The file's length; -1 when it cannot be read.
  std::int64_t Length() const;
  bool IsOpen() const;
  // Sets the length; 0 or an error number (ENOSPC, EFBIG, ...).
  int SetLength(std::int64_t size);
  // Free bytes for this user on the file's file system; -1 when unknown.
  std::int64_t FreeBytes() const;
  // Safe from several threads at once.
  bool WriteAt(std::int64_t offset, std::string_view bytes) const;
  // Gives the file the name `to` without replacing anything, while the work
  // file's own name stays or goes as the system allows: 0, EEXIST, or another
  // error number. `workNameGone` tells whether the work file's name was moved.
  int PlaceAt(const std::string& to, bool& workNameGone);
  // True while the work file's name still names this file.
  bool StillNamedBy(const std::string& path) const;
  // Removes the work file's name, if it still names this file, and closes it.
  void Discard();
  void Close();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::string path_;
};

}  // namespace tessaly::sys
