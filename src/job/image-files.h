// Where a document's pictures go and how each is written: never over, or
// through, anything already there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/text.h"

namespace tessaly {

// The program's folder + "/提取到的图片".
Text ImageRootFolder(const Text& programDirectory);

// The folder the images of a document with this title go to, without a
// trailing separator: an empty title means the root itself, and a title that
// cannot be one folder name (a separator, "..", a character the file system
// refuses) the folder named `timeName`.
Text ImageFolderFor(const Text& programDirectory, const Text& title, const Text& timeName);

// Makes the folder of one document's pictures (and the folders above it): 0
// when it is a real folder of this user, else an error number, ELOOP for a
// link (see sys::MakeOwnDirectory). Nothing is followed into another place.
int MakePictureFolder(const Text& folder);

// Why MakePictureFolder refused a folder, in a few words of UTF-8.
std::string PictureFolderRefusal(int error);

// Picture n's file in `folder`: n + ".png".
Text ImagePath(const Text& folder, std::int64_t n);

// Writes `bytes` as a new file, never replacing or following anything already
// at that path. False when the path exists or the file cannot be written.
bool WriteNewFile(const Text& path, std::string_view bytes, bool& pathTaken);

}  // namespace tessaly
