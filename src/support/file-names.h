// Names of files and folders: which names the program may make, and the
// passage of a document's GBK names into paths and of paths back into GBK.
#pragma once

#include <cstddef>

#include "support/text.h"

namespace tessaly {

// A folder or file name that every platform accepts: no < > : " / \ | ? * or
// control characters, no trailing dot or space, not a reserved device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension), not "." or
// "..", not empty, and valid GBK.
bool IsUsableName(const Text& name);

// A GBK name from a document, in the encoding of paths.
Text NameForPath(const Text& gbkName);
// A name in the encoding of paths, shortened when needed so that it takes at
// most sys::kMaxNameUnits - `room` units: the end of the part before the
// extension goes, whole characters at a time, and the extension stays (unless
// it alone is too long). `room` is kept for what is added to the name later.
Text FitNameForPath(const Text& name, std::size_t room = 0);
// A path for the user to read in GBK text (the result box).
Text PathForDisplay(const Text& path);

}  // namespace tessaly
