// Paths and folders.
//
// A path is held in the operating system's own encoding from end to end (the
// bytes the system gave, UTF-8 on a usual desktop): the program folder, the
// output folder, TMPDIR and the user's folders never pass through GBK. Only
// names that come from a document (its title, a server's file name) are GBK
// texts; NameForPath (file-names.h) converts one when it is joined to a folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/system-files.h"
#include "support/text.h"

namespace tessaly {

// The one path separator of the program: "/", or "\\" on Windows.
inline constexpr std::string_view kPathSeparator = sys::kSeparator;

// True when the whole directory path exists afterwards. Missing directories
// are created from the root down; existing levels are taken as they are,
// whatever their names (the names the program makes are checked before they
// are joined, with IsUsableName).
bool EnsureDirectory(const Text& path);

// A system folder by kind (0 counts as 3), ending in kPathSeparator; empty for
// an unknown kind or a folder that cannot be found. Kind 11, the temporary
// folder, honours TMPDIR.
Text SpecialFolderPath(int kind);

// Byte-exact splits: empty when the separator is missing.
Text TextAfterLast(std::string_view text, std::string_view separator);
Text TextBeforeFirst(std::string_view text, std::string_view separator);

// An absolute path that names a file: it starts at a root ("/", or a drive or
// share on Windows) and its last component is a file name (not empty, not "." or "..").
bool IsFullFilePath(const Text& path);

// Moves a file to a full file path; never replaces an existing file.
bool RenameToFullPath(const Text& oldPath, const Text& newPath);

// The path as the system calls take it, and back; the same bytes here.
std::string ToSystemPath(const Text& path);
Text FromSystemPath(std::string_view systemPath);

// True when this process may create files in the existing folder `path`.
bool IsWritableDirectory(const Text& path);

bool FileExists(const Text& path);       // a regular file
bool DirectoryExists(const Text& path);  // a directory

// The whole file, or false (and empty contents) when it cannot be read.
bool ReadWholeFile(const Text& path, Bytes& contents);
// The whole file, empty when it cannot be read.
Bytes ReadWholeFile(const Text& path);
// Creates or truncates the file and writes all of `contents`.
bool WriteWholeFile(const Text& path, std::string_view contents);
bool DeleteFile(const Text& path);
// Copies the contents; with failIfExists an existing target is left alone.
bool CopyFile(const Text& from, const Text& to, bool failIfExists = false);
// Removes an empty directory (a trailing separator is allowed).
bool RemoveDirectory(const Text& path);

// A new directory only this user can enter (mode 0700) inside
// SpecialFolderPath(11), named prefix plus a random part, ending in the
// separator; empty on failure.
Text MakePrivateTempDirectory(const Text& prefix);

}  // namespace tessaly
