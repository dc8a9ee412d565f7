// The work file a download is written into, and putting it in place.
//
// The output folder may be writable by others (a shared /tmp, say), so the
// work file is created exclusively and never reopened by name: every range is
// written through the one descriptor, and the finished file is linked to its
// final name without replacing whatever is there.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/system-files.h"
#include "support/text.h"

namespace tessaly {

enum class WorkFileError {
  None = 0,
  CannotCreate,  // the folder cannot be made, or no free work-file name
  NoSpace,       // the file system cannot hold the size
  CannotSize,    // the length could not be set
};

class WorkFile {
 public:
  WorkFile();
  // Closes the descriptor; the file itself stays unless Discard ran.
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // Makes the folders of `finalPath`, then creates `finalPath` + ".tmp" (or
  // `finalPath` + ".N.tmp", N from 2, when that name is taken: another run of
  // the same download) with O_EXCL and O_NOFOLLOW, mode 0600, and gives it
  // `size` bytes after checking that the file system has room for them.
  WorkFileError Create(const Text& finalPath, std::int64_t size);
  // Takes up a work file an earlier run left at `workPath`, only when it is
  // still that file and this user's alone (sys::WorkHandle::OpenOwn): 0 or
  // the error number. It is not registered as a leftover.
  int Reopen(const Text& workPath, const sys::FileIdentity& expected);
  sys::FileIdentity Identity() const;
  std::int64_t Length() const;
  // Closes the file and keeps it, name and all, for a later run: an abrupt
  // end no longer removes it.
  void KeepForLater();
  // Empties the file and gives it a new length, for a download begun again.
  WorkFileError Resize(std::int64_t size);

  // Writes at `offset` through the descriptor; safe from several threads.
  bool WriteAt(std::int64_t offset, std::string_view bytes) const;

  // Gives the file the name `finalPath`, or "stem (N).ext" (N from 2) when that
  // name is taken; never replaces a file. The name used goes to `placed`.
  // The work file's name is removed once the final name holds it.
  bool MoveIntoPlace(const Text& finalPath, Text& placed);

  // Removes the work file's name, if it still names this file, and closes it.
  void Discard();
  // Closes a file Reopen opened without removing its name.
  void Close();

  bool IsOpen() const;
  // Free bytes for an unprivileged user on the file's file system; -1 when
  // that cannot be read.
  std::int64_t FreeBytes() const;
  const Text& Path() const { return path_; }

 private:
  std::unique_ptr<sys::WorkHandle> file_;
  Text path_;
};

// Units a final name must leave free for what Create and MoveIntoPlace add to
// it: ".1000.tmp" or " (1000)".
inline constexpr std::size_t kWorkNameRoom = 9;

// "x.txt" -> "x (2).txt", "x" -> "x (2)": the name a second file of that name
// gets; the extension is what follows the last "." of the last component.
Text NumberedPath(const Text& path, std::int64_t number);

}  // namespace tessaly
