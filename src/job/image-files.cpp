/*
 * Finds where a job's pictures go and creates that folder and the files in it: a folder under the
 * program directory named after the title, or after timeName when the title is not a usable name,
 * holding numbered ".png" files. Folder and file creation go through platform calls that report
 * errno values, which PictureFolderRefusal turns into text.
 */
#include "job/image-files.h"

#include <cerrno>
#include <cstring>

#include "job/job-texts.h"
#include "platform/system-files.h"
#include "support/file-names.h"
#include "support/file-system.h"

namespace tessaly {

Text ImageRootFolder(const Text& programDirectory) {
  Text root = programDirectory;
  // Without a trailing separator the root name would run straight on from the directory name.
  if (!EndsWith(root, kPathSeparator)) root += kPathSeparator;
  return root + NameForPath(Text(texts::kImageRoot));
}

Text ImageFolderFor(const Text& programDirectory, const Text& title, const Text& timeName) {
  const Text root = ImageRootFolder(programDirectory);
  // An empty title puts the pictures in the root folder itself.
  if (title.empty()) return root;
  if (IsUsableName(title)) return root + Text(kPathSeparator) + NameForPath(title);
  return root + Text(kPathSeparator) + NameForPath(timeName);
}

bool WriteNewFile(const Text& path, std::string_view bytes, bool& pathTaken) {
  return sys::WriteNewFile(ToSystemPath(path), bytes, pathTaken);
}

int MakePictureFolder(const Text& folder) {
  const std::size_t cut = folder.rfind(kPathSeparator);
  if (cut != Text::npos && cut > 0) {
    // errno is cleared so that a failure which sets none is reported as EIO.
    errno = 0;
    if (!EnsureDirectory(folder.substr(0, cut))) return errno != 0 ? errno : EIO;
  }
  return sys::MakeOwnDirectory(ToSystemPath(folder));
}

std::string PictureFolderRefusal(int error) {
  switch (error) {
    case ELOOP:
      return "a link stands there";
    case ENOTDIR:
      return "something other than a folder stands there";
    case EPERM:
      return "the folder belongs to another user";
    default:
      return std::strerror(error);
  }
}

// n = 3 gives "<folder>/3.png".
Text ImagePath(const Text& folder, std::int64_t n) {
  return folder + Text(kPathSeparator) + IntegerToText(n) + ".png";
}

}  // namespace tessaly
