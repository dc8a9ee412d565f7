// --cookies and --cookie-jar: a Netscape cookie file in, the run's cookies out.
#pragma once

#include <string>

#include "cli-options.h"

namespace tessaly::cli {

// Installs a cookie jar for every request of the run when either option is
// given (filled from --cookies); without them nothing changes. False with
// `error` set when the cookie file cannot be read; the error never quotes
// the file's contents.
bool InstallCookies(const CliOptions& options, std::string& error);

// Writes the run's cookies to --cookie-jar (mode 0600), when given. False
// with `error` set when it cannot be written.
bool SaveCookieJar(const CliOptions& options, std::string& error);

}  // namespace tessaly::cli
