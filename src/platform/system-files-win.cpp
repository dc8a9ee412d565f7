// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/system-files.h"
#include "platform/wide-win.h"

namespace tessaly::sys {

// Maps the current GetLastError code to errno values, so callers test the same codes on both
// platforms. Any code not listed becomes EIO. Call it before any other API call that could replace
// the last error.
int ErrnoFromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOSYS;
    default:
      return EIO;
  }
}

namespace {

bool Fail() {
  // Lets failing paths write return Fail(); with errno already set.
  errno = ErrnoFromLastError();
  return false;
}

std::string WithSeparator(std::string path) {
  // Either kind of separator counts: "C:\dir" gets "\" added, "C:/dir/" is kept as it is, and ""
  // becomes "\".
  if (path.empty() || !IsSeparator(path.back())) path += '\\';
  return path;
}

DWORD Attributes(const std::string& path) {
  return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(Wide(path).c_str());
}

// WriteFile takes a DWORD length, so data goes in pieces of at most 1 GiB: 3 GiB takes three
// calls. A zero-byte write is treated as failure.
bool WriteAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) return Fail();
    data.remove_prefix(written);
  }
  return true;
}

// A new file that no entry of that name may stand at; links are not followed
// because CREATE_NEW fails on any existing name.
HANDLE CreateNew(const std::string& path, DWORD access, DWORD share) {
  return CreateFileW(Wide(path).c_str(), access, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

std::string KnownFolder(const KNOWNFOLDERID& id) {
  // KF_FLAG_DONT_VERIFY returns the path even when the folder is missing; ExistingFolder checks
  // later. The result is "" when the lookup fails.
  PWSTR path = nullptr;
  std::string out;
  if (SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path) == S_OK) out = Narrow(path);
  CoTaskMemFree(path);
  return out;
}

std::string ExistingFolder(const std::string& path) {
  if (path.empty() || !IsDirectory(path)) return {};
  return WithSeparator(path);
}

}  // namespace

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// UTF-8 continuation bytes (10xxxxxx) are skipped. A lead byte of 0xF0 or more counts 2. "é" (C3
// A9) gives 1, and a four-byte emoji gives 2.
std::size_t NameUnits(std::string_view name) {
  // UTF-8 in, UTF-16 counted: a four-byte sequence is a surrogate pair.
  std::size_t units = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::size_t RootLength(std::string_view path) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // Needs the separator: "C:\x" gives 3, and a drive-relative "C:x" gives 0.
  if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && IsSeparator(path[2])) return 3;
  // A share: two separators, the server name and the share name.
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    std::size_t at = 2;
    for (int part = 0; part < 2; ++part) {
      const std::size_t start = at;
      while (at < path.size() && !IsSeparator(path[at])) ++at;
      if (at == start) return 0;
      if (at < path.size()) ++at;
    }
    // "\\srv\sh\x" gives 9, the length of "\\srv\sh\", and "\\srv\sh" gives 8. A bare "\\srv" with
    // no share gives 0.
    return at;
  }
  // The root of the current drive, as GetFullPathNameW reads "\x" and "/x".
  if (!path.empty() && IsSeparator(path[0])) return 1;
  return 0;
}

bool IsDirectory(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsRegularFile(const std::string& path) {
  const DWORD a = Attributes(path);
  // Anything that is neither a directory nor a device counts as a regular file.
  return a != INVALID_FILE_ATTRIBUTES &&
         (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool IsWritableDirectory(const std::string& path) {
  if (!IsDirectory(path)) return false;
  // Access rights on Windows are only known by trying: a file that is gone
  // again when closed.
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // A random name keeps concurrent probes from colliding. Only ERROR_FILE_EXISTS is retried, up
    // to eight times; any other error means not writable.
    const std::string probe = WithSeparator(path) + ".tessaly-" + std::to_string(random()) + ".tmp";
    const HANDLE file = CreateFileW(Wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

bool MakeDirectory(const std::string& path) {
  // On failure errno is set, EEXIST for an existing name included.
  return CreateDirectoryW(Wide(path).c_str(), nullptr) ? true : Fail();
}

int MakeOwnDirectory(const std::string& path) {
  // An existing entry is accepted only if it is a directory and not a reparse point.
  if (!CreateDirectoryW(Wide(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return ErrnoFromLastError();
  // The attributes of a junction or symbolic link are its own, not its target's.
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return ErrnoFromLastError();
  if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ELOOP;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  return 0;
}

int MakePrivateDirectoryAt(const std::string& path, bool& created) {
  // created is true only when this call made the folder.
  created = CreateDirectoryW(Wide(path).c_str(), nullptr) != 0;
  if (!created && GetLastError() != ERROR_ALREADY_EXISTS) return ErrnoFromLastError();
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return ErrnoFromLastError();
  if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ELOOP;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  return 0;
}

bool RemoveEmptyDirectory(const std::string& path) {
  return RemoveDirectoryW(Wide(path).c_str()) ? true : Fail();
}

bool RemoveFile(const std::string& path) {
  const DWORD a = Attributes(path);
  // A missing path or a directory returns false without setting errno.
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  return DeleteFileW(Wide(path).c_str()) ? true : Fail();
}

// Deletes the files at the top level only. A subfolder stays, and then RemoveDirectoryW fails.
// Every error is ignored.
void RemoveFileOrFlatFolder(const std::string& path) {
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileW(Wide(path).c_str());
    return;
  }
  const std::wstring folder = Wide(WithSeparator(path));
  WIN32_FIND_DATAW entry{};
  const HANDLE find = FindFirstFileW((folder + L"*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileW((folder + name).c_str());
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
  contents.clear();
  // Sharing read and write lets a file that another process has open for writing still be read.
  const HANDLE file =
      CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail();
  LARGE_INTEGER size{};
  // Pipes, consoles and other non-disk handles are refused, returning false without setting errno.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return false;
  }
  contents.reserve(static_cast<std::size_t>(size.QuadPart));
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      ok = Fail();
      break;
    }
    if (got == 0) break;
    contents.append(buffer.data(), got);
  }
  CloseHandle(file);
  // After a read error the contents are cleared, so no partial file is ever returned.
  if (!ok) contents.clear();
  return ok;
}

bool WriteWholeFile(const std::string& path, std::string_view contents) {
  // CREATE_ALWAYS truncates or creates in place, so a failure midway leaves a partial file.
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail();
  const bool written = WriteAll(file, contents);
  return CloseHandle(file) && written;
}

bool WriteNewFile(const std::string& path, std::string_view contents, bool& existed) {
  existed = false;
  // DELETE access lets a failed write remove the file through this handle. A share mode of 0 keeps
  // everyone else out while it is written.
  const HANDLE file = CreateNew(path, GENERIC_WRITE | DELETE, 0);
  if (file == INVALID_HANDLE_VALUE) {
    Fail();
    existed = errno == EEXIST;
    return false;
  }
  bool ok = WriteAll(file, contents);
  const int error = errno;
  if (!ok) {
    // Half a file under its name would look saved; removed through the handle
    // that made it.
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    // Marks the file for deletion; it disappears when the handle is closed just below.
    SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
  }
  if (!CloseHandle(file)) ok = false;
  // Restores the write's error, which the calls after it may have replaced.
  if (!ok) errno = error;
  return ok;
}

bool ReplaceWithPrivateFile(const std::string& path, std::string_view contents) {
  bool existed = false;
  std::string work;
  // Work names are path.1.tmp, path.2.tmp and so on; the first that does not exist yet is used. A
  // failure for any reason other than a taken name stops at once.
  for (int n = 1; n <= 1000; ++n) {
    work = path + "." + std::to_string(n) + ".tmp";
    if (WriteNewFile(work, contents, existed)) break;
    if (!existed) return false;
    work.clear();
  }
  // All 1000 names taken.
  if (work.empty()) return false;
  // Without MOVEFILE_COPY_ALLOWED this is a same-volume rename over the old file, which works
  // because the work file lies beside path.
  if (MoveFileExW(Wide(work).c_str(), Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  const int error = ErrnoFromLastError();
  DeleteFileW(Wide(work).c_str());
  errno = error;
  return false;
}

bool CopyToNewFile(const std::string& from, const std::string& to) {
  // Fails on an existing target, which keeps the no-replace promise.
  return CopyFileW(Wide(from).c_str(), Wide(to).c_str(), TRUE) ? true : Fail();
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (!IsRegularFile(from)) return false;
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing target. COPY_ALLOWED lets it
  // cross volumes by copying and then deleting. A source that is not a regular file returns false
  // without setting errno.
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_COPY_ALLOWED) ? true : Fail();
}

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the name was cut off. The buffer doubles from
    // MAX_PATH until it holds the name or has reached 32768 characters.
    if (n < buffer.size()) return Narrow(std::wstring_view(buffer.data(), n));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string CurrentDirectory() {
  // Asked once for the size, which includes the terminator. The second call returns the length
  // without it, so a result of n or more means the directory changed in between.
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring buffer(n, L'\0');
  const DWORD got = GetCurrentDirectoryW(n, buffer.data());
  if (got == 0 || got >= n) return {};
  return Narrow(std::wstring_view(buffer.data(), got));
}

std::string EnvironmentPath(const char* name) {
  const std::wstring wideName = Wide(name);
  // The same two-call pattern as CurrentDirectory; an unset variable gives "".
  const DWORD n = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring buffer(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), n);
  if (got == 0 || got >= n) return {};
  return Narrow(std::wstring_view(buffer.data(), got));
}

std::string TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 2] = {};
  // The buffer holds MAX_PATH + 1 characters plus room to spare. On failure the folder falls back
  // to the TEMP variable.
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH + 1) return WithSeparator(EnvironmentPath("TEMP"));
  return WithSeparator(Narrow(std::wstring_view(buffer, n)));
}

// Same kind numbers as the POSIX build. Every kind except 11 is checked to exist, and each result
// ends in a separator or is "".
std::string SpecialFolder(int kind) {
  switch (kind) {
    case 1:
      return ExistingFolder(KnownFolder(FOLDERID_Documents));
    case 2:
      return ExistingFolder(KnownFolder(FOLDERID_Favorites));
    case 3:
      return ExistingFolder(KnownFolder(FOLDERID_Desktop));
    case 4:
      return ExistingFolder(KnownFolder(FOLDERID_Fonts));
    case 5:
      return ExistingFolder(KnownFolder(FOLDERID_StartMenu));
    case 6:
      return ExistingFolder(KnownFolder(FOLDERID_Programs));
    case 7:
      return ExistingFolder(KnownFolder(FOLDERID_Startup));
    case 8:
      return ExistingFolder(KnownFolder(FOLDERID_RoamingAppData));
    case 9:
      return ExistingFolder(KnownFolder(FOLDERID_Windows));
    case 10:
      return ExistingFolder(KnownFolder(FOLDERID_System));
    case 11:
      return TemporaryFolder();
    case 12:
      return ExistingFolder(KnownFolder(FOLDERID_InternetCache));
    default:
      return {};
  }
}

// Not checked to exist and no separator added, as in the POSIX build.
std::string DownloadFolder() { return KnownFolder(FOLDERID_Downloads); }

std::vector<std::string> SystemProgramFolders() {
  std::vector<std::string> folders;
  // A 32-bit program sees both; the 64-bit one's own is ProgramFiles.
  for (const KNOWNFOLDERID* id :
       {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_ProgramFilesX64}) {
    std::string folder = KnownFolder(*id);
    // Lookups that fail are skipped, and equal paths are not merged.
    if (!folder.empty()) folders.push_back(std::move(folder));
  }
  return folders;
}

std::string MakePrivateDirectory(const std::string& parent, const std::string& prefix) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = parent + prefix;
    // Six picks from 36 characters, about 2.2 billion names. Only a taken name leads to another of
    // up to 100 tries.
    for (int i = 0; i < 6; ++i) path += kLetters[random() % (sizeof kLetters - 1)];
    // The user's temporary folder is already closed to other users; a new
    // folder inherits that.
    if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

// Closes without deleting; only Discard removes the work file.
WorkHandle::~WorkHandle() { Close(); }

int WorkHandle::CreateExclusive(const std::string& path) {
  Close();
  // No one else may write, rename or remove it while it is open; the handle
  // itself renames it into place later.
  const HANDLE file = CreateNew(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ);
  if (file == INVALID_HANDLE_VALUE) return ErrnoFromLastError();
  handle_ = file;
  path_ = path;
  return 0;
}

int WorkHandle::OpenOwn(const std::string& path, const FileIdentity& expected) {
  Close();
  // The reparse point itself, never what it points to.
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrnoFromLastError();
  BY_HANDLE_FILE_INFORMATION info{};
  int error = 0;
  if (!GetFileInformationByHandle(file, &info)) {
    error = ErrnoFromLastError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = ELOOP;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || info.nNumberOfLinks != 1 ||
             FileIdentity{info.dwVolumeSerialNumber,
                          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                              info.nFileIndexLow} != expected) {
    error = kAnotherFileError;
  }
  if (error != 0) {
    CloseHandle(file);
    return error;
  }
  handle_ = file;
  path_ = path;
  return 0;
}

FileIdentity WorkHandle::Identity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle_ == nullptr || !GetFileInformationByHandle(handle_, &info)) return {};
  // The file index halves are joined as high << 32 | low: high 1 and low 2 give 0x100000002.
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::int64_t WorkHandle::Length() const {
  LARGE_INTEGER size{};
  if (handle_ == nullptr || !GetFileSizeEx(handle_, &size)) return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

bool WorkHandle::IsOpen() const { return handle_ != nullptr; }

int WorkHandle::SetLength(std::int64_t size) {
  if (handle_ == nullptr) return EBADF;
  LARGE_INTEGER end{};
  end.QuadPart = size;
  // Moves the file pointer to size and ends the file there, extending or cutting it. WriteAt
  // passes its own offsets, so the moved pointer does not affect it.
  if (!SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_)) {
    return ErrnoFromLastError();
  }
  return 0;
}

std::int64_t WorkHandle::FreeBytes() const {
  if (handle_ == nullptr) return -1;
  std::wstring folder = Wide(path_);
  const std::size_t slash = folder.find_last_of(L"\\/");
  // Measures the volume of the work file's folder: "C:\w\f.tmp" gives "C:\w\", and a path without
  // a separator gives ".".
  folder = slash == std::wstring::npos ? L"." : folder.substr(0, slash + 1);
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return -1;
  // Bytes free to this user, clamped so they fit in a signed 64-bit value.
  if (available.QuadPart > static_cast<unsigned long long>(INT64_MAX)) return INT64_MAX;
  return static_cast<std::int64_t>(available.QuadPart);
}

bool WorkHandle::WriteAt(std::int64_t offset, std::string_view bytes) const {
  if (handle_ == nullptr) return false;
  // Each write carries its own offset, so threads never share a file position.
  while (!bytes.empty()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    // The 64-bit offset splits in two: 0x100000010 gives Offset 0x10 and OffsetHigh 1. Writes go
    // in pieces of at most 1 GiB.
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), chunk, &written, &at) || written == 0) return false;
    bytes.remove_prefix(written);
    offset += written;
  }
  return true;
}

bool WorkHandle::StillNamedBy(const std::string& path) const {
  // Nobody can rename or remove the file while the handle is open, so its
  // name is its own as long as it has one.
  return handle_ != nullptr && !path_.empty() && path == path_;
}

int WorkHandle::PlaceAt(const std::string& to, bool& workNameGone) {
  workNameGone = false;
  if (handle_ == nullptr) return EBADF;
  // Flushed before the file gets its final name.
  if (!FlushFileBuffers(handle_)) return ErrnoFromLastError();
  // Renamed through the handle: whatever stands at the work file's name now
  // cannot take its place, and an existing target is never replaced.
  const std::wstring target = Wide(to);
  // The name follows the structure inline. FileNameLength is given in bytes and holds no
  // terminator.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  if (SetFileInformationByHandle(handle_, FileRenameInfo, rename,
                                 static_cast<DWORD>(buffer.size()))) {
    // The rename moved the work name, so path_ is emptied and a later Discard marks nothing.
    workNameGone = true;
    path_.clear();
    return 0;
  }
  const int error = ErrnoFromLastError();
  // Only another volume, or a file system without this rename, leads to the copy; an existing
  // target and every other error return at once.
  if (error != EXDEV && error != ENOSYS) return error;
  // Another volume: a copy, as moving a file there would make one anyway.
  const HANDLE copy = CreateNew(to, GENERIC_WRITE, 0);
  if (copy == INVALID_HANDLE_VALUE) return ErrnoFromLastError();
  std::vector<char> chunk(1 << 16);
  std::int64_t offset = 0;
  int failed = 0;
  for (;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    // Reads at explicit offsets from 0, and ERROR_HANDLE_EOF ends the copy normally. The work file
    // keeps its name, so workNameGone stays false.
    if (!ReadFile(handle_, chunk.data(), static_cast<DWORD>(chunk.size()), &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      failed = ErrnoFromLastError();
      break;
    }
    if (got == 0) break;
    if (!WriteAll(copy, std::string_view(chunk.data(), got))) {
      failed = errno;
      break;
    }
    offset += got;
  }
  if (!CloseHandle(copy) && failed == 0) failed = ErrnoFromLastError();
  // A failed copy is deleted so it never looks saved; success returns 0.
  if (failed != 0) DeleteFileW(target.c_str());
  return failed;
}

void WorkHandle::Discard() {
  // Marked for deletion through the handle, taking effect at Close. Nothing is marked after a
  // rename has emptied path_.
  if (handle_ != nullptr && !path_.empty()) {
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    SetFileInformationByHandle(handle_, FileDispositionInfo, &remove, sizeof remove);
  }
  Close();
}

void WorkHandle::Close() {
  // Closing never removes the file.
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
  path_.clear();
}

}  // namespace tessaly::sys
