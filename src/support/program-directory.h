// The program's own folder, and the folder the window saves into unless told
// otherwise.
#pragma once

#include <functional>
#include <vector>

#include "support/text.h"

namespace tessaly {

// Folder of the running executable, without a trailing separator ("/" for the
// root); SetProgramDirectory overrides it (an empty text restores the default).
Text ProgramDirectory();
void SetProgramDirectory(const Text& directory);

// The folder the window saves into: the program's folder when it is writable
// and the program is not installed under one of the system's program folders
// (an unpacked build or zip), else the user's download folder
// (XDG_DOWNLOAD_DIR as user-dirs.dirs sets it, else ~/Downloads), created when
// missing. No trailing separator; empty when neither can be had.
Text DefaultOutputRoot();

// The rule itself: `program` when it may be written (`writable`) and lies in
// none of `systemFolders` (the folder itself or below it), else the download
// folder `downloads()` gives.
Text ChooseOutputRoot(const Text& program, bool writable, const std::vector<Text>& systemFolders,
                      const std::function<Text()>& downloads);
// Whether `path` is `folder` or lies below it; on Windows letters compare
// without regard to case and either slash separates.
bool IsInFolder(const Text& path, const Text& folder);

}  // namespace tessaly
