// Handing a folder or a file to the desktop, which opens it for the user.
#pragma once

#include <string>

namespace tessaly {

// Starts the command named by TESSALY_OPEN_COMMAND, else the desktop's opener,
// with the path (in the system's encoding) as its one argument, without a shell
// and without waiting. False when it could not be started.
bool OpenWithDesktop(const std::string& path);

}  // namespace tessaly
