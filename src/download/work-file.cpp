/*
 * Owns the download's work file through a sys::WorkHandle and the path it was created at: Create
 * finds the first free numbered ".tmp" name and sizes it, WriteAt places ranges at their offsets,
 * and MoveIntoPlace, KeepForLater or Discard end its use. A created path is registered as a
 * leftover, so an abrupt end removes it, and forgotten again once the file is placed, kept or
 * discarded.
 */
#include "download/work-file.h"

#include <cerrno>
#include <string>

#include "platform/system-files.h"
#include "support/file-system.h"
#include "support/leftovers.h"

namespace tessaly {

namespace {

constexpr int kMaxNumber = 1000;

Text NumberedWorkPath(const Text& finalPath, int number) {
  // Number 1 gives "x.tmp", number 2 "x.2.tmp".
  if (number == 1) return finalPath + ".tmp";
  return finalPath + "." + std::to_string(number) + ".tmp";
}

}  // namespace

Text NumberedPath(const Text& path, std::int64_t number) {
  const std::size_t slash = path.rfind(kPathSeparator);
  const std::size_t nameStart = slash == Text::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // A dot in a folder name or at the start of the name is no extension: "/d/a.b/c" gives "/d/a.b/c
  // (2)", ".bashrc" gives ".bashrc (2)".
  const bool hasExtension = dot != Text::npos && dot > nameStart;
  const std::size_t cut = hasExtension ? dot : path.size();
  return path.substr(0, cut) + " (" + std::to_string(number) + ")" + path.substr(cut);
}

WorkFile::WorkFile() : file_(std::make_unique<sys::WorkHandle>()) {}

WorkFile::~WorkFile() = default;

WorkFileError WorkFile::Create(const Text& finalPath, std::int64_t size) {
  // A file still open from an earlier Create is removed first rather than left open and
  // registered.
  Discard();
  const std::size_t slash = finalPath.rfind(kPathSeparator);
  // slash > 0 skips a path whose only separator is the leading one.
  if (slash != Text::npos && slash > 0 && !EnsureDirectory(finalPath.substr(0, slash + 1))) {
    return WorkFileError::CannotCreate;
  }
  if (size < 0) return WorkFileError::CannotSize;
  for (int number = 1; number <= kMaxNumber; ++number) {
    const Text candidate = NumberedWorkPath(finalPath, number);
    const int error = file_->CreateExclusive(ToSystemPath(candidate));
    // EEXIST means the name is taken and the next number is tried; any other error ends the
    // search.
    if (error == EEXIST) continue;
    if (error != 0) return WorkFileError::CannotCreate;
    path_ = candidate;
    // Registered before Resize, so the Discard after a failed Resize forgets it again.
    RegisterLeftover(path_);
    const WorkFileError sized = Resize(size);
    if (sized != WorkFileError::None) Discard();
    return sized;
  }
  return WorkFileError::CannotCreate;
}

int WorkFile::Reopen(const Text& workPath, const sys::FileIdentity& expected) {
  Discard();
  const int error = file_->OpenOwn(ToSystemPath(workPath), expected);
  if (error == 0) path_ = workPath;
  return error;
}

sys::FileIdentity WorkFile::Identity() const { return file_->Identity(); }

std::int64_t WorkFile::Length() const { return file_->Length(); }

void WorkFile::Close() {
  file_->Close();
  path_.clear();
}

void WorkFile::KeepForLater() {
  if (!file_->IsOpen()) return;
  ForgetLeftover(path_);
  file_->Close();
  path_.clear();
}

WorkFileError WorkFile::Resize(std::int64_t size) {
  if (!file_->IsOpen() || size < 0) return WorkFileError::CannotSize;
  // Setting the length to 0 first drops the old content, and the free-space check then sees none
  // of it.
  if (file_->SetLength(0) != 0) return WorkFileError::CannotSize;
  // The length is set sparse, so a disk that cannot hold the file would only
  // fail far into the download: refuse it now.
  const std::int64_t free = file_->FreeBytes();
  // A FreeBytes of -1 (unreadable) skips the check.
  if (free >= 0 && size > free) return WorkFileError::NoSpace;
  const int error = file_->SetLength(size);
  if (error != 0) {
    // EFBIG, ENOSPC and EINVAL are reported as NoSpace; any other error as CannotSize.
    return error == EFBIG || error == ENOSPC || error == EINVAL ? WorkFileError::NoSpace
                                                                : WorkFileError::CannotSize;
  }
  return WorkFileError::None;
}

bool WorkFile::WriteAt(std::int64_t offset, std::string_view bytes) const {
  if (!file_->IsOpen() || offset < 0) return false;
  return file_->WriteAt(offset, bytes);
}

bool WorkFile::IsOpen() const { return file_->IsOpen(); }

std::int64_t WorkFile::FreeBytes() const { return file_->FreeBytes(); }

bool WorkFile::MoveIntoPlace(const Text& finalPath, Text& placed) {
  if (!file_->IsOpen()) return false;
  for (int number = 1; number <= kMaxNumber; ++number) {
    const Text target = number == 1 ? finalPath : NumberedPath(finalPath, number);
    bool workNameGone = false;
    const int error = file_->PlaceAt(ToSystemPath(target), workNameGone);
    // EEXIST means the name is taken; the next numbered name is tried instead of replacing it.
    if (error == EEXIST) continue;
    if (error != 0) return false;
    placed = target;
    // When the handle has not removed the work name itself, path_ stays set and the Discard below
    // removes it.
    if (workNameGone) {
      ForgetLeftover(path_);
      path_.clear();
    }
    Discard();
    return true;
  }
  return false;
}

void WorkFile::Discard() {
  // Does nothing without an open file, so Create can call it first and repeated calls are
  // harmless.
  if (!file_->IsOpen()) return;
  ForgetLeftover(path_);
  file_->Discard();
  path_.clear();
}

}  // namespace tessaly
