// The window program's command line, the same for every window: --help and
// --version, read before anything needs a display, and the one address.
#pragma once

#include <string>
#include <vector>

namespace tessaly {

enum class EarlyRequest { kNone, kHelp, kVersion };

// --help or --version among the arguments before "--". Read before any
// window exists, which would need a display.
EarlyRequest FindEarlyRequest(int argc, const char* const* argv);

// The address among the arguments (argv[0] excluded; for the Qt window, those
// Qt has left): none or one, "--" ends the options. False with `error` set on bad
// usage: an unknown option, a second address, an address that is not UTF-8.
bool ReadWindowAddress(const std::vector<std::string>& arguments, std::string& address,
                       std::string& error);

}  // namespace tessaly
