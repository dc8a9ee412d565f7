/*
 * Sets up one shared cookie jar for the run's requests and writes it back at the end.
 * InstallCookies must run before the requests, and SaveCookieJar afterwards reads whatever jar is
 * installed then. With only --cookie-jar given, the jar starts empty.
 */
#include "cli-cookies.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "cli-messages.h"
#include "platform/system-files.h"
#include "web/cookie-jar.h"

namespace tessaly::cli {

bool InstallCookies(const CliOptions& options, std::string& error) {
  if (options.cookieFile.empty() && options.cookieJar.empty()) return true;
  auto jar = std::make_shared<CookieJar>();
  if (!options.cookieFile.empty()) {
    std::string text;
    if (!sys::ReadWholeFile(options.cookieFile, text)) {
      error = Fill(_("cannot read the cookie file {1}: {2}"),
                   {options.cookieFile, std::strerror(errno)});
      return false;
    }
    jar->AddNetscapeText(text);
  }
  InstallCookieJar(std::move(jar));
  return true;
}

bool SaveCookieJar(const CliOptions& options, std::string& error) {
  if (options.cookieJar.empty()) return true;
  const std::shared_ptr<CookieJar> jar = InstalledCookieJar();
  // No installed jar means there is nothing to write, and that is not an error.
  if (!jar) return true;
  if (!sys::ReplaceWithPrivateFile(options.cookieJar, jar->ToNetscapeText(CookieClockNow()))) {
    error =
        Fill(_("cannot write the cookie file {1}: {2}"), {options.cookieJar, std::strerror(errno)});
    return false;
  }
  return true;
}

}  // namespace tessaly::cli
