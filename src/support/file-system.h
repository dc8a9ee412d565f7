// Paths and folders.
//
// A path is held in the operating system's own encoding from end to end (the
// bytes the system gave, UTF-8 on a usual desktop): the program folder, the
// output folder, TMPDIR and the user's folders never pass through GBK. Only
// names that come from a document (its title, a server's file name) are GBK
// texts; NameForPath converts one when it is joined to a folder.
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

// A folder or file name that every platform accepts: no < > : " / \ | ? * or
// control characters, no trailing dot or space, not a reserved device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension), not "." or
// "..", not empty, and valid GBK.
bool IsUsableName(const Text& name);

// The path as the system calls take it, and back; the same bytes here.
std::string ToSystemPath(const Text& path);
Text FromSystemPath(std::string_view systemPath);

// A GBK name from a document, in the encoding of paths.
Text NameForPath(const Text& gbkName);
// A name in the encoding of paths, shortened when needed so that it takes at
// most sys::kMaxNameUnits - `room` units: the end of the part before the
// extension goes, whole characters at a time, and the extension stays (unless
// it alone is too long). `room` is kept for what is added to the name later.
Text FitNameForPath(const Text& name, std::size_t room = 0);
// A path for the user to read in GBK text (the result box).
Text PathForDisplay(const Text& path);

// True when this process may create files in the existing folder `path`.
bool IsWritableDirectory(const Text& path);

// The folder the window saves into: the program's folder when it is writable
// (an unpacked build), else the user's download folder (XDG_DOWNLOAD_DIR as
// user-dirs.dirs sets it, else ~/Downloads), created when missing. No
// trailing separator; empty when neither can be had.
Text DefaultOutputRoot();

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

// Folder of the running executable, without a trailing separator ("/" for the
// root); SetProgramDirectory overrides it (an empty text restores the default).
Text ProgramDirectory();
void SetProgramDirectory(const Text& directory);

// What a job leaves while it runs (its private page folder, a download's work
// file), registered while it exists, so that a program ending abruptly (the
// window closed during a job, Ctrl+C) can remove it first.
void RegisterLeftover(const Text& path);
void ForgetLeftover(const Text& path);
// Removes every registered file, and every registered folder with the files
// in it; safe from any thread.
void RemoveLeftovers();

// A new directory only this user can enter (mode 0700) inside
// SpecialFolderPath(11), named prefix plus a random part, ending in the
// separator; empty on failure.
Text MakePrivateTempDirectory(const Text& prefix);

}  // namespace tessaly
