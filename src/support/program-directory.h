// The program's own folder, and the folder the window saves into unless told
// otherwise.
#pragma once

#include "support/text.h"

namespace tessaly {

// Folder of the running executable, without a trailing separator ("/" for the
// root); SetProgramDirectory overrides it (an empty text restores the default).
Text ProgramDirectory();
void SetProgramDirectory(const Text& directory);

// The folder the window saves into: the program's folder when it is writable
// (an unpacked build), else the user's download folder (XDG_DOWNLOAD_DIR as
// user-dirs.dirs sets it, else ~/Downloads), created when missing. No
// trailing separator; empty when neither can be had.
Text DefaultOutputRoot();

}  // namespace tessaly
