#include "job/image-files.h"

#include "job/job-texts.h"
#include "platform/system-files.h"
#include "support/file-system.h"

namespace tessaly {

Text ImageRootFolder(const Text& programDirectory) {
  Text root = programDirectory;
  if (!EndsWith(root, kPathSeparator)) root += kPathSeparator;
  return root + NameForPath(Text(texts::kImageRoot));
}

Text ImageFolderFor(const Text& programDirectory, const Text& title, const Text& timeName) {
  const Text root = ImageRootFolder(programDirectory);
  if (title.empty()) return root;
  if (IsUsableName(title)) return root + Text(kPathSeparator) + NameForPath(title);
  return root + Text(kPathSeparator) + NameForPath(timeName);
}

bool WriteNewFile(const Text& path, std::string_view bytes, bool& pathTaken) {
  return sys::WriteNewFile(ToSystemPath(path), bytes, pathTaken);
}

Text ImagePath(const Text& folder, std::int64_t n) {
  return folder + Text(kPathSeparator) + IntegerToText(n) + ".png";
}

}  // namespace tessaly
