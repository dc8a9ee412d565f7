/*
 * Tries each usable name in turn: the title, then the docId, then the current time. For each name
 * it tries the plain path and then numbered ones up to kMaxNumber, creating only new files. A
 * taken path moves on to the next number, a name that is too long moves on to the next name, and
 * any other error ends the search.
 */
#include "cli-save.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "download/work-file.h"
#include "job/image-files.h"
#include "support/file-names.h"
#include "support/file-system.h"
#include "support/time-format.h"

namespace tessaly::cli {

namespace {

constexpr int kMaxNumber = 1000;

}  // namespace

bool SaveDocumentText(const Text& folder, const Text& title, const Text& docId,
                      std::string_view bytes, Text& saved, std::string& failure) {
  std::vector<Text> names;
  for (const Text& name : {title, docId, FormatTime(std::nullopt, 3, 0)})
    if (IsUsableName(name)) names.push_back(name);
  Text directory = folder;
  if (!EndsWith(directory, kPathSeparator)) directory += kPathSeparator;
  Text path;
  int error = EINVAL;
  for (const Text& name : names) {
    const Text first = directory + NameForPath(name) + ".txt";
    for (int number = 1; number <= kMaxNumber; ++number) {
      path = number == 1 ? first : NumberedPath(first, number);
      bool taken = false;
      if (WriteNewFile(path, bytes, taken)) {
        saved = path;
        return true;
      }
      error = errno;
      // If the write failed for any reason other than the file existing, higher numbers cannot
      // help.
      if (!taken) break;
    }
    // A title the file system finds too long gets the next name; anything
    // else would fail for every name.
    if (error != ENAMETOOLONG) break;
  }
  // The path stays empty only when no name was usable. The error is then the initial EINVAL,
  // reported against the folder.
  failure = (path.empty() ? directory : path) + ": " + std::strerror(error);
  return false;
}

}  // namespace tessaly::cli
